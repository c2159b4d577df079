#pragma once
// An output pin of the program-stream reader: one media type, fixed allocator requests, an output
// queue with its own thread while active and connected, the packing of the worker's payloads into
// media samples, and IMediaSeeking in byte positions. Of the three pins only the one that first
// asks (the seeking owner) answers the seeking calls.

#include "dshow/BaseFilter.h"
#include "dshow/OutputQueue.h"

#include <cstdint>

class PSDemultiplexor;

class PSDemuxOutputPin : public CBaseOutputPin, public IMediaSeeking {
public:
    PSDemuxOutputPin(PSDemultiplexor* filter, CCritSec* lock, HRESULT* phr, LPCSTR name);
    ~PSDemuxOutputPin() override;

    DECLARE_IUNKNOWN
    HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

    void SetOutputType(const CMediaType& type, LONG bufferCount, LONG bufferSize);
    const CMediaType& OutputType() const { return m_type; }

    HRESULT CreateOutputQueue();
    void DeleteOutputQueue();
    bool HasQueue() const { return m_pQueue != nullptr; }
    // Releases the sample being filled without sending it.
    void DropPendingSample();

    // Packs a payload into media samples. A timed payload always begins a sample (start = time,
    // stop = time + 1); payloads without a time fill the samples after it. S_FALSE when the pin is
    // not connected, has no queue or the reader is stopping.
    HRESULT DeliverPayload(const BYTE* data, LONG length, const REFERENCE_TIME* time, bool discontinuity);

    // CBasePin / CBaseOutputPin
    HRESULT CheckMediaType(const CMediaType* pmt) override;
    HRESULT GetMediaType(int iPosition, CMediaType* pmt) override;
    HRESULT SetMediaType(const CMediaType* pmt) override;
    HRESULT CompleteConnect(IPin* pReceivePin) override;
    HRESULT DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pRequest) override;
    HRESULT Active() override;
    HRESULT Inactive() override;
    HRESULT Run(REFERENCE_TIME) override { return S_OK; }
    HRESULT DeliverEndOfStream() override;
    HRESULT DeliverBeginFlush() override;
    HRESULT DeliverEndFlush() override;
    HRESULT DeliverNewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate) override;
    HRESULT Notify(IBaseFilter*, Quality) override { return S_OK; }

    // IMediaSeeking
    HRESULT GetCapabilities(DWORD* pCapabilities) override;
    HRESULT CheckCapabilities(DWORD* pCapabilities) override;
    HRESULT IsFormatSupported(const GUID* pFormat) override;
    HRESULT QueryPreferredFormat(GUID* pFormat) override;
    HRESULT GetTimeFormat(GUID* pFormat) override;
    HRESULT IsUsingTimeFormat(const GUID* pFormat) override;
    HRESULT SetTimeFormat(const GUID* pFormat) override;
    HRESULT GetDuration(LONGLONG* pDuration) override;
    HRESULT GetStopPosition(LONGLONG* pStop) override;
    HRESULT GetCurrentPosition(LONGLONG* pCurrent) override;
    HRESULT ConvertTimeFormat(LONGLONG* pTarget, const GUID* pTargetFormat, LONGLONG Source,
                              const GUID* pSourceFormat) override;
    HRESULT SetPositions(LONGLONG* pCurrent, DWORD dwCurrentFlags, LONGLONG* pStop, DWORD dwStopFlags) override;
    HRESULT GetPositions(LONGLONG* pCurrent, LONGLONG* pStop) override;
    HRESULT GetAvailable(LONGLONG* pEarliest, LONGLONG* pLatest) override;
    HRESULT SetRate(double dRate) override;
    HRESULT GetRate(double* pdRate) override;
    HRESULT GetPreroll(LONGLONG* pllPreroll) override;

private:
    // Takes seeking when no pin owns it; true when this pin is the owner.
    bool OwnsSeeking();
    // Hands the sample being filled to the queue and asks it to send now.
    void SendPending();

    PSDemultiplexor* m_pDemux;
    CMediaType m_type;
    LONG m_bufferCount = 1;
    LONG m_bufferSize = 1;
    COutputQueue* m_pQueue = nullptr;
    IMediaSample* m_pSample = nullptr;
};
