#pragma once
// CMFTAudioTransformFilter ("MFT Trans"): the transform filter whose work a Media Foundation audio
// transform does on a worker thread of its wrapper. The streaming thread queues copies of the
// samples, the worker feeds and drains the transform, and the output pin's delivery thread sends
// what comes out downstream, so that neither side waits for the other. The AC-3 decoder filter and
// the burn-in program's AAC encoder filter are this filter with their own transform.

#include "core/codecs/AudioDecoderThread.h"
#include "core/codecs/MFTAudioTransformWrapper.h"
#include "dshow/base/Transform.h"

#include <atomic>
#include <functional>

class CMFTAudioTransformFilter;

class CMFTAudioTransformInputPin : public CTransformInputPin {
public:
    CMFTAudioTransformInputPin(CMFTAudioTransformFilter* pFilter, HRESULT* phr);

    HRESULT ReceiveConnection(IPin* pConnector, const AM_MEDIA_TYPE* pmt) override;
    // No change of type while connected.
    HRESULT QueryAccept(const AM_MEDIA_TYPE* pmt) override;
    HRESULT NotifyAllocator(IMemAllocator* pAllocator, BOOL bReadOnly) override;
};

class CMFTAudioTransformOutputPin : public CTransformOutputPin, public audio_decoder_thread {
public:
    CMFTAudioTransformOutputPin(CMFTAudioTransformFilter* pFilter, HRESULT* phr);
    ~CMFTAudioTransformOutputPin() override;

    HRESULT Active() override;
    HRESULT Inactive() override;
    DWORD ThreadMain() override;

private:
    // Delivers one sample of the transform in as many buffers as it takes; false ends the thread.
    bool DeliverSample(IMFSample* sample, REFERENCE_TIME start, REFERENCE_TIME stop);
    // The filter is stopping or flushing: a refused delivery is no failure then.
    bool Stopping();

    CMFTAudioTransformFilter* m_pOwner;
};

// How long the end of the stream waits for the drain and for the delivery, and the buffer count
// asked for when downstream names none.
struct MFTAudioFilterTimes {
    DWORD drain;
    DWORD delivery;
    LONG buffers;
};

class CMFTAudioTransformFilter : public CTransformFilter {
public:
    ~CMFTAudioTransformFilter() override;

    CBasePin* GetPin(int n) override;

    HRESULT CheckInputType(const CMediaType* mtIn) override;
    HRESULT CheckTransform(const CMediaType*, const CMediaType*) override { return S_OK; }
    HRESULT DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pProp) override;
    HRESULT GetMediaType(int iPosition, CMediaType* pMediaType) override;
    HRESULT StartStreaming() override;
    HRESULT StopStreaming() override;
    HRESULT BreakConnect(PIN_DIRECTION) override { return S_OK; }
    HRESULT CompleteConnect(PIN_DIRECTION direction, IPin* pReceivePin) override;
    HRESULT Receive(IMediaSample* pSample) override;
    HRESULT EndOfStream() override;
    HRESULT BeginFlush() override;
    HRESULT EndFlush() override;
    HRESULT Stop() override;

protected:
    CMFTAudioTransformFilter(REFCLSID clsid, const MFTAudioFilterTimes& times);
    // Media Foundation's start-up and the wrapper; the failure of either, or of making the event.
    HRESULT Start(const std::function<CMFTAudioTransformWrapper*(HRESULT*)>& makeWrapper);
    // Failures of the transform and of delivery abort the graph's run (EC_ERRORABORT with the
    // failure) instead of ending a thread quietly.
    void ReportFailures();

    CMFTAudioTransformWrapper* m_pWrapper = nullptr;  // one reference, released with the filter

private:
    friend class CMFTAudioTransformOutputPin;
    void ReportFailure(HRESULT hr);

    MFTAudioFilterTimes m_times;
    bool m_started = false;  // MFStartup succeeded
    CCritSec m_flushLock;
    std::atomic<bool> m_flushing{false};
    HANDLE m_hDeliveryDone = nullptr;  // manual reset
    bool m_reportFailures = false;
    std::atomic<bool> m_failureReported{false};
};
