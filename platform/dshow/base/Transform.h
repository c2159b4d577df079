/*
 * Declares a filter that passes samples from one pin to another, with two pin classes as thin
 * adapters around it. The pins take calls from the graph and the neighbouring filters and hand the
 * decisions to virtual methods of CTransformFilter, which a derived class supplies or overrides.
 * The filter in turn delivers through its output pin. Pins and filter reach into one another as
 * friends, and the pins share the filter's locks.
 */
#pragma once
// CTransformFilter: one input, one output, a new output sample for every input sample.

#include "dshow/base/BaseFilter.h"

#include <new>

class CTransformFilter;

// Entry point for samples: it holds the filter's receive lock around Receive and EndOfStream, and
// the filter lock around the flush calls.
class CTransformInputPin : public CBaseInputPin {
    friend class CTransformFilter;

public:
    CTransformInputPin(LPCTSTR pObjectName, CTransformFilter* pTransformFilter, HRESULT* phr, LPCSTR pName);

    HRESULT QueryId(LPSTR* Id) override { return AMGetTaskMemString("In", Id); }

    HRESULT CheckConnect(IPin* pPin) override;
    HRESULT BreakConnect() override;
    HRESULT CompleteConnect(IPin* pReceivePin) override;
    HRESULT CheckMediaType(const CMediaType* mtIn) override;
    HRESULT SetMediaType(const CMediaType* mt) override;

    HRESULT Receive(IMediaSample* pSample) override;
    HRESULT EndOfStream() override;
    HRESULT BeginFlush() override;
    HRESULT EndFlush() override;
    HRESULT NewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate) override;

    HRESULT CheckStreaming() override;
    CMediaType& CurrentMediaType() { return m_mt; }

protected:
    // Plain back pointer without a reference: the filter owns the pin and deletes it in its
    // destructor.
    CTransformFilter* m_pTransformFilter;
};

// Its media types depend on the input's: until the input pin is connected, it offers none and
// refuses connections.
class CTransformOutputPin : public CBaseOutputPin {
    friend class CTransformFilter;

public:
    CTransformOutputPin(LPCTSTR pObjectName, CTransformFilter* pTransformFilter, HRESULT* phr, LPCSTR pName);
    ~CTransformOutputPin() override;

    HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override;
    HRESULT QueryId(LPSTR* Id) override { return AMGetTaskMemString("Out", Id); }

    HRESULT CheckConnect(IPin* pPin) override;
    HRESULT BreakConnect() override;
    HRESULT CompleteConnect(IPin* pReceivePin) override;
    HRESULT DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pProp) override;
    HRESULT CheckMediaType(const CMediaType* mtOut) override;
    HRESULT SetMediaType(const CMediaType* pmt) override;
    HRESULT GetMediaType(int iPosition, CMediaType* pMediaType) override;

    // IQualityControl: the filter may act on the message, else it goes upstream.
    HRESULT Notify(IBaseFilter* pSender, Quality q) override;

    CMediaType& CurrentMediaType() { return m_mt; }

protected:
    CTransformFilter* m_pTransformFilter;
    IUnknown* m_pPosition = nullptr;  // the seeking pass-through, made on first request
};

class CTransformFilter : public CBaseFilter {
public:
    CTransformFilter(LPCTSTR pName, LPUNKNOWN pUnk, REFCLSID clsid);
    ~CTransformFilter() override;

    int GetPinCount() override;
    CBasePin* GetPin(int n) override;
    HRESULT FindPin(LPCSTR Id, IPin** ppPin) override;

    HRESULT Stop() override;
    HRESULT Pause() override;

    // What a transform filter provides.
    virtual HRESULT Transform(IMediaSample* pIn, IMediaSample* pOut);
    // S_OK accepts; the input pin takes other codes, S_FALSE too, as a refusal.
    virtual HRESULT CheckInputType(const CMediaType* mtIn) = 0;
    virtual HRESULT CheckTransform(const CMediaType* mtIn, const CMediaType* mtOut) = 0;
    virtual HRESULT DecideBufferSize(IMemAllocator* pAllocator, ALLOCATOR_PROPERTIES* pprop) = 0;
    virtual HRESULT GetMediaType(int iPosition, CMediaType* pMediaType) = 0;

    // Hooks.
    virtual HRESULT StartStreaming() { return S_OK; }
    // Counterpart of StartStreaming: Pause calls that one on the way out of the stopped state,
    // Stop calls this one, both with the receive lock held and just when the two pins are
    // connected.
    virtual HRESULT StopStreaming() { return S_OK; }
    // The default S_FALSE makes the output pin send the message on upstream.
    virtual HRESULT AlterQuality(Quality q) { (void)q; return S_FALSE; }
    virtual HRESULT SetMediaType(PIN_DIRECTION direction, const CMediaType* pmt) { (void)direction; (void)pmt; return S_OK; }
    virtual HRESULT CheckConnect(PIN_DIRECTION dir, IPin* pPin) { (void)dir; (void)pPin; return S_OK; }
    // The pins ignore this result, so a disconnection cannot be refused here.
    virtual HRESULT BreakConnect(PIN_DIRECTION dir) { (void)dir; return S_OK; }
    virtual HRESULT CompleteConnect(PIN_DIRECTION direction, IPin* pReceivePin) { (void)direction; (void)pReceivePin; return S_OK; }

    // Streaming, called by the input pin.
    virtual HRESULT Receive(IMediaSample* pSample);
    virtual HRESULT EndOfStream();
    virtual HRESULT BeginFlush();
    virtual HRESULT EndFlush();
    virtual HRESULT NewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate);

    CCritSec* pStateLock() { return &m_csFilter; }

protected:
    // An output buffer with the input's times and flags.
    virtual HRESULT InitializeOutputSample(IMediaSample* pSample, IMediaSample** ppOutSample);
    // Pin n of the two a derived filter makes together on the first request (0 input, 1 output,
    // others none); when the output cannot be made the input goes again.
    template <class MakeInput, class MakeOutput>
    CBasePin* PinsMadeTogether(int n, MakeInput makeInput, MakeOutput makeOutput)
    {
        // m_pInput stands for the pair: while it is null neither pin exists, once this block has
        // succeeded both do.
        if (!m_pInput) {
            HRESULT hr = S_OK;
            m_pInput = makeInput(&hr);
            if (!m_pInput)
                return nullptr;
            m_pOutput = makeOutput(&hr);
            if (!m_pOutput) {
                // Back to null, so that the next request tries both pins afresh.
                delete m_pInput;
                m_pInput = nullptr;
            }
        }
        return n == 0 ? static_cast<CBasePin*>(m_pInput) : n == 1 ? m_pOutput : nullptr;
    }

    // Set once the end of stream was sent on, cleared by Stop; Pause reads it.
    BOOL m_bEOSDelivered = FALSE;
    // Makes the next output sample carry a discontinuity; set when Transform returns a success
    // code other than S_OK.
    BOOL m_bSampleSkipped = FALSE;
    // Limits EC_QUALITY_CHANGE to one event between pauses.
    BOOL m_bQualityChanged = FALSE;

    CCritSec m_csFilter;   // the filter lock
    CCritSec m_csReceive;  // held while a sample is received

    friend class CTransformInputPin;
    friend class CTransformOutputPin;
    CTransformInputPin* m_pInput = nullptr;
    CTransformOutputPin* m_pOutput = nullptr;
};
