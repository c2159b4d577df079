/*
 * Negotiates an RGB32 to NV12 conversion and runs it for each sample. CheckInputType records the
 * input size, SetMediaType keeps the output header and sample length, and DecideBufferSize works
 * out from the requested buffer size whether the luma plane is padded. Transform relies on all
 * three, so negotiation has to be complete before samples arrive. Input and output heights may
 * differ, because padding rows can be cropped from the output type.
 */
#include "writers/RGBtoNV12.h"

#include "writers/ConverterTypes.h"
#include "codecs/RGBtoNV12Kernel.h"

#include "dshow/base/VideoFormats.h"

#include <algorithm>
#include <new>

// ---------------------------------------------------------------------------------------------
// Input pin

CRGBtoNV12InputPin::CRGBtoNV12InputPin(CRGBtoNV12* pFilter, HRESULT* phr)
    : CTransformInputPin("RGBtoNV12 input pin", pFilter, phr, "Input"), m_pOwner(pFilter)
{
}

HRESULT CRGBtoNV12InputPin::ReceiveConnection(IPin* pConnector, const AM_MEDIA_TYPE* pmt)
{
    if (!pConnector || !pmt)
        return E_POINTER;
    CAutoLock lock(m_pLock);
    // Answering S_OK without calling the base class leaves m_mt and the recorded input size as
    // they were. This applies only to the pin already connected, while the output is connected
    // too; any other proposal goes through the normal connection path.
    if (m_Connected && m_Connected == pConnector && m_pOwner->m_pOutput && m_pOwner->m_pOutput->IsConnected() &&
        m_pOwner->m_bCropPaddedHeights && IsPaddingOnlyChange(BitmapHeightOf(m_mt), BitmapHeightOf(*pmt)))
        return S_OK;
    return CTransformInputPin::ReceiveConnection(pConnector, pmt);
}

// ---------------------------------------------------------------------------------------------
// Filter

CRGBtoNV12::CRGBtoNV12(HRESULT* phr) : CTransformFilter("RGBtoNV12", nullptr, CLSID_RGBtoNV12)
{
    (void)phr;
}

LONG CRGBtoNV12::CorrectedHeight(LONG height) const
{
    return m_bCropPaddedHeights ? CropPaddedHeight(height) : height;
}

CBasePin* CRGBtoNV12::GetPin(int n)
{
    return PinsMadeTogether(
        n, [this](HRESULT* hr) { return new (std::nothrow) CRGBtoNV12InputPin(this, hr); },
        [this](HRESULT* hr) { return new (std::nothrow) CTransformOutputPin("RGBtoNV12 output pin", this, hr, "Output"); });
}

HRESULT CRGBtoNV12::CheckInputType(const CMediaType* mtIn)
{
    if (!mtIn)
        return E_POINTER;
    if (*mtIn->Type() != MEDIATYPE_Video)
        return E_FAIL;
    const BITMAPINFOHEADER* header = nullptr;
    if (*mtIn->FormatType() == FORMAT_VideoInfo && mtIn->FormatLength() >= sizeof(VIDEOINFOHEADER)) {
        header = &reinterpret_cast<const VIDEOINFOHEADER*>(mtIn->Format())->bmiHeader;
    } else if (*mtIn->FormatType() == FORMAT_VideoInfo2 && mtIn->FormatLength() >= sizeof(VIDEOINFOHEADER2)) {
        const auto* vih2 = reinterpret_cast<const VIDEOINFOHEADER2*>(mtIn->Format());
        header = &vih2->bmiHeader;
        if (vih2->dwInterlaceFlags & AMINTERLACE_IsInterlaced)
            m_bInterlaced = true;
    } else {
        return E_FAIL;
    }
    // Transform later uses this size to work out the input's row length and row count.
    m_nWidth = header->biWidth;
    m_nHeight = header->biHeight;
    if (*mtIn->Subtype() != MEDIASUBTYPE_RGB32)
        return E_FAIL;
    // 4:2:0 needs pixels in pairs and rows in pairs; a bottom-up or empty picture has no rows in
    // the order the encoders read.
    if (header->biWidth <= 0 || (header->biWidth & 1) || header->biHeight <= 0 || (header->biHeight & 1))
        return E_FAIL;
    return S_OK;
}

HRESULT CRGBtoNV12::CheckTransform(const CMediaType* mtIn, const CMediaType* mtOut)
{
    if (!mtIn || !mtOut)
        return E_POINTER;
    if (CheckInputType(mtIn) != S_OK)
        return VFW_E_TYPE_NOT_ACCEPTED;
    if (*mtOut->Type() != MEDIATYPE_Video ||
        (*mtOut->FormatType() != FORMAT_VideoInfo && *mtOut->FormatType() != FORMAT_VideoInfo2) ||
        *mtOut->Subtype() != MEDIASUBTYPE_NV12)
        return VFW_E_TYPE_NOT_ACCEPTED;
    return S_OK;
}

HRESULT CRGBtoNV12::GetMediaType(int iPosition, CMediaType* pMediaType)
{
    if (!m_pInput || !m_pInput->IsConnected())
        return E_UNEXPECTED;
    if (iPosition < 0)
        return E_INVALIDARG;
    if (iPosition > 1)
        return VFW_S_NO_MORE_ITEMS;
    if (!pMediaType)
        return E_POINTER;
    const CMediaType& input = m_pInput->CurrentMediaType();
    const BITMAPINFOHEADER* in = KobuVideoBitmapHeader(input);
    if (!in)
        return E_UNEXPECTED;
    ConvertedPicture picture{};
    picture.subtype = MEDIASUBTYPE_NV12;
    picture.bitCount = 12;
    // The first field of this subtype GUID is the FourCC itself, so it serves as the compression
    // code.
    picture.compression = MEDIASUBTYPE_NV12.Data1;
    picture.width = in->biWidth;
    picture.height = CorrectedHeight(in->biHeight);
    // NV12 has one luma byte per pixel and half as many chroma bytes: 1920x1080 gives 1080 * 2880
    // = 3110400.
    picture.imageSize = picture.height * (picture.width * 3 / 2);
    picture.bytesPerPixel = 1.5;
    FillConvertedType(pMediaType, input, iPosition == 0, picture);
    return S_OK;
}

HRESULT CRGBtoNV12::SetMediaType(PIN_DIRECTION direction, const CMediaType* pmt)
{
    // Only the output type is kept here; the input's size was already recorded by CheckInputType.
    if (direction != PINDIR_OUTPUT)
        return S_OK;
    return TakeOutputHeader(pmt, &m_outputHeader, &m_nOutputSampleLength);
}

HRESULT CRGBtoNV12::DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pProp)
{
    if (!m_pInput || !m_pInput->IsConnected())
        return E_UNEXPECTED;
    if (!pAlloc || !pProp)
        return E_POINTER;
    const BITMAPINFOHEADER* out = KobuVideoBitmapHeader(m_pOutput->CurrentMediaType());
    if (!out)
        return E_UNEXPECTED;
    const LONG height = CorrectedHeight(out->biHeight);
    const LONG width = out->biWidth;
    LONG size = height * width * 12 / 8;
    if (pProp->cbBuffer > 0 && pProp->cbBuffer > size) {
        // The layout is recognised by its exact size. For 1920x1080 the plain picture takes
        // 3110400 bytes; a request for 3133440 matches 1088 rows and selects padded planes. Any
        // other larger request only enlarges the buffer.
        if (pProp->cbBuffer == ((height + 31) & ~31) * width * 12 / 8)
            m_bPaddedPlanes = true;
        size = pProp->cbBuffer;
    }
    pProp->cbBuffer = size;
    // A request for one buffer or none is raised to 4; larger counts stay as asked.
    if (pProp->cBuffers <= 1)
        pProp->cBuffers = 4;
    return KobuSetAllocatorPropertiesAsAsked(pAlloc, pProp);
}

HRESULT CRGBtoNV12::Transform(IMediaSample* pIn, IMediaSample* pOut)
{
    BYTE* src = nullptr;
    BYTE* dst = nullptr;
    HRESULT hr = pIn->GetPointer(&src);
    if (SUCCEEDED(hr))
        hr = pOut->GetPointer(&dst);
    if (FAILED(hr))
        return hr;
    const LONG width = m_nWidth;
    const LONG height = m_nHeight;
    if (width > 0 && !(width & 1) && height > 0) {
        // The luma plane is the output picture's, or the padded one the encoder asked for; rows
        // of the input beyond it (a decoder's padding) are not converted.
        const LONG outputHeight = std::abs(m_outputHeader.biHeight);
        const LONG plane = m_bPaddedPlanes ? (outputHeight + 31) & ~31 : outputHeight;
        // Three limits apply: the input's height, the rows the luma plane can hold, and the
        // complete rows of 4-byte pixels in the sample. An input of 1088 rows going to an unpadded
        // 1080-row output converts 1080, and a short sample converts fewer, so nothing is read
        // past its data.
        LONG rows = std::min(height, plane);
        rows = std::min<LONG>(rows, pIn->GetActualDataLength() / (width * 4));
        const long chromaOffset = long(width) * plane;
        // Checked before anything is written. A padded 1920x1080 picture has its chroma at 1920 *
        // 1088 = 2088960 and needs 3133440 bytes in all. The chroma row count is rounded up in
        // case the plane is odd.
        if (chromaOffset + long(width) * ((plane + 1) / 2) > pOut->GetSize()) {
            NotifyEvent(EC_ERRORABORT, VFW_E_BUFFER_OVERFLOW, 0);
            return VFW_E_BUFFER_OVERFLOW;
        }
        // The row count is made even because each chroma row covers two luma rows. The last
        // argument depends on the full input height, not on the rows converted, so a short sample
        // does not change it.
        ConvertRgbToNv12Frame(src, dst, dst + chromaOffset, width, rows & ~1, m_bInterlaced, height > 576);
        if (m_bPaddedPlanes) {
            // The padded layout is longer than the picture it holds.
            pOut->SetActualDataLength(std::max<LONG>(m_nOutputSampleLength, LONG(chromaOffset + long(width) * (plane / 2))));
            return S_OK;
        }
    }
    pOut->SetActualDataLength(m_nOutputSampleLength);
    return S_OK;
}
