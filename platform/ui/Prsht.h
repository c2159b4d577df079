/*
 * Declares how a program describes, runs and talks to a property sheet. The caller fills a
 * PROPSHEETHEADER whose page list is either an array of PROPSHEETPAGE or an array of handles from
 * CreatePropertySheetPage, and hands it to PropertySheet. From then on control runs both ways: the
 * PropSheet_ macros wrap PSM_ messages sent or posted to the sheet's window, and the sheet reports
 * to its pages with PSN_ codes. The flag words matter throughout, since they decide which union
 * member or optional field of a structure counts.
 */
#pragma once
// Property sheets: a dialog with a tab control whose pages are child dialogs, created when first
// shown. Pages hear of activation, deactivation (which they may refuse), apply, reset and cancel as
// PSN_ notifications; the sheet answers the PSM_ messages. Templates are the dialog tables of
// ui/Resources.h (pszTemplate by id or name, or pResource with PSP_DLGINDIRECT).

#include "ui/CommCtrl.h"
#include "ui/Resources.h"

// Only declared here, so HPROPSHEETPAGE is an opaque handle: code using this header can store and
// pass it but not reach into the page.
struct KobuPropSheetPage;
using HPROPSHEETPAGE = KobuPropSheetPage*;

// Declared ahead because the callback type takes a pointer to the structure that itself holds such
// a callback.
struct PROPSHEETPAGE;
using LPFNPSPCALLBACK = UINT (*)(HWND hwnd, UINT msg, PROPSHEETPAGE* ppsp);

struct PROPSHEETPAGE {
    DWORD dwSize;
    DWORD dwFlags;
    HINSTANCE hInstance;
    // Both members share one pointer's storage and nothing but PSP_DLGINDIRECT in dwFlags tells
    // them apart. A table stored in pResource without that flag would be taken for a template
    // name.
    union {
        LPCTSTR pszTemplate;
        const KobuDialogTemplate* pResource;
    };
    // PSP_USEHICON selects hIcon, PSP_USEICONID selects pszIcon.
    union {
        HICON hIcon;
        LPCTSTR pszIcon;
    };
    LPCTSTR pszTitle;
    DLGPROC pfnDlgProc;
    LPARAM lParam;
    LPFNPSPCALLBACK pfnCallback;
    UINT* pcRefParent;
    LPCTSTR pszHeaderTitle;
    LPCTSTR pszHeaderSubTitle;
};
using LPPROPSHEETPAGE = PROPSHEETPAGE*;
using LPCPROPSHEETPAGE = const PROPSHEETPAGE*;
using PROPSHEETPAGEW = PROPSHEETPAGE;

// The sheet callback's PSCB_PRECREATE receives the sheet's dialog table (KobuDialogTemplate*) to
// change before the window is made.
using PFNPROPSHEETCALLBACK = int (*)(HWND hwnd, UINT msg, LPARAM lParam);

struct PROPSHEETHEADER {
    DWORD dwSize;
    DWORD dwFlags;
    HWND hwndParent;
    HINSTANCE hInstance;
    union {
        HICON hIcon;
        LPCTSTR pszIcon;
    };
    LPCTSTR pszCaption;
    UINT nPages;
    // nStartPage is an index unless PSH_USEPSTARTPAGE is set, which makes it a page name.
    union {
        UINT nStartPage;
        LPCTSTR pStartPage;
    };
    // With PSH_PROPSHEETPAGE this is an array of nPages structures, without it an array of nPages
    // handles. The flag and the member filled must change together.
    union {
        LPCPROPSHEETPAGE ppsp;
        HPROPSHEETPAGE* phpage;
    };
    PFNPROPSHEETCALLBACK pfnCallback;
};
using LPPROPSHEETHEADER = PROPSHEETHEADER*;
using LPCPROPSHEETHEADER = const PROPSHEETHEADER*;
using PROPSHEETHEADERW = PROPSHEETHEADER;

// hdr comes first so that the NMHDR pointer carried by WM_NOTIFY can be cast to this type once the
// code is known to be a PSN_ one.
struct PSHNOTIFY {
    NMHDR hdr;
    LPARAM lParam;
};
using LPPSHNOTIFY = PSHNOTIFY*;

// Bits to be combined with OR; several only declare that a field is filled. A page with its own
// title and a callback needs PSP_USETITLE | PSP_USECALLBACK, 0x88, besides pszTitle and
// pfnCallback.
#define PSP_DEFAULT 0x00000000
#define PSP_DLGINDIRECT 0x00000001
#define PSP_USEHICON 0x00000002
#define PSP_USEICONID 0x00000004
#define PSP_USETITLE 0x00000008
#define PSP_RTLREADING 0x00000010
#define PSP_HASHELP 0x00000020
#define PSP_USEREFPARENT 0x00000040
#define PSP_USECALLBACK 0x00000080
#define PSP_PREMATURE 0x00000400
#define PSP_HIDEHEADER 0x00000800
#define PSP_USEHEADERTITLE 0x00001000
#define PSP_USEHEADERSUBTITLE 0x00002000

#define PSPCB_ADDREF 0
#define PSPCB_RELEASE 1
#define PSPCB_CREATE 2

// Bits for the header only. They don't match the PSP_ bits of similar name: PSP_USECALLBACK is
// 0x80, which in a header means PSH_NOAPPLYNOW, while PSH_USECALLBACK is 0x100.
#define PSH_DEFAULT 0x00000000
#define PSH_PROPTITLE 0x00000001
#define PSH_USEHICON 0x00000002
#define PSH_USEICONID 0x00000004
#define PSH_PROPSHEETPAGE 0x00000008
#define PSH_WIZARDHASFINISH 0x00000010
#define PSH_WIZARD 0x00000020
#define PSH_USEPSTARTPAGE 0x00000040
#define PSH_NOAPPLYNOW 0x00000080
#define PSH_USECALLBACK 0x00000100
#define PSH_HASHELP 0x00000200
#define PSH_MODELESS 0x00000400
#define PSH_RTLREADING 0x00000800
#define PSH_WIZARDCONTEXTHELP 0x00001000
#define PSH_NOCONTEXTHELP 0x02000000

// The numbers don't follow the order of events: PSCB_PRECREATE comes before the window exists,
// PSCB_INITIALIZED after.
#define PSCB_INITIALIZED 1
#define PSCB_PRECREATE 2

// Unsigned subtraction wraps, so with a 32-bit UINT PSN_FIRST is 4294967096 and PSN_APPLY
// 4294967094. Codes count downwards: a range test needs code <= PSN_FIRST && code >= PSN_LAST.
#define PSN_FIRST (0U - 200U)
#define PSN_LAST (0U - 299U)
#define PSN_SETACTIVE (PSN_FIRST - 0)
#define PSN_KILLACTIVE (PSN_FIRST - 1)
#define PSN_APPLY (PSN_FIRST - 2)
#define PSN_RESET (PSN_FIRST - 3)
#define PSN_HELP (PSN_FIRST - 5)
#define PSN_WIZBACK (PSN_FIRST - 6)
#define PSN_WIZNEXT (PSN_FIRST - 7)
#define PSN_WIZFINISH (PSN_FIRST - 8)
#define PSN_QUERYCANCEL (PSN_FIRST - 9)
#define PSN_GETOBJECT (PSN_FIRST - 10)
#define PSN_TRANSLATEACCELERATOR (PSN_FIRST - 12)
#define PSN_QUERYINITIALFOCUS (PSN_FIRST - 13)

// A dialog procedure hands these back through DWLP_MSGRESULT and returns TRUE; its plain return
// value only says whether the message was handled.
#define PSNRET_NOERROR 0
#define PSNRET_INVALID 1
#define PSNRET_INVALID_NOCHANGEPAGE 2
#define PSNRET_MESSAGEHANDLED 3

#define PSM_SETCURSEL (WM_USER + 101)
#define PSM_REMOVEPAGE (WM_USER + 102)
#define PSM_ADDPAGE (WM_USER + 103)
#define PSM_CHANGED (WM_USER + 104)
#define PSM_RESTARTWINDOWS (WM_USER + 105)
#define PSM_REBOOTSYSTEM (WM_USER + 106)
#define PSM_CANCELTOCLOSE (WM_USER + 107)
#define PSM_QUERYSIBLINGS (WM_USER + 108)
#define PSM_UNCHANGED (WM_USER + 109)
#define PSM_APPLY (WM_USER + 110)
#define PSM_SETTITLE (WM_USER + 111)
#define PSM_SETWIZBUTTONS (WM_USER + 112)
#define PSM_PRESSBUTTON (WM_USER + 113)
#define PSM_SETCURSELID (WM_USER + 114)
#define PSM_SETFINISHTEXT (WM_USER + 115)
#define PSM_GETTABCONTROL (WM_USER + 116)
#define PSM_ISDIALOGMESSAGE (WM_USER + 117)
#define PSM_GETCURRENTPAGEHWND (WM_USER + 118)
#define PSM_INSERTPAGE (WM_USER + 119)
#define PSM_SETTITLEW (WM_USER + 120)
#define PSM_HWNDTOINDEX (WM_USER + 129)
#define PSM_INDEXTOHWND (WM_USER + 130)
#define PSM_PAGETOINDEX (WM_USER + 131)
#define PSM_INDEXTOPAGE (WM_USER + 132)
#define PSM_IDTOINDEX (WM_USER + 133)
#define PSM_INDEXTOID (WM_USER + 134)
#define PSM_GETRESULT (WM_USER + 135)
#define PSM_RECALCPAGESIZES (WM_USER + 136)

// Ordinals for PSM_PRESSBUTTON, not bits. They differ from the PSWIZB_ values below: 2 is
// PSBTN_FINISH here but PSWIZB_NEXT there.
#define PSBTN_BACK 0
#define PSBTN_NEXT 1
#define PSBTN_FINISH 2
#define PSBTN_OK 3
#define PSBTN_APPLYNOW 4
#define PSBTN_CANCEL 5
#define PSBTN_HELP 6
// The highest index, not a count: a table with one entry per button needs PSBTN_MAX + 1, that is
// 7.
#define PSBTN_MAX 6

// Bits for PSM_SETWIZBUTTONS, combined to name the buttons wanted together: back and next give
// 0x3.
#define PSWIZB_BACK 0x00000001
#define PSWIZB_NEXT 0x00000002
#define PSWIZB_FINISH 0x00000004
#define PSWIZB_DISABLEDFINISH 0x00000008

#define ID_PSRESTARTWINDOWS 0x2
// Works out as 3 and so contains the restart bit. Compare results for equality, as a test with &
// ID_PSRESTARTWINDOWS is also true for a reboot.
#define ID_PSREBOOTSYSTEM (ID_PSRESTARTWINDOWS | 0x1)

// The sheet's tab control and buttons.
#define KOBU_PSH_TAB_ID 0x3020
#define KOBU_PSH_APPLY_ID 0x3021

HPROPSHEETPAGE CreatePropertySheetPage(LPCPROPSHEETPAGE page);
BOOL DestroyPropertySheetPage(HPROPSHEETPAGE page);
// Modal: runs the sheet, then answers 1 after OK (ID_PSRESTARTWINDOWS / ID_PSREBOOTSYSTEM when a
// page asked for it), 0 after Cancel, -1 on failure. PSH_MODELESS: answers the sheet's window.
INT_PTR PropertySheet(LPCPROPSHEETHEADER header);
#define PropertySheetW PropertySheet
#define CreatePropertySheetPageW CreatePropertySheetPage

// The macro takes the page before the index, while the message carries the index in wParam and the
// page in lParam. PropSheet_RemovePage takes them the other way round, so arguments can't be
// copied from one to the other.
#define PropSheet_SetCurSel(hDlg, hpage, index) \
    SendMessage(hDlg, PSM_SETCURSEL, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(hpage))
#define PropSheet_SetCurSelByID(hDlg, id) SendMessage(hDlg, PSM_SETCURSELID, 0, static_cast<LPARAM>(id))
#define PropSheet_RemovePage(hDlg, index, hpage) \
    SendMessage(hDlg, PSM_REMOVEPAGE, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(hpage))
#define PropSheet_AddPage(hDlg, hpage) SendMessage(hDlg, PSM_ADDPAGE, 0, reinterpret_cast<LPARAM>(hpage))
#define PropSheet_Changed(hDlg, hwnd) SendMessage(hDlg, PSM_CHANGED, reinterpret_cast<WPARAM>(hwnd), 0)
#define PropSheet_UnChanged(hDlg, hwnd) SendMessage(hDlg, PSM_UNCHANGED, reinterpret_cast<WPARAM>(hwnd), 0)
// Posted rather than sent, so it returns before the sheet has acted and its value only tells
// whether the message was queued. PropSheet_PressButton works the same way.
#define PropSheet_CancelToClose(hDlg) PostMessage(hDlg, PSM_CANCELTOCLOSE, 0, 0)
#define PropSheet_QuerySiblings(hDlg, wp, lp) SendMessage(hDlg, PSM_QUERYSIBLINGS, wp, lp)
#define PropSheet_Apply(hDlg) SendMessage(hDlg, PSM_APPLY, 0, 0)
#define PropSheet_SetTitle(hDlg, style, text) SendMessage(hDlg, PSM_SETTITLE, style, reinterpret_cast<LPARAM>(text))
#define PropSheet_PressButton(hDlg, button) PostMessage(hDlg, PSM_PRESSBUTTON, static_cast<WPARAM>(button), 0)
#define PropSheet_GetTabControl(hDlg) reinterpret_cast<HWND>(SendMessage(hDlg, PSM_GETTABCONTROL, 0, 0))
// For the message loop of a modeless sheet: a nonzero answer means the message has been dealt with
// and must not be translated or dispatched again.
#define PropSheet_IsDialogMessage(hDlg, pMsg) static_cast<BOOL>(SendMessage(hDlg, PSM_ISDIALOGMESSAGE, 0, reinterpret_cast<LPARAM>(pMsg)))
#define PropSheet_GetCurrentPageHwnd(hDlg) reinterpret_cast<HWND>(SendMessage(hDlg, PSM_GETCURRENTPAGEHWND, 0, 0))
// The cast to int keeps a negative answer negative, so check for one before using the result as an
// index.
#define PropSheet_HwndToIndex(hDlg, hwnd) static_cast<int>(SendMessage(hDlg, PSM_HWNDTOINDEX, reinterpret_cast<WPARAM>(hwnd), 0))
#define PropSheet_IndexToHwnd(hDlg, i) reinterpret_cast<HWND>(SendMessage(hDlg, PSM_INDEXTOHWND, static_cast<WPARAM>(i), 0))
#define PropSheet_PageToIndex(hDlg, hpage) static_cast<int>(SendMessage(hDlg, PSM_PAGETOINDEX, 0, reinterpret_cast<LPARAM>(hpage)))
#define PropSheet_IndexToPage(hDlg, i) reinterpret_cast<HPROPSHEETPAGE>(SendMessage(hDlg, PSM_INDEXTOPAGE, static_cast<WPARAM>(i), 0))
#define PropSheet_IdToIndex(hDlg, id) static_cast<int>(SendMessage(hDlg, PSM_IDTOINDEX, 0, static_cast<LPARAM>(id)))
#define PropSheet_IndexToId(hDlg, i) SendMessage(hDlg, PSM_INDEXTOID, static_cast<WPARAM>(i), 0)
#define PropSheet_GetResult(hDlg) SendMessage(hDlg, PSM_GETRESULT, 0, 0)
#define PropSheet_RecalcPageSizes(hDlg) SendMessage(hDlg, PSM_RECALCPAGESIZES, 0, 0)
