#pragma once
// CGraphHolder: the plain base of every graph object. It holds the player's output windows and the
// renderer controls that serve them, one reference on each.

#include "com/ComPtr.h"
#include "dshow/base/DShow.h"
#include "win32/Windows.h"

// Releases the counted reference, if any, and clears the pointer: how graph objects that hold raw
// interface pointers drop theirs.
template <class T>
void ReleaseInterface(T*& p)
{
    if (p) {
        p->Release();
        p = nullptr;
    }
}

// Takes a graph's queued events without waiting; true with the code and first parameter of the
// first EC_COMPLETE, EC_USERABORT or EC_ERRORABORT, else false with the last event's.
bool TakeGraphEndEvent(IMediaEventEx* events, LONG* code, LONG_PTR* param);

class CGraphHolder {
public:
    CGraphHolder();
    CGraphHolder(const CGraphHolder&) = delete;
    CGraphHolder& operator=(const CGraphHolder&) = delete;

    // Repaints the video of the window (the video or the panel window) or tells a windowed renderer
    // that its owner moved; 0 for any other window or one without a renderer.
    HRESULT RouteVideoWindowMessage(HWND window, HDC dc, int x, int y);

    // True when the video window has a renderer (a windowless control or a windowed renderer).
    bool HasRenderer() const;
    // The size of the displayed picture.
    HRESULT GetDisplaySize(LONG* width, LONG* height);
    // The native video size of the panel renderer.
    HRESULT GetPanelNativeSize(LONG* width, LONG* height);

    HWND m_hVideoWnd;    // the window that shows the picture
    HWND m_hPanelWnd;    // the window that shows the camera-data panel (may be none)
    HWND m_hOwnerWnd;    // the video window's parent
    // Released in the reverse order of the fields.
    CComPtr<IMFVideoDisplayControl> m_pVideoDisplay;  // EVR
    CComPtr<IVMRWindowlessControl9> m_pVideoWC9;      // VMR-9 windowless
    CComPtr<IVMRWindowlessControl> m_pVideoWC7;       // VMR-7 windowless
    CComPtr<IMFVideoDisplayControl> m_pPanelDisplay;
    CComPtr<IVMRWindowlessControl9> m_pPanelWC9;
    CComPtr<IVMRWindowlessControl> m_pPanelWC7;
    CComPtr<IVideoWindow> m_pVideoWindow;  // windowed renderer of the video window
    CComPtr<IVideoWindow> m_pPanelWindow;
    CComPtr<IBasicVideo> m_pVideoBasic;
    CComPtr<IBasicVideo> m_pPanelBasic;
};
