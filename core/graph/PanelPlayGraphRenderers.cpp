// The panel players' renderers: making and setting up the video and panel renderers, fitting the
// picture and the panel into their areas, the picture on screen, and the rebuilds after a display
// change or a change of the rendering option.

#include "core/graph/PanelPlayGraph.h"

#include "com/ComPtr.h"
#include "com/ObjBase.h"
#include "core/graph/GraphPins.h"
#include "core/graph/PlayerRenderers.h"
#include "dshow/base/Errors.h"
#include "dshow/base/Guids.h"
#include "win32/Kernel.h"

HRESULT CPanelPlayGraph::CreateVideoRenderer(IBaseFilter** renderer, int32_t type)
{
    return CreateRendererOfKind(m_pGraph, type, renderer);
}

HRESULT CPanelPlayGraph::ConfigureRenderer(int32_t type, IBaseFilter* renderer, bool panel)
{
    return ConfigureRendererOfKind(*this, type, renderer, panel);
}

HRESULT CPanelPlayGraph::SetUpWindowed(IBaseFilter* renderer, bool panel)
{
    std::string error;
    const HRESULT hr = SetUpWindowedRenderer(*this, renderer, panel, m_hNotifyWnd, &error);
    return FAILED(hr) ? Fail(hr, error) : hr;
}

HRESULT CPanelPlayGraph::SetAspectMode(bool panel)
{
    return SetRendererAspectMode(*this, m_rendererType, panel ? m_pPanelRenderer : m_pVideoRenderer, panel,
                                 panel || !m_forceAspect ? 1 : 0);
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
    if (IsVmr7Renderer(m_rendererType)) {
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
    if (IsWindowedRenderer(m_rendererType) && FAILED(hr = SetUpWindowed(m_pPanelRenderer, true)))
        return hr;
    return S_OK;
}

HRESULT CPanelPlayGraph::SetVideoWindowRect(const RECT& source, RECT& destination)
{
    // Windowless renderers and the EVR letterbox by themselves.
    if (m_forceAspect || m_pVideoWindow) {
        const LONG h = source.bottom - source.top;
        LONG w = source.right - source.left;
        if (m_forceAspect) {
            const LONG shown = h == 1088 ? 1080 : m_normalise2176 && h == 2176 ? 2160 : h;
            w = m_aspectCode == 1 ? shown * 4 / 3 : shown * 16 / 9;
        }
        LetterboxRect(destination, w, h);
    }
    const HRESULT hr = SetVideoRendererRect(*this, source, destination);
    m_videoDestination = destination;
    m_videoSource = source;
    return hr;
}

HRESULT CPanelPlayGraph::SetMetaWindowRect(const RECT& source, RECT& destination, int32_t offset)
{
    const HRESULT hr = SetPanelRendererRect(*this, source, destination, offset);
    m_panelDestination = destination;
    return hr;
}

HRESULT CPanelPlayGraph::GetCurrentImage(BITMAPINFOHEADER* header, BYTE** image)
{
    return GrabRendererImage(*this, m_videoDestination, m_videoSource, header, image);
}

void CPanelPlayGraph::ReleaseRendererControls(bool panel) { ::ReleaseRendererControls(*this, panel); }

// Takes the video renderer out of the graph; *peer receives the pin that fed it.
HRESULT CPanelPlayGraph::RemoveVideoRenderer(IPin** peer)
{
    std::string error;
    const HRESULT hr = TakeOutRenderer(m_pGraph, m_pRendererIn, m_pVideoRenderer, peer, &error);
    if (FAILED(hr))
        return Fail(hr, error);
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
    if (IsWindowedRenderer(m_rendererType) && FAILED(hr = SetUpWindowed(m_pVideoRenderer, false)))
        return hr;
    return SetAspectMode(false);
}

HRESULT CPanelPlayGraph::RecoverFromDisplayChange()
{
    int64_t start = 0;
    int32_t frameIndex = 0;
    GetStartPosition(&start, &frameIndex);
    const HRESULT hr = ResetMetaRenderer();
    if (FAILED(hr))
        return hr;
    SetStartPosition(start, frameIndex);
    return Pause();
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
        peer.Release();
        std::string error;
        if (FAILED(hr = RecreateMakerDecoder(m_pGraph, *m_codec.quickSync, m_codec.filterName, m_pDecoder,
                                             m_pDecoderOut, &error)))
            return Fail(hr, error);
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
    if (IsWindowedRenderer(inUse) && FAILED(hr = SetUpWindowed(m_pVideoRenderer, false)))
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
