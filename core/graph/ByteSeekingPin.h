#pragma once
// An output pin of a demultiplexer that positions by byte offsets (CByteDemultiplexor): one media
// type, fixed allocator requests, an output queue with its own thread while active and connected,
// and IMediaSeeking in byte positions. Of the three pins only the seeking pin (the first that
// asks) answers the seeking calls. The family's pin packs payloads into the sample being filled.

#include "dshow/base/BaseFilter.h"
#include "dshow/base/OutputQueue.h"

#include <cstdint>

class CByteDemultiplexor;

class CByteSeekingOutputPin : public CBaseOutputPin, public IMediaSeeking {
public:
    CByteSeekingOutputPin(CByteDemultiplexor* filter, CCritSec* lock, HRESULT* phr, LPCSTR name);
    ~CByteSeekingOutputPin() override;

    DECLARE_IUNKNOWN
    HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

    // The one type the pin offers and accepts, and what it asks of the allocator.
    void SetOutputType(const CMediaType& type, LONG bufferSize, LONG bufferCount);
    const CMediaType& OutputType() const { return m_outputType; }
    bool IsVideo() const { return m_isVideo; }
    // Samples the queue sends together (whole batches only).
    void SetQueueBatch(LONG samples) { m_queueBatch = samples; }

    HRESULT CreateOutputQueue();
    void DeleteOutputQueue();
    bool HasQueue() const { return m_pQueue != nullptr; }
    // Releases the samples being filled without sending them.
    virtual void ReleasePendingSamples();
    // The sample being filled (null when none).
    IMediaSample* PendingSample() const { return m_pSample; }

    HRESULT CheckMediaType(const CMediaType* pmt) override;
    HRESULT GetMediaType(int iPosition, CMediaType* pmt) override;
    HRESULT SetMediaType(const CMediaType* pmt) override;
    HRESULT DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pRequest) override;
    HRESULT CompleteConnect(IPin* pReceivePin) override;
    HRESULT Active() override;
    HRESULT Inactive() override;
    HRESULT Run(REFERENCE_TIME) override { return S_OK; }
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

protected:
    // The caller becomes the seeking pin when there is none; true when it is (now) the one.
    bool TakeSeeking();
    // Hands the sample to the queue (which takes over the reference) and asks it to send.
    void SendSample(IMediaSample* sample);

    CByteDemultiplexor* m_pDemux;
    CMediaType m_outputType;
    bool m_isVideo = false;
    LONG m_bufferSize = 0;
    LONG m_bufferCount = 0;
    LONG m_queueBatch = 10;
    COutputQueue* m_pQueue = nullptr;
    IMediaSample* m_pSample = nullptr;
};
