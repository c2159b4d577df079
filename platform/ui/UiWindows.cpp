// Showing, placing, sizing, relations, focus and activation of windows.

#include "ui/UiWidgets.h"

#include <QApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QWindow>

#include <algorithm>
#include <mutex>

namespace kobu::ui {

namespace {

// Implements the calls that show, place, order, relate and activate windows on top of Qt widgets.
// A call typically changes the style bits or the HostedWindow, applies the change to the frame
// widget and sends the matching messages. Sibling order is kept in g_children, front first, under
// g_zLock; focus and activation are kept per thread. A sent message runs a window procedure that
// may destroy the window or move the focus, so the code checks IsWindow and the current state
// again before it goes on.
std::mutex g_zLock;
std::map<HWND, std::vector<HWND>> g_children;   // null key: the top-level windows
// The focus and active windows as this thread's callers see them. They are kept apart from Qt's
// own focus, which NoteQtFocus and SetFocus bring into line with them.
thread_local HWND t_focus = nullptr;
thread_local HWND t_active = nullptr;
// Above zero while SetFocus itself moves Qt's focus. NoteQtFocus then does nothing, so the focus
// messages are not sent twice. A counter, unlike a flag, survives nested calls.
thread_local int t_settingFocus = 0;

bool IsChildStyle(HWND hwnd) { return (GetWindowLong(hwnd, GWL_STYLE) & WS_CHILD) != 0; }

// GetParent gives the owner for a window without WS_CHILD, so the style is checked first: an owned
// popup belongs to the top-level list under the null key, not to its owner's children.
HWND ZParent(HWND hwnd) { return IsChildStyle(hwnd) ? GetParent(hwnd) : nullptr; }

// Takes the window out of its sibling list and puts it back behind after: in [A, B, C], moving A
// after C gives [B, C, A]. A window that is not listed is left alone, and an unknown after sends
// it to the back.
void Reorder(HWND hwnd, HWND after)
{
    std::lock_guard<std::mutex> g(g_zLock);
    auto& list = g_children[ZParent(hwnd)];
    auto it = std::find(list.begin(), list.end(), hwnd);
    if (it == list.end())
        return;
    list.erase(it);
    if (after == HWND_TOP || after == HWND_TOPMOST || after == HWND_NOTOPMOST) {
        list.insert(list.begin(), hwnd);
    } else if (after == HWND_BOTTOM) {
        list.push_back(hwnd);
    } else {
        auto at = std::find(list.begin(), list.end(), after);
        list.insert(at == list.end() ? list.end() : at + 1, hwnd);
    }
}

QRect WindowRectOnScreen(HostedWindow* h)
{
    // A top-level frame's geometry is already in screen coordinates; a child's is relative to its
    // parent and must be mapped. Without a frame the parent's origin is added, which climbs
    // through ClientToScreen: a child at (5, 5) in a bare window at (100, 100) gives (105, 105).
    if (h->frame) {
        if (h->topLevel)
            return h->frame->geometry();
        return QRect(h->frame->mapToGlobal(QPoint(0, 0)), h->frame->size());
    }
    QRect r = h->headless;
    if (!h->topLevel) {
        POINT origin{0, 0};
        ClientToScreen(GetParent(h->hwnd), &origin);
        r.translate(origin.x, origin.y);
    }
    return r;
}

// The rectangle in the coordinates SetWindowPos takes.
QRect PlacementRect(HostedWindow* h)
{
    if (h->frame && !h->borrowedWidget)
        return h->topLevel ? h->frame->geometry() : h->frame->geometry();
    // Windows without a frame, and those whose widget is borrowed, use the rectangle that
    // SetWindowPos stores in headless.
    return h->headless;
}

void ApplyMinMax(HostedWindow* h)
{
    if (!h->frame || !h->topLevel)
        return;
    MINMAXINFO mmi{};
    const int sx = GetSystemMetrics(SM_CXSCREEN), sy = GetSystemMetrics(SM_CYSCREEN);
    mmi.ptMaxSize = POINT{sx, sy};
    mmi.ptMaxPosition = POINT{0, 0};
    mmi.ptMinTrackSize = POINT{GetSystemMetrics(SM_CXMIN), GetSystemMetrics(SM_CYMIN)};
    mmi.ptMaxTrackSize = POINT{GetSystemMetrics(SM_CXMAXIMIZED), GetSystemMetrics(SM_CYMAXIMIZED)};
    SendMessage(h->hwnd, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&mmi));
    // The procedure that answered the message may have taken the frame away.
    if (!h->frame)
        return;
    // Only what the window asks beyond the defaults limits the user's sizing.
    const QSize minSize(std::max<int>(0, mmi.ptMinTrackSize.x == GetSystemMetrics(SM_CXMIN) ? 0 : mmi.ptMinTrackSize.x),
                        std::max<int>(0, mmi.ptMinTrackSize.y == GetSystemMetrics(SM_CYMIN) ? 0 : mmi.ptMinTrackSize.y));
    // Zero leaves a dimension free: a window asking for a width of 300 and the default height gets
    // the minimum (300, 0). Only the minimum of the reply is used.
    h->frame->setMinimumSize(minSize);
}

// A bit named in both masks ends up cleared. An unchanged style is not written, so no style change
// is announced for nothing.
void SetStyleBits(HWND hwnd, DWORD set, DWORD clear)
{
    const DWORD style = static_cast<DWORD>(GetWindowLong(hwnd, GWL_STYLE));
    const DWORD next = (style | set) & ~clear;
    if (next != style)
        SetWindowLong(hwnd, GWL_STYLE, static_cast<LONG>(next));
}

} // namespace

// A new window goes behind its siblings, so the order of creation is the order from front to back
// until something reorders it. The parent is null for top-level windows.
void AddToZOrder(HWND hwnd, HWND parent)
{
    std::lock_guard<std::mutex> g(g_zLock);
    g_children[parent].push_back(hwnd);
}

// Looks through every list, so it does not depend on the window's present parent or style. The
// window's own list of children goes last, after the loop, because erasing a map entry while
// walking the map could invalidate the walk.
void PruneZOrder(HWND hwnd)
{
    std::lock_guard<std::mutex> g(g_zLock);
    for (auto& [parent, list] : g_children)
        list.erase(std::remove(list.begin(), list.end(), hwnd), list.end());
    g_children.erase(hwnd);
}

// Returns a copy, so callers can run window procedures that create, destroy or reorder windows
// while they walk it, and the lock is free meanwhile. An entry may therefore be dead by the time
// it is reached.
std::vector<HWND> ChildrenOf(HWND parent)
{
    std::lock_guard<std::mutex> g(g_zLock);
    auto it = g_children.find(parent);
    return it == g_children.end() ? std::vector<HWND>{} : it->second;
}

void NoteQtFocus(HWND hwnd)
{
    if (t_settingFocus || hwnd == t_focus || !IsWindow(hwnd))
        return;
    HWND old = t_focus;
    // Set before the messages, so GetFocus inside the WM_KILLFOCUS handler already gives the new
    // window.
    t_focus = hwnd;
    if (old && IsWindow(old))
        SendMessage(old, WM_KILLFOCUS, reinterpret_cast<WPARAM>(hwnd), 0);
    // The handler of WM_KILLFOCUS may have moved the focus on or destroyed hwnd; a WM_SETFOCUS
    // would then be out of date.
    if (t_focus == hwnd && IsWindow(hwnd))
        SendMessage(hwnd, WM_SETFOCUS, reinterpret_cast<WPARAM>(old), 0);
}

void NoteActivation(HWND hwnd, bool active)
{
    if (active) {
        // Calls for the window that is already active end here. ShowWindow and SetActiveWindow
        // call this directly, and Qt's own activation event for the same window then sends no
        // second set of messages.
        if (t_active == hwnd || !IsWindow(hwnd))
            return;
        HWND old = t_active;
        if (HaveCbtHooks()) {
            CBTACTIVATESTRUCT activate{FALSE, old};
            CallCbtHooks(HCBT_ACTIVATE, reinterpret_cast<WPARAM>(hwnd), reinterpret_cast<LPARAM>(&activate));
            // A hook may destroy the window it is told about. This is checked before t_active
            // changes, so the old window then simply stays active.
            if (!IsWindow(hwnd))
                return;
        }
        t_active = hwnd;
        // The old window is told first, then the new one. Each is checked by itself, because the
        // handlers of one may destroy the other.
        if (old && IsWindow(old)) {
            SendMessage(old, WM_NCACTIVATE, FALSE, 0);
            SendMessage(old, WM_ACTIVATE, WA_INACTIVE, reinterpret_cast<LPARAM>(hwnd));
        }
        if (IsWindow(hwnd)) {
            SendMessage(hwnd, WM_NCACTIVATE, TRUE, 0);
            SendMessage(hwnd, WM_ACTIVATE, WA_ACTIVE, reinterpret_cast<LPARAM>(old));
        }
    } else if (t_active == hwnd) {
        // Reached only while hwnd is still the active window, so a late deactivation after another
        // window took over does nothing. Clearing comes first, so a handler that asks for the
        // active window no longer gets this one.
        t_active = nullptr;
        if (IsWindow(hwnd)) {
            SendMessage(hwnd, WM_NCACTIVATE, FALSE, 0);
            SendMessage(hwnd, WM_ACTIVATE, WA_INACTIVE, 0);
        }
    }
}

} // namespace kobu::ui

using namespace kobu::ui;

// ---------------------------------------------------------------------------------------------
// Showing

BOOL ShowWindow(HWND hwnd, int nCmdShow)
{
    HostedWindow* h = HostOf(hwnd);
    if (!IsWindow(hwnd))
        return FALSE;
    // Creation is completed before the style is read, so the visibility below is that of the
    // finished window.
    if (h && !h->live)
        h->FinishCreation();
    const DWORD style = static_cast<DWORD>(GetWindowLong(hwnd, GWL_STYLE));
    const bool wasVisible = (style & WS_VISIBLE) != 0;
    const bool show = nCmdShow != SW_HIDE;
    // Sent only when the visibility changes, and before the style bits do, so the procedure still
    // finds the old state.
    if (show != wasVisible)
        SendMessage(hwnd, WM_SHOWWINDOW, show ? TRUE : FALSE, 0);
    if (!IsWindow(hwnd))
        return wasVisible;
    DWORD set = show ? WS_VISIBLE : 0, clear = show ? 0 : WS_VISIBLE;
    switch (nCmdShow) {
    // SW_SHOWMAXIMIZED has the same value as SW_MAXIMIZE and needs no case of its own. Commands
    // such as SW_SHOW and SW_SHOWNA reach the default and keep the minimized and maximized bits.
    case SW_MAXIMIZE:
        set |= WS_MAXIMIZE;
        clear |= WS_MINIMIZE;
        break;
    case SW_MINIMIZE:
    case SW_SHOWMINIMIZED:
    case SW_SHOWMINNOACTIVE:
    case SW_FORCEMINIMIZE:
        set |= WS_MINIMIZE;
        clear |= WS_MAXIMIZE;
        break;
    case SW_RESTORE:
    case SW_SHOWNORMAL:
        clear |= WS_MINIMIZE | WS_MAXIMIZE;
        break;
    default:
        break;
    }
    SetStyleBits(hwnd, set, clear);
    if (h && h->frame && !h->borrowedWidget) {
        if (!h->topLevel) {
            h->frame->setVisible(show);
        } else if (!show) {
            h->frame->hide();
        } else {
            if (!h->minMaxAsked) {
                // Set before asking, so a ShowWindow made from the WM_GETMINMAXINFO handler does
                // not ask again. The limits are asked once, at the first show.
                h->minMaxAsked = true;
                ApplyMinMax(h);
                if (!IsWindow(hwnd) || !h->frame)
                    return wasVisible;
            }
            // WS_EX_NOACTIVATE overrides the command: even SW_SHOW then leaves the active window
            // as it is.
            const bool activate = nCmdShow != SW_SHOWNA && nCmdShow != SW_SHOWNOACTIVATE &&
                                  nCmdShow != SW_SHOWMINNOACTIVE && nCmdShow != SW_MINIMIZE &&
                                  !(GetWindowLong(hwnd, GWL_EXSTYLE) & WS_EX_NOACTIVATE);
            // A window shown without activation leaves the active window, and its open popups, alone.
            if (h->topLevel)
                h->frame->setAttribute(Qt::WA_ShowWithoutActivating, !activate);
            switch (nCmdShow) {
            case SW_MAXIMIZE: h->frame->showMaximized(); break;
            case SW_MINIMIZE:
            case SW_SHOWMINIMIZED:
            case SW_SHOWMINNOACTIVE:
            case SW_FORCEMINIMIZE: h->frame->showMinimized(); break;
            case SW_RESTORE:
            case SW_SHOWNORMAL: h->frame->showNormal(); break;
            default: h->frame->show(); break;
            }
            if (activate) {
                // Under the test hook the window is not raised, but it is still activated, so the
                // activation messages are the same.
                if (!KobuUiTestHookActive())
                    h->frame->raise();
                h->frame->activateWindow();
                // Called directly so that the messages are sent before ShowWindow returns, and not
                // when Qt's activation event arrives.
                NoteActivation(hwnd, true);
            }
        }
        if (IsWindow(hwnd))
            h->ReportGeometry();
    }
    if (!show && IsWindow(hwnd)) {
        // A hidden window must not keep the keyboard. If it or a window inside it has the focus, a
        // child passes it to its parent, while a hosted top-level window drops it and then stops
        // being active.
        HWND focus = GetFocus();
        if (focus && (focus == hwnd || IsChild(hwnd, focus)))
            SetFocus(h && h->topLevel ? nullptr : GetParent(hwnd));
        if (h && h->topLevel)
            NoteActivation(hwnd, false);
    }
    // The result tells whether the window was visible before, not whether the call worked: the
    // first show of a hidden window returns FALSE.
    return wasVisible ? TRUE : FALSE;
}

// Runs the whole change before returning; nothing is left for later.
BOOL ShowWindowAsync(HWND hwnd, int nCmdShow) { return ShowWindow(hwnd, nCmdShow); }

BOOL IsWindowVisible(HWND hwnd)
{
    // A window counts as visible only if its ancestors are too. The walk ends at the first window
    // without WS_CHILD, so a hidden owner does not make its popup invisible.
    for (HWND w = hwnd; w; w = GetParent(w)) {
        if (!IsWindow(w))
            return FALSE;
        const DWORD style = static_cast<DWORD>(GetWindowLong(w, GWL_STYLE));
        if (!(style & WS_VISIBLE))
            return FALSE;
        if (!(style & WS_CHILD))
            break;
    }
    return IsWindow(hwnd);
}

BOOL IsIconic(HWND hwnd) { return (GetWindowLong(hwnd, GWL_STYLE) & WS_MINIMIZE) ? TRUE : FALSE; }
BOOL IsZoomed(HWND hwnd) { return (GetWindowLong(hwnd, GWL_STYLE) & WS_MAXIMIZE) ? TRUE : FALSE; }
// The result says only that the window existed; the earlier visibility returned by ShowWindow is
// dropped. OpenIcon does the same.
BOOL CloseWindow(HWND hwnd) { return IsWindow(hwnd) ? (ShowWindow(hwnd, SW_MINIMIZE), TRUE) : FALSE; }
BOOL OpenIcon(HWND hwnd) { return IsWindow(hwnd) ? (ShowWindow(hwnd, SW_RESTORE), TRUE) : FALSE; }
BOOL FlashWindow(HWND, BOOL) { return FALSE; }

BOOL EnableWindow(HWND hwnd, BOOL bEnable)
{
    if (!IsWindow(hwnd))
        return FALSE;
    const DWORD style = static_cast<DWORD>(GetWindowLong(hwnd, GWL_STYLE));
    const bool wasDisabled = (style & WS_DISABLED) != 0;
    // The window is already in the state asked for, so no WM_ENABLE is sent. The result, here and
    // below, tells whether it was disabled before.
    if (wasDisabled == !bEnable)
        return wasDisabled ? TRUE : FALSE;
    SetStyleBits(hwnd, bEnable ? 0 : WS_DISABLED, bEnable ? WS_DISABLED : 0);
    if (HostedWindow* h = HostOf(hwnd); h && h->frame)
        h->frame->setEnabled(bEnable != FALSE);
    if (!bEnable) {
        // SetFocus refuses a disabled window, so one that becomes disabled may not keep the focus
        // either. This also covers focus held by a window inside it.
        HWND focus = GetFocus();
        if (focus && (focus == hwnd || IsChild(hwnd, focus)))
            SetFocus(nullptr);
    }
    SendMessage(hwnd, WM_ENABLE, bEnable ? TRUE : FALSE, 0);
    return wasDisabled ? TRUE : FALSE;
}

BOOL IsWindowEnabled(HWND hwnd)
{
    return IsWindow(hwnd) && !(GetWindowLong(hwnd, GWL_STYLE) & WS_DISABLED) ? TRUE : FALSE;
}

// ---------------------------------------------------------------------------------------------
// Placing and sizing

BOOL SetWindowPos(HWND hwnd, HWND after, int x, int y, int cx, int cy, UINT flags)
{
    HostedWindow* h = HostOf(hwnd);
    if (!h || !IsWindow(hwnd))
        return FALSE;
    const QRect current = PlacementRect(h);
    // The skipped parts are filled in with the current values, so the WM_WINDOWPOSCHANGING handler
    // sees a complete rectangle. It may change the structure, and the steps below use the
    // rectangle and hwndInsertAfter it left there, but the caller's own flags.
    WINDOWPOS wp{hwnd, after, x, y, cx, cy, flags};
    if (flags & SWP_NOMOVE) {
        wp.x = current.x();
        wp.y = current.y();
    }
    if (flags & SWP_NOSIZE) {
        wp.cx = current.width();
        wp.cy = current.height();
    }
    if (!(flags & SWP_NOSENDCHANGING))
        SendMessage(hwnd, WM_WINDOWPOSCHANGING, 0, reinterpret_cast<LPARAM>(&wp));
    if (!IsWindow(hwnd))
        return FALSE;
    // Negative sizes count as 0. The comparison with current then skips the geometry work for a
    // call that changes nothing.
    const QRect next(wp.x, wp.y, std::max(wp.cx, 0), std::max(wp.cy, 0));
    if (next != current) {
        // The rectangle of a borrowed widget is only noted; the widget itself is not moved.
        if (h->frame && h->borrowedWidget) {
            h->headless = next;
        } else if (h->frame) {
            // A maximized or minimized frame goes back to normal first, so the rectangle applies
            // to a normal window.
            if (h->topLevel && (h->frame->isMaximized() || h->frame->isMinimized()))
                h->frame->showNormal();
            h->frame->setGeometry(next);
            // A hidden window's native window keeps its old geometry, which Qt gives back to the
            // widget at the next events: it takes the new one too.
            if (h->topLevel && !h->frame->isVisible())
                if (QWindow* native = h->frame->windowHandle())
                    native->setGeometry(next);
            // Laid out directly, because Qt holds back the resize event of a hidden widget until
            // it is shown.
            h->LayoutFrame();
        } else {
            h->headless = next;
        }
    }
    if (!(flags & SWP_NOZORDER)) {
        // The order is kept twice: in g_children for the relation calls and in Qt's stacking for
        // the screen. stackUnder works only between siblings, hence the comparison of parents
        // below.
        Reorder(hwnd, wp.hwndInsertAfter);
        if (h->frame) {
            if (wp.hwndInsertAfter == HWND_BOTTOM)
                h->frame->lower();
            else if (wp.hwndInsertAfter == HWND_TOP || wp.hwndInsertAfter == HWND_TOPMOST)
                h->frame->raise();
            else if (QWidget* other = FrameOf(wp.hwndInsertAfter); other && other->parentWidget() == h->frame->parentWidget())
                h->frame->stackUnder(other);
        }
    }
    // ShowWindow sends messages of its own, which is why the window is checked again before
    // WM_WINDOWPOSCHANGED.
    if (flags & SWP_SHOWWINDOW)
        ShowWindow(hwnd, (flags & SWP_NOACTIVATE) ? SW_SHOWNA : SW_SHOW);
    else if (flags & SWP_HIDEWINDOW)
        ShowWindow(hwnd, SW_HIDE);
    // The placing itself is done, so a window destroyed by its own handlers still counts as
    // success.
    if (!IsWindow(hwnd))
        return TRUE;
    wp.flags = flags;
    SendMessage(hwnd, WM_WINDOWPOSCHANGED, 0, reinterpret_cast<LPARAM>(&wp));
    if (IsWindow(hwnd))
        h->ReportGeometry();
    if (!(flags & SWP_NOREDRAW) && h->client && next != current && !h->control)
        h->Invalidate(QRegion(h->client->rect()), true);
    return TRUE;
}

BOOL MoveWindow(HWND hwnd, int x, int y, int nWidth, int nHeight, BOOL bRepaint)
{
    // The null for the window to go after has the value of HWND_TOP. Without SWP_NOZORDER each
    // move would bring the window to the front.
    return SetWindowPos(hwnd, nullptr, x, y, nWidth, nHeight,
                        SWP_NOZORDER | SWP_NOACTIVATE | (bRepaint ? 0 : SWP_NOREDRAW));
}

BOOL BringWindowToTop(HWND hwnd)
{
    if (!SetWindowPos(hwnd, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE))
        return FALSE;
    // A child only comes to the front of its siblings; any other window is activated as well.
    if (!IsChildStyle(hwnd))
        SetActiveWindow(hwnd);
    return TRUE;
}

BOOL GetWindowRect(HWND hwnd, LPRECT lpRect)
{
    HostedWindow* h = HostOf(hwnd);
    if (!h || !lpRect)
        return FALSE;
    *lpRect = ToRect(WindowRectOnScreen(h));
    return TRUE;
}

BOOL GetClientRect(HWND hwnd, LPRECT lpRect)
{
    HostedWindow* h = HostOf(hwnd);
    if (!h || !lpRect)
        return FALSE;
    // Without a client widget the whole stored rectangle counts as the client area.
    const QSize size = h->client ? h->client->size() : h->headless.size();
    *lpRect = RECT{0, 0, size.width(), size.height()};
    return TRUE;
}

BOOL ClientToScreen(HWND hwnd, LPPOINT lpPoint)
{
    HostedWindow* h = HostOf(hwnd);
    if (!h || !lpPoint)
        return FALSE;
    // The client area's origin is added to the point, so a caller that passes (0, 0) gets the
    // origin itself, as ScreenToClient and MapWindowPoints do. Without a client widget the
    // window's top left corner serves.
    QPoint origin;
    if (h->client)
        origin = h->client->mapToGlobal(QPoint(0, 0));
    else
        origin = WindowRectOnScreen(h).topLeft();
    lpPoint->x += origin.x();
    lpPoint->y += origin.y();
    return TRUE;
}

BOOL ScreenToClient(HWND hwnd, LPPOINT lpPoint)
{
    if (!lpPoint)
        return FALSE;
    // Undoes ClientToScreen by subtracting the origin: with the client area at (100, 50), the
    // screen point (130, 70) becomes (30, 20).
    POINT origin{0, 0};
    if (!ClientToScreen(hwnd, &origin))
        return FALSE;
    lpPoint->x -= origin.x;
    lpPoint->y -= origin.y;
    return TRUE;
}

int MapWindowPoints(HWND from, HWND to, LPPOINT points, UINT count)
{
    // A null window stands for the screen and keeps the origin (0, 0). From a client area at (100,
    // 100) to one at (40, 70) the shift is (60, 30), so (5, 5) becomes (65, 35).
    POINT a{0, 0}, b{0, 0};
    if (from && !ClientToScreen(from, &a))
        return 0;
    if (to && !ClientToScreen(to, &b))
        return 0;
    const int dx = a.x - b.x, dy = a.y - b.y;
    for (UINT i = 0; points && i < count; ++i) {
        points[i].x += dx;
        points[i].y += dy;
    }
    // A shift of zero returns 0, just as a failure does, so the last error is cleared on success.
    SetLastError(ERROR_SUCCESS);
    // The horizontal shift is in the low word and the vertical one in the high word. Both must be
    // read as signed 16 bits: a dx of -60 is stored as 65476.
    return MAKELONG(static_cast<WORD>(dx), static_cast<WORD>(dy));
}

// Only the top edge can move. With a menu bar 22 high, a rectangle from 0 to 200 becomes -22 to
// 200; a child window, or one without a menu, keeps its rectangle.
BOOL AdjustWindowRectEx(LPRECT lpRect, DWORD dwStyle, BOOL bMenu, DWORD)
{
    if (!lpRect)
        return FALSE;
    // Windows here draw no frame of their own; the menu bar lies inside the window rectangle.
    if (bMenu && !(dwStyle & WS_CHILD))
        lpRect->top -= MenuBarHeight();
    return TRUE;
}

BOOL AdjustWindowRect(LPRECT lpRect, DWORD dwStyle, BOOL bMenu) { return AdjustWindowRectEx(lpRect, dwStyle, bMenu, 0); }

BOOL GetWindowPlacement(HWND hwnd, WINDOWPLACEMENT* wp)
{
    HostedWindow* h = HostOf(hwnd);
    if (!h || !wp)
        return FALSE;
    wp->flags = 0;
    wp->showCmd = IsIconic(hwnd) ? SW_SHOWMINIMIZED : IsZoomed(hwnd) ? SW_SHOWMAXIMIZED : SW_SHOWNORMAL;
    wp->ptMinPosition = POINT{-1, -1};
    wp->ptMaxPosition = POINT{-1, -1};
    QRect normal = PlacementRect(h);
    // While the frame is maximized or minimized its geometry is not the one to go back to, so Qt's
    // remembered normal geometry is used if it is valid.
    if (h->frame && h->topLevel && (h->frame->isMaximized() || h->frame->isMinimized()) &&
        h->frame->normalGeometry().isValid())
        normal = h->frame->normalGeometry();
    wp->rcNormalPosition = ToRect(normal);
    return TRUE;
}

BOOL SetWindowPlacement(HWND hwnd, const WINDOWPLACEMENT* wp)
{
    if (!wp || !IsWindow(hwnd))
        return FALSE;
    const RECT& r = wp->rcNormalPosition;
    // The order matters: the window is restored first, then given its normal rectangle, and only
    // then put in the state asked for. A window maximized at the end thus has rcNormalPosition to
    // return to.
    if (IsZoomed(hwnd) || IsIconic(hwnd))
        ShowWindow(hwnd, SW_RESTORE);
    SetWindowPos(hwnd, nullptr, r.left, r.top, r.right - r.left, r.bottom - r.top, SWP_NOZORDER | SWP_NOACTIVATE);
    switch (wp->showCmd) {
    case SW_HIDE: ShowWindow(hwnd, SW_HIDE); break;
    case SW_SHOWMAXIMIZED: ShowWindow(hwnd, SW_SHOWMAXIMIZED); break;
    case SW_SHOWMINIMIZED:
    case SW_MINIMIZE:
    case SW_SHOWMINNOACTIVE: ShowWindow(hwnd, SW_SHOWMINIMIZED); break;
    default: ShowWindow(hwnd, wp->showCmd == SW_SHOWNA ? SW_SHOWNA : SW_SHOWNORMAL); break;
    }
    return TRUE;
}

// ---------------------------------------------------------------------------------------------
// Relations

HWND GetWindow(HWND hwnd, UINT uCmd)
{
    if (!IsWindow(hwnd))
        return nullptr;
    if (uCmd == GW_CHILD) {
        auto list = ChildrenOf(hwnd);
        return list.empty() ? nullptr : list.front();
    }
    // GetParent gives the parent of a child but the owner of any other window, so children are
    // ruled out first.
    if (uCmd == GW_OWNER)
        return IsChildStyle(hwnd) ? nullptr : GetParent(hwnd);
    if (uCmd == GW_ENABLEDPOPUP) {
        // The list runs from front to back, so the frontmost visible and enabled window owned by
        // hwnd is the answer, or null when there is none.
        for (HWND w : ChildrenOf(nullptr))
            if (GetParent(w) == hwnd && IsWindowEnabled(w) && IsWindowVisible(w))
                return w;
        return nullptr;
    }
    // The siblings run from front to back, so next means behind. In [A, B, C] the next of B is C,
    // the next of C is null and the previous of B is A.
    const auto list = ChildrenOf(ZParent(hwnd));
    auto it = std::find(list.begin(), list.end(), hwnd);
    if (it == list.end())
        return nullptr;
    switch (uCmd) {
    case GW_HWNDFIRST: return list.front();
    case GW_HWNDLAST: return list.back();
    case GW_HWNDNEXT: return it + 1 == list.end() ? nullptr : *(it + 1);
    case GW_HWNDPREV: return it == list.begin() ? nullptr : *(it - 1);
    default: return nullptr;
    }
}

HWND GetTopWindow(HWND hwnd)
{
    auto list = ChildrenOf(hwnd);
    return list.empty() ? nullptr : list.front();
}

HWND GetNextWindow(HWND hwnd, UINT wCmd) { return GetWindow(hwnd, wCmd); }

HWND GetLastActivePopup(HWND hwnd)
{
    // Goes by the present order and not by a record of activations: the frontmost usable popup of
    // hwnd wins, and hwnd itself is returned when it has none.
    for (HWND w : ChildrenOf(nullptr))
        if (GetParent(w) == hwnd && IsWindowVisible(w) && IsWindowEnabled(w))
            return w;
    return hwnd;
}

HWND SetParent(HWND child, HWND newParent)
{
    HostedWindow* h = HostOf(child);
    if (!h || (newParent && !IsWindow(newParent)))
        return nullptr;
    HWND old = GetParent(child);
    const bool isChild = IsChildStyle(child);
    {
        // The window leaves every list before it goes to the front of its new one, so it is never
        // listed twice. Without WS_CHILD it stays among the top-level windows and only its owner
        // changes.
        std::lock_guard<std::mutex> g(g_zLock);
        for (auto& [p, list] : g_children)
            list.erase(std::remove(list.begin(), list.end(), child), list.end());
        g_children[isChild ? newParent : nullptr].insert(g_children[isChild ? newParent : nullptr].begin(), child);
    }
    SetWindowLongPtr(child, GWLP_HWNDPARENT, reinterpret_cast<LONG_PTR>(newParent));
    if (h->frame && isChild) {
        // Read before setParent, because Qt hides a widget and moves it when its parent changes.
        // Both are put back afterwards.
        const QRect geometry = h->frame->geometry();
        const bool visible = (GetWindowLong(child, GWL_STYLE) & WS_VISIBLE) != 0;
        h->frame->setParent(ClientOf(newParent));
        h->frame->setGeometry(geometry);
        // Without a client widget in the new parent the frame would be a window of its own on the
        // desktop, so it stays hidden.
        h->frame->setVisible(visible && ClientOf(newParent));
    }
    return old;
}

BOOL IsChild(HWND parent, HWND hwnd)
{
    // Climbs only from windows with WS_CHILD, so an owner does not count as a parent. The first
    // comparison comes after one step up, so a window is not its own child.
    for (HWND w = hwnd; w && IsChildStyle(w);) {
        w = GetParent(w);
        if (w == parent)
            return TRUE;
    }
    return FALSE;
}

namespace {

// Visits a child, then everything below it, then the next sibling. Each level walks a copy of its
// list, so proc may destroy windows and the dead ones are skipped. A false result passes up
// through all levels and ends the whole walk.
bool EnumChildren(HWND parent, WNDENUMPROC proc, LPARAM lParam)
{
    for (HWND child : ChildrenOf(parent)) {
        if (!IsWindow(child))
            continue;
        if (!proc(child, lParam))
            return false;
        if (!EnumChildren(child, proc, lParam))
            return false;
    }
    return true;
}

// A null class or title matches everything. Class names are compared without regard to case,
// titles exactly.
bool Matches(HWND w, LPCTSTR className, LPCTSTR title)
{
    if (className) {
        char name[256];
        GetClassName(w, name, sizeof name);
        // A class given as an atom is a small number in the pointer and must not be read as text.
        // It is compared with the value GetClassInfoEx gives for the window's class.
        if (IS_INTRESOURCE(className)) {
            WNDCLASSEX wc{};
            wc.cbSize = sizeof wc;
            if (GetClassInfoEx(nullptr, name, &wc) != static_cast<BOOL>(reinterpret_cast<uintptr_t>(className)))
                return false;
        } else if (QString::fromUtf8(name).compare(QString::fromUtf8(className), Qt::CaseInsensitive) != 0) {
            return false;
        }
    }
    if (title) {
        char text[512];
        GetWindowText(w, text, sizeof text);
        if (std::string(text) != title)
            return false;
    }
    return true;
}

} // namespace

BOOL EnumChildWindows(HWND parent, WNDENUMPROC proc, LPARAM lParam)
{
    if (!proc)
        return FALSE;
    // The result is TRUE even when proc ended the walk early, whereas EnumWindows and
    // EnumThreadWindows return FALSE then.
    EnumChildren(parent, proc, lParam);
    return TRUE;
}

BOOL EnumWindows(WNDENUMPROC proc, LPARAM lParam)
{
    if (!proc)
        return FALSE;
    for (HWND w : ChildrenOf(nullptr))
        if (IsWindow(w) && !proc(w, lParam))
            return FALSE;
    return TRUE;
}

BOOL EnumThreadWindows(DWORD threadId, WNDENUMPROC proc, LPARAM lParam)
{
    if (!proc)
        return FALSE;
    for (HWND w : ChildrenOf(nullptr))
        if (IsWindow(w) && GetWindowThreadProcessId(w, nullptr) == threadId && !proc(w, lParam))
            return FALSE;
    return TRUE;
}

HWND FindWindowEx(HWND parent, HWND after, LPCTSTR className, LPCTSTR title)
{
    const auto list = ChildrenOf(parent == HWND_MESSAGE ? nullptr : parent);
    auto it = list.begin();
    // The search starts behind after, so passing the last hit again finds the next one. If after
    // is not in the list nothing is searched and the result is null.
    if (after) {
        it = std::find(list.begin(), list.end(), after);
        if (it != list.end())
            ++it;
    }
    for (; it != list.end(); ++it)
        if (IsWindow(*it) && Matches(*it, className, title))
            return *it;
    return nullptr;
}

HWND FindWindow(LPCTSTR className, LPCTSTR title) { return FindWindowEx(nullptr, nullptr, className, title); }

HWND WindowFromPoint(POINT point)
{
    if (!HaveWidgets())
        return nullptr;
    QWidget* w = QApplication::widgetAt(point.x, point.y);
    return w ? HwndOfObject(w) : nullptr;
}

HWND ChildWindowFromPointEx(HWND parent, POINT pt, UINT flags)
{
    RECT client;
    // Outside the client area the result is null; inside it, but over no child, it is the parent
    // itself.
    if (!GetClientRect(parent, &client) || !PtInRect(&client, pt))
        return nullptr;
    for (HWND child : ChildrenOf(parent)) {
        if ((flags & CWP_SKIPINVISIBLE) && !IsWindowVisible(child))
            continue;
        if ((flags & CWP_SKIPDISABLED) && !IsWindowEnabled(child))
            continue;
        if ((flags & CWP_SKIPTRANSPARENT) && (GetWindowLong(child, GWL_EXSTYLE) & WS_EX_TRANSPARENT))
            continue;
        RECT r;
        GetWindowRect(child, &r);
        POINT p = pt;
        // The child's rectangle is in screen coordinates, so the point is moved there too.
        // Children come front first, so the topmost one under the point wins.
        ClientToScreen(parent, &p);
        if (PtInRect(&r, p))
            return child;
    }
    return parent;
}

HWND ChildWindowFromPoint(HWND parent, POINT pt) { return ChildWindowFromPointEx(parent, pt, CWP_ALL); }

HWND RealChildWindowFromPoint(HWND parent, POINT pt)
{
    RECT client;
    if (!GetClientRect(parent, &client) || !PtInRect(&client, pt))
        return nullptr;
    HWND found = parent;
    for (HWND child : ChildrenOf(parent)) {
        if (!IsWindowVisible(child))
            continue;
        RECT r;
        GetWindowRect(child, &r);
        POINT p = pt;
        ClientToScreen(parent, &p);
        if (!PtInRect(&r, p))
            continue;
        char name[32];
        GetClassName(child, name, sizeof name);
        // A group box is drawn around other controls and would hide those listed behind it. The
        // search therefore goes on past it.
        const bool groupBox = QString::fromUtf8(name).compare("Button", Qt::CaseInsensitive) == 0 &&
                              (GetWindowLong(child, GWL_STYLE) & BS_TYPEMASK) == BS_GROUPBOX;
        if (!groupBox)
            return child;
        // Only the frontmost group box is remembered, and it is returned if no other child lies
        // under the point.
        if (found == parent)
            found = child;
    }
    return found;
}

BOOL SetProp(HWND hwnd, LPCTSTR name, HANDLE data)
{
    HostedWindow* h = HostOf(hwnd);
    if (!h || !name)
        return FALSE;
    // A name given as an atom is a number and not a pointer to text. Atom 5 gets the key "#5", so
    // it and the string "#5" name the same property. GetProp and RemoveProp must build the key in
    // the same way.
    const std::string key = IS_INTRESOURCE(name) ? "#" + std::to_string(reinterpret_cast<uintptr_t>(name)) : name;
    h->props[key] = data;
    return TRUE;
}

HANDLE GetProp(HWND hwnd, LPCTSTR name)
{
    HostedWindow* h = HostOf(hwnd);
    if (!h || !name)
        return nullptr;
    const std::string key = IS_INTRESOURCE(name) ? "#" + std::to_string(reinterpret_cast<uintptr_t>(name)) : name;
    auto it = h->props.find(key);
    return it == h->props.end() ? nullptr : it->second;
}

HANDLE RemoveProp(HWND hwnd, LPCTSTR name)
{
    HostedWindow* h = HostOf(hwnd);
    if (!h || !name)
        return nullptr;
    const std::string key = IS_INTRESOURCE(name) ? "#" + std::to_string(reinterpret_cast<uintptr_t>(name)) : name;
    auto it = h->props.find(key);
    if (it == h->props.end())
        return nullptr;
    // Only the entry is removed. The handle goes back to the caller, and whatever it refers to is
    // not freed here.
    HANDLE data = it->second;
    h->props.erase(it);
    return data;
}

// ---------------------------------------------------------------------------------------------
// Focus and activation

HWND SetFocus(HWND hwnd)
{
    HWND old = GetFocus();
    // A null result has two meanings: the window was refused as missing or disabled, or nothing
    // had the focus before.
    if (hwnd && !IsWindow(hwnd))
        return nullptr;
    if (hwnd && (GetWindowLong(hwnd, GWL_STYLE) & WS_DISABLED))
        return nullptr;
    // The top-level window is activated before the focus moves, so WM_ACTIVATE arrives ahead of
    // WM_SETFOCUS.
    if (hwnd) {
        HWND root = GetAncestor(hwnd, GA_ROOT);
        if (root && root != t_active && HostOf(root) && HostOf(root)->topLevel)
            NoteActivation(root, true);
    }
    // Nothing is sent when the window already has the focus, but Qt's focus is still set below, in
    // case it had moved elsewhere.
    if (hwnd != old) {
        t_focus = hwnd;
        if (old && IsWindow(old))
            SendMessage(old, WM_KILLFOCUS, reinterpret_cast<WPARAM>(hwnd), 0);
        if (hwnd && t_focus == hwnd && IsWindow(hwnd))
            SendMessage(hwnd, WM_SETFOCUS, reinterpret_cast<WPARAM>(old), 0);
    }
    if (QWidget* w = ClientOf(hwnd)) {
        ++t_settingFocus;
        w->setFocus(Qt::OtherFocusReason);
        --t_settingFocus;
    } else if (!hwnd) {
        // Qt's focus is cleared only if it lies in a widget that belongs to one of the hosted
        // windows.
        if (QWidget* f = QApplication::focusWidget(); f && HwndOfObject(f)) {
            ++t_settingFocus;
            f->clearFocus();
            --t_settingFocus;
        }
    }
    return old;
}

HWND GetFocus()
{
    // A destroyed window is noticed here, when somebody asks, so callers should use this function
    // and not read t_focus. GetActiveWindow does the same for t_active.
    if (t_focus && !IsWindow(t_focus))
        t_focus = nullptr;
    return t_focus;
}

HWND SetActiveWindow(HWND hwnd)
{
    HWND old = GetActiveWindow();
    if (!IsWindow(hwnd))
        return nullptr;
    // Only a root window can be active, so a child passed here activates the window it lies in.
    HWND root = GetAncestor(hwnd, GA_ROOT);
    if (QWidget* f = FrameOf(root)) {
        if (!KobuUiTestHookActive())
            f->raise();
        f->activateWindow();
    }
    NoteActivation(root, true);
    return old;
}

HWND GetActiveWindow()
{
    if (t_active && !IsWindow(t_active))
        t_active = nullptr;
    return t_active;
}

// If hwnd was active already, SetActiveWindow returns hwnd itself. That counts as success too,
// provided the window still exists.
BOOL SetForegroundWindow(HWND hwnd) { return IsWindow(hwnd) && SetActiveWindow(hwnd) != hwnd ? TRUE : IsWindow(hwnd); }
HWND GetForegroundWindow() { return GetActiveWindow(); }

// ---------------------------------------------------------------------------------------------
// Screens and settings

namespace {

QList<QScreen*> Screens() { return qGuiApp ? QGuiApplication::screens() : QList<QScreen*>{}; }

// The handle is the screen's index plus one, so the first screen does not look like null.
// GetMonitorInfo subtracts the one again, which ties a handle to the present order of the screens.
HMONITOR MonitorOf(int index) { return reinterpret_cast<HMONITOR>(static_cast<uintptr_t>(index + 1)); }

HMONITOR MonitorAt(QPoint p, DWORD flags)
{
    const auto screens = Screens();
    for (int i = 0; i < screens.size(); ++i)
        if (screens[i]->geometry().contains(p))
            return MonitorOf(i);
    // A point outside all screens gives null only if asked for; with the other flags it gives the
    // first screen.
    if (flags == MONITOR_DEFAULTTONULL)
        return nullptr;
    return MonitorOf(0);
}

void FillFont(LOGFONT& lf, bool bold)
{
    lf = LOGFONT{};
    // A negative height means the height of the characters and not of the whole cell: 12 pixels
    // are 9 points at 96 dpi, as 9 * 96 / 72 = 12.
    lf.lfHeight = -12;
    lf.lfWeight = bold ? FW_BOLD : FW_NORMAL;
    lf.lfCharSet = DEFAULT_CHARSET;
    lf.lfQuality = CLEARTYPE_QUALITY;
    std::strcpy(lf.lfFaceName, "Segoe UI");
}

} // namespace

HMONITOR MonitorFromPoint(POINT pt, DWORD flags) { return MonitorAt(QPoint(pt.x, pt.y), flags); }

HMONITOR MonitorFromRect(LPCRECT rc, DWORD flags)
{
    if (!rc)
        return nullptr;
    // The centre decides: a rectangle that spans two screens belongs to the one holding its middle
    // point.
    return MonitorAt(QPoint((rc->left + rc->right) / 2, (rc->top + rc->bottom) / 2), flags);
}

HMONITOR MonitorFromWindow(HWND hwnd, DWORD flags)
{
    RECT r;
    if (!GetWindowRect(hwnd, &r))
        return flags == MONITOR_DEFAULTTONULL ? nullptr : MonitorOf(0);
    return MonitorFromRect(&r, flags);
}

BOOL GetMonitorInfo(HMONITOR monitor, LPMONITORINFO mi)
{
    // A larger structure, such as MONITORINFOEX, is accepted, but only the fields of MONITORINFO
    // are filled.
    if (!mi || mi->cbSize < sizeof(MONITORINFO))
        return FALSE;
    const auto screens = Screens();
    const auto index = static_cast<int>(reinterpret_cast<uintptr_t>(monitor)) - 1;
    // Without any Qt screens there is one assumed monitor of the system's screen size. It is the
    // one MonitorAt hands out as MonitorOf(0).
    if (screens.isEmpty()) {
        if (index != 0)
            return FALSE;
        mi->rcMonitor = mi->rcWork = RECT{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
        mi->dwFlags = MONITORINFOF_PRIMARY;
        return TRUE;
    }
    // A null handle gives the index -1 and is refused here.
    if (index < 0 || index >= screens.size())
        return FALSE;
    mi->rcMonitor = ToRect(screens[index]->geometry());
    mi->rcWork = ToRect(screens[index]->availableGeometry());
    mi->dwFlags = screens[index] == QGuiApplication::primaryScreen() ? MONITORINFOF_PRIMARY : 0;
    return TRUE;
}

BOOL SystemParametersInfo(UINT action, UINT, PVOID param, UINT)
{
    switch (action) {
    case SPI_GETWORKAREA: {
        if (!param)
            return FALSE;
        QRect work(0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN));
        if (qGuiApp && QGuiApplication::primaryScreen())
            work = QGuiApplication::primaryScreen()->availableGeometry();
        *static_cast<RECT*>(param) = ToRect(work);
        return TRUE;
    }
    case SPI_GETNONCLIENTMETRICS: {
        auto* m = static_cast<NONCLIENTMETRICS*>(param);
        // The structure may also come without its last int, so a caller with the shorter layout is
        // served too.
        if (!m || m->cbSize < sizeof(NONCLIENTMETRICS) - sizeof(int))
            return FALSE;
        // The size is kept aside because the memset clears cbSize as well. Clearing no more than
        // the caller's size keeps the shorter layout from being overrun.
        const UINT size = m->cbSize;
        std::memset(m, 0, size);
        m->cbSize = size;
        m->iBorderWidth = 1;
        m->iScrollWidth = m->iScrollHeight = GetSystemMetrics(SM_CXVSCROLL);
        m->iCaptionWidth = m->iCaptionHeight = GetSystemMetrics(SM_CYCAPTION);
        m->iSmCaptionWidth = m->iSmCaptionHeight = GetSystemMetrics(SM_CYCAPTION);
        m->iMenuWidth = m->iMenuHeight = GetSystemMetrics(SM_CYMENU);
        FillFont(m->lfCaptionFont, false);
        FillFont(m->lfSmCaptionFont, false);
        FillFont(m->lfMenuFont, false);
        FillFont(m->lfStatusFont, false);
        FillFont(m->lfMessageFont, false);
        return TRUE;
    }
    case SPI_GETICONTITLELOGFONT:
        if (!param)
            return FALSE;
        FillFont(*static_cast<LOGFONT*>(param), false);
        return TRUE;
    case SPI_GETMOUSEHOVERTIME:
        if (!param)
            return FALSE;
        *static_cast<UINT*>(param) = 400;
        return TRUE;
    case SPI_GETFLATMENU:
        if (!param)
            return FALSE;
        *static_cast<BOOL*>(param) = TRUE;
        return TRUE;
    case SPI_GETCLIENTAREAANIMATION:
        if (!param)
            return FALSE;
        *static_cast<BOOL*>(param) = FALSE;
        return TRUE;
    default:
        // An action not listed above fails and leaves param untouched, so a caller keeps the value
        // it had set.
        return FALSE;
    }
}

BOOL ChangeWindowMessageFilterEx(HWND, UINT, DWORD, PCHANGEFILTERSTRUCT filter)
{
    // The status is written only if the caller's structure is large enough to hold it.
    if (filter && filter->cbSize >= sizeof(CHANGEFILTERSTRUCT))
        filter->ExtStatus = 0;
    return TRUE;
}

BOOL ChangeWindowMessageFilter(UINT, DWORD) { return TRUE; }

BOOL MessageBeep(UINT)
{
    // Stays silent under the test hook, without widgets and on other threads, yet reports success
    // in each case.
    if (HaveWidgets() && IsGuiThread() && !KobuUiTestHookActive())
        QApplication::beep();
    return TRUE;
}
