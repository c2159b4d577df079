/*
 * Serves two windows, picture and panel, through whichever renderer interface each one holds.
 * Repainting and size queries try EVR first, then VMR-9, VMR-7 and last the windowed renderer's
 * interfaces, so the first pointer set decides. TakeGraphEndEvent stands apart and works on the
 * event interface passed to it.
 */
#include "core/graph/GraphHolder.h"

namespace {

HRESULT Repaint(HWND window, HDC dc, IMFVideoDisplayControl* pDisplay, IVMRWindowlessControl9* pWC9,
                IVMRWindowlessControl* pWC7, IVideoWindow* pWindow, HWND owner, int x, int y)
{
    if (pDisplay)
        return pDisplay->RepaintVideo();
    if (pWC9)
        return pWC9->RepaintVideo(window, dc);
    if (pWC7)
        return pWC7->RepaintVideo(window, dc);
    // A windowed renderer paints itself, so it only gets a WM_MOVE with the position packed into
    // lParam.
    if (pWindow)
        return pWindow->NotifyOwnerMessage(reinterpret_cast<OAHWND>(owner), WM_MOVE, 0, MAKELONG(x, y));
    return 0;
}

}  // namespace

CGraphHolder::CGraphHolder()
{
    m_hVideoWnd = nullptr;
    m_hPanelWnd = nullptr;
    m_hOwnerWnd = nullptr;
}

HRESULT CGraphHolder::RouteVideoWindowMessage(HWND window, HDC dc, int x, int y)
{
    // The null test keeps a null window from matching a handle that was never set.
    if (window && window == m_hVideoWnd)
        return Repaint(window, dc, m_pVideoDisplay, m_pVideoWC9, m_pVideoWC7, m_pVideoWindow, m_hOwnerWnd, x, y);
    if (window && window == m_hPanelWnd)
        return Repaint(window, dc, m_pPanelDisplay, m_pPanelWC9, m_pPanelWC7, m_pPanelWindow, m_hOwnerWnd, x, y);
    return 0;
}

bool CGraphHolder::HasRenderer() const { return m_pVideoDisplay || m_pVideoWC9 || m_pVideoWC7 || m_pVideoWindow; }

HRESULT CGraphHolder::GetDisplaySize(LONG* width, LONG* height)
{
    if (m_pVideoDisplay) {
        SIZE native{}, aspect{};
        HRESULT hr = m_pVideoDisplay->GetNativeVideoSize(&native, &aspect);
        if (FAILED(hr))
            return hr;
        *height = native.cy;
        // The displayed width follows the picture's aspect ratio.
        *width = aspect.cy ? static_cast<LONG>(static_cast<LONGLONG>(native.cy) * aspect.cx / aspect.cy) : native.cx;
        return hr;
    }
    if (m_pVideoWC9)
        return m_pVideoWC9->GetNativeVideoSize(width, height, nullptr, nullptr);
    if (m_pVideoWC7)
        return m_pVideoWC7->GetNativeVideoSize(width, height, nullptr, nullptr);
    if (m_pVideoBasic) {
        HRESULT hr = m_pVideoBasic->GetVideoSize(width, height);
        // HDV's anamorphic 1440 is shown 1920 wide.
        if (SUCCEEDED(hr) && *width == 1440)
            *width = 1920;
        return hr;
    }
    return E_FAIL;
}

HRESULT CGraphHolder::GetPanelNativeSize(LONG* width, LONG* height)
{
    if (m_pPanelDisplay) {
        SIZE native{};
        HRESULT hr = m_pPanelDisplay->GetNativeVideoSize(&native, nullptr);
        // The outputs are written only on success. Unlike GetDisplaySize, no aspect ratio is
        // applied to the panel.
        if (SUCCEEDED(hr)) {
            *width = native.cx;
            *height = native.cy;
        }
        return hr;
    }
    if (m_pPanelWC9)
        return m_pPanelWC9->GetNativeVideoSize(width, height, nullptr, nullptr);
    if (m_pPanelWC7)
        return m_pPanelWC7->GetNativeVideoSize(width, height, nullptr, nullptr);
    if (m_pPanelBasic)
        return m_pPanelBasic->GetVideoSize(width, height);
    return E_FAIL;
}

bool TakeGraphEndEvent(IMediaEventEx* events, LONG* code, LONG_PTR* param)
{
    if (!events)
        return false;
    LONG c = 0;
    LONG_PTR p1 = 0, p2 = 0;
    while (events->GetEvent(&c, &p1, &p2, 0) == S_OK) {
        // Each event taken must have its parameters freed. For EC_COMPLETE and EC_ERRORABORT the
        // first one is a plain HRESULT, so the copy in p1 stays usable afterwards.
        events->FreeEventParams(c, p1, p2);
        if (code)
            *code = c;
        if (param)
            *param = p1;
        // Returning here leaves later events queued for the next call.
        if (c == EC_COMPLETE || c == EC_USERABORT || c == EC_ERRORABORT)
            return true;
    }
    return false;
}
