// What every player does alike with its two renderers (the picture's and the panel's): making and
// setting them up, the panel's connection, the video renderer made anew after a display change,
// fitting the picture and the panel into their areas, and the picture on screen.

#include "core/graph/PlayGraph.h"

#include "com/ComPtr.h"
#include "com/ObjBase.h"
#include "core/graph/GraphPins.h"
#include "core/graph/PlayerRenderers.h"
#include "dshow/base/Errors.h"
#include "dshow/base/Guids.h"
#include "win32/Kernel.h"

// Hands the new renderer back already added to m_pGraph but neither configured nor connected.
// Callers then configure it, connect it and, for a kind with a window of its own, call
// SetUpWindowed, in that order.
HRESULT CPlayGraph::CreateVideoRenderer(IBaseFilter** renderer, int32_t kind)
{
    return CreateRendererOfKind(m_pGraph, kind, renderer);
}

HRESULT CPlayGraph::ConfigureRenderer(int32_t kind, IBaseFilter* renderer, bool panel)
{
    return ConfigureRendererOfKind(*this, kind, renderer, panel);
}

// The panel's window gets the same owner as the picture's, m_hNotifyWnd, so both are positioned in
// that window's client coordinates. On failure the text names the step that went wrong and the
// HRESULT is passed on unchanged.
HRESULT CPlayGraph::SetUpWindowed(IBaseFilter* renderer, bool panel)
{
    std::string error;
    const HRESULT hr = SetUpWindowedRenderer(*this, renderer, panel, m_hNotifyWnd, &error);
    return FAILED(hr) ? Fail(hr, error) : hr;
}

// Mode 1 keeps the picture's shape, mode 0 stretches it. With a forced aspect the picture takes 0,
// because PlaceVideo has already cut the destination to the forced shape and the renderer must
// fill it; letterboxing again by the stream's own shape would undo that. The panel keeps 1 either
// way.
HRESULT CPlayGraph::SetAspectMode(bool panel)
{
    return SetRendererAspectMode(*this, panel ? PanelRendererKind() : m_rendererKind,
                                 panel ? m_pPanelRenderer : m_pVideoRenderer, panel, panel || !m_forceAspect ? 1 : 0);
}

void CPlayGraph::ReleaseRendererControls(bool panel) { ::ReleaseRendererControls(*this, panel); }

HRESULT CPlayGraph::ConnectPanelRenderer(IBaseFilter* panelFilter, const char* addText, const char* connectText)
{
    const int32_t kind = PanelRendererKind();
    HRESULT hr;
    if (FAILED(hr = CreateVideoRenderer(&m_pPanelRenderer, kind)))
        return Fail(hr, addText);
    if (FAILED(hr = ConfigureRenderer(kind, m_pPanelRenderer, true)))
        return Fail(hr, "Could not initialise Meta renderer");
    // A null deinterlace GUID asks the mixer for no deinterlacing. It is set before the pins are
    // connected below, and a refusal is ignored, since the panel can still be shown without it.
    if (m_panelProgressive) {
        GUID none = GUID_NULL;
        if (IsVmr7Renderer(kind)) {
            if (CComQIPtr<IVMRDeinterlaceControl> control{m_pPanelRenderer})
                control->SetDeinterlaceMode(0xFFFFFFFF, &none);
        } else if (kind != RendererEvr) {
            if (CComQIPtr<IVMRDeinterlaceControl9> control{m_pPanelRenderer})
                control->SetDeinterlaceMode(0xFFFFFFFF, &none);
        }
    }
    // The converter is put into the graph before the connection is made, so that connecting can
    // route through it if the panel filter and the renderer share no media type.
    CComPtr<IBaseFilter> converter;
    if (FAILED(hr = CoCreateInstance(CLSID_Colour, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&converter))))
        return Fail(hr, "Could not create Color Space Converter");
    if (FAILED(hr = m_pGraph->AddFilter(converter, "Color Space Converter")))
        return Fail(hr, "Could not add Color Space Converter");
    CComPtr<IPin> converterOut;
    if (FAILED(hr = FindFilterPin(converter, PINDIR_OUTPUT, &converterOut)))
        return Fail(hr, "Could not get Color Space Converter input");
    if (FAILED(hr = ConnectFilters(m_pGraph, panelFilter, m_pPanelRenderer)))
        return Fail(hr, connectText);
    // An unconnected output means that the connection did not need the converter, so it is taken
    // out again rather than left idle in the graph.
    CComPtr<IPin> peer;
    if (FAILED(converterOut->ConnectedTo(&peer)))
        m_pGraph->RemoveFilter(converter);
    // A renderer with its own window is given its owner and style only now that it is connected.
    // SetUpWindowed has already recorded its failure text, so the result is returned as it is.
    if (TakesOwnWindow(kind) && FAILED(hr = SetUpWindowed(m_pPanelRenderer, true)))
        return hr;
    return S_OK;
}

HRESULT CPlayGraph::ConnectDecoderToRenderer(IPin* decoderOut)
{
    // The connection is direct, with no filter put in between, so a decoder and a renderer without
    // a common media type fail here. Those two results become E_FAIL with advice for the user;
    // other failures keep their code.
    const HRESULT hr = ConnectPinToFilterDirect(m_pGraph, decoderOut, m_pVideoRenderer);
    if (hr == VFW_E_CANNOT_CONNECT || hr == VFW_E_NO_ACCEPTABLE_TYPES) {
        if (IsVmr7Renderer(m_rendererKind))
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
    // The pin on the other side of the decoder's output is the renderer's input.
    // RemoveVideoRenderer depends on it to find the way back to the decoder.
    decoderOut->ConnectedTo(&m_pRendererIn);
    return S_OK;
}

// On success peer holds the pin that fed the renderer, for the caller to connect to the next one,
// and both m_pRendererIn and m_pVideoRenderer are empty. On failure the controls and
// m_pVideoRenderer are kept.
HRESULT CPlayGraph::RemoveVideoRenderer(IPin** peer)
{
    std::string error;
    const HRESULT hr = TakeOutRenderer(m_pGraph, m_pRendererIn, m_pVideoRenderer, peer, &error);
    if (FAILED(hr))
        return Fail(hr, error);
    ReleaseRendererControls(false);
    m_pVideoRenderer.Release();
    return S_OK;
}

void CPlayGraph::StopForRebuild()
{
    Stop();
    Sleep(10);
}

// Swaps the video renderer for a new one of the same kind while the rest of the graph stays built.
// The graph is left stopped, so running it again is up to the caller. A failure part way returns
// at once and does not put the old renderer back.
HRESULT CPlayGraph::ResetVideoRenderer()
{
    if (!m_pGraph)
        return E_NOINTERFACE;
    if (m_pVideoDisplay)
        return S_OK;   // the EVR follows display changes itself
    // Pins can be disconnected only while their filters are stopped, so this comes before any
    // reconnecting or removal.
    StopForRebuild();
    HRESULT hr;
    // The panel's renderer is not replaced: only its input connection is made anew, and its
    // controls stay as they are.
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
    if (FAILED(hr = CreateVideoRenderer(&m_pVideoRenderer, m_rendererKind)))
        return Fail(hr, "Could not re-add renderer");
    if (m_rendererKind >= RendererVmr7Windowless && m_rendererKind <= RendererVmr9Windowed &&
        FAILED(hr = ConfigureRenderer(m_rendererKind, m_pVideoRenderer, false)))
        return Fail(hr, "Could not reset video renderer");
    if (FAILED(hr = ConnectPinToFilterDirect(m_pGraph, peer, m_pVideoRenderer)))
        return Fail(hr, "Could not reconnect video to renderer");
    // TakeOutRenderer emptied m_pRendererIn, so it is filled from the new connection, ready for
    // the next reset.
    if (FAILED(hr = peer->ConnectedTo(&m_pRendererIn)))
        return Fail(hr, "Could not get renderer pin");
    if (TakesOwnWindow(m_rendererKind) && FAILED(hr = SetUpWindowed(m_pVideoRenderer, false)))
        return hr;
    // The new renderer starts with its default aspect mode, so the player's choice has to be
    // applied again.
    return SetAspectMode(false);
}

// ---- Fitting and the picture on screen

LONG CPlayGraph::ForcedWidth(LONG height) const
{
    const LONG shown = height == 1088 ? 1080 : m_normalise2176 && height == 2176 ? 2160 : height;
    return m_aspectCode == 1 ? shown * 4 / 3 : shown * 16 / 9;
}

HRESULT CPlayGraph::PlaceVideo(const RECT& source, RECT& destination, LONG width, LONG height)
{
    // Windowless renderers and the EVR letterbox by themselves.
    if (m_forceAspect || m_pVideoWindow)
        LetterboxRect(destination, width, height);
    // Both rectangles are remembered even if the renderer refuses them, and destination is the
    // fitted one. GetCurrentImage later passes them on to put an EVR back in place after a grab.
    const HRESULT hr = SetVideoRendererRect(*this, source, destination);
    m_videoDestination = destination;
    m_videoSource = source;
    return hr;
}

HRESULT CPlayGraph::SetVideoWindowRect(const RECT& source, RECT& destination)
{
    const LONG height = source.bottom - source.top;
    return PlaceVideo(source, destination, m_forceAspect ? ForcedWidth(height) : source.right - source.left, height);
}

HRESULT CPlayGraph::SetMetaWindowRect(const RECT& source, RECT& destination, int32_t offset)
{
    const HRESULT hr = SetPanelRendererRect(*this, source, destination, offset);
    // Stored after the call because a windowed panel renderer has its rectangle fitted and moved
    // by the offset in there.
    m_panelDestination = destination;
    return hr;
}

HRESULT CPlayGraph::GetCurrentImage(BITMAPINFOHEADER* header, BYTE** image)
{
    return GrabRendererImage(*this, m_videoDestination, m_videoSource, header, image);
}
