// The graph-object base: releases and window routing.

#include "core/graph/GraphHolder.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Stands in for a renderer control and records the calls that matter here.
struct Calls {
    // Kept outside the fake, as are the other records, so a test can compare them after the holder
    // is gone.
    int released = 0;
    int repaints = 0;
    HWND repaintWindow = nullptr;
    LONG ownerMessage = 0;
    LONG_PTR ownerLParam = 0;
    // Optional list shared by several fakes. Each Release appends its id, which shows the order
    // across objects; with null, releases are only counted.
    std::vector<int>* order = nullptr;
    int id = 0;
};

// The IUnknown part common to all fakes. They live on the test's stack, so AddRef and Release
// return fixed numbers and nothing is ever deleted. A Release only leaves its mark in Calls, which
// must therefore outlive the holder, just as the fake must.
template <class I>
struct Fake : I {
    Calls* calls;
    explicit Fake(Calls* c) : calls(c) {}
    HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
    ULONG AddRef() override { return 2; }
    ULONG Release() override
    {
        ++calls->released;
        if (calls->order)
            calls->order->push_back(calls->id);
        return 1;
    }
};

struct FakeWC9 final : Fake<IVMRWindowlessControl9> {
    using Fake::Fake;
    // Only the size is filled in; the two aspect ratio arguments stay unwritten.
    HRESULT GetNativeVideoSize(LONG* w, LONG* h, LONG*, LONG*) override { *w = 720; *h = 576; return S_OK; }
    HRESULT GetMinIdealVideoSize(LONG*, LONG*) override { return E_NOTIMPL; }
    HRESULT GetMaxIdealVideoSize(LONG*, LONG*) override { return E_NOTIMPL; }
    HRESULT SetVideoPosition(const RECT*, const RECT*) override { return E_NOTIMPL; }
    HRESULT GetVideoPosition(RECT*, RECT*) override { return E_NOTIMPL; }
    HRESULT GetAspectRatioMode(DWORD*) override { return E_NOTIMPL; }
    HRESULT SetAspectRatioMode(DWORD) override { return E_NOTIMPL; }
    HRESULT SetVideoClippingWindow(HWND) override { return E_NOTIMPL; }
    // This interface takes the window as an argument, so it is recorded too. The repaint of
    // FakeDisplay takes none and can only be counted.
    HRESULT RepaintVideo(HWND hwnd, HDC) override
    {
        ++calls->repaints;
        calls->repaintWindow = hwnd;
        return S_OK;
    }
    HRESULT DisplayModeChanged() override { return E_NOTIMPL; }
    HRESULT GetCurrentImage(BYTE**) override { return E_NOTIMPL; }
    HRESULT SetBorderColor(COLORREF) override { return E_NOTIMPL; }
    HRESULT GetBorderColor(COLORREF*) override { return E_NOTIMPL; }
};

// Reports 1440 x 1080 with a 16:9 ratio, so the stored size and the shape on screen differ. A test
// can then tell whether the holder used the ratio. A caller that doesn't want the ratio may pass
// null for it.
struct FakeDisplay final : Fake<IMFVideoDisplayControl> {
    using Fake::Fake;
    HRESULT GetNativeVideoSize(SIZE* v, SIZE* ar) override
    {
        *v = SIZE{1440, 1080};
        if (ar)
            *ar = SIZE{16, 9};
        return S_OK;
    }
    HRESULT GetIdealVideoSize(SIZE*, SIZE*) override { return E_NOTIMPL; }
    HRESULT SetVideoPosition(const MFVideoNormalizedRect*, const RECT*) override { return E_NOTIMPL; }
    HRESULT GetVideoPosition(MFVideoNormalizedRect*, RECT*) override { return E_NOTIMPL; }
    HRESULT SetAspectRatioMode(DWORD) override { return E_NOTIMPL; }
    HRESULT GetAspectRatioMode(DWORD*) override { return E_NOTIMPL; }
    HRESULT SetVideoWindow(HWND) override { return E_NOTIMPL; }
    HRESULT GetVideoWindow(HWND*) override { return E_NOTIMPL; }
    HRESULT RepaintVideo() override
    {
        ++calls->repaints;
        return S_OK;
    }
    HRESULT GetCurrentImage(BITMAPINFOHEADER*, BYTE**, DWORD*, LONGLONG*) override { return E_NOTIMPL; }
    HRESULT SetBorderColor(COLORREF) override { return E_NOTIMPL; }
    HRESULT GetBorderColor(COLORREF*) override { return E_NOTIMPL; }
    HRESULT SetRenderingPrefs(DWORD) override { return E_NOTIMPL; }
    HRESULT GetRenderingPrefs(DWORD*) override { return E_NOTIMPL; }
    HRESULT SetFullscreen(BOOL) override { return E_NOTIMPL; }
    HRESULT GetFullscreen(BOOL*) override { return E_NOTIMPL; }
};

struct FakeWindow final : Fake<IVideoWindow> {
    using Fake::Fake;
// Writes an override with a single unnamed argument that answers E_NOTIMPL. IVideoWindow consists
// largely of such methods; those with more arguments are written out below, and the macro is
// removed again after its last use.
#define KOBU_NI1(n, t) HRESULT n(t) override { return E_NOTIMPL; }
    KOBU_NI1(put_Caption, LPCSTR) KOBU_NI1(get_Caption, LPSTR*) KOBU_NI1(put_WindowStyle, LONG)
    KOBU_NI1(get_WindowStyle, LONG*) KOBU_NI1(put_WindowStyleEx, LONG) KOBU_NI1(get_WindowStyleEx, LONG*)
    KOBU_NI1(put_AutoShow, LONG) KOBU_NI1(get_AutoShow, LONG*) KOBU_NI1(put_WindowState, LONG)
    KOBU_NI1(get_WindowState, LONG*) KOBU_NI1(put_BackgroundPalette, LONG) KOBU_NI1(get_BackgroundPalette, LONG*)
    KOBU_NI1(put_Visible, LONG) KOBU_NI1(get_Visible, LONG*) KOBU_NI1(put_Left, LONG) KOBU_NI1(get_Left, LONG*)
    KOBU_NI1(put_Width, LONG) KOBU_NI1(get_Width, LONG*) KOBU_NI1(put_Top, LONG) KOBU_NI1(get_Top, LONG*)
    KOBU_NI1(put_Height, LONG) KOBU_NI1(get_Height, LONG*) KOBU_NI1(put_Owner, OAHWND) KOBU_NI1(get_Owner, OAHWND*)
    KOBU_NI1(put_MessageDrain, OAHWND) KOBU_NI1(get_MessageDrain, OAHWND*) KOBU_NI1(get_BorderColor, LONG*)
    KOBU_NI1(put_BorderColor, LONG) KOBU_NI1(get_FullScreenMode, LONG*) KOBU_NI1(put_FullScreenMode, LONG)
    KOBU_NI1(SetWindowForeground, LONG) KOBU_NI1(HideCursor, LONG) KOBU_NI1(IsCursorHidden, LONG*)
#undef KOBU_NI1
    HRESULT NotifyOwnerMessage(OAHWND, LONG uMsg, LONG_PTR, LONG_PTR lParam) override
    {
        // Only the message and lParam are kept; the window and wParam are ignored, so no test can
        // check them.
        calls->ownerMessage = uMsg;
        calls->ownerLParam = lParam;
        return S_OK;
    }
    HRESULT SetWindowPosition(LONG, LONG, LONG, LONG) override { return E_NOTIMPL; }
    HRESULT GetWindowPosition(LONG*, LONG*, LONG*, LONG*) override { return E_NOTIMPL; }
    HRESULT GetMinIdealImageSize(LONG*, LONG*) override { return E_NOTIMPL; }
    HRESULT GetMaxIdealImageSize(LONG*, LONG*) override { return E_NOTIMPL; }
    HRESULT GetRestorePosition(LONG*, LONG*, LONG*, LONG*) override { return E_NOTIMPL; }
};

// Turns a small number into a window handle. No such window exists; the handles serve to tell the
// video, panel and owner windows apart.
HWND Handle(intptr_t v) { return reinterpret_cast<HWND>(v); }

}  // namespace

TEST(GraphHolder, StartsEmptyWithoutARenderer)
{
    CGraphHolder holder;
    EXPECT_FALSE(holder.HasRenderer());
    EXPECT_EQ(nullptr, holder.m_hVideoWnd);
    EXPECT_EQ(nullptr, holder.m_pPanelBasic);
    LONG w = 0, h = 0;
    // Without a control the size calls must report a failure, not succeed with a size of zero.
    EXPECT_EQ(E_FAIL, holder.GetDisplaySize(&w, &h));
    EXPECT_EQ(E_FAIL, holder.GetPanelNativeSize(&w, &h));
}

TEST(GraphHolder, RoutesRepaintsToTheControlOfTheWindow)
{
    // The records and the fakes are declared outside the inner block, so they are still there when
    // the holder's destructor releases them and the counts are read.
    Calls video, panel;
    FakeWC9 videoControl(&video);
    FakeDisplay panelControl(&panel);
    {
        CGraphHolder holder;
        holder.m_hVideoWnd = Handle(10);
        holder.m_hPanelWnd = Handle(20);
        holder.m_hOwnerWnd = Handle(30);
        // Video and panel get different kinds of control on purpose: a repaint sent to the wrong
        // one would show in the other's count.
        holder.m_pVideoWC9 = &videoControl;
        holder.m_pPanelDisplay = &panelControl;
        EXPECT_TRUE(holder.HasRenderer());

        EXPECT_EQ(S_OK, holder.RouteVideoWindowMessage(Handle(10), nullptr, 0, 0));
        EXPECT_EQ(1, video.repaints);
        // The control receives the same window that the message was for.
        EXPECT_EQ(Handle(10), video.repaintWindow);
        EXPECT_EQ(S_OK, holder.RouteVideoWindowMessage(Handle(20), nullptr, 0, 0));
        EXPECT_EQ(1, panel.repaints);
        // Another window: nothing is touched.
        EXPECT_EQ(0, holder.RouteVideoWindowMessage(Handle(99), nullptr, 5, 6));
        // The return value 0 equals S_OK and so can't tell a handled message from an ignored one.
        // The unchanged counts show that neither control was called.
        EXPECT_EQ(1, video.repaints);
        EXPECT_EQ(1, panel.repaints);

        LONG w = 0, h = 0;
        EXPECT_EQ(S_OK, holder.GetDisplaySize(&w, &h));
        EXPECT_EQ(720, w);
        EXPECT_EQ(576, h);
        // The panel size is the stored 1440 x 1080 although the control reports 16:9. Only the
        // display size of the video is corrected by the ratio, as a later test shows.
        EXPECT_EQ(S_OK, holder.GetPanelNativeSize(&w, &h));
        EXPECT_EQ(1440, w);
        EXPECT_EQ(1080, h);
    }
    // The destructor releases what it holds.
    EXPECT_EQ(1, video.released);
    EXPECT_EQ(1, panel.released);
}

TEST(GraphHolder, WindowedRendererHearsTheMoveOfItsOwner)
{
    Calls calls;
    FakeWindow window(&calls);
    // Declared after window, so it is destroyed first and its release still reaches a living
    // object.
    CGraphHolder holder;
    holder.m_hVideoWnd = Handle(10);
    holder.m_hOwnerWnd = Handle(30);
    holder.m_pVideoWindow = &window;
    EXPECT_EQ(S_OK, holder.RouteVideoWindowMessage(Handle(10), nullptr, 120, 45));
    EXPECT_EQ(WM_MOVE, calls.ownerMessage);
    // The two numbers given to the call travel in one value, x in the low word and y in the high
    // one: 45 * 65536 + 120 = 2949240.
    EXPECT_EQ(MAKELONG(120, 45), calls.ownerLParam);
}

TEST(GraphHolder, EnhancedRendererSizeFollowsTheAspectRatio)
{
    Calls calls;
    FakeDisplay display(&calls);
    CGraphHolder holder;
    holder.m_pVideoDisplay = &display;
    LONG w = 0, h = 0;
    ASSERT_EQ(S_OK, holder.GetDisplaySize(&w, &h));
    // The height stays and the width follows from the ratio: 1080 * 16 / 9 = 1920 instead of the
    // stored 1440.
    EXPECT_EQ(1920, w);
    EXPECT_EQ(1080, h);
}

TEST(GraphHolder, ReleasesInReverseOrderOfTheFields)
{
    std::vector<int> order;
    Calls c[4];
    // All four records share one list and differ in their id, so the list alone tells who was
    // released when.
    for (int i = 0; i < 4; ++i) {
        c[i].order = &order;
        c[i].id = i;
    }
    FakeDisplay videoDisplay(&c[0]);
    FakeWC9 panelWC9(&c[1]);
    FakeWindow videoWindow(&c[2]);
    FakeWindow panelWindow(&c[3]);
    {
        // The ids 0 to 3 match the order of these assignments. The inner block ends the holder's
        // life before the list is compared.
        CGraphHolder holder;
        holder.m_pVideoDisplay = &videoDisplay;
        holder.m_pPanelWC9 = &panelWC9;
        holder.m_pVideoWindow = &videoWindow;
        holder.m_pPanelWindow = &panelWindow;
    }
    // The panel window, id 3, goes first and the video display, id 0, last. A change in the
    // holder's release order would show here even if each object were still released once.
    EXPECT_EQ((std::vector<int>{3, 2, 1, 0}), order);
}
