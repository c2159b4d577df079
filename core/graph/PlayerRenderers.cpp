/*
 * Creates, configures, places and takes out the renderers of a playback graph, hiding the
 * differences between VMR-7, VMR-9, EVR and madVR. A renderer is created into the graph and
 * configured, which stores its control interface in the CGraphHolder field for the picture or the
 * panel; those with their own window get their IVideoWindow in a separate step after connection.
 * Placing and grabbing then ask which of these fields is set instead of asking for the kind, so
 * stale controls must be released when a renderer goes. Functions with an error parameter write a
 * text there on failure and leave it untouched on success.
 */
#include "core/graph/PlayerRenderers.h"

#include "com/ComPtr.h"
#include "com/ObjBase.h"
#include "core/codecs/MakerCodecs.h"
#include "core/graph/GraphPins.h"
#include "dshow/base/Errors.h"
#include "dshow/base/Guids.h"
#include "ui/WinUser.h"

namespace {

KOBU_DEFINE_GUID(CLSID_MadVr, 0xE1A8B82A, 0x32CE, 0x4B0D, 0xBE, 0x0D, 0xAA, 0x68, 0xC7, 0x72, 0xE4, 0x23);

} // namespace

HRESULT CreateRendererOfKind(IGraphBuilder* graph, int32_t kind, IBaseFilter** renderer)
{
    if (!renderer || !graph)
        return E_POINTER;
    *renderer = nullptr;
    // Windowed and windowless VMRs share one class; the difference is made later by
    // ConfigureRendererOfKind.
    const CLSID* clsid = &CLSID_VideoMixingRenderer9;
    const char* name = "Video Mixing Renderer 9";
    DWORD context = CLSCTX_INPROC_SERVER;
    if (IsVmr7Renderer(kind)) {
        clsid = &CLSID_VideoMixingRenderer;
        name = "Video Mixing Renderer 7";
    } else if (kind == RendererEvr) {
        clsid = &CLSID_EnhancedVideoRenderer;
        name = "EVR";
        context = CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER;
    } else if (kind == RendererMadVr) {
        clsid = &CLSID_MadVr;
        name = "madVR";
        context = CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER;
    }
    HRESULT hr = CoCreateInstance(*clsid, nullptr, context, IID_PPV_ARGS(renderer));
    // Picture and panel renderers of one kind are added under the same name. The graph then
    // renames the second and returns a success code other than S_OK, so only FAILED may be tested
    // here. If adding fails, the new object is released and does not outlive the call.
    if (SUCCEEDED(hr) && FAILED(hr = graph->AddFilter(*renderer, name)))
        ReleaseInterface(*renderer);
    return hr;
}

// The mode of a VMR must be set before its pins are connected, so this belongs between creation
// and connection. Windowed kinds store no control here, and kinds not listed, madVR among them,
// need no step and succeed.
HRESULT ConfigureRendererOfKind(CGraphHolder& h, int32_t kind, IBaseFilter* renderer, bool panel)
{
    const HWND window = panel ? h.m_hPanelWnd : h.m_hVideoWnd;
    switch (kind) {
    case RendererVmr7Windowless: return ConfigureVmr7Windowless(window, renderer, panel ? &h.m_pPanelWC7 : &h.m_pVideoWC7);
    case RendererVmr9Windowless: return ConfigureVmr9Windowless(window, renderer, panel ? &h.m_pPanelWC9 : &h.m_pVideoWC9);
    case RendererVmr7Windowed: return ConfigureVmr7Windowed(renderer);
    case RendererVmr9Windowed: return ConfigureVmr9Windowed(renderer);
    case RendererEvr: return ConfigureEvr(window, renderer, panel ? &h.m_pPanelDisplay : &h.m_pVideoDisplay);
    default: return S_OK;
    }
}

HRESULT SetUpWindowedRenderer(CGraphHolder& h, IBaseFilter* renderer, bool panel, HWND owner, std::string* error)
{
    CComPtr<IVideoWindow>& window = panel ? h.m_pPanelWindow : h.m_pVideoWindow;
    CComPtr<IBasicVideo>& basic = panel ? h.m_pPanelBasic : h.m_pVideoBasic;
    const std::string prefix = panel ? "meta " : "";
    HRESULT hr = renderer->QueryInterface(IID_PPV_ARGS(&window));
    if (FAILED(hr)) {
        *error = "Could not get " + prefix + "IVideoWindow";
        return hr;
    }
    // Hidden, and kept from showing itself when the graph runs, until ShowRendererWindow reveals
    // it at its first placing.
    window->put_Visible(OAFALSE);
    window->put_AutoShow(OAFALSE);
    if (FAILED(hr = window->put_Owner(reinterpret_cast<OAHWND>(owner)))) {
        *error = "Could not set " + prefix + "IVideoWindow owner";
        return hr;
    }
    // As a child window it is clipped to its owner and positioned in the owner's client
    // coordinates, which the placing functions rely on.
    if (FAILED(hr = window->put_WindowStyle(LONG(WS_CHILD | WS_CLIPSIBLINGS)))) {
        *error = "Could not set " + prefix + "IVideoWindow style";
        return hr;
    }
    // Without an owner the rectangle stays empty and the window gets size 0 by 0 until it is
    // placed.
    RECT client{};
    if (owner)
        GetClientRect(owner, &client);
    window->SetWindowPosition(0, 0, client.right - client.left, client.bottom - client.top);
    if (FAILED(hr = renderer->QueryInterface(IID_PPV_ARGS(&basic)))) {
        *error = "Could not get " + prefix + "IBasicVideo";
        return hr;
    }
    return S_OK;
}

HRESULT SetRendererAspectMode(CGraphHolder& h, int32_t kind, IBaseFilter* renderer, bool panel, DWORD mode)
{
    // No renderer, as when there is no panel, counts as success, so callers need not check first.
    if (!renderer)
        return S_OK;
    if (IsVmr7Renderer(kind)) {
        CComQIPtr<IVMRAspectRatioControl> control(renderer);
        return control ? control->SetAspectRatioMode(mode) : E_NOINTERFACE;
    }
    if (kind == RendererEvr || kind == RendererMadVr) {
        // These kinds are reached through the stored display control, not the filter. madVR
        // showing the picture may have none, which is accepted; in the other cases a missing
        // control is an error.
        IMFVideoDisplayControl* display = panel ? h.m_pPanelDisplay : h.m_pVideoDisplay;
        if (!display)
            return kind == RendererMadVr && !panel ? S_OK : E_NOINTERFACE;
        return display->SetAspectRatioMode(mode);
    }
    CComQIPtr<IVMRAspectRatioControl9> control(renderer);
    return control ? control->SetAspectRatioMode(mode) : E_NOINTERFACE;
}

HRESULT TakeOutRenderer(IGraphBuilder* graph, CComPtr<IPin>& rendererIn, IBaseFilter* renderer, IPin** peer,
                        std::string* error)
{
    *peer = nullptr;
    // The feeding pin must be fetched while the connection still exists, as nothing leads back to
    // it afterwards. Once set, *peer holds a reference even if a later step fails.
    HRESULT hr = rendererIn ? rendererIn->ConnectedTo(peer) : VFW_E_NOT_CONNECTED;
    if (FAILED(hr)) {
        *error = "Failed to get pre-input of video renderer";
        return hr;
    }
    // The graph's Disconnect breaks only the side it is given, so it has to be called for both
    // pins.
    if (FAILED(hr = graph->Disconnect(*peer))) {
        *error = "Failed to disconnect renderer - 1";
        return hr;
    }
    if (FAILED(hr = graph->Disconnect(rendererIn))) {
        *error = "Failed to disconnect renderer - 2";
        return hr;
    }
    rendererIn.Release();
    if (FAILED(hr = graph->RemoveFilter(renderer)))
        *error = "Failed to remove renderer";
    return hr;
}

// Only the input side is rebuilt: the caller has to connect the new decoderOut onward. After a
// failure past the removal the old decoder is gone, and decoder may be empty or hold a new one not
// yet connected.
HRESULT RecreateMakerDecoder(IGraphBuilder* graph, REFCLSID clsid, const char* name, CComPtr<IBaseFilter>& decoder,
                             CComPtr<IPin>& decoderOut, std::string* error)
{
    auto fail = [&](HRESULT hr, const char* text) {
        *error = text;
        return hr;
    };
    CComPtr<IPin> decoderIn, upstream;
    HRESULT hr;
    if (FAILED(hr = GetConnectedInputPin(decoder, &decoderIn)))
        return fail(hr, "Failed to get intel in - 1");
    if (FAILED(hr = decoderIn->ConnectedTo(&upstream)))
        return fail(hr, "Failed to get intel in - 2");
    if (FAILED(hr = graph->Disconnect(upstream)))
        return fail(hr, "Failed to disconnect intel - 1");
    if (FAILED(hr = graph->Disconnect(decoderIn)))
        return fail(hr, "Failed to disconnect intel - 2");
    if (FAILED(hr = graph->RemoveFilter(decoder)))
        return fail(hr, "Failed to disconnect intel - 3");
    // The old decoder's references are dropped before the new one is made, and the same variables
    // then receive the new objects. upstream is kept, being the only link to the source side.
    decoderIn.Release();
    decoderOut.Release();
    decoder.Release();
    if (FAILED(hr = CreateMakerCodec(clsid, &decoder)))
        return fail(hr, "Failed to recreate intel - 1");
    if (FAILED(hr = graph->AddFilter(decoder, name)))
        return fail(hr, "Failed to recreate intel - 2");
    if (FAILED(hr = ConnectPinToFilterDirect(graph, upstream, decoder)))
        return fail(hr, "Could not reconnect intel - 1");
    if (FAILED(hr = FindFilterPin(decoder, PINDIR_OUTPUT, &decoderOut)))
        return fail(hr, "Could not reconnect intel - 2");
    return S_OK;
}

void ReleaseRendererControls(CGraphHolder& h, bool panel)
{
    CComPtr<IVideoWindow>& window = panel ? h.m_pPanelWindow : h.m_pVideoWindow;
    // The reverse of ShowRendererWindow: the area window comes back first, then the renderer's
    // window is hidden and its owner cleared. That must happen before the interface is released,
    // or the window would stay a child of the owner.
    if (window) {
        if (HWND area = panel ? h.m_hPanelWnd : h.m_hVideoWnd)
            ShowWindow(area, SW_SHOW);
        window->put_Visible(OAFALSE);
        window->put_Owner(0);
    }
    window.Release();
    (panel ? h.m_pPanelBasic : h.m_pVideoBasic).Release();
    (panel ? h.m_pPanelDisplay : h.m_pVideoDisplay).Release();
    (panel ? h.m_pPanelWC9 : h.m_pVideoWC9).Release();
    (panel ? h.m_pPanelWC7 : h.m_pVideoWC7).Release();
}

// Tries the full width first and falls back to the full height. A 1920 by 1080 picture in 1000 by
// 800 needs 562 rows, which fit, so top is 119 and bottom 681. A 1440 by 1080 picture in 1600 by
// 900 would need 1200 rows, so it gets width 1200, from left 200 to right 1400. An empty picture
// size leaves the rectangle unchanged. The products are taken in 64 bits so that they cannot
// overflow.
void LetterboxRect(RECT& r, LONG w, LONG h)
{
    if (w <= 0 || h <= 0)
        return;
    const LONG dw = r.right - r.left, dh = r.bottom - r.top;
    const LONG needed = LONG(int64_t(dw) * h / w);
    if (needed <= dh) {
        r.top = (dh - needed) / 2;
        r.bottom = r.top + needed;
    } else {
        const LONG width = LONG(int64_t(dh) * w / h);
        r.left = (dw - width) / 2;
        r.right = r.left + width;
    }
}

void ShowRendererWindow(IVideoWindow* window, HWND area)
{
    // Starting from OATRUE means that a null window or a failed query changes nothing. Once the
    // window is visible, later placings skip this too.
    LONG visible = OATRUE;
    if (window && SUCCEEDED(window->get_Visible(&visible)) && visible == OAFALSE) {
        if (area)
            ShowWindow(area, SW_HIDE);
        window->put_Visible(OATRUE);
    }
}

HRESULT SetVideoRendererRect(CGraphHolder& h, const RECT& source, const RECT& destination)
{
    // A copy, because the renderers' SetVideoPosition takes a non-const pointer while destination
    // belongs to the caller.
    RECT d = destination;
    if (h.m_pVideoDisplay)
        return h.m_pVideoDisplay->SetVideoPosition(nullptr, &d);
    if (h.m_pVideoWC9)
        return h.m_pVideoWC9->SetVideoPosition(&source, &d);
    if (h.m_pVideoWC7)
        return h.m_pVideoWC7->SetVideoPosition(&source, &d);
    if (h.m_pVideoWindow) {
        // Moved before it is shown, so that it first appears in its proper place.
        const HRESULT hr = h.m_pVideoWindow->SetWindowPosition(d.left, d.top, d.right - d.left, d.bottom - d.top);
        ShowRendererWindow(h.m_pVideoWindow, h.m_hVideoWnd);
        return hr;
    }
    return S_OK;
}

HRESULT SetPanelRendererRect(CGraphHolder& h, const RECT& source, RECT& destination, int32_t offset)
{
    if (h.m_pPanelDisplay)
        return h.m_pPanelDisplay->SetVideoPosition(nullptr, &destination);
    if (h.m_pPanelWC9)
        return h.m_pPanelWC9->SetVideoPosition(&source, &destination);
    if (h.m_pPanelWC7)
        return h.m_pPanelWC7->SetVideoPosition(&source, &destination);
    if (!h.m_pPanelWindow)
        return S_OK;
    const LONG sw = source.right - source.left, sh = source.bottom - source.top;
    const LONG dw = destination.right - destination.left, dh = destination.bottom - destination.top;
    // Same fit as LetterboxRect, plus the offset. A 400 by 100 source in 800 by 300 with offset 20
    // needs 200 rows, giving top 70 and bottom 270. A 400 by 300 source would need 600, so the
    // rows become 20 to 320 and the width 400, from 200 to 600. A source without width takes the
    // full height.
    const LONG needed = sw > 0 ? LONG(int64_t(sh) * dw / sw) : dh;
    if (needed <= dh) {
        destination.top = (dh - needed) / 2 + offset;
        destination.bottom = destination.top + needed;
    } else {
        destination.top += offset;
        destination.bottom += offset;
        const LONG width = sh > 0 ? LONG(int64_t(destination.bottom - destination.top) * sw / sh) : dw;
        destination.left = (dw - width) / 2;
        destination.right = destination.left + width;
    }
    const HRESULT hr = h.m_pPanelWindow->SetWindowPosition(destination.left, destination.top,
                                                           destination.right - destination.left,
                                                           destination.bottom - destination.top);
    ShowRendererWindow(h.m_pPanelWindow, h.m_hPanelWnd);
    return hr;
}

// The image is allocated by the renderer with CoTaskMemAlloc, and the caller frees it. Only the
// EVR fills header; for a VMR it stays zeroed, as the returned image begins with its own header.
HRESULT GrabRendererImage(CGraphHolder& h, const RECT& videoDestination, const RECT& videoSource,
                          BITMAPINFOHEADER* header, BYTE** image, bool fitForGrab)
{
    if (!header || !image)
        return E_POINTER;
    *header = BITMAPINFOHEADER{};
    *image = nullptr;
    if (h.m_pVideoDisplay) {
        // The EVR grabs what it shows: the picture alone, not the bars around it.
        DWORD mode = 0;
        // In mode 0 the picture fills the whole rectangle and there are no bars to leave out, so
        // the fitting is needed only for the other modes.
        const bool fit = fitForGrab && SUCCEEDED(h.m_pVideoDisplay->GetAspectRatioMode(&mode)) && mode != 0;
        if (fit) {
            RECT picture = videoDestination;
            LetterboxRect(picture, videoSource.right - videoSource.left, videoSource.bottom - videoSource.top);
            h.m_pVideoDisplay->SetVideoPosition(nullptr, &picture);
        }
        // The EVR requires biSize to be set before the call.
        header->biSize = sizeof(BITMAPINFOHEADER);
        DWORD size = 0;
        LONGLONG time = 0;
        const HRESULT hr = h.m_pVideoDisplay->GetCurrentImage(header, image, &size, &time);
        // The full rectangle is restored whether or not the grab succeeded, otherwise the display
        // would stay in the fitted one.
        if (fit) {
            RECT back = videoDestination;
            h.m_pVideoDisplay->SetVideoPosition(nullptr, &back);
        }
        return hr;
    }
    if (h.m_pVideoWC9)
        return h.m_pVideoWC9->GetCurrentImage(image);
    if (h.m_pVideoWC7)
        return h.m_pVideoWC7->GetCurrentImage(image);
    // Reached when no EVR or windowless control is held, which includes windowed renderers: their
    // IVideoWindow is not used for grabbing.
    return E_FAIL;
}
