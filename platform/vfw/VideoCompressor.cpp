#include "vfw/VideoCompressor.h"

#include "dshow/base/Guids.h"
#include "win32/ProcessorAffinity.h"

#include <cstring>
#include <new>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libavutil/rational.h>
}

namespace {

constexpr DWORD Fourcc(char a, char b, char c, char d)
{
    return DWORD(uint8_t(a)) | DWORD(uint8_t(b)) << 8 | DWORD(uint8_t(c)) << 16 | DWORD(uint8_t(d)) << 24;
}

bool IsInputSubtype(const GUID& subtype)
{
    return subtype == MEDIASUBTYPE_RGB24 || subtype == MEDIASUBTYPE_RGB32 || subtype == MEDIASUBTYPE_ARGB32;
}

// Room for one compressed picture: lossless compression of noise may exceed the picture itself.
LONG BufferSize(LONG width, LONG height) { return width * height * 5 + 65536; }

} // namespace

const KobuCompressorSetup CKobuVideoCompressor::kFfv1 = {"KOBU FFV1 Lossless Video Compressor",
                                                         &CLSID_KobuFfv1Compressor, AV_CODEC_ID_FFV1,
                                                         Fourcc('F', 'F', 'V', '1'), true};
const KobuCompressorSetup CKobuVideoCompressor::kMjpeg = {"KOBU Motion JPEG Video Compressor",
                                                          &CLSID_KobuMjpegCompressor, AV_CODEC_ID_MJPEG,
                                                          Fourcc('M', 'J', 'P', 'G'), false};

CKobuVideoCompressor::CKobuVideoCompressor(const KobuCompressorSetup& setup, LPUNKNOWN pUnk, HRESULT* phr)
    : CTransformFilter(setup.name, pUnk, *setup.clsid), m_setup(setup)
{
    (void)phr;
}

CKobuVideoCompressor::~CKobuVideoCompressor() { CloseEncoder(); }

CUnknown* CKobuVideoCompressor::CreateFfv1(LPUNKNOWN pUnk, HRESULT* phr)
{
    return KobuNewUnknown<CKobuVideoCompressor>(phr, kFfv1, pUnk, phr);
}

CUnknown* CKobuVideoCompressor::CreateMjpeg(LPUNKNOWN pUnk, HRESULT* phr)
{
    return KobuNewUnknown<CKobuVideoCompressor>(phr, kMjpeg, pUnk, phr);
}

int CKobuVideoCompressor::EncoderFormat(const CMediaType& input) const
{
    if (m_setup.codecId == AV_CODEC_ID_MJPEG)
        return AV_PIX_FMT_YUVJ420P;
    // RGB32 carries no alpha: its fourth byte is left out.
    if (m_setup.keepsAlpha && *input.Subtype() == MEDIASUBTYPE_ARGB32)
        return AV_PIX_FMT_BGRA;
    return AV_PIX_FMT_0RGB32;
}

HRESULT CKobuVideoCompressor::CheckInputType(const CMediaType* mtIn)
{
    CheckPointer(mtIn, E_POINTER);
    KobuPictureLayout layout;
    if (*mtIn->Type() != MEDIATYPE_Video || !IsInputSubtype(*mtIn->Subtype()) ||
        !KobuGetPictureLayout(*mtIn, &layout) || layout.width <= 0 || layout.height <= 0)
        return VFW_E_TYPE_NOT_ACCEPTED;
    return S_OK;
}

HRESULT CKobuVideoCompressor::CheckTransform(const CMediaType* mtIn, const CMediaType* mtOut)
{
    HRESULT hr = CheckInputType(mtIn);
    if (FAILED(hr))
        return hr;
    const BITMAPINFOHEADER* bih = KobuVideoBitmapHeader(*mtOut);
    if (*mtOut->Type() != MEDIATYPE_Video || *mtOut->Subtype() != KobuFourccGuid(m_setup.fourcc) || !bih ||
        bih->biCompression != m_setup.fourcc)
        return VFW_E_TYPE_NOT_ACCEPTED;
    return S_OK;
}

HRESULT CKobuVideoCompressor::GetMediaType(int iPosition, CMediaType* pMediaType)
{
    CheckPointer(pMediaType, E_POINTER);
    if (!m_pInput->IsConnected())
        return VFW_E_NOT_CONNECTED;
    if (iPosition < 0)
        return E_INVALIDARG;
    if (iPosition > 0)
        return VFW_S_NO_MORE_ITEMS;
    const CMediaType& input = m_pInput->CurrentMediaType();
    KobuPictureLayout layout;
    if (!KobuGetPictureLayout(input, &layout))
        return E_UNEXPECTED;
    // The codec's configuration bytes follow the bitmap header.
    HRESULT hr = OpenEncoder(input);
    if (FAILED(hr))
        return hr;
    const std::vector<BYTE> extra(m_pCodec->extradata, m_pCodec->extradata + m_pCodec->extradata_size);
    CloseEncoder();

    pMediaType->InitMediaType();
    pMediaType->SetType(&MEDIATYPE_Video);
    const GUID subtype = KobuFourccGuid(m_setup.fourcc);
    pMediaType->SetSubtype(&subtype);
    pMediaType->SetFormatType(&FORMAT_VideoInfo);
    pMediaType->SetTemporalCompression(FALSE);
    pMediaType->SetVariableSize();
    const ULONG length = ULONG(sizeof(VIDEOINFOHEADER) + extra.size());
    auto* vih = reinterpret_cast<VIDEOINFOHEADER*>(pMediaType->AllocFormatBuffer(length));
    if (!vih)
        return E_OUTOFMEMORY;
    std::memset(vih, 0, length);
    vih->rcSource = vih->rcTarget = RECT{0, 0, layout.width, layout.height};
    vih->AvgTimePerFrame = KobuAvgTimePerFrame(input);
    BITMAPINFOHEADER& bih = vih->bmiHeader;
    bih.biSize = DWORD(sizeof(BITMAPINFOHEADER) + extra.size());
    bih.biWidth = layout.width;
    bih.biHeight = layout.height;
    bih.biPlanes = 1;
    bih.biBitCount = EncoderFormat(input) == AV_PIX_FMT_BGRA ? 32 : 24;
    bih.biCompression = m_setup.fourcc;
    bih.biSizeImage = DWORD(BufferSize(layout.width, layout.height));
    if (!extra.empty())
        std::memcpy(reinterpret_cast<BYTE*>(vih) + sizeof(VIDEOINFOHEADER), extra.data(), extra.size());
    return S_OK;
}

HRESULT CKobuVideoCompressor::DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pProp)
{
    CheckPointer(pAlloc, E_POINTER);
    CheckPointer(pProp, E_POINTER);
    KobuPictureLayout layout;
    if (!KobuGetPictureLayout(m_pInput->CurrentMediaType(), &layout))
        return E_UNEXPECTED;
    if (pProp->cBuffers < 1)
        pProp->cBuffers = 1;
    pProp->cbBuffer = BufferSize(layout.width, layout.height);
    if (pProp->cbAlign < 1)
        pProp->cbAlign = 1;
    ALLOCATOR_PROPERTIES actual{};
    HRESULT hr = pAlloc->SetProperties(pProp, &actual);
    if (FAILED(hr))
        return hr;
    return actual.cbBuffer < pProp->cbBuffer ? E_FAIL : S_OK;
}

HRESULT CKobuVideoCompressor::OpenEncoder(const CMediaType& input)
{
    CloseEncoder();
    KobuPictureLayout layout;
    const AVCodec* codec = avcodec_find_encoder(AVCodecID(m_setup.codecId));
    if (!codec || !KobuGetPictureLayout(input, &layout))
        return E_FAIL;
    m_pCodec = avcodec_alloc_context3(codec);
    m_pFrame = av_frame_alloc();
    m_pPacket = av_packet_alloc();
    if (!m_pCodec || !m_pFrame || !m_pPacket) {
        CloseEncoder();
        return E_OUTOFMEMORY;
    }
    m_pCodec->width = layout.width;
    m_pCodec->height = layout.height;
    m_pCodec->pix_fmt = AVPixelFormat(EncoderFormat(input));
    const REFERENCE_TIME frameTime = KobuAvgTimePerFrame(input);
    AVRational timeBase{1, 25};
    if (frameTime > 0)
        av_reduce(&timeBase.num, &timeBase.den, frameTime, 10000000, INT32_MAX);
    m_pCodec->time_base = timeBase;
    m_pCodec->thread_count = KobuAffinityProcessorCount();
    m_pCodec->thread_type = FF_THREAD_SLICE;
    if (m_setup.codecId == AV_CODEC_ID_FFV1) {
        // Version 3 cuts each picture into slices that are compressed side by side.
        m_pCodec->level = 3;
        m_pCodec->slices = 16;
    }
    if (m_setup.codecId == AV_CODEC_ID_MJPEG) {
        m_pCodec->color_range = AVCOL_RANGE_JPEG;
        m_pCodec->flags |= AV_CODEC_FLAG_QSCALE;
        m_pCodec->global_quality = FF_QP2LAMBDA * 3;
    }
    if (avcodec_open2(m_pCodec, codec, nullptr) < 0) {
        CloseEncoder();
        return E_FAIL;
    }
    m_pFrame->format = m_pCodec->pix_fmt;
    m_pFrame->width = m_pCodec->width;
    m_pFrame->height = m_pCodec->height;
    m_pFrame->color_range = m_pCodec->color_range;
    if (av_frame_get_buffer(m_pFrame, 0) < 0) {
        CloseEncoder();
        return E_OUTOFMEMORY;
    }
    return S_OK;
}

void CKobuVideoCompressor::CloseEncoder()
{
    avcodec_free_context(&m_pCodec);
    av_frame_free(&m_pFrame);
    av_packet_free(&m_pPacket);
}

HRESULT CKobuVideoCompressor::StartStreaming()
{
    m_frames = 0;
    return OpenEncoder(m_pInput->CurrentMediaType());
}

HRESULT CKobuVideoCompressor::StopStreaming()
{
    CloseEncoder();
    return S_OK;
}

HRESULT CKobuVideoCompressor::Transform(IMediaSample* pIn, IMediaSample* pOut)
{
    if (!m_pCodec)
        return E_UNEXPECTED;
    KobuPictureLayout layout;
    BYTE* src = nullptr;
    BYTE* dst = nullptr;
    pIn->GetPointer(&src);
    pOut->GetPointer(&dst);
    if (!src || !dst || !KobuGetPictureLayout(m_pInput->CurrentMediaType(), &layout) ||
        pIn->GetActualDataLength() < layout.stride * layout.height || av_frame_make_writable(m_pFrame) < 0)
        return E_UNEXPECTED;
    uint8_t* first = nullptr;
    int step = 0;
    KobuPictureRows(src, layout, &first, &step);
    const uint8_t* planes[4] = {first, nullptr, nullptr, nullptr};
    const int strides[4] = {step, 0, 0, 0};
    if (!m_converter.Convert(planes, strides, layout.pixelFormat, layout.width, layout.height, m_pFrame->data,
                             m_pFrame->linesize, m_pFrame->format, m_pFrame->width, m_pFrame->height))
        return E_FAIL;
    m_pFrame->pts = m_frames++;
    if (avcodec_send_frame(m_pCodec, m_pFrame) < 0)
        return E_FAIL;
    const int received = avcodec_receive_packet(m_pCodec, m_pPacket);
    if (received == AVERROR(EAGAIN))
        return S_FALSE;
    if (received < 0)
        return E_FAIL;
    HRESULT hr = S_OK;
    if (m_pPacket->size > pOut->GetSize()) {
        hr = E_FAIL;
    } else {
        std::memcpy(dst, m_pPacket->data, size_t(m_pPacket->size));
        pOut->SetActualDataLength(m_pPacket->size);
        pOut->SetSyncPoint(TRUE);
    }
    av_packet_unref(m_pPacket);
    return hr;
}
