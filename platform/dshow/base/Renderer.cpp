/*
 * Presents media samples from one input pin at their time on the graph clock. The streaming thread
 * enters through the pin's Receive, which stores the sample as the single pending one, waits until
 * it is due, draws it and then reports an end of stream that was held back for it. Stop, Pause,
 * Run and the flush calls may come from other threads and steer that wait through m_bAbort,
 * m_bStreaming and a wake counter. m_InterfaceLock guards state changes and is taken before
 * m_RendererLock, which guards the pending sample; neither may be held during the wait.
 */
#include "dshow/base/Renderer.h"

#include <chrono>
#include <cstring>

// ---------------------------------------------------------------------------------------------
// CBaseRenderer

CBaseRenderer::CBaseRenderer(REFCLSID RenderClass, LPCTSTR pName, LPUNKNOWN pUnk, HRESULT* phr)
    : CBaseFilter(pName, pUnk, &m_InterfaceLock, RenderClass, phr)
{
    Ready();
}

CBaseRenderer::~CBaseRenderer()
{
    ClearPendingSample();
    delete m_pInputPin;
    if (m_pPosition)
        delete m_pPosition;
}

HRESULT CBaseRenderer::NonDelegatingQueryInterface(REFIID riid, void** ppv)
{
    if (riid == IID_IMediaSeeking || riid == IID_IMediaPosition)
        return GetMediaPositionInterface(riid, ppv);
    return CBaseFilter::NonDelegatingQueryInterface(riid, ppv);
}

HRESULT CBaseRenderer::GetMediaPositionInterface(REFIID riid, void** ppv)
{
    CheckPointer(ppv, E_POINTER);
    CAutoLock lock(&m_ObjectCreationLock);
    if (!m_pPosition) {
        HRESULT hr = S_OK;
        m_pPosition = new (std::nothrow) CRendererPosPassThru("Renderer CPosPassThru", GetOwner(), &hr, GetPin(0));
        if (!m_pPosition)
            return E_OUTOFMEMORY;
    }
    return m_pPosition->NonDelegatingQueryInterface(riid, ppv);
}

int CBaseRenderer::GetPinCount() { return GetPin(0) ? 1 : 0; }

// Makes the pin on first use and hands it out without a reference; FindPin adds one for its
// caller.
CBasePin* CBaseRenderer::GetPin(int n)
{
    CAutoLock lock(&m_ObjectCreationLock);
    if (n != 0)
        return nullptr;
    if (!m_pInputPin) {
        HRESULT hr = S_OK;
        m_pInputPin = new (std::nothrow) CRendererInputPin(this, &hr, "In");
        if (m_pInputPin && FAILED(hr)) {
            delete m_pInputPin;
            m_pInputPin = nullptr;
        }
    }
    return m_pInputPin;
}

HRESULT CBaseRenderer::FindPin(LPCSTR Id, IPin** ppPin)
{
    CheckPointer(ppPin, E_POINTER);
    CheckPointer(Id, E_POINTER);
    if (std::strcmp(Id, "In") == 0) {
        *ppPin = GetPin(0);
        if (!*ppPin)
            return VFW_E_NOT_FOUND;
        (*ppPin)->AddRef();
        return S_OK;
    }
    *ppPin = nullptr;
    return VFW_E_NOT_FOUND;
}

void CBaseRenderer::WakeStreamingThread()
{
    {
        std::lock_guard<std::mutex> guard(m_waitMutex);
        // The counter changes under the mutex under which the waiter reads it, so a wake that
        // falls between the waiter's checks and its sleep still ends that sleep.
        ++m_waitGeneration;
    }
    m_waitCond.notify_all();
}

void CBaseRenderer::SetAbortSignal(BOOL bAbort)
{
    m_bAbort = bAbort;
    if (bAbort)
        WakeStreamingThread();
}

HRESULT CBaseRenderer::Stop()
{
    CAutoLock lock(&m_InterfaceLock);
    if (m_State == State_Stopped)
        return S_OK;
    if (!m_pInputPin || !m_pInputPin->IsConnected()) {
        m_State = State_Stopped;
        return S_OK;
    }
    CBaseFilter::Stop();
    // Releases a streaming thread that waits to present a sample.
    SetAbortSignal(TRUE);
    StopStreaming();
    ClearPendingSample();
    m_bEOS = FALSE;
    m_bEOSDelivered = FALSE;
    Ready();
    return S_OK;
}

HRESULT CBaseRenderer::Pause()
{
    CAutoLock lock(&m_InterfaceLock);
    FILTER_STATE oldState = m_State;
    if (oldState == State_Paused)
        return CompleteStateChange(State_Paused);
    if (!m_pInputPin || !m_pInputPin->IsConnected()) {
        Ready();
        return CBaseFilter::Pause();
    }
    if (oldState == State_Stopped) {
        // Stop leaves this flag set. It is cleared before the base class pause can let data flow,
        // or the first sample's wait would give up at once.
        m_bAbort = FALSE;
        m_bEOS = FALSE;
        m_bEOSDelivered = FALSE;
    }
    HRESULT hr = CBaseFilter::Pause();
    if (FAILED(hr))
        return hr;
    if (oldState == State_Running)
        StopStreaming();
    // A thread in a timed wait looks again, finds m_bStreaming off and holds its sample until the
    // next run or an abort.
    WakeStreamingThread();
    return CompleteStateChange(oldState);
}

HRESULT CBaseRenderer::Run(REFERENCE_TIME StartTime)
{
    CAutoLock lock(&m_InterfaceLock);
    FILTER_STATE oldState = m_State;
    if (oldState == State_Running)
        return S_OK;
    if (!m_pInputPin || !m_pInputPin->IsConnected()) {
        CBaseFilter::Run(StartTime);
        m_State = State_Running;
        return S_OK;
    }
    Ready();
    HRESULT hr = CBaseFilter::Run(StartTime);
    if (FAILED(hr))
        return hr;
    // Comes after the base class Run, because once m_bStreaming is set the waiting thread adds
    // m_tStart to its sample's time.
    StartStreaming();
    return S_OK;
}

HRESULT CBaseRenderer::CompleteStateChange(FILTER_STATE OldState)
{
    // Paused again after a flush: not ready until the new sample is there, or a pause that follows
    // a seek would report the picture from before it.
    if (!m_pInputPin || !m_pInputPin->IsConnected() || IsEndOfStream() || HasAReceivedSample() ||
        OldState == State_Running) {
        Ready();
        return S_OK;
    }
    // S_FALSE tells the caller that the pause is still under way; Receive or EndOfStream completes
    // it with Ready.
    NotReady();
    return S_FALSE;
}

HRESULT CBaseRenderer::GetState(DWORD dwMSecs, FILTER_STATE* State)
{
    CheckPointer(State, E_POINTER);
    // No lock is taken: waiting under m_InterfaceLock would keep out PrepareReceive, whose sample
    // is what ends the wait.
    if (!m_evComplete.Wait(dwMSecs)) {
        *State = m_State;
        return VFW_S_STATE_INTERMEDIATE;
    }
    *State = m_State;
    return S_OK;
}

HRESULT CBaseRenderer::StartStreaming()
{
    {
        CAutoLock lock(&m_RendererLock);
        if (m_bStreaming)
            return S_OK;
        m_bStreaming = TRUE;
        OnStartStreaming();
    }
    WakeStreamingThread();
    // An end of stream that came while paused is reported now, unless a sample is still due.
    if (!m_pMediaSample)
        return SendEndOfStream();
    return S_OK;
}

HRESULT CBaseRenderer::StopStreaming()
{
    CAutoLock lock(&m_RendererLock);
    if (m_bStreaming) {
        m_bStreaming = FALSE;
        OnStopStreaming();
    }
    return S_OK;
}

BOOL CBaseRenderer::HasAReceivedSample()
{
    CAutoLock lock(&m_RendererLock);
    return m_pMediaSample ? TRUE : FALSE;
}

IMediaSample* CBaseRenderer::GetCurrentSample()
{
    CAutoLock lock(&m_RendererLock);
    // The reference is added under the lock, before another thread can release the sample; the
    // caller has to release it.
    if (m_pMediaSample)
        m_pMediaSample->AddRef();
    return m_pMediaSample;
}

void CBaseRenderer::ClearPendingSample()
{
    CAutoLock lock(&m_RendererLock);
    if (m_pMediaSample) {
        m_pMediaSample->Release();
        m_pMediaSample = nullptr;
    }
}

HRESULT CBaseRenderer::CompleteConnect(IPin*)
{
    return S_OK;
}

HRESULT CBaseRenderer::BreakConnect()
{
    ClearPendingSample();
    m_bEOS = FALSE;
    m_bEOSDelivered = FALSE;
    return S_OK;
}

HRESULT CBaseRenderer::Active()
{
    return S_OK;
}

HRESULT CBaseRenderer::Inactive()
{
    if (m_pPosition)
        m_pPosition->ResetMediaTime();
    ClearPendingSample();
    return S_OK;
}

// An override answers S_OK to present at once, S_FALSE to wait for the start time, or a failure to
// have the sample dropped.
HRESULT CBaseRenderer::ShouldDrawSampleNow(IMediaSample*, REFERENCE_TIME*, REFERENCE_TIME*) { return S_FALSE; }

HRESULT CBaseRenderer::GetSampleTimes(IMediaSample* pMediaSample, REFERENCE_TIME* pStartTime, REFERENCE_TIME* pEndTime)
{
    // An untimed sample is presented at once.
    if (FAILED(pMediaSample->GetTime(pStartTime, pEndTime)))
        return S_OK;
    if (!m_pClock)
        return S_OK;
    return ShouldDrawSampleNow(pMediaSample, pStartTime, pEndTime);
}

HRESULT CBaseRenderer::PrepareReceive(IMediaSample* pMediaSample)
{
    CAutoLock lock(&m_InterfaceLock);
    m_bInReceive = TRUE;
    // The call is qualified because the pin's own Receive leads back here and would recurse
    // without end.
    HRESULT hr = m_pInputPin->CBaseInputPin::Receive(pMediaSample);
    if (hr != S_OK) {
        m_bInReceive = FALSE;
        return hr;
    }
    // A sample that carries a new type switches the renderer to it.
    AM_SAMPLE2_PROPERTIES* pProps = m_pInputPin->SampleProps();
    if ((pProps->dwSampleFlags & AM_SAMPLE_TYPECHANGED)) {
        AM_MEDIA_TYPE* pmt = nullptr;
        if (pMediaSample->GetMediaType(&pmt) == S_OK && pmt) {
            CMediaType mt(*pmt);
            DeleteMediaType(pmt);
            // The pin passes the type on to the renderer's SetMediaType, so both have the new
            // format before the sample is timed or drawn.
            hr = m_pInputPin->SetMediaType(&mt);
            if (FAILED(hr)) {
                m_bInReceive = FALSE;
                return hr;
            }
        }
    }
    CAutoLock lockRenderer(&m_RendererLock);
    if (m_pMediaSample) {
        m_bInReceive = FALSE;
        return E_UNEXPECTED;
    }
    if (m_bEOS) {
        m_bInReceive = FALSE;
        return VFW_E_SAMPLE_REJECTED_EOS;
    }
    REFERENCE_TIME start = 0, end = 0;
    hr = GetSampleTimes(pMediaSample, &start, &end);
    if (FAILED(hr)) {
        // Too late or not wanted: dropped without complaint.
        m_bInReceive = FALSE;
        return VFW_E_SAMPLE_REJECTED;
    }
    m_bRenderNow = hr == S_OK;
    m_rtRenderAt = start;
    m_pMediaSample = pMediaSample;
    m_pMediaSample->AddRef();
    return S_OK;
}

// Returns S_OK when the sample may be presented and VFW_E_STATE_CHANGED when aborted. While paused
// it sleeps without a time limit. After a wake it starts over from the abort check, since the
// state, the clock and the start time may have changed.
HRESULT CBaseRenderer::WaitForRenderTime()
{
    OnWaitStart();
    HRESULT hr = S_OK;
    std::unique_lock<std::mutex> guard(m_waitMutex);
    for (;;) {
        if (m_bAbort) {
            hr = VFW_E_STATE_CHANGED;
            break;
        }
        if (m_bStreaming) {
            if (m_bRenderNow || !m_pClock)
                break;
            REFERENCE_TIME now = 0;
            if (FAILED(m_pClock->GetTime(&now)))
                break;
            // A run started at 50,000,000 with a sample at 400,000 gives 50,400,000. If the clock
            // reads 50,399,000, 1,000 units remain and the wait below lasts up to 101
            // microseconds.
            REFERENCE_TIME due = m_tStart.m_time + m_rtRenderAt;
            if (now >= due)
                break;
            // The clock may not be the system's: look again at least every 10 ms.
            REFERENCE_TIME wait = due - now;
            if (wait > 10 * MILLISECONDS)
                wait = 10 * MILLISECONDS;
            LONG generation = m_waitGeneration;
            m_waitCond.wait_for(guard, std::chrono::microseconds(wait / 10 + 1),
                                [&] { return m_waitGeneration != generation; });
            continue;
        }
        LONG generation = m_waitGeneration;
        m_waitCond.wait(guard, [&] { return m_waitGeneration != generation; });
    }
    guard.unlock();
    OnWaitEnd();
    return hr;
}

HRESULT CBaseRenderer::Receive(IMediaSample* pSample)
{
    CheckPointer(pSample, E_POINTER);
    HRESULT hr = PrepareReceive(pSample);
    if (FAILED(hr) || hr == S_FALSE) {
        // A dropped sample counts as success for the upstream filter, which might otherwise stop
        // sending; S_FALSE and other failures go back as they are.
        if (hr == VFW_E_SAMPLE_REJECTED)
            return S_OK;
        return hr;
    }

    // While paused, a sample can be shown as a still picture, and its arrival completes the pause.
    // It then stays pending for Run.
    if (m_State == State_Paused) {
        PrepareRender();
        {
            CAutoLock lock(&m_RendererLock);
            OnReceiveFirstSample(pSample);
        }
        Ready();
    }

    hr = WaitForRenderTime();
    // The callers that raise the abort also clear the pending sample, so nothing is released here.
    if (FAILED(hr)) {
        m_bInReceive = FALSE;
        return S_OK;
    }
    PrepareRender();
    m_bInReceive = FALSE;

    {
        // The wait ran without these locks, so a stop or flush may have come in between. Both are
        // checked for here, and the locks then keep them out until the drawing is done.
        CAutoLock lock(&m_InterfaceLock);
        if (m_State == State_Stopped)
            return S_OK;
        CAutoLock lockRenderer(&m_RendererLock);
        if (!m_pMediaSample)
            return S_OK;  // flushed meanwhile
        hr = Render(m_pMediaSample);
    }
    // Cleared before the end-of-stream check: an end that arrived earlier was held back by the
    // sample and goes out now, while one that comes in between reports itself and the delivered
    // flag stops a second report.
    ClearPendingSample();
    {
        CAutoLock lock(&m_InterfaceLock);
        SendEndOfStream();
    }
    return hr;
}

HRESULT CBaseRenderer::Render(IMediaSample* pMediaSample)
{
    if (!pMediaSample)
        return E_UNEXPECTED;
    if (m_pPosition) {
        REFERENCE_TIME start = 0, stop = 0;
        if (SUCCEEDED(pMediaSample->GetTime(&start, &stop))) {
            // Sample times count from the segment start: in a segment that starts at 100,000,000,
            // a sample at 400,000 is at position 100,400,000.
            REFERENCE_TIME segment = m_pInputPin->CurrentStartTime();
            m_pPosition->RegisterMediaTime(start + segment, stop + segment);
        }
    }
    OnRenderStart(pMediaSample);
    HRESULT hr = DoRenderSample(pMediaSample);
    OnRenderEnd(pMediaSample);
    return hr;
}

HRESULT CBaseRenderer::EndOfStream()
{
    if (m_State == State_Stopped)
        return S_OK;
    m_bEOS = TRUE;
    // A pause waiting for data is complete: there will be none.
    if (m_State == State_Paused)
        Ready();
    if (HasAReceivedSample())
        return S_OK;  // reported once the last sample is presented
    if (m_bStreaming)
        return SendEndOfStream();
    return S_OK;
}

HRESULT CBaseRenderer::SendEndOfStream()
{
    // May be called after each sample: the event goes out once, while streaming, until a flush, a
    // stop or a disconnect clears the flags.
    if (!m_bEOS || m_bEOSDelivered || !m_bStreaming)
        return S_OK;
    return NotifyEndOfStream();
}

HRESULT CBaseRenderer::NotifyEndOfStream()
{
    m_bEOSDelivered = TRUE;
    if (m_pPosition)
        m_pPosition->EOS();
    return NotifyEvent(EC_COMPLETE, S_OK, reinterpret_cast<LONG_PTR>(static_cast<IBaseFilter*>(this)));
}

HRESULT CBaseRenderer::ResetEndOfStream()
{
    m_bEOS = FALSE;
    m_bEOSDelivered = FALSE;
    return S_OK;
}

HRESULT CBaseRenderer::BeginFlush()
{
    // The picture from before the flush no longer completes the pause; the first sample after it
    // does.
    if (m_State == State_Paused)
        NotReady();
    SetAbortSignal(TRUE);
    ClearPendingSample();
    return S_OK;
}

HRESULT CBaseRenderer::EndFlush()
{
    if (m_pPosition)
        m_pPosition->ResetMediaTime();
    m_bAbort = FALSE;
    return S_OK;
}

// ---------------------------------------------------------------------------------------------
// CRendererInputPin

CRendererInputPin::CRendererInputPin(CBaseRenderer* pRenderer, HRESULT* phr, LPCSTR pPinName)
    : CBaseInputPin("Renderer pin", pRenderer, &pRenderer->m_InterfaceLock, phr, pPinName), m_pRenderer(pRenderer)
{
}

HRESULT CRendererInputPin::EndOfStream()
{
    CAutoLock lock(&m_pRenderer->m_InterfaceLock);
    // An end of stream that comes during a flush must not set m_bEOS, or PrepareReceive would
    // reject the samples that follow.
    HRESULT hr = CheckStreaming();
    if (hr != S_OK)
        return hr;
    return m_pRenderer->EndOfStream();
}

HRESULT CRendererInputPin::BeginFlush()
{
    CAutoLock lock(&m_pRenderer->m_InterfaceLock);
    // The pin refuses samples from here on, before the renderer frees the waiting thread, so that
    // thread can't bring in another old sample.
    CBaseInputPin::BeginFlush();
    m_pRenderer->BeginFlush();
    return m_pRenderer->ResetEndOfStream();
}

HRESULT CRendererInputPin::EndFlush()
{
    CAutoLock lock(&m_pRenderer->m_InterfaceLock);
    HRESULT hr = m_pRenderer->EndFlush();
    if (SUCCEEDED(hr))
        hr = CBaseInputPin::EndFlush();
    return hr;
}

// Takes no lock, as the call can block until the sample is due and Stop must be able to get
// m_InterfaceLock meanwhile.
HRESULT CRendererInputPin::Receive(IMediaSample* pSample) { return m_pRenderer->Receive(pSample); }

HRESULT CRendererInputPin::NewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate)
{
    // The lock keeps the segment from changing while Render adds its start to a sample's times.
    CAutoLock lock(&m_pRenderer->m_InterfaceLock);
    return CBaseInputPin::NewSegment(tStart, tStop, dRate);
}

HRESULT CRendererInputPin::BreakConnect()
{
    HRESULT hr = m_pRenderer->BreakConnect();
    if (FAILED(hr))
        return hr;
    return CBaseInputPin::BreakConnect();
}

HRESULT CRendererInputPin::CompleteConnect(IPin* pReceivePin)
{
    HRESULT hr = m_pRenderer->CompleteConnect(pReceivePin);
    if (FAILED(hr))
        return hr;
    return CBaseInputPin::CompleteConnect(pReceivePin);
}

HRESULT CRendererInputPin::SetMediaType(const CMediaType* pmt)
{
    HRESULT hr = CBaseInputPin::SetMediaType(pmt);
    if (FAILED(hr))
        return hr;
    return m_pRenderer->SetMediaType(pmt);
}

HRESULT CRendererInputPin::CheckMediaType(const CMediaType* pmt) { return m_pRenderer->CheckMediaType(pmt); }

HRESULT CRendererInputPin::Active()
{
    HRESULT hr = CBaseInputPin::Active();
    if (FAILED(hr))
        return hr;
    return m_pRenderer->Active();
}

HRESULT CRendererInputPin::Inactive()
{
    // The flag is set here too so that a thread entering Receive now leaves at once.
    m_pRenderer->SetAbortSignal(TRUE);
    HRESULT hr = CBaseInputPin::Inactive();
    // The renderer lets go of its pending sample even when the pin's step failed; the pin's result
    // is what the caller gets.
    m_pRenderer->Inactive();
    return hr;
}
