// The panel players' renderers: the panel renderer's connection, and the rebuilds after a display
// change or a change of the rendering option.

#include "core/graph/PanelPlayGraph.h"

#include "com/ComPtr.h"
#include "core/graph/GraphPins.h"
#include "core/graph/PlayerRenderers.h"
#include "dshow/base/Errors.h"

HRESULT CPanelPlayGraph::ConnectPanelRenderer(const char* addText)
{
    return CPlayGraph::ConnectPanelRenderer(m_pPanelFilter, addText, "Could not connect meta to renderer");
}

HRESULT CPanelPlayGraph::RecoverFromDisplayChange()
{
    // The start position is read before the rebuild and written back after it, so that it does not
    // depend on what the rebuild does to the reader.
    int64_t start = 0;
    int32_t frameIndex = 0;
    GetStartPosition(&start, &frameIndex);
    const HRESULT hr = ResetMetaRenderer();
    if (FAILED(hr))
        return hr;
    // Set before the pause, so that the graph cues its first frame from this position. After a
    // failed rebuild neither step is reached.
    SetStartPosition(start, frameIndex);
    return Pause();
}

// Swaps the video renderer first and the panel renderer only if the new type was accepted. The
// result 1 is a success code, so FAILED does not show that the old type stayed. Unlike
// RecoverFromDisplayChange, it does not pause the graph at the end.
HRESULT CPanelPlayGraph::ChangeRenderer(int32_t type)
{
    if (!m_pGraph)
        return E_NOINTERFACE;
    if (type > 6)
        return E_FAIL;
    StopForRebuild();
    CComPtr<IPin> peer;
    HRESULT hr = RemoveVideoRenderer(&peer);
    if (FAILED(hr))
        return hr;

    // peer is the decoder pin the old renderer was connected to. It belongs to the decoder being
    // replaced, so it is let go first and then taken from the new decoder.
    if (m_quickSync) {
        // The QuickSync decoder is made anew for the new renderer.
        peer.Release();
        std::string error;
        if (FAILED(hr = RecreateMakerDecoder(m_pGraph, *m_codec.quickSync, m_codec.recreatedName, m_pDecoder,
                                             m_pDecoderOut, &error)))
            return Fail(hr, error);
        peer = m_pDecoderOut;
    }

    // m_rendererKind changes only near the end, so an early failure leaves the old type recorded.
    const int32_t previous = m_rendererKind;
    bool kept = false;
    if (FAILED(hr = CreateVideoRenderer(&m_pVideoRenderer, type)))
        return Fail(hr, "Could not add new renderer");
    if (FAILED(hr = ConfigureRenderer(type, m_pVideoRenderer, false)))
        return Fail(hr, "Could not change video renderer");
    hr = ConnectPinToFilterDirect(m_pGraph, peer, m_pVideoRenderer);
    // Only these two answers mean that the formats do not match and lead to the fallback; any
    // other failure ends the change.
    if (hr == VFW_E_CANNOT_CONNECT || hr == VFW_E_NO_ACCEPTABLE_TYPES) {
        // The decoder cannot feed the new type: back to the previous one, the panel left as it is.
        kept = true;
        m_pGraph->RemoveFilter(m_pVideoRenderer);
        ReleaseRendererControls(false);
        m_pVideoRenderer.Release();
        if (FAILED(hr = CreateVideoRenderer(&m_pVideoRenderer, previous)))
            return Fail(hr, "Could not add prev renderer");
        if (FAILED(hr = ConfigureRenderer(previous, m_pVideoRenderer, false)))
            return Fail(hr, "Could not change prev video renderer");
        if (FAILED(hr = ConnectPinToFilterDirect(m_pGraph, peer, m_pVideoRenderer)))
            return Fail(hr, "Could not reconnect prev renderer");
    } else if (FAILED(hr)) {
        return Fail(hr, "Could not connect new renderer");
    }
    // For example, going from type 2 to type 5 with a refused connection gives kept = true and
    // inUse = 2, and the call returns 1.
    const int32_t inUse = kept ? previous : type;
    if (FAILED(hr = peer->ConnectedTo(&m_pRendererIn)))
        return Fail(hr, "Could not get renderer pin");
    if (IsWindowedRenderer(inUse) && FAILED(hr = SetUpWindowed(m_pVideoRenderer, false)))
        return hr;
    m_rendererKind = inUse;
    SetAspectMode(false);
    if (kept)
        return 1;

    // Comes after m_rendererKind is updated, because ConnectPanelRenderer builds a renderer of the
    // current type. The flag true selects the panel's controls and aspect mode, false the video's.
    if (m_pPanelFilter) {
        RemoveDownstream(m_pGraph, m_pPanelFilter);
        ReleaseRendererControls(true);
        m_pPanelRenderer.Release();
        if (FAILED(hr = ConnectPanelRenderer("Could not re-add Meta renderer")))
            return hr;
        return SetAspectMode(true);
    }
    return S_OK;
}
