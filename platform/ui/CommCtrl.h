/*
 * Gives a window the vocabulary for driving its child controls: class names to create them, style
 * bits to shape them, message numbers to command them and structures to carry data both ways.
 * Commands travel through SendMessage, and the inline helpers at the end pack arguments into
 * WPARAM and LPARAM and cast the result back, keeping no state of their own. Events return as
 * notifications whose structures begin with an NMHDR, so a receiver reads the code there before
 * casting to the larger type. Item structures carry a mask naming the fields that count. Image
 * lists and the drag image use plain functions instead, and the drag functions follow a fixed
 * order from begin to end.
 */
#pragma once
// The common controls: list view (report view), header, tree view, trackbar, up-down, progress
// bar, tab control, tooltips and image lists, with their messages, notifications and custom draw.
// Text messages have one number per text form (the "A" and "W" numbers of the platform); both
// carry UTF-8 here, and the plain names are the "W" numbers.

#include "ui/WinUser.h"

KOBU_DECLARE_HANDLE(HIMAGELIST);
KOBU_DECLARE_HANDLE(HTREEITEM);

#define ICC_LISTVIEW_CLASSES 0x00000001u
#define ICC_TREEVIEW_CLASSES 0x00000002u
#define ICC_BAR_CLASSES 0x00000004u
#define ICC_TAB_CLASSES 0x00000008u
#define ICC_UPDOWN_CLASS 0x00000010u
#define ICC_PROGRESS_CLASS 0x00000020u
#define ICC_HOTKEY_CLASS 0x00000040u
#define ICC_ANIMATE_CLASS 0x00000080u
// The union of the eight single-bit classes above: 0x01 through 0x80 add up to 0xFF. The later
// bits, such as ICC_DATE_CLASSES, lie outside it and must be asked for separately.
#define ICC_WIN95_CLASSES 0x000000FFu
#define ICC_DATE_CLASSES 0x00000100u
#define ICC_USEREX_CLASSES 0x00000200u
#define ICC_COOL_CLASSES 0x00000400u
#define ICC_STANDARD_CLASSES 0x00004000u
#define ICC_LINK_CLASS 0x00008000u
struct INITCOMMONCONTROLSEX {
    // The caller sets this to sizeof(INITCOMMONCONTROLSEX) before the call; it identifies the
    // layout of the structure.
    DWORD dwSize;
    DWORD dwICC;
};
using LPINITCOMMONCONTROLSEX = INITCOMMONCONTROLSEX*;
void InitCommonControls();
BOOL InitCommonControlsEx(const INITCOMMONCONTROLSEX* picce);

#define WC_LISTVIEW "SysListView32"
#define WC_HEADER "SysHeader32"
#define WC_TREEVIEW "SysTreeView32"
#define TRACKBAR_CLASS "msctls_trackbar32"
#define UPDOWN_CLASS "msctls_updown32"
#define PROGRESS_CLASS "msctls_progress32"
#define WC_TABCONTROL "SysTabControl32"
#define TOOLTIPS_CLASS "tooltips_class32"

// These messages are shared by the common controls, so their range starts well above the per-class
// ranges at 0x1000 to 0x1300. PBM_SETBKCOLOR further down is simply an alias for one of them.
#define CCM_FIRST 0x2000u
#define CCM_SETBKCOLOR (CCM_FIRST + 1)
#define CCM_SETUNICODEFORMAT (CCM_FIRST + 5)
#define CCM_GETUNICODEFORMAT (CCM_FIRST + 6)

// ---- notification codes

#define NM_FIRST (0U - 0U)
// Codes count downward from zero in unsigned arithmetic, so they wrap instead of going negative:
// NM_CLICK is 0U - 2, which is 0xFFFFFFFE. Keep comparisons unsigned, because a code widened from
// a signed int to 64 bits would no longer match.
#define NM_OUTOFMEMORY (NM_FIRST - 1)
#define NM_CLICK (NM_FIRST - 2)
#define NM_DBLCLK (NM_FIRST - 3)
#define NM_RETURN (NM_FIRST - 4)
#define NM_RCLICK (NM_FIRST - 5)
#define NM_RDBLCLK (NM_FIRST - 6)
#define NM_SETFOCUS (NM_FIRST - 7)
#define NM_KILLFOCUS (NM_FIRST - 8)
#define NM_CUSTOMDRAW (NM_FIRST - 12)
#define NM_HOVER (NM_FIRST - 13)
#define NM_NCHITTEST (NM_FIRST - 14)
#define NM_KEYDOWN (NM_FIRST - 15)
#define NM_RELEASEDCAPTURE (NM_FIRST - 16)
#define NM_SETCURSOR (NM_FIRST - 17)
#define NM_CHAR (NM_FIRST - 18)
// Each control counts down from its own base, and the gaps between bases keep the codes apart.
// LVN_ITEMCHANGED is 0U - 101, while the header starts at 0U - 300. A new code must stay inside
// its control's gap, or one handler would mistake it for another control's event.
#define LVN_FIRST (0U - 100U)
#define HDN_FIRST (0U - 300U)
#define TVN_FIRST (0U - 400U)
#define TTN_FIRST (0U - 520U)
#define TCN_FIRST (0U - 550U)
#define UDN_FIRST (0U - 721U)
#define TRBN_FIRST (0U - 1501U)

// The NMHDR comes first here and in the other notification structures. That is what lets a
// WM_NOTIFY handler treat the LPARAM as an NMHDR pointer, check the code, and only then cast to
// the full type. Moving the header would break every such cast.
struct NMMOUSE {
    NMHDR hdr;
    DWORD_PTR dwItemSpec;
    DWORD_PTR dwItemData;
    POINT pt;
    LPARAM dwHitInfo;
};
using LPNMMOUSE = NMMOUSE*;
struct NMKEY {
    NMHDR hdr;
    UINT nVKey;
    UINT uFlags;
};

// ---- custom draw

#define CDRF_DODEFAULT 0x00000000u
#define CDRF_NEWFONT 0x00000002u
#define CDRF_SKIPDEFAULT 0x00000004u
#define CDRF_DOERASE 0x00000008u
#define CDRF_SKIPPOSTPAINT 0x00000100u
#define CDRF_NOTIFYPOSTPAINT 0x00000010u
#define CDRF_NOTIFYITEMDRAW 0x00000020u
// The same value as CDRF_NOTIFYITEMDRAW; the draw stage being answered decides the meaning.
// Returned from CDDS_PREPAINT it asks for item notifications, and returned from CDDS_ITEMPREPAINT
// it asks for the subitems of that item.
#define CDRF_NOTIFYSUBITEMDRAW 0x00000020u
#define CDRF_NOTIFYPOSTERASE 0x00000040u
// The low stage values are numbers, not independent bits: CDDS_PREERASE is 3, which equals
// CDDS_PREPAINT | CDDS_POSTPAINT. Compare the whole stage with == or a switch rather than testing
// with &.
#define CDDS_PREPAINT 0x00000001u
#define CDDS_POSTPAINT 0x00000002u
#define CDDS_PREERASE 0x00000003u
#define CDDS_POSTERASE 0x00000004u
#define CDDS_ITEM 0x00010000u
#define CDDS_ITEMPREPAINT (CDDS_ITEM | CDDS_PREPAINT)
#define CDDS_ITEMPOSTPAINT (CDDS_ITEM | CDDS_POSTPAINT)
#define CDDS_ITEMPREERASE (CDDS_ITEM | CDDS_PREERASE)
#define CDDS_ITEMPOSTERASE (CDDS_ITEM | CDDS_POSTERASE)
// Combined with an item stage to describe one cell: CDDS_ITEMPREPAINT | CDDS_SUBITEM is
// 0x00030001. A switch needs that as a case of its own, since it does not equal CDDS_ITEMPREPAINT
// (0x00010001).
#define CDDS_SUBITEM 0x00020000u
#define CDIS_SELECTED 0x0001u
#define CDIS_GRAYED 0x0002u
#define CDIS_DISABLED 0x0004u
#define CDIS_CHECKED 0x0008u
#define CDIS_FOCUS 0x0010u
#define CDIS_DEFAULT 0x0020u
#define CDIS_HOT 0x0040u
#define CDIS_MARKED 0x0080u
#define CDIS_INDETERMINATE 0x0100u
#define CDIS_SHOWKEYBOARDCUES 0x0200u
#define CDIS_NEARHOT 0x0400u
#define CDIS_OTHERSIDEHOT 0x0800u
#define CDIS_DROPHILITED 0x1000u
// Sent with NM_CUSTOMDRAW at each stage the handler asked for. The handler looks at dwDrawStage,
// may change the state of hdc, and steers the rest of the painting by the CDRF_ value it returns.
// Further stages arrive only when an earlier answer requested them.
struct NMCUSTOMDRAW {
    NMHDR hdr;
    DWORD dwDrawStage;
    HDC hdc;
    RECT rc;
    DWORD_PTR dwItemSpec;
    UINT uItemState;
    LPARAM lItemlParam;
};
using LPNMCUSTOMDRAW = NMCUSTOMDRAW*;

// ---- list view

#define LVS_ICON 0x0000u
#define LVS_REPORT 0x0001u
#define LVS_SMALLICON 0x0002u
#define LVS_LIST 0x0003u
// The view type is a two-bit number, not a pair of flags: LVS_LIST (3) has the bits of both
// LVS_REPORT and LVS_SMALLICON. Test it as (style & LVS_TYPEMASK) == LVS_REPORT; a plain & with
// LVS_REPORT would also accept the list view.
#define LVS_TYPEMASK 0x0003u
#define LVS_SINGLESEL 0x0004u
#define LVS_SHOWSELALWAYS 0x0008u
#define LVS_SORTASCENDING 0x0010u
#define LVS_SORTDESCENDING 0x0020u
// Leaves ownership of the assigned image lists with the application. Without this style the list
// view destroys them along with itself, so a list used by two controls needs it.
#define LVS_SHAREIMAGELISTS 0x0040u
#define LVS_NOLABELWRAP 0x0080u
#define LVS_AUTOARRANGE 0x0100u
#define LVS_EDITLABELS 0x0200u
#define LVS_OWNERDRAWFIXED 0x0400u
#define LVS_ALIGNLEFT 0x0800u
// A virtual list: the control keeps no item data, takes its length from LVM_SETITEMCOUNT and asks
// for contents through LVN_GETDISPINFO as it needs them.
#define LVS_OWNERDATA 0x1000u
#define LVS_NOSCROLL 0x2000u
#define LVS_NOCOLUMNHEADER 0x4000u
#define LVS_NOSORTHEADER 0x8000u
// Extended styles are a separate set of bits, set through LVM_SETEXTENDEDLISTVIEWSTYLE and not
// through the window style. The numbers overlap with the ordinary ones: LVS_EX_GRIDLINES and
// LVS_REPORT are both 1, so a value passed the wrong way silently means something else.
#define LVS_EX_GRIDLINES 0x00000001u
#define LVS_EX_SUBITEMIMAGES 0x00000002u
#define LVS_EX_CHECKBOXES 0x00000004u
#define LVS_EX_TRACKSELECT 0x00000008u
#define LVS_EX_HEADERDRAGDROP 0x00000010u
#define LVS_EX_FULLROWSELECT 0x00000020u
#define LVS_EX_ONECLICKACTIVATE 0x00000040u
#define LVS_EX_TWOCLICKACTIVATE 0x00000080u
#define LVS_EX_FLATSB 0x00000100u
#define LVS_EX_INFOTIP 0x00000400u
#define LVS_EX_LABELTIP 0x00004000u
#define LVS_EX_BORDERSELECT 0x00008000u
#define LVS_EX_DOUBLEBUFFER 0x00010000u

// List view, tree view, header and tab messages start at 0x1000, 0x1100, 0x1200 and 0x1300. Each
// block therefore has 0x100 numbers; the highest one here, LVM_SETITEMTEXTW, is 0x1074.
#define LVM_FIRST 0x1000u
#define LVM_GETBKCOLOR (LVM_FIRST + 0)
#define LVM_SETBKCOLOR (LVM_FIRST + 1)
#define LVM_GETIMAGELIST (LVM_FIRST + 2)
#define LVM_SETIMAGELIST (LVM_FIRST + 3)
#define LVM_GETITEMCOUNT (LVM_FIRST + 4)
#define LVM_GETITEMA (LVM_FIRST + 5)
#define LVM_SETITEMA (LVM_FIRST + 6)
#define LVM_INSERTITEMA (LVM_FIRST + 7)
#define LVM_DELETEITEM (LVM_FIRST + 8)
#define LVM_DELETEALLITEMS (LVM_FIRST + 9)
#define LVM_GETNEXTITEM (LVM_FIRST + 12)
#define LVM_FINDITEMA (LVM_FIRST + 13)
#define LVM_GETITEMRECT (LVM_FIRST + 14)
#define LVM_GETSTRINGWIDTHA (LVM_FIRST + 17)
#define LVM_HITTEST (LVM_FIRST + 18)
#define LVM_ENSUREVISIBLE (LVM_FIRST + 19)
#define LVM_SCROLL (LVM_FIRST + 20)
#define LVM_REDRAWITEMS (LVM_FIRST + 21)
#define LVM_ARRANGE (LVM_FIRST + 22)
#define LVM_GETEDITCONTROL (LVM_FIRST + 24)
#define LVM_GETCOLUMNA (LVM_FIRST + 25)
#define LVM_SETCOLUMNA (LVM_FIRST + 26)
#define LVM_INSERTCOLUMNA (LVM_FIRST + 27)
#define LVM_DELETECOLUMN (LVM_FIRST + 28)
#define LVM_GETCOLUMNWIDTH (LVM_FIRST + 29)
#define LVM_SETCOLUMNWIDTH (LVM_FIRST + 30)
#define LVM_GETHEADER (LVM_FIRST + 31)
#define LVM_CREATEDRAGIMAGE (LVM_FIRST + 33)
#define LVM_GETVIEWRECT (LVM_FIRST + 34)
#define LVM_GETTEXTCOLOR (LVM_FIRST + 35)
#define LVM_SETTEXTCOLOR (LVM_FIRST + 36)
#define LVM_GETTEXTBKCOLOR (LVM_FIRST + 37)
#define LVM_SETTEXTBKCOLOR (LVM_FIRST + 38)
#define LVM_GETTOPINDEX (LVM_FIRST + 39)
#define LVM_GETCOUNTPERPAGE (LVM_FIRST + 40)
#define LVM_GETORIGIN (LVM_FIRST + 41)
#define LVM_UPDATE (LVM_FIRST + 42)
#define LVM_SETITEMSTATE (LVM_FIRST + 43)
#define LVM_GETITEMSTATE (LVM_FIRST + 44)
#define LVM_GETITEMTEXTA (LVM_FIRST + 45)
#define LVM_SETITEMTEXTA (LVM_FIRST + 46)
#define LVM_SETITEMCOUNT (LVM_FIRST + 47)
// The comparison function receives the lParam values of the two items, not their indexes, so the
// items need lParam values from which an order can be worked out.
#define LVM_SORTITEMS (LVM_FIRST + 48)
#define LVM_GETSELECTEDCOUNT (LVM_FIRST + 50)
#define LVM_SETEXTENDEDLISTVIEWSTYLE (LVM_FIRST + 54)
#define LVM_GETEXTENDEDLISTVIEWSTYLE (LVM_FIRST + 55)
#define LVM_GETSUBITEMRECT (LVM_FIRST + 56)
#define LVM_SUBITEMHITTEST (LVM_FIRST + 57)
#define LVM_GETSELECTIONMARK (LVM_FIRST + 66)
#define LVM_SETSELECTIONMARK (LVM_FIRST + 67)
#define LVM_GETITEMW (LVM_FIRST + 75)
#define LVM_SETITEMW (LVM_FIRST + 76)
#define LVM_INSERTITEMW (LVM_FIRST + 77)
// Unlike LVM_SORTITEMS, this one passes the current indexes of the two items to the comparison
// function, which can then look up their text.
#define LVM_SORTITEMSEX (LVM_FIRST + 81)
#define LVM_FINDITEMW (LVM_FIRST + 83)
#define LVM_GETSTRINGWIDTHW (LVM_FIRST + 87)
#define LVM_GETCOLUMNW (LVM_FIRST + 95)
#define LVM_SETCOLUMNW (LVM_FIRST + 96)
#define LVM_INSERTCOLUMNW (LVM_FIRST + 97)
#define LVM_GETITEMTEXTW (LVM_FIRST + 115)
#define LVM_SETITEMTEXTW (LVM_FIRST + 116)
#define LVM_GETITEM LVM_GETITEMW
#define LVM_SETITEM LVM_SETITEMW
#define LVM_INSERTITEM LVM_INSERTITEMW
#define LVM_FINDITEM LVM_FINDITEMW
#define LVM_GETSTRINGWIDTH LVM_GETSTRINGWIDTHW
#define LVM_GETCOLUMN LVM_GETCOLUMNW
#define LVM_SETCOLUMN LVM_SETCOLUMNW
#define LVM_INSERTCOLUMN LVM_INSERTCOLUMNW
#define LVM_GETITEMTEXT LVM_GETITEMTEXTW
#define LVM_SETITEMTEXT LVM_SETITEMTEXTW

#define LVIF_TEXT 0x00000001u
#define LVIF_IMAGE 0x00000002u
#define LVIF_PARAM 0x00000004u
#define LVIF_STATE 0x00000008u
#define LVIF_INDENT 0x00000010u
#define LVIS_FOCUSED 0x0001u
#define LVIS_SELECTED 0x0002u
#define LVIS_CUT 0x0004u
#define LVIS_DROPHILITED 0x0008u
#define LVIS_OVERLAYMASK 0x0F00u
// State bits 12 to 15 hold a one-based state image index, with 0 meaning no image. Only 1 to 15
// fit.
#define LVIS_STATEIMAGEMASK 0xF000u
// Shifts an index into the state image field: 2 becomes 0x2000. The index is not masked, so 16
// would give 0x10000, outside LVIS_STATEIMAGEMASK.
#define INDEXTOSTATEIMAGEMASK(i) (static_cast<UINT>(i) << 12)
// The same idea for the overlay field in bits 8 to 11: overlay 3 becomes 0x0300, which lies within
// LVIS_OVERLAYMASK.
#define INDEXTOOVERLAYMASK(i) (static_cast<UINT>(i) << 8)
#define LVNI_ALL 0x0000u
// State bits narrow the search together: LVNI_FOCUSED | LVNI_SELECTED finds an item that has both
// states. LVNI_ALL is 0, so it adds no condition and cannot be tested for with &.
#define LVNI_FOCUSED 0x0001u
#define LVNI_SELECTED 0x0002u
#define LVNI_CUT 0x0004u
#define LVNI_DROPHILITED 0x0008u
#define LVNI_ABOVE 0x0100u
#define LVNI_BELOW 0x0200u
#define LVNI_TOLEFT 0x0400u
#define LVNI_TORIGHT 0x0800u
// These are codes, not flags, and they travel to the control in the left field of the result
// rectangle; see ListView_GetItemRect.
#define LVIR_BOUNDS 0
#define LVIR_ICON 1
#define LVIR_LABEL 2
#define LVIR_SELECTBOUNDS 3
#define LVHT_NOWHERE 0x0001u
#define LVHT_ONITEMICON 0x0002u
#define LVHT_ONITEMLABEL 0x0004u
#define LVHT_ONITEMSTATEICON 0x0008u
#define LVHT_ONITEM (LVHT_ONITEMICON | LVHT_ONITEMLABEL | LVHT_ONITEMSTATEICON)
// Shares 0x0008 with LVHT_ONITEMSTATEICON, and so passes a test against LVHT_ONITEM too. The flags
// alone cannot separate the two; check as well whether the hit test returned an item index or -1.
#define LVHT_ABOVE 0x0008u
#define LVHT_BELOW 0x0010u
#define LVHT_TORIGHT 0x0020u
#define LVHT_TOLEFT 0x0040u
#define LVCF_FMT 0x0001u
#define LVCF_WIDTH 0x0002u
#define LVCF_TEXT 0x0004u
#define LVCF_SUBITEM 0x0008u
#define LVCF_IMAGE 0x0010u
#define LVCF_ORDER 0x0020u
#define LVCFMT_LEFT 0x0000
#define LVCFMT_RIGHT 0x0001
#define LVCFMT_CENTER 0x0002
#define LVCFMT_JUSTIFYMASK 0x0003
// Negative widths are requests, not sizes: -1 fits the column to its contents, and -2 takes the
// header text into account as well.
#define LVSCW_AUTOSIZE (-1)
#define LVSCW_AUTOSIZE_USEHEADER (-2)
#define LVSIL_NORMAL 0
#define LVSIL_SMALL 1
#define LVSIL_STATE 2
#define LVFI_PARAM 0x0001u
#define LVFI_STRING 0x0002u
#define LVFI_PARTIAL 0x0008u
#define LVFI_WRAP 0x0020u
#define LVFI_NEARESTXY 0x0040u
#define LVKF_ALT 0x0001u
#define LVKF_CONTROL 0x0002u
#define LVKF_SHIFT 0x0004u
// A marker, not a string: the pointer value -1 says that the text is to be requested through
// LVN_GETDISPINFO when needed. Code that receives a pszText must compare it with this value before
// reading through it.
#define LPSTR_TEXTCALLBACK (reinterpret_cast<LPTSTR>(static_cast<intptr_t>(-1)))
// The image counterpart of the text callback. As -1 and -2 are both taken, code must not treat
// every negative image index alike.
#define I_IMAGECALLBACK (-1)
#define I_IMAGENONE (-2)

// One structure serves insert, set and get. The mask names the fields that take part and the
// others are ignored. To read text, the caller sets LVIF_TEXT, points pszText at its own buffer
// and gives the buffer size in cchTextMax.
struct LVITEM {
    UINT mask;
    int iItem;
    // Zero is the item itself, shown in the first column; 1 and up are the further columns in
    // report view.
    int iSubItem;
    UINT state;
    // Limits which bits of state are meant. Bits outside the mask are left as they are on a set,
    // so selecting an item need not disturb its focus or check box.
    UINT stateMask;
    LPTSTR pszText;
    int cchTextMax;
    int iImage;
    LPARAM lParam;
    int iIndent;
    int iGroupId;
    UINT cColumns;
    PUINT puColumns;
    int* piColFmt;
    int iGroup;
};
using LPLVITEM = LVITEM*;
using LVITEMW = LVITEM;
// Works like LVITEM, but with the LVCF_ bits in the mask. The numbers differ between the two sets:
// 0x0001 is LVCF_FMT here and LVIF_TEXT there.
struct LVCOLUMN {
    UINT mask;
    int fmt;
    int cx;
    LPTSTR pszText;
    int cchTextMax;
    int iSubItem;
    int iImage;
    int iOrder;
    int cxMin;
    int cxDefault;
    int cxIdeal;
};
using LPLVCOLUMN = LVCOLUMN*;
using LVCOLUMNW = LVCOLUMN;
// The caller fills in pt, in client coordinates of the list view; the control fills in the flags
// and the indexes.
struct LVHITTESTINFO {
    POINT pt;
    UINT flags;
    int iItem;
    int iSubItem;
    int iGroup;
};
using LPLVHITTESTINFO = LVHITTESTINFO*;
// The flags choose which other field is the search key: psz for LVFI_STRING, lParam for
// LVFI_PARAM, and pt with vkDirection for LVFI_NEARESTXY.
struct LVFINDINFO {
    UINT flags;
    LPCTSTR psz;
    LPARAM lParam;
    POINT pt;
    UINT vkDirection;
};
using LPLVFINDINFO = LVFINDINFO*;
// Carries a change as old and new state, so a handler reacts to the transition. An item has just
// become selected when uChanged has LVIF_STATE, uNewState has LVIS_SELECTED and uOldState lacks
// it. Moving a selection usually sends one notification for the item that loses it and another for
// the item that gains it.
struct NMLISTVIEW {
    NMHDR hdr;
    int iItem;
    int iSubItem;
    UINT uNewState;
    UINT uOldState;
    UINT uChanged;
    POINT ptAction;
    LPARAM lParam;
};
using LPNMLISTVIEW = NMLISTVIEW*;
using NM_LISTVIEW = NMLISTVIEW;
// Repeats the fields of NMLISTVIEW in the same order and adds the modifier keys (LVKF_) at the
// end. Keep the shared part identical, because code may read either type through the other's
// pointer.
struct NMITEMACTIVATE {
    NMHDR hdr;
    int iItem;
    int iSubItem;
    UINT uNewState;
    UINT uOldState;
    UINT uChanged;
    POINT ptAction;
    LPARAM lParam;
    UINT uKeyFlags;
};
using LPNMITEMACTIVATE = NMITEMACTIVATE*;
// For LVN_GETDISPINFO the mask in item says what the control wants; the handler fills in only
// those fields for the given iItem and iSubItem.
struct NMLVDISPINFO {
    NMHDR hdr;
    LVITEM item;
};
using LV_DISPINFO = NMLVDISPINFO;
struct NMLVKEYDOWN {
    NMHDR hdr;
    WORD wVKey;
    UINT flags;
};
using LPNMLVKEYDOWN = NMLVKEYDOWN*;
// Extends NMCUSTOMDRAW, which must stay the first member so that the same pointer can be read as
// NMHDR, as NMCUSTOMDRAW or as this type. In the prepaint stages the handler may change clrText
// and clrTextBk to recolour an item or, at the subitem stage, the cell named by iSubItem.
struct NMLVCUSTOMDRAW {
    NMCUSTOMDRAW nmcd;
    COLORREF clrText;
    COLORREF clrTextBk;
    int iSubItem;
    DWORD dwItemType;
    COLORREF clrFace;
    int iIconEffect;
    int iIconPhase;
    int iPartId;
    int iStateId;
    RECT rcText;
    UINT uAlign;
};
using LPNMLVCUSTOMDRAW = NMLVCUSTOMDRAW*;
using PFNLVCOMPARE = int (*)(LPARAM lParam1, LPARAM lParam2, LPARAM lParamSort);

// Sent before the change is made, and a nonzero answer refuses it. LVN_ITEMCHANGED comes
// afterwards, when it is too late to refuse.
#define LVN_ITEMCHANGING (LVN_FIRST - 0)
#define LVN_ITEMCHANGED (LVN_FIRST - 1)
#define LVN_INSERTITEM (LVN_FIRST - 2)
#define LVN_DELETEITEM (LVN_FIRST - 3)
#define LVN_DELETEALLITEMS (LVN_FIRST - 4)
#define LVN_BEGINLABELEDITA (LVN_FIRST - 5)
#define LVN_ENDLABELEDITA (LVN_FIRST - 6)
#define LVN_COLUMNCLICK (LVN_FIRST - 8)
#define LVN_BEGINDRAG (LVN_FIRST - 9)
#define LVN_BEGINRDRAG (LVN_FIRST - 11)
#define LVN_ITEMACTIVATE (LVN_FIRST - 14)
#define LVN_HOTTRACK (LVN_FIRST - 21)
#define LVN_GETDISPINFOA (LVN_FIRST - 50)
#define LVN_SETDISPINFOA (LVN_FIRST - 51)
#define LVN_KEYDOWN (LVN_FIRST - 55)
#define LVN_BEGINLABELEDITW (LVN_FIRST - 75)
#define LVN_ENDLABELEDITW (LVN_FIRST - 76)
#define LVN_GETDISPINFOW (LVN_FIRST - 77)
#define LVN_SETDISPINFOW (LVN_FIRST - 78)
#define LVN_GETDISPINFO LVN_GETDISPINFOW
#define LVN_SETDISPINFO LVN_SETDISPINFOW
#define LVN_BEGINLABELEDIT LVN_BEGINLABELEDITW
#define LVN_ENDLABELEDIT LVN_ENDLABELEDITW

// ---- header

#define HDS_HORZ 0x0000u
#define HDS_BUTTONS 0x0002u
#define HDS_HOTTRACK 0x0004u
#define HDS_HIDDEN 0x0008u
#define HDS_DRAGDROP 0x0040u
#define HDS_FULLDRAG 0x0080u
#define HDM_FIRST 0x1200u
#define HDM_GETITEMCOUNT (HDM_FIRST + 0)
#define HDM_INSERTITEMA (HDM_FIRST + 1)
#define HDM_DELETEITEM (HDM_FIRST + 2)
#define HDM_GETITEMA (HDM_FIRST + 3)
#define HDM_SETITEMA (HDM_FIRST + 4)
#define HDM_LAYOUT (HDM_FIRST + 5)
#define HDM_HITTEST (HDM_FIRST + 6)
#define HDM_GETITEMRECT (HDM_FIRST + 7)
#define HDM_INSERTITEMW (HDM_FIRST + 10)
#define HDM_GETITEMW (HDM_FIRST + 11)
#define HDM_SETITEMW (HDM_FIRST + 12)
// Index and order are different things. An index stays with a column, while the order is its place
// from left to right, which dragging can change. This message turns a visual position into an
// index.
#define HDM_ORDERTOINDEX (HDM_FIRST + 15)
#define HDM_GETORDERARRAY (HDM_FIRST + 17)
#define HDM_SETORDERARRAY (HDM_FIRST + 18)
#define HDM_INSERTITEM HDM_INSERTITEMW
#define HDM_GETITEM HDM_GETITEMW
#define HDM_SETITEM HDM_SETITEMW
#define HDI_WIDTH 0x0001u
// Width and height share one bit because HDITEM has one size field, cxy.
#define HDI_HEIGHT HDI_WIDTH
#define HDI_TEXT 0x0002u
#define HDI_FORMAT 0x0004u
#define HDI_LPARAM 0x0008u
#define HDI_BITMAP 0x0010u
#define HDI_IMAGE 0x0020u
#define HDI_ORDER 0x0080u
#define HDF_LEFT 0x0000
#define HDF_RIGHT 0x0001
#define HDF_CENTER 0x0002
#define HDF_JUSTIFYMASK 0x0003
// The sort arrows live in the same fmt value as the alignment and HDF_STRING. Read the format
// first, clear both arrows and then set one, or the rest is lost: a right-aligned text column with
// an up arrow is 0x4000 | 0x0001 | 0x0400 = 0x4401.
#define HDF_SORTDOWN 0x0200
#define HDF_SORTUP 0x0400
#define HDF_STRING 0x4000
// The mask takes HDI_ bits, whose numbers again differ from those of the list view: HDI_TEXT is
// 0x0002, where LVIF_TEXT is 0x0001.
struct HDITEM {
    UINT mask;
    int cxy;
    LPTSTR pszText;
    HBITMAP hbm;
    int cchTextMax;
    int fmt;
    LPARAM lParam;
    int iImage;
    int iOrder;
    UINT type;
    void* pvFilter;
    UINT state;
};
using LPHDITEM = HDITEM*;
struct NMHEADER {
    NMHDR hdr;
    int iItem;
    int iButton;
    HDITEM* pitem;
};
using LPNMHEADER = NMHEADER*;
#define HDN_ITEMCHANGINGA (HDN_FIRST - 0)
#define HDN_ITEMCHANGEDA (HDN_FIRST - 1)
#define HDN_ITEMCLICKA (HDN_FIRST - 2)
#define HDN_ITEMDBLCLICKA (HDN_FIRST - 3)
#define HDN_DIVIDERDBLCLICKA (HDN_FIRST - 5)
#define HDN_BEGINTRACKA (HDN_FIRST - 6)
#define HDN_ENDTRACKA (HDN_FIRST - 7)
#define HDN_TRACKA (HDN_FIRST - 8)
#define HDN_ITEMCHANGINGW (HDN_FIRST - 20)
#define HDN_ITEMCHANGEDW (HDN_FIRST - 21)
#define HDN_ITEMCLICKW (HDN_FIRST - 22)
#define HDN_ITEMDBLCLICKW (HDN_FIRST - 23)
#define HDN_DIVIDERDBLCLICKW (HDN_FIRST - 25)
#define HDN_BEGINTRACKW (HDN_FIRST - 26)
#define HDN_ENDTRACKW (HDN_FIRST - 27)
#define HDN_TRACKW (HDN_FIRST - 28)
#define HDN_ITEMCHANGING HDN_ITEMCHANGINGW
#define HDN_ITEMCHANGED HDN_ITEMCHANGEDW
#define HDN_ITEMCLICK HDN_ITEMCLICKW
#define HDN_ENDTRACK HDN_ENDTRACKW

// ---- tree view

#define TVS_HASBUTTONS 0x0001u
#define TVS_HASLINES 0x0002u
#define TVS_LINESATROOT 0x0004u
#define TVS_EDITLABELS 0x0008u
#define TVS_DISABLEDRAGDROP 0x0010u
#define TVS_SHOWSELALWAYS 0x0020u
#define TVS_RTLREADING 0x0040u
#define TVS_NOTOOLTIPS 0x0080u
#define TVS_CHECKBOXES 0x0100u
#define TVS_TRACKSELECT 0x0200u
#define TVS_SINGLEEXPAND 0x0400u
#define TVS_INFOTIP 0x0800u
#define TVS_FULLROWSELECT 0x1000u
#define TVS_NOSCROLL 0x2000u
#define TVS_NONEVENHEIGHT 0x4000u
#define TVS_NOHSCROLL 0x8000u
#define TV_FIRST 0x1100u
#define TVM_INSERTITEMA (TV_FIRST + 0)
#define TVM_DELETEITEM (TV_FIRST + 1)
#define TVM_EXPAND (TV_FIRST + 2)
#define TVM_GETITEMRECT (TV_FIRST + 4)
#define TVM_GETCOUNT (TV_FIRST + 5)
#define TVM_GETINDENT (TV_FIRST + 6)
#define TVM_SETINDENT (TV_FIRST + 7)
#define TVM_GETIMAGELIST (TV_FIRST + 8)
#define TVM_SETIMAGELIST (TV_FIRST + 9)
#define TVM_GETNEXTITEM (TV_FIRST + 10)
#define TVM_SELECTITEM (TV_FIRST + 11)
#define TVM_GETITEMA (TV_FIRST + 12)
#define TVM_SETITEMA (TV_FIRST + 13)
#define TVM_GETVISIBLECOUNT (TV_FIRST + 16)
#define TVM_HITTEST (TV_FIRST + 17)
#define TVM_SORTCHILDREN (TV_FIRST + 19)
#define TVM_ENSUREVISIBLE (TV_FIRST + 20)
#define TVM_SETITEMHEIGHT (TV_FIRST + 27)
#define TVM_GETITEMHEIGHT (TV_FIRST + 28)
#define TVM_SETBKCOLOR (TV_FIRST + 29)
#define TVM_SETTEXTCOLOR (TV_FIRST + 30)
#define TVM_GETBKCOLOR (TV_FIRST + 31)
#define TVM_GETTEXTCOLOR (TV_FIRST + 32)
#define TVM_GETITEMSTATE (TV_FIRST + 39)
#define TVM_INSERTITEMW (TV_FIRST + 50)
#define TVM_GETITEMW (TV_FIRST + 62)
#define TVM_SETITEMW (TV_FIRST + 63)
#define TVM_INSERTITEM TVM_INSERTITEMW
#define TVM_GETITEM TVM_GETITEMW
#define TVM_SETITEM TVM_SETITEMW
#define TVE_COLLAPSE 0x0001u
#define TVE_EXPAND 0x0002u
// The actions in the low bits are numbers: toggle is 3, which equals collapse and expand together.
// Mask and compare them instead of testing single bits. The two high values are modifiers added to
// an action, as in TVE_COLLAPSE | TVE_COLLAPSERESET, which also removes the child items.
#define TVE_TOGGLE 0x0003u
#define TVE_EXPANDPARTIAL 0x4000u
#define TVE_COLLAPSERESET 0x8000u
// Relations for TVM_GETNEXTITEM, given as plain numbers that cannot be combined. Some of them,
// such as TVGN_CARET and TVGN_DROPHILITE, also tell TVM_SELECTITEM what to set.
#define TVGN_ROOT 0x0000u
#define TVGN_NEXT 0x0001u
#define TVGN_PREVIOUS 0x0002u
#define TVGN_PARENT 0x0003u
#define TVGN_CHILD 0x0004u
#define TVGN_FIRSTVISIBLE 0x0005u
#define TVGN_NEXTVISIBLE 0x0006u
#define TVGN_PREVIOUSVISIBLE 0x0007u
#define TVGN_DROPHILITE 0x0008u
#define TVGN_CARET 0x0009u
#define TVGN_LASTVISIBLE 0x000Au
#define TVIF_TEXT 0x0001u
#define TVIF_IMAGE 0x0002u
#define TVIF_PARAM 0x0004u
#define TVIF_STATE 0x0008u
#define TVIF_HANDLE 0x0010u
#define TVIF_SELECTEDIMAGE 0x0020u
#define TVIF_CHILDREN 0x0040u
#define TVIF_INTEGRAL 0x0080u
#define TVIS_SELECTED 0x0002u
#define TVIS_CUT 0x0004u
#define TVIS_DROPHILITED 0x0008u
#define TVIS_BOLD 0x0010u
#define TVIS_EXPANDED 0x0020u
#define TVIS_EXPANDEDONCE 0x0040u
#define TVIS_EXPANDPARTIAL 0x0080u
#define TVIS_OVERLAYMASK 0x0F00u
#define TVIS_STATEIMAGEMASK 0xF000u
// The same bits as TVIS_STATEIMAGEMASK, so values of one's own kept here collide with state
// images, including those used for check boxes.
#define TVIS_USERMASK 0xF000u
// Marker values that stand in for real handles and must never be followed as pointers. Going
// through intptr_t sign-extends them, so they keep the same meaning in 32-bit and 64-bit builds.
// TVI_ROOT is used as a parent; the next three say where among the siblings to insert.
#define TVI_ROOT (reinterpret_cast<HTREEITEM>(static_cast<intptr_t>(-0x10000)))
#define TVI_FIRST (reinterpret_cast<HTREEITEM>(static_cast<intptr_t>(-0x0FFFF)))
#define TVI_LAST (reinterpret_cast<HTREEITEM>(static_cast<intptr_t>(-0x0FFFE)))
#define TVI_SORT (reinterpret_cast<HTREEITEM>(static_cast<intptr_t>(-0x0FFFD)))
// Tells in the action field of NMTREEVIEW what caused a selection change. Unknown is 0 and covers
// changes made by the program, which helps a handler tell them from the user's.
#define TVC_UNKNOWN 0x0000u
#define TVC_BYMOUSE 0x0001u
#define TVC_BYKEYBOARD 0x0002u
#define TVHT_NOWHERE 0x0001u
#define TVHT_ONITEMICON 0x0002u
#define TVHT_ONITEMLABEL 0x0004u
#define TVHT_ONITEMINDENT 0x0008u
#define TVHT_ONITEMBUTTON 0x0010u
#define TVHT_ONITEMRIGHT 0x0020u
#define TVHT_ONITEMSTATEICON 0x0040u
// Covers the icon, label and state icon, 0x0046 in all. The indent, the expand button and the
// space to the right of the label also belong to an item's row but are left out, so a click there
// does not count as on the item.
#define TVHT_ONITEM (TVHT_ONITEMICON | TVHT_ONITEMLABEL | TVHT_ONITEMSTATEICON)
#define TVHT_ABOVE 0x0100u
#define TVHT_BELOW 0x0200u
#define TVHT_TORIGHT 0x0400u
#define TVHT_TOLEFT 0x0800u
#define TVSIL_NORMAL 0
#define TVSIL_STATE 2
// The mask selects fields by the TVIF_ bits. For get and set calls hItem must name the item, since
// a tree has no indexes to address it by.
struct TVITEM {
    UINT mask;
    HTREEITEM hItem;
    UINT state;
    UINT stateMask;
    LPTSTR pszText;
    int cchTextMax;
    int iImage;
    int iSelectedImage;
    // Tells whether to show an expand button, independently of the children actually present.
    // Setting it to 1 on an empty item allows its children to be added later, when it is first
    // expanded.
    int cChildren;
    LPARAM lParam;
};
using LPTVITEM = TVITEM*;
using TVITEMW = TVITEM;
// Begins with the same fields as TVITEM, in the same order, and adds more after them. That shared
// beginning is what makes the union in TVINSERTSTRUCT work, so a change to one type must be made
// in the other.
struct TVITEMEX {
    UINT mask;
    HTREEITEM hItem;
    UINT state;
    UINT stateMask;
    LPTSTR pszText;
    int cchTextMax;
    int iImage;
    int iSelectedImage;
    int cChildren;
    LPARAM lParam;
    int iIntegral;
    UINT uStateEx;
    HWND hwnd;
    int iExpandedImage;
    int iReserved;
};
struct TVINSERTSTRUCT {
    HTREEITEM hParent;
    HTREEITEM hInsertAfter;
    // Both views start at the same address and agree up to lParam. A caller using only item leaves
    // the extra fields of itemex unset, so their mask bits, such as TVIF_INTEGRAL, must stay
    // clear.
    union {
        TVITEMEX itemex;
        TVITEM item;
    };
};
using LPTVINSERTSTRUCT = TVINSERTSTRUCT*;
struct TVHITTESTINFO {
    POINT pt;
    UINT flags;
    HTREEITEM hItem;
};
using LPTVHITTESTINFO = TVHITTESTINFO*;
// Which parts are filled in depends on the code: a selection change gives both the item left and
// the item entered, while expanding uses itemNew. The meaning of action follows too: TVC_ for
// selection and TVE_ for expanding.
struct NMTREEVIEW {
    NMHDR hdr;
    UINT action;
    TVITEM itemOld;
    TVITEM itemNew;
    POINT ptDrag;
};
using LPNMTREEVIEW = NMTREEVIEW*;
using NM_TREEVIEW = NMTREEVIEW;
struct NMTVKEYDOWN {
    NMHDR hdr;
    WORD wVKey;
    UINT flags;
};
struct NMTVDISPINFO {
    NMHDR hdr;
    TVITEM item;
};
using PFNTVCOMPARE = int (*)(LPARAM lParam1, LPARAM lParam2, LPARAM lParamSort);
#define TVN_SELCHANGINGA (TVN_FIRST - 1)
#define TVN_SELCHANGEDA (TVN_FIRST - 2)
#define TVN_GETDISPINFOA (TVN_FIRST - 3)
#define TVN_ITEMEXPANDINGA (TVN_FIRST - 5)
#define TVN_ITEMEXPANDEDA (TVN_FIRST - 6)
#define TVN_BEGINDRAGA (TVN_FIRST - 7)
#define TVN_DELETEITEMA (TVN_FIRST - 9)
#define TVN_KEYDOWN (TVN_FIRST - 12)
#define TVN_SELCHANGINGW (TVN_FIRST - 50)
#define TVN_SELCHANGEDW (TVN_FIRST - 51)
#define TVN_GETDISPINFOW (TVN_FIRST - 52)
#define TVN_ITEMEXPANDINGW (TVN_FIRST - 54)
#define TVN_ITEMEXPANDEDW (TVN_FIRST - 55)
#define TVN_BEGINDRAGW (TVN_FIRST - 56)
#define TVN_DELETEITEMW (TVN_FIRST - 58)
#define TVN_SELCHANGING TVN_SELCHANGINGW
#define TVN_SELCHANGED TVN_SELCHANGEDW
#define TVN_GETDISPINFO TVN_GETDISPINFOW
#define TVN_ITEMEXPANDING TVN_ITEMEXPANDINGW
#define TVN_ITEMEXPANDED TVN_ITEMEXPANDEDW
#define TVN_BEGINDRAG TVN_BEGINDRAGW
// Arrives for each item being removed, with the item in itemOld. It is the natural place to free
// whatever the item's lParam points to.
#define TVN_DELETEITEM TVN_DELETEITEMW

// ---- trackbar

#define TBS_AUTOTICKS 0x0001u
#define TBS_VERT 0x0002u
#define TBS_HORZ 0x0000u
#define TBS_TOP 0x0004u
#define TBS_BOTTOM 0x0000u
// Top and left share one bit, as do bottom and right with value 0; TBS_VERT decides which pair
// applies. The zero styles are defaults, so their presence shows only as the absence of the other
// bit.
#define TBS_LEFT 0x0004u
#define TBS_RIGHT 0x0000u
#define TBS_BOTH 0x0008u
#define TBS_NOTICKS 0x0010u
#define TBS_ENABLESELRANGE 0x0020u
#define TBS_FIXEDLENGTH 0x0040u
#define TBS_NOTHUMB 0x0080u
#define TBS_TOOLTIPS 0x0100u
#define TBS_REVERSED 0x0200u
#define TBS_DOWNISLEFT 0x0400u
// Trackbar, up-down, progress bar and tooltip messages are all numbered from WM_USER and overlap.
// WM_USER + 1 is TBM_GETRANGEMIN, PBM_SETRANGE or TTM_ACTIVATE depending on the class of the
// window, so sending one to the wrong control runs another command instead of failing.
#define TBM_GETPOS (WM_USER)
#define TBM_GETRANGEMIN (WM_USER + 1)
#define TBM_GETRANGEMAX (WM_USER + 2)
#define TBM_GETTIC (WM_USER + 3)
#define TBM_SETTIC (WM_USER + 4)
#define TBM_SETPOS (WM_USER + 5)
#define TBM_SETRANGE (WM_USER + 6)
#define TBM_SETRANGEMIN (WM_USER + 7)
#define TBM_SETRANGEMAX (WM_USER + 8)
#define TBM_CLEARTICS (WM_USER + 9)
#define TBM_SETSEL (WM_USER + 10)
#define TBM_SETSELSTART (WM_USER + 11)
#define TBM_SETSELEND (WM_USER + 12)
#define TBM_GETPTICS (WM_USER + 14)
#define TBM_GETTICPOS (WM_USER + 15)
#define TBM_GETNUMTICS (WM_USER + 16)
#define TBM_GETSELSTART (WM_USER + 17)
#define TBM_GETSELEND (WM_USER + 18)
#define TBM_CLEARSEL (WM_USER + 19)
#define TBM_SETTICFREQ (WM_USER + 20)
#define TBM_SETPAGESIZE (WM_USER + 21)
#define TBM_GETPAGESIZE (WM_USER + 22)
#define TBM_SETLINESIZE (WM_USER + 23)
#define TBM_GETLINESIZE (WM_USER + 24)
#define TBM_GETTHUMBRECT (WM_USER + 25)
#define TBM_GETCHANNELRECT (WM_USER + 26)
#define TBM_SETTHUMBLENGTH (WM_USER + 27)
#define TBM_GETTHUMBLENGTH (WM_USER + 28)
#define TBM_SETTOOLTIPS (WM_USER + 29)
#define TBM_GETTOOLTIPS (WM_USER + 30)
#define TBM_SETBUDDY (WM_USER + 32)
#define TBM_GETBUDDY (WM_USER + 33)
#define TBM_SETPOSNOTIFY (WM_USER + 34)
// A trackbar reports movement through WM_HSCROLL or WM_VSCROLL with these codes in the low word of
// wParam. Only the two thumb codes carry the position in the high word; for the others, ask with
// TBM_GETPOS.
#define TB_LINEUP 0
#define TB_LINEDOWN 1
#define TB_PAGEUP 2
#define TB_PAGEDOWN 3
#define TB_THUMBPOSITION 4
#define TB_THUMBTRACK 5
#define TB_TOP 6
#define TB_BOTTOM 7
#define TB_ENDTRACK 8
// Values of dwItemSpec in a trackbar's custom draw. They are part numbers, not flags: the channel
// is 3, not ticks plus thumb.
#define TBCD_TICS 0x0001
#define TBCD_THUMB 0x0002
#define TBCD_CHANNEL 0x0003
#define TRBN_THUMBPOSCHANGING (TRBN_FIRST - 1)
struct NMTRBTHUMBPOSCHANGING {
    NMHDR hdr;
    DWORD dwPos;
    int nReason;
};

// ---- up-down

#define UDS_WRAP 0x0001u
#define UDS_SETBUDDYINT 0x0002u
#define UDS_ALIGNRIGHT 0x0004u
#define UDS_ALIGNLEFT 0x0008u
#define UDS_AUTOBUDDY 0x0010u
#define UDS_ARROWKEYS 0x0020u
#define UDS_HORZ 0x0040u
#define UDS_NOTHOUSANDS 0x0080u
#define UDS_HOTTRACK 0x0100u
// The largest limit for the 16-bit messages. UDM_SETRANGE packs both ends into one LPARAM, the
// upper limit in the low word and the lower limit in the high word.
#define UD_MAXVAL 0x7fff
#define UD_MINVAL (-UD_MAXVAL)
#define UDM_SETRANGE (WM_USER + 101)
#define UDM_GETRANGE (WM_USER + 102)
#define UDM_SETPOS (WM_USER + 103)
#define UDM_GETPOS (WM_USER + 104)
#define UDM_SETBUDDY (WM_USER + 105)
#define UDM_GETBUDDY (WM_USER + 106)
#define UDM_SETACCEL (WM_USER + 107)
#define UDM_GETACCEL (WM_USER + 108)
#define UDM_SETBASE (WM_USER + 109)
#define UDM_GETBASE (WM_USER + 110)
// Takes the lower limit in wParam and the upper in lParam, each as a full int. Use this and
// UDM_SETPOS32 for values beyond 32767.
#define UDM_SETRANGE32 (WM_USER + 111)
#define UDM_GETRANGE32 (WM_USER + 112)
#define UDM_SETPOS32 (WM_USER + 113)
#define UDM_GETPOS32 (WM_USER + 114)
#define UDN_DELTAPOS (UDN_FIRST - 1)
// One step of acceleration: after the button has been held for nSec seconds, each move counts
// nInc. A table of them is given in rising order of nSec.
struct UDACCEL {
    UINT nSec;
    UINT nInc;
};
using LPUDACCEL = UDACCEL*;
// Sent before the position changes: iPos is still the old value and iDelta the proposed step, so
// 10 and 1 mean a move to 11. The handler may alter iDelta, or return nonzero to refuse the move.
struct NMUPDOWN {
    NMHDR hdr;
    int iPos;
    int iDelta;
};
using LPNMUPDOWN = NMUPDOWN*;
using NM_UPDOWN = NMUPDOWN;

// ---- progress bar

#define PBS_SMOOTH 0x01u
#define PBS_VERTICAL 0x04u
#define PBS_MARQUEE 0x08u
#define PBS_SMOOTHREVERSE 0x10u
// Packs both limits into 16-bit halves of lParam, the minimum in the low word. PBM_SETRANGE32
// passes them separately and has no such limit.
#define PBM_SETRANGE (WM_USER + 1)
#define PBM_SETPOS (WM_USER + 2)
#define PBM_DELTAPOS (WM_USER + 3)
#define PBM_SETSTEP (WM_USER + 4)
#define PBM_STEPIT (WM_USER + 5)
#define PBM_SETRANGE32 (WM_USER + 6)
#define PBM_GETRANGE (WM_USER + 7)
#define PBM_GETPOS (WM_USER + 8)
#define PBM_SETBARCOLOR (WM_USER + 9)
#define PBM_SETBKCOLOR CCM_SETBKCOLOR
#define PBM_SETMARQUEE (WM_USER + 10)
#define PBM_GETSTEP (WM_USER + 13)
#define PBM_GETBKCOLOR (WM_USER + 14)
#define PBM_GETBARCOLOR (WM_USER + 15)
#define PBM_SETSTATE (WM_USER + 16)
#define PBM_GETSTATE (WM_USER + 17)
// States are numbers from 1 to 3, and paused equals normal | error, so compare with ==.
#define PBST_NORMAL 0x0001
#define PBST_ERROR 0x0002
#define PBST_PAUSED 0x0003
struct PBRANGE {
    int iLow;
    int iHigh;
};
using PPBRANGE = PBRANGE*;

// ---- tab control

#define TCS_SCROLLOPPOSITE 0x0001u
#define TCS_BOTTOM 0x0002u
// The same bit as TCS_BOTTOM: it means the right side only together with TCS_VERTICAL.
#define TCS_RIGHT 0x0002u
#define TCS_MULTISELECT 0x0004u
#define TCS_FLATBUTTONS 0x0008u
#define TCS_FORCEICONLEFT 0x0010u
#define TCS_FORCELABELLEFT 0x0020u
#define TCS_HOTTRACK 0x0040u
#define TCS_VERTICAL 0x0080u
#define TCS_TABS 0x0000u
#define TCS_BUTTONS 0x0100u
#define TCS_SINGLELINE 0x0000u
#define TCS_MULTILINE 0x0200u
// Zero styles such as this one, TCS_TABS and TCS_SINGLELINE name defaults. A test with & always
// gives 0; look for the opposing bit instead.
#define TCS_RIGHTJUSTIFY 0x0000u
#define TCS_FIXEDWIDTH 0x0400u
#define TCS_RAGGEDRIGHT 0x0800u
#define TCS_FOCUSONBUTTONDOWN 0x1000u
#define TCS_OWNERDRAWFIXED 0x2000u
#define TCS_TOOLTIPS 0x4000u
#define TCS_FOCUSNEVER 0x8000u
#define TCM_FIRST 0x1300u
#define TCM_GETIMAGELIST (TCM_FIRST + 2)
#define TCM_SETIMAGELIST (TCM_FIRST + 3)
#define TCM_GETITEMCOUNT (TCM_FIRST + 4)
#define TCM_GETITEMA (TCM_FIRST + 5)
#define TCM_SETITEMA (TCM_FIRST + 6)
#define TCM_INSERTITEMA (TCM_FIRST + 7)
#define TCM_DELETEITEM (TCM_FIRST + 8)
#define TCM_DELETEALLITEMS (TCM_FIRST + 9)
#define TCM_GETITEMRECT (TCM_FIRST + 10)
#define TCM_GETCURSEL (TCM_FIRST + 11)
#define TCM_SETCURSEL (TCM_FIRST + 12)
#define TCM_HITTEST (TCM_FIRST + 13)
#define TCM_SETITEMEXTRA (TCM_FIRST + 14)
#define TCM_ADJUSTRECT (TCM_FIRST + 40)
#define TCM_SETITEMSIZE (TCM_FIRST + 41)
#define TCM_REMOVEIMAGE (TCM_FIRST + 42)
#define TCM_SETPADDING (TCM_FIRST + 43)
#define TCM_GETROWCOUNT (TCM_FIRST + 44)
#define TCM_GETCURFOCUS (TCM_FIRST + 47)
#define TCM_SETCURFOCUS (TCM_FIRST + 48)
#define TCM_SETMINTABWIDTH (TCM_FIRST + 49)
#define TCM_GETITEMW (TCM_FIRST + 60)
#define TCM_SETITEMW (TCM_FIRST + 61)
#define TCM_INSERTITEMW (TCM_FIRST + 62)
#define TCM_GETITEM TCM_GETITEMW
#define TCM_SETITEM TCM_SETITEMW
#define TCM_INSERTITEM TCM_INSERTITEMW
#define TCIF_TEXT 0x0001u
#define TCIF_IMAGE 0x0002u
#define TCIF_RTLREADING 0x0004u
// Here the parameter bit is 0x0008, while LVIF_PARAM and TVIF_PARAM are 0x0004. That value means
// TCIF_RTLREADING for a tab, so a mask copied from list or tree code would leave lParam unset.
#define TCIF_PARAM 0x0008u
#define TCIF_STATE 0x0010u
#define TCHT_NOWHERE 0x0001u
#define TCHT_ONITEMICON 0x0002u
#define TCHT_ONITEMLABEL 0x0004u
#define TCHT_ONITEM (TCHT_ONITEMICON | TCHT_ONITEMLABEL)
// There is no index inside, unlike LVITEM: the tab's position goes in wParam of the message.
struct TCITEM {
    UINT mask;
    DWORD dwState;
    DWORD dwStateMask;
    LPTSTR pszText;
    int cchTextMax;
    int iImage;
    LPARAM lParam;
};
using LPTCITEM = TCITEM*;
using TCITEMW = TCITEM;
struct TCHITTESTINFO {
    POINT pt;
    UINT flags;
};
using LPTCHITTESTINFO = TCHITTESTINFO*;
#define TCN_KEYDOWN (TCN_FIRST - 0)
#define TCN_SELCHANGE (TCN_FIRST - 1)
// Sent while the old tab is still current, so its page can be checked or saved; returning TRUE
// keeps the selection where it is. TCN_SELCHANGE follows once the new tab is current, and that is
// the time to switch pages.
#define TCN_SELCHANGING (TCN_FIRST - 2)

// ---- tooltips

#define TTS_ALWAYSTIP 0x01u
#define TTS_NOPREFIX 0x02u
#define TTS_NOANIMATE 0x10u
#define TTS_NOFADE 0x20u
#define TTS_BALLOON 0x40u
#define TTS_CLOSE 0x80u
// Says that uId holds a window handle instead of a number chosen by the application. The tool is
// then that whole window, and rect is not used.
#define TTF_IDISHWND 0x0001u
#define TTF_CENTERTIP 0x0002u
#define TTF_RTLREADING 0x0004u
// Lets the tooltip watch the tool window's mouse messages by itself. Without it, the owner must
// pass them on with TTM_RELAYEVENT or the tip never appears.
#define TTF_SUBCLASS 0x0010u
#define TTF_TRACK 0x0020u
#define TTF_ABSOLUTE 0x0080u
#define TTF_TRANSPARENT 0x0100u
#define TTF_PARSELINKS 0x1000u
#define TTDT_AUTOMATIC 0
#define TTDT_RESHOW 1
#define TTDT_AUTOPOP 2
#define TTDT_INITIAL 3
#define TTM_ACTIVATE (WM_USER + 1)
#define TTM_SETDELAYTIME (WM_USER + 3)
#define TTM_ADDTOOLA (WM_USER + 4)
#define TTM_DELTOOLA (WM_USER + 5)
#define TTM_NEWTOOLRECTA (WM_USER + 6)
#define TTM_RELAYEVENT (WM_USER + 7)
#define TTM_GETTOOLINFOA (WM_USER + 8)
#define TTM_SETTOOLINFOA (WM_USER + 9)
#define TTM_GETTEXTA (WM_USER + 11)
#define TTM_UPDATETIPTEXTA (WM_USER + 12)
#define TTM_GETTOOLCOUNT (WM_USER + 13)
#define TTM_TRACKACTIVATE (WM_USER + 17)
#define TTM_TRACKPOSITION (WM_USER + 18)
#define TTM_SETTIPBKCOLOR (WM_USER + 19)
#define TTM_SETTIPTEXTCOLOR (WM_USER + 20)
#define TTM_GETDELAYTIME (WM_USER + 21)
#define TTM_SETMAXTIPWIDTH (WM_USER + 24)
#define TTM_GETMAXTIPWIDTH (WM_USER + 25)
#define TTM_POP (WM_USER + 28)
#define TTM_UPDATE (WM_USER + 29)
#define TTM_POPUP (WM_USER + 34)
#define TTM_ADDTOOLW (WM_USER + 50)
#define TTM_DELTOOLW (WM_USER + 51)
#define TTM_NEWTOOLRECTW (WM_USER + 52)
#define TTM_GETTOOLINFOW (WM_USER + 53)
#define TTM_SETTOOLINFOW (WM_USER + 54)
#define TTM_GETTEXTW (WM_USER + 56)
#define TTM_UPDATETIPTEXTW (WM_USER + 57)
#define TTM_ADDTOOL TTM_ADDTOOLW
#define TTM_DELTOOL TTM_DELTOOLW
#define TTM_NEWTOOLRECT TTM_NEWTOOLRECTW
#define TTM_GETTOOLINFO TTM_GETTOOLINFOW
#define TTM_SETTOOLINFO TTM_SETTOOLINFOW
#define TTM_GETTEXT TTM_GETTEXTW
#define TTM_UPDATETIPTEXT TTM_UPDATETIPTEXTW
// A tool is identified by hwnd and uId together. Later calls to change, query or delete it must
// repeat both exactly as they were added, including the TTF_IDISHWND form of uId. Set cbSize to
// the size of the structure before each use.
struct TOOLINFO {
    UINT cbSize;
    UINT uFlags;
    HWND hwnd;
    UINT_PTR uId;
    RECT rect;
    HINSTANCE hinst;
    LPTSTR lpszText;
    LPARAM lParam;
    void* lpReserved;
};
using LPTOOLINFO = TOOLINFO*;
using TTTOOLINFO = TOOLINFO;
using TOOLINFOW = TOOLINFO;
#define TTN_GETDISPINFOA (TTN_FIRST - 0)
#define TTN_SHOW (TTN_FIRST - 1)
#define TTN_POP (TTN_FIRST - 2)
#define TTN_GETDISPINFOW (TTN_FIRST - 10)
#define TTN_GETDISPINFO TTN_GETDISPINFOW
#define TTN_NEEDTEXT TTN_GETDISPINFO
#define TTN_NEEDTEXTA TTN_GETDISPINFOA
#define TTN_NEEDTEXTW TTN_GETDISPINFOW
// The answer to TTN_GETDISPINFO can be given by pointing lpszText at text that outlives the call,
// by copying short text into szText, or by naming a string resource through hinst.
struct NMTTDISPINFO {
    NMHDR hdr;
    LPTSTR lpszText;
    // Holds 79 bytes and the terminator. In UTF-8 that can be far fewer than 79 characters, and a
    // cut must not fall inside a multi-byte sequence.
    char szText[80];
    HINSTANCE hinst;
    UINT uFlags;
    LPARAM lParam;
};
using LPNMTTDISPINFO = NMTTDISPINFO*;
using TOOLTIPTEXT = NMTTDISPINFO;

// ---- image lists

#define ILC_MASK 0x00000001u
#define ILC_COLOR 0x00000000u
// The colour values form one field, with the number equal to the bit depth: ILC_COLOR24 is 0x18,
// or 24. They share bits (0x18 contains ILC_COLOR8 and ILC_COLOR16), so take the field out with
// 0xFE and compare it. ILC_MASK is bit 0, outside the field.
#define ILC_COLORDDB 0x000000FEu
#define ILC_COLOR4 0x00000004u
#define ILC_COLOR8 0x00000008u
#define ILC_COLOR16 0x00000010u
#define ILC_COLOR24 0x00000018u
#define ILC_COLOR32 0x00000020u
#define ILC_PALETTE 0x00000800u
#define ILC_MIRROR 0x00002000u
#define ILD_NORMAL 0x00000000u
#define ILD_TRANSPARENT 0x00000001u
#define ILD_MASK 0x00000010u
#define ILD_IMAGE 0x00000020u
#define ILD_BLEND25 0x00000002u
#define ILD_BLEND50 0x00000004u
#define ILD_OVERLAYMASK 0x00000F00u
#define ILD_SELECTED ILD_BLEND50
#define ILD_FOCUS ILD_BLEND25
#define ILD_BLEND ILD_BLEND50
// The same shift as INDEXTOOVERLAYMASK, for draw styles, but without the cast, so the result keeps
// the type of the argument. Overlay 1 becomes 0x100, within ILD_OVERLAYMASK.
#define INDEXTOOVERLAYMASK_IL(i) ((i) << 8)
// The two bitmaps still belong to the image list; the caller must not delete them. They hold many
// images, and rcImage tells where the requested one lies.
struct IMAGEINFO {
    HBITMAP hbmImage;
    HBITMAP hbmMask;
    int Unused1;
    int Unused2;
    RECT rcImage;
};
using LPIMAGEINFO = IMAGEINFO*;

// Images are 32-bit with alpha; a mask (ILC_MASK) makes the masked pixels transparent.
HIMAGELIST ImageList_Create(int cx, int cy, UINT flags, int cInitial, int cGrow);
BOOL ImageList_Destroy(HIMAGELIST himl);
int ImageList_GetImageCount(HIMAGELIST himl);
BOOL ImageList_SetImageCount(HIMAGELIST himl, UINT uNewCount);
// A bitmap may hold several images side by side; the result is the index of the first.
int ImageList_Add(HIMAGELIST himl, HBITMAP hbmImage, HBITMAP hbmMask);
// Takes the transparent area from a colour in the bitmap instead of a separate mask bitmap, for
// pictures drawn on a plain key colour.
int ImageList_AddMasked(HIMAGELIST himl, HBITMAP hbmImage, COLORREF crMask);
// An index of -1 appends the icon instead of replacing an image. The list copies the picture, so
// the caller keeps the icon and still has to destroy it.
int ImageList_ReplaceIcon(HIMAGELIST himl, int i, HICON hicon);
int ImageList_AddIcon(HIMAGELIST himl, HICON hicon);
BOOL ImageList_Replace(HIMAGELIST himl, int i, HBITMAP hbmImage, HBITMAP hbmMask);
BOOL ImageList_Remove(HIMAGELIST himl, int i);   // -1 removes all
BOOL ImageList_RemoveAll(HIMAGELIST himl);
BOOL ImageList_GetIconSize(HIMAGELIST himl, int* cx, int* cy);
BOOL ImageList_SetIconSize(HIMAGELIST himl, int cx, int cy);
BOOL ImageList_GetImageInfo(HIMAGELIST himl, int i, IMAGEINFO* pImageInfo);
COLORREF ImageList_SetBkColor(HIMAGELIST himl, COLORREF clrBk);
COLORREF ImageList_GetBkColor(HIMAGELIST himl);
BOOL ImageList_Draw(HIMAGELIST himl, int i, HDC hdcDst, int x, int y, UINT fStyle);
BOOL ImageList_DrawEx(HIMAGELIST himl, int i, HDC hdcDst, int x, int y, int dx, int dy, COLORREF rgbBk,
                      COLORREF rgbFg, UINT fStyle);
// Builds a new icon from the image, which the caller must release with DestroyIcon.
HICON ImageList_GetIcon(HIMAGELIST himl, int i, UINT flags);
HICON ImageList_ExtractIcon(HINSTANCE hi, HIMAGELIST himl, int i);
HIMAGELIST ImageList_Duplicate(HIMAGELIST himl);
// A strip bitmap of the resources cut into images cx wide; crMask (not CLR_NONE) is transparent.
HIMAGELIST ImageList_LoadImage(HINSTANCE hi, LPCTSTR lpbmp, int cx, int cGrow, COLORREF crMask, UINT uType,
                               UINT uFlags);
HIMAGELIST ImageList_LoadBitmap(HINSTANCE hi, LPCTSTR lpbmp, int cx, int cGrow, COLORREF crMask);

// A bitmap of the resources whose colours are replaced: each pixel of exactly a "from" colour
// takes its "to" colour. Without a map, black, dark grey, light grey and white become the button
// text, shadow, face and highlight colours.
struct COLORMAP {
    COLORREF from;
    COLORREF to;
};
using LPCOLORMAP = COLORMAP*;
#define CMB_MASKED 0x02
// The caller owns the resulting bitmap and releases it with DeleteObject. The system colours are
// taken at the time of the call, so a later change of colour scheme needs a new bitmap. iNumMaps
// is the number of entries in lpColorMap.
HBITMAP CreateMappedBitmap(HINSTANCE hInstance, INT_PTR idBitmap, UINT wFlags, LPCOLORMAP lpColorMap, int iNumMaps);

// The drag image: one image of one list shown over the screen (a window stays locked for the
// drag: positions are relative to its window rectangle, a null window is the screen).
BOOL ImageList_BeginDrag(HIMAGELIST himlTrack, int iTrack, int dxHotspot, int dyHotspot);
// Shows the image after ImageList_BeginDrag has chosen it. Each enter needs a matching
// ImageList_DragLeave for the same window, made before ImageList_EndDrag.
BOOL ImageList_DragEnter(HWND hwndLock, int x, int y);
BOOL ImageList_DragMove(int x, int y);
BOOL ImageList_DragLeave(HWND hwndLock);
// Hides or shows the image without ending the drag. Hide it before repainting what lies beneath,
// such as a drop highlight, and show it again afterwards, or the image leaves traces.
BOOL ImageList_DragShowNolock(BOOL fShow);
void ImageList_EndDrag();

// ---- message helpers

inline int ListView_GetItemCount(HWND w) { return static_cast<int>(SendMessage(w, LVM_GETITEMCOUNT, 0, 0)); }
// The position comes from iItem inside the structure, which is why wParam is 0. Use the returned
// index afterwards, since sorting or a position past the end can put the item elsewhere; -1 means
// failure.
inline int ListView_InsertItem(HWND w, const LVITEM* i)
{
    return static_cast<int>(SendMessage(w, LVM_INSERTITEM, 0, reinterpret_cast<LPARAM>(i)));
}
// Items after the deleted one move down by one. When deleting several, go from the highest index
// to the lowest, or some are skipped.
inline BOOL ListView_DeleteItem(HWND w, int i) { return static_cast<BOOL>(SendMessage(w, LVM_DELETEITEM, i, 0)); }
inline BOOL ListView_DeleteAllItems(HWND w) { return static_cast<BOOL>(SendMessage(w, LVM_DELETEALLITEMS, 0, 0)); }
inline BOOL ListView_GetItem(HWND w, LVITEM* i) { return static_cast<BOOL>(SendMessage(w, LVM_GETITEM, 0, reinterpret_cast<LPARAM>(i))); }
inline BOOL ListView_SetItem(HWND w, const LVITEM* i) { return static_cast<BOOL>(SendMessage(w, LVM_SETITEM, 0, reinterpret_cast<LPARAM>(i))); }
// Searches after item i, not including it, so -1 starts at the beginning. To walk the selection,
// start with -1, pass each result back in with LVNI_SELECTED and stop at -1. The flags fit in the
// low word, as the highest LVNI_ bit is 0x0800.
inline int ListView_GetNextItem(HWND w, int i, UINT flags)
{
    return static_cast<int>(SendMessage(w, LVM_GETNEXTITEM, static_cast<WPARAM>(i), MAKELPARAM(flags, 0)));
}
// Changes only the bits in mask. Passing LVIS_SELECTED in both arguments selects; passing state 0
// with the same mask deselects. An index of -1 applies the change to all items, so (w, -1, 0,
// LVIS_SELECTED) clears the selection.
inline void ListView_SetItemState(HWND w, int i, UINT state, UINT mask)
{
    LVITEM item{};
    item.stateMask = mask;
    item.state = state;
    SendMessage(w, LVM_SETITEMSTATE, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&item));
}
inline UINT ListView_GetItemState(HWND w, int i, UINT mask)
{
    return static_cast<UINT>(SendMessage(w, LVM_GETITEMSTATE, static_cast<WPARAM>(i), mask));
}
// A check box is a state image: 1 is the empty box and 2 the ticked one. TRUE therefore sends
// 0x2000 and FALSE 0x1000 under the mask 0xF000, leaving selection and focus alone.
inline void ListView_SetCheckState(HWND w, int i, BOOL check)
{
    ListView_SetItemState(w, i, INDEXTOSTATEIMAGEMASK(check ? 2 : 1), LVIS_STATEIMAGEMASK);
}
// Undoes the coding above: 0x2000 >> 12 is 2, less 1 gives TRUE, and 0x1000 gives FALSE. An item
// with no state image gives 0 - 1, which arrives as -1 and counts as true in a plain condition.
inline BOOL ListView_GetCheckState(HWND w, int i)
{
    return static_cast<BOOL>((ListView_GetItemState(w, i, LVIS_STATEIMAGEMASK) >> 12) - 1);
}
inline void ListView_SetItemText(HWND w, int i, int sub, LPCTSTR text)
{
    LVITEM item{};
    item.iSubItem = sub;
    // The cast is needed because LVITEM also serves for reading, where pszText is a buffer to be
    // written. Setting text only reads it.
    item.pszText = const_cast<LPTSTR>(text);
    SendMessage(w, LVM_SETITEMTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&item));
}
// The caller provides the buffer; max is its full size, terminator included, and longer text is
// cut to fit. The length reported by the message is dropped here, so a caller that must detect
// cutting sends LVM_GETITEMTEXT itself.
inline void ListView_GetItemText(HWND w, int i, int sub, LPTSTR text, int max)
{
    LVITEM item{};
    item.iSubItem = sub;
    item.pszText = text;
    item.cchTextMax = max;
    SendMessage(w, LVM_GETITEMTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&item));
}
inline int ListView_InsertColumn(HWND w, int i, const LVCOLUMN* c)
{
    return static_cast<int>(SendMessage(w, LVM_INSERTCOLUMN, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(c)));
}
inline BOOL ListView_SetColumnWidth(HWND w, int i, int cx)
{
    // The width travels in the low 16 bits, so the special value LVSCW_AUTOSIZE (-1) is sent as
    // 0xFFFF and is read back as a signed 16-bit number.
    return static_cast<BOOL>(SendMessage(w, LVM_SETCOLUMNWIDTH, static_cast<WPARAM>(i), MAKELPARAM(cx, 0)));
}
// Passes a mask of 0, which means that all extended styles are replaced. To add one style and keep
// the rest, use the Ex form below with that style in both arguments.
inline DWORD ListView_SetExtendedListViewStyle(HWND w, DWORD style)
{
    return static_cast<DWORD>(SendMessage(w, LVM_SETEXTENDEDLISTVIEWSTYLE, 0, static_cast<LPARAM>(style)));
}
inline DWORD ListView_SetExtendedListViewStyleEx(HWND w, DWORD mask, DWORD style)
{
    return static_cast<DWORD>(SendMessage(w, LVM_SETEXTENDEDLISTVIEWSTYLE, mask, static_cast<LPARAM>(style)));
}
inline DWORD ListView_GetExtendedListViewStyle(HWND w)
{
    return static_cast<DWORD>(SendMessage(w, LVM_GETEXTENDEDLISTVIEWSTYLE, 0, 0));
}
inline HWND ListView_GetHeader(HWND w) { return reinterpret_cast<HWND>(SendMessage(w, LVM_GETHEADER, 0, 0)); }
inline BOOL ListView_EnsureVisible(HWND w, int i, BOOL partial)
{
    return static_cast<BOOL>(SendMessage(w, LVM_ENSUREVISIBLE, static_cast<WPARAM>(i), MAKELPARAM(partial, 0)));
}
inline UINT ListView_GetSelectedCount(HWND w) { return static_cast<UINT>(SendMessage(w, LVM_GETSELECTEDCOUNT, 0, 0)); }
inline BOOL ListView_GetItemRect(HWND w, int i, RECT* rc, int code)
{
    // The left field works in both directions: it carries the LVIR_ code to the control and then
    // receives the result. It must be set again before each call, which is why this is done here
    // and not left to the caller.
    if (rc)
        rc->left = code;
    return static_cast<BOOL>(SendMessage(w, LVM_GETITEMRECT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(rc)));
}
inline int ListView_HitTest(HWND w, LVHITTESTINFO* info)
{
    return static_cast<int>(SendMessage(w, LVM_HITTEST, 0, reinterpret_cast<LPARAM>(info)));
}
inline BOOL ListView_Scroll(HWND w, int dx, int dy) { return static_cast<BOOL>(SendMessage(w, LVM_SCROLL, static_cast<WPARAM>(dx), dy)); }
inline int ListView_GetTopIndex(HWND w) { return static_cast<int>(SendMessage(w, LVM_GETTOPINDEX, 0, 0)); }
inline int ListView_GetCountPerPage(HWND w) { return static_cast<int>(SendMessage(w, LVM_GETCOUNTPERPAGE, 0, 0)); }
// Returns the list assigned before, or null. The control does not destroy that one, so its owner
// must, unless it is used elsewhere.
inline HIMAGELIST ListView_SetImageList(HWND w, HIMAGELIST l, int which)
{
    return reinterpret_cast<HIMAGELIST>(SendMessage(w, LVM_SETIMAGELIST, static_cast<WPARAM>(which), reinterpret_cast<LPARAM>(l)));
}
inline BOOL ListView_SortItems(HWND w, PFNLVCOMPARE f, LPARAM l)
{
    // The two arguments cross over: the caller's value l goes in wParam and the function in
    // lParam. The value comes back as the third argument of each comparison, typically carrying
    // the column and direction.
    return static_cast<BOOL>(SendMessage(w, LVM_SORTITEMS, static_cast<WPARAM>(l), reinterpret_cast<LPARAM>(f)));
}
// Returns a new image list that the caller destroys after the drag, and stores the image's upper
// left corner in pt. Subtracting that corner from the mouse position gives the hot spot for
// ImageList_BeginDrag.
inline HIMAGELIST ListView_CreateDragImage(HWND w, int i, LPPOINT pt)
{
    return reinterpret_cast<HIMAGELIST>(SendMessage(w, LVM_CREATEDRAGIMAGE, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(pt)));
}
inline int Header_GetItemCount(HWND w) { return static_cast<int>(SendMessage(w, HDM_GETITEMCOUNT, 0, 0)); }
inline BOOL Header_GetItem(HWND w, int i, HDITEM* h)
{
    return static_cast<BOOL>(SendMessage(w, HDM_GETITEM, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(h)));
}
inline HTREEITEM TreeView_InsertItem(HWND w, const TVINSERTSTRUCT* s)
{
    return reinterpret_cast<HTREEITEM>(SendMessage(w, TVM_INSERTITEM, 0, reinterpret_cast<LPARAM>(s)));
}
// The relation goes in wParam and the starting item in lParam. Null comes back when there is no
// such item, which ends a walk over siblings or up through parents.
inline HTREEITEM TreeView_GetNextItem(HWND w, HTREEITEM h, UINT code)
{
    return reinterpret_cast<HTREEITEM>(SendMessage(w, TVM_GETNEXTITEM, code, reinterpret_cast<LPARAM>(h)));
}
inline HTREEITEM TreeView_GetChild(HWND w, HTREEITEM h) { return TreeView_GetNextItem(w, h, TVGN_CHILD); }
inline HTREEITEM TreeView_GetNextSibling(HWND w, HTREEITEM h) { return TreeView_GetNextItem(w, h, TVGN_NEXT); }
inline HTREEITEM TreeView_GetPrevSibling(HWND w, HTREEITEM h) { return TreeView_GetNextItem(w, h, TVGN_PREVIOUS); }
inline HTREEITEM TreeView_GetParent(HWND w, HTREEITEM h) { return TreeView_GetNextItem(w, h, TVGN_PARENT); }
// The root and the selection belong to the tree as a whole, so no starting item is given.
inline HTREEITEM TreeView_GetRoot(HWND w) { return TreeView_GetNextItem(w, nullptr, TVGN_ROOT); }
inline HTREEITEM TreeView_GetSelection(HWND w) { return TreeView_GetNextItem(w, nullptr, TVGN_CARET); }
// The code decides the effect: TVGN_CARET moves the selection, TVGN_DROPHILITE only marks a drop
// target, and TVGN_FIRSTVISIBLE scrolls. A null item clears the selection or the drop mark.
inline BOOL TreeView_Select(HWND w, HTREEITEM h, UINT code)
{
    return static_cast<BOOL>(SendMessage(w, TVM_SELECTITEM, code, reinterpret_cast<LPARAM>(h)));
}
inline BOOL TreeView_SelectItem(HWND w, HTREEITEM h) { return TreeView_Select(w, h, TVGN_CARET); }
inline BOOL TreeView_Expand(HWND w, HTREEITEM h, UINT code)
{
    return static_cast<BOOL>(SendMessage(w, TVM_EXPAND, code, reinterpret_cast<LPARAM>(h)));
}
inline BOOL TreeView_GetItem(HWND w, TVITEM* i) { return static_cast<BOOL>(SendMessage(w, TVM_GETITEM, 0, reinterpret_cast<LPARAM>(i))); }
inline BOOL TreeView_SetItem(HWND w, const TVITEM* i) { return static_cast<BOOL>(SendMessage(w, TVM_SETITEM, 0, reinterpret_cast<LPARAM>(i))); }
// Removes the item with everything below it, so handles kept for its descendants become invalid as
// well.
inline BOOL TreeView_DeleteItem(HWND w, HTREEITEM h)
{
    return static_cast<BOOL>(SendMessage(w, TVM_DELETEITEM, 0, reinterpret_cast<LPARAM>(h)));
}
inline BOOL TreeView_DeleteAllItems(HWND w) { return TreeView_DeleteItem(w, TVI_ROOT); }
inline UINT TreeView_GetCount(HWND w) { return static_cast<UINT>(SendMessage(w, TVM_GETCOUNT, 0, 0)); }
inline BOOL TreeView_EnsureVisible(HWND w, HTREEITEM h)
{
    return static_cast<BOOL>(SendMessage(w, TVM_ENSUREVISIBLE, 0, reinterpret_cast<LPARAM>(h)));
}
inline int TabCtrl_GetItemCount(HWND w) { return static_cast<int>(SendMessage(w, TCM_GETITEMCOUNT, 0, 0)); }
inline int TabCtrl_GetCurSel(HWND w) { return static_cast<int>(SendMessage(w, TCM_GETCURSEL, 0, 0)); }
// Returns the tab selected before, or -1. It sends neither TCN_SELCHANGING nor TCN_SELCHANGE, so
// the caller must switch the visible page itself.
inline int TabCtrl_SetCurSel(HWND w, int i) { return static_cast<int>(SendMessage(w, TCM_SETCURSEL, static_cast<WPARAM>(i), 0)); }
inline int TabCtrl_InsertItem(HWND w, int i, const TCITEM* t)
{
    return static_cast<int>(SendMessage(w, TCM_INSERTITEM, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(t)));
}
inline BOOL TabCtrl_GetItem(HWND w, int i, TCITEM* t)
{
    return static_cast<BOOL>(SendMessage(w, TCM_GETITEM, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(t)));
}
inline BOOL TabCtrl_GetItemRect(HWND w, int i, RECT* rc)
{
    return static_cast<BOOL>(SendMessage(w, TCM_GETITEMRECT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(rc)));
}
// Converts the rectangle in place. With larger TRUE, a display area becomes the window size needed
// around it; with FALSE, a window rectangle shrinks to the area left for the page. The result
// depends on the tabs, so insert them first.
inline void TabCtrl_AdjustRect(HWND w, BOOL larger, RECT* rc)
{
    SendMessage(w, TCM_ADJUSTRECT, static_cast<WPARAM>(larger), reinterpret_cast<LPARAM>(rc));
}
