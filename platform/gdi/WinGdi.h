/*
 * Gives callers constants, plain structs and free functions with which they draw through opaque
 * handles. A caller takes a device context, selects a bitmap, font, pen or brush into it, sets
 * colours and modes, draws, then puts the earlier objects back and frees what it created. The
 * selected objects, colours, origins, clip region and current position live in the context, so the
 * effect of a drawing call depends on the calls before it. The constants keep the platform's
 * numeric values, and the macros near the end map the suffixed names onto single functions.
 */
#pragma once
// The drawing interface of the platform (device contexts, bitmaps, fonts, text, brushes, pens,
// regions, paths and blits) under its own names, drawn with QPainter into QImage memory.
//
// Text is UTF-8: every string argument is UTF-8 and every count is in bytes (-1 where the platform
// takes -1 means zero-terminated). The W-suffixed names are the same functions.
// A DC on a bitmap draws straight into the bitmap's memory: the bits pointer of a DIB section shows
// every drawing call as soon as it returns, and writes through it show in the next call.

#include "gdi/WinGdiTypes.h"
#include "win32/WinError.h"

#ifndef VOID
// Guarded so that a definition already in place before this header is kept and not redefined.
#define VOID void
#endif

// ---- stock objects
#define WHITE_BRUSH 0
#define LTGRAY_BRUSH 1
#define GRAY_BRUSH 2
#define DKGRAY_BRUSH 3
#define BLACK_BRUSH 4
#define NULL_BRUSH 5
#define HOLLOW_BRUSH NULL_BRUSH
#define WHITE_PEN 6
#define BLACK_PEN 7
#define NULL_PEN 8
// The value 9 is skipped, so a table indexed by these numbers needs a hole there.
#define OEM_FIXED_FONT 10
#define ANSI_FIXED_FONT 11
#define ANSI_VAR_FONT 12
#define SYSTEM_FONT 13
#define DEVICE_DEFAULT_FONT 14
#define DEFAULT_PALETTE 15
#define SYSTEM_FIXED_FONT 16
#define DEFAULT_GUI_FONT 17
// This brush and DC_PEN have no fixed colour: on the platform they paint with what SetDCBrushColor
// and SetDCPenColor last set on the DC.
#define DC_BRUSH 18
#define DC_PEN 19

// ---- object types (GetObjectType, GetCurrentObject)
#define OBJ_PEN 1
#define OBJ_BRUSH 2
#define OBJ_DC 3
#define OBJ_METADC 4
#define OBJ_PAL 5
#define OBJ_FONT 6
#define OBJ_BITMAP 7
#define OBJ_REGION 8
#define OBJ_METAFILE 9
// A memory DC reports a type of its own, so a test for OBJ_DC alone misses what CreateCompatibleDC
// returns on the platform.
#define OBJ_MEMDC 10
#define OBJ_EXTPEN 11
#define OBJ_ENHMETADC 12
#define OBJ_ENHMETAFILE 13
#define OBJ_COLORSPACE 14

// Where long has 64 bits this literal is the positive number 4294967295: a 32-bit unsigned result
// compares equal to it, an int holding -1 does not.
#define GDI_ERROR 0xFFFFFFFFL
// All bits set, hence not null: a plain null test does not catch this value.
#define HGDI_ERROR (reinterpret_cast<HGDIOBJ>(static_cast<intptr_t>(-1)))
// A COLORREF made from red, green and blue has a zero top byte, so these three values cannot
// collide with a real colour. The first two are equal; which one is meant depends on the call.
#define CLR_INVALID 0xFFFFFFFFu
#define CLR_NONE 0xFFFFFFFFu
#define CLR_DEFAULT 0xFF000000u

// ---- DIB colour usage
#define DIB_RGB_COLORS 0
#define DIB_PAL_COLORS 1
#define CBM_INIT 0x04L

// ---- background modes, text alignment, ExtTextOut options
#define TRANSPARENT 1
#define OPAQUE 2
#define TA_NOUPDATECP 0
#define TA_UPDATECP 1
#define TA_LEFT 0
#define TA_RIGHT 2
// Holds the bit of TA_RIGHT (6 is 4 + 2), so testing align & TA_RIGHT is also true for centred
// text. Mask with TA_CENTER and compare the result; TA_BASELINE (24) contains TA_BOTTOM (8) in the
// same way.
#define TA_CENTER 6
#define TA_TOP 0
#define TA_BOTTOM 8
#define TA_BASELINE 24
#define TA_RTLREADING 256
// The sum works as a bitwise or because the four values share no bits: 24 + 6 + 1 + 256 = 287, or
// 0x11F.
#define TA_MASK (TA_BASELINE + TA_CENTER + TA_UPDATECP + TA_RTLREADING)
#define ETO_OPAQUE 0x0002
#define ETO_CLIPPED 0x0004
#define ETO_GLYPH_INDEX 0x0010
#define ETO_RTLREADING 0x0080
#define ETO_IGNORELANGUAGE 0x1000

// ---- DrawText formats
#define DT_TOP 0x00000000
// Zero, like DT_TOP: it cannot be tested with &, it holds when neither DT_CENTER nor DT_RIGHT is
// set.
#define DT_LEFT 0x00000000
#define DT_CENTER 0x00000001
#define DT_RIGHT 0x00000002
#define DT_VCENTER 0x00000004
#define DT_BOTTOM 0x00000008
#define DT_WORDBREAK 0x00000010
// On the platform DT_VCENTER and DT_BOTTOM take effect only together with this flag.
#define DT_SINGLELINE 0x00000020
#define DT_EXPANDTABS 0x00000040
// On the platform this makes bits 8 to 15 of the format the tab width, and those bits are flags
// otherwise: a width of 4 is 4 << 8 = 0x400, the same bit as DT_CALCRECT.
#define DT_TABSTOP 0x00000080
#define DT_NOCLIP 0x00000100
#define DT_EXTERNALLEADING 0x00000200
// Measures instead of drawing: on the platform the rectangle passed in is changed to fit the text.
#define DT_CALCRECT 0x00000400
#define DT_NOPREFIX 0x00000800
#define DT_INTERNAL 0x00001000
#define DT_EDITCONTROL 0x00002000
#define DT_PATH_ELLIPSIS 0x00004000
#define DT_END_ELLIPSIS 0x00008000
#define DT_MODIFYSTRING 0x00010000
#define DT_RTLREADING 0x00020000
#define DT_WORD_ELLIPSIS 0x00040000
#define DT_NOFULLWIDTHCHARBREAK 0x00080000
#define DT_HIDEPREFIX 0x00100000
#define DT_PREFIXONLY 0x00200000

// ---- raster operations
#define SRCCOPY 0x00CC0020u
// Bits 16 to 23 are a truth table over pattern 0xF0, source 0xCC and destination 0xAA. Here 0xCC |
// 0xAA = 0xEE, SRCAND has 0xCC & 0xAA = 0x88 and SRCINVERT 0xCC ^ 0xAA = 0x66.
#define SRCPAINT 0x00EE0086u
#define SRCAND 0x008800C6u
#define SRCINVERT 0x00660046u
#define SRCERASE 0x00440328u
#define NOTSRCCOPY 0x00330008u
#define NOTSRCERASE 0x001100A6u
#define MERGECOPY 0x00C000CAu
#define MERGEPAINT 0x00BB0226u
// The table byte 0xF0 is the pattern alone, so no source is needed; the same goes for PATINVERT,
// DSTINVERT, BLACKNESS and WHITENESS, which PatBlt can therefore take.
#define PATCOPY 0x00F00021u
#define PATPAINT 0x00FB0A09u
#define PATINVERT 0x005A0049u
#define DSTINVERT 0x00550009u
#define BLACKNESS 0x00000042u
#define WHITENESS 0x00FF0062u
// This and CAPTUREBLT are flags or-ed onto an operation, so mask them off before comparing:
// SRCCOPY | CAPTUREBLT is 0x40CC0020, not SRCCOPY.
#define NOMIRRORBITMAP 0x80000000u
#define CAPTUREBLT 0x40000000u

// Each code is a four-bit truth table over pen 1100 and destination 1010, plus one: xor gives 0110
// = 6, hence R2_XORPEN 7, and the pen alone 1100 = 12, hence R2_COPYPEN 13.
#define R2_BLACK 1
#define R2_NOT 6
#define R2_XORPEN 7
#define R2_NOP 11
#define R2_COPYPEN 13
#define R2_WHITE 16

// ---- stretch modes
#define BLACKONWHITE 1
#define WHITEONBLACK 2
#define COLORONCOLOR 3
// After choosing this mode the platform expects a call to SetBrushOrgEx, or the brush pattern may
// be misaligned.
#define HALFTONE 4
#define STRETCH_ANDSCANS BLACKONWHITE
#define STRETCH_ORSCANS WHITEONBLACK
#define STRETCH_DELETESCANS COLORONCOLOR
#define STRETCH_HALFTONE HALFTONE

// ---- alpha blending
#define AC_SRC_OVER 0x00
#define AC_SRC_ALPHA 0x01
struct BLENDFUNCTION {
    BYTE BlendOp;
    BYTE BlendFlags;
    // Scales the whole source: 255 leaves it to the pixels' own alpha, 0 makes it invisible.
    BYTE SourceConstantAlpha;
    // With AC_SRC_ALPHA the platform takes source colours already multiplied by alpha: pure red at
    // alpha 128 is stored as red 128, not 255.
    BYTE AlphaFormat;
};
using PBLENDFUNCTION = BLENDFUNCTION*;
// Passed by value to AlphaBlend, the struct must stay four packed bytes as on the platform; an
// added field stops the build here.
static_assert(sizeof(BLENDFUNCTION) == 4);

// ---- mapping, layout, graphics and fill modes
#define MM_TEXT 1
// From here to MM_TWIPS units are physical and y grows upwards on the platform, whereas MM_TEXT
// counts pixels downwards.
#define MM_LOMETRIC 2
#define MM_HIMETRIC 3
#define MM_LOENGLISH 4
#define MM_HIENGLISH 5
#define MM_TWIPS 6
#define MM_ISOTROPIC 7
#define MM_ANISOTROPIC 8
#define GM_COMPATIBLE 1
#define GM_ADVANCED 2
#define LAYOUT_RTL 0x00000001
#define LAYOUT_BITMAPORIENTATIONPRESERVED 0x00000008
#define ALTERNATE 1
// Fills wherever the outline winds round a point a nonzero number of times, while ALTERNATE fills
// at odd crossings: the middle of a five-pointed star drawn in one stroke is filled with this and
// left open with ALTERNATE.
#define WINDING 2

// ---- regions
#define ERROR 0
// A success whose result is empty: nonzero does not mean that there is any area, so compare with
// this value as well as with ERROR.
#define NULLREGION 1
#define SIMPLEREGION 2
#define COMPLEXREGION 3
#define RGN_ERROR ERROR
#define RGN_AND 1
#define RGN_OR 2
#define RGN_XOR 3
// The first region less the second, so the order of the sources matters, unlike for the three
// modes above.
#define RGN_DIFF 4
#define RGN_COPY 5

// ---- pens and brushes
#define PS_SOLID 0
#define PS_DASH 1
#define PS_DOT 2
#define PS_DASHDOT 3
#define PS_DASHDOTDOT 4
#define PS_NULL 5
#define PS_INSIDEFRAME 6
#define PS_STYLE_MASK 0x0000000F
#define BS_SOLID 0
#define BS_NULL 1
#define BS_HOLLOW BS_NULL
#define BS_HATCHED 2
#define BS_PATTERN 3
#define BS_DIBPATTERN 5

struct LOGBRUSH {
    UINT lbStyle;
    COLORREF lbColor;
    // Its meaning follows lbStyle: a hatch code, or for a pattern brush a bitmap handle, which is
    // why it is as wide as a pointer.
    ULONG_PTR lbHatch;
};
using PLOGBRUSH = LOGBRUSH*;
struct LOGPEN {
    UINT lopnStyle;
    // The platform reads the width from x alone and ignores y.
    POINT lopnWidth;
    COLORREF lopnColor;
};
using PLOGPEN = LOGPEN*;

// ---- fonts
#define LF_FACESIZE 32
#define FW_DONTCARE 0
#define FW_THIN 100
#define FW_EXTRALIGHT 200
#define FW_LIGHT 300
#define FW_NORMAL 400
#define FW_REGULAR 400
#define FW_MEDIUM 500
#define FW_SEMIBOLD 600
#define FW_BOLD 700
#define FW_EXTRABOLD 800
#define FW_HEAVY 900
#define ANSI_CHARSET 0
#define DEFAULT_CHARSET 1
#define SYMBOL_CHARSET 2
#define MAC_CHARSET 77
#define SHIFTJIS_CHARSET 128
#define HANGUL_CHARSET 129
#define HANGEUL_CHARSET 129
#define JOHAB_CHARSET 130
#define GB2312_CHARSET 134
#define CHINESEBIG5_CHARSET 136
#define GREEK_CHARSET 161
#define TURKISH_CHARSET 162
#define VIETNAMESE_CHARSET 163
#define HEBREW_CHARSET 177
#define ARABIC_CHARSET 178
#define BALTIC_CHARSET 186
#define RUSSIAN_CHARSET 204
#define THAI_CHARSET 222
#define EASTEUROPE_CHARSET 238
#define OEM_CHARSET 255
#define OUT_DEFAULT_PRECIS 0
#define OUT_STRING_PRECIS 1
#define OUT_CHARACTER_PRECIS 2
#define OUT_STROKE_PRECIS 3
#define OUT_TT_PRECIS 4
#define OUT_DEVICE_PRECIS 5
#define OUT_RASTER_PRECIS 6
#define OUT_TT_ONLY_PRECIS 7
#define OUT_OUTLINE_PRECIS 8
#define OUT_PS_ONLY_PRECIS 10
#define CLIP_DEFAULT_PRECIS 0
#define CLIP_CHARACTER_PRECIS 1
#define CLIP_STROKE_PRECIS 2
#define CLIP_LH_ANGLES 16
#define DEFAULT_QUALITY 0
#define DRAFT_QUALITY 1
#define PROOF_QUALITY 2
#define NONANTIALIASED_QUALITY 3
#define ANTIALIASED_QUALITY 4
#define CLEARTYPE_QUALITY 5
#define CLEARTYPE_NATURAL_QUALITY 6
#define DEFAULT_PITCH 0
// Pitch sits in the low two bits and the FF_ family in the high four, so they are or-ed into one
// byte: FIXED_PITCH | FF_MODERN is 0x31.
#define FIXED_PITCH 1
#define VARIABLE_PITCH 2
#define FF_DONTCARE 0x00
#define FF_ROMAN 0x10
#define FF_SWISS 0x20
#define FF_MODERN 0x30
#define FF_SCRIPT 0x40
#define FF_DECORATIVE 0x50
// Same bit as FIXED_PITCH but with the opposite sense, so a value from TEXTMETRIC must not be
// copied unchanged into LOGFONT.
#define TMPF_FIXED_PITCH 0x01
#define TMPF_VECTOR 0x02
#define TMPF_TRUETYPE 0x04
#define TMPF_DEVICE 0x08
#define RASTER_FONTTYPE 0x0001
#define DEVICE_FONTTYPE 0x0002
#define TRUETYPE_FONTTYPE 0x0004

// A point size becomes lfHeight as -(points * dpi / 72): 12 points at 96 dpi give -16, the em
// height in pixels.
struct LOGFONT {
    LONG lfHeight;     // < 0: character (em) height; > 0: cell height; 0: default
    LONG lfWidth;      // average character width, 0 for the face's own
    LONG lfEscapement; // tenths of a degree, counter-clockwise
    LONG lfOrientation;
    LONG lfWeight;
    BYTE lfItalic;
    BYTE lfUnderline;
    BYTE lfStrikeOut;
    BYTE lfCharSet;
    BYTE lfOutPrecision;
    BYTE lfClipPrecision;
    BYTE lfQuality;
    BYTE lfPitchAndFamily;
    // The terminator takes one of the 32 bytes, leaving 31 for the name: at three bytes a
    // character that is ten characters.
    CHAR lfFaceName[LF_FACESIZE]; // UTF-8, zero-terminated
};
using LOGFONTW = LOGFONT;
using LOGFONTA = LOGFONT;
using PLOGFONT = LOGFONT*;
using LPLOGFONT = LOGFONT*;
using LPLOGFONTW = LOGFONT*;

struct TEXTMETRIC {
    LONG tmHeight;
    LONG tmAscent;
    LONG tmDescent;
    // Already part of tmHeight, which is ascent plus descent. Height less this is the em height:
    // 19 - 3 = 16.
    LONG tmInternalLeading;
    // Not part of tmHeight; add it to get the distance from one line of text to the next.
    LONG tmExternalLeading;
    LONG tmAveCharWidth;
    LONG tmMaxCharWidth;
    LONG tmWeight;
    LONG tmOverhang;
    LONG tmDigitizedAspectX;
    LONG tmDigitizedAspectY;
    WCHAR tmFirstChar;
    WCHAR tmLastChar;
    WCHAR tmDefaultChar;
    WCHAR tmBreakChar;
    BYTE tmItalic;
    BYTE tmUnderlined;
    BYTE tmStruckOut;
    BYTE tmPitchAndFamily; // TMPF_FIXED_PITCH set means a variable-pitch face, as on the platform
    BYTE tmCharSet;
};
using TEXTMETRICW = TEXTMETRIC;
using TEXTMETRICA = TEXTMETRIC;
using LPTEXTMETRIC = TEXTMETRIC*;
using LPTEXTMETRICW = TEXTMETRIC*;

using FONTENUMPROC = int (*)(const LOGFONT*, const TEXTMETRIC*, DWORD fontType, LPARAM);
using FONTENUMPROCW = FONTENUMPROC;

// ---- bitmaps
struct BITMAP {
    LONG bmType;
    LONG bmWidth;
    LONG bmHeight;
    // Bytes from one row to the next, padding included, so step through rows with this and not
    // with width times pixel size. DIB rows are padded to four bytes: five 24-bit pixels take 15
    // bytes and step by 16.
    LONG bmWidthBytes;
    WORD bmPlanes;
    WORD bmBitsPixel;
    LPVOID bmBits;
};
using PBITMAP = BITMAP*;
using LPBITMAP = BITMAP*;
// Starts with a BITMAP, so GetObject can fill either struct from a DIB section, depending on the
// byte count passed.
struct DIBSECTION {
    BITMAP dsBm;
    BITMAPINFOHEADER dsBmih;
    DWORD dsBitfields[3];
    HANDLE dshSection;
    DWORD dsOffset;
};
using LPDIBSECTION = DIBSECTION*;
using PDIBSECTION = DIBSECTION*;

// ---- device capabilities (GetDeviceCaps)
#define DRIVERVERSION 0
#define TECHNOLOGY 2
#define HORZSIZE 4
#define VERTSIZE 6
#define HORZRES 8
#define VERTRES 10
#define BITSPIXEL 12
#define PLANES 14
#define NUMBRUSHES 16
#define NUMPENS 18
#define NUMFONTS 22
#define NUMCOLORS 24
#define ASPECTX 40
#define ASPECTY 42
#define ASPECTXY 44
#define RASTERCAPS 38
#define LOGPIXELSX 88
#define LOGPIXELSY 90
#define SIZEPALETTE 104
#define NUMRESERVED 106
#define COLORRES 108
#define VREFRESH 116
#define DESKTOPVERTRES 117
#define DESKTOPHORZRES 118
#define SHADEBLENDCAPS 120
// A value of the TECHNOLOGY capability, unrelated to the DrawText flags despite the prefix: it
// equals DT_CENTER.
#define DT_RASDISPLAY 1
#define RC_BITBLT 1
#define RC_STRETCHBLT 0x0800
#define RC_DI_BITMAP 0x0080
#define RC_DIBTODEV 0x0200
#define RC_STRETCHDIB 0x2000
#define SB_CONST_ALPHA 0x00000001
#define SB_PIXEL_ALPHA 0x00000002

// ---- system colours (GetSysColor)
#define COLOR_SCROLLBAR 0
#define COLOR_BACKGROUND 1
#define COLOR_DESKTOP 1
#define COLOR_ACTIVECAPTION 2
#define COLOR_INACTIVECAPTION 3
#define COLOR_MENU 4
#define COLOR_WINDOW 5
#define COLOR_WINDOWFRAME 6
#define COLOR_MENUTEXT 7
#define COLOR_WINDOWTEXT 8
#define COLOR_CAPTIONTEXT 9
#define COLOR_ACTIVEBORDER 10
#define COLOR_INACTIVEBORDER 11
#define COLOR_APPWORKSPACE 12
#define COLOR_HIGHLIGHT 13
#define COLOR_HIGHLIGHTTEXT 14
#define COLOR_BTNFACE 15
#define COLOR_3DFACE 15
#define COLOR_BTNSHADOW 16
#define COLOR_3DSHADOW 16
#define COLOR_GRAYTEXT 17
#define COLOR_BTNTEXT 18
#define COLOR_INACTIVECAPTIONTEXT 19
#define COLOR_BTNHIGHLIGHT 20
#define COLOR_BTNHILIGHT 20
#define COLOR_3DHIGHLIGHT 20
#define COLOR_3DHILIGHT 20
#define COLOR_3DDKSHADOW 21
#define COLOR_3DLIGHT 22
#define COLOR_INFOTEXT 23
#define COLOR_INFOBK 24
#define COLOR_HOTLIGHT 26
#define COLOR_GRADIENTACTIVECAPTION 27
#define COLOR_GRADIENTINACTIVECAPTION 28
#define COLOR_MENUHILIGHT 29
#define COLOR_MENUBAR 30

// ---- system metrics (GetSystemMetrics)
#define SM_CXSCREEN 0
#define SM_CYSCREEN 1
#define SM_CXVSCROLL 2
#define SM_CYHSCROLL 3
#define SM_CYCAPTION 4
#define SM_CXBORDER 5
#define SM_CYBORDER 6
#define SM_CXDLGFRAME 7
#define SM_CXFIXEDFRAME 7
#define SM_CYDLGFRAME 8
#define SM_CYFIXEDFRAME 8
#define SM_CYVTHUMB 9
#define SM_CXHTHUMB 10
#define SM_CXICON 11
#define SM_CYICON 12
#define SM_CXCURSOR 13
#define SM_CYCURSOR 14
#define SM_CYMENU 15
#define SM_CXFULLSCREEN 16
#define SM_CYFULLSCREEN 17
#define SM_CYVSCROLL 20
#define SM_CXHSCROLL 21
#define SM_CXMIN 28
#define SM_CYMIN 29
#define SM_CXSIZE 30
#define SM_CYSIZE 31
#define SM_CXFRAME 32
#define SM_CXSIZEFRAME 32
#define SM_CYFRAME 33
#define SM_CYSIZEFRAME 33
#define SM_CXDOUBLECLK 36
#define SM_CYDOUBLECLK 37
#define SM_CXEDGE 45
#define SM_CYEDGE 46
#define SM_CXSMICON 49
#define SM_CYSMICON 50
#define SM_CXMAXIMIZED 61
#define SM_CYMAXIMIZED 62
#define SM_CXDRAG 68
#define SM_CYDRAG 69
#define SM_CMONITORS 80
#define SM_XVIRTUALSCREEN 76
// The origin of the virtual screen can be negative when a monitor lies left of or above the
// primary one, so neither a negative value nor 0 signals failure.
#define SM_YVIRTUALSCREEN 77
#define SM_CXVIRTUALSCREEN 78
#define SM_CYVIRTUALSCREEN 79
#define SM_CXFOCUSBORDER 83
#define SM_CYFOCUSBORDER 84
// Far outside the run of the other indices, so a dense lookup table must handle it apart.
#define SM_REMOTESESSION 0x1000

// ---- device contexts and objects
HDC CreateCompatibleDC(HDC hdc);
// Pairs with CreateCompatibleDC, while a DC from GetDC goes back through ReleaseDC. Select the
// original objects back in first.
BOOL DeleteDC(HDC hdc);
HDC GetDC(HWND hwnd);           // a null window gives the screen's DC
int ReleaseDC(HWND hwnd, HDC hdc);
// Returns the object that was selected before; keep it and select it back before deleting the new
// one.
HGDIOBJ SelectObject(HDC hdc, HGDIOBJ h);
BOOL DeleteObject(HGDIOBJ h);
HGDIOBJ GetStockObject(int i);
// On the platform a null buffer asks for the size needed, otherwise c limits how many bytes are
// written.
int GetObject(HGDIOBJ h, int c, LPVOID pv);
DWORD GetObjectType(HGDIOBJ h);
HGDIOBJ GetCurrentObject(HDC hdc, UINT type);
int SaveDC(HDC hdc);
// A positive number is a level returned by SaveDC, a negative one counts back from the latest.
// After three saves -1 undoes the third alone, while 1 returns to the first and drops all three.
BOOL RestoreDC(HDC hdc, int nSavedDC);
BOOL GdiFlush();
int GetDeviceCaps(HDC hdc, int index);

// Like the setters below for colours and modes, it hands back the previous value, so a caller can
// restore it afterwards.
COLORREF SetTextColor(HDC hdc, COLORREF color);
COLORREF GetTextColor(HDC hdc);
COLORREF SetBkColor(HDC hdc, COLORREF color);
COLORREF GetBkColor(HDC hdc);
int SetBkMode(HDC hdc, int mode);
int GetBkMode(HDC hdc);
UINT SetTextAlign(HDC hdc, UINT align);
UINT GetTextAlign(HDC hdc);
DWORD SetLayout(HDC hdc, DWORD layout);
DWORD GetLayout(HDC hdc);
int SetMapMode(HDC hdc, int mode);
int GetMapMode(HDC hdc);
int SetGraphicsMode(HDC hdc, int mode);
int SetStretchBltMode(HDC hdc, int mode);
int GetStretchBltMode(HDC hdc);
int SetROP2(HDC hdc, int rop2);
int GetROP2(HDC hdc);
int SetPolyFillMode(HDC hdc, int mode);
COLORREF SetDCBrushColor(HDC hdc, COLORREF color);
COLORREF SetDCPenColor(HDC hdc, COLORREF color);
// In MM_TEXT device = logical - window origin + viewport origin: with window x 10 and viewport x
// 100, logical x 30 lands on 120.
BOOL SetViewportOrgEx(HDC hdc, int x, int y, LPPOINT old);
BOOL GetViewportOrgEx(HDC hdc, LPPOINT pt);
BOOL OffsetViewportOrgEx(HDC hdc, int dx, int dy, LPPOINT old);
BOOL SetWindowOrgEx(HDC hdc, int x, int y, LPPOINT old);
BOOL GetWindowOrgEx(HDC hdc, LPPOINT pt);
BOOL SetBrushOrgEx(HDC hdc, int x, int y, LPPOINT old);
BOOL GetCurrentPositionEx(HDC hdc, LPPOINT pt);

// ---- bitmaps
HBITMAP CreateCompatibleBitmap(HDC hdc, int cx, int cy);
// The platform expects these rows padded to two bytes, not four as in a DIB: a row of eight 1-bit
// pixels takes 2 bytes here.
HBITMAP CreateBitmap(int width, int height, UINT planes, UINT bitCount, const void* bits);
// With a null section the pixel memory belongs to the bitmap, so the pointer stored in bits dies
// with DeleteObject. A negative biHeight in info asks for the top row first.
HBITMAP CreateDIBSection(HDC hdc, const BITMAPINFO* info, UINT usage, void** bits, HANDLE section, DWORD offset);
HBITMAP CreateDIBitmap(HDC hdc, const BITMAPINFOHEADER* header, DWORD init, const void* bits, const BITMAPINFO* info, UINT usage);
// On the platform null bits fill in info alone. Scan lines count from the bottom for a bottom-up
// layout, so start 0 with 10 lines means the lowest ten rows.
int GetDIBits(HDC hdc, HBITMAP bitmap, UINT start, UINT lines, LPVOID bits, BITMAPINFO* info, UINT usage);
int SetDIBits(HDC hdc, HBITMAP bitmap, UINT start, UINT lines, const void* bits, const BITMAPINFO* info, UINT usage);
int StretchDIBits(HDC hdc, int xDest, int yDest, int destWidth, int destHeight, int xSrc, int ySrc, int srcWidth,
                  int srcHeight, const void* bits, const BITMAPINFO* info, UINT usage, DWORD rop);
int SetDIBitsToDevice(HDC hdc, int xDest, int yDest, DWORD w, DWORD h, int xSrc, int ySrc, UINT startScan,
                      UINT lines, const void* bits, const BITMAPINFO* info, UINT usage);
UINT GetDIBColorTable(HDC hdc, UINT start, UINT entries, RGBQUAD* colors);
UINT SetDIBColorTable(HDC hdc, UINT start, UINT entries, const RGBQUAD* colors);
COLORREF SetPixel(HDC hdc, int x, int y, COLORREF color);
BOOL SetPixelV(HDC hdc, int x, int y, COLORREF color);
COLORREF GetPixel(HDC hdc, int x, int y);

BOOL BitBlt(HDC dest, int x, int y, int cx, int cy, HDC src, int x1, int y1, DWORD rop);
BOOL StretchBlt(HDC dest, int xDest, int yDest, int wDest, int hDest, HDC src, int xSrc, int ySrc, int wSrc,
                int hSrc, DWORD rop);
BOOL AlphaBlend(HDC dest, int xDest, int yDest, int wDest, int hDest, HDC src, int xSrc, int ySrc, int wSrc,
                int hSrc, BLENDFUNCTION blend);
BOOL TransparentBlt(HDC dest, int xDest, int yDest, int wDest, int hDest, HDC src, int xSrc, int ySrc, int wSrc,
                    int hSrc, UINT transparentColor);
BOOL PatBlt(HDC hdc, int x, int y, int w, int h, DWORD rop);

// ---- brushes, pens and shapes
HBRUSH CreateSolidBrush(COLORREF color);
HBRUSH CreateBrushIndirect(const LOGBRUSH* lb);
HBRUSH CreatePatternBrush(HBITMAP bitmap);
// On the platform width 0 gives a line one pixel wide, and dashed or dotted styles need a width of
// at most 1.
HPEN CreatePen(int style, int width, COLORREF color);
HPEN CreatePenIndirect(const LOGPEN* lp);
// The right and bottom edges are excluded: (0, 0, 10, 10) covers 10 by 10 pixels.
int FillRect(HDC hdc, const RECT* rc, HBRUSH brush);
int FrameRect(HDC hdc, const RECT* rc, HBRUSH brush);
BOOL InvertRect(HDC hdc, const RECT* rc);
// Drawn by xor on the platform, so a second call with the same rectangle removes it.
BOOL DrawFocusRect(HDC hdc, const RECT* rc);
BOOL Rectangle(HDC hdc, int left, int top, int right, int bottom);
// Width and height are those of the whole corner ellipse, so the corner radius is half of each.
BOOL RoundRect(HDC hdc, int left, int top, int right, int bottom, int width, int height);
BOOL Ellipse(HDC hdc, int left, int top, int right, int bottom);
BOOL Polygon(HDC hdc, const POINT* pts, int count);
BOOL Polyline(HDC hdc, const POINT* pts, int count);
BOOL MoveToEx(HDC hdc, int x, int y, LPPOINT old);
// Starts at the current position and moves it to the end point, which itself is not drawn on the
// platform.
BOOL LineTo(HDC hdc, int x, int y);

// ---- paths
BOOL BeginPath(HDC hdc);
BOOL EndPath(HDC hdc);
BOOL AbortPath(HDC hdc);
BOOL CloseFigure(HDC hdc);
BOOL StrokePath(HDC hdc);
BOOL FillPath(HDC hdc);
// Painting a path uses it up on the platform, so StrokePath followed by FillPath finds no path
// left; this call does both at once.
BOOL StrokeAndFillPath(HDC hdc);

// ---- regions and clipping
HRGN CreateRectRgn(int left, int top, int right, int bottom);
HRGN CreateRectRgnIndirect(const RECT* rc);
HRGN CreateEllipticRgn(int left, int top, int right, int bottom);
BOOL SetRectRgn(HRGN rgn, int left, int top, int right, int bottom);
// The destination must be an existing region, whose contents are replaced; it may also be one of
// the sources.
int CombineRgn(HRGN dest, HRGN src1, HRGN src2, int mode);
int OffsetRgn(HRGN rgn, int x, int y);
int GetRgnBox(HRGN rgn, LPRECT rc);
BOOL PtInRegion(HRGN rgn, int x, int y);
BOOL RectInRegion(HRGN rgn, const RECT* rc);
BOOL EqualRgn(HRGN a, HRGN b);
BOOL FillRgn(HDC hdc, HRGN rgn, HBRUSH brush);
// The platform copies the region, so the caller still owns and deletes it. A null region removes
// the clipping.
int SelectClipRgn(HDC hdc, HRGN rgn);
int ExtSelectClipRgn(HDC hdc, HRGN rgn, int mode);
int IntersectClipRect(HDC hdc, int left, int top, int right, int bottom);
int ExcludeClipRect(HDC hdc, int left, int top, int right, int bottom);
int GetClipBox(HDC hdc, LPRECT rc);
// Returns 1 for a clip region, 0 for none and -1 for an error, not the NULLREGION family of
// values.
int GetClipRgn(HDC hdc, HRGN rgn);

// ---- fonts and text
HFONT CreateFont(int height, int width, int escapement, int orientation, int weight, DWORD italic, DWORD underline,
                 DWORD strikeOut, DWORD charSet, DWORD outPrecision, DWORD clipPrecision, DWORD quality,
                 DWORD pitchAndFamily, LPCSTR faceName);
HFONT CreateFontIndirect(const LOGFONT* lf);
BOOL TextOut(HDC hdc, int x, int y, LPCSTR text, int count);
BOOL ExtTextOut(HDC hdc, int x, int y, UINT options, const RECT* rc, LPCSTR text, UINT count, const INT* dx);
int DrawText(HDC hdc, LPCSTR text, int count, LPRECT rc, UINT format);
BOOL GetTextExtentPoint32(HDC hdc, LPCSTR text, int count, LPSIZE size);
BOOL GetTextMetrics(HDC hdc, LPTEXTMETRIC tm);
int GetTextFace(HDC hdc, int count, LPSTR name);
int EnumFonts(HDC hdc, LPCSTR face, FONTENUMPROC proc, LPARAM lParam);
// On the platform the face name and character set in lf select what is listed, and a callback
// returning 0 ends the listing.
int EnumFontFamiliesEx(HDC hdc, LPLOGFONT lf, FONTENUMPROC proc, LPARAM lParam, DWORD flags);

// These are plain token replacements: any identifier spelled this way after the include is renamed
// too, class members among them.
#define CreateFontW CreateFont
#define CreateFontA CreateFont
#define CreateFontIndirectW CreateFontIndirect
#define CreateFontIndirectA CreateFontIndirect
#define TextOutW TextOut
#define TextOutA TextOut
#define ExtTextOutW ExtTextOut
#define ExtTextOutA ExtTextOut
#define DrawTextW DrawText
#define DrawTextA DrawText
#define GetTextExtentPoint32W GetTextExtentPoint32
#define GetTextExtentPoint32A GetTextExtentPoint32
#define GetTextMetricsW GetTextMetrics
#define GetTextMetricsA GetTextMetrics
#define GetTextFaceW GetTextFace
#define EnumFontsW EnumFonts
#define EnumFontFamiliesExW EnumFontFamiliesEx
#define GetObjectW GetObject
#define GetObjectA GetObject

// ---- system colours and metrics
DWORD GetSysColor(int index);
// The brush belongs to the system, so callers do not delete it.
HBRUSH GetSysColorBrush(int index);
int GetSystemMetrics(int index);

// ---- rectangle helpers of the platform
BOOL SetRect(LPRECT rc, int left, int top, int right, int bottom);
BOOL SetRectEmpty(LPRECT rc);
BOOL CopyRect(LPRECT dst, const RECT* src);
BOOL IsRectEmpty(const RECT* rc);
BOOL OffsetRect(LPRECT rc, int dx, int dy);
// Moves all four sides: (10, 10, 20, 20) by 2 becomes (8, 8, 22, 22), so the width grows by 4.
// Negative amounts shrink.
BOOL InflateRect(LPRECT rc, int dx, int dy);
// Rectangles that merely touch do not intersect: the result is then false and dst is emptied.
BOOL IntersectRect(LPRECT dst, const RECT* a, const RECT* b);
// An empty rectangle is left out of the union, so its coordinates do not stretch the result.
BOOL UnionRect(LPRECT dst, const RECT* a, const RECT* b);
// Left and top edges count as inside, right and bottom do not, so adjoining rectangles never both
// claim a point.
BOOL PtInRect(const RECT* rc, POINT pt);
BOOL EqualRect(const RECT* a, const RECT* b);
