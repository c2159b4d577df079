/*
 * Hands out allocator samples whose pointers are redirected into another sample's memory. Lend
 * takes a free sample, points it at the data, references the source and records the pair.
 * ReleaseBuffer, reached when the lent sample's last reference goes, finds the pair, releases the
 * source and puts the sample back in the free list. The mutex guards only the list of pairs.
 */
#include "dshow/filters/SampleLender.h"

#include <algorithm>
#include <new>

CSampleLender::CSampleLender(LONG count, HRESULT* phr) : CMemAllocator("Lent samples", nullptr, phr)
{
    // The samples' own memory is never used: one byte each.
    ALLOCATOR_PROPERTIES want{count, 1, 1, 0}, got{};
    const HRESULT hr = SetProperties(&want, &got);
    if (FAILED(hr) && phr)
        *phr = hr;
    m_lent.reserve(static_cast<size_t>(count > 0 ? count : 0));
}

HRESULT CSampleLender::Lend(IMediaSample* source, BYTE* data, LONG length, IMediaSample** ppLent)
{
    CheckPointer(ppLent, E_POINTER);
    *ppLent = nullptr;
    IMediaSample* pOut = nullptr;
    HRESULT hr = GetBuffer(&pOut, nullptr, nullptr, 0);
    if (FAILED(hr))
        return hr;
    static_cast<CMediaSample*>(pOut)->SetPointer(data, length);
    // This reference keeps the memory behind data alive until ReleaseBuffer drops it.
    source->AddRef();
    {
        std::lock_guard<std::mutex> guard(m_lentLock);
        m_lent.emplace_back(pOut, source);
    }
    *ppLent = pOut;
    return S_OK;
}

HRESULT CSampleLender::ReleaseBuffer(IMediaSample* pSample)
{
    CheckPointer(pSample, E_POINTER);
    IMediaSample* source = nullptr;
    {
        std::lock_guard<std::mutex> guard(m_lentLock);
        auto it = std::find_if(m_lent.begin(), m_lent.end(), [&](const auto& l) { return l.first == pSample; });
        if (it != m_lent.end()) {
            source = it->second;
            m_lent.erase(it);
        }
    }
    // The lender may go with the base's release, so the source is let go first.
    if (source)
        source->Release();
    return CMemAllocator::ReleaseBuffer(pSample);
}

HRESULT KobuCommitLender(CComPtr<CSampleLender>& lender, LONG count)
{
    // An existing lender is kept as it is, so count matters only on the call that creates it.
    if (!lender) {
        HRESULT made = S_OK;
        lender = new (std::nothrow) CSampleLender(count, &made);
        if (!lender)
            return E_OUTOFMEMORY;
    }
    return lender->Commit();
}
