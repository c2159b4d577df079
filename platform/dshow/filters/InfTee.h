#pragma once
// "Infinite Pin Tee Filter" (CLSID_InfTee): one input, and always one free output beside the
// connected ones; every sample goes to every connected output, each through a queue of its own so
// that one blocked branch does not hold up the others.

#include "dshow/base/BaseFilter.h"
#include "dshow/base/OutputQueue.h"
#include "dshow/base/PosPassThru.h"

#include <vector>

class CInfTee;

class CTeeInputPin : public CBaseInputPin {
public:
    CTeeInputPin(CInfTee* pTee, HRESULT* phr);

    HRESULT CheckMediaType(const CMediaType* pmt) override;
    HRESULT Receive(IMediaSample* pSample) override;
    HRESULT EndOfStream() override;
    HRESULT BeginFlush() override;
    HRESULT EndFlush() override;
    HRESULT NewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate) override;

private:
    CInfTee* m_pTee;
};

class CTeeOutputPin : public CQueuedOutputPin {
public:
    CTeeOutputPin(CInfTee* pTee, HRESULT* phr, LPCSTR pName);

    HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

    HRESULT CheckMediaType(const CMediaType* pmt) override;
    HRESULT GetMediaType(int iPosition, CMediaType* pMediaType) override;
    HRESULT CheckConnect(IPin* pPin) override;
    HRESULT CompleteConnect(IPin* pReceivePin) override;
    HRESULT BreakConnect() override;
    // The downstream pin gets the input's allocator, read-only; a pin that insists on its own gets
    // copies.
    HRESULT DecideAllocator(IMemInputPin* pPin, IMemAllocator** ppAlloc) override;
    HRESULT DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pProps) override;

    HRESULT Deliver(IMediaSample* pSample) override;

private:
    CInfTee* m_pTee;
    bool m_bCopy = false;
    KobuPosPassThru m_position;
};

class CInfTee : public CBaseFilter {
public:
    CInfTee(LPUNKNOWN pUnk, HRESULT* phr);
    ~CInfTee() override;
    static CUnknown* CreateInstance(LPUNKNOWN pUnk, HRESULT* phr);

    int GetPinCount() override;
    CBasePin* GetPin(int n) override;

private:
    friend class CTeeInputPin;
    friend class CTeeOutputPin;
    // Keeps exactly one free output pin.
    void UpdateFreePins();
    bool IsFirstConnectedOutput(const CTeeOutputPin* pPin) const;

    CCritSec m_lock;
    CTeeInputPin* m_pInput = nullptr;
    std::vector<CTeeOutputPin*> m_outputs;
    int m_nextPinNumber = 1;
};
