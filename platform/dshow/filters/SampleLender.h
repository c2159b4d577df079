#pragma once
// Samples that point at another sample's memory instead of a copy of it, for a pin that passes a
// frame on unchanged. Each holds the sample it was lent until downstream releases it; its times,
// flags and type are its own, so what downstream sets on it never reaches the lender's source or
// another branch.

#include "dshow/base/Allocator.h"

class CSampleLender : public CBaseAllocator {
public:
    CSampleLender(LONG count, HRESULT* phr);
    ~CSampleLender() override;

    // A sample over length bytes of source's memory; waits while every one is out, as a pin's own
    // allocator would.
    HRESULT Lend(IMediaSample* source, BYTE* data, LONG length, IMediaSample** ppLent);

    HRESULT ReleaseBuffer(IMediaSample* pSample) override;

protected:
    HRESULT Alloc() override;
    void Free() override;

private:
    class CLentSample;
    void DeleteSamples();
};
