#pragma once
// CCopyTransform ("Copy" or "Decimate"): copies every uncompressed picture into a fresh buffer. It
// can offer a VIDEOINFOHEADER2 input downstream as a plain VIDEOINFOHEADER, and, decimating, pass
// only every second picture on for twice the frame duration (50 or 60 frames a second to 25 or 30).

#include "dshow/base/Transform.h"

KOBU_DEFINE_GUID(CLSID_CopyTransform, 0x85BD8A1C, 0xFA04, 0x11DE, 0x95, 0xBF, 0x16, 0x8D, 0x55, 0xD8, 0x95, 0x93);

class CCopyTransform;

class CCopyTransformInputPin : public CTransformInputPin {
public:
    CCopyTransformInputPin(CCopyTransform* pFilter, HRESULT* phr);

private:
    CCopyTransform* m_pOwner;
};

class CCopyTransform : public CTransformFilter {
public:
    explicit CCopyTransform(LPCSTR name);

    CBasePin* GetPin(int n) override;
    HRESULT CheckInputType(const CMediaType* mtIn) override;
    HRESULT GetMediaType(int iPosition, CMediaType* pMediaType) override;
    HRESULT CheckTransform(const CMediaType* mtIn, const CMediaType* mtOut) override;
    HRESULT DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pProp) override;
    HRESULT Transform(IMediaSample* pIn, IMediaSample* pOut) override;

    // Set right after construction, before any pin connects.
    bool m_bDecimate = false;

private:
    bool m_bFirstOfPair = true;
    REFERENCE_TIME m_rtSavedStart = 0;
    REFERENCE_TIME m_rtOutputDuration = 0;
};
