// The panel players' renderers: making and setting up the video and panel renderers, fitting the
// picture and the panel into their areas, the picture on screen, and the rebuilds after a display
// change or a change of the rendering option.

#include "core/graph/PanelPlayGraph.h"

#include "com/ComPtr.h"
#include "com/ObjBase.h"
#include "core/codecs/MakerCodecs.h"
#include "core/graph/GraphPins.h"
#include "core/graph/VideoFitting.h"
#include "dshow/Errors.h"
#include "dshow/Guids.h"
#include "ui/WinUser.h"
#include "win32/Kernel.h"

namespace {

bool IsWindowed(int32_t type) { return type == RendererVmr7Windowed || type == RendererVmr9Windowed; }
bool IsVmr7(int32_t type) { return type == RendererVmr7Windowless || type == RendererVmr7Windowed; }

} // namespace

HRESULT CPanelPlayGraph::CreateVideoRenderer(IBaseFilter** renderer, int32_t type)
{
    return CreatePlayerRenderer(m_pGraph, type, renderer);
}

HRESULT CPanelPlayGraph::ConfigureRenderer(int32_t type, IBaseFilter* renderer, bool panel)
{
    const HWND window = panel ? m_hPanelWnd : m_hVideoWnd;
    switch (type) {
    case RendererVmr7Windowless: return ConfigureVmr7Windowless(window, renderer, panel ? &m_pPanelWC7 : &m_pVideoWC7);
    case RendererVmr9Windowless: return ConfigureVmr9Windowless(window, renderer, panel ? &m_pPanelWC9 : &m_pVideoWC9);
    case RendererVmr7Windowed: return ConfigureVmr7Windowed(renderer);
    case RendererVmr9Windowed: return ConfigureVmr9Windowed(renderer);
    case RendererEvr: return ConfigureEvr(window, renderer, panel ? &m_pPanelDisplay : &m_pVideoDisplay);
    default: return S_OK;   // a VMR-9 left as it comes
    }
}

HRESULT CPanelPlayGraph::SetUpWindowed(IBaseFilter* renderer, bool panel)
{
    IVideoWindow*& window = panel ? m_pPanelWindow : m_pVideoWindow;
    IBasicVideo*& basic = panel ? m_pPanelBasic : m_pVideoBasic;
    const std::string prefix = panel ? "meta " : "";
    HRESULT hr = renderer->QueryInterface(IID_PPV_ARGS(&window));
    if (FAILED(hr))
        return Fail(hr, "Could not get " + prefix + "IVideoWindow");
    window->put_Visible(OAFALSE);
    window->put_AutoShow(OAFALSE);
    if (FAILED(hr = window->put_Owner(reinterpret_cast<OAHWND>(m_hNotifyWnd))))
        return Fail(hr, "Could not set " + prefix + "IVideoWindow owner");
    if (FAILED(hr = window->put_WindowStyle(LONG(WS_CHILD | WS_CLIPSIBLINGS))))
        return Fail(hr, "Could not set " + prefix + "IVideoWindow style");
    RECT client{};
    if (m_hNotifyWnd)
        GetClientRect(m_hNotifyWnd, &client);
    window->SetWindowPosition(0, 0, client.right - client.left, client.bottom - client.top);
    if (FAILED(hr = renderer->QueryInterface(IID_PPV_ARGS(&basic))))
        return Fail(hr, "Could not get " + prefix + "IBasicVideo");
    return S_OK;
}

HRESULT CPanelPlayGraph::SetAspectMode(bool panel)
{
    IBaseFilter* renderer = panel ? m_pPanelRenderer : m_pVideoRenderer;
    if (!renderer)
        return S_OK;
    const DWORD mode = panel || !m_forceAspect ? 1 : 0;
    if (IsVmr7(m_rendererType)) {
        CComQIPtr<IVMRAspectRatioControl> control(renderer);
        return control ? control->SetAspectRatioMode(mode) : E_NOINTERFACE;
    }
    if (m_rendererType == RendererEvr) {
        IMFVideoDisplayControl* display = panel ? m_pPanelDisplay : m_pVideoDisplay;
        return display ? display->SetAspectRatioMode(mode) : E_NOINTERFACE;
    }
    CComQIPtr<IVMRAspectRatioControl9> control(renderer);
    return control ? control->SetAspectRatioMode(mode) : E_NOINTERFACE;
}

HRESULT CPanelPlayGraph::ConnectPanelRenderer(const char* addText)
{
    HRESULT hr;
    if (FAILED(hr = CreateVideoRenderer(&m_pPanelRenderer, m_rendererType)))
        return Fail(hr, addText);
    if (FAILED(hr = ConfigureRenderer(m_rendererType, m_pPanelRenderer, true)))
        return Fail(hr, "Could not initialise Meta renderer");
    // The panel is text: no deinterlacing.
    GUID none = GUID_NULL;
    if (IsVmr7(m_rendererType)) {
        if (CComQIPtr<IVMRDeinterlaceControl> control{m_pPanelRenderer})
            control->SetDeinterlaceMode(0xFFFFFFFF, &none);
    } else if (m_rendererType != RendererEvr) {
        if (CComQIPtr<IVMRDeinterlaceControl9> control{m_pPanelRenderer})
            control->SetDeinterlaceMode(0xFFFFFFFF, &none);
    }
    CComPtr<IBaseFilter> converter;
    if (FAILED(hr = CoCreateInstance(CLSID_Colour, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&converter))))
        return Fail(hr, "Could not create Color Space Converter");
    if (FAILED(hr = m_pGraph->AddFilter(converter, "Color Space Converter")))
        return Fail(hr, "Could not add Color Space Converter");
    CComPtr<IPin> converterOut;
    if (FAILED(hr = FindFilterPin(converter, PINDIR_OUTPUT, &converterOut)))
        return Fail(hr, "Could not get Color Space Converter input");
    if (FAILED(hr = ConnectFilters(m_pGraph, m_pPanelFilter, m_pPanelRenderer)))
        return Fail(hr, "Could not connect meta to renderer");
    CComPtr<IPin> peer;
    if (FAILED(converterOut->ConnectedTo(&peer)))
        m_pGraph->RemoveFilter(converter);
    if (IsWindowed(m_rendererType) && FAILED(hr = SetUpWindowed(m_pPanelRenderer, true)))
        return hr;
    return S_OK;
}

HRESULT CPanelPlayGraph::SetVideoWindowRect(const RECT& source, RECT& destination)
{
    // Windowless renderers and the EVR letterbox by themselves.
    if (m_forceAspect || m_pVideoWindow) {
        const LONG h = source.bottom - source.top;
        const LONG w = m_forceAspect ? ForcedAspectWidth(h, m_aspectCode, m_normalise2176) : source.right - source.left;
        destination = LetterboxedRect(destination, w, h);
    }
    HRESULT hr = S_OK;
    if (m_pVideoDisplay) {
        hr = m_pVideoDisplay->SetVideoPosition(nullptr, &destination);
    } else if (m_pVideoWC9) {
        hr = m_pVideoWC9->SetVideoPosition(&source, &destination);
    } else if (m_pVideoWC7) {
        hr = m_pVideoWC7->SetVideoPosition(&source, &destination);
    } else if (m_pVideoWindow) {
        hr = m_pVideoWindow->SetWindowPosition(destination.left, destination.top, destination.right - destination.left,
                                               destination.bottom - destination.top);
        ShowRendererWindow(m_pVideoWindow, m_hVideoWnd);
    }
    m_videoDestination = destination;
    m_videoSource = source;
    return hr;
}

HRESULT CPanelPlayGraph::SetMetaWindowRect(const RECT& source, RECT& destination, int32_t offset)
{
    HRESULT hr = S_OK;
    if (m_pPanelDisplay) {
        hr = m_pPanelDisplay->SetVideoPosition(nullptr, &destination);
    } else if (m_pPanelWC9) {
        hr = m_pPanelWC9->SetVideoPosition(&source, &destination);
    } else if (m_pPanelWC7) {
        hr = m_pPanelWC7->SetVideoPosition(&source, &destination);
    } else if (m_pPanelWindow) {
        destination = WindowedPanelRect(source, destination, offset);
        hr = m_pPanelWindow->SetWindowPosition(destination.left, destination.top, destination.right - destination.left,
                                               destination.bottom - destination.top);
        ShowRendererWindow(m_pPanelWindow, m_hPanelWnd);
    }
    m_panelDestination = destination;
    return hr;
}

HRESULT CPanelPlayGraph::GetCurrentImage(BITMAPINFOHEADER* header, BYTE** image)
{
    if (!header || !image)
        return E_POINTER;
    *header = BITMAPINFOHEADER{};
    *image = nullptr;
    if (m_pVideoDisplay) {
        // The EVR grabs what it shows: the picture alone, not the bars around it.
        DWORD mode = 0;
        const bool fit = SUCCEEDED(m_pVideoDisplay->GetAspectRatioMode(&mode)) && mode != 0;
        if (fit) {
            const RECT picture = LetterboxedRect(m_videoDestination, m_videoSource.right - m_videoSource.left,
                                                 m_videoSource.bottom - m_videoSource.top);
            m_pVideoDisplay->SetVideoPosition(nullptr, &picture);
        }
        header->biSize = sizeof(BITMAPINFOHEADER);
        DWORD size = 0;
        LONGLONG time = 0;
        const HRESULT hr = m_pVideoDisplay->GetCurrentImage(header, image, &size, &time);
        if (fit)
            m_pVideoDisplay->SetVideoPosition(nullptr, &m_videoDestination);
        return hr;
    }
    if (m_pVideoWC9)
        return m_pVideoWC9->GetCurrentImage(image);
    if (m_pVideoWC7)
        return m_pVideoWC7->GetCurrentImage(image);
    return E_FAIL;
}

void CPanelPlayGraph::ReleaseRendererControls(bool panel)
{
    IVideoWindow*& window = panel ? m_pPanelWindow : m_pVideoWindow;
    if (window) {
        if (HWND area = panel ? m_hPanelWnd : m_hVideoWnd)
            ShowWindow(area, SW_SHOW);
        window->put_Visible(OAFALSE);
        window->put_Owner(0);
    }
    ReleaseInterface(window);
    ReleaseInterface(panel ? m_pPanelBasic : m_pVideoBasic);
    ReleaseInterface(panel ? m_pPanelDisplay : m_pVideoDisplay);
    ReleaseInterface(panel ? m_pPanelWC9 : m_pVideoWC9);
    ReleaseInterface(panel ? m_pPanelWC7 : m_pVideoWC7);
}

// Takes the video renderer out of the graph; *peer receives the pin that fed it.
HRESULT CPanelPlayGraph::RemoveVideoRenderer(IPin** peer)
{
    *peer = nullptr;
    HRESULT hr = m_pRendererIn ? m_pRendererIn->ConnectedTo(peer) : VFW_E_NOT_CONNECTED;
    if (FAILED(hr))
        return Fail(hr, "Failed to get pre-input of video renderer");
    if (FAILED(hr = m_pGraph->Disconnect(*peer)))
        return Fail(hr, "Failed to disconnect renderer - 1");
    if (FAILED(hr = m_pGraph->Disconnect(m_pRendererIn)))
        return Fail(hr, "Failed to disconnect renderer - 2");
    ReleaseInterface(m_pRendererIn);
    if (FAILED(hr = m_pGraph->RemoveFilter(m_pVideoRenderer)))
        return Fail(hr, "Failed to remove renderer");
    ReleaseRendererControls(false);
    ReleaseInterface(m_pVideoRenderer);
    return S_OK;
}

HRESULT CPanelPlayGraph::ResetMetaRenderer()
{
    if (!m_pGraph)
        return E_NOINTERFACE;
    if (m_pVideoDisplay)
        return S_OK;   // the EVR follows display changes itself
    Stop();
    Sleep(10);
    HRESULT hr;
    if (m_pPanelRenderer) {
        CComPtr<IPin> panelIn;
        if (FAILED(hr = GetConnectedInputPin(m_pPanelRenderer, &panelIn)))
            return Fail(hr, "Failed to get input of meta renderer");
        if (FAILED(hr = m_pGraph->Reconnect(panelIn)))
            return Fail(hr, "Failed to reconnect meta renderer");
    }
    CComPtr<IPin> peer;
    if (FAILED(hr = RemoveVideoRenderer(&peer)))
        return hr;
    if (FAILED(hr = CreateVideoRenderer(&m_pVideoRenderer, m_rendererType)))
        return Fail(hr, "Could not re-add renderer");
    if (m_rendererType >= RendererVmr7Windowless && m_rendererType <= RendererVmr9Windowed &&
        FAILED(hr = ConfigureRenderer(m_rendererType, m_pVideoRenderer, false)))
        return Fail(hr, "Could not reset video renderer");
    if (FAILED(hr = ConnectPinToFilterDirect(m_pGraph, peer, m_pVideoRenderer)))
        return Fail(hr, "Could not reconnect video to renderer");
    if (FAILED(hr = peer->ConnectedTo(&m_pRendererIn)))
        return Fail(hr, "Could not get renderer pin");
    if (IsWindowed(m_rendererType) && FAILED(hr = SetUpWindowed(m_pVideoRenderer, false)))
        return hr;
    return SetAspectMode(false);
}

HRESULT CPanelPlayGraph::ChangeRenderer(int32_t type)
{
    if (!m_pGraph)
        return E_NOINTERFACE;
    if (type > 6)
        return E_FAIL;
    Stop();
    Sleep(10);
    CComPtr<IPin> peer;
    HRESULT hr = RemoveVideoRenderer(&peer);
    if (FAILED(hr))
        return hr;

    if (m_quickSync) {
        // The QuickSync decoder is made anew for the new renderer.
        CComPtr<IPin> decoderIn, demuxOut;
        if (FAILED(hr = GetConnectedInputPin(m_pDecoder, &decoderIn)))
            return Fail(hr, "Failed to get intel in - 1");
        if (FAILED(hr = decoderIn->ConnectedTo(&demuxOut)))
            return Fail(hr, "Failed to get intel in - 2");
        if (FAILED(hr = m_pGraph->Disconnect(demuxOut)))
            return Fail(hr, "Failed to disconnect intel - 1");
        if (FAILED(hr = m_pGraph->Disconnect(decoderIn)))
            return Fail(hr, "Failed to disconnect intel - 2");
        if (FAILED(hr = m_pGraph->RemoveFilter(m_pDecoder)))
            return Fail(hr, "Failed to disconnect intel - 3");
        decoderIn.Release();
        peer.Release();
        ReleaseInterface(m_pDecoderOut);
        ReleaseInterface(m_pDecoder);
        if (FAILED(hr = CreateMakerCodec(*m_codec.quickSync, &m_pDecoder)))
            return Fail(hr, "Failed to recreate intel - 1");
        if (FAILED(hr = m_pGraph->AddFilter(m_pDecoder, m_codec.filterName)))
            return Fail(hr, "Failed to recreate intel - 2");
        if (FAILED(hr = ConnectPinToFilterDirect(m_pGraph, demuxOut, m_pDecoder)))
            return Fail(hr, "Could not reconnect intel - 1");
        if (FAILED(hr = FindFilterPin(m_pDecoder, PINDIR_OUTPUT, &m_pDecoderOut)))
            return Fail(hr, "Could not reconnect intel - 2");
        peer = m_pDecoderOut;
    }

    const int32_t previous = m_rendererType;
    bool kept = false;
    if (FAILED(hr = CreateVideoRenderer(&m_pVideoRenderer, type)))
        return Fail(hr, "Could not add new renderer");
    if (FAILED(hr = ConfigureRenderer(type, m_pVideoRenderer, false)))
        return Fail(hr, "Could not change video renderer");
    hr = ConnectPinToFilterDirect(m_pGraph, peer, m_pVideoRenderer);
    if (hr == VFW_E_CANNOT_CONNECT || hr == VFW_E_NO_ACCEPTABLE_TYPES) {
        // The decoder cannot feed the new type: back to the previous one, the panel left as it is.
        kept = true;
        m_pGraph->RemoveFilter(m_pVideoRenderer);
        ReleaseRendererControls(false);
        ReleaseInterface(m_pVideoRenderer);
        if (FAILED(hr = CreateVideoRenderer(&m_pVideoRenderer, previous)))
            return Fail(hr, "Could not add prev renderer");
        if (FAILED(hr = ConfigureRenderer(previous, m_pVideoRenderer, false)))
            return Fail(hr, "Could not change prev video renderer");
        if (FAILED(hr = ConnectPinToFilterDirect(m_pGraph, peer, m_pVideoRenderer)))
            return Fail(hr, "Could not reconnect prev renderer");
    } else if (FAILED(hr)) {
        return Fail(hr, "Could not connect new renderer");
    }
    const int32_t inUse = kept ? previous : type;
    if (FAILED(hr = peer->ConnectedTo(&m_pRendererIn)))
        return Fail(hr, "Could not get renderer pin");
    if (IsWindowed(inUse) && FAILED(hr = SetUpWindowed(m_pVideoRenderer, false)))
        return hr;
    m_rendererType = inUse;
    SetAspectMode(false);
    if (kept)
        return 1;

    if (m_pPanelFilter) {
        RemoveDownstream(m_pGraph, m_pPanelFilter);
        ReleaseRendererControls(true);
        ReleaseInterface(m_pPanelRenderer);
        if (FAILED(hr = ConnectPanelRenderer("Could not re-add Meta renderer")))
            return hr;
        return SetAspectMode(true);
    }
    return S_OK;
}
