/*
 * Turns uncompressed pictures and optional PCM sound into an MPEG-2 program stream and sends it
 * downstream as samples stamped with byte positions. Pause copies the codec settings into the
 * encoder and opens it. Receive on an input pin then passes its sample to ReceiveVideo or
 * ReceiveAudio under that pin's own lock, so both streams can be encoded at the same time.
 * Finished bytes come back from the encoder through DeliverBytes. Once the connected inputs have
 * ended, InputEnded finishes the stream a single time. Settings change only while the filter is
 * stopped, because Pause reads them just once per run.
 */
#include "dshow/filters/Mpeg2EncoderMux.h"

#include "com/OleAuto.h"
#include "dshow/base/Guids.h"

#include <algorithm>
#include <cstring>
#include <new>

extern "C" {
#include <libavutil/pixfmt.h>
}

namespace {

// Exactly 32 packs of 2048 bytes (65536), so a full buffer ends on a pack boundary.
constexpr LONG kOutputBuffer = 2048 * 32;

struct PictureFormat {
    const GUID* subtype;
    AVPixelFormat format;  // AV_PIX_FMT_NONE: 4:2:0 planes used as they are
    bool swapChroma;
};

// YV12 stores its V plane before U, so it alone needs the swap. Entries with AV_PIX_FMT_NONE go to
// the encoder straight from the sample; the others pass through m_converter first.
const PictureFormat kPictures[] = {
    {&MEDIASUBTYPE_I420, AV_PIX_FMT_NONE, false}, {&MEDIASUBTYPE_IYUV, AV_PIX_FMT_NONE, false},
    {&MEDIASUBTYPE_YV12, AV_PIX_FMT_NONE, true},  {&MEDIASUBTYPE_NV12, AV_PIX_FMT_NV12, false},
    {&MEDIASUBTYPE_YUY2, AV_PIX_FMT_YUYV422, false}, {&MEDIASUBTYPE_UYVY, AV_PIX_FMT_UYVY422, false},
};

const PictureFormat* FindPicture(const GUID& subtype)
{
    for (const PictureFormat& p : kPictures)
        if (*p.subtype == subtype)
            return &p;
    return nullptr;
}

bool AudioAccepted(const CMediaType& mt)
{
    // The format length is tested before the cast below, so a short format block is never read as
    // a WAVEFORMATEX. The values must match exactly because nothing later resamples or remixes:
    // two 16-bit channels make the 4-byte frame that ReceiveAudio divides by.
    if (*mt.Type() != MEDIATYPE_Audio || *mt.Subtype() != MEDIASUBTYPE_PCM || *mt.FormatType() != FORMAT_WaveFormatEx ||
        mt.FormatLength() < sizeof(WAVEFORMATEX))
        return false;
    const auto* w = reinterpret_cast<const WAVEFORMATEX*>(mt.Format());
    return w->nChannels == 2 && w->nSamplesPerSec == 48000 && w->wBitsPerSample == 16 && w->nBlockAlign == 4;
}

bool VideoAccepted(const CMediaType& mt)
{
    if (*mt.Type() != MEDIATYPE_Video || !FindPicture(*mt.Subtype()))
        return false;
    const BITMAPINFOHEADER* h = KobuVideoBitmapHeader(mt);
    // Both dimensions must be even because 4:2:0 chroma planes have half the width and half the
    // height. A negative height is accepted, and later code uses its magnitude.
    if (!h || h->biWidth <= 0 || h->biHeight == 0 || (h->biWidth & 1) || (std::abs(h->biHeight) & 1))
        return false;
    // The duration must match a known MPEG-2 rate: 400000 gives 25/1 and is accepted, while 500000
    // matches no entry, gives 0/0 and refuses the type.
    return KobuMpeg2FrameRate(KobuAvgTimePerFrame(mt)).num > 0;
}

// Takes integer variants only, without converting strings or floats. A negative VT_I4 wraps
// around: -1 becomes 4294967295, which the bit rate limits in SetValue then refuse.
HRESULT ReadUnsigned(const VARIANT* v, uint32_t* value)
{
    if (!v)
        return E_POINTER;
    switch (v->vt) {
    case VT_UI4: *value = v->ulVal; return S_OK;
    case VT_I4: *value = uint32_t(v->lVal); return S_OK;
    case VT_UI8: *value = uint32_t(v->ullVal); return S_OK;
    case VT_INT: *value = uint32_t(v->intVal); return S_OK;
    case VT_UINT: *value = v->uintVal; return S_OK;
    default: return E_INVALIDARG;
    }
}

void SetUnsigned(VARIANT* v, uint32_t value)
{
    VariantInit(v);
    v->vt = VT_UI4;
    v->ulVal = value;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Pins

CMpeg2EncoderMuxInputPin::CMpeg2EncoderMuxInputPin(CMpeg2EncoderMux* pFilter, HRESULT* phr, bool video)
    : CBaseInputPin(video ? "MPEG-2 video input" : "MPEG-2 audio input", pFilter, &pFilter->m_lock, phr,
                    video ? "Video" : "Audio"),
      m_pMux(pFilter), m_video(video)
{
}

HRESULT CMpeg2EncoderMuxInputPin::CheckMediaType(const CMediaType* pmt)
{
    if (!pmt)
        return E_POINTER;
    return (m_video ? VideoAccepted(*pmt) : AudioAccepted(*pmt)) ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT CMpeg2EncoderMuxInputPin::GetMediaType(int iPosition, CMediaType*)
{
    // The inputs propose no types of their own; the upstream pin has to offer one that
    // CheckMediaType accepts.
    return iPosition < 0 ? E_INVALIDARG : VFW_S_NO_MORE_ITEMS;
}

HRESULT CMpeg2EncoderMuxInputPin::Receive(IMediaSample* pSample)
{
    // One lock per stream lets a video and an audio sample be encoded in parallel, while Stop can
    // still wait for either by taking the same lock.
    CAutoLock lock(m_video ? &m_pMux->m_videoReceive : &m_pMux->m_audioReceive);
    HRESULT hr = CBaseInputPin::Receive(pSample);
    // Any result but S_OK, S_FALSE included, goes back to the caller without the sample being
    // encoded.
    if (hr != S_OK)
        return hr;
    if (m_ended)
        return S_FALSE;
    hr = m_video ? m_pMux->ReceiveVideo(pSample) : m_pMux->ReceiveAudio(pSample);
    // An encoding failure is reported to the graph as well as returned, since the whole output
    // file is lost and not just this sample.
    if (FAILED(hr))
        m_pMux->Fail(hr);
    return hr;
}

HRESULT CMpeg2EncoderMuxInputPin::EndOfStream()
{
    const HRESULT hr = CheckStreaming();
    if (hr != S_OK)
        return hr;
    // The flag must be set before InputEnded looks at it. Whichever pin ends last then sees both
    // flags set and finishes the stream.
    m_ended = true;
    return m_pMux->InputEnded();
}

CMpeg2EncoderMuxOutputPin::CMpeg2EncoderMuxOutputPin(CMpeg2EncoderMux* pFilter, HRESULT* phr)
    : CBaseOutputPin("MPEG-2 program stream output", pFilter, &pFilter->m_lock, phr, "Output")
{
}

HRESULT CMpeg2EncoderMuxOutputPin::CheckMediaType(const CMediaType* pmt)
{
    return pmt && *pmt->Type() == MEDIATYPE_Stream && *pmt->Subtype() == MEDIASUBTYPE_MPEG2_PROGRAM
               ? S_OK
               : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT CMpeg2EncoderMuxOutputPin::GetMediaType(int iPosition, CMediaType* pMediaType)
{
    if (iPosition < 0)
        return E_INVALIDARG;
    if (iPosition > 0)
        return VFW_S_NO_MORE_ITEMS;
    *pMediaType = CMediaType();
    pMediaType->SetType(&MEDIATYPE_Stream);
    pMediaType->SetSubtype(&MEDIASUBTYPE_MPEG2_PROGRAM);
    // The stream is plain bytes, so the sample unit is one byte.
    pMediaType->SetSampleSize(1);
    return S_OK;
}

HRESULT CMpeg2EncoderMuxOutputPin::DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pProps)
{
    // The downstream pin's wishes are raised to these minimums but never lowered.
    pProps->cBuffers = std::max<LONG>(pProps->cBuffers, 4);
    pProps->cbBuffer = std::max<LONG>(pProps->cbBuffer, kOutputBuffer);
    if (pProps->cbAlign <= 0)
        pProps->cbAlign = 1;
    ALLOCATOR_PROPERTIES actual{};
    const HRESULT hr = pAlloc->SetProperties(pProps, &actual);
    if (FAILED(hr))
        return hr;
    // The allocator may grant less than was asked, but a buffer must hold at least one whole pack.
    return actual.cbBuffer < 2048 ? E_FAIL : S_OK;
}

// ---------------------------------------------------------------------------------------------
// Filter

CMpeg2EncoderMux::CMpeg2EncoderMux(LPUNKNOWN pUnk, HRESULT* phr)
    : CBaseFilter("MPEG-2 Encoder and Multiplexer", pUnk, &m_lock, CLSID_Mpeg2EncoderMux, phr)
{
    HRESULT hr = S_OK;
    m_pVideoPin = new (std::nothrow) CMpeg2EncoderMuxInputPin(this, &hr, true);
    m_pAudioPin = new (std::nothrow) CMpeg2EncoderMuxInputPin(this, &hr, false);
    m_pOutput = new (std::nothrow) CMpeg2EncoderMuxOutputPin(this, &hr);
    if (phr && (!m_pVideoPin || !m_pAudioPin || !m_pOutput))
        *phr = E_OUTOFMEMORY;
}

CMpeg2EncoderMux::~CMpeg2EncoderMux()
{
    // The encoder's output callback uses m_pOutput, so the encoder is closed while the pins still
    // exist.
    m_encoder.Close();
    delete m_pVideoPin;
    delete m_pAudioPin;
    delete m_pOutput;
}

CUnknown* CMpeg2EncoderMux::CreateInstance(LPUNKNOWN pUnk, HRESULT* phr)
{
    auto* mux = new (std::nothrow) CMpeg2EncoderMux(pUnk, phr);
    if (!mux && phr)
        *phr = E_OUTOFMEMORY;
    return mux;
}

HRESULT CMpeg2EncoderMux::NonDelegatingQueryInterface(REFIID riid, void** ppv)
{
    if (riid == IID_ICodecAPI)
        return GetInterface(static_cast<ICodecAPI*>(this), ppv);
    return CBaseFilter::NonDelegatingQueryInterface(riid, ppv);
}

CBasePin* CMpeg2EncoderMux::GetPin(int n)
{
    switch (n) {
    case 0: return m_pVideoPin;
    case 1: return m_pAudioPin;
    case 2: return m_pOutput;
    default: return nullptr;
    }
}

HRESULT CMpeg2EncoderMux::Pause()
{
    CAutoLock lock(&m_lock);
    // The encoder is opened only on the way out of the stopped state; pausing a running graph
    // keeps the current stream going. Audio may be left unconnected, but without video or output
    // nothing is opened.
    if (m_State == State_Stopped && m_pVideoPin->IsConnected() && m_pOutput->IsConnected()) {
        const CMediaType& video = m_pVideoPin->CurrentMediaType();
        const BITMAPINFOHEADER* h = KobuVideoBitmapHeader(video);
        ProgramStreamSettings s;
        s.dvd = m_dvd;
        s.width = h->biWidth;
        s.height = std::abs(h->biHeight);
        s.frameRate = KobuMpeg2FrameRate(KobuAvgTimePerFrame(video));
        // The numerator is in the high 16 bits and the denominator in the low 16: 0x0040002D means
        // 64:45.
        s.pixelAspect = AVRational{int(m_pixelAspect >> 16), int(m_pixelAspect & 0xFFFF)};
        if (s.pixelAspect.num <= 0 || s.pixelAspect.den <= 0)
            s.pixelAspect = AVRational{1, 1};
        s.interlaced = m_scanType == 1;
        s.bitRate = m_meanBitRate;
        s.maxBitRate = m_maxBitRate;
        s.variableRate = m_variableRate;
        s.audio = m_pAudioPin->IsConnected();
        s.audioBitRate = m_audioBitRate;
        // State left from the previous run is cleared before Open, because from then on the
        // encoder may call DeliverBytes, which stamps samples from m_position.
        m_position = 0;
        m_finished = false;
        m_failed = false;
        m_pVideoPin->m_ended = false;
        m_pAudioPin->m_ended = false;
        const HRESULT hr =
            m_encoder.Open(s, [this](const uint8_t* data, size_t length) { return DeliverBytes(data, length); });
        // Returning here skips the base class's Pause, so a failed Open does not put the filter
        // into the paused state.
        if (FAILED(hr))
            return hr;
        // Room for one 4:2:0 picture, a full luma plane plus two quarter-size chroma planes:
        // 720x480 takes 345600 + 2 * 86400 = 518400 bytes.
        m_picture.assign(size_t(s.width) * size_t(s.height) * 3 / 2, 0);
    }
    return CBaseFilter::Pause();
}

HRESULT CMpeg2EncoderMux::Stop()
{
    HRESULT hr = CBaseFilter::Stop();
    // No input may be inside the encoder when it goes.
    CAutoLock video(&m_videoReceive);
    CAutoLock audio(&m_audioReceive);
    // EndOfStream does not take the receive locks, so this third lock is what keeps Close from
    // running during Finish.
    CAutoLock lock(&m_endLock);
    m_encoder.Close();
    return hr;
}

void CMpeg2EncoderMux::Fail(HRESULT hr)
{
    // Both streams can fail at nearly the same moment; the atomic exchange lets only the first
    // send the event. Pause rearms it for the next run.
    if (!m_failed.exchange(true))
        NotifyEvent(EC_ERRORABORT, hr, 0);
}

HRESULT CMpeg2EncoderMux::ReceiveVideo(IMediaSample* pSample)
{
    const CMediaType& mt = m_pVideoPin->CurrentMediaType();
    const PictureFormat* format = FindPicture(*mt.Subtype());
    const BITMAPINFOHEADER* h = KobuVideoBitmapHeader(mt);
    BYTE* data = nullptr;
    HRESULT hr = pSample->GetPointer(&data);
    if (FAILED(hr))
        return hr;
    const int width = h->biWidth, height = std::abs(h->biHeight);
    const size_t luma = size_t(width) * size_t(height);
    // The 4:2:0 formats use 12 bits per pixel and the packed 4:2:2 ones 16. At 720x480 that is
    // 518400 or 691200 bytes, and a shorter sample is refused before its planes are read.
    const size_t need = format->format == AV_PIX_FMT_NONE || format->format == AV_PIX_FMT_NV12 ? luma * 3 / 2 : luma * 2;
    if (size_t(std::max<LONG>(pSample->GetActualDataLength(), 0)) < need)
        return VFW_E_BUFFER_UNDERFLOW;
    // The planes lie back to back with no padding between rows, so the second chroma plane starts
    // a quarter of the luma size after the first.
    const uint8_t* planes[3] = {data, data + luma, data + luma + luma / 4};
    const int strides[3] = {width, width / 2, width / 2};
    if (format->swapChroma)
        std::swap(planes[1], planes[2]);
    if (format->format != AV_PIX_FMT_NONE) {
        // NV12 has a second plane of interleaved chroma, as wide in bytes as the luma. The packed
        // formats have a single plane with two bytes per pixel.
        const uint8_t* src[4] = {data, format->format == AV_PIX_FMT_NV12 ? data + luma : nullptr, nullptr, nullptr};
        const int srcStride[4] = {format->format == AV_PIX_FMT_NV12 ? width : width * 2,
                                  format->format == AV_PIX_FMT_NV12 ? width : 0, 0, 0};
        uint8_t* dst[4] = {m_picture.data(), m_picture.data() + luma, m_picture.data() + luma + luma / 4, nullptr};
        const int dstStride[4] = {width, width / 2, width / 2, 0};
        m_converter.SetThreads(1);
        if (!m_converter.Convert(src, srcStride, format->format, width, height, dst, dstStride, AV_PIX_FMT_YUV420P,
                                 width, height))
            return E_FAIL;
        planes[0] = dst[0];
        planes[1] = dst[1];
        planes[2] = dst[2];
    }
    REFERENCE_TIME start = 0, stop = 0;
    // Called for every timed sample, but it takes effect only before the first picture; after that
    // the encoder counts pictures and ignores sample times.
    if (SUCCEEDED(pSample->GetTime(&start, &stop)))
        m_encoder.StartVideoAt(start);
    return m_encoder.EncodeVideo(planes, strides);
}

HRESULT CMpeg2EncoderMux::ReceiveAudio(IMediaSample* pSample)
{
    BYTE* data = nullptr;
    const HRESULT hr = pSample->GetPointer(&data);
    if (FAILED(hr))
        return hr;
    const LONG length = std::max<LONG>(pSample->GetActualDataLength(), 0);
    REFERENCE_TIME start = 0, stop = 0;
    if (SUCCEEDED(pSample->GetTime(&start, &stop)))
        m_encoder.StartAudioAt(start);
    // Four bytes make one stereo frame, so 4096 bytes are passed on as 1024 frames.
    return m_encoder.EncodeAudio(reinterpret_cast<const int16_t*>(data), size_t(length) / 4);
}

HRESULT CMpeg2EncoderMux::InputEnded()
{
    CAutoLock lock(&m_endLock);
    // Guards against a second trailer and a second end of stream if a pin signals its end again.
    if (m_finished)
        return S_OK;
    // An unconnected audio pin never gets an end of stream, so it must not be waited for.
    if (!m_pVideoPin->m_ended || (m_pAudioPin->IsConnected() && !m_pAudioPin->m_ended))
        return S_OK;
    m_finished = true;
    HRESULT hr = m_encoder.IsOpen() ? m_encoder.Finish() : E_UNEXPECTED;
    // A failed finish is reported, yet the end of stream still goes downstream so that the filters
    // there can complete.
    if (FAILED(hr))
        Fail(hr);
    return m_pOutput->DeliverEndOfStream();
}

HRESULT CMpeg2EncoderMux::DeliverBytes(const uint8_t* data, size_t length)
{
    while (length > 0) {
        IMediaSample* sample = nullptr;
        HRESULT hr = m_pOutput->GetDeliveryBuffer(&sample, nullptr, nullptr, 0);
        if (FAILED(hr))
            return hr;
        BYTE* p = nullptr;
        sample->GetPointer(&p);
        // Rounds the buffer down to whole packs: 70000 bytes give 34 packs, or 69632. A buffer
        // smaller than one pack is filled as it is, since a room of zero would make the loop
        // endless.
        const size_t room = size_t(sample->GetSize()) / 2048 * 2048;
        const size_t n = std::min(length, room ? room : size_t(sample->GetSize()));
        std::memcpy(p, data, n);
        sample->SetActualDataLength(LONG(n));
        // Times here are byte offsets, not clock time: the second full 65536-byte sample runs from
        // 65536 to 131072.
        REFERENCE_TIME start = m_position, stop = m_position + LONGLONG(n);
        sample->SetTime(&start, &stop);
        hr = m_pOutput->Deliver(sample);
        sample->Release();
        // A success code other than S_OK means downstream takes no more data. It becomes E_FAIL
        // because the encoder checks only for failure and would otherwise carry on.
        if (hr != S_OK)
            return FAILED(hr) ? hr : E_FAIL;
        m_position += LONGLONG(n);
        data += n;
        length -= n;
    }
    return S_OK;
}

// ---------------------------------------------------------------------------------------------
// ICodecAPI

HRESULT CMpeg2EncoderMux::IsSupported(const GUID* Api)
{
    if (!Api)
        return E_POINTER;
    for (const GUID* g : {&CODECAPI_Mpeg2StreamFormat, &CODECAPI_Mpeg2PixelAspect, &CODECAPI_Mpeg2ScanType,
                          &CODECAPI_Mpeg2MeanBitRate, &CODECAPI_Mpeg2MaxBitRate, &CODECAPI_Mpeg2AudioBitRate,
                          &CODECAPI_Mpeg2VariableRate})
        if (*g == *Api)
            return S_OK;
    return E_NOTIMPL;
}

HRESULT CMpeg2EncoderMux::GetParameterRange(const GUID* Api, VARIANT* ValueMin, VARIANT* ValueMax,
                                            VARIANT* SteppingDelta)
{
    if (!Api || !ValueMin || !ValueMax || !SteppingDelta)
        return E_POINTER;
    if (*Api != CODECAPI_Mpeg2MeanBitRate && *Api != CODECAPI_Mpeg2MaxBitRate)
        return E_NOTIMPL;
    CAutoLock lock(&m_lock);
    SetUnsigned(ValueMin, kMinBitRate);
    // The upper limit follows the current mode, so it changes when the stream format is set.
    SetUnsigned(ValueMax, m_dvd ? kMaxDvdBitRate : kMaxBitRate);
    SetUnsigned(SteppingDelta, 1);
    return S_OK;
}

HRESULT CMpeg2EncoderMux::GetValue(const GUID* Api, VARIANT* Value)
{
    if (!Api || !Value)
        return E_POINTER;
    CAutoLock lock(&m_lock);
    if (*Api == CODECAPI_Mpeg2StreamFormat) {
        VariantInit(Value);
        // Outside DVD mode the value stays VT_EMPTY, with a success result. In DVD mode the caller
        // owns the returned string.
        if (m_dvd) {
            Value->vt = VT_BSTR;
            Value->bstrVal = KobuBstrFromUtf8(kMpeg2FormatDvd);
        }
        return S_OK;
    }
    if (*Api == CODECAPI_Mpeg2VariableRate) {
        VariantInit(Value);
        Value->vt = VT_BOOL;
        Value->boolVal = m_variableRate ? VARIANT_TRUE : VARIANT_FALSE;
        return S_OK;
    }
    const uint32_t* field = *Api == CODECAPI_Mpeg2PixelAspect ? &m_pixelAspect
                            : *Api == CODECAPI_Mpeg2ScanType   ? &m_scanType
                            : *Api == CODECAPI_Mpeg2MeanBitRate ? &m_meanBitRate
                            : *Api == CODECAPI_Mpeg2MaxBitRate  ? &m_maxBitRate
                            : *Api == CODECAPI_Mpeg2AudioBitRate ? &m_audioBitRate
                                                                 : nullptr;
    if (!field)
        return E_NOTIMPL;
    SetUnsigned(Value, *field);
    return S_OK;
}

HRESULT CMpeg2EncoderMux::SetValue(const GUID* Api, VARIANT* Value)
{
    if (!Api || !Value)
        return E_POINTER;
    CAutoLock lock(&m_lock);
    // Refusing changes outside the stopped state keeps the stored values equal to those Pause gave
    // the open encoder.
    if (m_State != State_Stopped)
        return VFW_E_NOT_STOPPED;
    if (*Api == CODECAPI_Mpeg2StreamFormat) {
        if (Value->vt != VT_BSTR)
            return E_INVALIDARG;
        // Any string other than the DVD name switches DVD mode off and is still accepted.
        m_dvd = KobuUtf8FromBstr(Value->bstrVal) == kMpeg2FormatDvd;
        return S_OK;
    }
    if (*Api == CODECAPI_Mpeg2VariableRate) {
        if (Value->vt != VT_BOOL)
            return E_INVALIDARG;
        m_variableRate = Value->boolVal != VARIANT_FALSE;
        return S_OK;
    }
    uint32_t v = 0;
    const HRESULT hr = ReadUnsigned(Value, &v);
    if (FAILED(hr))
        return hr;
    // Uses the mode in force at this call, so a client wanting DVD limits has to set the stream
    // format before the bit rates.
    const uint32_t highest = m_dvd ? kMaxDvdBitRate : kMaxBitRate;
    if (*Api == CODECAPI_Mpeg2PixelAspect) {
        // Neither half of the ratio may be zero: 0x00010001 is 1:1, while 0x00010000 is refused.
        if ((v >> 16) == 0 || (v & 0xFFFF) == 0)
            return E_INVALIDARG;
        m_pixelAspect = v;
    } else if (*Api == CODECAPI_Mpeg2ScanType) {
        // Pause treats 1 as interlaced and 2 as progressive.
        if (v != 1 && v != 2)
            return E_INVALIDARG;
        m_scanType = v;
    } else if (*Api == CODECAPI_Mpeg2MeanBitRate || *Api == CODECAPI_Mpeg2MaxBitRate) {
        if (v < kMinBitRate || v > highest)
            return E_INVALIDARG;
        (*Api == CODECAPI_Mpeg2MeanBitRate ? m_meanBitRate : m_maxBitRate) = v;
    } else if (*Api == CODECAPI_Mpeg2AudioBitRate) {
        if (v < 32000 || v > 448000)
            return E_INVALIDARG;
        m_audioBitRate = v;
    } else {
        return E_NOTIMPL;
    }
    return S_OK;
}
