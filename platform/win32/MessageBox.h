#pragma once
// MessageBox and MessageBoxIndirect. Every box goes through one replaceable handler: the windows
// layer binds it to real boxes; until then (and in tests) the default handler records each box and
// answers with a preset result or the box's default button.
//
// The test hook: while it is active, the windows layer answers every message box and common
// dialog through the recording handler instead of asking a person. It is active when a test
// switched it on, or when Qt runs on a platform without a display ("offscreen", "minimal"), where
// nobody could answer.

#include "win32/WinTypes.h"

#include <functional>
#include <string>
#include <vector>

// Buttons.
#define MB_OK 0x00000000u
#define MB_OKCANCEL 0x00000001u
#define MB_ABORTRETRYIGNORE 0x00000002u
#define MB_YESNOCANCEL 0x00000003u
#define MB_YESNO 0x00000004u
#define MB_RETRYCANCEL 0x00000005u
#define MB_CANCELTRYCONTINUE 0x00000006u
// Icons.
#define MB_ICONHAND 0x00000010u
#define MB_ICONQUESTION 0x00000020u
#define MB_ICONEXCLAMATION 0x00000030u
#define MB_ICONASTERISK 0x00000040u
#define MB_USERICON 0x00000080u
#define MB_ICONWARNING MB_ICONEXCLAMATION
#define MB_ICONERROR MB_ICONHAND
#define MB_ICONSTOP MB_ICONHAND
#define MB_ICONINFORMATION MB_ICONASTERISK
// Default button.
#define MB_DEFBUTTON1 0x00000000u
#define MB_DEFBUTTON2 0x00000100u
#define MB_DEFBUTTON3 0x00000200u
#define MB_DEFBUTTON4 0x00000300u
// Modality and the rest.
#define MB_APPLMODAL 0x00000000u
#define MB_SYSTEMMODAL 0x00001000u
#define MB_TASKMODAL 0x00002000u
#define MB_HELP 0x00004000u
#define MB_NOFOCUS 0x00008000u
#define MB_SETFOREGROUND 0x00010000u
#define MB_DEFAULT_DESKTOP_ONLY 0x00020000u
#define MB_TOPMOST 0x00040000u
#define MB_RIGHT 0x00080000u
#define MB_RTLREADING 0x00100000u
#define MB_SERVICE_NOTIFICATION 0x00200000u
#define MB_TYPEMASK 0x0000000Fu
#define MB_ICONMASK 0x000000F0u
#define MB_DEFMASK 0x00000F00u
#define MB_MODEMASK 0x00003000u
#define MB_MISCMASK 0x0000C000u

// Results (also the dialog ids of the standard buttons).
#ifndef IDOK
#define IDOK 1
#endif
#ifndef IDCANCEL
#define IDCANCEL 2
#endif
#ifndef IDABORT
#define IDABORT 3
#endif
#ifndef IDRETRY
#define IDRETRY 4
#endif
#ifndef IDIGNORE
#define IDIGNORE 5
#endif
#ifndef IDYES
#define IDYES 6
#endif
#ifndef IDNO
#define IDNO 7
#endif
#ifndef IDCLOSE
#define IDCLOSE 8
#endif
#ifndef IDHELP
#define IDHELP 9
#endif
#ifndef IDTRYAGAIN
#define IDTRYAGAIN 10
#endif
#ifndef IDCONTINUE
#define IDCONTINUE 11
#endif

#ifndef HELPINFO_WINDOW
#define HELPINFO_WINDOW 0x0001
#define HELPINFO_MENUITEM 0x0002
struct HELPINFO {
    UINT cbSize;
    int iContextType;
    int iCtrlId;
    HANDLE hItemHandle;
    DWORD_PTR dwContextId;
    POINT MousePos;
};
using LPHELPINFO = HELPINFO*;
#endif

using MSGBOXCALLBACK = void (*)(LPHELPINFO lpHelpInfo);

struct MSGBOXPARAMS {
    UINT cbSize;
    HWND hwndOwner;
    HINSTANCE hInstance;
    LPCTSTR lpszText;
    LPCTSTR lpszCaption;
    DWORD dwStyle;
    LPCTSTR lpszIcon;
    DWORD_PTR dwContextHelpId;
    MSGBOXCALLBACK lpfnMsgBoxCallback;
    DWORD dwLanguageId;
};
using LPMSGBOXPARAMS = MSGBOXPARAMS*;
using LPCMSGBOXPARAMS = const MSGBOXPARAMS*;

// Modal; returns the button that closed the box (IDOK ...), 0 on failure (a null parameter block).
int MessageBox(HWND hWnd, LPCTSTR lpText, LPCTSTR lpCaption, UINT uType);
int MessageBoxIndirect(LPCMSGBOXPARAMS lpmbp);

// A button of a box: its id (the result it gives, IDHELP for Help) and its text.
struct KobuMessageBoxButton {
    int id = 0;
    std::string text;
    bool operator==(const KobuMessageBoxButton&) const = default;
};

// The buttons of a style as the platform labels them, left to right, Help (MB_HELP) last.
std::vector<KobuMessageBoxButton> KobuMessageBoxButtons(UINT style);

// One box as the handler sees it. The Help button (MB_HELP) calls callback with a HELPINFO whose
// dwContextId is helpId. buttons: as the box showed them (a window hook may rename them); the
// recording handler fills in the style's own when they are left empty.
struct KobuMessageBox {
    HWND owner = nullptr;
    std::string text;
    std::string caption;
    UINT style = 0;
    DWORD_PTR helpId = 0;
    MSGBOXCALLBACK callback = nullptr;
    std::vector<KobuMessageBoxButton> buttons;
};

// Shows the box and returns the button that closed it.
using KobuMessageBoxHandler = std::function<int(const KobuMessageBox&)>;

// Installs the handler of every box and returns the previous one; an empty handler puts the
// recording handler back.
KobuMessageBoxHandler KobuSetMessageBoxHandler(KobuMessageBoxHandler handler);

// The button of the box that is pressed when the user just confirms it: the default button of its
// style (MB_DEFBUTTONn), or the first button when that button does not exist.
int KobuDefaultMessageBoxButton(UINT style);

// The recording handler's boxes, oldest first, and its answers. Each box takes the oldest queued
// answer, or its default button when none is queued. A queued IDHELP presses the Help button of a
// box with MB_HELP (its callback runs) and the box then takes the next answer.
std::vector<KobuMessageBox> KobuRecordedMessageBoxes();
void KobuClearRecordedMessageBoxes();         // also drops the queued answers
void KobuQueueMessageBoxAnswer(int result);

// The recording handler itself, for handlers that defer to it.
int KobuRecordMessageBox(const KobuMessageBox& box);

// See the top of this file. KobuSetUiTestHook(-1) returns to the automatic choice.
bool KobuUiTestHookActive();
void KobuSetUiTestHook(int on);
