// The program-stream player's transport: states, seeks, frame and GOP steps, positions and the
// graph's events; and its tear-down.

#include "mpegps/PSPlayGraph.h"

#include "com/ComPtr.h"
#include "core/graph/PlayerRenderers.h"
#include "dshow/base/Errors.h"
#include "mpegps/PSDemultiplexor.h"
#include "mpegps/PSVideoMetaTrans.h"
#include "win32/Kernel.h"

namespace {

constexpr DWORD kStateWait = 5000;
constexpr LONG kDeviceRemoved = 1617;
constexpr LONG kDeviceRemovedCode = 31;
constexpr PlayGraphTraits kPsPlayerTraits{false, false, false, 250, 1};
} // namespace

CPSPlayGraph::CPSPlayGraph() : CPlayGraph(kPsPlayerTraits) {}

CPSPlayGraph::~CPSPlayGraph()
{
    if (m_pEvents)
        m_pEvents->SetNotifyWindow(0, 0, 0);
    if (m_pControl)
        m_pControl->Stop();
    ReleaseRendererControls(false);
    ReleaseRendererControls(true);
    ReleaseInterface(m_pRendererIn);
    ReleaseInterface(m_pVideoRenderer);
    ReleaseInterface(m_pPanelRenderer);
    ReleaseInterface(m_pControl);
    ReleaseInterface(m_pEvents);
    ReleaseInterface(m_pSeeking);
    ReleaseInterface(m_pGraph);
    ReleaseInterface(m_pDecoderOut);
    ReleaseInterface(m_pDecoder);
    if (m_pPanel) {
        m_pPanel->NonDelegatingRelease();
        m_pPanel = nullptr;
    }
    if (m_pReader) {
        m_pReader->NonDelegatingRelease();
        m_pReader = nullptr;
    }
}

HRESULT CPSPlayGraph::GetCapabilities(DWORD* flags)
{
    if (!m_pSeeking)
        return E_NOINTERFACE;
    const HRESULT hr = m_pSeeking->GetCapabilities(flags);
    return FAILED(hr) ? Fail(hr, "Could not get capabilities") : hr;
}

HRESULT CPSPlayGraph::GetLength(int64_t* length)
{
    *length = m_duration;
    return S_OK;
}

HRESULT CPSPlayGraph::GetFrameTime(int64_t* position)
{
    return m_pPanel ? m_pPanel->GetFrameTime(position) : E_NOINTERFACE;
}

HRESULT CPSPlayGraph::GetCurrentPosition(int64_t* position)
{
    return m_pReader ? m_pReader->GetCurrentPosition(position) : E_NOINTERFACE;
}

HRESULT CPSPlayGraph::GetStartPosition(int64_t* position, int32_t* frameIndex)
{
    if (!m_pReader)
        return E_UNEXPECTED;
    if (position)
        *position = m_pReader->StartPosition();
    if (frameIndex)
        *frameIndex = m_pReader->FrameIndex();
    return S_OK;
}

int64_t CPSPlayGraph::GetStreamTime()
{
    if (!m_pReader)
        return 0;
    return (int64_t(m_pReader->FrameIndex()) * m_pReader->FrameTicks() + m_pReader->GopIPts() - m_firstPts) * 1000 / 9;
}

HRESULT CPSPlayGraph::SetStartPosition(int64_t position, int32_t frameIndex)
{
    return m_pReader ? m_pReader->SetStartPosition(position, frameIndex) : E_UNEXPECTED;
}

bool CPSPlayGraph::GetCurrentMetadata(BYTE header[MetaField::Header], BYTE** record, SYSTEMTIME* date,
                                      JpegExifValues* thm)
{
    if (!m_pPanel)
        return false;
    m_pPanel->GetFirstFrameSnapshot(header, record, date);
    if (thm)
        *thm = m_thm;
    return true;
}

HRESULT CPSPlayGraph::GetState(OAFilterState* state)
{
    return m_pControl ? m_pControl->GetState(500, state) : E_NOINTERFACE;
}

// Up to two state queries of five seconds while the result is not S_OK (nor, when accepted,
// VFW_S_CANT_CUE); the last result.
HRESULT CPSPlayGraph::WaitState(HRESULT hr, bool acceptCantCue)
{
    OAFilterState state;
    for (int i = 0; i < 2 && hr != S_OK && !(acceptCantCue && hr == VFW_S_CANT_CUE); ++i)
        hr = m_pControl->GetState(kStateWait, &state);
    return hr;
}

HRESULT CPSPlayGraph::Run()
{
    if (!m_pControl)
        return E_NOINTERFACE;
    const HRESULT hr = m_pControl->Run();
    if (FAILED(hr))
        return Fail(hr, "Could not run filter graph");
    OAFilterState state;
    HRESULT last = hr;
    for (int i = 0; i < 2 && last != S_OK; ++i)
        last = m_pControl->GetState(kStateWait, &state);
    return last;
}

HRESULT CPSPlayGraph::Stop()
{
    if (!m_pControl)
        return E_NOINTERFACE;
    HRESULT hr = m_pControl->Stop();
    OAFilterState state;
    for (int i = 0; i < 2 && hr != S_OK; ++i)
        hr = m_pControl->GetState(kStateWait, &state);
    return hr;
}

HRESULT CPSPlayGraph::PauseGraph()
{
    if (!m_pControl)
        return E_NOINTERFACE;
    OAFilterState state = State_Stopped;
    HRESULT hr = E_FAIL;
    for (int i = 0; i < 2 && hr != S_OK; ++i)
        hr = m_pControl->GetState(kStateWait, &state);
    if (hr == S_OK && state == State_Paused)
        return S_OK;
    if (FAILED(hr = m_pControl->Pause()))
        return Fail(hr, "Could not pause filter graph");
    Sleep(0);
    hr = E_FAIL;
    for (int i = 0; i < 2 && hr != S_OK && hr != VFW_S_CANT_CUE; ++i)
        hr = m_pControl->GetState(kStateWait, &state);
    if (hr != S_OK && hr != VFW_S_CANT_CUE)
        return Fail(hr, "Failed to get paused graph state");
    return hr;
}

HRESULT CPSPlayGraph::Pause() { return PauseGraph(); }

HRESULT CPSPlayGraph::PauseAndSyncMeta()
{
    int64_t position = 0;
    bool found = false;
    if (m_rendererKind != RendererEvr && m_pPanel)
        found = m_pPanel->GetFrameTime(&position) == S_OK;
    HRESULT hr = PauseGraph();
    if (FAILED(hr))
        return hr;
    OAFilterState state = State_Stopped;
    m_pControl->GetState(0, &state);
    if (state != State_Paused)
        return Fail(E_FAIL, "Failed to confirm pause");
    HRESULT result = S_OK;
    if (m_rendererKind == RendererEvr && m_pVideoDisplay) {
        BITMAPINFOHEADER header{};
        header.biSize = sizeof header;
        BYTE* image = nullptr;
        DWORD size = 0;
        LONGLONG time = 0;
        result = m_pVideoDisplay->GetCurrentImage(&header, &image, &size, &time);
        if (image)
            CoTaskMemFree(image);
        found = SUCCEEDED(result) && m_pPanel && m_pPanel->FindPositionAt(time, &position);
    }
    SeekTo(found ? position : 0);
    return result;
}

HRESULT CPSPlayGraph::PauseAndRefresh()
{
    const HRESULT hr = PauseGraph();
    if (FAILED(hr))
        return hr;
    OAFilterState state = State_Stopped;
    m_pControl->GetState(0, &state);
    if (state != State_Paused)
        return Fail(E_FAIL, "Failed to confirm pause");
    if (m_pReader)
        m_pReader->GoToLastFrame();
    return S_OK;
}

HRESULT CPSPlayGraph::Recue()
{
    if (!m_pReader)
        return E_UNEXPECTED;
    return m_pReader->SetStartPosition(m_pReader->StartPosition(), m_pReader->FrameIndex());
}

HRESULT CPSPlayGraph::SeekTo(int64_t position)
{
    if (!m_pSeeking)
        return E_NOINTERFACE;
    LONGLONG at = position < 0 ? 0 : position;
    const HRESULT hr =
        m_pSeeking->SetPositions(&at, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning);
    return FAILED(hr) ? Fail(hr, "Could not set position") : hr;
}

HRESULT CPSPlayGraph::SetPosition(int64_t position)
{
    const bool vmr7 = IsVmr7Renderer(m_rendererKind);
    if (vmr7 && m_pControl)
        Stop();
    const HRESULT hr = SeekTo(position);
    if (vmr7 && m_pControl) {
        Sleep(0);
        WaitState(m_pControl->Pause(), true);
    }
    return hr;
}

HRESULT CPSPlayGraph::StepGop(bool forward)
{
    if (!m_pReader)
        return E_UNEXPECTED;
    const bool vmr7 = IsVmr7Renderer(m_rendererKind) && m_pControl;
    if (vmr7) {
        const int64_t start = m_pReader->StartPosition();
        const int32_t frame = m_pReader->FrameIndex();
        Stop();
        m_pReader->SetStartPosition(start, frame);
    }
    const HRESULT hr = m_pReader->StepGop(forward);
    if (vmr7) {
        Sleep(0);
        WaitState(m_pControl->Pause(), true);
    }
    return hr;
}

HRESULT CPSPlayGraph::StepFrame(bool forward)
{
    if (!m_pReader)
        return E_UNEXPECTED;
    const bool vmr7 = IsVmr7Renderer(m_rendererKind) && m_pControl;
    if (vmr7) {
        const int64_t start = m_pReader->StartPosition();
        const int32_t frame = m_pReader->FrameIndex();
        Stop();
        m_pReader->SetStartPosition(start, frame);
    }
    const HRESULT hr = m_pReader->StepFrame(forward);
    if (vmr7) {
        Sleep(0);
        WaitState(m_pControl->Pause(), true);
    }
    return hr;
}

bool CPSPlayGraph::ProcessEvents(LONG* code, LONG_PTR* parameter)
{
    if (!m_pEvents)
        return false;
    bool report = false, errorAbort = false;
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
            *code = event;
            *parameter = p1;
            if ((p1 & 0xFFFF) == kDeviceRemoved) {
                *code = kDeviceRemovedCode;
                *parameter = 0;
            }
            errorAbort = report = true;
            abortCode = *code;
            abortParameter = *parameter;
            break;
        case EC_DISPLAY_CHANGED: {
            *code = event;
            *parameter = p1;
            if (m_pRendererIn) {
                if (p2 == 0) {
                    report = report || reinterpret_cast<IPin*>(p1) == m_pRendererIn;
                } else {
                    IPin** pins = reinterpret_cast<IPin**>(p1);
                    for (LONG_PTR i = 0; pins && i < p2; ++i)
                        report = report || pins[i] == m_pRendererIn;
                }
            }
            break;
        }
        default:
            break;
        }
        m_pEvents->FreeEventParams(event, p1, p2);
    }
    if (errorAbort) {
        *code = abortCode;
        *parameter = abortParameter;
    }
    return report;
}
