/*
 * Wraps a CKobuPictureEncoder as a transform filter, with a setup record choosing between FFV1 and
 * Motion JPEG. Connection comes first: the input type is checked by subtype and layout, and the
 * single output type offered is built by opening the codec briefly to read its configuration
 * bytes. StartStreaming then opens the encoder from the connected input type, Transform passes one
 * picture at a time through it, and StopStreaming closes it. The layout is worked out anew from
 * the input pin's current type at each step rather than stored, so no cached copy can fall out of
 * step with the connection.
 */
#include "vfw/VideoCompressor.h"

#include "dshow/base/Guids.h"

#include <cstring>
#include <new>

extern "C" {
#include <libavcodec/codec_id.h>
}

namespace {

constexpr DWORD Fourcc(char a, char b, char c, char d)
{
    // The first character lands in the lowest byte, so 'F','F','V','1' gives 0x31564646. Going
    // through uint8_t keeps a negative char from spreading its sign over the higher bytes.
    return DWORD(uint8_t(a)) | DWORD(uint8_t(b)) << 8 | DWORD(uint8_t(c)) << 16 | DWORD(uint8_t(d)) << 24;
}

} // namespace

const KobuCompressorSetup CKobuVideoCompressor::kFfv1 = {"KOBU FFV1 Lossless Video Compressor",
                                                         &CLSID_KobuFfv1Compressor, AV_CODEC_ID_FFV1,
                                                         Fourcc('F', 'F', 'V', '1'), true};
const KobuCompressorSetup CKobuVideoCompressor::kMjpeg = {"KOBU Motion JPEG Video Compressor",
                                                          &CLSID_KobuMjpegCompressor, AV_CODEC_ID_MJPEG,
                                                          Fourcc('M', 'J', 'P', 'G'), false};

// The filter and its encoder each keep a copy of the setup, but clsid is dereferenced here and
// must not be null. No codec is opened yet, so phr has nothing to report.
CKobuVideoCompressor::CKobuVideoCompressor(const KobuCompressorSetup& setup, LPUNKNOWN pUnk, HRESULT* phr)
    : CTransformFilter(setup.name, pUnk, *setup.clsid), m_setup(setup), m_encoder(setup)
{
    (void)phr;
}

CKobuVideoCompressor::~CKobuVideoCompressor() = default;

CUnknown* CKobuVideoCompressor::CreateFfv1(LPUNKNOWN pUnk, HRESULT* phr)
{
    return KobuNewUnknown<CKobuVideoCompressor>(phr, kFfv1, pUnk, phr);
}

CUnknown* CKobuVideoCompressor::CreateMjpeg(LPUNKNOWN pUnk, HRESULT* phr)
{
    return KobuNewUnknown<CKobuVideoCompressor>(phr, kMjpeg, pUnk, phr);
}

HRESULT CKobuVideoCompressor::CheckInputType(const CMediaType* mtIn)
{
    CheckPointer(mtIn, E_POINTER);
    KobuPictureLayout layout;
    // The order matters: width and height are read only once KobuGetPictureLayout has filled the
    // layout.
    if (*mtIn->Type() != MEDIATYPE_Video || !m_encoder.TakesSubtype(*mtIn->Subtype()) ||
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
    // The four-character code must appear both as the subtype GUID and in biCompression; the null
    // test on the header comes before it is read.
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
    HRESULT hr = m_encoder.Open(layout, *input.Subtype(), KobuAvgTimePerFrame(input));
    if (FAILED(hr))
        return hr;
    // ExtraData copies the bytes out, so it has to run before Close frees the codec context that
    // holds them.
    const std::vector<BYTE> extra = m_encoder.ExtraData();
    m_encoder.Close();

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
    // Clears the fields that are not set below, such as the bit rate and the palette counts.
    std::memset(vih, 0, length);
    vih->rcSource = vih->rcTarget = RECT{0, 0, layout.width, layout.height};
    vih->AvgTimePerFrame = KobuAvgTimePerFrame(input);
    BITMAPINFOHEADER& bih = vih->bmiHeader;
    // biSize counts the configuration bytes too, which tells a reader how many follow the 40-byte
    // header.
    bih.biSize = DWORD(sizeof(BITMAPINFOHEADER) + extra.size());
    bih.biWidth = layout.width;
    bih.biHeight = layout.height;
    bih.biPlanes = 1;
    bih.biBitCount = WORD(m_encoder.BitCount(*input.Subtype()));
    bih.biCompression = m_setup.fourcc;
    bih.biSizeImage = DWORD(CKobuPictureEncoder::BufferSize(layout.width, layout.height));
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
    pProp->cbBuffer = CKobuPictureEncoder::BufferSize(layout.width, layout.height);
    if (pProp->cbAlign < 1)
        pProp->cbAlign = 1;
    ALLOCATOR_PROPERTIES actual{};
    HRESULT hr = pAlloc->SetProperties(pProp, &actual);
    if (FAILED(hr))
        return hr;
    // An allocator may grant less than was asked. That is refused here, since Encode fails on a
    // packet larger than the sample; 320 x 240 asks for 384000 + 65536 = 449536 bytes.
    return actual.cbBuffer < pProp->cbBuffer ? E_FAIL : S_OK;
}

HRESULT CKobuVideoCompressor::StartStreaming()
{
    const CMediaType& input = m_pInput->CurrentMediaType();
    KobuPictureLayout layout;
    if (!KobuGetPictureLayout(input, &layout))
        return E_UNEXPECTED;
    return m_encoder.Open(layout, *input.Subtype(), KobuAvgTimePerFrame(input));
}

HRESULT CKobuVideoCompressor::StopStreaming()
{
    m_encoder.Close();
    return S_OK;
}

HRESULT CKobuVideoCompressor::Transform(IMediaSample* pIn, IMediaSample* pOut)
{
    KobuPictureLayout layout;
    BYTE* src = nullptr;
    BYTE* dst = nullptr;
    pIn->GetPointer(&src);
    pOut->GetPointer(&dst);
    // A sample shorter than stride times height would have the encoder read past its end.
    if (!m_encoder.IsOpen() || !src || !dst || !KobuGetPictureLayout(m_pInput->CurrentMediaType(), &layout) ||
        pIn->GetActualDataLength() < layout.stride * layout.height)
        return E_UNEXPECTED;
    LONG written = 0;
    const HRESULT hr = m_encoder.Encode(src, layout, dst, pOut->GetSize(), &written);
    // Compared with S_OK rather than tested with FAILED, because S_FALSE (picture held back) is a
    // success code that leaves nothing to deliver.
    if (hr != S_OK)
        return hr;
    pOut->SetActualDataLength(written);
    pOut->SetSyncPoint(TRUE);
    return S_OK;
}
