#pragma once
// An output pin of a transport-stream demultiplexer: one media type, fixed buffer requests, an
// output queue with its own thread while active and connected, delivery of packet payloads into
// media samples (TsDemuxOutputPin::DeliverData) and IMediaSeeking in byte positions. Of the three
// pins only the seeking pin (the first that asks) answers the seeking calls.

#include "dshow/BaseFilter.h"
#include "dshow/OutputQueue.h"

#include <cstdint>

class TsDemultiplexor;

class TsDemuxOutputPin : public CBaseOutputPin, public IMediaSeeking {
public:
    TsDemuxOutputPin(TsDemultiplexor* filter, CCritSec* lock, HRESULT* phr, LPCSTR name);
    ~TsDemuxOutputPin() override;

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

    HRESULT CheckMediaType(const CMediaType* pmt) override;
    HRESULT GetMediaType(int iPosition, CMediaType* pmt) override;
    HRESULT SetMediaType(const CMediaType* pmt) override;
    HRESULT DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pRequest) override;
    HRESULT CompleteConnect(IPin* pReceivePin) override;
    HRESULT Active() override;
    HRESULT Inactive() override;
    HRESULT DeliverBeginFlush() override;
    HRESULT DeliverEndFlush() override;
    // Sends the sample being filled (its stop the start plus the last sample's duration) and then
    // the end of stream.
    HRESULT DeliverEndOfStream() override;

    // Copies payload bytes into media samples. With a time, the sample being filled is finished
    // and sent first, and the new samples start at that time (stop = start + 1); media times go
    // with the time when given; the discontinuity marks the first sample taken and announces a new
    // segment. S_FALSE when the pin is unconnected, has no queue or the reader is stopping.
    HRESULT DeliverData(const BYTE* data, LONG length, const REFERENCE_TIME* time, const REFERENCE_TIME* mediaStart,
                        const REFERENCE_TIME* mediaStop, bool discontinuity);
    // Releases the samples being filled without sending them.
    void ReleasePendingSamples();
    // The sample being filled (null when none): its bytes and how many it holds.
    IMediaSample* PendingSample() const { return m_pSample; }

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
    // A finished video sample about to be sent may be cut in two: the part to send after it, or
    // null.
    virtual IMediaSample* SplitBeforeSend(IMediaSample* sample);
    // The sample time written for a stream time (a family may add an offset).
    virtual REFERENCE_TIME SampleTime(REFERENCE_TIME t) { return t; }

    // The caller becomes the seeking pin when there is none; true when it is (now) the one.
    bool TakeSeeking();
    // Hands the sample to the queue (which takes over the reference) and asks it to send.
    void SendSample(IMediaSample* sample);

    TsDemultiplexor* m_pDemux;
    CMediaType m_outputType;
    bool m_isVideo = false;
    LONG m_bufferSize = 0;
    LONG m_bufferCount = 0;
    LONG m_queueBatch = 10;
    COutputQueue* m_pQueue = nullptr;
    IMediaSample* m_pSample = nullptr;
    IMediaSample* m_pSecond = nullptr;
    int64_t m_lastDuration = 0;
};
