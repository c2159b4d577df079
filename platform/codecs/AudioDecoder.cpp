/*
 * Runs audio through a DirectShow transform filter, using libavcodec for compressed input and a
 * plain byte swap for LPCM. While pins connect, the input type is described by
 * KobuDescribeAudioInput and the output type by OutputOf; StartStreaming stores both results in
 * m_input and m_output, which the streaming methods rely on. Receive sends a sample either to
 * DeliverLpcm or through the session to DeliverFrame, and both end in DeliverPcm, which fills
 * output buffers and keeps m_nextTime, the time predicted for the next audio. A flush clears this
 * running state before new data is taken.
 */
#include "codecs/AudioDecoder.h"

#include "codecs/CodecIds.h"

#include <algorithm>
#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
#include <libavutil/frame.h>
#include <libavutil/samplefmt.h>
}

namespace {

// The lists are macros so that kDtvDvdFormats can join them in one array initialiser; each leaves
// off the comma after its last entry.
#define KOBU_AAC_FORMATS                                                                                           \
    {&MEDIASUBTYPE_RAW_AAC1, AV_CODEC_ID_AAC}, {&MEDIASUBTYPE_MPEG_ADTS_AAC, AV_CODEC_ID_AAC},                     \
        {&MEDIASUBTYPE_MPEG_HEAAC, AV_CODEC_ID_AAC}, {&MEDIASUBTYPE_LATM_AAC, AV_CODEC_ID_AAC_LATM}
#define KOBU_AC3_FORMATS                                                                                           \
    {&MEDIASUBTYPE_DOLBY_AC3, AV_CODEC_ID_AC3}, {&MEDIASUBTYPE_WAVE_DOLBY_AC3, AV_CODEC_ID_AC3},                   \
        {&MEDIASUBTYPE_DOLBY_DDPLUS, AV_CODEC_ID_EAC3}
// MP2 is only the starting choice for MEDIASUBTYPE_MPEG1AudioPayload: KobuDescribeAudioInput
// replaces it according to the layer in the format block.
#define KOBU_MPEG_AUDIO_FORMATS                                                                                    \
    {&MEDIASUBTYPE_MPEG1Packet, AV_CODEC_ID_MP2}, {&MEDIASUBTYPE_MPEG1Payload, AV_CODEC_ID_MP2},                   \
        {&MEDIASUBTYPE_MPEG1AudioPayload, AV_CODEC_ID_MP2}, {&MEDIASUBTYPE_MPEG2_AUDIO, AV_CODEC_ID_MP2},          \
        {&MEDIASUBTYPE_MP3, AV_CODEC_ID_MP3}

const KobuCodecFormat kAacFormats[] = {KOBU_AAC_FORMATS};
const KobuCodecFormat kAc3Formats[] = {KOBU_AC3_FORMATS};
const KobuCodecFormat kMpegAudioFormats[] = {KOBU_MPEG_AUDIO_FORMATS};
// LPCM has no libavcodec id because the filter converts it itself; CheckInputType skips the
// decoder lookup for it.
const KobuCodecFormat kDtvDvdFormats[] = {KOBU_AAC_FORMATS, KOBU_AC3_FORMATS, KOBU_MPEG_AUDIO_FORMATS,
                                          {&MEDIASUBTYPE_DVD_LPCM_AUDIO, AV_CODEC_ID_NONE}};

// Reference time units of 100 ns in one second.
const int64_t kUnits = 10000000;

} // namespace

// The setups point at static arrays, so the copy each filter keeps in m_setup stays valid for the
// filter's whole life.
const KobuAudioDecoderSetup CKobuAudioDecoder::kAac = {"KOBU AAC Audio Decoder", &CLSID_KobuAacAudioDecoder,
                                                       kAacFormats, std::size(kAacFormats)};
const KobuAudioDecoderSetup CKobuAudioDecoder::kAc3 = {"KOBU AC-3 Audio Decoder", &CLSID_KobuAc3AudioDecoder,
                                                       kAc3Formats, std::size(kAc3Formats)};
const KobuAudioDecoderSetup CKobuAudioDecoder::kDtvDvd = {"Microsoft DTV-DVD Audio Decoder",
                                                          &CLSID_DtvDvdAudioDecoder, kDtvDvdFormats,
                                                          std::size(kDtvDvdFormats)};
const KobuAudioDecoderSetup CKobuAudioDecoder::kMpegAudio = {"MPEG Audio Decoder", &CLSID_CMpegAudioCodec,
                                                             kMpegAudioFormats, std::size(kMpegAudioFormats)};

CKobuAudioDecoder::CKobuAudioDecoder(const KobuAudioDecoderSetup& setup, LPUNKNOWN pUnk, HRESULT* phr)
    : CTransformFilter(setup.name, pUnk, *setup.clsid), m_setup(setup)
{
    (void)phr;
}

CKobuAudioDecoder::~CKobuAudioDecoder() = default;

// The first phr goes to KobuNewUnknown; the arguments after it are those of the constructor.
CUnknown* CKobuAudioDecoder::CreateAac(LPUNKNOWN pUnk, HRESULT* phr)
{
    return KobuNewUnknown<CKobuAudioDecoder>(phr, kAac, pUnk, phr);
}
CUnknown* CKobuAudioDecoder::CreateAc3(LPUNKNOWN pUnk, HRESULT* phr)
{
    return KobuNewUnknown<CKobuAudioDecoder>(phr, kAc3, pUnk, phr);
}
CUnknown* CKobuAudioDecoder::CreateDtvDvd(LPUNKNOWN pUnk, HRESULT* phr)
{
    return KobuNewUnknown<CKobuAudioDecoder>(phr, kDtvDvd, pUnk, phr);
}
CUnknown* CKobuAudioDecoder::CreateMpegAudio(LPUNKNOWN pUnk, HRESULT* phr)
{
    return KobuNewUnknown<CKobuAudioDecoder>(phr, kMpegAudio, pUnk, phr);
}

HRESULT CKobuAudioDecoder::CheckInputType(const CMediaType* mtIn)
{
    CheckPointer(mtIn, E_POINTER);
    KobuCodecInput input;
    if (!KobuDescribeAudioInput(*mtIn, m_setup.formats, m_setup.formatCount, &input))
        return VFW_E_TYPE_NOT_ACCEPTED;
    // A listed subtype is still refused when the libavcodec in use was built without a decoder for
    // it.
    if (!input.lpcm && !avcodec_find_decoder(AVCodecID(input.codecId)))
        return VFW_E_TYPE_NOT_ACCEPTED;
    return S_OK;
}

// Reads a PCM output type into *out, which stays untouched when the type is refused. The block
// alignment has to agree with the other fields, since DeliverPcm computes its frame size from
// channels and bits: six channels of 16 bits must state 12 bytes.
bool CKobuAudioDecoder::OutputOf(const AM_MEDIA_TYPE& mt, Output* out) const
{
    if (mt.majortype != MEDIATYPE_Audio || mt.subtype != MEDIASUBTYPE_PCM || mt.formattype != FORMAT_WaveFormatEx ||
        !mt.pbFormat || mt.cbFormat < sizeof(WAVEFORMATEX))
        return false;
    const auto* wfx = reinterpret_cast<const WAVEFORMATEX*>(mt.pbFormat);
    // An extensible tag on a block too short for the extensible structure counts as neither form
    // and is refused.
    const bool extensible = wfx->wFormatTag == WAVE_FORMAT_EXTENSIBLE && mt.cbFormat >= sizeof(WAVEFORMATEXTENSIBLE);
    if (wfx->wFormatTag != WAVE_FORMAT_PCM && !extensible)
        return false;
    if (wfx->nChannels < 1 || wfx->nChannels > 8 || wfx->nSamplesPerSec == 0 ||
        wfx->nBlockAlign != wfx->nChannels * wfx->wBitsPerSample / 8)
        return false;
    out->channels = wfx->nChannels;
    out->rate = int(wfx->nSamplesPerSec);
    out->bits = wfx->wBitsPerSample;
    return true;
}

// The rate must match because nothing here resamples. For compressed input the channel count is
// left open, as DeliverFrame has the converter produce whatever count the output type names.
HRESULT CKobuAudioDecoder::CheckTransform(const CMediaType* mtIn, const CMediaType* mtOut)
{
    CheckPointer(mtIn, E_POINTER);
    CheckPointer(mtOut, E_POINTER);
    KobuCodecInput input;
    Output out;
    if (!KobuDescribeAudioInput(*mtIn, m_setup.formats, m_setup.formatCount, &input) || !OutputOf(*mtOut, &out))
        return VFW_E_TYPE_NOT_ACCEPTED;
    // Decoded audio is converted to 16-bit samples in DeliverFrame, while LPCM keeps its own
    // width.
    const int bits = input.lpcm ? input.bitsPerSample : 16;
    if (out.bits != bits || out.rate != input.sampleRate)
        return VFW_E_TYPE_NOT_ACCEPTED;
    // LPCM is not mixed down.
    if (input.lpcm && out.channels != input.channels)
        return VFW_E_TYPE_NOT_ACCEPTED;
    return S_OK;
}

// Offers types from the connected input only. For six-channel AC-3, position 0 is six channels,
// position 1 is stereo and position 2 ends the list; stereo or LPCM input has position 0 alone.
HRESULT CKobuAudioDecoder::GetMediaType(int iPosition, CMediaType* pMediaType)
{
    CheckPointer(pMediaType, E_POINTER);
    if (!m_pInput || !m_pInput->IsConnected())
        return VFW_E_NOT_CONNECTED;
    if (iPosition < 0)
        return E_INVALIDARG;
    KobuCodecInput input;
    if (!KobuDescribeAudioInput(m_pInput->CurrentMediaType(), m_setup.formats, m_setup.formatCount, &input))
        return E_UNEXPECTED;
    // The stream's own layout, then (for more than two channels) a stereo mix.
    const int count = input.channels > 2 && !input.lpcm ? 2 : 1;
    if (iPosition >= count)
        return VFW_S_NO_MORE_ITEMS;
    const int channels = iPosition == 0 ? input.channels : 2;
    const int bits = input.lpcm ? input.bitsPerSample : 16;
    const bool extensible = channels > 2;
    const ULONG size = extensible ? sizeof(WAVEFORMATEXTENSIBLE) : sizeof(WAVEFORMATEX);
    pMediaType->InitMediaType();
    pMediaType->SetType(&MEDIATYPE_Audio);
    pMediaType->SetSubtype(&MEDIASUBTYPE_PCM);
    pMediaType->SetFormatType(&FORMAT_WaveFormatEx);
    pMediaType->SetTemporalCompression(FALSE);
    // For one or two channels the block is only a WAVEFORMATEX, shorter than the type of this
    // pointer, so the fields beyond Format may be written only when extensible is true.
    auto* wfx = reinterpret_cast<WAVEFORMATEXTENSIBLE*>(pMediaType->AllocFormatBuffer(size));
    if (!wfx)
        return E_OUTOFMEMORY;
    std::memset(wfx, 0, size);
    wfx->Format.wFormatTag = extensible ? WAVE_FORMAT_EXTENSIBLE : WAVE_FORMAT_PCM;
    wfx->Format.nChannels = WORD(channels);
    wfx->Format.nSamplesPerSec = DWORD(input.sampleRate);
    wfx->Format.wBitsPerSample = WORD(bits);
    // Six channels of 16 bits give 12 bytes a frame, and at 48000 Hz 576000 bytes a second.
    wfx->Format.nBlockAlign = WORD(channels * bits / 8);
    wfx->Format.nAvgBytesPerSec = wfx->Format.nBlockAlign * DWORD(input.sampleRate);
    if (extensible) {
        wfx->Format.cbSize = sizeof(WAVEFORMATEXTENSIBLE) - sizeof(WAVEFORMATEX);
        wfx->Samples.wValidBitsPerSample = WORD(bits);
        wfx->dwChannelMask = KobuChannelMask(channels);
        wfx->SubFormat = MEDIASUBTYPE_PCM;
    }
    pMediaType->SetSampleSize(wfx->Format.nBlockAlign);
    return S_OK;
}

HRESULT CKobuAudioDecoder::DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pProp)
{
    CheckPointer(pAlloc, E_POINTER);
    CheckPointer(pProp, E_POINTER);
    Output out;
    if (!OutputOf(m_pOutput->CurrentMediaType(), &out))
        return E_UNEXPECTED;
    // A fifth of a second holds any decoded frame whole.
    const LONG block = out.channels * out.bits / 8;
    // Stereo 16-bit at 48000 Hz gives 9600 frames of 4 bytes, 38400 bytes. Below 20480 Hz the
    // floor of 4096 frames takes over. Longer runs are split by DeliverPcm.
    const LONG size = std::max<LONG>(out.rate / 5, 4096) * block;
    return KobuRequestBuffers(pAlloc, *pProp, 8, size);
}

HRESULT CKobuAudioDecoder::StartStreaming()
{
    if (!KobuDescribeAudioInput(m_pInput->CurrentMediaType(), m_setup.formats, m_setup.formatCount, &m_input) ||
        !OutputOf(m_pOutput->CurrentMediaType(), &m_output))
        return VFW_E_TYPE_NOT_ACCEPTED;
    // LPCM leaves the session closed, which is why Receive looks at lpcm before it asks whether
    // the session is open.
    if (!m_input.lpcm && !m_session.Open(m_input, 1))
        return E_FAIL;
    m_flushing = false;
    ResetTimes();
    return S_OK;
}

HRESULT CKobuAudioDecoder::StopStreaming()
{
    m_session.Close();
    m_converter.Reset();
    return S_OK;
}

// After a start or a flush the next buffer is marked as a discontinuity, no time is predicted, and
// leftover LPCM bytes are dropped because they would shift the sample boundaries of the new data.
void CKobuAudioDecoder::ResetTimes()
{
    m_discontinuity = true;
    m_nextTime = KobuDecodeSession::kNoTime;
    m_carry.clear();
}

HRESULT CKobuAudioDecoder::DeliverPcm(const uint8_t* data, size_t bytes, int64_t start)
{
    const size_t block = size_t(m_output.channels * m_output.bits / 8);
    bool first = true;
    while (bytes > 0) {
        IMediaSample* pOut = nullptr;
        HRESULT hr = m_pOutput->GetDeliveryBuffer(&pOut, nullptr, nullptr, 0);
        // A flush makes waiting for a buffer fail; that is expected, so the rest of the data is
        // dropped and success returned.
        if (FAILED(hr))
            return m_flushing ? S_OK : hr;
        BYTE* pData = nullptr;
        pOut->GetPointer(&pData);
        // Rounds the buffer down to whole sample frames, so that no frame is split between
        // buffers: 1000 bytes with 12-byte frames take 996.
        size_t n = std::min(bytes, size_t(pOut->GetSize()) / block * block);
        if (!pData || n == 0) {
            pOut->Release();
            return E_UNEXPECTED;
        }
        std::memcpy(pData, data, n);
        pOut->SetActualDataLength(LONG(n));
        if (start != KobuDecodeSession::kNoTime) {
            REFERENCE_TIME tStart = start;
            // The stop time follows from the frame count: 9600 frames at 48000 Hz last 2000000
            // units, a fifth of a second. It becomes the start of the next buffer.
            REFERENCE_TIME tStop = start + int64_t(n / block) * kUnits / m_output.rate;
            pOut->SetTime(&tStart, &tStop);
            start = tStop;
        }
        pOut->SetSyncPoint(TRUE);
        // Only the first buffer carries the mark, and the member is cleared so that later calls do
        // not repeat it.
        pOut->SetDiscontinuity(first && m_discontinuity ? TRUE : FALSE);
        m_discontinuity = false;
        first = false;
        hr = m_pOutput->Deliver(pOut);
        pOut->Release();
        // S_FALSE stops the loop as well as a failure does, since it means that downstream wants
        // no more data.
        if (hr != S_OK)
            return m_flushing ? S_OK : hr;
        data += n;
        bytes -= n;
    }
    // Without a known time the previous prediction is left as it was.
    if (start != KobuDecodeSession::kNoTime)
        m_nextTime = start;
    return S_OK;
}

HRESULT CKobuAudioDecoder::DeliverFrame(AVFrame* frame)
{
    m_pcm.clear();
    const int got = m_converter.Convert(frame, m_output.channels, AV_SAMPLE_FMT_S16, &m_pcm);
    // A frame that yields no samples is skipped with success, so decoding goes on.
    if (got <= 0)
        return S_OK;
    // A frame without a time takes the predicted one, and so does a frame less than 20000 units (2
    // ms) away from it, which keeps rounded timestamps from opening small gaps. With 2000000
    // predicted, 2000300 becomes 2000000, while 2050000 is kept as a real jump.
    int64_t start = frame->best_effort_timestamp;
    // Times of frames inside one sample follow on from the first.
    if (start == KobuDecodeSession::kNoTime ||
        (m_nextTime != KobuDecodeSession::kNoTime && std::llabs(start - m_nextTime) < 20000))
        start = m_nextTime;
    return DeliverPcm(m_pcm.data(), m_pcm.size(), start);
}

// Joins the bytes left from the last sample to the new ones and delivers whole frames only. With
// 24-bit stereo (6 bytes a frame), 2 carried and 1002 new bytes make 1004: 1002 go out and 2 are
// carried on.
HRESULT CKobuAudioDecoder::DeliverLpcm(const BYTE* data, LONG length, int64_t time)
{
    const size_t bytesPerSample = size_t(m_input.bitsPerSample / 8);
    const size_t block = bytesPerSample * size_t(m_input.channels);
    // The order matters: m_carry is copied out before it is overwritten, and the new remainder is
    // saved before m_pcm is cut.
    m_pcm.assign(m_carry.begin(), m_carry.end());
    m_pcm.insert(m_pcm.end(), data, data + length);
    const size_t whole = m_pcm.size() / block * block;
    m_carry.assign(m_pcm.begin() + ptrdiff_t(whole), m_pcm.end());
    m_pcm.resize(whole);
    // Big-endian samples to little-endian.
    for (size_t i = 0; i + bytesPerSample <= whole; i += bytesPerSample)
        std::reverse(m_pcm.begin() + ptrdiff_t(i), m_pcm.begin() + ptrdiff_t(i + bytesPerSample));
    if (time == KobuDecodeSession::kNoTime)
        time = m_nextTime;
    return DeliverPcm(m_pcm.data(), whole, time);
}

HRESULT CKobuAudioDecoder::Receive(IMediaSample* pSample)
{
    AM_SAMPLE2_PROPERTIES* const pProps = m_pInput->SampleProps();
    // Samples of other streams are handed downstream unchanged, not decoded.
    if (pProps->dwStreamId != AM_STREAM_MEDIA)
        return m_pOutput->Deliver(pSample);
    BYTE* pData = nullptr;
    HRESULT hr = pSample->GetPointer(&pData);
    if (FAILED(hr))
        return hr;
    const LONG length = std::max<LONG>(pSample->GetActualDataLength(), 0);
    const int64_t time = (pProps->dwSampleFlags & AM_SAMPLE_TIMEVALID) ? pProps->tStart : KobuDecodeSession::kNoTime;
    if (pProps->dwSampleFlags & AM_SAMPLE_DATADISCONTINUITY)
        m_discontinuity = true;
    if (m_input.lpcm)
        return DeliverLpcm(pData, length, time);
    if (!m_session.IsOpen())
        return VFW_E_WRONG_STATE;
    // DeliverFrame runs inside this call, so decoded audio goes downstream on the thread that
    // called Receive.
    return m_session.Decode(pData, size_t(length), time, [this](AVFrame* frame) { return DeliverFrame(frame); });
}

HRESULT CKobuAudioDecoder::EndOfStream()
{
    // Frames still held by the decoder must go out before the base class announces the end
    // downstream. During a flush they are stale and are not drained.
    if (m_session.IsOpen() && !m_flushing)
        m_session.Drain([this](AVFrame* frame) { return DeliverFrame(frame); });
    return CTransformFilter::EndOfStream();
}

HRESULT CKobuAudioDecoder::BeginFlush()
{
    // Set before the base class starts the flush, so that a delivery which fails because of it
    // already sees the flag and returns success. The flag is atomic because a streaming thread may
    // be reading it meanwhile.
    m_flushing = true;
    return CTransformFilter::BeginFlush();
}

HRESULT CKobuAudioDecoder::EndFlush()
{
    {
        // The reset happens under the receive lock, so it cannot run in the middle of decoding a
        // sample. m_flushing is cleared last, once the old state is gone, and the lock is released
        // before the base class passes the end of the flush on.
        CAutoLock lock(&m_csReceive);
        m_session.Flush();
        m_converter.Reset();
        ResetTimes();
        m_flushing = false;
    }
    return CTransformFilter::EndFlush();
}
