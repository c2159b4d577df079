/*
 * Offers two fixed uncompressed picture types on a single pin, for trying out connections. The
 * filter makes the pin in its constructor, and the pin enters itself in the filter's pin list
 * through its base class. The pin's type and buffer methods run under the filter's state lock.
 */
#include "options/DummySource.h"

#include "decoders/DecoderTestSource.h"

#include <cstring>
#include <new>

CDummySourcePin::CDummySourcePin(HRESULT* phr, CSource* filter) : CSourceStream(nullptr, phr, filter, "Out") {}

HRESULT CDummySourcePin::GetMediaType(int iPosition, CMediaType* pMediaType)
{
    CAutoLock lock(m_pFilter->pStateLock());
    CheckPointer(pMediaType, E_POINTER);
    if (iPosition < 0)
        return E_INVALIDARG;
    // This is a success code, so an enumerating caller must compare with S_OK to notice the end.
    if (iPosition > 1)
        return VFW_S_NO_MORE_ITEMS;
    const bool argb = iPosition == 1;
    VIDEOINFOHEADER vih{};
    vih.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    vih.bmiHeader.biWidth = kWidth;
    vih.bmiHeader.biHeight = kHeight;
    vih.bmiHeader.biPlanes = 1;
    vih.bmiHeader.biBitCount = argb ? 32 : 24;
    vih.bmiHeader.biCompression = BI_RGB;
    CMediaType held;
    held.SetType(&MEDIATYPE_Video);
    held.SetSubtype(argb ? &MEDIASUBTYPE_ARGB32 : &MEDIASUBTYPE_RGB24);
    held.bFixedSizeSamples = TRUE;
    held.bTemporalCompression = FALSE;
    // 1920 x 1080 x 3 is 6220800 bytes, x 4 is 8294400. RGB24 rows of 5760 bytes are already
    // multiples of four and need no padding.
    held.lSampleSize = ULONG(kWidth * kHeight * (argb ? 4 : 3));
    held.SetFormatType(&FORMAT_VideoInfo);
    if (!held.SetFormat(reinterpret_cast<const BYTE*>(&vih), sizeof vih))
        return E_OUTOFMEMORY;
    return pMediaType->Set(held);
}

HRESULT CDummySourcePin::CheckMediaType(const CMediaType* pMediaType)
{
    CAutoLock lock(m_pFilter->pStateLock());
    if (pMediaType && *pMediaType->Type() == MEDIATYPE_Video &&
        (*pMediaType->Subtype() == MEDIASUBTYPE_RGB24 || *pMediaType->Subtype() == MEDIASUBTYPE_ARGB32) &&
        *pMediaType->FormatType() == FORMAT_VideoInfo && pMediaType->Format())
        return S_OK;
    return VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT CDummySourcePin::DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pRequest)
{
    CAutoLock lock(m_pFilter->pStateLock());
    // The size is that of the larger type, ARGB32, so it serves both.
    return DecideTestSourceBuffers(pAlloc, pRequest, kBufferSize);
}

CDummySource::CDummySource(HRESULT* phr) : CSource(nullptr, nullptr, CLSID_DummySource)
{
    HRESULT hr = S_OK;
    m_pin = new (std::nothrow) CDummySourcePin(&hr, this);
    if (phr)
        *phr = m_pin ? S_OK : E_OUTOFMEMORY;
}

// The pin's base destructor takes it off the filter's list, so CSource does not delete it a second
// time.
CDummySource::~CDummySource() { delete m_pin; }
