#pragma once
// The test source of the AVI compressor search: one output pin "Out" that offers an uncompressed
// 1920 x 1080 picture, RGB24 first and ARGB32 second, as the burn-in hands its pictures to an AVI
// compressor. It never delivers data: the test graph is connected, never run.

#include "dshow/base/Source.h"

class CDummySourcePin : public CSourceStream {
public:
    CDummySourcePin(HRESULT* phr, CSource* filter);

    // Position 0 RGB24, 1 ARGB32.
    HRESULT GetMediaType(int iPosition, CMediaType* pMediaType) override;
    HRESULT GetMediaType(CMediaType*) override { return E_UNEXPECTED; }
    HRESULT CheckMediaType(const CMediaType* pMediaType) override;
    HRESULT DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pRequest) override;

    static constexpr LONG kWidth = 1920;
    static constexpr LONG kHeight = 1080;
    static constexpr long kBufferSize = kWidth * kHeight * 4;   // one ARGB32 picture

protected:
    HRESULT FillBuffer(IMediaSample*) override { return S_FALSE; }
};

class CDummySource : public CSource {
public:
    // *phr: E_OUTOFMEMORY when the pin could not be made.
    explicit CDummySource(HRESULT* phr);
    ~CDummySource() override;

    CDummySourcePin* Pin() const { return m_pin; }

private:
    CDummySourcePin* m_pin = nullptr;
};
