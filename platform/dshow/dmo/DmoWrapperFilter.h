#pragma once
// The DMO wrapper filter (CLSID_DMOWrapperFilter): puts a media object with one input and one
// output stream into a graph. Its pins take and offer the object's types, samples go through the
// object's ProcessInput and ProcessOutput, and the filter hands out the object's own interfaces
// (its settings and property store, IMediaObject itself) as if they were its own.

#include "dshow/base/BaseFilter.h"
#include "dshow/base/DmoWrapper.h"
#include "dshow/base/MediaObject.h"

class CDMOWrapperFilter;

class CDMOWrapperInputPin : public CBaseInputPin {
public:
    CDMOWrapperInputPin(CDMOWrapperFilter* pFilter, HRESULT* phr);

    HRESULT CheckMediaType(const CMediaType* pmt) override;
    HRESULT GetMediaType(int iPosition, CMediaType* pMediaType) override;
    HRESULT SetMediaType(const CMediaType* pmt) override;
    HRESULT BreakConnect() override;
    HRESULT Receive(IMediaSample* pSample) override;
    HRESULT EndOfStream() override;
    HRESULT BeginFlush() override;
    HRESULT EndFlush() override;
    HRESULT NewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate) override;

private:
    CDMOWrapperFilter* m_pOwner;
};

class CDMOWrapperOutputPin : public CBaseOutputPin {
public:
    CDMOWrapperOutputPin(CDMOWrapperFilter* pFilter, HRESULT* phr);

    HRESULT CheckMediaType(const CMediaType* pmt) override;
    HRESULT GetMediaType(int iPosition, CMediaType* pMediaType) override;
    HRESULT SetMediaType(const CMediaType* pmt) override;
    HRESULT BreakConnect() override;
    HRESULT DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pProps) override;

private:
    CDMOWrapperFilter* m_pOwner;
};

class CDMOWrapperFilter : public CBaseFilter, public IDMOWrapperFilter {
public:
    CDMOWrapperFilter(LPUNKNOWN pUnk, HRESULT* phr);
    ~CDMOWrapperFilter() override;
    static CUnknown* CreateInstance(LPUNKNOWN pUnk, HRESULT* phr);

    DECLARE_IUNKNOWN
    HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

    // IDMOWrapperFilter: creates the object of the class; the category is not needed to find it.
    HRESULT Init(REFCLSID clsidDMO, REFCLSID catDMO) override;

    int GetPinCount() override;
    CBasePin* GetPin(int n) override;
    HRESULT Pause() override;
    HRESULT Stop() override;

private:
    friend class CDMOWrapperInputPin;
    friend class CDMOWrapperOutputPin;

    // Hands every output the object has ready downstream.
    HRESULT DeliverOutputs();

    CCritSec m_lock;
    CCritSec m_streamLock;
    IMediaObject* m_pObject = nullptr;
    CDMOWrapperInputPin* m_pInput = nullptr;
    CDMOWrapperOutputPin* m_pOutput = nullptr;
};
