// The program-stream player's renderers: fitting the picture and the panel into their windows, the
// picture on screen, and the rebuilds after a display change or a change of the rendering option.

#include "mpegps/PSPlayGraph.h"

#include "com/ComPtr.h"
#include "core/codecs/MakerCodecs.h"
#include "core/graph/GraphPins.h"
#include "core/graph/VideoFitting.h"
#include "dshow/Errors.h"
#include "mpegps/PSDemultiplexor.h"
#include "mpegps/PSVideoMetaTrans.h"
#include "ui/WinUser.h"
#include "win32/Kernel.h"

namespace {

bool IsWindowed(int32_t kind) { return kind == RendererVmr7Windowed || kind == RendererVmr9Windowed; }

} // namespace

HRESULT CPSPlayGraph::SetVideoWindowRect(const RECT& native, const RECT& window)
{
    RECT target = window;
    if (m_forceAspect || IsWindowed(m_rendererKind)) {
        const LONG h = native.bottom - native.top;
        LONG w = native.right - native.left;
        if (m_forceAspect)
            w = ForcedAspectWidth(h, m_aspectCode, false);
        target = LetterboxedRect(window, w, h);
    }
    HRESULT hr = S_OK;
    if (m_pVideoDisplay) {
        hr = m_pVideoDisplay->SetVideoPosition(nullptr, &target);
    } else if (m_pVideoWC9) {
        hr = m_pVideoWC9->SetVideoPosition(&native, &target);
    } else if (m_pVideoWC7) {
        hr = m_pVideoWC7->SetVideoPosition(&native, &target);
    } else if (m_pVideoWindow) {
        hr = m_pVideoWindow->SetWindowPosition(target.left, target.top, target.right - target.left,
                                               target.bottom - target.top);
        ShowRendererWindow(m_pVideoWindow, m_hVideoWnd);
    }
    m_videoNative = native;
    m_videoWindow = window;
    return hr;
}

HRESULT CPSPlayGraph::SetMetaWindowRect(const RECT& native, const RECT& window, int32_t verticalOffset)
{
    HRESULT hr = S_OK;
    if (m_pPanelDisplay) {
        hr = m_pPanelDisplay->SetVideoPosition(nullptr, &window);
    } else if (m_pPanelWC9) {
        hr = m_pPanelWC9->SetVideoPosition(&native, &window);
    } else if (m_pPanelWC7) {
        hr = m_pPanelWC7->SetVideoPosition(&native, &window);
    } else if (m_pPanelWindow) {
        const RECT r = WindowedPanelRect(native, window, verticalOffset);
        hr = m_pPanelWindow->SetWindowPosition(r.left, r.top, r.right - r.left, r.bottom - r.top);
        ShowRendererWindow(m_pPanelWindow, m_hPanelWnd);
    }
    m_panelWindow = window;
    return hr;
}

HRESULT CPSPlayGraph::GetCurrentImage(BITMAPINFOHEADER* header, BYTE** image)
{
    if (!header || !image)
        return E_POINTER;
    *header = BITMAPINFOHEADER{};
    *image = nullptr;
    if (m_pVideoDisplay) {
        DWORD mode = 0;
        const bool fit = SUCCEEDED(m_pVideoDisplay->GetAspectRatioMode(&mode)) && mode != MFVideoARMode_None;
        if (fit) {
            const RECT fitted = LetterboxedRect(m_videoWindow, m_videoNative.right - m_videoNative.left,
                                                m_videoNative.bottom - m_videoNative.top);
            m_pVideoDisplay->SetVideoPosition(nullptr, &fitted);
        }
        header->biSize = sizeof(BITMAPINFOHEADER);
        DWORD size = 0;
        LONGLONG time = 0;
        const HRESULT hr = m_pVideoDisplay->GetCurrentImage(header, image, &size, &time);
        if (fit)
            m_pVideoDisplay->SetVideoPosition(nullptr, &m_videoWindow);
        return hr;
    }
    if (m_pVideoWC9)
        return m_pVideoWC9->GetCurrentImage(image);
    if (m_pVideoWC7)
        return m_pVideoWC7->GetCurrentImage(image);
    return E_FAIL;
}

void CPSPlayGraph::ReleaseRendererControls(bool panel)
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

// Takes the video renderer out of the graph; *upstream receives the pin that fed it.
HRESULT CPSPlayGraph::RemoveVideoRenderer(IPin** upstream)
{
    *upstream = nullptr;
    HRESULT hr = m_pRendererIn ? m_pRendererIn->ConnectedTo(upstream) : E_FAIL;
    if (FAILED(hr))
        return Fail(hr, "Failed to get pre-input of video renderer");
    if (FAILED(hr = m_pGraph->Disconnect(*upstream)))
        return Fail(hr, "Failed to disconnect renderer - 1");
    if (FAILED(hr = m_pGraph->Disconnect(m_pRendererIn)))
        return Fail(hr, "Failed to disconnect renderer - 2");
    if (FAILED(hr = m_pGraph->RemoveFilter(m_pVideoRenderer)))
        return Fail(hr, "Failed to remove renderer");
    ReleaseRendererControls(false);
    ReleaseInterface(m_pRendererIn);
    ReleaseInterface(m_pVideoRenderer);
    return S_OK;
}

HRESULT CPSPlayGraph::ResetMetaRenderer()
{
    if (!m_pGraph)
        return E_NOINTERFACE;
    if (m_rendererKind == RendererEvr)
        return S_OK;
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
    if (FAILED(hr = upstream->ConnectedTo(&m_pRendererIn)))
        return Fail(hr, "Could not get renderer pin");
    if (IsWindowed(m_rendererKind) && FAILED(hr = SetUpWindowed(m_pVideoRenderer, false)))
        return hr;
    return SetAspectMode(false);
}

HRESULT CPSPlayGraph::ChangeRenderer(int32_t kind)
{
    if (!m_pGraph)
        return E_NOINTERFACE;
    if (kind >= 7)
        return E_FAIL;
    m_pControl->Stop();
    Sleep(10);
    CComPtr<IPin> decoderOut;
    HRESULT hr = RemoveVideoRenderer(&decoderOut);
    if (FAILED(hr))
        return hr;

    if (m_quickSync) {
        // The QuickSync decoder is made anew for the new renderer.
        CComPtr<IPin> decoderIn, readerOut;
        if (FAILED(hr = GetConnectedInputPin(m_pDecoder, &decoderIn)))
            return Fail(hr, "Failed to get intel in - 1");
        if (FAILED(hr = decoderIn->ConnectedTo(&readerOut)))
            return Fail(hr, "Failed to get intel in - 2");
        if (FAILED(hr = m_pGraph->Disconnect(readerOut)))
            return Fail(hr, "Failed to disconnect intel - 1");
        if (FAILED(hr = m_pGraph->Disconnect(decoderIn)))
            return Fail(hr, "Failed to disconnect intel - 2");
        if (FAILED(hr = m_pGraph->RemoveFilter(m_pDecoder)))
            return Fail(hr, "Failed to disconnect intel - 3");
        ReleaseInterface(m_pDecoderOut);
        ReleaseInterface(m_pDecoder);
        decoderOut.Release();
        if (FAILED(hr = CreateMakerCodec(m_videoDecoder, &m_pDecoder)))
            return Fail(hr, "Failed to recreate intel - 1");
        if (FAILED(hr = m_pGraph->AddFilter(m_pDecoder, "AVC Decoder")))
            return Fail(hr, "Failed to recreate intel - 2");
        if (FAILED(hr = ConnectPinToFilterDirect(m_pGraph, readerOut, m_pDecoder)))
            return Fail(hr, "Could not reconnect intel - 1");
        if (FAILED(hr = FindFilterPin(m_pDecoder, PINDIR_OUTPUT, &m_pDecoderOut)))
            return Fail(hr, "Could not reconnect intel - 2");
        decoderOut = m_pDecoderOut;
    }

    const int32_t previous = m_rendererKind;
    bool accepted = true;
    if (FAILED(hr = CreateVideoRenderer(kind, &m_pVideoRenderer)))
        return Fail(hr, "Could not add new renderer");
    if (FAILED(hr = SetUpRenderer(kind, m_pVideoRenderer, false)))
        return Fail(hr, "Could not change video renderer");
    hr = ConnectPinToFilterDirect(m_pGraph, decoderOut, m_pVideoRenderer);
    if (hr == VFW_E_NO_ACCEPTABLE_TYPES || hr == VFW_E_CANNOT_CONNECT) {
        // The new kind cannot take the decoder's pictures: back to the previous one.
        accepted = false;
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
        m_rendererKind = kind;
    }
    if (FAILED(hr = decoderOut->ConnectedTo(&m_pRendererIn)))
        return Fail(hr, "Could not get renderer pin");
    if (IsWindowed(m_rendererKind) && FAILED(hr = SetUpWindowed(m_pVideoRenderer, false)))
        return hr;
    SetAspectMode(false);
    if (!accepted)
        return S_FALSE;

    if (m_pPanel) {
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
