/*
 * Encodes 16-bit PCM into raw AAC-LC frames with libavcodec, as a Media Foundation transform. The
 * type methods tie input and output to the same rate and channel count, so no resampling or mixing
 * takes place. Samples enter through Consume, wait in a FIFO as planar floats, are cut into
 * encoder frames by EncodeFrames and leave as timed pieces through TakePackets. Open reads its
 * settings from the output type, so that type has to be set before data flows.
 */
#include "mf/AacEncoderTransform.h"

#include <algorithm>
#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/channel_layout.h>
#include <libavutil/frame.h>
}

namespace {

const UINT32 kRates[] = {44100, 48000};
const UINT32 kChannels[] = {1, 2, 6};
// Average bytes per second the encoder takes: 96, 128, 160 and 192 kbit/s for one or two
// channels, 768 kbit/s for six.
const UINT32 kStereoRates[] = {12000, 16000, 20000, 24000};
const UINT32 kSurroundRate = 96000;

// These two checks repeat the values of kRates and kChannels. A value added only to the arrays
// would be offered by InputAvailable and then refused by CheckInput.
bool ValidRate(UINT32 rate) { return rate == 44100 || rate == 48000; }
bool ValidChannels(UINT32 channels) { return channels == 1 || channels == 2 || channels == 6; }

// Open multiplies bytesPerSecond by 8 for the encoder's bit rate, so 16000 means 128 kbit/s.
void FillAac(IMFMediaType* type, UINT32 rate, UINT32 channels, UINT32 bytesPerSecond)
{
    type->SetGUID(MF_MT_SUBTYPE, MFAudioFormat_AAC);
    type->SetUINT32(MF_MT_AUDIO_SAMPLES_PER_SECOND, rate);
    type->SetUINT32(MF_MT_AUDIO_NUM_CHANNELS, channels);
    type->SetUINT32(MF_MT_AUDIO_BITS_PER_SAMPLE, 16);
    type->SetUINT32(MF_MT_AUDIO_AVG_BYTES_PER_SECOND, bytesPerSecond);
}

} // namespace

HRESULT CKobuAacEncoderTransform::Create(REFIID riid, void** ppv)
{
    auto* t = new (std::nothrow) CKobuAacEncoderTransform();
    if (!t)
        return E_OUTOFMEMORY;
    // The query comes before the release, because dropping the creation reference first would
    // destroy the object.
    HRESULT hr = t->QueryInterface(riid, ppv);
    t->Release();
    return hr;
}

CKobuAacEncoderTransform::~CKobuAacEncoderTransform() { Close(); }

// Packs 5 bits of object type, 4 of frequency index, 4 of channel configuration and 3 zero bits.
// For 44100 Hz stereo the index is 4, giving 0x1000 | 0x200 | 0x10 = 0x1210, stored high byte
// first as 0x12, 0x10. A rate outside the table gives an empty vector.
std::vector<BYTE> CKobuAacEncoderTransform::AudioSpecificConfig(UINT32 rate, UINT32 channels)
{
    // The position in this table is the frequency index written to the stream, so the order must
    // not change.
    static const UINT32 kIndexRates[] = {96000, 88200, 64000, 48000, 44100, 32000, 24000,
                                         22050, 16000, 12000, 11025, 8000,  7350};
    int index = -1;
    for (int i = 0; i < 13; ++i)
        if (kIndexRates[i] == rate)
            index = i;
    if (index < 0 || channels < 1 || channels > 7)
        return {};
    // Object type 2 (AAC-LC), frequency index, channel configuration; 1024-sample frames.
    const unsigned config = (2u << 11) | (unsigned(index) << 7) | (channels == 6 ? 6u : channels) << 3;
    return {BYTE(config >> 8), BYTE(config)};
}

// Without an output type there are six entries, with channels varying fastest: index 4 is 48000 Hz
// stereo. Once an output type is set, only the layout that matches it remains, at index 0.
HRESULT CKobuAacEncoderTransform::InputAvailable(DWORD index, IMFMediaType* type)
{
    std::vector<std::pair<UINT32, UINT32>> layouts;
    for (UINT32 rate : kRates)
        for (UINT32 channels : kChannels)
            if (!m_pOutput || (Get32(m_pOutput, MF_MT_AUDIO_SAMPLES_PER_SECOND) == rate &&
                               Get32(m_pOutput, MF_MT_AUDIO_NUM_CHANNELS) == channels))
                layouts.emplace_back(rate, channels);
    if (index >= layouts.size())
        return MF_E_NO_MORE_TYPES;
    const auto [rate, channels] = layouts[index];
    type->SetGUID(MF_MT_SUBTYPE, MFAudioFormat_PCM);
    type->SetUINT32(MF_MT_AUDIO_SAMPLES_PER_SECOND, rate);
    type->SetUINT32(MF_MT_AUDIO_NUM_CHANNELS, channels);
    type->SetUINT32(MF_MT_AUDIO_BITS_PER_SAMPLE, 16);
    type->SetUINT32(MF_MT_AUDIO_BLOCK_ALIGNMENT, channels * 2);
    type->SetUINT32(MF_MT_AUDIO_AVG_BYTES_PER_SECOND, channels * 2 * rate);
    type->SetUINT32(MF_MT_ALL_SAMPLES_INDEPENDENT, TRUE);
    return S_OK;
}

// Rate and channel count are copied from the input type, so that must be set first; the index
// chooses only among bit rates.
HRESULT CKobuAacEncoderTransform::OutputAvailable(DWORD index, IMFMediaType* type)
{
    if (!m_pInput)
        return MF_E_TRANSFORM_TYPE_NOT_SET;
    const UINT32 rate = Get32(m_pInput, MF_MT_AUDIO_SAMPLES_PER_SECOND);
    const UINT32 channels = Get32(m_pInput, MF_MT_AUDIO_NUM_CHANNELS);
    if (channels > 2) {
        if (index > 0)
            return MF_E_NO_MORE_TYPES;
        FillAac(type, rate, channels, kSurroundRate);
    } else {
        if (index >= std::size(kStereoRates))
            return MF_E_NO_MORE_TYPES;
        FillAac(type, rate, channels, kStereoRates[index]);
    }
    CompleteOutput(type);
    return S_OK;
}

HRESULT CKobuAacEncoderTransform::CheckInput(IMFMediaType* type)
{
    GUID major{}, subtype{};
    if (FAILED(type->GetGUID(MF_MT_MAJOR_TYPE, &major)) || major != MFMediaType_Audio ||
        FAILED(type->GetGUID(MF_MT_SUBTYPE, &subtype)) || subtype != MFAudioFormat_PCM)
        return MF_E_INVALIDMEDIATYPE;
    const UINT32 rate = Get32(type, MF_MT_AUDIO_SAMPLES_PER_SECOND);
    const UINT32 channels = Get32(type, MF_MT_AUDIO_NUM_CHANNELS);
    if (Get32(type, MF_MT_AUDIO_BITS_PER_SAMPLE) != 16 || !ValidRate(rate) || !ValidChannels(channels))
        return MF_E_INVALIDMEDIATYPE;
    // The expected value is also passed as the fallback, so a type without a block alignment is
    // accepted.
    if (Get32(type, MF_MT_AUDIO_BLOCK_ALIGNMENT, channels * 2) != channels * 2)
        return MF_E_INVALIDMEDIATYPE;
    // Consume splits the input by the channel count Open took from the output type, so a mismatch
    // here would scramble the channels.
    if (m_pOutput && (Get32(m_pOutput, MF_MT_AUDIO_SAMPLES_PER_SECOND) != rate ||
                      Get32(m_pOutput, MF_MT_AUDIO_NUM_CHANNELS) != channels))
        return MF_E_INVALIDMEDIATYPE;
    return S_OK;
}

HRESULT CKobuAacEncoderTransform::CheckOutput(IMFMediaType* type)
{
    GUID major{}, subtype{};
    if (FAILED(type->GetGUID(MF_MT_MAJOR_TYPE, &major)) || major != MFMediaType_Audio ||
        FAILED(type->GetGUID(MF_MT_SUBTYPE, &subtype)) || subtype != MFAudioFormat_AAC)
        return MF_E_INVALIDMEDIATYPE;
    const UINT32 rate = Get32(type, MF_MT_AUDIO_SAMPLES_PER_SECOND);
    const UINT32 channels = Get32(type, MF_MT_AUDIO_NUM_CHANNELS);
    const UINT32 bytes = Get32(type, MF_MT_AUDIO_AVG_BYTES_PER_SECOND);
    // Any nonzero byte rate passes, not just the ones OutputAvailable lists.
    if (!ValidRate(rate) || !ValidChannels(channels) || bytes == 0 || Get32(type, MF_MT_AUDIO_BITS_PER_SAMPLE, 16) != 16)
        return MF_E_INVALIDMEDIATYPE;
    // Raw frames only: no ADTS, ADIF or LOAS here.
    if (Get32(type, MF_MT_AAC_PAYLOAD_TYPE, 0) != 0)
        return MF_E_INVALIDMEDIATYPE;
    if (m_pInput && (Get32(m_pInput, MF_MT_AUDIO_SAMPLES_PER_SECOND) != rate ||
                     Get32(m_pInput, MF_MT_AUDIO_NUM_CHANNELS) != channels))
        return MF_E_INVALIDMEDIATYPE;
    return S_OK;
}

// Rate and channels must already be in the type, since the config bytes are derived from them. For
// a supported layout the blob is 12 fixed bytes plus 2 of config, 14 in all.
void CKobuAacEncoderTransform::CompleteOutput(IMFMediaType* type)
{
    const UINT32 rate = Get32(type, MF_MT_AUDIO_SAMPLES_PER_SECOND);
    const UINT32 channels = Get32(type, MF_MT_AUDIO_NUM_CHANNELS);
    // HEAACWAVEINFO after its WAVEFORMATEX: payload type 0 (raw), profile and level 0x29, then the
    // AudioSpecificConfig.
    std::vector<BYTE> user = {0, 0, 0x29, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    const std::vector<BYTE> config = AudioSpecificConfig(rate, channels);
    user.insert(user.end(), config.begin(), config.end());
    type->SetUINT32(MF_MT_AAC_PAYLOAD_TYPE, 0);
    type->SetUINT32(MF_MT_AAC_AUDIO_PROFILE_LEVEL_INDICATION, 0x29);
    type->SetUINT32(MF_MT_AUDIO_BLOCK_ALIGNMENT, 1);
    type->SetBlob(MF_MT_USER_DATA, user.data(), UINT32(user.size()));
}

DWORD CKobuAacEncoderTransform::OutputSize()
{
    // An AAC frame holds at most 6144 bits a channel.
    const UINT32 channels = m_pOutput ? Get32(m_pOutput, MF_MT_AUDIO_NUM_CHANNELS, 2) : 6;
    // 6144 bits are 768 bytes, so stereo needs 1536 and six channels 4608. With no output type
    // yet, the largest supported layout is assumed.
    return 768 * std::max<UINT32>(channels, 1);
}

// May be called on an open encoder, as it closes the old state first. After a failure part of the
// state can remain allocated; the next Close frees it.
HRESULT CKobuAacEncoderTransform::Open()
{
    Close();
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_AAC);
    if (!codec)
        return E_FAIL;
    m_rate = int(Get32(m_pOutput, MF_MT_AUDIO_SAMPLES_PER_SECOND));
    m_channels = int(Get32(m_pOutput, MF_MT_AUDIO_NUM_CHANNELS));
    m_pCodec = avcodec_alloc_context3(codec);
    m_pFrame = av_frame_alloc();
    m_pPacket = av_packet_alloc();
    if (!m_pCodec || !m_pFrame || !m_pPacket)
        return E_OUTOFMEMORY;
    m_pCodec->sample_rate = m_rate;
    m_pCodec->sample_fmt = AV_SAMPLE_FMT_FLTP;
    m_pCodec->bit_rate = int64_t(Get32(m_pOutput, MF_MT_AUDIO_AVG_BYTES_PER_SECOND)) * 8;
    m_pCodec->profile = FF_PROFILE_AAC_LOW;
    // One tick is one sample, which lets EncodeFrames use a plain sample count as pts and
    // TakePackets convert it with m_rate.
    m_pCodec->time_base = AVRational{1, m_rate};
    // Keeps the stream configuration out of the packets; CompleteOutput supplies it in the media
    // type instead.
    m_pCodec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    av_channel_layout_default(&m_pCodec->ch_layout, m_channels);
    if (avcodec_open2(m_pCodec, codec, nullptr) < 0)
        return E_FAIL;
    // This has to follow avcodec_open2, which sets frame_size. Two frames is only the starting
    // capacity, as the FIFO grows on write.
    m_pFifo = av_audio_fifo_alloc(AV_SAMPLE_FMT_FLTP, m_channels, m_pCodec->frame_size * 2);
    if (!m_pFifo)
        return E_OUTOFMEMORY;
    m_haveOrigin = false;
    m_samplesIn = 0;
    return S_OK;
}

// Works on partly built state and can be repeated, because each pointer is tested and ends up
// null. The libav free calls that take a pointer's address clear it themselves; the FIFO's takes
// the pointer by value, so it is cleared by hand.
void CKobuAacEncoderTransform::Close()
{
    if (m_pCodec)
        avcodec_free_context(&m_pCodec);
    if (m_pFifo) {
        av_audio_fifo_free(m_pFifo);
        m_pFifo = nullptr;
    }
    if (m_pFrame)
        av_frame_free(&m_pFrame);
    if (m_pPacket)
        av_packet_free(&m_pPacket);
}

HRESULT CKobuAacEncoderTransform::TakePackets()
{
    for (;;) {
        const int ret = avcodec_receive_packet(m_pCodec, m_pPacket);
        // A negative result is the usual end of the loop: the encoder either wants more input or
        // has been fully drained.
        if (ret < 0)
            return S_OK;
        Piece piece;
        piece.data.assign(m_pPacket->data, m_pPacket->data + m_pPacket->size);
        // The encoder's priming puts its first frame before the first input sample; the frames
        // are laid out from the input's start.
        const int64_t position = m_pPacket->pts + m_pCodec->initial_padding;
        piece.timed = true;
        // Media Foundation times are in 100 ns units, so at 48000 Hz position 1024 lies 213333
        // after the origin.
        piece.time = m_origin + position * 10000000 / m_rate;
        // Subtracting two rounded times, rather than rounding the length, makes each piece end
        // where the next begins. At 48000 Hz, 1024-sample frames last 213333, 213333 and 213334
        // units, exactly 640000 together.
        piece.duration = (position + m_pPacket->duration) * 10000000 / m_rate - position * 10000000 / m_rate;
        av_packet_unref(m_pPacket);
        Emit(std::move(piece));
    }
}

// Sends full frames and leaves the remainder in the FIFO unless last is set. With a frame size of
// 1024, 2500 samples give two frames and leave 452, which go out as a short frame at the end. The
// encoder takes a short frame only as its final one, so last must not be set in mid-stream.
HRESULT CKobuAacEncoderTransform::EncodeFrames(bool last)
{
    const int frameSize = m_pCodec->frame_size;
    while (av_audio_fifo_size(m_pFifo) >= frameSize || (last && av_audio_fifo_size(m_pFifo) > 0)) {
        const int n = std::min(frameSize, av_audio_fifo_size(m_pFifo));
        // The encoder may still hold a reference to the previous buffer, so each pass gets a new
        // one. Unref also resets the fields, which is why they are all set again.
        av_frame_unref(m_pFrame);
        m_pFrame->nb_samples = n;
        m_pFrame->format = AV_SAMPLE_FMT_FLTP;
        m_pFrame->sample_rate = m_rate;
        av_channel_layout_copy(&m_pFrame->ch_layout, &m_pCodec->ch_layout);
        if (av_frame_get_buffer(m_pFrame, 0) < 0)
            return E_OUTOFMEMORY;
        av_audio_fifo_read(m_pFifo, reinterpret_cast<void**>(m_pFrame->data), n);
        m_pFrame->pts = m_samplesIn;
        m_samplesIn += n;
        if (avcodec_send_frame(m_pCodec, m_pFrame) < 0)
            return E_FAIL;
        TakePackets();
    }
    return S_OK;
}

HRESULT CKobuAacEncoderTransform::Consume(const BYTE* data, DWORD size, bool timed, LONGLONG time)
{
    // Only the first block after Open supplies a time. Later output times follow from the count of
    // samples, not from the times of later blocks.
    if (!m_haveOrigin) {
        m_origin = timed ? time : 0;
        m_haveOrigin = true;
    }
    // Counts samples per channel, rounding down: 4096 bytes of stereo are 1024.
    const int samples = int(size / DWORD(2 * m_channels));
    if (samples <= 0)
        return S_OK;
    // Interleaved 16-bit samples to one plane of floats a channel.
    m_planar.resize(size_t(samples) * size_t(m_channels));
    const auto* in = reinterpret_cast<const int16_t*>(data);
    std::vector<void*> planes(static_cast<size_t>(m_channels));
    for (int c = 0; c < m_channels; ++c) {
        // Planes lie one after another in m_planar. For 4 stereo samples the second channel starts
        // at float 4, and its sample 1 is read from in[3]. Dividing by 32768 maps -32768 to
        // exactly -1.0.
        float* plane = m_planar.data() + size_t(c) * size_t(samples);
        for (int i = 0; i < samples; ++i)
            plane[i] = float(in[size_t(i) * size_t(m_channels) + size_t(c)]) / 32768.0f;
        planes[size_t(c)] = plane;
    }
    // The FIFO copies the samples, so m_planar can be reused by the next call.
    if (av_audio_fifo_write(m_pFifo, planes.data(), samples) < samples)
        return E_OUTOFMEMORY;
    return EncodeFrames(false);
}

HRESULT CKobuAacEncoderTransform::Finish()
{
    HRESULT hr = EncodeFrames(true);
    if (FAILED(hr))
        return hr;
    // A null frame puts the encoder into draining, which releases the packets it was holding back.
    // It must come after the short last frame, since no more frames are accepted then.
    avcodec_send_frame(m_pCodec, nullptr);
    TakePackets();
    // The encoder is spent; the next input starts a new stream.
    return Open();
}

void CKobuAacEncoderTransform::Forget()
{
    // Reopening discards samples left in the FIFO and packets still inside the encoder, and lets
    // the next block set a new origin.
    Open();
}
