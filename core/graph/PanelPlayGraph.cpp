// The panel players' graph, transport, positions and events: building the parts every such player
// has, states, seeks with the VMR-7 bracket, frame and GOP steps, and the graph's events; and the
// tear-down.

#include "core/graph/PanelPlayGraph.h"

#include "com/ComPtr.h"
#include "com/ObjBase.h"
#include "core/codecs/MakerCodecs.h"
#include "core/graph/GraphPins.h"
#include "core/graph/PlayerRenderers.h"
#include "core/text/StatusText.h"
#include "dshow/base/DmoWrapper.h"
#include "dshow/base/Errors.h"
#include "dshow/base/Guids.h"
#include "ui/WinUser.h"
#include "win32/Kernel.h"

#include <cstdio>

namespace {

constexpr DWORD kStateWait = 5000;
constexpr PlayGraphTraits kPanelPlayerTraits{false, false, false, 250, 1};
constexpr LONG kDeviceRemoved = 1617;
constexpr LONG kDeviceRemovedCode = 31;

std::string DecoderText(const char* format, const char* kind, const char* name, const CLSID& clsid)
{
    char guid[40] = {};
    StringFromGUID2(clsid, guid, int(sizeof guid));
    char text[1024];
    std::snprintf(text, sizeof text, format, kind, name ? name : "", guid);
    return text;
}

} // namespace

CPanelPlayGraph::CPanelPlayGraph(const PlayGraphVideoCodec& codec) : CPlayGraph(kPanelPlayerTraits), m_codec(codec) {}

CPanelPlayGraph::~CPanelPlayGraph()
{
    if (m_pEvents)
        m_pEvents->SetNotifyWindow(0, 0, 0);
    if (m_pControl)
        m_pControl->Stop();
    ReleaseRendererControls(false);
    ReleaseRendererControls(true);
    ReleaseInterface(m_pVideoRenderer);
    ReleaseInterface(m_pPanelRenderer);
    ReleaseInterface(m_pAudioRenderer);
    ReleaseInterface(m_pControl);
    ReleaseInterface(m_pEvents);
    ReleaseInterface(m_pSeeking);
    ReleaseInterface(m_pGraph);
    ReleaseInterface(m_pRendererIn);
    ReleaseInterface(m_pDecoderOut);
    ReleaseInterface(m_pDecoder);
    ReleaseInterface(m_pPanelFilter);
}

HRESULT CPanelPlayGraph::Fail(HRESULT hr, const std::string& text)
{
    m_lastError = text;
    return hr;
}

// ---- Building

HRESULT CPanelPlayGraph::CreateGraph(const char* seekingText)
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

HRESULT CPanelPlayGraph::AddVideoRenderer(int32_t type)
{
    m_rendererType = type;
    if (!m_wantVideo)
        return S_OK;
    HRESULT hr;
    if (FAILED(hr = CreateVideoRenderer(&m_pVideoRenderer, type)))
        return Fail(hr, "Could not add renderer");
    if (FAILED(hr = ConfigureRenderer(type, m_pVideoRenderer, false)))
        return Fail(hr, "Could not initialise video renderer");
    return S_OK;
}

HRESULT CPanelPlayGraph::CreateAudioRenderer(IBaseFilter** renderer)
{
    if (SUCCEEDED(CoCreateInstance(CLSID_DSoundRender, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(renderer))))
        return S_OK;
    return CoCreateInstance(CLSID_AudioRender, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(renderer));
}

HRESULT CPanelPlayGraph::UseAudioClock(IBaseFilter* renderer)
{
    CComQIPtr<IReferenceClock> clock(renderer);
    CComQIPtr<IMediaFilter> filter(m_pGraph);
    const HRESULT hr = clock && filter ? filter->SetSyncSource(clock) : E_NOINTERFACE;
    return FAILED(hr) ? Fail(hr, "Could not set the reference clock") : S_OK;
}

HRESULT CPanelPlayGraph::AddVideoDecoder(const CLSID& clsid, const char* name)
{
    HRESULT hr;
    if (clsid == *m_codec.quickSync) {
        m_quickSync = true;
        if (FAILED(hr = CreateMakerCodec(clsid, &m_pDecoder)))
            return Fail(hr, "Failed to load Intel QuickSync video decoder. Try reinstalling KOBU Pro.");
    } else {
        m_quickSync = false;
        hr = CoCreateInstance(clsid, nullptr, CLSCTX_ALL, IID_PPV_ARGS(&m_pDecoder));
        if (hr == REGDB_E_CLASSNOTREG)
            hr = CoCreateInstance(clsid, nullptr, CLSCTX_ALL, IID_PPV_ARGS(&m_pDecoder));
        if (hr == E_NOINTERFACE) {
            // A DirectX media object: through the DMO wrapper filter.
            CComPtr<IBaseFilter> wrapper;
            if (SUCCEEDED(
                    CoCreateInstance(CLSID_DMOWrapperFilter, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&wrapper)))) {
                CComQIPtr<IDMOWrapperFilter> init(wrapper);
                if (init && SUCCEEDED(init->Init(clsid, DMOCATEGORY_VIDEO_DECODER))) {
                    m_pDecoder = wrapper.Detach();
                    hr = S_OK;
                }
            }
        }
        if (FAILED(hr))
            return Fail(hr, FormatThirdPartyLoadError(clsid, name, (std::string(m_codec.kind) + " video decoder").c_str()));
    }
    if (FAILED(hr = m_pGraph->AddFilter(m_pDecoder, m_codec.filterName)))
        return Fail(hr, std::string("Could not add third-party ") + m_codec.kind + " video decoder");
    return S_OK;
}

HRESULT CPanelPlayGraph::ConnectVideoChain(IBaseFilter* reader, const CLSID& clsid, const char* name)
{
    if (!m_wantVideo)
        return S_OK;
    HRESULT hr;
    if (FAILED(hr = ConnectFiltersDirect(m_pGraph, reader, m_pDecoder)))
        return Fail(hr, DecoderText("Could not connect video to third-party %s video decoder filter:\r\n\r\n"
                                    "Name:\t%s\r\nGUID:\t%s",
                                    m_codec.kind, name, clsid));
    if (FAILED(hr = FindFilterPin(m_pDecoder, PINDIR_OUTPUT, &m_pDecoderOut)))
        return Fail(hr, DecoderText("Could not find an output pin for third-party %s video decoder filter:"
                                    "\r\n\r\nName:\t%s\r\nGUID:\t%s",
                                    m_codec.kind, name, clsid));
    hr = ConnectPinToFilterDirect(m_pGraph, m_pDecoderOut, m_pVideoRenderer);
    if (hr == VFW_E_CANNOT_CONNECT || hr == VFW_E_NO_ACCEPTABLE_TYPES) {
        if (IsVmr7Renderer(m_rendererType))
            return Fail(E_FAIL, "The third-party video decoder and the VMR7 renderer could not find a mutually "
                                "agreeable media type.\n\nThe VMR7 renderer is more limited and is not "
                                "recommended, so the easiest solution is to select a different renderer in "
                                "Tools>Options>Rendering.\n\nAlternatively, you could try selecting a different "
                                "video decoder in Tools>Options>Video\xC2\xA0"
                                "Decoders, or try checking the properties of the video decoder.");
        return Fail(E_FAIL, "The third-party video decoder and the renderer could not find a mutually agreeable "
                            "media type.\n\nThe easiest solution is to try selecting a different video decoder in "
                            "Tools>Options>Video\xC2\xA0"
                            "Decoders. Alternatively you could try checking the properties of the video "
                            "decoder but this usually requires more expertise.");
    }
    if (FAILED(hr))
        return Fail(hr, "Could not connect to video renderer.");
    if (FAILED(m_pDecoderOut->ConnectedTo(&m_pRendererIn)))
        m_pRendererIn = nullptr;
    return S_OK;
}

HRESULT CPanelPlayGraph::ReadDuration()
{
    HRESULT hr;
    if (FAILED(hr = m_pSeeking->GetDuration(&m_duration)))
        return Fail(hr, "Could not get duration");
    if (m_wantVideo && IsWindowedRenderer(m_rendererType) && FAILED(hr = SetUpWindowed(m_pVideoRenderer, false)))
        return hr;
    return S_OK;
}

HRESULT CPanelPlayGraph::FinishBuild()
{
    HRESULT hr;
    if (FAILED(hr = SetAspectMode(false)) || FAILED(hr = SetAspectMode(true)))
        return Fail(hr, "Could not set aspect ratio mode");
    if (FAILED(hr = m_pEvents->SetNotifyWindow(reinterpret_cast<OAHWND>(m_hNotifyWnd), LONG(m_notifyMessage), 0)))
        return Fail(hr, "Could not set notify hwnd");
    return m_pEvents->CancelDefaultHandling(EC_DISPLAY_CHANGED);
}

// ---- Transport

HRESULT CPanelPlayGraph::GetState(OAFilterState* state)
{
    return m_pControl ? m_pControl->GetState(500, state) : E_NOINTERFACE;
}

HRESULT CPanelPlayGraph::Run()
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

HRESULT CPanelPlayGraph::Stop()
{
    if (!m_pControl)
        return E_NOINTERFACE;
    HRESULT hr = m_pControl->Stop();
    OAFilterState state;
    for (int i = 0; i < 2 && hr != S_OK; ++i)
        hr = m_pControl->GetState(kStateWait, &state);
    return hr;
}

std::string CPanelPlayGraph::PauseFailureText() { return "Failed to get paused graph state"; }

// Up to two waits of five seconds for the paused state; an intermediate last answer counts.
HRESULT CPanelPlayGraph::WaitPaused()
{
    OAFilterState state;
    HRESULT hr = E_FAIL;
    for (int i = 0; i < 2 && hr != S_OK && hr != VFW_S_STATE_INTERMEDIATE; ++i)
        hr = m_pControl->GetState(kStateWait, &state);
    if (hr != S_OK && hr != VFW_S_STATE_INTERMEDIATE)
        return Fail(FAILED(hr) ? hr : E_FAIL, PauseFailureText());
    return S_OK;
}

HRESULT CPanelPlayGraph::Pause()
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

HRESULT CPanelPlayGraph::PauseAndConfirm()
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

HRESULT CPanelPlayGraph::PauseAndSyncMeta()
{
    if (!m_pControl)
        return E_NOINTERFACE;
    int64_t position = 0;
    PanelFramePosition(&position);
    if (m_pVideoDisplay) {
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
        if (SUCCEEDED(shot) && PanelPositionAt(time, &aligned))
            position = aligned;
    }
    if (const HRESULT hr = PauseAndConfirm(); FAILED(hr))
        return hr;
    SeekToTime(position);
    return S_OK;
}

HRESULT CPanelPlayGraph::PauseAndRefresh()
{
    if (!m_pControl)
        return E_NOINTERFACE;
    if (const HRESULT hr = PauseAndConfirm(); FAILED(hr))
        return hr;
    return PlaceReaderOnLastFrame();
}

HRESULT CPanelPlayGraph::SeekToTime(int64_t position)
{
    if (!m_pSeeking)
        return Fail(E_NOINTERFACE, "Could not set position");
    LONGLONG at = position < 0 ? 0 : position;
    const HRESULT hr = m_pSeeking->SetPositions(&at, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning);
    return FAILED(hr) ? Fail(hr, "Could not set position") : hr;
}

HRESULT CPanelPlayGraph::SetPosition(int64_t position)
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

HRESULT CPanelPlayGraph::Step(bool gop, bool forward)
{
    const bool bracket = IsVmr7Renderer(m_rendererType) && m_pControl;
    if (bracket) {
        Stop();
        RecueReader();
    }
    const HRESULT hr = StepReader(gop, forward);
    if (bracket) {
        m_pControl->Pause();
        Sleep(0);
        WaitPaused();
    }
    return hr;
}

HRESULT CPanelPlayGraph::StepGop(bool forward) { return Step(true, forward); }

HRESULT CPanelPlayGraph::StepFrame(bool forward) { return Step(false, forward); }

HRESULT CPanelPlayGraph::Recue() { return RecueReader(); }

HRESULT CPanelPlayGraph::GetLength(int64_t* length)
{
    *length = m_duration;
    return S_OK;
}

HRESULT CPanelPlayGraph::GetCapabilities(DWORD* capabilities)
{
    if (!m_pSeeking)
        return E_NOINTERFACE;
    const HRESULT hr = m_pSeeking->GetCapabilities(capabilities);
    return FAILED(hr) ? Fail(hr, "Could not get capabilities") : hr;
}

bool CPanelPlayGraph::ProcessEvents(LONG* code, LONG_PTR* parameter)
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
