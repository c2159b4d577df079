/*
 * Decodes DV video with libavcodec and writes RGB or packed YUV pictures, as a transform filter in
 * a media graph. During connection the output size follows from the line system of the input and
 * from m_resolution. StartStreaming opens the decoder, Transform handles one sample at a time, and
 * StopStreaming frees everything. Between samples m_pFrame keeps the last good picture, which is
 * shown again when a sample can't be decoded; with none yet, the output is black. The decoder
 * takes m_resolution only when it is opened, so the setting can change only while the filter is
 * stopped.
 */
#include "dshow/DvDecoder.h"

#include "dshow/DvDif.h"

#include <algorithm>
#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
}

namespace {

// GetMediaType offers these by index, so the order here is the order in which a downstream filter
// sees them.
const GUID* const kOutputSubtypes[] = {&MEDIASUBTYPE_RGB32, &MEDIASUBTYPE_RGB24, &MEDIASUBTYPE_YUY2,
                                       &MEDIASUBTYPE_UYVY};

// Also takes the two 16-bit RGB formats, which GetMediaType does not offer: they work only when
// the other side proposes them.
bool IsOutputSubtype(const GUID& subtype)
{
    for (const GUID* p : kOutputSubtypes)
        if (*p == subtype)
            return true;
    return subtype == MEDIASUBTYPE_RGB565 || subtype == MEDIASUBTYPE_RGB555;
}

} // namespace

CDVVideoDecoder::CDVVideoDecoder(LPUNKNOWN pUnk, HRESULT* phr)
    : CTransformFilter("DV Video Decoder", pUnk, CLSID_DVVideoCodec)
{
    (void)phr;
    // The decoder runs on as many slice threads as the processor has; so does the conversion.
    m_converter.SetThreads(0);
}

// Covers a filter destroyed while its decoder is still open.
CDVVideoDecoder::~CDVVideoDecoder() { CloseDecoder(); }

CUnknown* CDVVideoDecoder::CreateInstance(LPUNKNOWN pUnk, HRESULT* phr)
{
    // The nothrow form returns null instead of throwing, so the failure can be passed on through
    // phr.
    CUnknown* p = new (std::nothrow) CDVVideoDecoder(pUnk, phr);
    if (!p && phr)
        *phr = E_OUTOFMEMORY;
    return p;
}

HRESULT CDVVideoDecoder::NonDelegatingQueryInterface(REFIID riid, void** ppv)
{
    if (riid == IID_IIPDVDec)
        return GetInterface(static_cast<IIPDVDec*>(this), ppv);
    return CTransformFilter::NonDelegatingQueryInterface(riid, ppv);
}

HRESULT CDVVideoDecoder::get_IPDisplay(int* displayPix)
{
    CheckPointer(displayPix, E_POINTER);
    CAutoLock lock(&m_csFilter);
    *displayPix = m_resolution;
    return S_OK;
}

HRESULT CDVVideoDecoder::put_IPDisplay(int displayPix)
{
    // The range test and the subtraction in OutputSize both rely on the resolution codes being
    // consecutive from FULL to DC.
    if (displayPix < DVRESOLUTION_FULL || displayPix > DVRESOLUTION_DC)
        return E_INVALIDARG;
    {
        // The lock covers only the check and the change; it is released before the pin is
        // reconnected below. Setting the current value again succeeds even while running.
        CAutoLock lock(&m_csFilter);
        if (displayPix == m_resolution)
            return S_OK;
        if (m_State != State_Stopped)
            return VFW_E_NOT_STOPPED;
        m_resolution = displayPix;
    }
    // A connected output takes the new picture size.
    if (m_pOutput && m_pOutput->IsConnected())
        return ReconnectPin(m_pOutput, nullptr);
    return S_OK;
}

// Anything but 480 or 240 lines counts as 625-line video, including an input that is not
// connected. The absolute value is needed because a negative height marks a top-down picture.
bool CDVVideoDecoder::InputIsPal() const
{
    if (!m_pInput || !m_pInput->IsConnected())
        return true;
    const BITMAPINFOHEADER* bih = KobuVideoBitmapHeader(m_pInput->CurrentMediaType());
    if (bih)
        return std::labs(bih->biHeight) != 480 && std::labs(bih->biHeight) != 240;
    return true;
}

// The frame time in the input type comes first; a missing or zero one falls back to the standard
// time of the line system.
REFERENCE_TIME CDVVideoDecoder::InputFrameTime() const
{
    REFERENCE_TIME t = m_pInput && m_pInput->IsConnected() ? KobuAvgTimePerFrame(m_pInput->CurrentMediaType()) : 0;
    if (t > 0)
        return t;
    return InputIsPal() ? dvdif::kFrameTime625 : dvdif::kFrameTime525;
}

// Each resolution step halves both sides. Two steps down from full, a 625-line picture is 720 >> 2
// = 180 by 576 >> 2 = 144. OpenDecoder passes the same shift to the decoder, so the decoded size
// matches.
void CDVVideoDecoder::OutputSize(bool pal, LONG* width, LONG* height) const
{
    const int lowres = m_resolution - DVRESOLUTION_FULL;
    *width = 720 >> lowres;
    *height = (pal ? 576 : 480) >> lowres;
}

HRESULT CDVVideoDecoder::CheckInputType(const CMediaType* mtIn)
{
    CheckPointer(mtIn, E_POINTER);
    if (*mtIn->Type() != MEDIATYPE_Video)
        return VFW_E_TYPE_NOT_ACCEPTED;
    if (*mtIn->Subtype() != MEDIASUBTYPE_dvsd && *mtIn->Subtype() != MEDIASUBTYPE_dv25)
        return VFW_E_TYPE_NOT_ACCEPTED;
    if (*mtIn->FormatType() != FORMAT_VideoInfo && *mtIn->FormatType() != FORMAT_VideoInfo2)
        return VFW_E_TYPE_NOT_ACCEPTED;
    // The picture height is read from this header later, so a type without one is of no use.
    if (!KobuVideoBitmapHeader(*mtIn))
        return VFW_E_TYPE_NOT_ACCEPTED;
    return S_OK;
}

HRESULT CDVVideoDecoder::CheckTransform(const CMediaType* mtIn, const CMediaType* mtOut)
{
    HRESULT hr = CheckInputType(mtIn);
    if (FAILED(hr))
        return hr;
    if (*mtOut->Type() != MEDIATYPE_Video || !IsOutputSubtype(*mtOut->Subtype()))
        return VFW_E_TYPE_NOT_ACCEPTED;
    KobuPictureLayout layout;
    if (!KobuGetPictureLayout(*mtOut, &layout))
        return VFW_E_TYPE_NOT_ACCEPTED;
    LONG width = 0, height = 0;
    const BITMAPINFOHEADER* bih = KobuVideoBitmapHeader(*mtIn);
    OutputSize(!(bih && (std::labs(bih->biHeight) == 480)), &width, &height);
    // The size must match exactly; a connection can't ask this filter to scale.
    if (layout.width != width || layout.height != height)
        return VFW_E_TYPE_NOT_ACCEPTED;
    return S_OK;
}

HRESULT CDVVideoDecoder::GetMediaType(int iPosition, CMediaType* pMediaType)
{
    CheckPointer(pMediaType, E_POINTER);
    // Size and frame time come from the input type, so there is nothing to offer before the input
    // is connected.
    if (!m_pInput->IsConnected())
        return VFW_E_NOT_CONNECTED;
    if (iPosition < 0)
        return E_INVALIDARG;
    // A success code that ends the enumeration, unlike the error for a negative index.
    if (iPosition >= static_cast<int>(std::size(kOutputSubtypes)))
        return VFW_S_NO_MORE_ITEMS;
    LONG width = 0, height = 0;
    OutputSize(InputIsPal(), &width, &height);
    KobuFillVideoType(pMediaType, *kOutputSubtypes[iPosition], width, height, InputFrameTime());
    return S_OK;
}

HRESULT CDVVideoDecoder::DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pProp)
{
    const CMediaType& mt = m_pOutput->CurrentMediaType();
    KobuPictureLayout layout;
    if (!KobuGetPictureLayout(mt, &layout))
        return E_UNEXPECTED;
    // With a stride of 2880 and 576 lines this is 1,658,880 bytes.
    const LONG size = layout.stride * layout.height;
    ALLOCATOR_PROPERTIES request = *pProp;
    // The request is only raised, so larger wishes from the other side stay in force.
    request.cBuffers = std::max<LONG>(request.cBuffers, 2);
    request.cbBuffer = std::max(request.cbBuffer, size);
    if (request.cbAlign < 1)
        request.cbAlign = 1;
    ALLOCATOR_PROPERTIES actual{};
    HRESULT hr = pAlloc->SetProperties(&request, &actual);
    if (FAILED(hr))
        return hr;
    // The allocator may grant less than was asked, so the result is checked against the real need.
    return actual.cbBuffer < size ? E_FAIL : S_OK;
}

// Nothing to store: Transform reads the current types from the pins for each sample.
HRESULT CDVVideoDecoder::SetMediaType(PIN_DIRECTION, const CMediaType*) { return S_OK; }

HRESULT CDVVideoDecoder::OpenDecoder()
{
    // Frees an earlier decoder first, so opening twice does not leak and the current m_resolution
    // is used.
    CloseDecoder();
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_DVVIDEO);
    if (!codec)
        return E_FAIL;
    m_pCodec = avcodec_alloc_context3(codec);
    m_pFrame = av_frame_alloc();
    m_pDecoded = av_frame_alloc();
    m_pPacket = av_packet_alloc();
    // CloseDecoder checks each pointer, so it can clean up after any mix of failed and successful
    // allocations.
    if (!m_pCodec || !m_pFrame || !m_pDecoded || !m_pPacket) {
        CloseDecoder();
        return E_OUTOFMEMORY;
    }
    // Has to be set before avcodec_open2, which reads it when the decoder starts.
    m_pCodec->lowres = m_resolution - DVRESOLUTION_FULL;
    m_pCodec->thread_count = 0;
    // Slice threads split up a single picture. Frame threads would hold pictures back, while
    // Transform expects one straight after each packet.
    m_pCodec->thread_type = FF_THREAD_SLICE;
    if (avcodec_open2(m_pCodec, codec, nullptr) < 0) {
        CloseDecoder();
        return E_FAIL;
    }
    return S_OK;
}

// The libavcodec calls set the pointers to null, so a second call does nothing and Transform can
// tell that no decoder is open. The last picture goes too, hence the reset of m_haveLast.
void CDVVideoDecoder::CloseDecoder()
{
    if (m_pCodec)
        avcodec_free_context(&m_pCodec);
    if (m_pFrame)
        av_frame_free(&m_pFrame);
    if (m_pDecoded)
        av_frame_free(&m_pDecoded);
    if (m_pPacket)
        av_packet_free(&m_pPacket);
    m_haveLast = false;
}

HRESULT CDVVideoDecoder::StartStreaming() { return OpenDecoder(); }

HRESULT CDVVideoDecoder::StopStreaming()
{
    CloseDecoder();
    return S_OK;
}

void CDVVideoDecoder::FillBlack(BYTE* pOut, const CMediaType& mt)
{
    KobuPictureLayout layout;
    if (!KobuGetPictureLayout(mt, &layout))
        return;
    const size_t size = size_t(layout.stride) * size_t(layout.height);
    // Black in YUV is luma 0x10 with chroma 0x80. YUY2 has luma in the even bytes and UYVY in the
    // odd ones, so byte 0 is 0x10 for the first and 0x80 for the second.
    if (*mt.Subtype() == MEDIASUBTYPE_YUY2 || *mt.Subtype() == MEDIASUBTYPE_UYVY) {
        const bool yFirst = *mt.Subtype() == MEDIASUBTYPE_YUY2;
        for (size_t i = 0; i < size; ++i)
            pOut[i] = ((i & 1) == 0) == yFirst ? 0x10 : 0x80;
    } else {
        std::memset(pOut, 0, size);
    }
}

HRESULT CDVVideoDecoder::Convert(const AVFrame* frame, BYTE* pOut, const CMediaType& mt)
{
    KobuPictureLayout layout;
    if (!KobuGetPictureLayout(mt, &layout))
        return E_UNEXPECTED;
    uint8_t* first = nullptr;
    int step = 0;
    KobuPictureRows(pOut, layout, &first, &step);
    // The output formats are all packed, so only the first plane is used.
    uint8_t* const dst[4] = {first, nullptr, nullptr, nullptr};
    const int dstStride[4] = {step, 0, 0, 0};
    // A frame of the other line system is scaled to the connected size.
    return m_converter.Convert(frame->data, frame->linesize, frame->format, frame->width, frame->height, dst,
                               dstStride, layout.pixelFormat, layout.width, layout.height)
               ? S_OK
               : E_FAIL;
}

HRESULT CDVVideoDecoder::Transform(IMediaSample* pIn, IMediaSample* pOut)
{
    AM_MEDIA_TYPE* pmt = nullptr;
    // A type attached to the sample announces a format change from here on. The caller owns the
    // returned structure, so it is copied and then deleted.
    if (pIn->GetMediaType(&pmt) == S_OK && pmt) {
        CMediaType mt(*pmt);
        DeleteMediaType(pmt);
        m_pInput->SetMediaType(&mt);
    }
    // The renderer may ask for another layout (a new stride) on the buffer it hands out.
    pmt = nullptr;
    if (pOut->GetMediaType(&pmt) == S_OK && pmt) {
        CMediaType mt(*pmt);
        DeleteMediaType(pmt);
        m_pOutput->SetMediaType(&mt);
    }
    // Read after the update above, so that size and stride belong to this very buffer.
    const CMediaType& outType = m_pOutput->CurrentMediaType();
    KobuPictureLayout layout;
    if (!KobuGetPictureLayout(outType, &layout))
        return E_UNEXPECTED;
    const LONG size = layout.stride * layout.height;
    // A new stride can make the picture larger than the buffer, and writing it would then run past
    // the end.
    if (pOut->GetSize() < size)
        return E_UNEXPECTED;
    BYTE* pDst = nullptr;
    pOut->GetPointer(&pDst);

    // Opens the decoder here if streaming has not done so already.
    if (!m_pCodec) {
        HRESULT hr = OpenDecoder();
        if (FAILED(hr))
            return hr;
    }
    BYTE* pSrc = nullptr;
    pIn->GetPointer(&pSrc);
    const LONG length = pIn->GetActualDataLength();
    bool decoded = false;
    // What is not a DV frame is not decoded: the decoder would make a picture of anything.
    if (pSrc && dvdif::LooksLikeFrame(pSrc, length)) {
        // libavcodec may read beyond the end of the data, so the sample is copied into a buffer
        // with zeroed padding behind it.
        m_input.resize(size_t(length) + AV_INPUT_BUFFER_PADDING_SIZE);
        std::memcpy(m_input.data(), pSrc, size_t(length));
        std::memset(m_input.data() + length, 0, AV_INPUT_BUFFER_PADDING_SIZE);
        m_pPacket->data = m_input.data();
        m_pPacket->size = length;
        // Decoding goes into m_pDecoded, so a failure leaves the last good picture in m_pFrame
        // untouched.
        if (avcodec_send_packet(m_pCodec, m_pPacket) >= 0 && avcodec_receive_frame(m_pCodec, m_pDecoded) >= 0) {
            // av_frame_move_ref overwrites its target without freeing it, so the old picture must
            // be released first.
            av_frame_unref(m_pFrame);
            av_frame_move_ref(m_pFrame, m_pDecoded);
            decoded = true;
        }
        // The packet only borrowed the memory of m_input and must not keep pointing at it.
        m_pPacket->data = nullptr;
        m_pPacket->size = 0;
    }
    if (decoded) {
        m_haveLast = true;
    } else if (m_haveLast) {
        // The last good picture stands in; m_pFrame still holds it.
        decoded = m_pFrame->data[0] != nullptr;
    }
    // A damaged sample still yields a picture and S_OK, so the stream goes on.
    if (!decoded || FAILED(Convert(m_pFrame, pDst, outType)))
        FillBlack(pDst, outType);
    pOut->SetActualDataLength(size);
    // Each output picture is complete in itself, so playback can start at any of them.
    pOut->SetSyncPoint(TRUE);
    return S_OK;
}
