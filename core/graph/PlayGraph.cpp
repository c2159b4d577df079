// What every player does alike with its graph: making it, waiting for its state, draining its
// events for the owner, and its tear-down; and the interface's defaults.

#include "core/graph/PlayGraph.h"

#include "com/ComPtr.h"
#include "com/ObjBase.h"
#include "dshow/base/Errors.h"
#include "dshow/base/Guids.h"

namespace {

constexpr LONG kDeviceRemoved = 1617;   // ERROR_DEVICE_REMOVED

// An EC_DISPLAY_CHANGED names the pin: one pin, or a list of count pins.
bool NamesPin(LONG_PTR p1, LONG_PTR count, IPin* pin)
{
    // A count of zero or less means p1 is itself the pin; otherwise p1 is the address of an array.
    // A null array matches nothing.
    if (count <= 0)
        return reinterpret_cast<IPin*>(p1) == pin;
    IPin** pins = reinterpret_cast<IPin**>(p1);
    for (LONG_PTR i = 0; pins && i < count; ++i)
        if (pins[i] == pin)
            return true;
    return false;
}

} // namespace

CPlayGraph::CPlayGraph(const PlayGraphTraits& traits, const PlayGraphEventRule& eventRule)
    : m_traits(traits), m_eventRule(eventRule)
{
}

// The notification window is detached first, so that stopping the graph posts no more messages to
// the owner. Each interface is tested because building may have failed before it was obtained.
CPlayGraph::~CPlayGraph()
{
    if (m_pEvents)
        m_pEvents->SetNotifyWindow(0, 0, 0);
    if (m_pControl)
        m_pControl->Stop();
    ReleaseRendererControls(false);
    ReleaseRendererControls(true);
}

HRESULT CPlayGraph::ProbeFile(const char*, PlayerFileFacts*) { return S_OK; }

void CPlayGraph::ChoosePanelSize(const PlayerSettings&, int32_t* width, int32_t* height)
{
    *width = 700;
    *height = 100;
}

// Only the aspect values are taken here; a family that uses other settings has to override this.
void CPlayGraph::TakeDisplaySettings(const PlayerSettings& s)
{
    m_forceAspect = s.forceAspect;
    m_aspectCode = s.aspectCode;
}

// Hands the code back unchanged, so a caller can record the text and return in one statement.
HRESULT CPlayGraph::Fail(HRESULT hr, const std::string& text)
{
    m_lastError = text;
    return hr;
}

// On failure the interfaces obtained so far stay in the members. The caller supplies the text for
// the seeking step only.
HRESULT CPlayGraph::CreateGraph(const char* seekingText)
{
    HRESULT hr = CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&m_pGraph));
    if (FAILED(hr))
        return Fail(hr, "Could not create the Filter Graph Manager");
    if (FAILED(hr = m_pGraph->QueryInterface(IID_PPV_ARGS(&m_pControl))))
        return Fail(hr, "Could not create the Media Control object");
    if (FAILED(hr = m_pGraph->QueryInterface(IID_PPV_ARGS(&m_pEvents))))
        return Fail(hr, "Could not create the Media Event object");
    if (FAILED(hr = m_pGraph->QueryInterface(IID_PPV_ARGS(&m_pSeeking))))
        return Fail(hr, seekingText);
    return S_OK;
}

HRESULT CPlayGraph::CreateAudioRenderer(IBaseFilter** renderer)
{
    // A failure here is not reported, since the second renderer is still to be tried; only that
    // one's result reaches the caller, and no error text is set.
    if (SUCCEEDED(CoCreateInstance(CLSID_DSoundRender, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(renderer))))
        return S_OK;
    return CoCreateInstance(CLSID_AudioRender, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(renderer));
}

HRESULT CPlayGraph::UseAudioClock(IBaseFilter* renderer)
{
    CComQIPtr<IReferenceClock> clock(renderer);
    CComQIPtr<IMediaFilter> filter(m_pGraph);
    // The clock is set on the graph manager, which passes it on to its filters. A renderer that
    // offers no reference clock ends in E_NOINTERFACE.
    const HRESULT hr = clock && filter ? filter->SetSyncSource(clock) : E_NOINTERFACE;
    return FAILED(hr) ? Fail(hr, "Could not set the reference clock") : S_OK;
}

// Needs the event interface from CreateGraph(), which is used here without a test.
HRESULT CPlayGraph::FinishBuild()
{
    HRESULT hr;
    if (FAILED(hr = SetAspectMode(false)) || FAILED(hr = SetAspectMode(true)))
        return Fail(hr, "Could not set aspect ratio mode");
    if (FAILED(hr = m_pEvents->SetNotifyWindow(reinterpret_cast<OAHWND>(m_hNotifyWnd), LONG(m_notifyMessage), m_notifyInstance)))
        return Fail(hr, "Could not set notify hwnd");
    // Without this the graph manager would handle a display change itself, and the owner would not
    // get to rebuild the renderers.
    return m_pEvents->CancelDefaultHandling(EC_DISPLAY_CHANGED);
}

// ---- States

HRESULT CPlayGraph::GetState(OAFilterState* state)
{
    return m_pControl ? m_pControl->GetState(500, state) : E_NOINTERFACE;
}

// An initial S_OK or settled answer returns at once and leaves *state unwritten. Error codes do
// not end the loop, so they are retried too. With 3 tries of 200 ms the wait lasts at most about
// 600 ms.
HRESULT CPlayGraph::WaitState(HRESULT first, int tries, DWORD timeout, HRESULT settled, OAFilterState* state)
{
    HRESULT hr = first;
    for (int i = 0; i < tries && hr != S_OK && hr != settled; ++i)
        hr = m_pControl->GetState(LONG(timeout), state);
    return hr;
}

void CPlayGraph::WaitWhileIntermediate(int tries, DWORD timeout)
{
    OAFilterState state = State_Stopped;
    // Any answer other than intermediate ends the wait, a failure included, and the caller is not
    // told which it was.
    for (int i = 0; i < tries && m_pControl->GetState(LONG(timeout), &state) == VFW_S_STATE_INTERMEDIATE; ++i) {
    }
}

HRESULT CPlayGraph::GetCapabilities(DWORD* capabilities)
{
    if (!m_pSeeking)
        return E_NOINTERFACE;
    const HRESULT hr = m_pSeeking->GetCapabilities(capabilities);
    // Other success codes, such as S_FALSE, are passed on and not flattened to S_OK.
    return FAILED(hr) ? Fail(hr, "Could not get capabilities") : hr;
}

// ---- Events

bool CPlayGraph::GetGraphEvent(LONG* code, LONG_PTR* parameter)
{
    if (!m_pEvents || !code || !parameter)
        return false;
    // Null when there is no renderer pin; no display change then counts as the player's own.
    IPin* const watched = WatchedRendererPin();
    bool report = false, aborted = false;
    LONG abortCode = 0;
    LONG_PTR abortParameter = 0;
    LONG event;
    LONG_PTR p1, p2;
    // A timeout of 0 means the loop never blocks. It runs until the queue is empty, because one
    // window message may stand for several events.
    while (m_pEvents->GetEvent(&event, &p1, &p2, 0) == S_OK) {
        switch (event) {
        case EC_COMPLETE:
        case EC_USERABORT:
            *code = event;
            *parameter = p1;
            report = true;
            break;
        case EC_ERRORABORT:
            // One error is what the owner hears of, whatever follows it.
            if (!aborted || m_eventRule.lastErrorWins) {
                // The low 16 bits of an HRESULT made from a Win32 error hold that error:
                // 0x80070651 gives 0x651, which is 1617.
                const bool removed = (p1 & 0xFFFF) == kDeviceRemoved;
                abortCode = removed ? EC_DEVICE_LOST : EC_ERRORABORT;
                abortParameter = removed ? 0 : p1;
            }
            aborted = report = true;
            break;
        case EC_DISPLAY_CHANGED: {
            const bool ours = watched && NamesPin(p1, p2, watched);
            // With this rule set, the outputs can be written although the method returns false, so
            // a caller must go by the return value.
            if (ours || m_eventRule.foreignDisplayChangeWritten) {
                *code = event;
                *parameter = p1;
            }
            // Keeps a true result from an earlier event in the same drain.
            report = report || ours;
            break;
        }
        default: break;
        }
        // Comes after the switch because NamesPin() reads the pin list that this call may release.
        m_pEvents->FreeEventParams(event, p1, p2);
    }
    // Written after the loop so that an error outranks the rest: an abort followed by EC_COMPLETE
    // in one drain is still reported as the abort.
    if (aborted) {
        *code = abortCode;
        *parameter = abortParameter;
    }
    return report;
}

// ---- The interface's defaults

HRESULT CPlayGraph::PauseForDrag(bool running, int64_t position)
{
    if (!running)
        return S_OK;
    // The seek is made while the graph still runs, and the pause is attempted even if it fails. A
    // failed pause is the error returned; otherwise the seek's result is.
    const HRESULT hr = SeekToPosition(position);
    const HRESULT paused = PauseAndSyncMeta();
    return FAILED(paused) ? paused : hr;
}

// Callers get E_NOTIMPL from a family that does not override this, as with Recue() and
// ChangeRenderer().
HRESULT CPlayGraph::PauseAtEnd() { return E_NOTIMPL; }

HRESULT CPlayGraph::Recue() { return E_NOTIMPL; }

// Reports success without writing the outputs, so the caller must give them values beforehand.
HRESULT CPlayGraph::GetStartPosition(int64_t*, int32_t*) { return S_OK; }

HRESULT CPlayGraph::SetStartPosition(int64_t, int32_t) { return S_OK; }

bool CPlayGraph::ReadShownPosition(int64_t* position)
{
    const HRESULT hr = GetShownPosition(position);
    // An S_FALSE answer counts as a read position for a frame-counting player but not for one that
    // counts bytes.
    return m_traits.countsFrames ? SUCCEEDED(hr) : hr == S_OK;
}

HRESULT CPlayGraph::ChangeRenderer(int32_t, bool) { return E_NOTIMPL; }

HRESULT CPlayGraph::PauseAfterRendererChange(bool, int64_t* position)
{
    // This default ignores whether the graph ran. The position is written only after a successful
    // pause, and a failure to read it is not reported.
    const HRESULT hr = Pause();
    if (SUCCEEDED(hr))
        GetReaderPosition(position);
    return hr;
}
