/*
 * Declares the messages, notification codes and structures through which a program drives a rich
 * edit control. Text positions travel as CHARRANGE, formatting as CHARFORMAT, and long content as
 * an EDITSTREAM whose callback moves it in pieces. Notification structures start with an NMHDR, so
 * a WM_NOTIFY handler can read the code before casting to the full type.
 */
#pragma once
// The rich edit control ("RichEdit20W", "RICHEDIT50W"): formatted text that streams in as RTF or
// plain text, with link notifications (EN_LINK) and automatic address detection.

#include "ui/WinUser.h"

#define RICHEDIT_CLASS "RichEdit20W"
#define RICHEDIT_CLASSA "RichEdit20A"
#define MSFTEDIT_CLASS "RICHEDIT50W"

#define EM_CANPASTE (WM_USER + 50)
#define EM_EXGETSEL (WM_USER + 52)
#define EM_EXLIMITTEXT (WM_USER + 53)
#define EM_EXLINEFROMCHAR (WM_USER + 54)
#define EM_EXSETSEL (WM_USER + 55)
#define EM_FINDTEXT (WM_USER + 56)
#define EM_GETCHARFORMAT (WM_USER + 58)
#define EM_GETEVENTMASK (WM_USER + 59)
#define EM_GETPARAFORMAT (WM_USER + 61)
#define EM_GETSELTEXT (WM_USER + 62)
#define EM_HIDESELECTION (WM_USER + 63)
#define EM_REQUESTRESIZE (WM_USER + 65)
#define EM_SETBKGNDCOLOR (WM_USER + 67)
#define EM_SETCHARFORMAT (WM_USER + 68)
#define EM_SETEVENTMASK (WM_USER + 69)
#define EM_SETPARAFORMAT (WM_USER + 71)
#define EM_SETTARGETDEVICE (WM_USER + 72)
#define EM_STREAMIN (WM_USER + 73)
#define EM_STREAMOUT (WM_USER + 74)
#define EM_GETTEXTRANGE (WM_USER + 75)
#define EM_SETOPTIONS (WM_USER + 77)
#define EM_GETOPTIONS (WM_USER + 78)
#define EM_REDO (WM_USER + 84)
#define EM_CANREDO (WM_USER + 85)
#define EM_AUTOURLDETECT (WM_USER + 91)
#define EM_GETAUTOURLDETECT (WM_USER + 92)
#define EM_GETTEXTLENGTHEX (WM_USER + 95)

// Mask bits for EM_SETEVENTMASK, which replaces the whole mask. To add one, read the old mask with
// EM_GETEVENTMASK and OR it in; without ENM_LINK no EN_LINK arrives.
#define ENM_NONE 0x00000000u
#define ENM_CHANGE 0x00000001u
#define ENM_UPDATE 0x00000002u
#define ENM_SCROLL 0x00000004u
#define ENM_KEYEVENTS 0x00010000u
#define ENM_MOUSEEVENTS 0x00020000u
#define ENM_REQUESTRESIZE 0x00040000u
#define ENM_SELCHANGE 0x00080000u
#define ENM_DROPFILES 0x00100000u
#define ENM_LINK 0x04000000u

#define EN_MSGFILTER 0x0700
#define EN_REQUESTRESIZE 0x0701
#define EN_SELCHANGE 0x0702
#define EN_LINK 0x070B

#define SF_TEXT 0x0001u
#define SF_RTF 0x0002u
// Equals SF_TEXT | SF_RTF numerically, so the low values are formats to compare, not bits to test.
#define SF_RTFNOOBJS 0x0003u
#define SF_UNICODE 0x0010u
#define SFF_SELECTION 0x8000u

// Operations, not bits: ECOOP_AND is 3 but doesn't mean set plus or. The ECO_ values below are the
// bits they act on.
#define ECOOP_SET 0x0001u
#define ECOOP_OR 0x0002u
#define ECOOP_AND 0x0003u
#define ECOOP_XOR 0x0004u
#define ECO_AUTOWORDSELECTION 0x00000001u
#define ECO_AUTOVSCROLL 0x00000040u
#define ECO_AUTOHSCROLL 0x00000080u
#define ECO_NOHIDESEL 0x00000100u
#define ECO_READONLY 0x00000800u
#define ECO_WANTRETURN 0x00001000u

#define GTL_DEFAULT 0u
#define GTL_USECRLF 1u
#define GTL_PRECISE 2u
#define GTL_CLOSE 4u
#define GTL_NUMCHARS 8u
#define GTL_NUMBYTES 16u

#define SCF_DEFAULT 0x0000u
#define SCF_SELECTION 0x0001u
#define SCF_WORD 0x0002u
#define SCF_ALL 0x0004u
#define CFM_BOLD 0x00000001u
#define CFM_ITALIC 0x00000002u
#define CFM_UNDERLINE 0x00000004u
#define CFM_STRIKEOUT 0x00000008u
#define CFM_LINK 0x00000020u
#define CFM_SIZE 0x80000000u
#define CFM_COLOR 0x40000000u
#define CFM_FACE 0x20000000u
#define CFE_BOLD CFM_BOLD
#define CFE_ITALIC CFM_ITALIC
#define CFE_UNDERLINE CFM_UNDERLINE
#define CFE_STRIKEOUT CFM_STRIKEOUT
#define CFE_LINK CFM_LINK
// Same bit as CFM_COLOR, told apart by the field: in dwMask it makes the colour count, in
// dwEffects it picks the automatic colour over crTextColor.
#define CFE_AUTOCOLOR 0x40000000u

// cpMax is exclusive: 5 to 8 covers three characters, and equal ends are a caret. 0 to -1 selects
// everything.
struct CHARRANGE {
    LONG cpMin;
    LONG cpMax;
};
// The caller supplies lpstrText, with room for cpMax - cpMin characters and the terminator.
struct TEXTRANGE {
    CHARRANGE chrg;
    LPTSTR lpstrText;
};
using EDITSTREAMCALLBACK = DWORD (*)(DWORD_PTR dwCookie, LPBYTE pbBuff, LONG cb, LONG* pcb);
// dwCookie is passed to each callback call unchanged. The callback reports the bytes moved in
// *pcb; a nonzero return stops the stream and ends up in dwError.
struct EDITSTREAM {
    DWORD_PTR dwCookie;
    DWORD dwError;
    EDITSTREAMCALLBACK pfnCallback;
};
// msg, wParam and lParam are the mouse message over the link; chrg gives its range, for
// EM_GETTEXTRANGE.
struct ENLINK {
    NMHDR nmhdr;
    UINT msg;
    WPARAM wParam;
    LPARAM lParam;
    CHARRANGE chrg;
};
struct SELCHANGE {
    NMHDR nmhdr;
    CHARRANGE chrg;
    WORD seltyp;
};
struct MSGFILTER {
    NMHDR nmhdr;
    UINT msg;
    WPARAM wParam;
    LPARAM lParam;
};
struct GETTEXTLENGTHEX {
    DWORD flags;
    UINT codepage;
};
// When setting, only what dwMask names is applied. A 10 point size is yHeight 200 with CFM_SIZE.
struct CHARFORMAT {
    UINT cbSize;
    DWORD dwMask;
    DWORD dwEffects;
    LONG yHeight;    // twips
    LONG yOffset;
    COLORREF crTextColor;
    BYTE bCharSet;
    BYTE bPitchAndFamily;
    char szFaceName[32];
};
using CHARFORMAT2 = CHARFORMAT;
struct FINDTEXT {
    CHARRANGE chrg;
    LPCTSTR lpstrText;
};

#define TEXTRANGEW TEXTRANGE
#define CHARFORMATW CHARFORMAT
