/*
 * Turns uncompressed 720-pixel-wide pictures into fixed-size DV frames with libavcodec. A PAL or
 * NTSC choice made through IDVEnc, or else the height of the connected input, settles the output
 * type offered and the way the encoder is opened. StartStreaming opens the codec, Transform
 * converts each picture into the codec's planar frame and encodes it, and StopStreaming or the
 * destructor frees the codec objects. The last good frame is kept so that a picture that fails to
 * encode can be replaced by it. A change of video format needs a stopped filter and reconnects the
 * output pin.
 */
#include "dshow/DvEncoder.h"

#include "dshow/DvDif.h"

#include <algorithm>
#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libavutil/pixfmt.h>
}

namespace {

bool IsInputSubtype(const GUID& subtype)
{
    return subtype == MEDIASUBTYPE_RGB24 || subtype == MEDIASUBTYPE_RGB32 || subtype == MEDIASUBTYPE_YUY2 ||
           subtype == MEDIASUBTYPE_UYVY;
}

} // namespace

CDVVideoEncoder::CDVVideoEncoder(LPUNKNOWN pUnk, HRESULT* phr)
    : CTransformFilter("DV Video Encoder", pUnk, CLSID_DVVideoEnc)
{
    (void)phr;
    // Until a caller supplies a DVINFO, get_IFormatResolution hands back a block with all its
    // bytes 0xFF.
    std::memset(&m_dvInfo, 0xFF, sizeof(m_dvInfo));
    m_converter.SetThreads(0);
}

CDVVideoEncoder::~CDVVideoEncoder() { CloseEncoder(); }

CUnknown* CDVVideoEncoder::CreateInstance(LPUNKNOWN pUnk, HRESULT* phr)
{
    return KobuNewUnknown<CDVVideoEncoder>(phr, pUnk, phr);
}

HRESULT CDVVideoEncoder::NonDelegatingQueryInterface(REFIID riid, void** ppv)
{
    if (riid == IID_IDVEnc)
        return GetInterface(static_cast<IDVEnc*>(this), ppv);
    return CTransformFilter::NonDelegatingQueryInterface(riid, ppv);
}

HRESULT CDVVideoEncoder::get_IFormatResolution(int* VideoFormat, int* DVFormat, int* Resolution, BYTE fDVInfo,
                                               DVINFO* sDVInfo)
{
    CheckPointer(VideoFormat, E_POINTER);
    CheckPointer(DVFormat, E_POINTER);
    CheckPointer(Resolution, E_POINTER);
    if (fDVInfo && !sDVInfo)
        return E_POINTER;
    // With nothing chosen, the reported video format is the one IsPal derives, so a caller sees
    // 2000 or 2001 and not the internal 0.
    CAutoLock lock(&m_csFilter);
    *VideoFormat = m_videoFormat ? m_videoFormat : (IsPal() ? DVENCODERVIDEOFORMAT_PAL : DVENCODERVIDEOFORMAT_NTSC);
    *DVFormat = m_dvFormat;
    *Resolution = m_resolution;
    if (fDVInfo)
        *sDVInfo = m_dvInfo;
    return S_OK;
}

HRESULT CDVVideoEncoder::put_IFormatResolution(int VideoFormat, int DVFormat, int Resolution, BYTE fDVInfo,
                                               DVINFO* sDVInfo)
{
    if (VideoFormat != DVENCODERVIDEOFORMAT_NTSC && VideoFormat != DVENCODERVIDEOFORMAT_PAL)
        return E_INVALIDARG;
    if (DVFormat != DVENCODERFORMAT_DVSD)
        return E_INVALIDARG;
    // Callers name full resolution with either value.
    if (Resolution != DVENCODERRESOLUTION_720x480 && Resolution != DVRESOLUTION_FULL)
        return E_INVALIDARG;
    if (fDVInfo && !sDVInfo)
        return E_POINTER;
    // Only the video format is tracked, because it alone decides the media type that GetMediaType
    // offers.
    bool changed = false;
    {
        // The lock covers the state check and the update together and ends with this block, so the
        // reconnect below runs without it.
        CAutoLock lock(&m_csFilter);
        if (m_State != State_Stopped)
            return VFW_E_NOT_STOPPED;
        changed = m_videoFormat != VideoFormat;
        m_videoFormat = VideoFormat;
        m_dvFormat = DVFormat;
        m_resolution = Resolution;
        m_haveDvInfo = fDVInfo != 0;
        if (fDVInfo)
            m_dvInfo = *sDVInfo;
    }
    // The connected output still carries the type of the former format, so it has to be negotiated
    // again.
    if (changed && m_pOutput && m_pOutput->IsConnected())
        return ReconnectPin(m_pOutput, nullptr);
    return S_OK;
}

// An explicit choice wins, then the height of the connected input, where 480 means NTSC; with
// neither, PAL is assumed.
bool CDVVideoEncoder::IsPal() const
{
    if (m_videoFormat)
        return m_videoFormat == DVENCODERVIDEOFORMAT_PAL;
    if (m_pInput && m_pInput->IsConnected()) {
        KobuPictureLayout layout;
        if (KobuGetPictureLayout(m_pInput->CurrentMediaType(), &layout))
            return layout.height != 480;
    }
    return true;
}

HRESULT CDVVideoEncoder::CheckInputType(const CMediaType* mtIn)
{
    CheckPointer(mtIn, E_POINTER);
    if (*mtIn->Type() != MEDIATYPE_Video || !IsInputSubtype(*mtIn->Subtype()))
        return VFW_E_TYPE_NOT_ACCEPTED;
    KobuPictureLayout layout;
    if (!KobuGetPictureLayout(*mtIn, &layout))
        return VFW_E_TYPE_NOT_ACCEPTED;
    if (layout.width != 720 || (layout.height != 576 && layout.height != 480))
        return VFW_E_TYPE_NOT_ACCEPTED;
    // Once a format is chosen, the height must agree with it: with PAL chosen, a 480-line picture
    // gives false against true and is refused.
    if (m_videoFormat && (layout.height == 576) != (m_videoFormat == DVENCODERVIDEOFORMAT_PAL))
        return VFW_E_TYPE_NOT_ACCEPTED;
    return S_OK;
}

HRESULT CDVVideoEncoder::CheckTransform(const CMediaType* mtIn, const CMediaType* mtOut)
{
    HRESULT hr = CheckInputType(mtIn);
    if (FAILED(hr))
        return hr;
    if (*mtOut->Type() != MEDIATYPE_Video || *mtOut->Subtype() != MEDIASUBTYPE_dvsd)
        return VFW_E_TYPE_NOT_ACCEPTED;
    return S_OK;
}

HRESULT CDVVideoEncoder::GetMediaType(int iPosition, CMediaType* pMediaType)
{
    CheckPointer(pMediaType, E_POINTER);
    if (!m_pInput->IsConnected())
        return VFW_E_NOT_CONNECTED;
    if (iPosition < 0)
        return E_INVALIDARG;
    // There is a single output type, at position 0; it follows the current PAL or NTSC decision.
    if (iPosition > 0)
        return VFW_S_NO_MORE_ITEMS;
    KobuFillDvVideoType(pMediaType, IsPal());
    return S_OK;
}

HRESULT CDVVideoEncoder::DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pProp)
{
    // Buffers are sized for the larger 625-line frame, 144000 bytes, so they also hold a 525-line
    // frame of 120000.
    return KobuRequestBuffers(pAlloc, *pProp, 2, dvdif::kFrameSize625);
}

// Builds the codec context, frame and packet as one set. Each failure after allocation closes them
// all again, so a null m_pCodec tells Transform that no encoder is open.
HRESULT CDVVideoEncoder::OpenEncoder(bool pal)
{
    CloseEncoder();
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_DVVIDEO);
    if (!codec)
        return E_FAIL;
    m_pCodec = avcodec_alloc_context3(codec);
    m_pFrame = av_frame_alloc();
    m_pPacket = av_packet_alloc();
    if (!m_pCodec || !m_pFrame || !m_pPacket) {
        CloseEncoder();
        return E_OUTOFMEMORY;
    }
    m_pal = pal;
    m_pCodec->width = 720;
    m_pCodec->height = pal ? 576 : 480;
    // DV at 25 Mbit/s samples colour as 4:2:0 in 625-line frames and as 4:1:1 in 525-line frames;
    // the encoder picks its profile from size and pixel format together.
    m_pCodec->pix_fmt = pal ? AV_PIX_FMT_YUV420P : AV_PIX_FMT_YUV411P;
    // One tick lasts one frame, so the plain frame counter m_frames can serve as the pts.
    m_pCodec->time_base = pal ? AVRational{1, 25} : AVRational{1001, 30000};
    m_pCodec->framerate = pal ? AVRational{25, 1} : AVRational{30000, 1001};
    // Zero lets libavcodec pick the thread count. Slice threading splits the work inside a frame
    // and adds no delay, which Transform needs because it expects a packet straight after each
    // frame sent.
    m_pCodec->thread_count = 0;
    m_pCodec->thread_type = FF_THREAD_SLICE;
    if (avcodec_open2(m_pCodec, codec, nullptr) < 0) {
        CloseEncoder();
        return E_FAIL;
    }
    // av_frame_get_buffer works out the planes from these three fields, so they must be set first.
    m_pFrame->format = m_pCodec->pix_fmt;
    m_pFrame->width = m_pCodec->width;
    m_pFrame->height = m_pCodec->height;
    if (av_frame_get_buffer(m_pFrame, 0) < 0) {
        CloseEncoder();
        return E_OUTOFMEMORY;
    }
    m_frames = 0;
    return S_OK;
}

// The libav free functions set the pointers to null, so this may run repeatedly and on a
// half-built set.
void CDVVideoEncoder::CloseEncoder()
{
    if (m_pCodec)
        avcodec_free_context(&m_pCodec);
    if (m_pFrame)
        av_frame_free(&m_pFrame);
    if (m_pPacket)
        av_packet_free(&m_pPacket);
}

HRESULT CDVVideoEncoder::StartStreaming()
{
    // A frame left from an earlier run must not stand in for a failed picture of this one.
    m_last.clear();
    return OpenEncoder(IsPal());
}

HRESULT CDVVideoEncoder::StopStreaming()
{
    CloseEncoder();
    return S_OK;
}

HRESULT CDVVideoEncoder::Transform(IMediaSample* pIn, IMediaSample* pOut)
{
    AM_MEDIA_TYPE* pmt = nullptr;
    // S_OK here means the sample brings a new media type with it. It is copied before being freed
    // and must pass the same check as at connection time.
    if (pIn->GetMediaType(&pmt) == S_OK && pmt) {
        CMediaType mt(*pmt);
        DeleteMediaType(pmt);
        if (CheckInputType(&mt) != S_OK)
            return VFW_E_INVALIDMEDIATYPE;
        m_pInput->SetMediaType(&mt);
    }
    if (!m_pCodec) {
        HRESULT hr = OpenEncoder(IsPal());
        if (FAILED(hr))
            return hr;
    }
    const LONG frameSize = dvdif::FrameSize(m_pal);
    // The DV frame is written whole, so a smaller output buffer is refused before anything is
    // touched.
    if (pOut->GetSize() < frameSize)
        return E_UNEXPECTED;
    BYTE* pDst = nullptr;
    pOut->GetPointer(&pDst);
    BYTE* pSrc = nullptr;
    pIn->GetPointer(&pSrc);

    KobuPictureLayout layout;
    bool encoded = false;
    // The picture must be completely present in the sample. The codec may still hold a reference
    // to the frame's buffer, and av_frame_make_writable then gives the frame a buffer of its own
    // before it is overwritten.
    if (pSrc && KobuGetPictureLayout(m_pInput->CurrentMediaType(), &layout) &&
        pIn->GetActualDataLength() >= layout.stride * layout.height && av_frame_make_writable(m_pFrame) >= 0) {
        uint8_t* first = nullptr;
        int step = 0;
        KobuPictureRows(pSrc, layout, &first, &step);
        // The accepted input formats are all packed, so just the first plane is used.
        const uint8_t* src[4] = {first, nullptr, nullptr, nullptr};
        const int srcStride[4] = {step, 0, 0, 0};
        if (m_converter.Convert(src, srcStride, layout.pixelFormat, layout.width, layout.height, m_pFrame->data,
                                m_pFrame->linesize, m_pFrame->format, m_pFrame->width, m_pFrame->height)) {
            m_pFrame->pts = m_frames;
            if (avcodec_send_frame(m_pCodec, m_pFrame) >= 0 && avcodec_receive_packet(m_pCodec, m_pPacket) >= 0) {
                // A packet of another length would not fit the fixed frame layout and counts as
                // not encoded.
                if (m_pPacket->size == frameSize) {
                    std::memcpy(pDst, m_pPacket->data, size_t(frameSize));
                    encoded = true;
                }
                av_packet_unref(m_pPacket);
            }
        }
    }
    // Failed pictures are counted too, so the pts keeps step with the input.
    ++m_frames;
    if (encoded) {
        m_last.assign(pDst, pDst + frameSize);
    } else if (m_last.size() == size_t(frameSize)) {
        // Every picture gives a frame, so that frame counts downstream stay true.
        std::memcpy(pDst, m_last.data(), size_t(frameSize));
    } else {
        // Reached when a picture fails and no frame of the right size has been encoded since
        // streaming started.
        return E_FAIL;
    }
    pOut->SetActualDataLength(frameSize);
    // DV codes each frame on its own, so decoding can begin at any of them.
    pOut->SetSyncPoint(TRUE);
    return S_OK;
}
