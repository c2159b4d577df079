#pragma once
// CBaseRenderer: a filter with one input pin that presents each sample at its time on the
// graph's clock (at once without a clock), holds the first sample while paused so that a pause
// completes, and reports EC_COMPLETE once its stream has ended while running.

#include "dshow/base/BaseFilter.h"
#include "dshow/base/PosPassThru.h"

#include <condition_variable>
#include <mutex>

class CBaseRenderer;

class CRendererInputPin : public CBaseInputPin {
public:
    CRendererInputPin(CBaseRenderer* pRenderer, HRESULT* phr, LPCSTR Name);

    HRESULT EndOfStream() override;
    HRESULT BeginFlush() override;
    HRESULT EndFlush() override;
    HRESULT Receive(IMediaSample* pMediaSample) override;
    HRESULT NewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate) override;

    HRESULT BreakConnect() override;
    HRESULT CompleteConnect(IPin* pReceivePin) override;
    HRESULT SetMediaType(const CMediaType* pmt) override;
    HRESULT CheckMediaType(const CMediaType* pmt) override;
    HRESULT Active() override;
    HRESULT Inactive() override;
    HRESULT QueryId(LPSTR* Id) override { return AMGetTaskMemString("In", Id); }

    IMemAllocator* Allocator() const { return m_pAllocator; }

protected:
    CBaseRenderer* m_pRenderer;
};

class CBaseRenderer : public CBaseFilter {
public:
    CBaseRenderer(REFCLSID RenderClass, LPCTSTR pName, LPUNKNOWN pUnk, HRESULT* phr);
    ~CBaseRenderer() override;

    HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override;
    virtual HRESULT GetMediaPositionInterface(REFIID riid, void** ppv);

    HRESULT Stop() override;
    HRESULT Pause() override;
    HRESULT Run(REFERENCE_TIME StartTime) override;
    // VFW_S_STATE_INTERMEDIATE while a pause waits for its first sample.
    HRESULT GetState(DWORD dwMSecs, FILTER_STATE* State) override;
    HRESULT FindPin(LPCSTR Id, IPin** ppPin) override;

    int GetPinCount() override;
    CBasePin* GetPin(int n) override;

    // What a renderer provides.
    virtual HRESULT CheckMediaType(const CMediaType*) = 0;
    virtual HRESULT DoRenderSample(IMediaSample* pMediaSample) = 0;

    // Hooks.
    virtual HRESULT SetMediaType(const CMediaType* pmt) { (void)pmt; return S_OK; }
    virtual HRESULT CompleteConnect(IPin* pReceivePin);
    virtual HRESULT BreakConnect();
    virtual HRESULT Active();
    virtual HRESULT Inactive();
    virtual HRESULT StartStreaming();
    virtual HRESULT StopStreaming();
    virtual HRESULT OnStartStreaming() { return S_OK; }
    virtual HRESULT OnStopStreaming() { return S_OK; }
    virtual void OnReceiveFirstSample(IMediaSample* pMediaSample) { (void)pMediaSample; }
    virtual void OnRenderStart(IMediaSample* pMediaSample) { (void)pMediaSample; }
    virtual void OnRenderEnd(IMediaSample* pMediaSample) { (void)pMediaSample; }
    virtual void OnWaitStart() {}
    virtual void OnWaitEnd() {}
    virtual void PrepareRender() {}
    // S_OK draws at once, S_FALSE at the sample's time, an error drops the sample.
    virtual HRESULT ShouldDrawSampleNow(IMediaSample* pMediaSample, REFERENCE_TIME* ptrStart, REFERENCE_TIME* ptrEnd);
    virtual HRESULT GetSampleTimes(IMediaSample* pMediaSample, REFERENCE_TIME* pStartTime, REFERENCE_TIME* pEndTime);

    // Streaming, from the input pin.
    virtual HRESULT Receive(IMediaSample* pMediaSample);
    virtual HRESULT Render(IMediaSample* pMediaSample);
    virtual HRESULT EndOfStream();
    virtual HRESULT BeginFlush();
    virtual HRESULT EndFlush();
    virtual HRESULT ResetEndOfStream();
    virtual HRESULT SendEndOfStream();
    // EC_COMPLETE to the graph (once per run of the stream).
    virtual HRESULT NotifyEndOfStream();

    void Ready() { m_evComplete.Set(); }
    void NotReady() { m_evComplete.Reset(); }
    BOOL CheckReady() { return m_evComplete.Check(); }
    BOOL HasAReceivedSample();
    IMediaSample* GetCurrentSample();  // with one reference, or null
    BOOL IsEndOfStream() const { return m_bEOS; }
    BOOL IsEndOfStreamDelivered() const { return m_bEOSDelivered; }
    BOOL IsStreaming() const { return m_bStreaming; }
    void SetAbortSignal(BOOL bAbort);
    void ClearPendingSample();

    CCritSec* pInterfaceLock() { return &m_InterfaceLock; }
    CCritSec m_InterfaceLock;  // the filter lock
    CCritSec m_RendererLock;   // held while a sample is presented

protected:
    HRESULT PrepareReceive(IMediaSample* pMediaSample);
    HRESULT WaitForRenderTime();
    HRESULT CompleteStateChange(FILTER_STATE OldState);
    void WakeStreamingThread();

    CRendererInputPin* m_pInputPin = nullptr;
    CRendererPosPassThru* m_pPosition = nullptr;
    IMediaSample* m_pMediaSample = nullptr;
    std::atomic<BOOL> m_bAbort{FALSE};
    std::atomic<BOOL> m_bStreaming{FALSE};
    BOOL m_bEOS = FALSE;
    BOOL m_bEOSDelivered = FALSE;
    BOOL m_bInReceive = FALSE;
    CAMEvent m_evComplete{TRUE};
    CCritSec m_ObjectCreationLock;

    // When the held sample is due: m_bRenderNow, or stream time m_rtRenderAt.
    BOOL m_bRenderNow = TRUE;
    REFERENCE_TIME m_rtRenderAt = 0;

private:
    std::mutex m_waitMutex;
    std::condition_variable m_waitCond;
    LONG m_waitGeneration = 0;
};
