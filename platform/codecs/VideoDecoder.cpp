/*
 * A DirectShow transform filter that decodes compressed video through a libav session; one class
 * serves several codec families, told apart by a setup record with a name, a CLSID and a table of
 * accepted subtypes. StartStreaming opens the session, Receive feeds it samples, and the session
 * hands pictures to DeliverFrame, which times them, drops unwanted ones and sends the rest
 * downstream. Input and output share the expected next time, the preroll marks and the
 * discontinuity flag, which a flush resets together with the session. EndOfStream drains the held
 * pictures before the end is passed on.
 */
#include "codecs/VideoDecoder.h"

#include "codecs/CodecIds.h"
#include "codecs/DeferredYuy2Picture.h"
#include "com/ComPtr.h"
#include "dshow/base/SampleAttachment.h"
#include "win32/ProcessorAffinity.h"

#include <algorithm>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
}

namespace {

// A FOURCC subtype carries its character codes in the GUID, so upper and lower case spellings are
// different subtypes and each needs its own entry.
const KobuCodecFormat kH264Formats[] = {
    {&MEDIASUBTYPE_H264, AV_CODEC_ID_H264}, {&MEDIASUBTYPE_h264, AV_CODEC_ID_H264},
    {&MEDIASUBTYPE_X264, AV_CODEC_ID_H264}, {&MEDIASUBTYPE_x264, AV_CODEC_ID_H264},
    {&MEDIASUBTYPE_AVC1, AV_CODEC_ID_H264}, {&MEDIASUBTYPE_avc1, AV_CODEC_ID_H264},
};
const KobuCodecFormat kHevcFormats[] = {
    {&MEDIASUBTYPE_HEVC, AV_CODEC_ID_HEVC}, {&MEDIASUBTYPE_hevc, AV_CODEC_ID_HEVC},
    {&MEDIASUBTYPE_HVC1, AV_CODEC_ID_HEVC}, {&MEDIASUBTYPE_hvc1, AV_CODEC_ID_HEVC},
    {&MEDIASUBTYPE_HEV1, AV_CODEC_ID_HEVC}, {&MEDIASUBTYPE_hev1, AV_CODEC_ID_HEVC},
    {&MEDIASUBTYPE_H265, AV_CODEC_ID_HEVC}, {&MEDIASUBTYPE_h265, AV_CODEC_ID_HEVC},
};
// MPEG-1 video is accepted here too, but mapped to its own libav decoder.
const KobuCodecFormat kMpeg2Formats[] = {
    {&MEDIASUBTYPE_MPEG2_VIDEO, AV_CODEC_ID_MPEG2VIDEO},
    {&MEDIASUBTYPE_MPEG1Payload, AV_CODEC_ID_MPEG1VIDEO},
    {&MEDIASUBTYPE_MPEG1Packet, AV_CODEC_ID_MPEG1VIDEO},
};
const KobuCodecFormat kMpeg4Formats[] = {
    {&MEDIASUBTYPE_MP4V, AV_CODEC_ID_MPEG4}, {&MEDIASUBTYPE_mp4v, AV_CODEC_ID_MPEG4},
    {&MEDIASUBTYPE_XVID, AV_CODEC_ID_MPEG4}, {&MEDIASUBTYPE_xvid, AV_CODEC_ID_MPEG4},
    {&MEDIASUBTYPE_DIVX, AV_CODEC_ID_MPEG4}, {&MEDIASUBTYPE_divx, AV_CODEC_ID_MPEG4},
    {&MEDIASUBTYPE_DX50, AV_CODEC_ID_MPEG4}, {&MEDIASUBTYPE_dx50, AV_CODEC_ID_MPEG4},
    {&MEDIASUBTYPE_M4S2, AV_CODEC_ID_MPEG4}, {&MEDIASUBTYPE_m4s2, AV_CODEC_ID_MPEG4},
    {&MEDIASUBTYPE_MP4S, AV_CODEC_ID_MPEG4}, {&MEDIASUBTYPE_mp4s, AV_CODEC_ID_MPEG4},
    {&MEDIASUBTYPE_FMP4, AV_CODEC_ID_MPEG4},
};
const KobuCodecFormat kDtvDvdFormats[] = {
    {&MEDIASUBTYPE_MPEG2_VIDEO, AV_CODEC_ID_MPEG2VIDEO},
    {&MEDIASUBTYPE_H264, AV_CODEC_ID_H264}, {&MEDIASUBTYPE_h264, AV_CODEC_ID_H264},
    {&MEDIASUBTYPE_AVC1, AV_CODEC_ID_H264}, {&MEDIASUBTYPE_avc1, AV_CODEC_ID_H264},
};
const KobuCodecFormat kMpeg4sFormats[] = {
    {&MEDIASUBTYPE_MP4V, AV_CODEC_ID_MPEG4}, {&MEDIASUBTYPE_mp4v, AV_CODEC_ID_MPEG4},
    {&MEDIASUBTYPE_M4S2, AV_CODEC_ID_MPEG4}, {&MEDIASUBTYPE_m4s2, AV_CODEC_ID_MPEG4},
    {&MEDIASUBTYPE_MP4S, AV_CODEC_ID_MPEG4}, {&MEDIASUBTYPE_mp4s, AV_CODEC_ID_MPEG4},
};

} // namespace

// The setup records are the only difference between the filters made below; taking the count with
// std::size keeps it in step with its table.
const KobuVideoDecoderSetup CKobuVideoDecoder::kH264 = {"KOBU H.264 Video Decoder", &CLSID_KobuH264VideoDecoder,
                                                        kH264Formats, std::size(kH264Formats)};
const KobuVideoDecoderSetup CKobuVideoDecoder::kHevc = {"KOBU HEVC Video Decoder", &CLSID_KobuHevcVideoDecoder,
                                                        kHevcFormats, std::size(kHevcFormats)};
const KobuVideoDecoderSetup CKobuVideoDecoder::kMpeg2 = {"KOBU MPEG-2 Video Decoder", &CLSID_KobuMpeg2VideoDecoder,
                                                         kMpeg2Formats, std::size(kMpeg2Formats)};
const KobuVideoDecoderSetup CKobuVideoDecoder::kMpeg4 = {"KOBU MPEG-4 Video Decoder", &CLSID_KobuMpeg4VideoDecoder,
                                                         kMpeg4Formats, std::size(kMpeg4Formats)};
const KobuVideoDecoderSetup CKobuVideoDecoder::kDtvDvd = {"Microsoft DTV-DVD Video Decoder",
                                                          &CLSID_DtvDvdVideoDecoder, kDtvDvdFormats,
                                                          std::size(kDtvDvdFormats)};
const KobuVideoDecoderSetup CKobuVideoDecoder::kMpeg4s = {"Mpeg4s Decoder DMO", &CLSID_Mpeg4sDecoder, kMpeg4sFormats,
                                                          std::size(kMpeg4sFormats)};

CKobuVideoDecoder::CKobuVideoDecoder(const KobuVideoDecoderSetup& setup, LPUNKNOWN pUnk, HRESULT* phr)
    : CTransformFilter(setup.name, pUnk, *setup.clsid), m_setup(setup)
{
    (void)phr;
    // The thread count follows the processors the affinity allows and is used when StartStreaming
    // opens the session.
    m_threads = KobuAffinityProcessorCount();
}

CKobuVideoDecoder::~CKobuVideoDecoder() = default;

// This and the other Create functions build the same class with another setup record, so a new
// codec family needs a table, a record and a function like this one.
CUnknown* CKobuVideoDecoder::CreateH264(LPUNKNOWN pUnk, HRESULT* phr)
{
    return KobuNewUnknown<CKobuVideoDecoder>(phr, kH264, pUnk, phr);
}
CUnknown* CKobuVideoDecoder::CreateHevc(LPUNKNOWN pUnk, HRESULT* phr)
{
    return KobuNewUnknown<CKobuVideoDecoder>(phr, kHevc, pUnk, phr);
}
CUnknown* CKobuVideoDecoder::CreateMpeg2(LPUNKNOWN pUnk, HRESULT* phr)
{
    return KobuNewUnknown<CKobuVideoDecoder>(phr, kMpeg2, pUnk, phr);
}
CUnknown* CKobuVideoDecoder::CreateMpeg4(LPUNKNOWN pUnk, HRESULT* phr)
{
    return KobuNewUnknown<CKobuVideoDecoder>(phr, kMpeg4, pUnk, phr);
}
CUnknown* CKobuVideoDecoder::CreateDtvDvd(LPUNKNOWN pUnk, HRESULT* phr)
{
    return KobuNewUnknown<CKobuVideoDecoder>(phr, kDtvDvd, pUnk, phr);
}
CUnknown* CKobuVideoDecoder::CreateMpeg4s(LPUNKNOWN pUnk, HRESULT* phr)
{
    return KobuNewUnknown<CKobuVideoDecoder>(phr, kMpeg4s, pUnk, phr);
}

// A type must both match the setup's table and have a decoder in the libav library in use, so a
// missing decoder shows when pins connect and not when streaming starts.
HRESULT CKobuVideoDecoder::CheckInputType(const CMediaType* mtIn)
{
    CheckPointer(mtIn, E_POINTER);
    KobuCodecInput input;
    if (!KobuDescribeVideoInput(*mtIn, m_setup.formats, m_setup.formatCount, &input))
        return VFW_E_TYPE_NOT_ACCEPTED;
    return avcodec_find_decoder(AVCodecID(input.codecId)) ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT CKobuVideoDecoder::CheckTransform(const CMediaType* mtIn, const CMediaType* mtOut)
{
    CheckPointer(mtIn, E_POINTER);
    CheckPointer(mtOut, E_POINTER);
    KobuCodecInput input;
    if (!KobuDescribeVideoInput(*mtIn, m_setup.formats, m_setup.formatCount, &input))
        return VFW_E_TYPE_NOT_ACCEPTED;
    KobuVideoOutputLayout layout;
    // More rows than the picture has are accepted, fewer are not: a 1080-line picture fits a
    // layout of 1088 rows. The width must match exactly.
    if (!KobuGetVideoOutputLayout(*mtOut, &layout))
        return VFW_E_TYPE_NOT_ACCEPTED;
    // The picture keeps its size; a wider bitmap (a renderer's stride) is fine.
    if (layout.width != input.width || layout.rows < input.height)
        return VFW_E_TYPE_NOT_ACCEPTED;
    return S_OK;
}

HRESULT CKobuVideoDecoder::GetMediaType(int iPosition, CMediaType* pMediaType)
{
    CheckPointer(pMediaType, E_POINTER);
    // Output types are derived from the input format, so there is nothing to offer until the input
    // pin is connected.
    if (!m_pInput || !m_pInput->IsConnected())
        return VFW_E_NOT_CONNECTED;
    if (iPosition < 0)
        return E_INVALIDARG;
    if (iPosition >= KobuVideoOutputTypeCount())
        return VFW_S_NO_MORE_ITEMS;
    KobuCodecInput input;
    if (!KobuDescribeVideoInput(m_pInput->CurrentMediaType(), m_setup.formats, m_setup.formatCount, &input))
        return E_UNEXPECTED;
    return KobuFillVideoOutputType(iPosition, input, pMediaType) ? S_OK : E_OUTOFMEMORY;
}

// Sizes buffers for a whole picture in the agreed output layout, as DeliverFrame refuses a buffer
// smaller than that.
HRESULT CKobuVideoDecoder::DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pProp)
{
    CheckPointer(pAlloc, E_POINTER);
    CheckPointer(pProp, E_POINTER);
    KobuVideoOutputLayout layout;
    if (!KobuGetVideoOutputLayout(m_pOutput->CurrentMediaType(), &layout))
        return E_UNEXPECTED;
    return KobuRequestBuffers(pAlloc, *pProp, 3, LONG(layout.size));
}

HRESULT CKobuVideoDecoder::SetMediaType(PIN_DIRECTION direction, const CMediaType* pmt)
{
    // The result is not checked here; StartStreaming describes the connected type again and
    // refuses to start if that fails.
    if (direction == PINDIR_INPUT && pmt)
        KobuDescribeVideoInput(*pmt, m_setup.formats, m_setup.formatCount, &m_input);
    return S_OK;
}

HRESULT CKobuVideoDecoder::StartStreaming()
{
    HRESULT hr = CanStart();
    if (FAILED(hr))
        return hr;
    if (!KobuDescribeVideoInput(m_pInput->CurrentMediaType(), m_setup.formats, m_setup.formatCount, &m_input))
        return VFW_E_TYPE_NOT_ACCEPTED;
    if (!m_session.Open(m_input, m_threads))
        return E_FAIL;
    // Timing state of an earlier run must not leak into this one. The first picture delivered is
    // marked as a discontinuity.
    m_flushing = false;
    m_discontinuity = true;
    m_nextTime = KobuDecodeSession::kNoTime;
    m_prerollTimes.clear();
    CComPtr<IDeferredYuy2Taker> taker;
    IPin* const downstream = m_pOutput->GetConnected();
    // Whether the downstream pin takes deferred YUY2 pictures is asked once per start, and
    // DeferYuy2 relies on the answer for the whole run.
    m_bDeferYuy2 = downstream && SUCCEEDED(downstream->QueryInterface(IID_PPV_ARGS(&taker))) && taker &&
                   taker->TakesDeferredYuy2();
    return S_OK;
}

HRESULT CKobuVideoDecoder::StopStreaming()
{
    m_session.Close();
    return S_OK;
}

// Called for each decoded picture. Times are in 100 ns units. Pictures that are left out return
// S_OK, so decoding goes on.
HRESULT CKobuVideoDecoder::DeliverFrame(AVFrame* frame)
{
    int64_t start = frame->best_effort_timestamp;
    if (start != KobuDecodeSession::kNoTime && !m_prerollTimes.empty()) {
        // Receive marks preroll by input time, and the picture is matched by its own time because
        // decoders may put out pictures in another order than their data came in.
        const bool preroll = m_prerollTimes.erase(start) > 0;
        // Marks of pictures that never came out are forgotten.
        m_prerollTimes.erase(m_prerollTimes.begin(), m_prerollTimes.lower_bound(start));
        if (preroll)
            return S_OK;
    }
    // The duration comes from the input format, then from the frame, then from the decoder's frame
    // rate: 24000/1001 gives 417083. It stays 0 or less if none is known.
    int64_t duration = m_input.frameTime;
    if (duration <= 0 && frame->pkt_duration > 0)
        duration = frame->pkt_duration;
    if (duration <= 0 && m_session.Context()->framerate.num > 0)
        duration = av_rescale(10000000, m_session.Context()->framerate.den, m_session.Context()->framerate.num);
    // A picture without a time continues from the end of the one before. m_nextTime moves on even
    // for pictures dropped just below, so the timeline stays continuous.
    if (start == KobuDecodeSession::kNoTime)
        start = m_nextTime;
    if (start != KobuDecodeSession::kNoTime && duration > 0)
        m_nextTime = start + duration;
    // A picture shown before the segment starts (the pictures a seek decodes on its way to the frame
    // asked for) is left out; its middle decides, as the times of its end may be rounded.
    if (start != KobuDecodeSession::kNoTime && start + std::max<int64_t>(duration, 1) / 2 < 0)
        return S_OK;

    IMediaSample* pOut = nullptr;
    HRESULT hr = m_pOutput->GetDeliveryBuffer(&pOut, nullptr, nullptr, 0);
    // During a flush a refused buffer is expected and must not look like a streaming error.
    if (FAILED(hr))
        return m_flushing ? S_OK : hr;
    // The renderer may hand out a buffer of another layout (a new stride).
    AM_MEDIA_TYPE* pmt = nullptr;
    // The type comes as an allocated copy that the caller frees, so it is copied into mt first.
    // Setting it on the pin makes the layout read below, and those of later pictures, follow the
    // new stride.
    if (pOut->GetMediaType(&pmt) == S_OK && pmt) {
        CMediaType mt(*pmt);
        DeleteMediaType(pmt);
        m_pOutput->SetMediaType(&mt);
    }
    KobuVideoOutputLayout layout;
    BYTE* pData = nullptr;
    // The order of the tests matters: the pointer and the size are checked before anything may
    // write to the buffer, and the picture is written at once only if deferring it was not
    // possible.
    if (!KobuGetVideoOutputLayout(m_pOutput->CurrentMediaType(), &layout) || FAILED(pOut->GetPointer(&pData)) ||
        pOut->GetSize() < layout.size ||
        (!DeferYuy2(frame, pOut, pData, layout) && !m_writer.Write(frame, pData, layout))) {
        pOut->Release();
        return E_UNEXPECTED;
    }
    pOut->SetActualDataLength(LONG(layout.size));
    if (start != KobuDecodeSession::kNoTime) {
        // The stop time is at least one unit after the start, even when the duration is unknown.
        REFERENCE_TIME tStart = start, tStop = start + std::max<int64_t>(duration, 1);
        pOut->SetTime(&tStart, &tStop);
    }
    pOut->SetSyncPoint(TRUE);
    pOut->SetDiscontinuity(m_discontinuity ? TRUE : FALSE);
    pOut->SetPreroll(FALSE);
    // Cleared only here, so dropped pictures do not use up the mark and the first one sent carries
    // it.
    m_discontinuity = false;
    hr = m_pOutput->Deliver(pOut);
    pOut->Release();
    return m_flushing ? S_OK : hr;
}

// Attaches the picture to the sample instead of converting it now. A return of false, for whatever
// reason, sends DeliverFrame to the ordinary writer.
bool CKobuVideoDecoder::DeferYuy2(const AVFrame* frame, IMediaSample* pOut, BYTE* pData,
                                  const KobuVideoOutputLayout& layout)
{
    // Deferring needs YUY2 output, a picture not flagged as full range, and exactly the size of
    // the layout; spare rows that CheckTransform allows rule it out.
    if (!m_bDeferYuy2 || layout.pixelFormat != AV_PIX_FMT_YUYV422 || frame->color_range == AVCOL_RANGE_JPEG ||
        frame->width != layout.width || frame->height != layout.height)
        return false;
    CComPtr<IKobuSampleAttachment> carrier;
    if (FAILED(pOut->QueryInterface(IID_PPV_ARGS(&carrier))) || !carrier)
        return false;
    CComPtr<IUnknown> picture;
    // Attach takes over the reference that Create returns without adding another.
    picture.Attach(CDeferredYuy2Picture::Create(frame, pData, layout.stride));
    return picture && SUCCEEDED(carrier->SetAttachment(picture));
}

HRESULT CKobuVideoDecoder::Receive(IMediaSample* pSample)
{
    AM_SAMPLE2_PROPERTIES* const pProps = m_pInput->SampleProps();
    // Samples of other streams are not video data and pass through undecoded.
    if (pProps->dwStreamId != AM_STREAM_MEDIA)
        return m_pOutput->Deliver(pSample);
    if (!m_session.IsOpen())
        return VFW_E_WRONG_STATE;
    BYTE* pData = nullptr;
    HRESULT hr = pSample->GetPointer(&pData);
    if (FAILED(hr))
        return hr;
    const LONG length = pSample->GetActualDataLength();
    int64_t time = KobuDecodeSession::kNoTime;
    if (pProps->dwSampleFlags & AM_SAMPLE_TIMEVALID) {
        time = pProps->tStart;
        // The mark is kept by time because the flag itself does not travel through the decoder.
        if (pProps->dwSampleFlags & AM_SAMPLE_PREROLL)
            m_prerollTimes.insert(time);
        // After a flush the decoder may hand out its first picture without a time: it takes the
        // time of the first timed sample.
        if (m_nextTime == KobuDecodeSession::kNoTime)
            m_nextTime = time;
    }
    // The flag stays set until a picture is delivered, which may be several samples later.
    if (pProps->dwSampleFlags & AM_SAMPLE_DATADISCONTINUITY)
        m_discontinuity = true;
    // A negative length is raised to 0, since the cast to size_t would turn it into a huge one.
    return m_session.Decode(pData, size_t(std::max<LONG>(length, 0)), time,
                            [this](AVFrame* frame) { return DeliverFrame(frame); });
}

HRESULT CKobuVideoDecoder::EndOfStream()
{
    // The decoder may still hold pictures for reordering. They have to go out before the base
    // class sends the end of stream, and are not wanted during a flush.
    if (m_session.IsOpen() && !m_flushing)
        m_session.Drain([this](AVFrame* frame) { return DeliverFrame(frame); });
    return CTransformFilter::EndOfStream();
}

HRESULT CKobuVideoDecoder::BeginFlush()
{
    // Set before the flush goes downstream, so that a delivery it breaks off returns S_OK.
    // m_csReceive is not taken here: the streaming thread may hold it while blocked in that
    // delivery.
    m_flushing = true;
    return CTransformFilter::BeginFlush();
}

HRESULT CKobuVideoDecoder::EndFlush()
{
    {
        // The streaming thread has left Receive once the flush went downstream.
        CAutoLock lock(&m_csReceive);
        // Held pictures, preroll marks and the expected time all belong to the old position. They
        // are cleared under the lock, before the base class ends the flush and new samples can
        // arrive.
        m_session.Flush();
        m_prerollTimes.clear();
        m_nextTime = KobuDecodeSession::kNoTime;
        m_discontinuity = true;
        m_flushing = false;
    }
    return CTransformFilter::EndFlush();
}
