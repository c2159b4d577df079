// Where the DV player puts its two pictures, the displayed size, the grab of the current picture,
// and the new video renderer after a display change.

#include "dv/DVPlayerGraph.h"

#include "com/ComPtr.h"
#include "core/graph/GraphPins.h"
#include "dshow/base/Errors.h"
#include "dv/DvMetaTrans.h"
#include "ui/WinUser.h"
#include "win32/Kernel.h"

#include <cstring>

namespace {

// Fits the destination (from 0, 0) to a picture of w × h, centred.
void Fit(RECT& t, int64_t w, int64_t h)
{
    if (w <= 0 || h <= 0)
        return;
    const int64_t tw = t.right - t.left, th = t.bottom - t.top;
    const int64_t fitted = tw * h / w;
    if (fitted <= th) {
        t.top = LONG((th - fitted) / 2);
        t.bottom = LONG(t.top + fitted);
    } else {
        const int64_t width = th * w / h;
        t.left = LONG((tw - width) / 2);
        t.right = LONG(t.left + width);
    }
}

void ShowRendererWindow(IVideoWindow* window, HWND host)
{
    LONG visible = OAFALSE;
    window->get_Visible(&visible);
    if (visible == OAFALSE) {
        if (host)
            ShowWindow(host, SW_HIDE);
        window->put_Visible(OATRUE);
    }
}

} // namespace

void CDVPlayerGraph::SetVideoPosition(const RECT& source, RECT& destination)
{
    if (m_forceAspect || IsWindowedKind()) {
        int64_t h = source.bottom - source.top;
        int64_t w = source.right - source.left;
        if (m_forceAspect) {
            const int64_t lines = h == 1088 ? 1080 : h;
            w = m_aspectCode == 1 ? lines * 4 / 3 : lines * 16 / 9;
        }
        Fit(destination, w, h);
    }
    if (m_pVideoDisplay)
        m_pVideoDisplay->SetVideoPosition(nullptr, &destination);
    else if (m_pVideoWC9)
        m_pVideoWC9->SetVideoPosition(&source, &destination);
    else if (m_pVideoWC7)
        m_pVideoWC7->SetVideoPosition(&source, &destination);
    else if (m_pVideoWindow) {
        m_pVideoWindow->SetWindowPosition(destination.left, destination.top, destination.right - destination.left,
                                          destination.bottom - destination.top);
        ShowRendererWindow(m_pVideoWindow, m_hVideoWnd);
    }
    m_videoDestination = destination;
    m_videoSource = source;
}

HRESULT CDVPlayerGraph::SetVideoWindowRect(const RECT& source, RECT& destination)
{
    SetVideoPosition(source, destination);
    return S_OK;
}

HRESULT CDVPlayerGraph::SetMetaWindowRect(const RECT& source, RECT& destination, int32_t offset)
{
    SetMetaPosition(source, destination, offset);
    return S_OK;
}

void CDVPlayerGraph::SetMetaPosition(const RECT& source, RECT& destination, int32_t yOffset)
{
    if (m_pPanelDisplay)
        m_pPanelDisplay->SetVideoPosition(nullptr, &destination);
    else if (m_pPanelWC9)
        m_pPanelWC9->SetVideoPosition(&source, &destination);
    else if (m_pPanelWC7)
        m_pPanelWC7->SetVideoPosition(&source, &destination);
    else if (m_pPanelWindow) {
        const int64_t rw = source.right - source.left, rh = source.bottom - source.top;
        const int64_t tw = destination.right - destination.left, th = destination.bottom - destination.top;
        if (rw > 0 && rh > 0) {
            const int64_t fitted = rh * tw / rw;
            if (fitted <= th) {
                destination.top = LONG((th - fitted) / 2 + yOffset);
                destination.bottom = LONG(destination.top + fitted);
            } else {
                destination.top += yOffset;
                destination.bottom += yOffset;
                const int64_t width = th * rw / rh;
                destination.left = LONG((tw - width) / 2);
                destination.right = LONG(destination.left + width);
            }
        }
        m_pPanelWindow->SetWindowPosition(destination.left, destination.top, destination.right - destination.left,
                                          destination.bottom - destination.top);
        ShowRendererWindow(m_pPanelWindow, m_hPanelWnd);
    }
    m_metaDestination = destination;
}

HRESULT CDVPlayerGraph::GetDisplaySize(LONG* width, LONG* height)
{
    if (!width || !height)
        return E_POINTER;
    if (m_pVideoDisplay) {
        SIZE video{}, aspect{};
        const HRESULT hr = m_pVideoDisplay->GetNativeVideoSize(&video, &aspect);
        if (FAILED(hr))
            return hr;
        // No aspect height: nothing to scale the width by.
        if (aspect.cy == 0)
            return E_FAIL;
        *height = video.cy;
        *width = LONG(int64_t(video.cy) * aspect.cx / aspect.cy);
        return hr;
    }
    LONG aw = 0, ah = 0;
    if (m_pVideoWC9)
        return m_pVideoWC9->GetNativeVideoSize(width, height, &aw, &ah);
    if (m_pVideoWC7)
        return m_pVideoWC7->GetNativeVideoSize(width, height, &aw, &ah);
    if (m_pVideoBasic) {
        const HRESULT hr = m_pVideoBasic->GetVideoSize(width, height);
        if (SUCCEEDED(hr) && (*width == 720 || *width == 360))
            *width = (m_pMetaFilter && m_pMetaFilter->Is16x9() ? 16 : 12) * *height / 9;
        return hr;
    }
    return E_FAIL;
}

HRESULT CDVPlayerGraph::GetCurrentImage(BITMAPINFOHEADER* header, BYTE** image)
{
    if (!header || !image)
        return E_POINTER;
    std::memset(header, 0, sizeof *header);
    if (m_pVideoDisplay) {
        DWORD mode = 0;
        const bool refit = SUCCEEDED(m_pVideoDisplay->GetAspectRatioMode(&mode)) && mode != 0;
        if (refit) {
            RECT fitted{0, 0, m_videoDestination.right - m_videoDestination.left,
                        m_videoDestination.bottom - m_videoDestination.top};
            Fit(fitted, m_videoSource.right - m_videoSource.left, m_videoSource.bottom - m_videoSource.top);
            m_pVideoDisplay->SetVideoPosition(nullptr, &fitted);
        }
        header->biSize = sizeof(BITMAPINFOHEADER);
        DWORD size = 0;
        LONGLONG stamp = 0;
        const HRESULT hr = m_pVideoDisplay->GetCurrentImage(header, image, &size, &stamp);
        if (refit)
            m_pVideoDisplay->SetVideoPosition(nullptr, &m_videoDestination);
        return hr;
    }
    if (m_pVideoWC9)
        return m_pVideoWC9->GetCurrentImage(image);
    if (m_pVideoWC7)
        return m_pVideoWC7->GetCurrentImage(image);
    return E_FAIL;
}

HRESULT CDVPlayerGraph::RecoverFromDisplayChange()
{
    int64_t frame = 0;
    if (FAILED(GetCurrentFrame(&frame)))
        frame = 0;
    HRESULT hr = ReconnectRenderers();
    if (FAILED(hr))
        return hr;
    hr = Pause();
    SeekFrame(frame);
    RefreshFrame();
    return hr;
}

HRESULT CDVPlayerGraph::ReconnectRenderers()
{
    if (!m_pGraph)
        return E_NOINTERFACE;
    if (m_rendererKind == RendererEvr)
        return S_OK;
    HRESULT hr = m_pControl->Stop();
    if (FAILED(hr))
        Fail(hr, "Could not stop filter graph");
    Sleep(10);

    CComPtr<IPin> metaIn;
    if (FAILED(hr = GetConnectedInputPin(m_pMetaRenderer, &metaIn)))
        return Fail(hr, "Failed to get input of meta renderer");
    if (FAILED(hr = m_pGraph->Reconnect(metaIn)))
        return Fail(hr, "Failed to reconnect meta renderer");

    CComPtr<IPin> decoderOut;
    if (!m_pVideoRendererPin || FAILED(hr = m_pVideoRendererPin->ConnectedTo(&decoderOut)))
        return Fail(FAILED(hr) ? hr : E_FAIL, "Failed to get pre-input of video renderer");
    if (FAILED(hr = m_pGraph->Disconnect(decoderOut)))
        return Fail(hr, "Failed to disconnect renderer - 1");
    if (FAILED(hr = m_pGraph->Disconnect(m_pVideoRendererPin)))
        return Fail(hr, "Failed to disconnect renderer - 2");
    ReleaseInterface(m_pVideoRendererPin);

    if (FAILED(hr = m_pGraph->RemoveFilter(m_pVideoRenderer)))
        return Fail(hr, "Failed to remove renderer");
    ReleaseWindowed(false);
    ReleaseInterface(m_pVideoWC9);
    ReleaseInterface(m_pVideoWC7);
    ReleaseInterface(m_pVideoRenderer);

    if (FAILED(hr = AddRenderer(&m_pVideoRenderer, m_rendererKind)))
        return Fail(hr, "Could not re-add renderer");
    if (FAILED(hr = ConfigureRenderer(m_pVideoRenderer, false)))
        return Fail(hr, "Could not reset video renderer");
    if (FAILED(hr = ConnectPinToFilterDirect(m_pGraph, decoderOut, m_pVideoRenderer)))
        return Fail(hr, "Could not reconnect video to renderer");
    if (FAILED(hr = decoderOut->ConnectedTo(&m_pVideoRendererPin)))
        return Fail(hr, "Could not get renderer pin");
    if (IsWindowedKind() && FAILED(hr = SetUpWindowed(m_pVideoRenderer, false)))
        return hr;
    return SetAspectModes(true, false);
}
