#pragma once
// The window-message core: window handles and procedures, per-thread message queues, sent and
// posted messages, timers and registered messages. It needs no toolkit: graphs, workers and the
// burn-in program post messages, and tests pump them, without Qt.
//
// Rules (the platform's):
// - A window belongs to the thread that created it; its procedure runs only on that thread.
// - SendMessage to a window of the calling thread calls its procedure directly. To a window of
//   another thread it queues the message there and blocks until that thread has processed it
//   (in GetMessage, PeekMessage, or while it is itself blocked in SendMessage); while blocked, the
//   sender still processes messages that other threads send to it, so two threads that send to
//   each other do not deadlock. WaitForSingleObject and friends do not process sent messages.
// - PostMessage and PostThreadMessage work from any thread; GetMessage and PeekMessage take posted
//   messages first in, first out. Sent messages are processed before posted ones, WM_QUIT comes
//   after the posted messages, WM_TIMER after everything else, earliest due first.
// - A thread gets its queue on its first message call (GetMessage, PeekMessage, CreateWindowEx,
//   SetTimer, ...). PostThreadMessage to a thread without one fails with ERROR_INVALID_THREAD_ID.
// - When a thread ends, its windows stop existing (no messages are sent to them) and messages
//   sent to them return 0.
//
// The seam for the windows layer (platform/ui), which binds this core to Qt's event loop:
// - Widget-backed windows are ordinary windows of this core: the windows layer registers window
//   classes (RegisterClassEx) whose procedures create and drive widgets, and KobuSetWindowCreatedHook
//   tells it of every other window that is not message-only, before WM_NCCREATE, so it can give a
//   widget to windows of the system's own classes. It attaches its per-window object with
//   KobuSetWindowHost; DefWindowProc of a hosted window goes to the host, and the host hears of the
//   window's end. SendMessage, PostMessage and DispatchMessage reach such windows' procedures
//   exactly as any other.
// - Each thread's queue has one wake fd (KobuGetQueueWakeFd) that is readable while a sent or
//   posted message, WM_QUIT or a due timer waits. The windows layer watches it with a
//   QSocketNotifier and pumps with PeekMessage(PM_REMOVE) + TranslateMessage + DispatchMessage
//   when it fires.
// - KobuSetQueueWaitHook replaces how the calling thread blocks in GetMessage and WaitMessage when
//   its queue is empty (for example by running Qt's event loop until the wake fd fires), so
//   message loops of the system keep Qt's events flowing.
// - KobuSetQueuePollHook lets the windows layer hand pending input of its toolkit to the queue
//   when PeekMessage looks at it, so that a loop that only peeks still sees new input.
// - KobuSetTranslateMessageHook lets the windows layer turn key messages into WM_CHAR.
// - The windows layer posts its toolkit's input with KobuPostInputMessage and hears through
//   KobuSetInputRetrievedHook when a message loop takes each from the queue, as the platform keeps
//   a thread's key state as of the input message it last read. KobuPostCharMessage places the
//   character of a key ahead of the input that waits, as the platform's TranslateMessage does.

#include "win32/Kernel.h"

// ---------------------------------------------------------------------------------------------
// Types

using WNDPROC = LRESULT (*)(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
using TIMERPROC = void (*)(HWND hwnd, UINT message, UINT_PTR idEvent, DWORD time);

struct MSG {
    HWND hwnd;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    DWORD time;
    POINT pt;
};
using LPMSG = MSG*;
using PMSG = MSG*;

struct WNDCLASS {
    UINT style;
    WNDPROC lpfnWndProc;
    int cbClsExtra;
    int cbWndExtra;
    HINSTANCE hInstance;
    HICON hIcon;
    HCURSOR hCursor;
    HBRUSH hbrBackground;
    LPCTSTR lpszMenuName;
    LPCTSTR lpszClassName;
};
struct WNDCLASSEX {
    UINT cbSize;
    UINT style;
    WNDPROC lpfnWndProc;
    int cbClsExtra;
    int cbWndExtra;
    HINSTANCE hInstance;
    HICON hIcon;
    HCURSOR hCursor;
    HBRUSH hbrBackground;
    LPCTSTR lpszMenuName;
    LPCTSTR lpszClassName;
    HICON hIconSm;
};
using LPWNDCLASS = WNDCLASS*;
using LPWNDCLASSEX = WNDCLASSEX*;

struct CREATESTRUCT {
    LPVOID lpCreateParams;
    HINSTANCE hInstance;
    HMENU hMenu;
    HWND hwndParent;
    int cy;
    int cx;
    int y;
    int x;
    LONG style;
    LPCTSTR lpszName;
    LPCTSTR lpszClass;
    DWORD dwExStyle;
};
using LPCREATESTRUCT = CREATESTRUCT*;

// ---------------------------------------------------------------------------------------------
// Constants

#define HWND_MESSAGE (reinterpret_cast<HWND>(static_cast<intptr_t>(-3)))
#define HWND_BROADCAST (reinterpret_cast<HWND>(static_cast<intptr_t>(0xFFFF)))
#define HWND_DESKTOP (static_cast<HWND>(nullptr))
#define CW_USEDEFAULT (static_cast<int>(0x80000000u))
#define MAKEINTATOM(i) (reinterpret_cast<LPCTSTR>(static_cast<ULONG_PTR>(static_cast<WORD>(i))))
#define MAKEWPARAM(l, h) (static_cast<WPARAM>(static_cast<DWORD>(MAKELONG(l, h))))
#define MAKELPARAM(l, h) (static_cast<LPARAM>(static_cast<DWORD>(MAKELONG(l, h))))
#define MAKELRESULT(l, h) (static_cast<LRESULT>(static_cast<DWORD>(MAKELONG(l, h))))

#define WM_NULL 0x0000
#define WM_CREATE 0x0001
#define WM_DESTROY 0x0002
#define WM_MOVE 0x0003
#define WM_SIZE 0x0005
#define WM_ACTIVATE 0x0006
#define WM_SETFOCUS 0x0007
#define WM_KILLFOCUS 0x0008
#define WM_ENABLE 0x000A
#define WM_SETREDRAW 0x000B
#define WM_SETTEXT 0x000C
#define WM_GETTEXT 0x000D
#define WM_GETTEXTLENGTH 0x000E
#define WM_PAINT 0x000F
#define WM_CLOSE 0x0010
#define WM_QUERYENDSESSION 0x0011
#define WM_QUIT 0x0012
#define WM_ERASEBKGND 0x0014
#define WM_SYSCOLORCHANGE 0x0015
#define WM_ENDSESSION 0x0016
#define WM_SHOWWINDOW 0x0018
#define WM_SETTINGCHANGE 0x001A
#define WM_WININICHANGE 0x001A
#define WM_ACTIVATEAPP 0x001C
#define WM_CANCELMODE 0x001F
#define WM_SETCURSOR 0x0020
#define WM_MOUSEACTIVATE 0x0021
#define WM_CHILDACTIVATE 0x0022
#define WM_GETMINMAXINFO 0x0024
#define WM_NEXTDLGCTL 0x0028
#define WM_DRAWITEM 0x002B
#define WM_MEASUREITEM 0x002C
#define WM_DELETEITEM 0x002D
#define WM_VKEYTOITEM 0x002E
#define WM_CHARTOITEM 0x002F
#define WM_SETFONT 0x0030
#define WM_GETFONT 0x0031
#define WM_QUERYDRAGICON 0x0037
#define WM_COMPAREITEM 0x0039
#define WM_WINDOWPOSCHANGING 0x0046
#define WM_WINDOWPOSCHANGED 0x0047
#define WM_COPYDATA 0x004A
#define WM_NOTIFY 0x004E
#define WM_INPUTLANGCHANGE 0x0051
#define WM_HELP 0x0053
#define WM_NOTIFYFORMAT 0x0055
#define WM_CONTEXTMENU 0x007B
#define WM_STYLECHANGING 0x007C
#define WM_STYLECHANGED 0x007D
#define WM_DISPLAYCHANGE 0x007E
#define WM_GETICON 0x007F
#define WM_SETICON 0x0080
#define WM_NCCREATE 0x0081
#define WM_NCDESTROY 0x0082
#define WM_NCCALCSIZE 0x0083
#define WM_NCHITTEST 0x0084
#define WM_NCPAINT 0x0085
#define WM_NCACTIVATE 0x0086
#define WM_GETDLGCODE 0x0087
#define WM_NCMOUSEMOVE 0x00A0
#define WM_NCLBUTTONDOWN 0x00A1
#define WM_NCLBUTTONUP 0x00A2
#define WM_NCLBUTTONDBLCLK 0x00A3
#define WM_KEYFIRST 0x0100
#define WM_KEYDOWN 0x0100
#define WM_KEYUP 0x0101
#define WM_CHAR 0x0102
#define WM_DEADCHAR 0x0103
#define WM_SYSKEYDOWN 0x0104
#define WM_SYSKEYUP 0x0105
#define WM_SYSCHAR 0x0106
#define WM_SYSDEADCHAR 0x0107
#define WM_KEYLAST 0x0109
#define WM_INITDIALOG 0x0110
#define WM_COMMAND 0x0111
#define WM_SYSCOMMAND 0x0112
#define WM_TIMER 0x0113
#define WM_HSCROLL 0x0114
#define WM_VSCROLL 0x0115
#define WM_INITMENU 0x0116
#define WM_INITMENUPOPUP 0x0117
#define WM_MENUSELECT 0x011F
#define WM_MENUCHAR 0x0120
#define WM_ENTERIDLE 0x0121
#define WM_CHANGEUISTATE 0x0127
#define WM_UPDATEUISTATE 0x0128
#define WM_QUERYUISTATE 0x0129
#define WM_CTLCOLORMSGBOX 0x0132
#define WM_CTLCOLOREDIT 0x0133
#define WM_CTLCOLORLISTBOX 0x0134
#define WM_CTLCOLORBTN 0x0135
#define WM_CTLCOLORDLG 0x0136
#define WM_CTLCOLORSCROLLBAR 0x0137
#define WM_CTLCOLORSTATIC 0x0138
#define WM_MOUSEFIRST 0x0200
#define WM_MOUSEMOVE 0x0200
#define WM_LBUTTONDOWN 0x0201
#define WM_LBUTTONUP 0x0202
#define WM_LBUTTONDBLCLK 0x0203
#define WM_RBUTTONDOWN 0x0204
#define WM_RBUTTONUP 0x0205
#define WM_RBUTTONDBLCLK 0x0206
#define WM_MBUTTONDOWN 0x0207
#define WM_MBUTTONUP 0x0208
#define WM_MBUTTONDBLCLK 0x0209
#define WM_MOUSEWHEEL 0x020A
#define WM_XBUTTONDOWN 0x020B
#define WM_XBUTTONUP 0x020C
#define WM_XBUTTONDBLCLK 0x020D
#define WM_MOUSEHWHEEL 0x020E
#define WM_MOUSELAST 0x020E
#define WM_PARENTNOTIFY 0x0210
#define WM_ENTERMENULOOP 0x0211
#define WM_EXITMENULOOP 0x0212
#define WM_SIZING 0x0214
#define WM_CAPTURECHANGED 0x0215
#define WM_MOVING 0x0216
#define WM_POWERBROADCAST 0x0218
#define WM_DEVICECHANGE 0x0219
#define WM_ENTERSIZEMOVE 0x0231
#define WM_EXITSIZEMOVE 0x0232
#define WM_DROPFILES 0x0233
#define WM_MOUSEHOVER 0x02A1
#define WM_MOUSELEAVE 0x02A3
#define WM_DPICHANGED 0x02E0
#define WM_CUT 0x0300
#define WM_COPY 0x0301
#define WM_PASTE 0x0302
#define WM_CLEAR 0x0303
#define WM_UNDO 0x0304
#define WM_QUERYNEWPALETTE 0x030F
#define WM_PALETTECHANGED 0x0311
#define WM_HOTKEY 0x0312
#define WM_PRINT 0x0317
#define WM_PRINTCLIENT 0x0318
#define WM_APPCOMMAND 0x0319
#define WM_THEMECHANGED 0x031A
#define WM_USER 0x0400
#define WM_APP 0x8000

#define PM_NOREMOVE 0x0000u
#define PM_REMOVE 0x0001u
#define PM_NOYIELD 0x0002u

#define QS_KEY 0x0001u
#define QS_MOUSEMOVE 0x0002u
#define QS_MOUSEBUTTON 0x0004u
#define QS_POSTMESSAGE 0x0008u
#define QS_TIMER 0x0010u
#define QS_PAINT 0x0020u
#define QS_SENDMESSAGE 0x0040u
#define QS_HOTKEY 0x0080u
#define QS_ALLPOSTMESSAGE 0x0100u
#define QS_RAWINPUT 0x0400u
#define QS_MOUSE (QS_MOUSEMOVE | QS_MOUSEBUTTON)
#define QS_INPUT (QS_MOUSE | QS_KEY | QS_RAWINPUT)
#define QS_ALLEVENTS (QS_INPUT | QS_POSTMESSAGE | QS_TIMER | QS_PAINT | QS_HOTKEY)
#define QS_ALLINPUT (QS_INPUT | QS_POSTMESSAGE | QS_TIMER | QS_PAINT | QS_HOTKEY | QS_SENDMESSAGE)
// PeekMessage: only the kinds of message named (none named: all kinds).
#define PM_QS_INPUT (QS_INPUT << 16)
#define PM_QS_POSTMESSAGE ((QS_POSTMESSAGE | QS_HOTKEY | QS_TIMER) << 16)
#define PM_QS_PAINT (QS_PAINT << 16)
#define PM_QS_SENDMESSAGE (QS_SENDMESSAGE << 16)
#define MWMO_WAITALL 0x0001u
#define MWMO_ALERTABLE 0x0002u
#define MWMO_INPUTAVAILABLE 0x0004u

#define SMTO_NORMAL 0x0000u
#define SMTO_BLOCK 0x0001u
#define SMTO_ABORTIFHUNG 0x0002u
#define SMTO_NOTIMEOUTIFNOTHUNG 0x0008u
#define SMTO_ERRORONEXIT 0x0020u

#define USER_TIMER_MINIMUM 0x0000000Au
#define USER_TIMER_MAXIMUM 0x7FFFFFFFu

#define GWLP_WNDPROC (-4)
#define GWLP_HINSTANCE (-6)
#define GWLP_HWNDPARENT (-8)
#define GWLP_ID (-12)
#define GWL_STYLE (-16)
#define GWL_EXSTYLE (-20)
#define GWLP_USERDATA (-21)
#define GWL_WNDPROC GWLP_WNDPROC
#define GWL_ID GWLP_ID
#define GWL_USERDATA GWLP_USERDATA

#define CS_VREDRAW 0x0001u
#define CS_HREDRAW 0x0002u
#define CS_DBLCLKS 0x0008u
#define CS_OWNDC 0x0020u
#define CS_CLASSDC 0x0040u
#define CS_PARENTDC 0x0080u
#define CS_NOCLOSE 0x0200u
#define CS_SAVEBITS 0x0800u
#define CS_GLOBALCLASS 0x4000u

#define WS_OVERLAPPED 0x00000000u
#define WS_POPUP 0x80000000u
#define WS_CHILD 0x40000000u
#define WS_MINIMIZE 0x20000000u
#define WS_VISIBLE 0x10000000u
#define WS_DISABLED 0x08000000u
#define WS_CLIPSIBLINGS 0x04000000u
#define WS_CLIPCHILDREN 0x02000000u
#define WS_MAXIMIZE 0x01000000u
#define WS_CAPTION 0x00C00000u
#define WS_BORDER 0x00800000u
#define WS_DLGFRAME 0x00400000u
#define WS_VSCROLL 0x00200000u
#define WS_HSCROLL 0x00100000u
#define WS_SYSMENU 0x00080000u
#define WS_THICKFRAME 0x00040000u
#define WS_GROUP 0x00020000u
#define WS_TABSTOP 0x00010000u
#define WS_MINIMIZEBOX 0x00020000u
#define WS_MAXIMIZEBOX 0x00010000u
#define WS_TILED WS_OVERLAPPED
#define WS_ICONIC WS_MINIMIZE
#define WS_SIZEBOX WS_THICKFRAME
#define WS_OVERLAPPEDWINDOW (WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX)
#define WS_TILEDWINDOW WS_OVERLAPPEDWINDOW
#define WS_POPUPWINDOW (WS_POPUP | WS_BORDER | WS_SYSMENU)
#define WS_CHILDWINDOW WS_CHILD
#define WS_EX_DLGMODALFRAME 0x00000001u
#define WS_EX_NOPARENTNOTIFY 0x00000004u
#define WS_EX_TOPMOST 0x00000008u
#define WS_EX_ACCEPTFILES 0x00000010u
#define WS_EX_TRANSPARENT 0x00000020u
#define WS_EX_MDICHILD 0x00000040u
#define WS_EX_TOOLWINDOW 0x00000080u
#define WS_EX_WINDOWEDGE 0x00000100u
#define WS_EX_CLIENTEDGE 0x00000200u
#define WS_EX_CONTEXTHELP 0x00000400u
#define WS_EX_RIGHT 0x00001000u
#define WS_EX_LEFT 0x00000000u
#define WS_EX_RTLREADING 0x00002000u
#define WS_EX_LTRREADING 0x00000000u
#define WS_EX_LEFTSCROLLBAR 0x00004000u
#define WS_EX_CONTROLPARENT 0x00010000u
#define WS_EX_STATICEDGE 0x00020000u
#define WS_EX_APPWINDOW 0x00040000u
#define WS_EX_OVERLAPPEDWINDOW (WS_EX_WINDOWEDGE | WS_EX_CLIENTEDGE)
#define WS_EX_PALETTEWINDOW (WS_EX_WINDOWEDGE | WS_EX_TOOLWINDOW | WS_EX_TOPMOST)
#define WS_EX_LAYERED 0x00080000u
#define WS_EX_NOINHERITLAYOUT 0x00100000u
#define WS_EX_LAYOUTRTL 0x00400000u
#define WS_EX_COMPOSITED 0x02000000u
#define WS_EX_NOACTIVATE 0x08000000u

// ---------------------------------------------------------------------------------------------
// Window classes and windows

// Class names are matched without regard to case; class atoms and registered messages share the
// range 0xC000..0xFFFF.
ATOM RegisterClass(const WNDCLASS* wndClass);
ATOM RegisterClassEx(const WNDCLASSEX* wndClass);
BOOL UnregisterClass(LPCTSTR className, HINSTANCE instance);
BOOL GetClassInfo(HINSTANCE instance, LPCTSTR className, LPWNDCLASS wndClass);
BOOL GetClassInfoEx(HINSTANCE instance, LPCTSTR className, LPWNDCLASSEX wndClass);
int GetClassName(HWND hwnd, LPTSTR className, int maxCount);

// Sends WM_NCCREATE (FALSE fails the creation) and WM_CREATE (-1 destroys the window and fails).
// A child window's id is the hMenu value. With parent HWND_MESSAGE the window is message-only.
HWND CreateWindowEx(DWORD exStyle, LPCTSTR className, LPCTSTR windowName, DWORD style, int x, int y, int width,
                    int height, HWND parent, HMENU menu, HINSTANCE instance, LPVOID param);
HWND CreateWindow(LPCTSTR className, LPCTSTR windowName, DWORD style, int x, int y, int width, int height,
                  HWND parent, HMENU menu, HINSTANCE instance, LPVOID param);
// Only the owner thread may destroy a window. WM_DESTROY goes to the window before its children,
// WM_NCDESTROY after them; the window's timers are killed.
BOOL DestroyWindow(HWND hwnd);
BOOL IsWindow(HWND hwnd);
BOOL IsWindowUnicode(HWND hwnd);
DWORD GetWindowThreadProcessId(HWND hwnd, LPDWORD processId);
HWND GetParent(HWND hwnd);
HWND GetAncestor(HWND hwnd, UINT flags);
#define GA_PARENT 1u
#define GA_ROOT 2u
#define GA_ROOTOWNER 3u

// Indexes: the GWLP_/GWL_ values above, or byte offsets into the class's cbWndExtra bytes.
LONG_PTR GetWindowLongPtr(HWND hwnd, int index);
LONG_PTR SetWindowLongPtr(HWND hwnd, int index, LONG_PTR newLong);
LONG GetWindowLong(HWND hwnd, int index);
LONG SetWindowLong(HWND hwnd, int index, LONG newLong);

LRESULT CallWindowProc(WNDPROC proc, HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
// WM_NCCREATE keeps the window name, WM_SETTEXT/WM_GETTEXT/WM_GETTEXTLENGTH keep the text,
// WM_CLOSE destroys the window; everything else gives 0. A hosted window's host decides.
LRESULT DefWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT KobuCoreDefWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
BOOL SetWindowText(HWND hwnd, LPCTSTR text);
int GetWindowText(HWND hwnd, LPTSTR text, int maxCount);
int GetWindowTextLength(HWND hwnd);

// ---------------------------------------------------------------------------------------------
// Messages

LRESULT SendMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT SendMessageTimeout(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, UINT flags, UINT timeout,
                           PDWORD_PTR result);
BOOL SendNotifyMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
BOOL InSendMessage();
BOOL ReplyMessage(LRESULT result);
// Fails with ERROR_NOT_ENOUGH_QUOTA when the queue already holds 10000 posted messages.
BOOL PostMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
BOOL PostThreadMessage(DWORD threadId, UINT message, WPARAM wParam, LPARAM lParam);
void PostQuitMessage(int exitCode);

// Filter: hwnd null takes every message of the thread, (HWND)-1 only thread messages, a window
// that window's; min..max (both 0: all) the message numbers. WM_QUIT passes every filter.
// GetMessage returns 0 for WM_QUIT, -1 for an invalid window filter. PeekMessage's PM_QS_ flags
// narrow it to keyboard and mouse messages (PM_QS_INPUT), other posted messages and timers
// (PM_QS_POSTMESSAGE), and the processing of sent messages (PM_QS_SENDMESSAGE).
BOOL GetMessage(LPMSG msg, HWND hwnd, UINT msgFilterMin, UINT msgFilterMax);
BOOL PeekMessage(LPMSG msg, HWND hwnd, UINT msgFilterMin, UINT msgFilterMax, UINT removeMsg);
BOOL WaitMessage();
DWORD GetQueueStatus(UINT flags);
BOOL TranslateMessage(const MSG* msg);
// A WM_TIMER with a TIMERPROC in lParam calls the procedure instead of the window's.
LRESULT DispatchMessage(const MSG* msg);
DWORD GetMessageTime();

// Returns WAIT_OBJECT_0 + count when the calling thread's queue has input: a sent or posted message,
// WM_QUIT or a due timer (the wake mask is not narrowed further), including input that was
// already there.
DWORD MsgWaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD milliseconds, DWORD wakeMask);
DWORD MsgWaitForMultipleObjectsEx(DWORD count, const HANDLE* handles, DWORD milliseconds, DWORD wakeMask, DWORD flags);

// Window timers (hwnd, id) belong to the window's thread; timers without a window get a new id.
// Elapse is at least USER_TIMER_MINIMUM. Setting an existing timer again restarts it.
UINT_PTR SetTimer(HWND hwnd, UINT_PTR idEvent, UINT elapse, TIMERPROC timerFunc);
BOOL KillTimer(HWND hwnd, UINT_PTR idEvent);

// The same name (without regard to case) gives the same number within the process.
UINT RegisterWindowMessage(LPCTSTR name);

// ---------------------------------------------------------------------------------------------
// The seam for the windows layer (see the top of this file)

class KobuWindowHost {
public:
    virtual ~KobuWindowHost() = default;
    // DefWindowProc for the hosted window; may end in KobuCoreDefWindowProc.
    virtual LRESULT DefaultProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) = 0;
    // The window no longer exists (after WM_NCDESTROY, or when its thread ended).
    virtual void WindowDestroyed(HWND hwnd) = 0;
};
void KobuSetWindowHost(HWND hwnd, KobuWindowHost* host);
KobuWindowHost* KobuGetWindowHost(HWND hwnd);

// Called on the creating thread for every window that is not message-only, before WM_NCCREATE.
using KobuWindowCreatedHook = void (*)(HWND hwnd, const CREATESTRUCT* cs);
void KobuSetWindowCreatedHook(KobuWindowCreatedHook hook);

// The calling thread's queue wake fd (the queue is made if needed): readable while input waits.
int KobuGetQueueWakeFd();
// How the calling thread blocks when GetMessage or WaitMessage find nothing: the hook returns when
// wakeFd becomes readable (or earlier; the caller looks again). Null restores polling the fd.
using KobuQueueWaitHook = void (*)(void* context, int wakeFd);
void KobuSetQueueWaitHook(KobuQueueWaitHook hook, void* context);
// The calling thread's PeekMessage calls the hook before it looks at the queue, with its flags;
// never while a call of the hook runs on the thread (a peek inside the hook does not call it
// again). The hook keeps itself cheap. Null: none.
using KobuQueuePollHook = void (*)(void* context, UINT removeMsg);
void KobuSetQueuePollHook(KobuQueuePollHook hook, void* context);
// Called by TranslateMessage; returns whether it posted a character message.
using KobuTranslateMessageHook = BOOL (*)(const MSG* msg);
void KobuSetTranslateMessageHook(KobuTranslateMessageHook hook);
// Posted as PostMessage posts, marked as input: GetMessage and PeekMessage(PM_REMOVE) call the
// input-retrieved hook with the message and extraInfo on the thread that takes it, outside the
// queue's lock.
BOOL KobuPostInputMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, LPARAM extraInfo);
using KobuInputRetrievedHook = void (*)(const MSG* msg, LPARAM extraInfo);
void KobuSetInputRetrievedHook(KobuInputRetrievedHook hook);
// Posted behind the messages already posted but ahead of the input that waits.
BOOL KobuPostCharMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
