// The AVCHD player's transport: states, seeks with the VMR-7 bracket, frame and GOP steps,
// positions, the panel's snapshot and the graph's events; and its tear-down.

#include "avchd/AVCPlayGraph.h"

#include "avchd/AvcDemultiplexor.h"
#include "com/ComPtr.h"
#include "core/graph/PlayerRenderers.h"
#include "dshow/Errors.h"
#include "win32/Kernel.h"

namespace {

constexpr DWORD kStateWait = 5000;
constexpr LONG kDeviceRemoved = 1617;
constexpr LONG kDeviceRemovedCode = 31;

} // namespace

CAVCPlayGraph::CAVCPlayGraph() = default;

CAVCPlayGraph::~CAVCPlayGraph()
{
    if (m_pEvents)
        m_pEvents->SetNotifyWindow(0, 0, 0);
    if (m_pControl)
        m_pControl->Stop();
    ReleaseRendererControls(false);
    ReleaseRendererControls(true);
    ReleaseInterface(m_pVideoRenderer);
    ReleaseInterface(m_pPanelRenderer);
    ReleaseInterface(m_pControl);
    ReleaseInterface(m_pEvents);
    ReleaseInterface(m_pSeeking);
    ReleaseInterface(m_pGraph);
    ReleaseInterface(m_pRendererIn);
    ReleaseInterface(m_pDecoderOut);
    ReleaseInterface(m_pDecoder);
    ReleaseInterface(m_pPanelFilter);
    m_pPanel = nullptr;
    if (m_pDemux) {
        m_pDemux->NonDelegatingRelease();
        m_pDemux = nullptr;
    }
}

HRESULT CAVCPlayGraph::GetState(OAFilterState* state)
{
    return m_pControl ? m_pControl->GetState(500, state) : E_NOINTERFACE;
}

HRESULT CAVCPlayGraph::Run()
{
    if (!m_pControl)
        return E_NOINTERFACE;
    HRESULT hr = m_pControl->Run();
    if (FAILED(hr))
        return Fail(hr, "Could not run filter graph");
    OAFilterState state;
    for (int i = 0; i < 2 && hr != S_OK; ++i)
        hr = m_pControl->GetState(kStateWait, &state);
    return hr;
}

HRESULT CAVCPlayGraph::Stop()
{
    if (!m_pControl)
        return E_NOINTERFACE;
    HRESULT hr = m_pControl->Stop();
    OAFilterState state;
    for (int i = 0; i < 2 && hr != S_OK; ++i)
        hr = m_pControl->GetState(kStateWait, &state);
    return hr;
}

// Up to two waits of five seconds for the paused state; an intermediate last answer counts.
HRESULT CAVCPlayGraph::WaitPaused()
{
    OAFilterState state;
    HRESULT hr = E_FAIL;
    for (int i = 0; i < 2 && hr != S_OK && hr != VFW_S_STATE_INTERMEDIATE; ++i)
        hr = m_pControl->GetState(kStateWait, &state);
    if (hr != S_OK && hr != VFW_S_STATE_INTERMEDIATE)
        return Fail(FAILED(hr) ? hr : E_FAIL, "Failed to get paused graph state");
    return S_OK;
}

HRESULT CAVCPlayGraph::Pause()
{
    if (!m_pControl)
        return E_NOINTERFACE;
    OAFilterState state = State_Stopped;
    HRESULT hr = E_FAIL;
    for (int i = 0; i < 2 && hr != S_OK; ++i)
        hr = m_pControl->GetState(kStateWait, &state);
    if (state == State_Paused)
        return hr;
    if (FAILED(hr = m_pControl->Pause()))
        return Fail(hr, "Could not pause filter graph");
    Sleep(0);
    return WaitPaused();
}

HRESULT CAVCPlayGraph::PauseAndConfirm()
{
    HRESULT hr = m_pControl->Pause();
    Sleep(0);
    if (FAILED(hr))
        return Fail(hr, "Could not pause filter graph");
    if (FAILED(hr = WaitPaused()))
        return hr;
    OAFilterState state = State_Stopped;
    m_pControl->GetState(0, &state);
    if (state != State_Paused)
        return Fail(E_FAIL, "Failed to confirm pause");
    return S_OK;
}

HRESULT CAVCPlayGraph::PauseAndSyncMeta()
{
    if (!m_pControl)
        return E_NOINTERFACE;
    int64_t position = 0;
    if (m_pPanel)
        m_pPanel->GetFrameTime(&position);
    if (m_pVideoDisplay && m_pPanel) {
        // The EVR knows the time of the frame on screen; the panel shows the frame of that time.
        BITMAPINFOHEADER header{};
        header.biSize = sizeof header;
        BYTE* image = nullptr;
        DWORD size = 0;
        LONGLONG time = 0;
        const HRESULT shot = m_pVideoDisplay->GetCurrentImage(&header, &image, &size, &time);
        if (image)
            CoTaskMemFree(image);
        int64_t aligned = 0;
        if (SUCCEEDED(shot) && m_pPanel->AlignToFrameTime(time, &aligned))
            position = aligned;
    }
    if (const HRESULT hr = PauseAndConfirm(); FAILED(hr))
        return hr;
    SeekToTime(position);
    return S_OK;
}

HRESULT CAVCPlayGraph::PauseAndRefresh()
{
    if (!m_pControl)
        return E_NOINTERFACE;
    if (const HRESULT hr = PauseAndConfirm(); FAILED(hr))
        return hr;
    return m_pDemux ? m_pDemux->SeekToLastFrame() : E_UNEXPECTED;
}

HRESULT CAVCPlayGraph::SeekToTime(int64_t position)
{
    if (!m_pSeeking)
        return Fail(E_NOINTERFACE, "Could not set position");
    LONGLONG at = position < 0 ? 0 : position;
    const HRESULT hr = m_pSeeking->SetPositions(&at, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning);
    return FAILED(hr) ? Fail(hr, "Could not set position") : hr;
}

HRESULT CAVCPlayGraph::SetPosition(int64_t position)
{
    // The VMR-7 repositions only through a stopped graph.
    const bool bracket = IsVmr7Renderer(m_rendererType) && m_pControl;
    if (bracket)
        Stop();
    const HRESULT hr = SeekToTime(position);
    if (bracket) {
        m_pControl->Pause();
        Sleep(0);
        WaitPaused();
    }
    return hr;
}

HRESULT CAVCPlayGraph::Step(bool gop, bool forward)
{
    if (!m_pDemux)
        return E_UNEXPECTED;
    const bool bracket = IsVmr7Renderer(m_rendererType) && m_pControl;
    if (bracket) {
        Stop();
        m_pDemux->SetStartPosition(m_pDemux->StartPosition(), m_pDemux->FrameIndex());
    }
    const HRESULT hr = gop ? m_pDemux->StepGop(forward) : m_pDemux->StepFrame(forward);
    if (bracket) {
        m_pControl->Pause();
        Sleep(0);
        WaitPaused();
    }
    return hr;
}

HRESULT CAVCPlayGraph::StepGop(bool forward) { return Step(true, forward); }

HRESULT CAVCPlayGraph::StepFrame(bool forward) { return Step(false, forward); }

HRESULT CAVCPlayGraph::Recue()
{
    return m_pDemux ? m_pDemux->SetStartPosition(m_pDemux->StartPosition(), m_pDemux->FrameIndex()) : E_UNEXPECTED;
}

HRESULT CAVCPlayGraph::GetStartPosition(int64_t* position, int32_t* frameIndex)
{
    if (!m_pDemux)
        return E_UNEXPECTED;
    if (position)
        *position = m_pDemux->StartPosition();
    if (frameIndex)
        *frameIndex = m_pDemux->FrameIndex();
    return S_OK;
}

HRESULT CAVCPlayGraph::SetStartPosition(int64_t position, int32_t frameIndex)
{
    return m_pDemux ? m_pDemux->SetStartPosition(position, frameIndex) : E_UNEXPECTED;
}

HRESULT CAVCPlayGraph::GetCurrentPosition(int64_t* position)
{
    return m_pDemux ? m_pDemux->GetCurrentPosition(position) : E_NOINTERFACE;
}

HRESULT CAVCPlayGraph::GetFrameTime(int64_t* position)
{
    return m_pPanel ? m_pPanel->GetFrameTime(position) : E_NOINTERFACE;
}

HRESULT CAVCPlayGraph::GetCapabilities(DWORD* capabilities)
{
    if (!m_pSeeking)
        return E_NOINTERFACE;
    const HRESULT hr = m_pSeeking->GetCapabilities(capabilities);
    return FAILED(hr) ? Fail(hr, "Could not get capabilities") : hr;
}

bool CAVCPlayGraph::GetCurrentMetadata(int64_t* time, int32_t* pictureType, SYSTEMTIME* date, MetaTagTable* tags)
{
    if (!m_pPanel)
        return false;
    const AvcMetaSnapshot s = m_pPanel->Snapshot();
    if (time)
        *time = s.pts90k;
    if (pictureType)
        *pictureType = s.pictureType;
    if (date)
        *date = s.date;
    if (tags)
        *tags = s.tags;
    return true;
}

bool CAVCPlayGraph::ProcessEvents(LONG* code, LONG_PTR* parameter)
{
    if (!m_pEvents || !code || !parameter)
        return false;
    bool report = false, aborted = false;
    LONG abortCode = 0;
    LONG_PTR abortParameter = 0;
    LONG event;
    LONG_PTR p1, p2;
    while (m_pEvents->GetEvent(&event, &p1, &p2, 0) == S_OK) {
        switch (event) {
        case EC_COMPLETE:
        case EC_USERABORT:
            *code = event;
            *parameter = p1;
            report = true;
            break;
        case EC_ERRORABORT:
            // The first error is what the owner hears of, whatever follows it.
            if (!aborted) {
                aborted = true;
                abortCode = (p1 & 0xFFFF) == kDeviceRemoved ? kDeviceRemovedCode : EC_ERRORABORT;
                abortParameter = abortCode == kDeviceRemovedCode ? 0 : p1;
            }
            *code = event;
            *parameter = p1;
            report = true;
            break;
        case EC_DISPLAY_CHANGED: {
            *code = event;
            *parameter = p1;
            bool ours = false;
            if (m_pRendererIn) {
                if (p2 > 0) {
                    IPin** pins = reinterpret_cast<IPin**>(p1);
                    for (LONG_PTR i = 0; pins && i < p2; ++i)
                        ours = ours || pins[i] == m_pRendererIn;
                } else {
                    ours = reinterpret_cast<IPin*>(p1) == m_pRendererIn;
                }
            }
            report = report || ours;
            break;
        }
        default: break;
        }
        m_pEvents->FreeEventParams(event, p1, p2);
    }
    if (aborted) {
        *code = abortCode;
        *parameter = abortParameter;
    }
    return report;
}
