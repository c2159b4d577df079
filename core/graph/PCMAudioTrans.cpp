/*
 * Converts sound between little-endian PCM and big-endian DVD LPCM by swapping the two bytes of
 * each 16-bit sample. The swap is its own inverse, so one Transform serves both directions, and
 * the offered output type is simply the input type with its subtype exchanged. Any input type is
 * accepted at first; the test comes in CheckTransform, on the output type alone.
 */
#include "core/graph/PCMAudioTrans.h"

#include "core/graph/AudioTransTypes.h"

CPCMAudioTrans::CPCMAudioTrans(LPUNKNOWN pUnk, HRESULT* phr) : CTransformFilter("PCM Trans", pUnk, CLSID_PCMAudioTrans)
{
    (void)phr;
}

CPCMAudioTrans::~CPCMAudioTrans() = default;

HRESULT CPCMAudioTrans::CheckInputType(const CMediaType*) { return S_OK; }

HRESULT CPCMAudioTrans::CheckTransform(const CMediaType*, const CMediaType* mtOut)
{
    return CheckAudioTransformOutput(mtOut);
}

HRESULT CPCMAudioTrans::GetMediaType(int iPosition, CMediaType* pMediaType)
{
    HRESULT hr = GetInputConnectionType(m_pInput, iPosition, pMediaType);
    // Tested against S_OK rather than with FAILED, so a success code that brings no type also ends
    // here and is passed on.
    if (hr != S_OK)
        return hr;
    // The tag is the first WORD of the format block, so a block of at least that size is enough to
    // change it.
    bool waveFormat = *pMediaType->FormatType() == FORMAT_WaveFormatEx && pMediaType->FormatLength() >= sizeof(WORD);
    if (*pMediaType->Subtype() == MEDIASUBTYPE_PCM) {
        pMediaType->SetSubtype(&MEDIASUBTYPE_DVD_LPCM_AUDIO);
        if (waveFormat)
            reinterpret_cast<WAVEFORMATEX*>(pMediaType->Format())->wFormatTag = 0;
    } else if (*pMediaType->Subtype() == MEDIASUBTYPE_DVD_LPCM_AUDIO) {
        pMediaType->SetSubtype(&MEDIASUBTYPE_PCM);
        if (waveFormat)
            reinterpret_cast<WAVEFORMATEX*>(pMediaType->Format())->wFormatTag = WAVE_FORMAT_PCM;
    }
    return S_OK;
}

HRESULT CPCMAudioTrans::DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pProperties)
{
    HRESULT hr = GetInputAllocatorProperties(m_pInput, pProperties);
    if (FAILED(hr))
        return hr;
    // Swapping keeps the length, so output buffers of the input's size are large enough.
    return KobuSetAllocatorProperties(pAlloc, pProperties, pProperties->cbBuffer);
}

HRESULT CPCMAudioTrans::Transform(IMediaSample* pIn, IMediaSample* pOut)
{
    CAutoLock lock(&m_csTransform);
    REFERENCE_TIME start, stop;
    // Only a plain S_OK brings both a start and a stop time; otherwise no time is set on the
    // output.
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
    // Checked before any byte is written, since the loop below relies on the output buffer holding
    // the whole input.
    if (length < 0 || length > pOut->GetSize())
        return E_UNEXPECTED;
    HRESULT hr = pOut->SetActualDataLength(length);
    if (FAILED(hr))
        return hr;
    // Stepping by pairs turns the bytes 12 34 56 78 into 34 12 78 56; the i + 1 test keeps both
    // reads inside the data.
    for (LONG i = 0; i + 1 < length; i += 2) {
        pDst[i] = pSrc[i + 1];
        pDst[i + 1] = pSrc[i];
    }
    return S_OK;
}
