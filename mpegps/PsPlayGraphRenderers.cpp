// The program-stream player's renderers: fitting the picture and the panel into their windows, the
// picture on screen, and the rebuilds after a display change or a change of the rendering option.

#include "mpegps/PSPlayGraph.h"

#include "com/ComPtr.h"
#include "core/graph/GraphPins.h"
#include "core/graph/PlayerRenderers.h"
#include "dshow/base/Errors.h"
#include "mpegps/PSDemultiplexor.h"
#include "mpegps/PSVideoMetaTrans.h"
#include "ui/WinUser.h"
#include "win32/Kernel.h"

// Fits the picture and panel into their windows and swaps renderers in a built graph. Both
// rebuilds stop the graph, take the video renderer out with RemoveVideoRenderer, keep the pin that
// fed it, and connect a new renderer to that pin. m_pRendererIn, m_pVideoRenderer and
// m_rendererKind must describe the connected renderer afterwards, since the next rebuild starts
// from them. Neither rebuild restarts playback; RecoverFromDisplayChange restores the position and
// pauses.
HRESULT CPSPlayGraph::SetVideoWindowRect(const RECT& native, const RECT& window)
{
    RECT target = window;
    // Other renderers without a forced aspect get the whole window, with no letterboxing here.
    if (m_forceAspect || IsWindowedRenderer(m_rendererKind)) {
        const LONG h = native.bottom - native.top;
        LONG w = native.right - native.left;
        if (m_forceAspect) {
            // A height of 1088 counts as 1080 shown lines, so 16:9 gives a width of 1920 and not
            // 1934.
            const LONG shown = h == 1088 ? 1080 : h;
            w = m_aspectCode == 1 ? shown * 4 / 3 : shown * 16 / 9;
        }
        LetterboxRect(target, w, h);
    }
    const HRESULT hr = SetVideoRendererRect(*this, native, target);
    // Kept even when the call fails; GetCurrentImage grabs the picture by these two rectangles.
    m_videoNative = native;
    m_videoWindow = window;
    return hr;
}

HRESULT CPSPlayGraph::SetMetaWindowRect(const RECT& native, const RECT& window, int32_t verticalOffset)
{
    // The helper works on a copy, so m_panelWindow records the rectangle as the caller gave it.
    RECT placed = window;
    const HRESULT hr = SetPanelRendererRect(*this, native, placed, verticalOffset);
    m_panelWindow = window;
    return hr;
}

HRESULT CPSPlayGraph::GetCurrentImage(BITMAPINFOHEADER* header, BYTE** image)
{
    return GrabRendererImage(*this, m_videoWindow, m_videoNative, header, image);
}

// The flag picks the renderer: true for the panel's controls, false for the picture's. The ::
// reaches the free function of the same name.
void CPSPlayGraph::ReleaseRendererControls(bool panel) { ::ReleaseRendererControls(*this, panel); }

// Takes the video renderer out of the graph; *upstream receives the pin that fed it.
HRESULT CPSPlayGraph::RemoveVideoRenderer(IPin** upstream)
{
    *upstream = nullptr;
    // Without a known input pin there is nothing to trace back, and this fails before the graph is
    // touched.
    HRESULT hr = m_pRendererIn ? m_pRendererIn->ConnectedTo(upstream) : E_FAIL;
    if (FAILED(hr))
        return Fail(hr, "Failed to get pre-input of video renderer");
    // Disconnect breaks only the pin it is given, so both ends of the connection need their own
    // call.
    if (FAILED(hr = m_pGraph->Disconnect(*upstream)))
        return Fail(hr, "Failed to disconnect renderer - 1");
    if (FAILED(hr = m_pGraph->Disconnect(m_pRendererIn)))
        return Fail(hr, "Failed to disconnect renderer - 2");
    if (FAILED(hr = m_pGraph->RemoveFilter(m_pVideoRenderer)))
        return Fail(hr, "Failed to remove renderer");
    // The controls and both references go only after the filter has left the graph; the caller
    // must then fill the two members again.
    ReleaseRendererControls(false);
    ReleaseInterface(m_pRendererIn);
    ReleaseInterface(m_pVideoRenderer);
    return S_OK;
}

// Makes the video renderer anew with the same kind, while the panel's renderer stays and only has
// its input reconnected. For the EVR it does nothing and returns S_OK.
HRESULT CPSPlayGraph::ResetMetaRenderer()
{
    if (!m_pGraph)
        return E_NOINTERFACE;
    if (m_rendererKind == RendererEvr)
        return S_OK;
    // Pins can be reconnected and filters swapped only while the graph is stopped.
    m_pControl->Stop();
    Sleep(10);
    HRESULT hr;
    if (m_pPanelRenderer) {
        CComPtr<IPin> panelIn;
        if (FAILED(hr = GetConnectedInputPin(m_pPanelRenderer, &panelIn)))
            return Fail(hr, "Failed to get input of meta renderer");
        if (FAILED(hr = m_pGraph->Reconnect(panelIn)))
            return Fail(hr, "Failed to reconnect meta renderer");
    }
    CComPtr<IPin> upstream;
    if (FAILED(hr = RemoveVideoRenderer(&upstream)))
        return hr;
    if (FAILED(hr = CreateVideoRenderer(m_rendererKind, &m_pVideoRenderer)))
        return Fail(hr, "Could not re-add renderer");
    if (FAILED(hr = SetUpRenderer(m_rendererKind, m_pVideoRenderer, false)))
        return Fail(hr, "Could not reset video renderer");
    if (FAILED(hr = ConnectPinToFilterDirect(m_pGraph, upstream, m_pVideoRenderer)))
        return Fail(hr, "Could not reconnect video to renderer");
    // ConnectedTo returns a counted reference, which m_pRendererIn holds until the next
    // RemoveVideoRenderer.
    if (FAILED(hr = upstream->ConnectedTo(&m_pRendererIn)))
        return Fail(hr, "Could not get renderer pin");
    if (IsWindowedRenderer(m_rendererKind) && FAILED(hr = SetUpWindowed(m_pVideoRenderer, false)))
        return hr;
    return SetAspectMode(false);
}

// The start position is read before the rebuild and set again after it, and the graph ends up
// paused even if it was playing.
HRESULT CPSPlayGraph::RecoverFromDisplayChange()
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

// Switches picture and panel to another renderer kind. S_OK means the new kind is in use, S_FALSE
// that it refused the decoder's output and the previous kind is back; a failure code can leave the
// graph without a working video renderer.
HRESULT CPSPlayGraph::ChangeRenderer(int32_t kind)
{
    if (!m_pGraph)
        return E_NOINTERFACE;
    // Refused before the graph is stopped, so a kind out of range changes nothing.
    if (kind >= 7)
        return E_FAIL;
    m_pControl->Stop();
    Sleep(10);
    CComPtr<IPin> decoderOut;
    HRESULT hr = RemoveVideoRenderer(&decoderOut);
    if (FAILED(hr))
        return hr;

    // The pin saved by RemoveVideoRenderer belongs to the old decoder, so its reference is dropped
    // first and the new decoder's output takes its place.
    if (m_quickSync) {
        // The QuickSync decoder is made anew for the new renderer.
        decoderOut.Release();
        std::string error;
        if (FAILED(hr = RecreateMakerDecoder(m_pGraph, m_videoDecoder, "AVC Decoder", m_pDecoder, m_pDecoderOut,
                                             &error)))
            return Fail(hr, error);
        decoderOut = m_pDecoderOut;
    }

    const int32_t previous = m_rendererKind;
    bool accepted = true;
    if (FAILED(hr = CreateVideoRenderer(kind, &m_pVideoRenderer)))
        return Fail(hr, "Could not add new renderer");
    if (FAILED(hr = SetUpRenderer(kind, m_pVideoRenderer, false)))
        return Fail(hr, "Could not change video renderer");
    hr = ConnectPinToFilterDirect(m_pGraph, decoderOut, m_pVideoRenderer);
    // Only these two results mean that the formats do not match and lead back to the previous
    // kind; other errors end the change.
    if (hr == VFW_E_NO_ACCEPTABLE_TYPES || hr == VFW_E_CANNOT_CONNECT) {
        // The new kind cannot take the decoder's pictures: back to the previous one.
        accepted = false;
        // The refused renderer is already in the graph and must leave it before its controls and
        // reference are released.
        m_pGraph->RemoveFilter(m_pVideoRenderer);
        ReleaseRendererControls(false);
        ReleaseInterface(m_pVideoRenderer);
        if (FAILED(hr = CreateVideoRenderer(previous, &m_pVideoRenderer)))
            return Fail(hr, "Could not add prev renderer");
        if (FAILED(hr = SetUpRenderer(previous, m_pVideoRenderer, false)))
            return Fail(hr, "Could not change prev video renderer");
        if (FAILED(hr = ConnectPinToFilterDirect(m_pGraph, decoderOut, m_pVideoRenderer)))
            return Fail(hr, "Could not reconnect prev renderer");
    } else if (FAILED(hr)) {
        return Fail(hr, "Could not connect new renderer");
    } else {
        // Stored only once the connection holds, so after a refusal m_rendererKind still names the
        // previous kind.
        m_rendererKind = kind;
    }
    if (FAILED(hr = decoderOut->ConnectedTo(&m_pRendererIn)))
        return Fail(hr, "Could not get renderer pin");
    if (IsWindowedRenderer(m_rendererKind) && FAILED(hr = SetUpWindowed(m_pVideoRenderer, false)))
        return hr;
    SetAspectMode(false);
    // Returning here leaves the panel on its old renderer, which still matches the restored kind.
    if (!accepted)
        return S_FALSE;

    if (m_pPanel) {
        // The old panel renderer leaves the graph before its controls and reference go, and the
        // new one takes the same kind as the picture.
        RemoveDownstream(m_pGraph, m_pPanel);
        ReleaseRendererControls(true);
        ReleaseInterface(m_pPanelRenderer);
        if (FAILED(hr = CreateVideoRenderer(kind, &m_pPanelRenderer)))
            return Fail(hr, "Could not re-add Meta renderer");
        if (FAILED(hr = ConnectPanelRenderer()))
            return hr;
        SetAspectMode(true);
    }
    return S_OK;
}
