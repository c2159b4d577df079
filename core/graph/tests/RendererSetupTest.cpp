// The renderer set-up functions: each renderer in its mode, the control handed out, and what a
// wrong filter or a missing argument gives.

#include "core/graph/RendererSetup.h"

#include "com/ComPtr.h"
#include "win32/Messages.h"

#include <gtest/gtest.h>

namespace {

// Creates the system's video renderers through COM, passes them to the set-up functions, and
// checks the mode they end up in and the control interface handed out. The renderers are in no
// graph at that point. All of them share the one window from FakeWindow. The second test gives the
// same functions a filter of another kind, then null pointers, and tells the two failures apart by
// E_FAIL and E_POINTER. COM must be initialised on the thread before any of this.
CComPtr<IBaseFilter> Create(const CLSID& clsid)
{
    CComPtr<IBaseFilter> filter;
    EXPECT_EQ(S_OK, CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&filter)));
    return filter;
}

// A window of the test thread the renderers present into.
HWND FakeWindow()
{
    // The static initialiser registers the class and creates the window on the first call only;
    // later calls return the same handle.
    static HWND window = [] {
        WNDCLASSEX wc{};
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = DefWindowProc;
        wc.lpszClassName = "KobuRendererSetupTest";
        RegisterClassEx(&wc);
        return CreateWindowEx(0, "KobuRendererSetupTest", "", WS_CHILD, 0, 0, 64, 48, HWND_MESSAGE, nullptr, nullptr,
                              nullptr);
    }();
    return window;
}

TEST(RendererSetup, EachRendererInItsMode)
{
    {
        CComPtr<IBaseFilter> evr = Create(CLSID_EnhancedVideoRenderer);
        // The control comes back with a reference that the caller has to release, as done below.
        IMFVideoDisplayControl* display = nullptr;
        ASSERT_EQ(S_OK, ConfigureEvr(FakeWindow(), evr, &display));
        ASSERT_NE(nullptr, display);
        HWND window = nullptr;
        EXPECT_EQ(S_OK, display->GetVideoWindow(&window));
        EXPECT_EQ(FakeWindow(), window);
        display->Release();
    }
    {
        CComPtr<IBaseFilter> vmr9 = Create(CLSID_VideoMixingRenderer9);
        IVMRWindowlessControl9* control = nullptr;
        ASSERT_EQ(S_OK, ConfigureVmr9Windowless(FakeWindow(), vmr9, &control));
        ASSERT_NE(nullptr, control);
        control->Release();
        CComQIPtr<IVMRFilterConfig9> config(vmr9);
        // Zeroed first, because the results of the two getters are not checked: a failed call
        // would leave 0 and fail the comparison.
        DWORD mode = 0, streams = 0;
        config->GetRenderingMode(&mode);
        config->GetNumberOfStreams(&streams);
        EXPECT_EQ(DWORD(VMR9Mode_Windowless), mode);
        EXPECT_EQ(1u, streams);
    }
    {
        CComPtr<IBaseFilter> vmr7 = Create(CLSID_VideoMixingRenderer);
        IVMRWindowlessControl* control = nullptr;
        ASSERT_EQ(S_OK, ConfigureVmr7Windowless(FakeWindow(), vmr7, &control));
        ASSERT_NE(nullptr, control);
        control->Release();
    }
    for (const CLSID* clsid : {&CLSID_VideoMixingRenderer9, &CLSID_VideoMixingRenderer}) {
        CComPtr<IBaseFilter> vmr = Create(*clsid);
        EXPECT_EQ(S_OK, *clsid == CLSID_VideoMixingRenderer9 ? ConfigureVmr9Windowed(vmr) : ConfigureVmr7Windowed(vmr));
        CComQIPtr<IVideoWindow> window(vmr);
        EXPECT_TRUE(window);
    }
}

TEST(RendererSetup, WrongFiltersAndMissingArguments)
{
    // A real filter, the system's Null Renderer, and not a null pointer. It lacks the interfaces
    // the set-up functions need.
    CComPtr<IBaseFilter> null = Create(CLSID_NullRenderer);
    // The marker address shows that a failed set-up leaves the caller's pointer untouched, so
    // callers must go by the HRESULT and not by the pointer.
    IVMRWindowlessControl9* control9 = reinterpret_cast<IVMRWindowlessControl9*>(uintptr_t(1));
    EXPECT_EQ(E_FAIL, ConfigureVmr9Windowless(FakeWindow(), null, &control9));
    EXPECT_EQ(reinterpret_cast<IVMRWindowlessControl9*>(uintptr_t(1)), control9);
    IVMRWindowlessControl* control7 = nullptr;
    EXPECT_EQ(E_FAIL, ConfigureVmr7Windowless(FakeWindow(), null, &control7));
    IMFVideoDisplayControl* display = nullptr;
    EXPECT_EQ(E_FAIL, ConfigureEvr(FakeWindow(), null, &display));
    EXPECT_EQ(E_FAIL, ConfigureVmr9Windowed(null));
    EXPECT_EQ(E_FAIL, ConfigureVmr7Windowed(null));
    // This filter would give E_FAIL by itself, so E_POINTER shows that the arguments are checked
    // before the filter is.
    EXPECT_EQ(E_POINTER, ConfigureEvr(FakeWindow(), null, nullptr));
    EXPECT_EQ(E_POINTER, ConfigureEvr(FakeWindow(), nullptr, &display));
    EXPECT_EQ(E_POINTER, ConfigureVmr9Windowless(FakeWindow(), nullptr, &control9));
    EXPECT_EQ(E_POINTER, ConfigureVmr9Windowed(nullptr));
    EXPECT_EQ(E_POINTER, ConfigureVmr7Windowed(nullptr));
}

} // namespace
