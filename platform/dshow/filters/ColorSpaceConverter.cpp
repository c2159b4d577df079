/*
 * Turns uncompressed pictures into one of four RGB layouts, one sample in and one out, without
 * scaling. While pins connect, the input type is checked first, the output types are then built
 * from the connected input, and each pair is checked for equal size. When streaming, both layouts
 * are worked out anew from the pins' current types for each sample, so a format change attached to
 * a sample takes effect on that same picture.
 */
#include "dshow/filters/ColorSpaceConverter.h"

#include <algorithm>

namespace {

// In order of offer: GetMediaType uses the position as index, so RGB32 comes first. IsOutput reads
// the same table, so an entry added here is both offered and accepted.
const GUID* const kOutputs[] = {&MEDIASUBTYPE_RGB32, &MEDIASUBTYPE_RGB24, &MEDIASUBTYPE_RGB565, &MEDIASUBTYPE_RGB555};

bool IsOutput(const GUID& subtype)
{
    for (const GUID* p : kOutputs)
        if (*p == subtype)
            return true;
    return false;
}

} // namespace

CColorSpaceConverter::CColorSpaceConverter(LPUNKNOWN pUnk, HRESULT* phr)
    : CTransformFilter("Color Space Converter", pUnk, CLSID_Colour)
{
    (void)phr;
}

CUnknown* CColorSpaceConverter::CreateInstance(LPUNKNOWN pUnk, HRESULT* phr)
{
    return KobuNewUnknown<CColorSpaceConverter>(phr, pUnk, phr);
}

HRESULT CColorSpaceConverter::CheckInputType(const CMediaType* mtIn)
{
    CheckPointer(mtIn, E_POINTER);
    if (*mtIn->Type() != MEDIATYPE_Video || KobuPixelFormat(*mtIn->Subtype()) < 0)
        return VFW_E_TYPE_NOT_ACCEPTED;
    KobuPictureLayout layout;
    return KobuGetPictureLayout(*mtIn, &layout) ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT CColorSpaceConverter::CheckTransform(const CMediaType* mtIn, const CMediaType* mtOut)
{
    HRESULT hr = CheckInputType(mtIn);
    if (FAILED(hr))
        return hr;
    if (*mtOut->Type() != MEDIATYPE_Video || !IsOutput(*mtOut->Subtype()))
        return VFW_E_TYPE_NOT_ACCEPTED;
    KobuPictureLayout in, out;
    if (!KobuGetPictureLayout(*mtIn, &in) || !KobuGetPictureLayout(*mtOut, &out))
        return VFW_E_TYPE_NOT_ACCEPTED;
    // Strides may differ, since each side is converted by its own layout.
    return in.width == out.width && in.height == out.height ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT CColorSpaceConverter::GetMediaType(int iPosition, CMediaType* pMediaType)
{
    CheckPointer(pMediaType, E_POINTER);
    if (!m_pInput->IsConnected())
        return VFW_E_NOT_CONNECTED;
    if (iPosition < 0)
        return E_INVALIDARG;
    // With four entries, positions 0 to 3 give a type and 4 ends the enumeration with a success
    // code.
    if (iPosition >= static_cast<int>(std::size(kOutputs)))
        return VFW_S_NO_MORE_ITEMS;
    KobuPictureLayout in;
    if (!KobuGetPictureLayout(m_pInput->CurrentMediaType(), &in))
        return E_UNEXPECTED;
    KobuFillVideoType(pMediaType, *kOutputs[iPosition], in.width, in.height,
                      KobuAvgTimePerFrame(m_pInput->CurrentMediaType()));
    return S_OK;
}

HRESULT CColorSpaceConverter::DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pProp)
{
    KobuPictureLayout out;
    if (!KobuGetPictureLayout(m_pOutput->CurrentMediaType(), &out))
        return E_UNEXPECTED;
    // One buffer holding a whole picture: a stride of 2880 and a height of 576 ask for 1,658,880
    // bytes.
    return KobuRequestBuffers(pAlloc, *pProp, 1, out.stride * out.height);
}

HRESULT CColorSpaceConverter::Transform(IMediaSample* pIn, IMediaSample* pOut)
{
    AM_MEDIA_TYPE* pmt = nullptr;
    // A sample carries a type only when the format changes; it must reach the pin before the
    // layouts are read below.
    if (pIn->GetMediaType(&pmt) == S_OK && pmt) {
        CMediaType mt(*pmt);
        DeleteMediaType(pmt);
        m_pInput->SetMediaType(&mt);
    }
    // Cleared because the first type, if there was one, has been freed.
    pmt = nullptr;
    if (pOut->GetMediaType(&pmt) == S_OK && pmt) {
        CMediaType mt(*pmt);
        DeleteMediaType(pmt);
        m_pOutput->SetMediaType(&mt);
    }
    KobuPictureLayout in, out;
    if (!KobuGetPictureLayout(m_pInput->CurrentMediaType(), &in) ||
        !KobuGetPictureLayout(m_pOutput->CurrentMediaType(), &out))
        return E_UNEXPECTED;
    BYTE* pSrc = nullptr;
    BYTE* pDst = nullptr;
    pIn->GetPointer(&pSrc);
    pOut->GetPointer(&pDst);
    const LONG size = out.stride * out.height;
    // A type taken from a sample can describe a larger picture than the buffers were sized for, so
    // both are measured against the current layouts: the output by its capacity, the input by the
    // bytes it really holds.
    if (!pSrc || !pDst || pOut->GetSize() < size || pIn->GetActualDataLength() < in.stride * in.height)
        return E_UNEXPECTED;
    if (!m_converter.Convert(pSrc, in, pDst, out))
        return E_FAIL;
    pOut->SetActualDataLength(size);
    return S_OK;
}
