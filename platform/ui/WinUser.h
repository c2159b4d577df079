/*
 * Declares the window-management half of the Win32 API, keeping its names, its structures and the
 * numeric values of its constants, so code written against that API compiles over Qt. Nearly
 * everything is addressed by an HWND: a window or dialog is created, queued messages reach its
 * procedure, and the procedure answers by calling back into the painting, menu, dialog and control
 * functions. The standard controls are driven with messages rather than functions, so their
 * constants matter as much as the declarations. Several calls come in pairs that callers must
 * keep: BeginPaint with EndPaint, SetCapture with ReleaseCapture, SetWindowsHookEx with
 * UnhookWindowsHookEx. The last part maps suffixed names onto the plain ones, which are the ones
 * declared.
 */
#pragma once
// The windows layer: windows as Qt widgets, painting, input, dialogs from resource templates,
// menus, accelerators, icons and cursors, over the window-message core of win32/Messages.h.
//
// Windows created on the thread that runs the QApplication are widgets: top-level windows are Qt
// windows (their menu bar lies above the client area, inside the window rectangle), child windows
// are child widgets of their parent's client area. Windows of other threads have no widget.
// Input reaches windows as the platform's messages through the thread's queue: a key or mouse
// event of Qt becomes a posted WM_KEYDOWN, WM_LBUTTONDOWN ..., so message loops see it with
// PeekMessage and PreTranslateMessage; when the message reaches a control's own window procedure,
// Qt's handling of the original event runs then. Painting: Qt's paint events send WM_PAINT to
// windows with an invalid area (InvalidateRect) or a new size; BeginPaint gives a device context
// of the drawing layer (gdi/WinGdi.h) on the window's picture, which is shown when painting ends.
// WM_PAINT is never posted: windows paint when Qt's event loop runs, or at once with UpdateWindow.
//
// Text is UTF-8; the W-suffixed names are the same functions.

#include "gdi/WinGdi.h"
#include "win32/CString.h"
#include "win32/MessageBox.h"
#include "win32/Messages.h"

#ifndef CALLBACK
#define CALLBACK
#endif
#ifndef WINAPI
#define WINAPI
#endif

// ---------------------------------------------------------------------------------------------
// Resource ids

#define MAKEINTRESOURCE(i) (reinterpret_cast<LPTSTR>(static_cast<ULONG_PTR>(static_cast<WORD>(i))))
// The suffixed forms are the same macro because an id is a number disguised as a pointer and has
// no character width.
#define MAKEINTRESOURCEW MAKEINTRESOURCE
#define MAKEINTRESOURCEA MAKEINTRESOURCE
// Tells a numeric id from a real name by its upper bits: 32512 >> 16 is 0, so it is an id, while a
// string's address lies above 0xFFFF and leaves something over. Test this before reading the
// pointer as text, because an id points at no memory. A null pointer passes the test too, as id 0.
#define IS_INTRESOURCE(p) ((reinterpret_cast<ULONG_PTR>(p) >> 16) == 0)
// The resource types are ids in pointer form as well, so they are compared as values and not with
// a string comparison. RT_GROUP_ICON is RT_ICON + 11: a group lists the sizes of one icon, and the
// single pictures are the RT_ICON entries.
#define RT_CURSOR MAKEINTRESOURCE(1)
#define RT_BITMAP MAKEINTRESOURCE(2)
#define RT_ICON MAKEINTRESOURCE(3)
#define RT_MENU MAKEINTRESOURCE(4)
#define RT_DIALOG MAKEINTRESOURCE(5)
#define RT_STRING MAKEINTRESOURCE(6)
#define RT_ACCELERATOR MAKEINTRESOURCE(9)
#define RT_GROUP_ICON MAKEINTRESOURCE(14)

// ---------------------------------------------------------------------------------------------
// Showing, placing and sizing

#ifndef SW_HIDE
#define SW_HIDE 0
// The one test for SW_HIDE guards the whole group, so a header that defines SW_HIDE earlier has to
// define the other SW_ commands too. These are numbers to compare, not bits to combine: 3 is
// maximised, not 1 and 2 together.
#define SW_SHOWNORMAL 1
#define SW_NORMAL 1
#define SW_SHOWMINIMIZED 2
#define SW_SHOWMAXIMIZED 3
#define SW_MAXIMIZE 3
#define SW_SHOWNOACTIVATE 4
#define SW_SHOW 5
#define SW_MINIMIZE 6
#define SW_SHOWMINNOACTIVE 7
#define SW_SHOWNA 8
#define SW_RESTORE 9
#define SW_SHOWDEFAULT 10
#define SW_FORCEMINIMIZE 11
#endif

// The NO flags name what a SetWindowPos call leaves as it is, and the matching arguments are then
// ignored. To show a window without moving, sizing or restacking it, pass 0x0001 | 0x0002 | 0x0004
// | 0x0040 = 0x0047. With flags 0, position, size and z-order are all taken from the arguments,
// zeros included.
#define SWP_NOSIZE 0x0001u
#define SWP_NOMOVE 0x0002u
#define SWP_NOZORDER 0x0004u
#define SWP_NOREDRAW 0x0008u
#define SWP_NOACTIVATE 0x0010u
#define SWP_FRAMECHANGED 0x0020u
#define SWP_DRAWFRAME SWP_FRAMECHANGED
#define SWP_SHOWWINDOW 0x0040u
#define SWP_HIDEWINDOW 0x0080u
#define SWP_NOCOPYBITS 0x0100u
#define SWP_NOOWNERZORDER 0x0200u
#define SWP_NOREPOSITION SWP_NOOWNERZORDER
#define SWP_NOSENDCHANGING 0x0400u
#define SWP_DEFERERASE 0x2000u
#define SWP_ASYNCWINDOWPOS 0x4000u

// Null as hWndInsertAfter therefore means the top of the z-order and not "no change"; SWP_NOZORDER
// is what keeps the order.
#define HWND_TOP (static_cast<HWND>(nullptr))
#define HWND_BOTTOM (reinterpret_cast<HWND>(static_cast<intptr_t>(1)))
// The cast goes through intptr_t so that -1 is sign-extended to the full width of a pointer. These
// four values are markers and no windows, so code that takes a hWndInsertAfter compares with them
// before it looks the handle up.
#define HWND_TOPMOST (reinterpret_cast<HWND>(static_cast<intptr_t>(-1)))
#define HWND_NOTOPMOST (reinterpret_cast<HWND>(static_cast<intptr_t>(-2)))

// To walk the children of a window, start with GW_CHILD, which gives the topmost child, and go on
// with GW_HWNDNEXT until null. If the callback of such a walk destroys or restacks windows, fetch
// the next handle first.
#define GW_HWNDFIRST 0
#define GW_HWNDLAST 1
#define GW_HWNDNEXT 2
#define GW_HWNDPREV 3
#define GW_OWNER 4
#define GW_CHILD 5
#define GW_ENABLEDPOPUP 6

#define SIZE_RESTORED 0
#define SIZE_MINIMIZED 1
#define SIZE_MAXIMIZED 2
#define SIZE_MAXSHOW 3
#define SIZE_MAXHIDE 4

// The state arrives in the low word of WM_ACTIVATE's wParam. Two values mean active, 1 and 2, so
// test for "not WA_INACTIVE"; a comparison with WA_ACTIVE misses activation by a click.
#define WA_INACTIVE 0
#define WA_ACTIVE 1
#define WA_CLICKACTIVE 2

#define ICON_SMALL 0
#define ICON_BIG 1
#define ICON_SMALL2 2

#define WPF_SETMINPOSITION 0x0001u
#define WPF_RESTORETOMAXIMIZED 0x0002u

// One record for all three states of a window: showCmd is an SW_ command and rcNormalPosition is
// the restored rectangle, which stays known while the window is minimised or maximised. That makes
// it the record to save when a window's place is to be remembered. By Win32's convention the
// caller sets length to the size of the structure first.
struct WINDOWPLACEMENT {
    UINT length;
    UINT flags;
    UINT showCmd;
    POINT ptMinPosition;
    POINT ptMaxPosition;
    RECT rcNormalPosition;
};
// Three UINTs (12 bytes), two points (16) and a rectangle (16) make 44. The check fails to compile
// if coordinates ever become 8 bytes wide, as a plain long is on 64-bit Unix systems, which would
// break placements stored as raw bytes.
static_assert(sizeof(WINDOWPLACEMENT) == 44);
using LPWINDOWPLACEMENT = WINDOWPLACEMENT*;
using PWINDOWPLACEMENT = WINDOWPLACEMENT*;

// Win32 hands this by pointer with WM_WINDOWPOSCHANGING and WM_WINDOWPOSCHANGED. In the first, the
// receiver may edit it to change the move before it happens. cx and cy are a width and a height,
// not a right and bottom edge, and a field is meaningful when the SWP_ flag that suppresses it is
// absent from flags.
struct WINDOWPOS {
    HWND hwnd;
    HWND hwndInsertAfter;
    int x;
    int y;
    int cx;
    int cy;
    UINT flags;
};
using LPWINDOWPOS = WINDOWPOS*;

// Win32 sends this with WM_GETMINMAXINFO already filled with defaults, and the receiver overwrites
// the limits it cares about. The track sizes bound what the user can drag to, whereas ptMaxSize
// and ptMaxPosition describe the maximised window.
struct MINMAXINFO {
    POINT ptReserved;
    POINT ptMaxSize;
    POINT ptMaxPosition;
    POINT ptMinTrackSize;
    POINT ptMaxTrackSize;
};
using LPMINMAXINFO = MINMAXINFO*;

struct STYLESTRUCT {
    DWORD styleOld;
    DWORD styleNew;
};
using LPSTYLESTRUCT = STYLESTRUCT*;

// The payload of WM_COPYDATA. cbData counts bytes, so text needs its terminator counted if the
// receiver is to rely on one. The receiver may read lpData while it handles the message and copies
// what it wants to keep.
struct COPYDATASTRUCT {
    ULONG_PTR dwData;
    DWORD cbData;
    PVOID lpData;
};
using PCOPYDATASTRUCT = COPYDATASTRUCT*;

// By Win32's contract the result says whether the window was visible before the call, so 0 is not
// a failure: showing a hidden window gives 0.
BOOL ShowWindow(HWND hwnd, int nCmdShow);
BOOL ShowWindowAsync(HWND hwnd, int nCmdShow);
BOOL IsWindowVisible(HWND hwnd);
BOOL IsIconic(HWND hwnd);
BOOL IsZoomed(HWND hwnd);
BOOL EnableWindow(HWND hwnd, BOOL bEnable);     // returns whether the window was disabled before
BOOL IsWindowEnabled(HWND hwnd);
BOOL MoveWindow(HWND hwnd, int x, int y, int nWidth, int nHeight, BOOL bRepaint);
// Positions are relative to the parent's client area for child windows, to the screen otherwise.
BOOL SetWindowPos(HWND hwnd, HWND hWndInsertAfter, int x, int y, int cx, int cy, UINT uFlags);
BOOL BringWindowToTop(HWND hwnd);
BOOL GetWindowRect(HWND hwnd, LPRECT lpRect);   // screen coordinates
// Left and top are 0 in client coordinates, so right and bottom are the width and height directly.
// GetWindowRect gives no such shortcut; there they must be subtracted.
BOOL GetClientRect(HWND hwnd, LPRECT lpRect);
BOOL ClientToScreen(HWND hwnd, LPPOINT lpPoint);
BOOL ScreenToClient(HWND hwnd, LPPOINT lpPoint);
// A null handle on either side stands for the screen. Because a rectangle lies in memory as two
// points, it can be converted in one call with cPoints 2. Win32 returns the applied offset packed
// in two words, so 0 can also mean that the two origins coincide.
int MapWindowPoints(HWND hWndFrom, HWND hWndTo, LPPOINT lpPoints, UINT cPoints);
// Takes the wanted client area and turns it into the window rectangle around it, in place. For a
// client rectangle that starts at 0,0 the result can start at negative coordinates, so compute the
// size as right - left and bottom - top. bMenu matters because a menu bar takes its height inside
// the window rectangle.
BOOL AdjustWindowRect(LPRECT lpRect, DWORD dwStyle, BOOL bMenu);
BOOL AdjustWindowRectEx(LPRECT lpRect, DWORD dwStyle, BOOL bMenu, DWORD dwExStyle);
BOOL GetWindowPlacement(HWND hwnd, WINDOWPLACEMENT* lpwndpl);
BOOL SetWindowPlacement(HWND hwnd, const WINDOWPLACEMENT* lpwndpl);
BOOL FlashWindow(HWND hwnd, BOOL bInvert);
BOOL CloseWindow(HWND hwnd);   // minimises
BOOL OpenIcon(HWND hwnd);      // restores

// ---------------------------------------------------------------------------------------------
// Window relations

HWND GetWindow(HWND hwnd, UINT uCmd);
HWND GetTopWindow(HWND hwnd);
HWND GetNextWindow(HWND hwnd, UINT wCmd);
// Returns the previous parent, which the caller needs if it means to put the child back. Child
// positions are relative to the parent's client area, so a child that should stay where it is on
// the screen needs new coordinates.
HWND SetParent(HWND hWndChild, HWND hWndNewParent);
BOOL IsChild(HWND hWndParent, HWND hwnd);
HWND GetDesktopWindow();
HWND GetLastActivePopup(HWND hwnd);
using WNDENUMPROC = BOOL (*)(HWND hwnd, LPARAM lParam);
// Children in z-order (first child first), descendants after each child.
BOOL EnumChildWindows(HWND hWndParent, WNDENUMPROC lpEnumFunc, LPARAM lParam);
// The callback keeps the enumeration going by returning TRUE and ends it with FALSE. A callback
// without a final return TRUE thus sees one window; lParam is the place for a pointer that
// collects results.
BOOL EnumWindows(WNDENUMPROC lpEnumFunc, LPARAM lParam);
BOOL EnumThreadWindows(DWORD dwThreadId, WNDENUMPROC lpfn, LPARAM lParam);
// A null class or title matches everything in that respect. Titles are compared whole, not as
// prefixes, so a window that adds a document's name to its title is better found by its class.
HWND FindWindow(LPCTSTR lpClassName, LPCTSTR lpWindowName);
HWND FindWindowEx(HWND hWndParent, HWND hWndChildAfter, LPCTSTR lpszClass, LPCTSTR lpszWindow);
// Takes a screen point, while the ChildWindowFromPoint functions take one in the parent's client
// coordinates. Mixing them finds the wrong window as soon as the parent is not at the screen's
// origin; convert with ScreenToClient first.
HWND WindowFromPoint(POINT point);
#define CWP_ALL 0x0000u
#define CWP_SKIPINVISIBLE 0x0001u
#define CWP_SKIPDISABLED 0x0002u
#define CWP_SKIPTRANSPARENT 0x0004u
HWND ChildWindowFromPoint(HWND hWndParent, POINT point);
HWND ChildWindowFromPointEx(HWND hwnd, POINT pt, UINT flags);
HWND RealChildWindowFromPoint(HWND hwndParent, POINT ptParentClientCoords);

// Window properties by name.
// PeekMessage does not run Qt's event loop (GetMessage and WaitMessage do): a loop that only peeks
// calls this to turn Qt's pending input into queued messages first.
void KobuProcessUiEvents();
#ifndef PM_QS_INPUT
// Asked of the core's PeekMessage, these flags are not applied; take input by message ranges.
#define PM_QS_INPUT 0x04070000u
// These masks are Win32's queue-status bits moved into the high word of the PeekMessage flags:
// paint is 0x0020, so 0x0020 << 16 = 0x00200000. The low word stays free for PM_REMOVE and its
// relatives.
#define PM_QS_PAINT 0x00200000u
#define PM_QS_POSTMESSAGE 0x00980000u
#define PM_QS_SENDMESSAGE 0x00400000u
#endif

// A property attaches a value to a window under a name, without using its user data, which another
// piece of code may already have taken. Win32 asks that properties be removed before the window is
// gone; RemoveProp returns the stored value, so its owner can release what it refers to.
BOOL SetProp(HWND hwnd, LPCTSTR lpString, HANDLE hData);
HANDLE GetProp(HWND hwnd, LPCTSTR lpString);
HANDLE RemoveProp(HWND hwnd, LPCTSTR lpString);

// ---------------------------------------------------------------------------------------------
// Focus, activation, capture and keyboard state

HWND SetFocus(HWND hwnd);
HWND GetFocus();
HWND SetActiveWindow(HWND hwnd);
HWND GetActiveWindow();
BOOL SetForegroundWindow(HWND hwnd);
HWND GetForegroundWindow();
// While a window holds the capture it receives the mouse input even outside its area, which is
// what makes dragging work, and coordinates can then be negative. Release it on every way out of
// the drag, including a cancelled one, and expect to lose it through WM_CAPTURECHANGED.
HWND SetCapture(HWND hwnd);
BOOL ReleaseCapture();
HWND GetCapture();

// ---------------------------------------------------------------------------------------------
// Window hooks: the computer-based-training kind, hooked on one thread. Its procedure hears
// HCBT_ACTIVATE (wParam the window, lParam a CBTACTIVATESTRUCT) before a top-level window of that
// thread becomes the active one, message boxes included; the window and its children exist then.
// The window is active in Qt already, so an answer other than 0 does not keep it from becoming so.

KOBU_DECLARE_HANDLE(HHOOK);
using HOOKPROC = LRESULT (*)(int code, WPARAM wParam, LPARAM lParam);
// The two fives are unrelated: WH_CBT is the kind of hook, passed to SetWindowsHookEx, and
// HCBT_ACTIVATE is the event code the procedure receives.
#define WH_CBT 5
#define HCBT_ACTIVATE 5
struct CBTACTIVATESTRUCT {
    BOOL fMouse;
    HWND hWndActive;
};
using LPCBTACTIVATESTRUCT = CBTACTIVATESTRUCT*;

// Only WH_CBT; thread 0 (every thread) is refused with ERROR_NOT_SUPPORTED. The newest hook of
// a thread is called first; it passes the event on with CallNextHookEx.
HHOOK SetWindowsHookEx(int idHook, HOOKPROC lpfn, HINSTANCE hmod, DWORD dwThreadId);
// Takes the handle SetWindowsHookEx returned. A hook meant for one message box is usually removed
// inside its own procedure, at the first HCBT_ACTIVATE, so that the windows activated later do not
// reach it.
BOOL UnhookWindowsHookEx(HHOOK hhk);
LRESULT CallNextHookEx(HHOOK hhk, int nCode, WPARAM wParam, LPARAM lParam);

// Virtual keys.
#define VK_LBUTTON 0x01
#define VK_RBUTTON 0x02
#define VK_CANCEL 0x03
#define VK_MBUTTON 0x04
#define VK_XBUTTON1 0x05
#define VK_XBUTTON2 0x06
#define VK_BACK 0x08
#define VK_TAB 0x09
#define VK_CLEAR 0x0C
#define VK_RETURN 0x0D
#define VK_SHIFT 0x10
#define VK_CONTROL 0x11
#define VK_MENU 0x12
#define VK_PAUSE 0x13
#define VK_CAPITAL 0x14
#define VK_ESCAPE 0x1B
#define VK_SPACE 0x20
#define VK_PRIOR 0x21
#define VK_NEXT 0x22
#define VK_END 0x23
#define VK_HOME 0x24
#define VK_LEFT 0x25
#define VK_UP 0x26
#define VK_RIGHT 0x27
#define VK_DOWN 0x28
#define VK_SELECT 0x29
#define VK_PRINT 0x2A
#define VK_EXECUTE 0x2B
#define VK_SNAPSHOT 0x2C
#define VK_INSERT 0x2D
#define VK_DELETE 0x2E
#define VK_HELP 0x2F
// Digits and letters have no names: their codes are the ASCII ones of '0' to '9' (0x30 to 0x39)
// and of the capitals 'A' to 'Z' (0x41 to 0x5A), which fill the gap before this line. A key
// message for a lower-case s therefore still carries 0x53.
#define VK_LWIN 0x5B
#define VK_RWIN 0x5C
#define VK_APPS 0x5D
// The ten digits are consecutive, so the digit is the code minus VK_NUMPAD0: 0x67 - 0x60 = 7. With
// Num Lock off the same keys arrive as VK_HOME, VK_LEFT and so on.
#define VK_NUMPAD0 0x60
#define VK_NUMPAD1 0x61
#define VK_NUMPAD2 0x62
#define VK_NUMPAD3 0x63
#define VK_NUMPAD4 0x64
#define VK_NUMPAD5 0x65
#define VK_NUMPAD6 0x66
#define VK_NUMPAD7 0x67
#define VK_NUMPAD8 0x68
#define VK_NUMPAD9 0x69
#define VK_MULTIPLY 0x6A
#define VK_ADD 0x6B
#define VK_SEPARATOR 0x6C
#define VK_SUBTRACT 0x6D
#define VK_DECIMAL 0x6E
#define VK_DIVIDE 0x6F
// Function keys are consecutive too: key n is VK_F1 + n - 1, so F5 is 0x70 + 4 = 0x74.
#define VK_F1 0x70
#define VK_F2 0x71
#define VK_F3 0x72
#define VK_F4 0x73
#define VK_F5 0x74
#define VK_F6 0x75
#define VK_F7 0x76
#define VK_F8 0x77
#define VK_F9 0x78
#define VK_F10 0x79
#define VK_F11 0x7A
#define VK_F12 0x7B
#define VK_NUMLOCK 0x90
#define VK_SCROLL 0x91
// In Win32 the key messages carry the neutral VK_SHIFT, VK_CONTROL and VK_MENU; the sided codes
// are for asking the key state. A switch on wParam that lists the sided codes alone would miss the
// keys.
#define VK_LSHIFT 0xA0
#define VK_RSHIFT 0xA1
#define VK_LCONTROL 0xA2
#define VK_RCONTROL 0xA3
#define VK_LMENU 0xA4
#define VK_RMENU 0xA5
#define VK_VOLUME_MUTE 0xAD
#define VK_VOLUME_DOWN 0xAE
#define VK_VOLUME_UP 0xAF
#define VK_MEDIA_NEXT_TRACK 0xB0
#define VK_MEDIA_PREV_TRACK 0xB1
#define VK_MEDIA_STOP 0xB2
#define VK_MEDIA_PLAY_PAUSE 0xB3
// Which character the numbered OEM keys give depends on the keyboard layout. PLUS, COMMA, MINUS
// and PERIOD name the same character on every layout, so shortcuts are better built on those four.
#define VK_OEM_1 0xBA
#define VK_OEM_PLUS 0xBB
#define VK_OEM_COMMA 0xBC
#define VK_OEM_MINUS 0xBD
#define VK_OEM_PERIOD 0xBE
#define VK_OEM_2 0xBF
#define VK_OEM_3 0xC0
#define VK_OEM_4 0xDB
#define VK_OEM_5 0xDC
#define VK_OEM_6 0xDD
#define VK_OEM_7 0xDE

// These bits come in the wParam of mouse messages and describe the moment of the event. There is
// no bit for Alt; ask GetKeyState(VK_MENU) for it.
#define MK_LBUTTON 0x0001u
#define MK_RBUTTON 0x0002u
#define MK_SHIFT 0x0004u
#define MK_CONTROL 0x0008u
#define MK_MBUTTON 0x0010u
#define MK_XBUTTON1 0x0020u
#define MK_XBUTTON2 0x0040u
// One notch of the wheel. Fine-grained wheels send smaller steps, so add the values up and act for
// each full 120, keeping the rest: four steps of 30 make one notch, whereas dividing each by 120
// gives 0 every time.
#define WHEEL_DELTA 120
// The cast to short restores the sign: one notch towards the user arrives as the high word 0xFF88,
// which is 65416 unsigned and -120 as a short.
#define GET_WHEEL_DELTA_WPARAM(w) (static_cast<short>(HIWORD(w)))
#define GET_KEYSTATE_WPARAM(w) (LOWORD(w))
// Both coordinates are signed 16-bit values. With the mouse captured, or on a screen left of the
// primary one, x can be -10, which arrives as 0xFFF6; a bare LOWORD would read 65526.
#define GET_X_LPARAM(lp) (static_cast<int>(static_cast<short>(LOWORD(lp))))
#define GET_Y_LPARAM(lp) (static_cast<int>(static_cast<short>(HIWORD(lp))))

// The high bit (a negative result) while the key is down, bit 0 toggles with each press. The
// state is the one of the input message last taken from the queue's input.
SHORT GetKeyState(int nVirtKey);
SHORT GetAsyncKeyState(int vKey);
// Win32 fills 256 bytes, one for each virtual key, so the buffer must be that large. In each byte
// 0x80 means down and 0x01 means toggled.
BOOL GetKeyboardState(PBYTE lpKeyState);
UINT MapVirtualKey(UINT uCode, UINT uMapType);

BOOL GetCursorPos(LPPOINT lpPoint);
BOOL SetCursorPos(int x, int y);
HCURSOR SetCursor(HCURSOR hCursor);
HCURSOR GetCursor();
// Win32 counts instead of switching: TRUE adds one, FALSE takes one away, and the pointer shows
// while the count is 0 or more. Two hides need two shows, so callers have to balance them.
int ShowCursor(BOOL bShow);
UINT GetDoubleClickTime();
BOOL MessageBeep(UINT uType);

#define TME_HOVER 0x00000001u
#define TME_LEAVE 0x00000002u
#define TME_NONCLIENT 0x00000010u
#define TME_QUERY 0x40000000u
#define TME_CANCEL 0x80000000u
#define HOVER_DEFAULT 0xFFFFFFFFu
// A tracking request is used up by its message: after WM_MOUSELEAVE the window must ask again,
// usually on its next WM_MOUSEMOVE. Windows therefore keep a flag that tracking is on, set with
// the request and cleared with the leave message. The caller fills cbSize, and dwHoverTime when
// TME_HOVER is set.
struct TRACKMOUSEEVENT {
    DWORD cbSize;
    DWORD dwFlags;
    HWND hwndTrack;
    DWORD dwHoverTime;
};
using LPTRACKMOUSEEVENT = TRACKMOUSEEVENT*;
// WM_MOUSEHOVER after the pointer rested dwHoverTime ms, WM_MOUSELEAVE when it left the window.
BOOL TrackMouseEvent(LPTRACKMOUSEEVENT lpEventTrack);
BOOL _TrackMouseEvent(LPTRACKMOUSEEVENT lpEventTrack);
// The pointer moved far enough from pt (screen) with the left button down before it was released.
BOOL DragDetect(HWND hwnd, POINT pt);

// Hit-test codes.
#define HTERROR (-2)
// Answered to WM_NCHITTEST, this passes the mouse on to the window beneath in the same thread. It
// and HTERROR are negative, so keep the result in a signed type before comparing.
#define HTTRANSPARENT (-1)
#define HTNOWHERE 0
#define HTCLIENT 1
#define HTCAPTION 2
#define HTSYSMENU 3
#define HTGROWBOX 4
#define HTSIZE HTGROWBOX
#define HTMENU 5
#define HTHSCROLL 6
#define HTVSCROLL 7
#define HTMINBUTTON 8
#define HTMAXBUTTON 9
// The eight sizing borders form the run 10 to 17, so one range test from HTLEFT to HTBOTTOMRIGHT
// recognises them all.
#define HTLEFT 10
#define HTRIGHT 11
#define HTTOP 12
#define HTTOPLEFT 13
#define HTTOPRIGHT 14
#define HTBOTTOM 15
#define HTBOTTOMLEFT 16
#define HTBOTTOMRIGHT 17
#define HTBORDER 18
#define HTCLOSE 20
#define HTHELP 21

// The answers to WM_MOUSEACTIVATE. The two EAT values also discard the click, so it activates the
// window without pressing what lies under the pointer.
#define MA_ACTIVATE 1
#define MA_ACTIVATEANDEAT 2
#define MA_NOACTIVATE 3
#define MA_NOACTIVATEANDEAT 4

// System commands.
#define SC_SIZE 0xF000
// Win32 uses the low four bits of WM_SYSCOMMAND's wParam itself, so mask them off before
// comparing: 0xF012 & 0xFFF0 = 0xF010, which is SC_MOVE. Unmasked, a move begun by dragging the
// caption would go unrecognised.
#define SC_MOVE 0xF010
#define SC_MINIMIZE 0xF020
#define SC_MAXIMIZE 0xF030
#define SC_NEXTWINDOW 0xF040
#define SC_PREVWINDOW 0xF050
#define SC_CLOSE 0xF060
#define SC_VSCROLL 0xF070
#define SC_HSCROLL 0xF080
#define SC_MOUSEMENU 0xF090
#define SC_KEYMENU 0xF100
#define SC_RESTORE 0xF120
#define SC_TASKLIST 0xF130
#define SC_SCREENSAVE 0xF140
#define SC_HOTKEY 0xF150
#define SC_DEFAULT 0xF160
#define SC_MONITORPOWER 0xF170
#define SC_CONTEXTHELP 0xF180

// ---------------------------------------------------------------------------------------------
// Painting

struct PAINTSTRUCT {
    // Filled by BeginPaint and handed back unchanged to EndPaint. Handlers read hdc, rcPaint (the
    // part that needs drawing, in client coordinates) and fErase, which is nonzero when the
    // background was not erased and is left to them; the last three fields belong to the system.
    HDC hdc;
    BOOL fErase;
    RECT rcPaint;
    BOOL fRestore;
    BOOL fIncUpdate;
    BYTE rgbReserved[32];
};
using LPPAINTSTRUCT = PAINTSTRUCT*;

// RDW_ERASE and RDW_FRAME have effect together with RDW_INVALIDATE, and the NO and VALIDATE flags
// are their opposites. Invalidating, erasing and painting at once is 0x0001 | 0x0004 | 0x0100 =
// 0x0105; without RDW_UPDATENOW the painting waits for Qt's event loop.
#define RDW_INVALIDATE 0x0001u
#define RDW_INTERNALPAINT 0x0002u
#define RDW_ERASE 0x0004u
#define RDW_VALIDATE 0x0008u
#define RDW_NOINTERNALPAINT 0x0010u
#define RDW_NOERASE 0x0020u
#define RDW_NOCHILDREN 0x0040u
#define RDW_ALLCHILDREN 0x0080u
#define RDW_UPDATENOW 0x0100u
#define RDW_ERASENOW 0x0200u
#define RDW_FRAME 0x0400u
#define RDW_NOFRAME 0x0800u

// BeginPaint sends WM_ERASEBKGND when the area was invalidated with erasing; the device context
// draws on the window's picture, clipped to the invalid area, which it validates.
HDC BeginPaint(HWND hwnd, LPPAINTSTRUCT lpPaint);
// The drawing becomes visible when painting ends, so a WM_PAINT handler must reach this call on
// every path, early returns included, whenever BeginPaint was called.
BOOL EndPaint(HWND hwnd, const PAINTSTRUCT* lpPaint);
// A null rectangle marks the whole client area, which is different from an empty one, which marks
// nothing. The video presenter relies on this when it detaches: it passes null when its remembered
// area is empty. Areas add up until the window paints, so several calls lead to one WM_PAINT.
BOOL InvalidateRect(HWND hwnd, const RECT* lpRect, BOOL bErase);
BOOL InvalidateRgn(HWND hwnd, HRGN hRgn, BOOL bErase);
BOOL ValidateRect(HWND hwnd, const RECT* lpRect);
BOOL ValidateRgn(HWND hwnd, HRGN hRgn);
// Ask before BeginPaint, which validates the area; afterwards the result would be empty.
// PAINTSTRUCT's rcPaint has the same information from then on.
BOOL GetUpdateRect(HWND hwnd, LPRECT lpRect, BOOL bErase);
int GetUpdateRgn(HWND hwnd, HRGN hRgn, BOOL bErase);
// Paints the window now when it has an invalid area (and a widget).
BOOL UpdateWindow(HWND hwnd);
// Win32 takes the region when both a region and a rectangle are given, and the whole client area
// when both are null.
BOOL RedrawWindow(HWND hwnd, const RECT* lprcUpdate, HRGN hrgnUpdate, UINT flags);
BOOL LockWindowUpdate(HWND hWndLock);
// The whole window's context (the same as the client's: windows here have no drawn frame).
HDC GetWindowDC(HWND hwnd);
#define DCX_WINDOW 0x00000001u
#define DCX_CACHE 0x00000002u
#define DCX_NORESETATTRS 0x00000004u
#define DCX_CLIPCHILDREN 0x00000008u
#define DCX_CLIPSIBLINGS 0x00000010u
#define DCX_PARENTCLIP 0x00000020u
#define DCX_EXCLUDERGN 0x00000040u
#define DCX_INTERSECTRGN 0x00000080u
HDC GetDCEx(HWND hwnd, HRGN hrgnClip, DWORD flags);
HWND WindowFromDC(HDC hDC);
int ScrollWindowEx(HWND hwnd, int dx, int dy, const RECT* prcScroll, const RECT* prcClip, HRGN hrgnUpdate,
                   LPRECT prcUpdate, UINT flags);
BOOL ScrollWindow(HWND hwnd, int XAmount, int YAmount, const RECT* lpRect, const RECT* lpClipRect);
// The SW_ prefix is shared with the ShowWindow commands: SW_SCROLLCHILDREN is 1 like
// SW_SHOWNORMAL, and SW_INVALIDATE is 2 like SW_SHOWMINIMIZED. These three are bits for
// ScrollWindowEx, and SW_ERASE counts together with SW_INVALIDATE.
#define SW_SCROLLCHILDREN 0x0001u
#define SW_INVALIDATE 0x0002u
#define SW_ERASE 0x0004u

// The result must be a rectangle again, so something is cut off when the second covers the first
// completely in one direction: (0,0,100,50) minus (60,0,100,50) is (0,0,60,50). A hole in the
// middle or a bite from a corner leaves the first rectangle unchanged.
BOOL SubtractRect(LPRECT lprcDst, const RECT* lprcSrc1, const RECT* lprcSrc2);

// Edges and frames drawn with the system colours.
#define BDR_RAISEDOUTER 0x0001u
#define BDR_SUNKENOUTER 0x0002u
#define BDR_RAISEDINNER 0x0004u
#define BDR_SUNKENINNER 0x0008u
#define BDR_OUTER (BDR_RAISEDOUTER | BDR_SUNKENOUTER)
#define BDR_INNER (BDR_RAISEDINNER | BDR_SUNKENINNER)
#define BDR_RAISED (BDR_RAISEDOUTER | BDR_RAISEDINNER)
#define BDR_SUNKEN (BDR_SUNKENOUTER | BDR_SUNKENINNER)
// An edge is two lines, one outer and one inner. Equal directions give a raised (0x5) or sunken
// (0xA) look; opposite ones give a groove (etched, 0x6) or a ridge (bump, 0x9).
#define EDGE_RAISED (BDR_RAISEDOUTER | BDR_RAISEDINNER)
#define EDGE_SUNKEN (BDR_SUNKENOUTER | BDR_SUNKENINNER)
#define EDGE_ETCHED (BDR_SUNKENOUTER | BDR_RAISEDINNER)
#define EDGE_BUMP (BDR_RAISEDOUTER | BDR_SUNKENINNER)
#define BF_LEFT 0x0001u
#define BF_TOP 0x0002u
#define BF_RIGHT 0x0004u
#define BF_BOTTOM 0x0008u
#define BF_TOPLEFT (BF_TOP | BF_LEFT)
#define BF_TOPRIGHT (BF_TOP | BF_RIGHT)
#define BF_BOTTOMLEFT (BF_BOTTOM | BF_LEFT)
#define BF_BOTTOMRIGHT (BF_BOTTOM | BF_RIGHT)
#define BF_RECT (BF_LEFT | BF_TOP | BF_RIGHT | BF_BOTTOM)
#define BF_DIAGONAL 0x0010u
// BF_MIDDLE fills the inside as well. BF_ADJUST shrinks the caller's rectangle to what is left
// inside the edge, which is why DrawEdge takes it as writable; pass a copy if the outer rectangle
// is still needed.
#define BF_MIDDLE 0x0800u
#define BF_SOFT 0x1000u
#define BF_ADJUST 0x2000u
#define BF_FLAT 0x4000u
#define BF_MONO 0x8000u
BOOL DrawEdge(HDC hdc, LPRECT qrc, UINT edge, UINT grfFlags);

#define DFC_CAPTION 1
#define DFC_MENU 2
#define DFC_SCROLL 3
#define DFC_BUTTON 4
// The low values have a meaning per uType: 0x0001 is a radio image for DFC_BUTTON and a down arrow
// for DFC_SCROLL. The ones from DFCS_INACTIVE on are states that are added to any of them.
#define DFCS_BUTTONCHECK 0x0000u
#define DFCS_BUTTONRADIOIMAGE 0x0001u
#define DFCS_BUTTONRADIOMASK 0x0002u
#define DFCS_BUTTONRADIO 0x0004u
#define DFCS_BUTTON3STATE 0x0008u
#define DFCS_BUTTONPUSH 0x0010u
#define DFCS_SCROLLUP 0x0000u
#define DFCS_SCROLLDOWN 0x0001u
#define DFCS_SCROLLLEFT 0x0002u
#define DFCS_SCROLLRIGHT 0x0003u
#define DFCS_SCROLLCOMBOBOX 0x0005u
#define DFCS_SCROLLSIZEGRIP 0x0008u
#define DFCS_CAPTIONCLOSE 0x0000u
#define DFCS_INACTIVE 0x0100u
#define DFCS_PUSHED 0x0200u
#define DFCS_CHECKED 0x0400u
#define DFCS_HOT 0x1000u
#define DFCS_FLAT 0x4000u
#define DFCS_MONO 0x8000u
BOOL DrawFrameControl(HDC hdc, LPRECT lprc, UINT uType, UINT uState);

// The DST_ value in the low bits says what lData is, and the DSS_ bits say how it is to look; both
// go into one argument. DST_COMPLEX is 0, so a call that names no type asks for the callback to do
// the drawing.
#define DST_COMPLEX 0x0000u
#define DST_TEXT 0x0001u
#define DST_PREFIXTEXT 0x0002u
#define DST_ICON 0x0003u
#define DST_BITMAP 0x0004u
#define DSS_NORMAL 0x0000u
#define DSS_UNION 0x0010u
#define DSS_DISABLED 0x0020u
#define DSS_MONO 0x0080u
#define DSS_HIDEPREFIX 0x0200u
#define DSS_PREFIXONLY 0x0400u
#define DSS_RIGHT 0x8000u
using DRAWSTATEPROC = BOOL (*)(HDC hdc, LPARAM lData, WPARAM wData, int cx, int cy);
// lData is the text, the icon or the bitmap; cx, cy 0 take the picture's own size.
BOOL DrawState(HDC hdc, HBRUSH hbrFore, DRAWSTATEPROC qfnCallBack, LPARAM lData, WPARAM wData, int x, int y, int cx,
               int cy, UINT uFlags);

// ---------------------------------------------------------------------------------------------
// Icons, cursors and pictures

#define IDC_ARROW MAKEINTRESOURCE(32512)
#define IDC_IBEAM MAKEINTRESOURCE(32513)
#define IDC_WAIT MAKEINTRESOURCE(32514)
#define IDC_CROSS MAKEINTRESOURCE(32515)
#define IDC_UPARROW MAKEINTRESOURCE(32516)
#define IDC_SIZENWSE MAKEINTRESOURCE(32642)
#define IDC_SIZENESW MAKEINTRESOURCE(32643)
#define IDC_SIZEWE MAKEINTRESOURCE(32644)
#define IDC_SIZENS MAKEINTRESOURCE(32645)
#define IDC_SIZEALL MAKEINTRESOURCE(32646)
#define IDC_NO MAKEINTRESOURCE(32648)
#define IDC_HAND MAKEINTRESOURCE(32649)
#define IDC_APPSTARTING MAKEINTRESOURCE(32650)
#define IDC_HELP MAKEINTRESOURCE(32651)
// Cursor and icon ids overlap: IDI_APPLICATION and IDC_ARROW are both 32512. The function that is
// called, LoadIcon or LoadCursor, decides which is meant.
#define IDI_APPLICATION MAKEINTRESOURCE(32512)
#define IDI_HAND MAKEINTRESOURCE(32513)
#define IDI_ERROR IDI_HAND
#define IDI_QUESTION MAKEINTRESOURCE(32514)
#define IDI_EXCLAMATION MAKEINTRESOURCE(32515)
#define IDI_WARNING IDI_EXCLAMATION
#define IDI_ASTERISK MAKEINTRESOURCE(32516)
#define IDI_INFORMATION IDI_ASTERISK
#define IDI_WINLOGO MAKEINTRESOURCE(32517)
#define IDI_SHIELD MAKEINTRESOURCE(32518)

#define IMAGE_BITMAP 0
#define IMAGE_ICON 1
#define IMAGE_CURSOR 2
#define LR_DEFAULTCOLOR 0x00000000u
#define LR_MONOCHROME 0x00000001u
#define LR_COPYRETURNORG 0x00000004u
#define LR_COPYDELETEORG 0x00000008u
#define LR_LOADFROMFILE 0x00000010u
#define LR_LOADTRANSPARENT 0x00000020u
// With cx or cy 0, this asks for the system's icon or cursor size; without it, 0 means the size
// the picture itself has.
#define LR_DEFAULTSIZE 0x00000040u
#define LR_VGACOLOR 0x00000080u
#define LR_LOADMAP3DCOLORS 0x00001000u
#define LR_CREATEDIBSECTION 0x00002000u
// In Win32 a handle loaded as shared belongs to the system, and the caller must not destroy it.
// One loaded without this flag is the caller's to free.
#define LR_SHARED 0x00008000u

// Describes an icon or, with fIcon FALSE, a cursor, for which alone the hotspot counts. By Win32's
// contract GetIconInfo creates both bitmaps for the caller, who deletes them; calling it in a
// paint routine without doing so leaks two bitmaps each time. hbmColor is null for a
// black-and-white picture, whose mask is then twice as high.
struct ICONINFO {
    BOOL fIcon;
    DWORD xHotspot;
    DWORD yHotspot;
    HBITMAP hbmMask;
    HBITMAP hbmColor;
};
using PICONINFO = ICONINFO*;

// Resources come from the tables of resources/ (ui/Resources.h); the instance handle is ignored.
// Standard cursors and icons load with a null instance.
HICON LoadIcon(HINSTANCE hInstance, LPCTSTR lpIconName);
HCURSOR LoadCursor(HINSTANCE hInstance, LPCTSTR lpCursorName);
HBITMAP LoadBitmap(HINSTANCE hInstance, LPCTSTR lpBitmapName);
// IMAGE_BITMAP gives a 32-bit DIB section (LR_LOADTRANSPARENT maps the colour of the top-left pixel
// to COLOR_WINDOW, LR_LOADMAP3DCOLORS the greys to the 3-D colours); with LR_LOADFROMFILE the name
// is a file path of any format Qt reads.
HANDLE LoadImage(HINSTANCE hInst, LPCTSTR name, UINT type, int cx, int cy, UINT fuLoad);
HANDLE CopyImage(HANDLE h, UINT type, int cx, int cy, UINT flags);
HICON CreateIconIndirect(PICONINFO piconinfo);
HICON CopyIcon(HICON hIcon);
BOOL GetIconInfo(HICON hIcon, PICONINFO piconinfo);
BOOL DestroyIcon(HICON hIcon);
BOOL DestroyCursor(HCURSOR hCursor);
#define DI_MASK 0x0001u
#define DI_IMAGE 0x0002u
#define DI_NORMAL 0x0003u
#define DI_COMPAT 0x0004u
#define DI_DEFAULTSIZE 0x0008u
BOOL DrawIcon(HDC hDC, int X, int Y, HICON hIcon);
BOOL DrawIconEx(HDC hdc, int xLeft, int yTop, HICON hIcon, int cxWidth, int cyWidth, UINT istepIfAniCur,
                HBRUSH hbrFlickerFreeDraw, UINT diFlags);

// The string of a string table entry; the length copied (0 when there is none). With cchBufferMax
// 0, *lpBuffer gets a read-only pointer to the string and the length is returned.

// ---------------------------------------------------------------------------------------------
// Menus and accelerators

#define MF_INSERT 0x00000000u
// Several bits have two meanings, depending on the function: 0x0080 is MF_CHANGE and MF_HILITE,
// 0x0100 MF_APPEND and MF_OWNERDRAW, 0x0200 MF_DELETE and MF_USECHECKBITMAPS, 0x1000 MF_REMOVE and
// MF_DEFAULT. Read a flags value with the set of the call it belongs to.
#define MF_CHANGE 0x00000080u
#define MF_APPEND 0x00000100u
#define MF_DELETE 0x00000200u
#define MF_REMOVE 0x00001000u
// This is 0, so it cannot be tested for; an item number is a command id unless MF_BYPOSITION is
// set. The same holds for MF_ENABLED, MF_UNCHECKED and MF_STRING, which mean that the opposite
// bits are absent.
#define MF_BYCOMMAND 0x00000000u
#define MF_BYPOSITION 0x00000400u
#define MF_SEPARATOR 0x00000800u
#define MF_ENABLED 0x00000000u
#define MF_GRAYED 0x00000001u
#define MF_DISABLED 0x00000002u
#define MF_UNCHECKED 0x00000000u
#define MF_CHECKED 0x00000008u
#define MF_USECHECKBITMAPS 0x00000200u
#define MF_STRING 0x00000000u
#define MF_BITMAP 0x00000004u
#define MF_OWNERDRAW 0x00000100u
#define MF_POPUP 0x00000010u
#define MF_MENUBARBREAK 0x00000020u
#define MF_MENUBREAK 0x00000040u
#define MF_UNHILITE 0x00000000u
#define MF_HILITE 0x00000080u
#define MF_DEFAULT 0x00001000u
#define MF_RIGHTJUSTIFY 0x00004000u
#define MFT_STRING MF_STRING
#define MFT_BITMAP MF_BITMAP
#define MFT_MENUBARBREAK MF_MENUBARBREAK
#define MFT_MENUBREAK MF_MENUBREAK
#define MFT_OWNERDRAW MF_OWNERDRAW
#define MFT_RADIOCHECK 0x00000200u
#define MFT_SEPARATOR MF_SEPARATOR
#define MFT_RIGHTJUSTIFY MF_RIGHTJUSTIFY
// The value 3 is MF_GRAYED | MF_DISABLED. Compare after masking with it, since a test for one bit
// also accepts an item that has just that one.
#define MFS_GRAYED 0x00000003u
#define MFS_DISABLED MFS_GRAYED
#define MFS_CHECKED MF_CHECKED
#define MFS_HILITE MF_HILITE
#define MFS_ENABLED MF_ENABLED
#define MFS_UNCHECKED MF_UNCHECKED
#define MFS_DEFAULT MF_DEFAULT
#define MIIM_STATE 0x00000001u
#define MIIM_ID 0x00000002u
#define MIIM_SUBMENU 0x00000004u
#define MIIM_CHECKMARKS 0x00000008u
// The older way to ask for type and text together. MIIM_STRING, MIIM_BITMAP and MIIM_FTYPE split
// it up, and Win32 does not accept them combined with it.
#define MIIM_TYPE 0x00000010u
#define MIIM_DATA 0x00000020u
#define MIIM_STRING 0x00000040u
#define MIIM_BITMAP 0x00000080u
#define MIIM_FTYPE 0x00000100u

// fMask selects the fields that are read or written, so set it along with cbSize and leave the
// rest alone. To read a text, cch goes in as the buffer's size and comes back as the length; with
// dwTypeData null, the length alone is returned, and the buffer then needs one more for the
// terminator.
struct MENUITEMINFO {
    UINT cbSize;
    UINT fMask;
    UINT fType;
    UINT fState;
    UINT wID;
    HMENU hSubMenu;
    HBITMAP hbmpChecked;
    HBITMAP hbmpUnchecked;
    ULONG_PTR dwItemData;
    LPTSTR dwTypeData;
    UINT cch;
    HBITMAP hbmpItem;
};
using LPMENUITEMINFO = MENUITEMINFO*;
using LPCMENUITEMINFO = const MENUITEMINFO*;

HMENU CreateMenu();
HMENU CreatePopupMenu();
// Menu bars and popups of the resource tables (ui/Resources.h).
HMENU LoadMenu(HINSTANCE hInstance, LPCTSTR lpMenuName);
// Takes the submenus with it, in Win32. A menu set on a window is destroyed along with that
// window, so an explicit call is for menus that belong to none, such as a popup built for one use.
BOOL DestroyMenu(HMENU hMenu);
BOOL IsMenu(HMENU hMenu);
// uIDNewItem is the command id, or the popup's HMENU with MF_POPUP.
BOOL AppendMenu(HMENU hMenu, UINT uFlags, UINT_PTR uIDNewItem, LPCTSTR lpNewItem);
BOOL InsertMenu(HMENU hMenu, UINT uPosition, UINT uFlags, UINT_PTR uIDNewItem, LPCTSTR lpNewItem);
BOOL ModifyMenu(HMENU hMnu, UINT uPosition, UINT uFlags, UINT_PTR uIDNewItem, LPCTSTR lpNewItem);
// Detaches the item, and a submenu it opened stays alive, so its handle must be fetched beforehand
// with GetSubMenu. DeleteMenu destroys that submenu too. By position, remove from the end
// backwards, because later items move up.
BOOL RemoveMenu(HMENU hMenu, UINT uPosition, UINT uFlags);
BOOL DeleteMenu(HMENU hMenu, UINT uPosition, UINT uFlags);
// The previous state (MF_ENABLED, MF_GRAYED, MF_DISABLED), -1 when there is no such item.
BOOL EnableMenuItem(HMENU hMenu, UINT uIDEnableItem, UINT uEnable);
// Returns the previous state, or -1 for a missing item, which as a DWORD reads 0xFFFFFFFF; a test
// for a negative value never succeeds.
DWORD CheckMenuItem(HMENU hmenu, UINT uIDCheckItem, UINT uCheck);
BOOL CheckMenuRadioItem(HMENU hmenu, UINT first, UINT last, UINT check, UINT flags);
int GetMenuItemCount(HMENU hMenu);
// Win32 answers -1, thus 0xFFFFFFFF, for an item that opens a submenu, because it has no command
// id; separators give 0.
UINT GetMenuItemID(HMENU hMenu, int nPos);
HMENU GetSubMenu(HMENU hMenu, int nPos);
UINT GetMenuState(HMENU hMenu, UINT uId, UINT uFlags);
int GetMenuString(HMENU hMenu, UINT uIDItem, LPTSTR lpString, int cchMax, UINT flags);
BOOL GetMenuItemInfo(HMENU hmenu, UINT item, BOOL fByPosition, LPMENUITEMINFO lpmii);
BOOL SetMenuItemInfo(HMENU hmenu, UINT item, BOOL fByPositon, LPCMENUITEMINFO lpmii);
BOOL InsertMenuItem(HMENU hmenu, UINT item, BOOL fByPosition, LPCMENUITEMINFO lpmi);
BOOL SetMenuDefaultItem(HMENU hMenu, UINT uItem, UINT fByPos);
UINT GetMenuDefaultItem(HMENU hMenu, UINT fByPos, UINT gmdiFlags);
HMENU GetMenu(HWND hwnd);
// The menu that was set before is not destroyed by Win32, so a caller that swaps menus keeps the
// old handle and frees it. Null removes the menu bar, which changes the size of the client area.
BOOL SetMenu(HWND hwnd, HMENU hMenu);
BOOL DrawMenuBar(HWND hwnd);
BOOL HiliteMenuItem(HWND hwnd, HMENU hmenu, UINT uIDHiliteItem, UINT uHilite);
// The window's system menu (restore, move, size, minimise, maximise, close); bRevert restores the
// standard one and returns null.
HMENU GetSystemMenu(HWND hwnd, BOOL bRevert);

#define TPM_LEFTBUTTON 0x0000u
#define TPM_RIGHTBUTTON 0x0002u
#define TPM_LEFTALIGN 0x0000u
#define TPM_CENTERALIGN 0x0004u
#define TPM_RIGHTALIGN 0x0008u
#define TPM_TOPALIGN 0x0000u
#define TPM_VCENTERALIGN 0x0010u
#define TPM_BOTTOMALIGN 0x0020u
#define TPM_HORIZONTAL 0x0000u
#define TPM_VERTICAL 0x0040u
#define TPM_NONOTIFY 0x0080u
// With this flag TrackPopupMenu's BOOL carries a command id, so compare it with ids and not with
// TRUE. Ids in such a menu start at 1, because 0 says that nothing was chosen.
#define TPM_RETURNCMD 0x0100u
// Shows the popup at the screen point and runs it modally. The chosen command is posted as
// WM_COMMAND to the owner, or returned with TPM_RETURNCMD (0 when none was chosen).
BOOL TrackPopupMenu(HMENU hMenu, UINT uFlags, int x, int y, int nReserved, HWND hwnd, const RECT* prcRect);
BOOL EndMenu();

#define FVIRTKEY 0x01
#define FNOINVERT 0x02
#define FSHIFT 0x04
#define FCONTROL 0x08
#define FALT 0x10
// fVirt combines the F flags above. With FVIRTKEY, key is a virtual key code and the modifiers
// count; without it, key is a character. Ctrl+S is fVirt 0x01 | 0x08 = 0x09 with key 0x53.
struct ACCEL {
    BYTE fVirt;
    WORD key;
    WORD cmd;
};
using LPACCEL = ACCEL*;
// A message loop gives the message to TranslateAccelerator before TranslateMessage and
// DispatchMessage and skips both when the result is nonzero. Otherwise the shortcut would run its
// command and also reach the focused control as a key.
HACCEL LoadAccelerators(HINSTANCE hInstance, LPCTSTR lpTableName);
HACCEL CreateAcceleratorTable(LPACCEL paccel, int cAccel);
BOOL DestroyAcceleratorTable(HACCEL hAccel);
// With a null destination, Win32 returns the number of entries, which is how to size the array for
// the second call.
int CopyAcceleratorTable(HACCEL hAccelSrc, LPACCEL lpAccelDst, int cAccelEntries);
// Sends WM_COMMAND (high word 1) to the window for a key message that matches an entry.
int TranslateAccelerator(HWND hwnd, HACCEL hAccTable, LPMSG lpMsg);

// ---------------------------------------------------------------------------------------------
// Dialogs

#define DS_ABSALIGN 0x0001u
#define DS_SYSMODAL 0x0002u
#define DS_3DLOOK 0x0004u
#define DS_FIXEDSYS 0x0008u
#define DS_NOFAILCREATE 0x0010u
#define DS_LOCALEDIT 0x0020u
#define DS_SETFONT 0x0040u
#define DS_MODALFRAME 0x0080u
#define DS_NOIDLEMSG 0x0100u
#define DS_SETFOREGROUND 0x0200u
#define DS_CONTROL 0x0400u
#define DS_CENTER 0x0800u
#define DS_CENTERMOUSE 0x1000u
#define DS_CONTEXTHELP 0x2000u
#define DS_SHELLFONT (DS_SETFONT | DS_FIXEDSYS)

// Dialogs use the first three values from WM_USER, so a dialog's private messages have to start
// above WM_USER + 2.
#define DM_GETDEFID (WM_USER + 0)
#define DM_SETDEFID (WM_USER + 1)
#define DM_REPOSITION (WM_USER + 2)
// DM_GETDEFID answers with this in the high word and the default button's id in the low one: for
// id 1 the result is 0x534B0001. With no default button the result is 0, so the high word is what
// to check.
#define DC_HASDEFID 0x534B

// Byte offsets into the window's extra bytes, spaced for 8-byte values. A dialog procedure's own
// return value only says whether it handled the message; an actual answer, as to WM_NOTIFY, is
// stored at DWLP_MSGRESULT before it returns TRUE.
#define DWLP_MSGRESULT 0
#define DWLP_DLGPROC 8
#define DWLP_USER 16
#define DWL_MSGRESULT DWLP_MSGRESULT
#define DWL_DLGPROC DWLP_DLGPROC
#define DWL_USER DWLP_USER
// The extra bytes a dialog class reserves; a custom class for dialogs needs at least this much in
// cbWndExtra, and its own data begins at offset 32, past the three slots above.
#define DLGWINDOWEXTRA 32

// A control's answer to WM_GETDLGCODE, which tells the dialog keyboard handling what to leave to
// the control. An edit that should receive Tab itself adds DLGC_WANTTAB. DLGC_WANTALLKEYS and
// DLGC_WANTMESSAGE are one bit under two names.
#define DLGC_WANTARROWS 0x0001u
#define DLGC_WANTTAB 0x0002u
#define DLGC_WANTALLKEYS 0x0004u
#define DLGC_WANTMESSAGE 0x0004u
#define DLGC_HASSETSEL 0x0008u
#define DLGC_DEFPUSHBUTTON 0x0010u
#define DLGC_UNDEFPUSHBUTTON 0x0020u
#define DLGC_RADIOBUTTON 0x0040u
#define DLGC_WANTCHARS 0x0080u
#define DLGC_STATIC 0x0100u
#define DLGC_BUTTON 0x2000u

using DLGPROC = INT_PTR (*)(HWND hDlg, UINT message, WPARAM wParam, LPARAM lParam);

// The dialog template (ui/Resources.h): the registered one of that id, or the given table.
struct KobuDialogTemplate;
// Makes a modeless dialog and returns at once. Its owner's message loop has to pass messages
// through IsDialogMessage, or Tab and Enter do nothing, and it is closed with DestroyWindow;
// EndDialog is for the modal ones.
HWND CreateDialogParam(HINSTANCE hInstance, LPCTSTR lpTemplateName, HWND hWndParent, DLGPROC lpDialogFunc,
                       LPARAM dwInitParam);
HWND CreateDialog(HINSTANCE hInstance, LPCTSTR lpTemplateName, HWND hWndParent, DLGPROC lpDialogFunc);
HWND CreateDialogIndirectParam(HINSTANCE hInstance, const KobuDialogTemplate* lpTemplate, HWND hWndParent,
                               DLGPROC lpDialogFunc, LPARAM dwInitParam);
// Runs the dialog modally (its owner disabled) and returns the EndDialog result, -1 when it could
// not be created.
INT_PTR DialogBoxParam(HINSTANCE hInstance, LPCTSTR lpTemplateName, HWND hWndParent, DLGPROC lpDialogFunc,
                       LPARAM dwInitParam);
INT_PTR DialogBox(HINSTANCE hInstance, LPCTSTR lpTemplate, HWND hWndParent, DLGPROC lpDialogFunc);
INT_PTR DialogBoxIndirectParam(HINSTANCE hInstance, const KobuDialogTemplate* hDialogTemplate, HWND hWndParent,
                               DLGPROC lpDialogFunc, LPARAM dwInitParam);
// Records the result and lets the modal loop end; in Win32 the dialog goes after its procedure has
// returned, so its controls can still be read in the same handler. Since -1 reports a failed
// creation, do not use it as a result.
BOOL EndDialog(HWND hDlg, INT_PTR nResult);
// For window procedures of custom dialog classes. A DLGPROC must not call it, because it calls the
// DLGPROC in turn and the two would recurse; a DLGPROC returns FALSE for what it does not handle.
LRESULT DefDlgProc(HWND hDlg, UINT Msg, WPARAM wParam, LPARAM lParam);
// Keyboard of a dialog: Tab and the arrows move the focus, Enter presses the default button,
// Esc sends IDCANCEL. TRUE when the message was used.
BOOL IsDialogMessage(HWND hDlg, LPMSG lpMsg);
// Finds direct children by id. A control inside a nested page is found through the page's handle.
// When several children share an id, such as labels with -1, the first one is returned.
HWND GetDlgItem(HWND hDlg, int nIDDlgItem);
int GetDlgCtrlID(HWND hwnd);
LRESULT SendDlgItemMessage(HWND hDlg, int nIDDlgItem, UINT Msg, WPARAM wParam, LPARAM lParam);
BOOL SetDlgItemText(HWND hDlg, int nIDDlgItem, LPCTSTR lpString);
UINT GetDlgItemText(HWND hDlg, int nIDDlgItem, LPTSTR lpString, int cchMax);
BOOL SetDlgItemInt(HWND hDlg, int nIDDlgItem, UINT uValue, BOOL bSigned);
// The result 0 stands both for the number 0 and for text that is no number; lpTranslated tells
// them apart. With bSigned TRUE the text -5 comes back as 0xFFFFFFFB and has to be cast to int.
UINT GetDlgItemInt(HWND hDlg, int nIDDlgItem, BOOL* lpTranslated, BOOL bSigned);
BOOL CheckDlgButton(HWND hDlg, int nIDButton, UINT uCheck);
UINT IsDlgButtonChecked(HWND hDlg, int nIDButton);
// Checks one button and clears the others with ids from first to last, so a group's ids must be
// consecutive and no other button may have an id in between.
BOOL CheckRadioButton(HWND hDlg, int nIDFirstButton, int nIDLastButton, int nIDCheckButton);
HWND GetNextDlgTabItem(HWND hDlg, HWND hCtl, BOOL bPrevious);
HWND GetNextDlgGroupItem(HWND hDlg, HWND hCtl, BOOL bPrevious);
// Dialog units to pixels with the dialog's font.
BOOL MapDialogRect(HWND hDlg, LPRECT lpRect);
// Win32 packs the width in the low word and the height in the high word, for the system font. A
// horizontal dialog unit is a quarter of that width, a vertical one an eighth of the height.
// Dialogs with a font of their own need MapDialogRect.
LONG GetDialogBaseUnits();

// ---------------------------------------------------------------------------------------------
// Control styles, messages and notifications of the standard classes "Button", "Static",
// "Edit", "ListBox", "ComboBox" and "ScrollBar"

#define WC_BUTTON "Button"
#define WC_STATIC "Static"
#define WC_EDIT "Edit"
#define WC_LISTBOX "ListBox"
#define WC_COMBOBOX "ComboBox"
#define WC_SCROLLBAR "ScrollBar"
#define WC_DIALOG MAKEINTATOM(0x8002)

#define BS_PUSHBUTTON 0x00000000u
#define BS_DEFPUSHBUTTON 0x00000001u
#define BS_CHECKBOX 0x00000002u
#define BS_AUTOCHECKBOX 0x00000003u
#define BS_RADIOBUTTON 0x00000004u
#define BS_3STATE 0x00000005u
#define BS_AUTO3STATE 0x00000006u
#define BS_GROUPBOX 0x00000007u
#define BS_USERBUTTON 0x00000008u
#define BS_AUTORADIOBUTTON 0x00000009u
#define BS_PUSHBOX 0x0000000Au
#define BS_OWNERDRAW 0x0000000Bu
#define BS_SPLITBUTTON 0x0000000Cu
#define BS_DEFSPLITBUTTON 0x0000000Du
#define BS_COMMANDLINK 0x0000000Eu
#define BS_DEFCOMMANDLINK 0x0000000Fu
// The low four bits are a number, not flags, so compare the masked value. Testing a style for
// BS_CHECKBOX (2) as a bit would also accept BS_AUTOCHECKBOX (3), BS_AUTO3STATE (6) and
// BS_GROUPBOX (7).
#define BS_TYPEMASK 0x0000000Fu
#define BS_LEFTTEXT 0x00000020u
#define BS_RIGHTBUTTON BS_LEFTTEXT
#define BS_TEXT 0x00000000u
#define BS_ICON 0x00000040u
#define BS_BITMAP 0x00000080u
#define BS_LEFT 0x00000100u
#define BS_RIGHT 0x00000200u
// Both alignment bits together, so BS_LEFT and BS_RIGHT must be read through this mask. BS_VCENTER
// is built the same way from BS_TOP and BS_BOTTOM.
#define BS_CENTER 0x00000300u
#define BS_TOP 0x00000400u
#define BS_BOTTOM 0x00000800u
#define BS_VCENTER 0x00000C00u
#define BS_PUSHLIKE 0x00001000u
#define BS_MULTILINE 0x00002000u
#define BS_NOTIFY 0x00004000u
#define BS_FLAT 0x00008000u
#define BM_GETCHECK 0x00F0u
#define BM_SETCHECK 0x00F1u
#define BM_GETSTATE 0x00F2u
#define BM_SETSTATE 0x00F3u
#define BM_SETSTYLE 0x00F4u
#define BM_CLICK 0x00F5u
#define BM_GETIMAGE 0x00F6u
#define BM_SETIMAGE 0x00F7u
#define BM_SETDONTCLICK 0x00F8u
// BM_GETCHECK gives one of the first three; BM_GETSTATE adds the pushed and focus bits. A checked
// button with the focus reports 0x0009, so mask with 3 before comparing with BST_CHECKED.
#define BST_UNCHECKED 0x0000u
#define BST_CHECKED 0x0001u
#define BST_INDETERMINATE 0x0002u
#define BST_PUSHED 0x0004u
#define BST_FOCUS 0x0008u
// Notification codes come in the high word of WM_COMMAND's wParam, with the control's id in the
// low word. A menu command has 0 there as well, so what sets a click apart is lParam: the
// control's window, or null from a menu.
#define BN_CLICKED 0
#define BN_PAINT 1
#define BN_HILITE 2
#define BN_PUSHED BN_HILITE
#define BN_UNHILITE 3
#define BN_UNPUSHED BN_UNHILITE
#define BN_DISABLE 4
#define BN_DOUBLECLICKED 5
#define BN_DBLCLK BN_DOUBLECLICKED
#define BN_SETFOCUS 6
#define BN_KILLFOCUS 7

#define SS_LEFT 0x00000000u
#define SS_CENTER 0x00000001u
#define SS_RIGHT 0x00000002u
#define SS_ICON 0x00000003u
#define SS_BLACKRECT 0x00000004u
#define SS_GRAYRECT 0x00000005u
#define SS_WHITERECT 0x00000006u
#define SS_BLACKFRAME 0x00000007u
#define SS_GRAYFRAME 0x00000008u
#define SS_WHITEFRAME 0x00000009u
#define SS_USERITEM 0x0000000Au
#define SS_SIMPLE 0x0000000Bu
#define SS_LEFTNOWORDWRAP 0x0000000Cu
#define SS_OWNERDRAW 0x0000000Du
#define SS_BITMAP 0x0000000Eu
#define SS_ENHMETAFILE 0x0000000Fu
#define SS_ETCHEDHORZ 0x00000010u
#define SS_ETCHEDVERT 0x00000011u
#define SS_ETCHEDFRAME 0x00000012u
// Static controls use five bits for their type where buttons use four, since the etched types
// begin at 0x10.
#define SS_TYPEMASK 0x0000001Fu
#define SS_REALSIZECONTROL 0x00000040u
#define SS_NOPREFIX 0x00000080u
#define SS_NOTIFY 0x00000100u
#define SS_CENTERIMAGE 0x00000200u
#define SS_RIGHTJUST 0x00000400u
#define SS_REALSIZEIMAGE 0x00000800u
#define SS_SUNKEN 0x00001000u
#define SS_EDITCONTROL 0x00002000u
#define SS_ENDELLIPSIS 0x00004000u
#define SS_PATHELLIPSIS 0x00008000u
// The three ellipsis styles are the values 1, 2 and 3 of a two-bit field: this one contains the
// bits of both others. Compare after masking with SS_ELLIPSISMASK.
#define SS_WORDELLIPSIS 0x0000C000u
#define SS_ELLIPSISMASK 0x0000C000u
#define STM_SETICON 0x0170u
#define STM_GETICON 0x0171u
#define STM_SETIMAGE 0x0172u
#define STM_GETIMAGE 0x0173u
#define STN_CLICKED 0
#define STN_DBLCLK 1
#define STN_ENABLE 2
#define STN_DISABLE 3

#define ES_LEFT 0x0000u
#define ES_CENTER 0x0001u
#define ES_RIGHT 0x0002u
#define ES_MULTILINE 0x0004u
#define ES_UPPERCASE 0x0008u
#define ES_LOWERCASE 0x0010u
#define ES_PASSWORD 0x0020u
#define ES_AUTOVSCROLL 0x0040u
#define ES_AUTOHSCROLL 0x0080u
#define ES_NOHIDESEL 0x0100u
#define ES_OEMCONVERT 0x0400u
#define ES_READONLY 0x0800u
#define ES_WANTRETURN 0x1000u
#define ES_NUMBER 0x2000u
#define EM_GETSEL 0x00B0u
#define EM_SETSEL 0x00B1u
#define EM_GETRECT 0x00B2u
#define EM_SETRECT 0x00B3u
#define EM_SETRECTNP 0x00B4u
#define EM_SCROLL 0x00B5u
#define EM_LINESCROLL 0x00B6u
#define EM_SCROLLCARET 0x00B7u
#define EM_GETMODIFY 0x00B8u
#define EM_SETMODIFY 0x00B9u
#define EM_GETLINECOUNT 0x00BAu
#define EM_LINEINDEX 0x00BBu
#define EM_GETTHUMB 0x00BEu
#define EM_LINELENGTH 0x00C1u
#define EM_REPLACESEL 0x00C2u
// Before the call, the first WORD of the buffer holds its size. The line is copied without a
// terminator, so the caller appends one at the returned length.
#define EM_GETLINE 0x00C4u
#define EM_LIMITTEXT 0x00C5u
#define EM_SETLIMITTEXT EM_LIMITTEXT
#define EM_CANUNDO 0x00C6u
#define EM_UNDO 0x00C7u
#define EM_FMTLINES 0x00C8u
#define EM_LINEFROMCHAR 0x00C9u
#define EM_SETTABSTOPS 0x00CBu
#define EM_SETPASSWORDCHAR 0x00CCu
#define EM_EMPTYUNDOBUFFER 0x00CDu
#define EM_GETFIRSTVISIBLELINE 0x00CEu
#define EM_SETREADONLY 0x00CFu
#define EM_GETPASSWORDCHAR 0x00D2u
#define EM_SETMARGINS 0x00D3u
#define EM_GETMARGINS 0x00D4u
#define EM_GETLIMITTEXT 0x00D5u
#define EM_POSFROMCHAR 0x00D6u
#define EM_CHARFROMPOS 0x00D7u
#define EC_LEFTMARGIN 0x0001u
#define EC_RIGHTMARGIN 0x0002u
#define EC_USEFONTINFO 0xFFFFu
#define EN_SETFOCUS 0x0100
#define EN_KILLFOCUS 0x0200
#define EN_CHANGE 0x0300
// Win32 sends EN_UPDATE before the changed text is shown and EN_CHANGE afterwards. A handler that
// sets the text itself can trigger the notification again and needs a flag against the loop.
#define EN_UPDATE 0x0400
#define EN_ERRSPACE 0x0500
#define EN_MAXTEXT 0x0501
#define EN_HSCROLL 0x0601
#define EN_VSCROLL 0x0602

#define LBS_NOTIFY 0x0001u
#define LBS_SORT 0x0002u
#define LBS_NOREDRAW 0x0004u
#define LBS_MULTIPLESEL 0x0008u
#define LBS_OWNERDRAWFIXED 0x0010u
#define LBS_OWNERDRAWVARIABLE 0x0020u
#define LBS_HASSTRINGS 0x0040u
#define LBS_USETABSTOPS 0x0080u
#define LBS_NOINTEGRALHEIGHT 0x0100u
#define LBS_MULTICOLUMN 0x0200u
#define LBS_WANTKEYBOARDINPUT 0x0400u
#define LBS_EXTENDEDSEL 0x0800u
#define LBS_DISABLENOSCROLL 0x1000u
#define LBS_NODATA 0x2000u
#define LBS_NOSEL 0x4000u
#define LBS_STANDARD (LBS_NOTIFY | LBS_SORT | WS_VSCROLL | WS_BORDER)
#define LB_ADDSTRING 0x0180u
// Puts the string at the given index even in a sorted list; LB_ADDSTRING is the one that respects
// LBS_SORT. Use the index it returns for LB_SETITEMDATA, since a sorted list may place the string
// anywhere.
#define LB_INSERTSTRING 0x0181u
#define LB_DELETESTRING 0x0182u
#define LB_SELITEMRANGEEX 0x0183u
#define LB_RESETCONTENT 0x0184u
#define LB_SETSEL 0x0185u
#define LB_SETCURSEL 0x0186u
#define LB_GETSEL 0x0187u
#define LB_GETCURSEL 0x0188u
#define LB_GETTEXT 0x0189u
#define LB_GETTEXTLEN 0x018Au
#define LB_GETCOUNT 0x018Bu
#define LB_SELECTSTRING 0x018Cu
#define LB_GETTOPINDEX 0x018Eu
#define LB_FINDSTRING 0x018Fu
#define LB_GETSELCOUNT 0x0190u
#define LB_GETSELITEMS 0x0191u
#define LB_SETTABSTOPS 0x0192u
#define LB_GETHORIZONTALEXTENT 0x0193u
#define LB_SETHORIZONTALEXTENT 0x0194u
#define LB_SETTOPINDEX 0x0197u
#define LB_GETITEMRECT 0x0198u
#define LB_GETITEMDATA 0x0199u
#define LB_SETITEMDATA 0x019Au
#define LB_SELITEMRANGE 0x019Bu
#define LB_SETCARETINDEX 0x019Eu
#define LB_GETCARETINDEX 0x019Fu
#define LB_SETITEMHEIGHT 0x01A0u
#define LB_GETITEMHEIGHT 0x01A1u
#define LB_FINDSTRINGEXACT 0x01A2u
#define LB_ITEMFROMPOINT 0x01A9u
#define LB_OKAY 0
// Indices start at 0, so a result is good when it is not negative; a test for nonzero would reject
// the first item. LB_GETITEMDATA returns this value too when the item's own data is -1.
#define LB_ERR (-1)
#define LB_ERRSPACE (-2)
#define LBN_ERRSPACE (-2)
#define LBN_SELCHANGE 1
#define LBN_DBLCLK 2
#define LBN_SELCANCEL 3
#define LBN_SETFOCUS 4
#define LBN_KILLFOCUS 5

#define CBS_SIMPLE 0x0001u
#define CBS_DROPDOWN 0x0002u
// The kind is a number in the low two bits: this is 3, which contains the bits of CBS_SIMPLE and
// CBS_DROPDOWN. Mask with 3 and compare.
#define CBS_DROPDOWNLIST 0x0003u
#define CBS_OWNERDRAWFIXED 0x0010u
#define CBS_OWNERDRAWVARIABLE 0x0020u
#define CBS_AUTOHSCROLL 0x0040u
#define CBS_OEMCONVERT 0x0080u
#define CBS_SORT 0x0100u
#define CBS_HASSTRINGS 0x0200u
#define CBS_NOINTEGRALHEIGHT 0x0400u
#define CBS_DISABLENOSCROLL 0x0800u
#define CBS_UPPERCASE 0x2000u
#define CBS_LOWERCASE 0x4000u
#define CB_GETEDITSEL 0x0140u
#define CB_LIMITTEXT 0x0141u
#define CB_SETEDITSEL 0x0142u
#define CB_ADDSTRING 0x0143u
#define CB_DELETESTRING 0x0144u
#define CB_GETCOUNT 0x0146u
#define CB_GETCURSEL 0x0147u
#define CB_GETLBTEXT 0x0148u
#define CB_GETLBTEXTLEN 0x0149u
#define CB_INSERTSTRING 0x014Au
#define CB_RESETCONTENT 0x014Bu
#define CB_FINDSTRING 0x014Cu
#define CB_SELECTSTRING 0x014Du
#define CB_SETCURSEL 0x014Eu
#define CB_SHOWDROPDOWN 0x014Fu
#define CB_GETITEMDATA 0x0150u
#define CB_SETITEMDATA 0x0151u
#define CB_GETDROPPEDCONTROLRECT 0x0152u
#define CB_SETITEMHEIGHT 0x0153u
#define CB_GETITEMHEIGHT 0x0154u
#define CB_SETEXTENDEDUI 0x0155u
#define CB_GETEXTENDEDUI 0x0156u
#define CB_GETDROPPEDSTATE 0x0157u
#define CB_FINDSTRINGEXACT 0x0158u
#define CB_GETTOPINDEX 0x015Bu
#define CB_SETTOPINDEX 0x015Cu
#define CB_GETHORIZONTALEXTENT 0x015Du
#define CB_SETHORIZONTALEXTENT 0x015Eu
#define CB_GETDROPPEDWIDTH 0x015Fu
#define CB_SETDROPPEDWIDTH 0x0160u
#define CB_INITSTORAGE 0x0161u
#define CB_GETCOMBOBOXINFO 0x0164u
#define CB_SETMINVISIBLE 0x1701u
#define CB_GETMINVISIBLE 0x1702u
#define CB_OKAY 0
#define CB_ERR (-1)
#define CB_ERRSPACE (-2)
// Here -1, whereas the list box's code is -2. As the high word of wParam it reads 0xFFFF, so cast
// that word to short before comparing.
#define CBN_ERRSPACE (-1)
// In Win32 the edit field still has its old text when this arrives. Take the new choice from
// CB_GETCURSEL and CB_GETLBTEXT, not from the window text.
#define CBN_SELCHANGE 1
#define CBN_DBLCLK 2
#define CBN_SETFOCUS 3
#define CBN_KILLFOCUS 4
#define CBN_EDITCHANGE 5
#define CBN_EDITUPDATE 6
#define CBN_DROPDOWN 7
#define CBN_CLOSEUP 8
#define CBN_SELENDOK 9
#define CBN_SELENDCANCEL 10
// Gives the windows a combo box is made of: hwndItem is its edit field and hwndList its drop-down
// list. The caller sets cbSize before the call.
struct COMBOBOXINFO {
    DWORD cbSize;
    RECT rcItem;
    RECT rcButton;
    DWORD stateButton;
    HWND hwndCombo;
    HWND hwndItem;
    HWND hwndList;
};
using PCOMBOBOXINFO = COMBOBOXINFO*;
BOOL GetComboBoxInfo(HWND hwndCombo, PCOMBOBOXINFO pcbi);

#define SBS_HORZ 0x0000u
#define SBS_VERT 0x0001u
// The align styles share values in pairs, and SBS_HORZ or SBS_VERT decides which is meant: 0x0002
// is top for a horizontal bar and left for a vertical one.
#define SBS_TOPALIGN 0x0002u
#define SBS_LEFTALIGN 0x0002u
#define SBS_BOTTOMALIGN 0x0004u
#define SBS_RIGHTALIGN 0x0004u
#define SBS_SIZEBOX 0x0008u
#define SBS_SIZEGRIP 0x0010u
#define SBM_SETPOS 0x00E0u
#define SBM_GETPOS 0x00E1u
#define SBM_SETRANGE 0x00E2u
#define SBM_GETRANGE 0x00E3u
#define SBM_ENABLE_ARROWS 0x00E4u
#define SBM_SETRANGEREDRAW 0x00E6u
#define SBM_SETSCROLLINFO 0x00E9u
#define SBM_GETSCROLLINFO 0x00EAu
#define SB_HORZ 0
#define SB_VERT 1
#define SB_CTL 2
#define SB_BOTH 3
// The SB_ names below are the request codes in the low word of WM_HSCROLL and WM_VSCROLL, apart
// from the bar numbers above, which share the values 0 to 3. The horizontal and vertical names are
// equal too; the message tells the direction.
#define SB_LINEUP 0
#define SB_LINELEFT 0
#define SB_LINEDOWN 1
#define SB_LINERIGHT 1
#define SB_PAGEUP 2
#define SB_PAGELEFT 2
#define SB_PAGEDOWN 3
#define SB_PAGERIGHT 3
#define SB_THUMBPOSITION 4
// Sent repeatedly while the thumb is dragged, with SB_THUMBPOSITION at its end. The position in
// the message has 16 bits, so for ranges beyond 65535 read nTrackPos through GetScrollInfo with
// SIF_TRACKPOS.
#define SB_THUMBTRACK 5
#define SB_TOP 6
#define SB_LEFT 6
#define SB_BOTTOM 7
#define SB_RIGHT 7
#define SB_ENDSCROLL 8
#define SIF_RANGE 0x0001u
#define SIF_PAGE 0x0002u
#define SIF_POS 0x0004u
#define SIF_DISABLENOSCROLL 0x0008u
#define SIF_TRACKPOS 0x0010u
// 0x0001 + 0x0002 + 0x0004 + 0x0010 = 0x0017. SIF_DISABLENOSCROLL is left out because it is an
// option for setting, not a field.
#define SIF_ALL (SIF_RANGE | SIF_PAGE | SIF_POS | SIF_TRACKPOS)
struct SCROLLINFO {
    UINT cbSize;
    UINT fMask;
    int nMin;
    int nMax;
    UINT nPage;
    int nPos;
    int nTrackPos;
};
using LPSCROLLINFO = SCROLLINFO*;
using LPCSCROLLINFO = const SCROLLINFO*;
// The scroll bar of a "ScrollBar" control (SB_CTL); windows here have no scroll bars of their own.
int SetScrollInfo(HWND hwnd, int nBar, LPCSCROLLINFO lpsi, BOOL redraw);
BOOL GetScrollInfo(HWND hwnd, int nBar, LPSCROLLINFO lpsi);
int SetScrollPos(HWND hwnd, int nBar, int nPos, BOOL bRedraw);
int GetScrollPos(HWND hwnd, int nBar);
BOOL SetScrollRange(HWND hwnd, int nBar, int nMinPos, int nMaxPos, BOOL bRedraw);
BOOL GetScrollRange(HWND hwnd, int nBar, LPINT lpMinPos, LPINT lpMaxPos);
BOOL ShowScrollBar(HWND hwnd, int wBar, BOOL bShow);
BOOL EnableScrollBar(HWND hwnd, UINT wSBflags, UINT wArrows);

// Owner drawing.
#define ODT_MENU 1
#define ODT_LISTBOX 2
#define ODT_COMBOBOX 3
#define ODT_BUTTON 4
#define ODT_STATIC 5
// itemAction says why drawing is wanted and itemState how the item is now. A handler that redraws
// everything from itemState on each call is correct; one that reacts to ODA_SELECT alone misses
// the first drawing.
#define ODA_DRAWENTIRE 0x0001u
#define ODA_SELECT 0x0002u
#define ODA_FOCUS 0x0004u
#define ODS_SELECTED 0x0001u
#define ODS_GRAYED 0x0002u
#define ODS_DISABLED 0x0004u
#define ODS_CHECKED 0x0008u
#define ODS_FOCUS 0x0010u
#define ODS_DEFAULT 0x0020u
#define ODS_COMBOBOXEDIT 0x1000u
#define ODS_HOTLIGHT 0x0040u
#define ODS_INACTIVE 0x0080u
#define ODS_NOACCEL 0x0100u
#define ODS_NOFOCUSRECT 0x0200u
// Sent with WM_DRAWITEM. itemID is -1 for an empty list or combo box, where at most a focus
// rectangle is drawn; looking up text with it would fail. Whatever is selected into hDC must be
// put back before returning.
struct DRAWITEMSTRUCT {
    UINT CtlType;
    UINT CtlID;
    UINT itemID;
    UINT itemAction;
    UINT itemState;
    HWND hwndItem;
    HDC hDC;
    RECT rcItem;
    ULONG_PTR itemData;
};
using LPDRAWITEMSTRUCT = DRAWITEMSTRUCT*;
// The receiver answers by writing itemWidth and itemHeight. There is no window handle in it,
// because a list with fixed item height asks while it is being created, before the dialog's
// WM_INITDIALOG.
struct MEASUREITEMSTRUCT {
    UINT CtlType;
    UINT CtlID;
    UINT itemID;
    UINT itemWidth;
    UINT itemHeight;
    ULONG_PTR itemData;
};
using LPMEASUREITEMSTRUCT = MEASUREITEMSTRUCT*;
struct DELETEITEMSTRUCT {
    UINT CtlType;
    UINT CtlID;
    UINT itemID;
    HWND hwndItem;
    ULONG_PTR itemData;
};
using LPDELETEITEMSTRUCT = DELETEITEMSTRUCT*;
// Lets the owner sort items that have no strings: the answer is -1, 0 or 1 for the first item
// before, equal to or after the second. In a search one side can be the sought value instead of a
// stored item.
struct COMPAREITEMSTRUCT {
    UINT CtlType;
    UINT CtlID;
    HWND hwndItem;
    UINT itemID1;
    ULONG_PTR itemData1;
    UINT itemID2;
    ULONG_PTR itemData2;
    DWORD dwLocaleId;
};
using LPCOMPAREITEMSTRUCT = COMPAREITEMSTRUCT*;

// ---------------------------------------------------------------------------------------------
// Notifications

struct NMHDR {
    // This header is the first member of the larger notification structures, so lParam of
    // WM_NOTIFY can be read as NMHDR first and cast to the full type once code is known. Check
    // hwndFrom or idFrom as well, since codes are unique within a control class.
    HWND hwndFrom;
    UINT_PTR idFrom;
    UINT code;
};
using LPNMHDR = NMHDR*;

// ---------------------------------------------------------------------------------------------
// Screens and system settings

#define MONITOR_DEFAULTTONULL 0x00000000u
#define MONITOR_DEFAULTTOPRIMARY 0x00000001u
#define MONITOR_DEFAULTTONEAREST 0x00000002u
#define MONITORINFOF_PRIMARY 0x00000001u
// rcWork is rcMonitor without task bars and docked panels, so popups and windows are placed by
// rcWork. Screens left of or above the primary one have negative coordinates. The caller sets
// cbSize.
struct MONITORINFO {
    DWORD cbSize;
    RECT rcMonitor;
    RECT rcWork;
    DWORD dwFlags;
};
using LPMONITORINFO = MONITORINFO*;
HMONITOR MonitorFromWindow(HWND hwnd, DWORD dwFlags);
HMONITOR MonitorFromPoint(POINT pt, DWORD dwFlags);
HMONITOR MonitorFromRect(LPCRECT lprc, DWORD dwFlags);
BOOL GetMonitorInfo(HMONITOR hMonitor, LPMONITORINFO lpmi);

#define SPI_GETICONTITLELOGFONT 0x001F
#define SPI_GETNONCLIENTMETRICS 0x0029
#define SPI_GETWORKAREA 0x0030
#define SPI_GETMOUSEHOVERTIME 0x0066
#define SPI_GETFLATMENU 0x1022
#define SPI_GETCLIENTAREAANIMATION 0x1042
// The caller sets cbSize to the structure's size and normally passes the same number as uiParam.
// That size includes iPaddedBorderWidth at the end.
struct NONCLIENTMETRICS {
    UINT cbSize;
    int iBorderWidth;
    int iScrollWidth;
    int iScrollHeight;
    int iCaptionWidth;
    int iCaptionHeight;
    LOGFONT lfCaptionFont;
    int iSmCaptionWidth;
    int iSmCaptionHeight;
    LOGFONT lfSmCaptionFont;
    int iMenuWidth;
    int iMenuHeight;
    LOGFONT lfMenuFont;
    LOGFONT lfStatusFont;
    LOGFONT lfMessageFont;
    int iPaddedBorderWidth;
};
using LPNONCLIENTMETRICS = NONCLIENTMETRICS*;
// uiAction decides what pvParam must point to: a RECT for SPI_GETWORKAREA, a LOGFONT for
// SPI_GETICONTITLELOGFONT, a BOOL for SPI_GETFLATMENU. The compiler cannot check it, and a
// variable that is too small is overwritten past its end.
BOOL SystemParametersInfo(UINT uiAction, UINT uiParam, PVOID pvParam, UINT fWinIni);

#define MSGFLT_RESET 0
#define MSGFLT_ALLOW 1
#define MSGFLT_DISALLOW 2
struct CHANGEFILTERSTRUCT {
    DWORD cbSize;
    DWORD ExtStatus;
};
using PCHANGEFILTERSTRUCT = CHANGEFILTERSTRUCT*;
// Every message reaches every window here; the filter always answers TRUE.
BOOL ChangeWindowMessageFilterEx(HWND hwnd, UINT message, DWORD action, PCHANGEFILTERSTRUCT pChangeFilterStruct);
BOOL ChangeWindowMessageFilter(UINT message, DWORD dwFlag);

// ---------------------------------------------------------------------------------------------
// Window messages of this layer not in win32/Messages.h

#define WM_ICONERASEBKGND 0x0027
#define WM_NCRBUTTONDOWN 0x00A4
#define WM_NCRBUTTONUP 0x00A5
#define WM_UNICHAR 0x0109
#define WM_IME_STARTCOMPOSITION 0x010D
#define WM_CHANGECBCHAIN 0x030D
#define WM_MDIACTIVATE 0x0222
// Asks a window to draw its client area into the device context in wParam, with PRF_ bits in
// lParam. Handlers share the drawing code with WM_PAINT but call no BeginPaint, since no area is
// being validated.
#define WM_PRINTCLIENT 0x0318
#define PRF_CHECKVISIBLE 0x00000001u
#define PRF_NONCLIENT 0x00000002u
#define PRF_CLIENT 0x00000004u
#define PRF_ERASEBKGND 0x00000008u
#define PRF_CHILDREN 0x00000010u
#define PRF_OWNED 0x00000020u

// ---------------------------------------------------------------------------------------------
// The W names

#define SendMessageW SendMessage
// These are plain token replacements, so a class member with one of the suffixed names is renamed
// as well wherever this header is included. A name without an entry here stays undeclared; a
// function added above that callers use with a suffix needs its line in this list.
#define SendMessageA SendMessage
#define PostMessageW PostMessage
#define PostMessageA PostMessage
#define PeekMessageW PeekMessage
#define GetMessageW GetMessage
#define DispatchMessageW DispatchMessage
#define DefWindowProcW DefWindowProc
#define CallWindowProcW CallWindowProc
#define CreateWindowExW CreateWindowEx
#define RegisterClassW RegisterClass
#define RegisterClassExW RegisterClassEx
#define RegisterWindowMessageW RegisterWindowMessage
#define SetWindowTextW SetWindowText
#define GetWindowTextW GetWindowText
#define GetWindowTextLengthW GetWindowTextLength
#define GetWindowLongW GetWindowLong
#define SetWindowLongW SetWindowLong
#define GetWindowLongPtrW GetWindowLongPtr
#define SetWindowLongPtrW SetWindowLongPtr
#define GetClassNameW GetClassName
#define MessageBoxW MessageBox
#define MessageBoxIndirectW MessageBoxIndirect
#define MSGBOXPARAMSW MSGBOXPARAMS
#define LoadIconW LoadIcon
#define LoadCursorW LoadCursor
#define LoadBitmapW LoadBitmap
#define LoadImageW LoadImage
#define LoadMenuW LoadMenu
#define LoadAcceleratorsW LoadAccelerators
#define LoadStringW LoadString
#define AppendMenuW AppendMenu
#define InsertMenuW InsertMenu
#define ModifyMenuW ModifyMenu
#define GetMenuStringW GetMenuString
#define GetMenuItemInfoW GetMenuItemInfo
#define SetMenuItemInfoW SetMenuItemInfo
#define InsertMenuItemW InsertMenuItem
#define MENUITEMINFOW MENUITEMINFO
#define SetDlgItemTextW SetDlgItemText
#define GetDlgItemTextW GetDlgItemText
#define SendDlgItemMessageW SendDlgItemMessage
#define CreateDialogParamW CreateDialogParam
#define DialogBoxParamW DialogBoxParam
#define DefDlgProcW DefDlgProc
#define IsDialogMessageW IsDialogMessage
#define TranslateAcceleratorW TranslateAccelerator
#define FindWindowW FindWindow
#define FindWindowExW FindWindowEx
#define SetPropW SetProp
#define GetPropW GetProp
#define RemovePropW RemoveProp
#define SystemParametersInfoW SystemParametersInfo
#define NONCLIENTMETRICSW NONCLIENTMETRICS
#define GetMonitorInfoW GetMonitorInfo
#define DrawStateW DrawState
#define CreateAcceleratorTableW CreateAcceleratorTable
