#pragma once
// Samples that point at another sample's memory instead of a copy of it, for a pin that passes a
// frame on unchanged. Each holds the sample it was lent until downstream releases it; its times,
// flags and type are its own, so what downstream sets on it never reaches the lender's source or
// another branch.

#include "dshow/base/Allocator.h"

#include "com/ComPtr.h"

#include <mutex>
#include <utility>
#include <vector>

class CSampleLender : public CMemAllocator {
public:
    CSampleLender(LONG count, HRESULT* phr);

    // A sample over length bytes of source's memory; waits while every one is out, as a pin's own
    // allocator would.
    HRESULT Lend(IMediaSample* source, BYTE* data, LONG length, IMediaSample** ppLent);

    HRESULT ReleaseBuffer(IMediaSample* pSample) override;

private:
    std::mutex m_lentLock;
    std::vector<std::pair<IMediaSample*, IMediaSample*>> m_lent;  // a lent sample and its source
};

// Makes a pin's lender of count samples when it has none yet, and commits it.
HRESULT KobuCommitLender(CComPtr<CSampleLender>& lender, LONG count);
