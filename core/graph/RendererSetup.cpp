/*
 * Puts a DirectShow video renderer into its display mode through its configuration interfaces. Two
 * templates hold the steps for the mixing renderers, and the exported functions choose the
 * interface and mode constant for each version; the EVR takes its own path through a service
 * lookup. The windowless paths end by tying the renderer to the player's window, and write the
 * caller's control pointer only once every step has succeeded.
 */
#include "core/graph/RendererSetup.h"

#include "com/ComPtr.h"

namespace {

// The mixing renderers' windowless set-up, the same for VMR-9 and VMR-7 but for their interfaces.
template <class Config, class Control>
HRESULT ConfigureWindowless(HWND window, IBaseFilter* renderer, Control** control, DWORD windowless)
{
    if (!renderer || !control)
        return E_POINTER;
    CComPtr<Config> config;
    if (FAILED(renderer->QueryInterface(IID_PPV_ARGS(&config))) || !config)
        return E_FAIL;
    // The mode comes first, since the renderer offers its windowless control only once it is in
    // windowless mode.
    HRESULT hr = config->SetRenderingMode(windowless);
    if (FAILED(hr))
        return hr;
    if (FAILED(hr = config->SetNumberOfStreams(1)))
        return hr;
    // A raw pointer, because its one reference passes to the caller on success.
    Control* c = nullptr;
    if (FAILED(renderer->QueryInterface(IID_PPV_ARGS(&c))) || !c)
        return E_FAIL;
    // On failure that reference is dropped here and *control stays as it was.
    if (FAILED(hr = c->SetVideoClippingWindow(window))) {
        c->Release();
        return hr;
    }
    *control = c;
    return S_OK;
}

template <class Config>
HRESULT ConfigureWindowed(IBaseFilter* renderer, DWORD windowed)
{
    if (!renderer)
        return E_POINTER;
    CComPtr<Config> config;
    if (FAILED(renderer->QueryInterface(IID_PPV_ARGS(&config))) || !config)
        return E_FAIL;
    HRESULT hr = config->SetRenderingMode(windowed);
    if (FAILED(hr))
        return hr;
    hr = config->SetNumberOfStreams(1);
    // Other success codes are folded into S_OK.
    return FAILED(hr) ? hr : S_OK;
}

} // namespace

HRESULT ConfigureEvr(HWND window, IBaseFilter* renderer, IMFVideoDisplayControl** control)
{
    if (!renderer || !control)
        return E_POINTER;
    CComPtr<IMFGetService> service;
    if (FAILED(renderer->QueryInterface(IID_PPV_ARGS(&service))) || !service)
        return E_FAIL;
    IMFVideoDisplayControl* display = nullptr;
    // The display control is a service of the EVR, so it is asked for through IMFGetService and
    // not from the filter directly.
    HRESULT hr = service->GetService(MR_VIDEO_RENDER_SERVICE, IID_PPV_ARGS(&display));
    if (FAILED(hr))
        return hr;
    if (FAILED(hr = display->SetVideoWindow(window))) {
        display->Release();
        return hr;
    }
    *control = display;
    return S_OK;
}

HRESULT ConfigureVmr9Windowless(HWND window, IBaseFilter* renderer, IVMRWindowlessControl9** control)
{
    return ConfigureWindowless<IVMRFilterConfig9>(window, renderer, control, VMR9Mode_Windowless);
}

HRESULT ConfigureVmr7Windowless(HWND window, IBaseFilter* renderer, IVMRWindowlessControl** control)
{
    return ConfigureWindowless<IVMRFilterConfig>(window, renderer, control, VMRMode_Windowless);
}

HRESULT ConfigureVmr9Windowed(IBaseFilter* renderer)
{
    return ConfigureWindowed<IVMRFilterConfig9>(renderer, VMR9Mode_Windowed);
}

HRESULT ConfigureVmr7Windowed(IBaseFilter* renderer)
{
    return ConfigureWindowed<IVMRFilterConfig>(renderer, VMRMode_Windowed);
}
