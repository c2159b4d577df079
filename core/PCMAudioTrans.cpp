/*
 * A DirectShow transform filter that swaps the two bytes of each 16-bit word, converting between
 * little-endian PCM and big-endian DVD LPCM. GetMediaType offers the opposite subtype of the
 * connected input, DecideBufferSize copies the input allocator's settings, and Transform then
 * handles each sample. Output is as long as input, so equal buffer sizes are enough.
 */
#include "core/PCMAudioTrans.h"

CPCMAudioTrans::CPCMAudioTrans(LPUNKNOWN pUnk, HRESULT* phr) : CTransformFilter("PCM Trans", pUnk, CLSID_PCMAudioTrans)
{
    (void)phr;
}

CPCMAudioTrans::~CPCMAudioTrans() = default;

HRESULT CPCMAudioTrans::CheckInputType(const CMediaType*) { return S_OK; }

HRESULT CPCMAudioTrans::CheckTransform(const CMediaType*, const CMediaType* mtOut)
{
    if (*mtOut->Type() == MEDIATYPE_Audio && mtOut->Format())
        return S_OK;
    return VFW_E_TYPE_NOT_ACCEPTED;
}

// Offers one type, at position 0, derived from the input's, so the input pin must be connected
// first. Subtypes other than the two handled here pass through unchanged.
HRESULT CPCMAudioTrans::GetMediaType(int iPosition, CMediaType* pMediaType)
{
    if (!m_pInput || !m_pInput->IsConnected())
        return E_UNEXPECTED;
    if (iPosition < 0)
        return E_INVALIDARG;
    if (iPosition > 0)
        return VFW_S_NO_MORE_ITEMS;
    m_mtOut = m_pInput->CurrentMediaType();
    // wFormatTag is the first WORD of the format block, so two bytes are enough to make writing it
    // valid.
    bool waveFormat = *m_mtOut.FormatType() == FORMAT_WaveFormatEx && m_mtOut.FormatLength() >= sizeof(WORD);
    if (*m_mtOut.Subtype() == MEDIASUBTYPE_PCM) {
        m_mtOut.SetSubtype(&MEDIASUBTYPE_DVD_LPCM_AUDIO);
        if (waveFormat)
            reinterpret_cast<WAVEFORMATEX*>(m_mtOut.Format())->wFormatTag = 0;
    } else if (*m_mtOut.Subtype() == MEDIASUBTYPE_DVD_LPCM_AUDIO) {
        m_mtOut.SetSubtype(&MEDIASUBTYPE_PCM);
        if (waveFormat)
            reinterpret_cast<WAVEFORMATEX*>(m_mtOut.Format())->wFormatTag = WAVE_FORMAT_PCM;
    }
    *pMediaType = m_mtOut;
    return S_OK;
}

HRESULT CPCMAudioTrans::DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pProperties)
{
    if (!m_pInput || !m_pInput->IsConnected())
        return E_UNEXPECTED;
    IMemAllocator* pInputAllocator = m_pInput->PeekAllocator();
    if (!pInputAllocator)
        return E_FAIL;
    HRESULT hr = pInputAllocator->GetProperties(pProperties);
    if (FAILED(hr))
        return hr;
    ALLOCATOR_PROPERTIES actual{};
    hr = pAlloc->SetProperties(pProperties, &actual);
    if (FAILED(hr))
        return hr;
    // An allocator may grant less than was asked for; smaller buffers could not hold a full input
    // sample.
    return actual.cbBuffer < pProperties->cbBuffer ? E_FAIL : S_OK;
}

HRESULT CPCMAudioTrans::Transform(IMediaSample* pIn, IMediaSample* pOut)
{
    CAutoLock lock(&m_csTransform);
    REFERENCE_TIME start, stop;
    // Only S_OK means that both times are valid. Other success codes, such as VFW_S_NO_STOP_TIME,
    // leave the output times untouched.
    if (pIn->GetTime(&start, &stop) == S_OK)
        pOut->SetTime(&start, &stop);
    LONGLONG mediaStart, mediaStop;
    if (pIn->GetMediaTime(&mediaStart, &mediaStop) == S_OK)
        pOut->SetMediaTime(&mediaStart, &mediaStop);

    // Each flag is a plain yes or no; anything else ends the transform.
    struct Flag {
        HRESULT (IMediaSample::*get)();
        HRESULT (IMediaSample::*set)(BOOL);
    };
    const Flag flags[] = {{&IMediaSample::IsSyncPoint, &IMediaSample::SetSyncPoint},
                          {&IMediaSample::IsPreroll, &IMediaSample::SetPreroll},
                          {&IMediaSample::IsDiscontinuity, &IMediaSample::SetDiscontinuity}};
    // S_FALSE is written too, as FALSE, so a reused output sample does not keep flags from its
    // previous use.
    for (const Flag& f : flags) {
        HRESULT hr = (pIn->*f.get)();
        if (hr != S_OK && hr != S_FALSE)
            return E_UNEXPECTED;
        (pOut->*f.set)(hr == S_OK);
    }

    BYTE* pSrc = nullptr;
    BYTE* pDst = nullptr;
    if (FAILED(pIn->GetPointer(&pSrc)) || FAILED(pOut->GetPointer(&pDst)))
        return E_UNEXPECTED;
    LONG length = pIn->GetActualDataLength();
    if (length < 0 || length > pOut->GetSize())
        return E_UNEXPECTED;
    HRESULT hr = pOut->SetActualDataLength(length);
    if (FAILED(hr))
        return hr;
    // Bytes 34 12 become 12 34. The same swap serves both directions, so the media type is not
    // consulted. Testing i + 1 keeps both bytes of a pair within length.
    for (LONG i = 0; i + 1 < length; i += 2) {
        pDst[i] = pSrc[i + 1];
        pDst[i + 1] = pSrc[i];
    }
    return S_OK;
}
