/*
 * Decodes AC-3 and E-AC-3 input into timed PCM pieces. The type methods settle an input type
 * first, then an output type checked against it, and Open reads both to set up the decode session
 * and the output sample format. After that Consume feeds bytes to the session, which hands each
 * decoded frame to TakeFrame, where it is converted, given a time and passed on with Emit. Finish
 * drains the frames still held in the session, and Forget drops them. m_nextTime carries the
 * timeline from one frame to the next.
 */
#include "mf/Ac3DecoderTransform.h"

#include "dshow/base/Guids.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libavutil/samplefmt.h>
}

namespace {

const GUID kAc3Tag = KobuFourccGuid(0x2000);

// Accepts one subtype more than InputAvailable lists: a type tagged kAc3Tag passes CheckInput
// although it is never offered.
bool IsAc3(const GUID& subtype)
{
    return subtype == MFAudioFormat_Dolby_AC3 || subtype == kAc3Tag || subtype == MEDIASUBTYPE_DOLBY_DDPLUS;
}

// Derives the size fields from the subtype so that they agree with each other. Six channels of
// 16-bit PCM at 48000 Hz give a block alignment of 6 * 16 / 8 = 12 and 12 * 48000 = 576000 bytes
// per second.
void FillPcm(IMFMediaType* type, const GUID& subtype, UINT32 channels, UINT32 rate)
{
    const UINT32 bits = subtype == MFAudioFormat_Float ? 32 : 16;
    type->SetGUID(MF_MT_SUBTYPE, subtype);
    type->SetUINT32(MF_MT_AUDIO_NUM_CHANNELS, channels);
    type->SetUINT32(MF_MT_AUDIO_SAMPLES_PER_SECOND, rate);
    type->SetUINT32(MF_MT_AUDIO_BITS_PER_SAMPLE, bits);
    type->SetUINT32(MF_MT_AUDIO_VALID_BITS_PER_SAMPLE, bits);
    type->SetUINT32(MF_MT_AUDIO_BLOCK_ALIGNMENT, channels * bits / 8);
    type->SetUINT32(MF_MT_AUDIO_AVG_BYTES_PER_SECOND, channels * bits / 8 * rate);
    type->SetUINT32(MF_MT_AUDIO_CHANNEL_MASK, KobuChannelMask(int(channels)));
    type->SetUINT32(MF_MT_ALL_SAMPLES_INDEPENDENT, TRUE);
}

} // namespace

HRESULT CKobuAc3DecoderTransform::Create(REFIID riid, void** ppv)
{
    auto* t = new (std::nothrow) CKobuAc3DecoderTransform();
    if (!t)
        return E_OUTOFMEMORY;
    // On success the caller's reference comes from QueryInterface, so the creation reference is
    // dropped either way. When the interface is refused, that Release destroys the object.
    HRESULT hr = t->QueryInterface(riid, ppv);
    t->Release();
    return hr;
}

HRESULT CKobuAc3DecoderTransform::InputAvailable(DWORD index, IMFMediaType* type)
{
    const GUID* subtypes[] = {&MFAudioFormat_Dolby_AC3, &MEDIASUBTYPE_DOLBY_DDPLUS};
    if (index >= std::size(subtypes))
        return MF_E_NO_MORE_TYPES;
    return type->SetGUID(MF_MT_SUBTYPE, *subtypes[index]);
}

// Needs the input type because channel count and rate are taken from it. The list is not pruned:
// for a stereo stream, entries 2 and 3 repeat entries 0 and 1.
HRESULT CKobuAc3DecoderTransform::OutputAvailable(DWORD index, IMFMediaType* type)
{
    if (!m_pInput)
        return MF_E_TRANSFORM_TYPE_NOT_SET;
    const UINT32 channels = Get32(m_pInput, MF_MT_AUDIO_NUM_CHANNELS, 2);
    const UINT32 rate = Get32(m_pInput, MF_MT_AUDIO_SAMPLES_PER_SECOND, 48000);
    // The stream's layout first, then a stereo mix; 16-bit before float.
    switch (index) {
    case 0: FillPcm(type, MFAudioFormat_PCM, channels, rate); return S_OK;
    case 1: FillPcm(type, MFAudioFormat_Float, channels, rate); return S_OK;
    case 2: FillPcm(type, MFAudioFormat_PCM, 2, rate); return S_OK;
    case 3: FillPcm(type, MFAudioFormat_Float, 2, rate); return S_OK;
    default: return MF_E_NO_MORE_TYPES;
    }
}

HRESULT CKobuAc3DecoderTransform::CheckInput(IMFMediaType* type)
{
    GUID major{}, subtype{};
    if (FAILED(type->GetGUID(MF_MT_MAJOR_TYPE, &major)) || major != MFMediaType_Audio ||
        FAILED(type->GetGUID(MF_MT_SUBTYPE, &subtype)) || !IsAc3(subtype))
        return MF_E_INVALIDMEDIATYPE;
    // A missing rate or channel count counts as 48000 Hz stereo and passes. OutputAvailable,
    // CheckOutput and Open use the same defaults, so change them together.
    const UINT32 rate = Get32(type, MF_MT_AUDIO_SAMPLES_PER_SECOND, 48000);
    if (rate != 32000 && rate != 44100 && rate != 48000)
        return MF_E_INVALIDMEDIATYPE;
    const UINT32 channels = Get32(type, MF_MT_AUDIO_NUM_CHANNELS, 2);
    if (channels < 1 || channels > 8)
        return MF_E_INVALIDMEDIATYPE;
    return S_OK;
}

HRESULT CKobuAc3DecoderTransform::CheckOutput(IMFMediaType* type)
{
    GUID major{}, subtype{};
    if (FAILED(type->GetGUID(MF_MT_MAJOR_TYPE, &major)) || major != MFMediaType_Audio ||
        FAILED(type->GetGUID(MF_MT_SUBTYPE, &subtype)))
        return MF_E_INVALIDMEDIATYPE;
    const UINT32 bits = Get32(type, MF_MT_AUDIO_BITS_PER_SAMPLE);
    // The sample size has to be stated and has to fit the subtype; a PCM type without it is
    // refused.
    if (!((subtype == MFAudioFormat_PCM && bits == 16) || (subtype == MFAudioFormat_Float && bits == 32)))
        return MF_E_INVALIDMEDIATYPE;
    // The channel count may differ from the input's, since the converter is given the output's
    // count for each frame.
    const UINT32 channels = Get32(type, MF_MT_AUDIO_NUM_CHANNELS);
    if (channels < 1 || channels > 8)
        return MF_E_INVALIDMEDIATYPE;
    // The rate has to equal the input's, because nothing on this path resamples.
    if (Get32(type, MF_MT_AUDIO_SAMPLES_PER_SECOND) != Get32(m_pInput, MF_MT_AUDIO_SAMPLES_PER_SECOND, 48000))
        return MF_E_INVALIDMEDIATYPE;
    // Block alignment may be left out, but a stated value must match: six channels at 16 bits
    // allow only 12.
    const UINT32 block = Get32(type, MF_MT_AUDIO_BLOCK_ALIGNMENT, channels * bits / 8);
    if (block != channels * bits / 8)
        return MF_E_INVALIDMEDIATYPE;
    return S_OK;
}

DWORD CKobuAc3DecoderTransform::OutputSize()
{
    // One AC-3 frame (1536 samples), or the six blocks of the longest E-AC-3 frame, whole.
    const UINT32 block = m_pOutput ? Get32(m_pOutput, MF_MT_AUDIO_BLOCK_ALIGNMENT, 32) : 32;
    return 1536 * std::max<UINT32>(block, 1);
}

HRESULT CKobuAc3DecoderTransform::Open()
{
    GUID subtype{}, outSubtype{};
    m_pInput->GetGUID(MF_MT_SUBTYPE, &subtype);
    m_pOutput->GetGUID(MF_MT_SUBTYPE, &outSubtype);
    KobuCodecInput input;
    // Both other accepted subtypes go to the plain AC-3 decoder.
    input.codecId = subtype == MEDIASUBTYPE_DOLBY_DDPLUS ? AV_CODEC_ID_EAC3 : AV_CODEC_ID_AC3;
    input.needsParser = true;
    input.sampleRate = int(Get32(m_pInput, MF_MT_AUDIO_SAMPLES_PER_SECOND, 48000));
    input.channels = int(Get32(m_pInput, MF_MT_AUDIO_NUM_CHANNELS, 2));
    if (!m_session.Open(input, 1))
        return E_FAIL;
    m_channels = int(Get32(m_pOutput, MF_MT_AUDIO_NUM_CHANNELS, 2));
    m_rate = int(Get32(m_pOutput, MF_MT_AUDIO_SAMPLES_PER_SECOND, 48000));
    m_sampleFormat = outSubtype == MFAudioFormat_Float ? AV_SAMPLE_FMT_FLT : AV_SAMPLE_FMT_S16;
    m_blockAlign = m_channels * av_get_bytes_per_sample(AVSampleFormat(m_sampleFormat));
    m_converter.Reset();
    m_nextTime = KobuDecodeSession::kNoTime;
    return S_OK;
}

void CKobuAc3DecoderTransform::Close()
{
    m_session.Close();
    m_converter.Reset();
}

// Turns one decoded frame into one output piece. A frame that converts to no samples is skipped
// without moving m_nextTime.
HRESULT CKobuAc3DecoderTransform::TakeFrame(AVFrame* frame)
{
    Piece piece;
    const int samples = m_converter.Convert(frame, m_channels, m_sampleFormat, &piece.data);
    if (samples <= 0)
        return S_OK;
    LONGLONG time = frame->best_effort_timestamp;
    // A frame without its own time continues where the previous one ended. If no timed frame has
    // come yet, the piece goes out untimed.
    if (time == KobuDecodeSession::kNoTime)
        time = m_nextTime;
    // Durations are in 100 ns units: 1536 samples at 48000 Hz last 320000, so after a frame at
    // 1000000 an untimed one gets 1320000. The product exceeds 32 bits, hence the widening before
    // the multiplication.
    piece.duration = LONGLONG(samples) * 10000000 / frame->sample_rate;
    piece.timed = time != KobuDecodeSession::kNoTime;
    piece.time = piece.timed ? time : 0;
    m_nextTime = piece.timed ? time + piece.duration : KobuDecodeSession::kNoTime;
    Emit(std::move(piece));
    return S_OK;
}

HRESULT CKobuAc3DecoderTransform::Consume(const BYTE* data, DWORD size, bool timed, LONGLONG time)
{
    // Input the decoder cannot use is dropped, as the platform's decoder does.
    m_session.Decode(data, size, timed ? time : KobuDecodeSession::kNoTime,
                     [this](AVFrame* frame) { return TakeFrame(frame); });
    return S_OK;
}

HRESULT CKobuAc3DecoderTransform::Finish()
{
    return m_session.Drain([this](AVFrame* frame) { return TakeFrame(frame); });
}

void CKobuAc3DecoderTransform::Forget()
{
    m_session.Flush();
    m_converter.Reset();
    // Frames after a flush may belong to another position, so they must not continue the old
    // timeline.
    m_nextTime = KobuDecodeSession::kNoTime;
}
