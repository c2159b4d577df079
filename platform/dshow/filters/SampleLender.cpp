#include "dshow/filters/SampleLender.h"

#include <new>

class CSampleLender::CLentSample : public CMediaSample {
public:
    CLentSample(CBaseAllocator* pAllocator, HRESULT* phr) : CMediaSample("Lent sample", pAllocator, phr) {}
    IMediaSample* m_pSource = nullptr;
};

CSampleLender::CSampleLender(LONG count, HRESULT* phr)
    : CBaseAllocator("Lent samples", nullptr, phr)
{
    m_lCount = count;
    m_lSize = 1;
    m_lAlignment = 1;
    m_bChanged = TRUE;
}

CSampleLender::~CSampleLender() { DeleteSamples(); }

HRESULT CSampleLender::Alloc()
{
    CAutoLock lock(&m_cSLock);
    HRESULT hr = CBaseAllocator::Alloc();
    if (FAILED(hr))
        return hr;
    if (hr == S_FALSE && m_lAllocated > 0)
        return S_OK;
    DeleteSamples();
    for (LONG i = 0; i < m_lCount; ++i) {
        auto* pSample = new (std::nothrow) CLentSample(this, &hr);
        if (!pSample)
            return E_OUTOFMEMORY;
        m_lFree.Add(pSample);
        ++m_lAllocated;
    }
    m_bChanged = FALSE;
    return S_OK;
}

void CSampleLender::Free()
{
    // The samples are kept until the lender goes or is made again.
}

void CSampleLender::DeleteSamples()
{
    while (CMediaSample* pSample = m_lFree.RemoveHead())
        delete pSample;
    m_lAllocated = 0;
}

HRESULT CSampleLender::Lend(IMediaSample* source, BYTE* data, LONG length, IMediaSample** ppLent)
{
    CheckPointer(ppLent, E_POINTER);
    *ppLent = nullptr;
    IMediaSample* pOut = nullptr;
    HRESULT hr = GetBuffer(&pOut, nullptr, nullptr, 0);
    if (FAILED(hr))
        return hr;
    auto* pLent = static_cast<CLentSample*>(pOut);
    pLent->SetPointer(data, length);
    source->AddRef();
    pLent->m_pSource = source;
    *ppLent = pOut;
    return S_OK;
}

HRESULT CSampleLender::ReleaseBuffer(IMediaSample* pSample)
{
    CheckPointer(pSample, E_POINTER);
    auto* pLent = static_cast<CLentSample*>(pSample);
    IMediaSample* source = pLent->m_pSource;
    pLent->m_pSource = nullptr;
    pLent->SetPointer(nullptr, 0);
    // The lender may go with this call, so the input sample is let go first.
    if (source)
        source->Release();
    return CBaseAllocator::ReleaseBuffer(pSample);
}
