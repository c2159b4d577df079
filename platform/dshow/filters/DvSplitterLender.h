#pragma once
// Samples of the DV Splitter's video pin that point at the input sample's memory instead of a copy
// of it. Each holds its input sample until downstream releases it; its times, flags and type are
// its own, so what downstream sets on it never reaches the input or another branch.

#include "dshow/base/Allocator.h"

class CDvSplitterLender : public CBaseAllocator {
public:
    CDvSplitterLender(LONG count, HRESULT* phr);
    ~CDvSplitterLender() override;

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
