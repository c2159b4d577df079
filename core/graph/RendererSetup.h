#pragma once
// Putting a freshly created video renderer into the mode a player chose, before it is connected:
// EVR and the mixing renderers windowless in a window of the player, or the mixing renderers in a
// window of their own. The windowless functions hand out the control the graph object keeps in its
// CGraphHolder fields, with one reference.

#include "dshow/base/DShow.h"

// The renderer code of the rendering option and of the player graphs.
enum RendererKind : int32_t {
    RendererVmr7Windowless = 1,
    RendererVmr9Windowless = 2,
    RendererVmr7Windowed = 3,
    RendererVmr9Windowed = 4,
    RendererEvr = 5,
};

HRESULT ConfigureEvr(HWND window, IBaseFilter* renderer, IMFVideoDisplayControl** control);
HRESULT ConfigureVmr9Windowless(HWND window, IBaseFilter* renderer, IVMRWindowlessControl9** control);
HRESULT ConfigureVmr7Windowless(HWND window, IBaseFilter* renderer, IVMRWindowlessControl** control);
HRESULT ConfigureVmr9Windowed(IBaseFilter* renderer);
HRESULT ConfigureVmr7Windowed(IBaseFilter* renderer);
