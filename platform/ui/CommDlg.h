/*
 * Declares the structures, flags, codes and functions through which callers run the file, colour
 * and font dialogs. A caller fills one structure, passes its address to the matching function and
 * reads the answer out of the same structure when the result is nonzero. While a file dialog is
 * up, a hook procedure gets CDN_ codes through OFNOTIFY and can steer the dialog with the CDM_
 * messages, most simply through the CommDlg_OpenSave_ macros. The numeric values and member names
 * follow Win32, so code written for that interface compiles against them.
 */
#pragma once
// The common dialogs: classic open and save dialogs (OPENFILENAME, Explorer style, with hook
// procedures, templates and the CDN_ notifications), colour and font pickers. The dialogs are
// windows of the layer around Qt's file browser; under the test hook they take their answers from
// the queue of ui/UiTest.h.

#include "ui/WinUser.h"

using LPOFNHOOKPROC = UINT_PTR (*)(HWND hdlg, UINT message, WPARAM wParam, LPARAM lParam);
using LPCCHOOKPROC = UINT_PTR (*)(HWND hdlg, UINT message, WPARAM wParam, LPARAM lParam);
using LPCFHOOKPROC = UINT_PTR (*)(HWND hdlg, UINT message, WPARAM wParam, LPARAM lParam);

// Paths are UTF-8. lpstrFilter holds pairs of null-terminated strings (display name, patterns
// separated by ';') and ends with an empty string. With OFN_ENABLETEMPLATEHANDLE, hInstance is a
// const KobuDialogTemplate*.
struct OPENFILENAME {
    DWORD lStructSize;
    HWND hwndOwner;
    HINSTANCE hInstance;
    LPCTSTR lpstrFilter;
    LPTSTR lpstrCustomFilter;
    DWORD nMaxCustFilter;
    DWORD nFilterIndex;
    LPTSTR lpstrFile;
    DWORD nMaxFile;
    LPTSTR lpstrFileTitle;
    DWORD nMaxFileTitle;
    LPCTSTR lpstrInitialDir;
    LPCTSTR lpstrTitle;
    DWORD Flags;
    WORD nFileOffset;
    WORD nFileExtension;
    LPCTSTR lpstrDefExt;
    LPARAM lCustData;
    LPOFNHOOKPROC lpfnHook;
    LPCTSTR lpTemplateName;
    void* pvReserved;
    DWORD dwReserved;
    DWORD FlagsEx;
};
using LPOPENFILENAME = OPENFILENAME*;
using OPENFILENAMEW = OPENFILENAME;
using LPOPENFILENAMEW = OPENFILENAME*;
// The figure fits four-byte pointers: the members from lStructSize to lpTemplateName take 19 slots
// of 4 bytes, 19 * 4 = 76, with the two WORD members sharing one slot. With eight-byte pointers
// the same members take more room.
#define OPENFILENAME_SIZE_VERSION_400 76

// hdr has to stay the first member, because a hook receives an NMHDR pointer and casts it to
// OFNOTIFY once the code shows a CDN_ notification.
struct OFNOTIFY {
    NMHDR hdr;
    LPOPENFILENAME lpOFN;
    LPTSTR pszFile;
};
using LPOFNOTIFY = OFNOTIFY*;

#define OFN_READONLY 0x00000001
#define OFN_OVERWRITEPROMPT 0x00000002
#define OFN_HIDEREADONLY 0x00000004
#define OFN_NOCHANGEDIR 0x00000008
#define OFN_SHOWHELP 0x00000010
#define OFN_ENABLEHOOK 0x00000020
#define OFN_ENABLETEMPLATE 0x00000040
#define OFN_ENABLETEMPLATEHANDLE 0x00000080
#define OFN_NOVALIDATE 0x00000100
#define OFN_ALLOWMULTISELECT 0x00000200
#define OFN_EXTENSIONDIFFERENT 0x00000400
#define OFN_PATHMUSTEXIST 0x00000800
#define OFN_FILEMUSTEXIST 0x00001000
#define OFN_CREATEPROMPT 0x00002000
#define OFN_SHAREAWARE 0x00004000
#define OFN_NOREADONLYRETURN 0x00008000
#define OFN_NOTESTFILECREATE 0x00010000
#define OFN_NONETWORKBUTTON 0x00020000
#define OFN_NOLONGNAMES 0x00040000
#define OFN_EXPLORER 0x00080000
#define OFN_NODEREFERENCELINKS 0x00100000
#define OFN_LONGNAMES 0x00200000
#define OFN_ENABLEINCLUDENOTIFY 0x00400000
#define OFN_ENABLESIZING 0x00800000
#define OFN_DONTADDTORECENT 0x02000000
#define OFN_FORCESHOWHIDDEN 0x10000000
// Belongs in FlagsEx, not in Flags, where the same bit means OFN_READONLY.
#define OFN_EX_NOPLACESBAR 0x00000001

// The subtraction wraps in unsigned arithmetic, giving 4294966695, and the codes count down from
// there: CDN_FILEOK is 0U - 606U. The first code is therefore the largest, and a range test has to
// run from CDN_LAST up to CDN_FIRST.
#define CDN_FIRST (0U - 601U)
#define CDN_LAST (0U - 699U)
#define CDN_INITDONE (CDN_FIRST - 0x0000)
#define CDN_SELCHANGE (CDN_FIRST - 0x0001)
#define CDN_FOLDERCHANGE (CDN_FIRST - 0x0002)
#define CDN_SHAREVIOLATION (CDN_FIRST - 0x0003)
#define CDN_HELP (CDN_FIRST - 0x0004)
#define CDN_FILEOK (CDN_FIRST - 0x0005)
#define CDN_TYPECHANGE (CDN_FIRST - 0x0006)
#define CDN_INCLUDEITEM (CDN_FIRST - 0x0007)

#define CDM_FIRST (WM_USER + 100)
#define CDM_GETSPEC (CDM_FIRST + 0x0000)
#define CDM_GETFILEPATH (CDM_FIRST + 0x0001)
#define CDM_GETFOLDERPATH (CDM_FIRST + 0x0002)
#define CDM_GETFOLDERIDLIST (CDM_FIRST + 0x0003)
#define CDM_SETCONTROLTEXT (CDM_FIRST + 0x0004)
#define CDM_HIDECONTROL (CDM_FIRST + 0x0005)
#define CDM_SETDEFEXT (CDM_FIRST + 0x0006)
// The text travels as a bare pointer in lParam, so it must stay valid until SendMessage returns.
#define CommDlg_OpenSave_SetControlText(hdlg, id, text) \
    SendMessage(hdlg, CDM_SETCONTROLTEXT, static_cast<WPARAM>(id), reinterpret_cast<LPARAM>(text))
// The buffer length goes into wParam and the buffer into lParam, the reverse of the macro's own
// argument order. The cast to int lets callers test for a negative result.
#define CommDlg_OpenSave_GetFilePath(hdlg, buf, n) \
    static_cast<int>(SendMessage(hdlg, CDM_GETFILEPATH, static_cast<WPARAM>(n), reinterpret_cast<LPARAM>(buf)))
#define CommDlg_OpenSave_GetFolderPath(hdlg, buf, n) \
    static_cast<int>(SendMessage(hdlg, CDM_GETFOLDERPATH, static_cast<WPARAM>(n), reinterpret_cast<LPARAM>(buf)))
#define CommDlg_OpenSave_GetSpec(hdlg, buf, n) \
    static_cast<int>(SendMessage(hdlg, CDM_GETSPEC, static_cast<WPARAM>(n), reinterpret_cast<LPARAM>(buf)))
#define CommDlg_OpenSave_HideControl(hdlg, id) SendMessage(hdlg, CDM_HIDECONTROL, static_cast<WPARAM>(id), 0)
#define CommDlg_OpenSave_SetDefExt(hdlg, ext) SendMessage(hdlg, CDM_SETDEFEXT, 0, reinterpret_cast<LPARAM>(ext))

// Control ids of the open and save dialogs.
#define stc2 0x0441
#define stc3 0x0442
#define stc4 0x0443
#define edt1 0x0480
#define cmb1 0x0470
#define cmb13 0x047C
#define lst1 0x0460
#define chx1 0x0410
#define pshHelp 0x040E

// Lies outside the numbered families. The others can be told apart by their high digit:
// FNERR_BUFFERTOOSMALL & 0xF000 gives FNERR_FILENAMECODES.
#define CDERR_DIALOGFAILURE 0xFFFF
#define CDERR_GENERALCODES 0x0000
#define CDERR_STRUCTSIZE 0x0001
#define CDERR_INITIALIZATION 0x0002
#define CDERR_NOTEMPLATE 0x0003
#define CDERR_FINDRESFAILURE 0x0006
#define FNERR_FILENAMECODES 0x3000
#define FNERR_SUBCLASSFAILURE 0x3001
#define FNERR_INVALIDFILENAME 0x3002
#define FNERR_BUFFERTOOSMALL 0x3003

// TRUE after OK with lpstrFile (and lpstrFileTitle, nFileOffset, nFileExtension, nFilterIndex)
// filled; FALSE after Cancel (CommDlgExtendedError 0) or on failure.
BOOL GetOpenFileName(LPOPENFILENAME ofn);
BOOL GetSaveFileName(LPOPENFILENAME ofn);
// The W names are plain aliases and take the same UTF-8 text, not wide strings. As macros they
// replace the identifier wherever it appears after this header is included.
#define GetOpenFileNameW GetOpenFileName
#define GetSaveFileNameW GetSaveFileName
DWORD CommDlgExtendedError();
// size is a WORD, so a buffer length above 65535 would lose its high bits on the way in.
short GetFileTitle(LPCTSTR file, LPTSTR title, WORD size);

struct CHOOSECOLOR {
    DWORD lStructSize;
    HWND hwndOwner;
    // Typed HWND here, while the font and file structures use HINSTANCE, so code that passes a
    // module or template handle needs a cast.
    HWND hInstance;
    COLORREF rgbResult;
    COLORREF* lpCustColors;
    DWORD Flags;
    LPARAM lCustData;
    LPCCHOOKPROC lpfnHook;
    LPCTSTR lpTemplateName;
};
using LPCHOOSECOLOR = CHOOSECOLOR*;
#define CC_RGBINIT 0x00000001
#define CC_FULLOPEN 0x00000002
#define CC_PREVENTFULLOPEN 0x00000004
#define CC_SHOWHELP 0x00000008
#define CC_ENABLEHOOK 0x00000010
#define CC_ENABLETEMPLATE 0x00000020
#define CC_SOLIDCOLOR 0x00000080
#define CC_ANYCOLOR 0x00000100
BOOL ChooseColor(LPCHOOSECOLOR cc);
#define ChooseColorW ChooseColor

struct CHOOSEFONT {
    DWORD lStructSize;
    HWND hwndOwner;
    HDC hDC;
    LOGFONT* lpLogFont;
    // 105 stands for 10.5 points.
    INT iPointSize;   // tenths of a point
    DWORD Flags;
    COLORREF rgbColors;
    LPARAM lCustData;
    LPCFHOOKPROC lpfnHook;
    LPCTSTR lpTemplateName;
    HINSTANCE hInstance;
    LPTSTR lpszStyle;
    WORD nFontType;
    // Fills the second half of the four bytes begun by nFontType, so that nSizeMin starts on an
    // INT boundary.
    WORD ___MISSING_ALIGNMENT__;
    INT nSizeMin;
    INT nSizeMax;
};
using LPCHOOSEFONT = CHOOSEFONT*;
#define CF_SCREENFONTS 0x00000001
#define CF_PRINTERFONTS 0x00000002
#define CF_BOTH (CF_SCREENFONTS | CF_PRINTERFONTS)
#define CF_SHOWHELP 0x00000004
#define CF_ENABLEHOOK 0x00000008
#define CF_ENABLETEMPLATE 0x00000010
#define CF_INITTOLOGFONTSTRUCT 0x00000040
#define CF_USESTYLE 0x00000080
#define CF_EFFECTS 0x00000100
#define CF_APPLY 0x00000200
#define CF_LIMITSIZE 0x00002000
#define CF_NOVECTORFONTS 0x00000800
#define CF_FORCEFONTEXIST 0x00010000
#define CF_SCALABLEONLY 0x00020000
#define CF_TTONLY 0x00040000
#define CF_NOSCRIPTSEL 0x00800000
// A bit for nFontType, not for Flags, where the same value is CF_LIMITSIZE.
#define SCREEN_FONTTYPE 0x2000
BOOL ChooseFont(LPCHOOSEFONT cf);
#define ChooseFontW ChooseFont
