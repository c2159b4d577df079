/*
 * Wraps the common controls so that a method call becomes a window message, with the arguments
 * packed into WPARAM and LPARAM and the answer cast back. The state of a control therefore lives
 * in its window, which has to exist before these methods are of use. Convenience overloads fill a
 * zeroed structure and pass it to the overload that sends it. CImageList works differently: it
 * owns a handle and calls the ImageList functions on it. The list, tree and tab controls exchange
 * image lists with it as raw handles, turned back into objects by FromHandle.
 */
#pragma once
// The class library's common controls: trackbar, up-down, progress bar, list, header, tree and
// tab controls, tooltips, rich edit and image lists. Like the standard controls they add no data
// to CWnd (but for the image list and the rich edit's stream), so a CWnd of such a control can be
// used as its class.

#include "ui/AfxWin.h"
#include "ui/RichEdit.h"

// Exists only to give POSITION a pointer type of its own. CListCtrl stores a row number plus one
// in such a pointer, so it must never be dereferenced.
struct __POSITION {};
using POSITION = __POSITION*;

// Owner of one image list handle. Whatever m_hImageList holds when the object dies is destroyed
// with it, so a handle that must live on has to be taken out with Detach first.
class CImageList : public CObject {
public:
    CImageList() = default;
    ~CImageList() override { DeleteImageList(); }
    // Two objects holding the same handle would both destroy it, so copying is ruled out.
    CImageList(const CImageList&) = delete;
    CImageList& operator=(const CImageList&) = delete;
    HIMAGELIST m_hImageList = nullptr;
    operator HIMAGELIST() const { return m_hImageList; }
    HIMAGELIST GetSafeHandle() const;
    static CImageList* FromHandle(HIMAGELIST h);
    // Takes over h without destroying a list that is already held, so release that one first with
    // DeleteImageList or Detach. A null h is stored as well and reported as FALSE, which is how
    // both Create overloads pass on a failed creation.
    BOOL Attach(HIMAGELIST h)
    {
        m_hImageList = h;
        return h != nullptr;
    }
    // Gives up ownership: the member becomes null, so the destructor leaves the returned handle
    // alone and the caller has to destroy it.
    HIMAGELIST Detach() { return std::exchange(m_hImageList, nullptr); }
    BOOL Create(int cx, int cy, UINT nFlags, int nInitial, int nGrow) { return Attach(ImageList_Create(cx, cy, nFlags, nInitial, nGrow)); }
    BOOL Create(UINT nBitmapID, int cx, int nGrow, COLORREF crMask)
    {
        // MAKEINTRESOURCE wraps the numeric id in the pointer-typed name parameter. crMask is the
        // colour whose pixels become transparent.
        return Attach(ImageList_LoadBitmap(nullptr, MAKEINTRESOURCE(nBitmapID), cx, nGrow, crMask));
    }
    BOOL DeleteImageList()
    {
        if (!m_hImageList)
            return FALSE;
        // Detach clears the member before the handle is destroyed, so a second call, or the
        // destructor after an explicit delete, finds null and does nothing.
        return ImageList_Destroy(Detach());
    }
    int GetImageCount() const { return ImageList_GetImageCount(m_hImageList); }
    BOOL SetImageCount(UINT n) { return ImageList_SetImageCount(m_hImageList, n); }
    int Add(CBitmap* bitmap, CBitmap* mask)
    {
        // The mask is optional and goes on as null when left out; the bitmap has to be given.
        return ImageList_Add(m_hImageList, static_cast<HBITMAP>(bitmap->GetSafeHandle()), mask ? static_cast<HBITMAP>(mask->GetSafeHandle()) : nullptr);
    }
    int Add(CBitmap* bitmap, COLORREF crMask) { return ImageList_AddMasked(m_hImageList, static_cast<HBITMAP>(bitmap->GetSafeHandle()), crMask); }
    int Add(HICON icon) { return ImageList_AddIcon(m_hImageList, icon); }
    // ImageList_ReplaceIcon answers with the image index or -1. Index 0 is a success too, hence
    // the comparison instead of a plain conversion to BOOL.
    BOOL Replace(int i, HICON icon) { return ImageList_ReplaceIcon(m_hImageList, i, icon) >= 0; }
    BOOL Remove(int i) { return ImageList_Remove(m_hImageList, i); }
    BOOL DeleteAll() { return ImageList_RemoveAll(m_hImageList); }
    HICON ExtractIcon(int i) { return ImageList_ExtractIcon(nullptr, m_hImageList, i); }
    COLORREF SetBkColor(COLORREF c) { return ImageList_SetBkColor(m_hImageList, c); }
    COLORREF GetBkColor() const { return ImageList_GetBkColor(m_hImageList); }
    BOOL GetImageInfo(int i, IMAGEINFO* info) const { return ImageList_GetImageInfo(m_hImageList, i, info); }
    BOOL Draw(CDC* pDC, int i, POINT p, UINT nStyle) { return ImageList_Draw(m_hImageList, i, pDC->GetSafeHdc(), p.x, p.y, nStyle); }
    // Starts a drag with image i, hotSpot being the cursor's offset inside the image. The usual
    // order is BeginDrag, DragEnter, DragMove for each mouse move, DragLeave and EndDrag. The
    // later steps are static because only one drag image exists at a time and it belongs to no
    // particular list object.
    BOOL BeginDrag(int i, CPoint hotSpot) { return ImageList_BeginDrag(m_hImageList, i, hotSpot.x, hotSpot.y); }
    // The point is relative to the upper left corner of pWndLock's whole window, borders included,
    // not to its client area. DragMove takes its point in the same coordinates.
    static BOOL DragEnter(CWnd* pWndLock, CPoint p) { return ImageList_DragEnter(pWndLock->GetSafeHwnd(), p.x, p.y); }
    static BOOL DragMove(CPoint p) { return ImageList_DragMove(p.x, p.y); }
    static BOOL DragLeave(CWnd* pWndLock) { return ImageList_DragLeave(pWndLock->GetSafeHwnd()); }
    // Hides or shows the drag image without ending the drag, so that a window beneath it can be
    // repainted without leaving traces.
    static BOOL DragShowNolock(BOOL show) { return ImageList_DragShowNolock(show); }
    static void EndDrag() { ImageList_EndDrag(); }
};

class CSliderCtrl : public CWnd {
public:
    BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id) { return CWnd::Create(TRACKBAR_CLASS, nullptr, style, rect, parent, id); }
    int GetLineSize() const { return static_cast<int>(SendMessage(TBM_GETLINESIZE)); }
    int SetLineSize(int n) { return static_cast<int>(SendMessage(TBM_SETLINESIZE, 0, n)); }
    int GetPageSize() const { return static_cast<int>(SendMessage(TBM_GETPAGESIZE)); }
    int SetPageSize(int n) { return static_cast<int>(SendMessage(TBM_SETPAGESIZE, 0, n)); }
    int GetRangeMax() const { return static_cast<int>(SendMessage(TBM_GETRANGEMAX)); }
    int GetRangeMin() const { return static_cast<int>(SendMessage(TBM_GETRANGEMIN)); }
    void GetRange(int& minPos, int& maxPos) const
    {
        minPos = GetRangeMin();
        maxPos = GetRangeMax();
    }
    void SetRangeMin(int n, BOOL redraw = FALSE) { SendMessage(TBM_SETRANGEMIN, redraw, n); }
    void SetRangeMax(int n, BOOL redraw = FALSE) { SendMessage(TBM_SETRANGEMAX, redraw, n); }
    // The lower end is set without a redraw, so the control repaints at most once, when the upper
    // end follows. Two messages are used because the single TBM_SETRANGE packs both ends into
    // 16-bit halves, which would cut larger values.
    void SetRange(int minPos, int maxPos, BOOL redraw = FALSE)
    {
        SendMessage(TBM_SETRANGEMIN, FALSE, minPos);
        SendMessage(TBM_SETRANGEMAX, redraw, maxPos);
    }
    void GetSelection(int& minPos, int& maxPos) const
    {
        minPos = static_cast<int>(SendMessage(TBM_GETSELSTART));
        maxPos = static_cast<int>(SendMessage(TBM_GETSELEND));
    }
    // As in SetRange, only the second message asks for a redraw, so the half-changed selection is
    // not painted.
    void SetSelection(int minPos, int maxPos)
    {
        SendMessage(TBM_SETSELSTART, FALSE, minPos);
        SendMessage(TBM_SETSELEND, TRUE, maxPos);
    }
    void ClearSel(BOOL redraw = FALSE) { SendMessage(TBM_CLEARSEL, redraw); }
    void GetChannelRect(LPRECT r) const { SendMessage(TBM_GETCHANNELRECT, 0, reinterpret_cast<LPARAM>(r)); }
    void GetThumbRect(LPRECT r) const { SendMessage(TBM_GETTHUMBRECT, 0, reinterpret_cast<LPARAM>(r)); }
    int GetPos() const { return static_cast<int>(SendMessage(TBM_GETPOS)); }
    // TRUE makes the control move the drawn thumb as well as store the position.
    void SetPos(int n) { SendMessage(TBM_SETPOS, TRUE, n); }
    UINT GetNumTics() const { return static_cast<UINT>(SendMessage(TBM_GETNUMTICS)); }
    DWORD* GetTicArray() const { return reinterpret_cast<DWORD*>(SendMessage(TBM_GETPTICS)); }
    int GetTic(int i) const { return static_cast<int>(SendMessage(TBM_GETTIC, static_cast<WPARAM>(i))); }
    int GetTicPos(int i) const { return static_cast<int>(SendMessage(TBM_GETTICPOS, static_cast<WPARAM>(i))); }
    BOOL SetTic(int n) { return static_cast<BOOL>(SendMessage(TBM_SETTIC, 0, n)); }
    void SetTicFreq(int n) { SendMessage(TBM_SETTICFREQ, static_cast<WPARAM>(n)); }
    void ClearTics(BOOL redraw = FALSE) { SendMessage(TBM_CLEARTICS, redraw); }
    // The flag picks the side: TRUE for the buddy left of or above the trackbar, FALSE for the one
    // right of or below it. The answer is the window that had that place before.
    CWnd* SetBuddy(CWnd* buddy, BOOL left = TRUE)
    {
        return FromHandle(reinterpret_cast<HWND>(SendMessage(TBM_SETBUDDY, left, reinterpret_cast<LPARAM>(buddy->GetSafeHwnd()))));
    }
    CWnd* GetBuddy(BOOL left = TRUE) const { return FromHandle(reinterpret_cast<HWND>(SendMessage(TBM_GETBUDDY, left))); }
    int GetThumbLength() const { return static_cast<int>(SendMessage(TBM_GETTHUMBLENGTH)); }
    void SetThumbLength(int n) { SendMessage(TBM_SETTHUMBLENGTH, static_cast<WPARAM>(n)); }
};

// Offers positions and ranges in two forms. The older messages pack values into 16-bit halves and
// suit -32768 to 32767; the methods ending in 32 carry full integers and are needed beyond that.
class CSpinButtonCtrl : public CWnd {
public:
    BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id) { return CWnd::Create(UPDOWN_CLASS, nullptr, style, rect, parent, id); }
    BOOL SetAccel(int n, UDACCEL* accel) { return static_cast<BOOL>(SendMessage(UDM_SETACCEL, static_cast<WPARAM>(n), reinterpret_cast<LPARAM>(accel))); }
    UINT GetAccel(int n, UDACCEL* accel) const { return static_cast<UINT>(SendMessage(UDM_GETACCEL, static_cast<WPARAM>(n), reinterpret_cast<LPARAM>(accel))); }
    int SetBase(int base) { return static_cast<int>(SendMessage(UDM_SETBASE, static_cast<WPARAM>(base))); }
    UINT GetBase() const { return static_cast<UINT>(SendMessage(UDM_GETBASE)); }
    CWnd* SetBuddy(CWnd* buddy) { return FromHandle(reinterpret_cast<HWND>(SendMessage(UDM_SETBUDDY, reinterpret_cast<WPARAM>(buddy->GetSafeHwnd())))); }
    CWnd* GetBuddy() const { return FromHandle(reinterpret_cast<HWND>(SendMessage(UDM_GETBUDDY))); }
    // The previous position comes back in the low word, and the cast to short restores its sign.
    // For example, -5 arrives as 0xFFFB, which would read as 65531 without the cast.
    int SetPos(int n) { return static_cast<short>(LOWORD(SendMessage(UDM_SETPOS, 0, MAKELPARAM(n, 0)))); }
    // The position in the low word; the high word is non-zero when the buddy's text is no number.
    int GetPos() const { return static_cast<int>(SendMessage(UDM_GETPOS)); }
    int SetPos32(int n) { return static_cast<int>(SendMessage(UDM_SETPOS32, 0, n)); }
    int GetPos32(LPBOOL error = nullptr) const { return static_cast<int>(SendMessage(UDM_GETPOS32, 0, reinterpret_cast<LPARAM>(error))); }
    // The upper limit goes into the low word and the lower into the high word, the reverse of
    // CProgressCtrl::SetRange. For -10 to 10 the packed value is 0xFFF6000A. Swapping the two
    // would turn the control's direction round.
    void SetRange(short lower, short upper) { SendMessage(UDM_SETRANGE, 0, MAKELPARAM(upper, lower)); }
    void SetRange32(int lower, int upper) { SendMessage(UDM_SETRANGE32, static_cast<WPARAM>(lower), upper); }
    DWORD GetRange() const { return static_cast<DWORD>(SendMessage(UDM_GETRANGE)); }
    // Undoes the packing of SetRange. The casts to short matter for negative limits: a high word
    // of 0xFFF6 is 65526 as a WORD but -10 as a short.
    void GetRange(int& lower, int& upper) const
    {
        const auto r = static_cast<DWORD>(SendMessage(UDM_GETRANGE));
        lower = static_cast<short>(HIWORD(r));
        upper = static_cast<short>(LOWORD(r));
    }
    // The control writes through both pointers, so no unpacking is needed and the limits keep
    // their full 32 bits.
    void GetRange32(int& lower, int& upper) const { SendMessage(UDM_GETRANGE32, reinterpret_cast<WPARAM>(&lower), reinterpret_cast<LPARAM>(&upper)); }
};

class CProgressCtrl : public CWnd {
public:
    BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id) { return CWnd::Create(PROGRESS_CLASS, nullptr, style, rect, parent, id); }
    // Here the lower limit is in the low word, unlike in the up-down control. Both must fit in 16
    // bits; SetRange32 takes larger ones.
    void SetRange(short lower, short upper) { SendMessage(PBM_SETRANGE, 0, MAKELPARAM(lower, upper)); }
    void SetRange32(int lower, int upper) { SendMessage(PBM_SETRANGE32, static_cast<WPARAM>(lower), upper); }
    void GetRange(int& lower, int& upper) const
    {
        PBRANGE r{};
        // The return value carries only one of the limits, picked by the WPARAM, so both are read
        // from the structure, which the control fills when it is given one.
        SendMessage(PBM_GETRANGE, FALSE, reinterpret_cast<LPARAM>(&r));
        lower = r.iLow;
        upper = r.iHigh;
    }
    int GetPos() const { return static_cast<int>(SendMessage(PBM_GETPOS)); }
    int SetPos(int n) { return static_cast<int>(SendMessage(PBM_SETPOS, static_cast<WPARAM>(n))); }
    // Moves relative to the current position and returns the old one. StepIt does the same with
    // the amount set by SetStep.
    int OffsetPos(int n) { return static_cast<int>(SendMessage(PBM_DELTAPOS, static_cast<WPARAM>(n))); }
    int SetStep(int n) { return static_cast<int>(SendMessage(PBM_SETSTEP, static_cast<WPARAM>(n))); }
    int StepIt() { return static_cast<int>(SendMessage(PBM_STEPIT)); }
    COLORREF SetBarColor(COLORREF c) { return static_cast<COLORREF>(SendMessage(PBM_SETBARCOLOR, 0, static_cast<LPARAM>(c))); }
    COLORREF SetBkColor(COLORREF c) { return static_cast<COLORREF>(SendMessage(PBM_SETBKCOLOR, 0, static_cast<LPARAM>(c))); }
    BOOL SetMarquee(BOOL on, UINT interval) { return static_cast<BOOL>(SendMessage(PBM_SETMARQUEE, on, interval)); }
    int SetState(int state) { return static_cast<int>(SendMessage(PBM_SETSTATE, static_cast<WPARAM>(state))); }
};

// Has no Create of its own: CListCtrl::GetHeaderCtrl supplies the header that a list view makes
// for itself. In GetItem and SetItem the mask of the HDITEM decides which fields count, so the
// caller must set it beforehand.
class CHeaderCtrl : public CWnd {
public:
    int GetItemCount() const { return static_cast<int>(SendMessage(HDM_GETITEMCOUNT)); }
    BOOL GetItem(int i, HDITEM* item) const { return static_cast<BOOL>(SendMessage(HDM_GETITEM, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(item))); }
    BOOL SetItem(int i, HDITEM* item) { return static_cast<BOOL>(SendMessage(HDM_SETITEM, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(item))); }
    int InsertItem(int i, HDITEM* item) { return static_cast<int>(SendMessage(HDM_INSERTITEM, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(item))); }
    BOOL DeleteItem(int i) { return static_cast<BOOL>(SendMessage(HDM_DELETEITEM, static_cast<WPARAM>(i))); }
    BOOL GetItemRect(int i, LPRECT r) const { return static_cast<BOOL>(SendMessage(HDM_GETITEMRECT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(r))); }
};

// Rows are addressed by a zero-based index that shifts when rows are inserted, deleted or sorted,
// so an index should not be kept across such changes. Column 0 of a row is the item itself and
// higher subitem numbers are its further columns.
class CListCtrl : public CWnd {
public:
    BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id) { return CWnd::Create(WC_LISTVIEW, nullptr, style, rect, parent, id); }
    COLORREF GetBkColor() const { return static_cast<COLORREF>(SendMessage(LVM_GETBKCOLOR)); }
    BOOL SetBkColor(COLORREF c) { return static_cast<BOOL>(SendMessage(LVM_SETBKCOLOR, 0, static_cast<LPARAM>(c))); }
    COLORREF GetTextColor() const { return static_cast<COLORREF>(SendMessage(LVM_GETTEXTCOLOR)); }
    BOOL SetTextColor(COLORREF c) { return static_cast<BOOL>(SendMessage(LVM_SETTEXTCOLOR, 0, static_cast<LPARAM>(c))); }
    COLORREF GetTextBkColor() const { return static_cast<COLORREF>(SendMessage(LVM_GETTEXTBKCOLOR)); }
    BOOL SetTextBkColor(COLORREF c) { return static_cast<BOOL>(SendMessage(LVM_SETTEXTBKCOLOR, 0, static_cast<LPARAM>(c))); }
    CImageList* GetImageList(int which) const { return CImageList::FromHandle(reinterpret_cast<HIMAGELIST>(SendMessage(LVM_GETIMAGELIST, static_cast<WPARAM>(which)))); }
    // Only the raw handle is passed on, so the CImageList object still owns it and would destroy
    // it in its destructor. Keep the object alive while the control draws from the list, or Detach
    // the handle from it. The answer is the list used before in that role.
    CImageList* SetImageList(CImageList* list, int which)
    {
        return CImageList::FromHandle(reinterpret_cast<HIMAGELIST>(
            SendMessage(LVM_SETIMAGELIST, static_cast<WPARAM>(which), reinterpret_cast<LPARAM>(list->GetSafeHandle()))));
    }
    int GetItemCount() const { return static_cast<int>(SendMessage(LVM_GETITEMCOUNT)); }
    BOOL SetItemCount(int n) { return static_cast<BOOL>(SendMessage(LVM_SETITEMCOUNT, static_cast<WPARAM>(n))); }
    BOOL GetItem(LVITEM* item) const { return static_cast<BOOL>(SendMessage(LVM_GETITEM, 0, reinterpret_cast<LPARAM>(item))); }
    BOOL SetItem(const LVITEM* item) { return static_cast<BOOL>(SendMessage(LVM_SETITEM, 0, reinterpret_cast<LPARAM>(item))); }
    // Only the fields named in mask count, so the others may be passed as zero or null. The text
    // loses its const because LVITEM uses one pointer for reading and writing; setting an item
    // only reads it.
    BOOL SetItem(int i, int sub, UINT mask, LPCTSTR text, int image, UINT state, UINT stateMask, LPARAM lParam)
    {
        LVITEM item{};
        item.mask = mask;
        item.iItem = i;
        item.iSubItem = sub;
        item.pszText = const_cast<LPTSTR>(text);
        item.iImage = image;
        item.state = state;
        item.stateMask = stateMask;
        item.lParam = lParam;
        return SetItem(&item);
    }
    // Returns the index the row really got, or -1 on failure. In a list that sorts itself this can
    // differ from the requested one, so use the result for later calls on the row.
    int InsertItem(const LVITEM* item) { return static_cast<int>(SendMessage(LVM_INSERTITEM, 0, reinterpret_cast<LPARAM>(item))); }
    int InsertItem(int i, LPCTSTR text) { return InsertItem(LVIF_TEXT, i, text, 0, 0, 0, 0); }
    int InsertItem(int i, LPCTSTR text, int image) { return InsertItem(LVIF_TEXT | LVIF_IMAGE, i, text, 0, 0, image, 0); }
    // The mask comes first here, before the index, unlike in SetItem. No subitem is taken because
    // an insertion always makes a whole row; the texts of further columns are set afterwards with
    // SetItemText.
    int InsertItem(UINT mask, int i, LPCTSTR text, UINT state, UINT stateMask, int image, LPARAM lParam)
    {
        LVITEM item{};
        item.mask = mask;
        item.iItem = i;
        item.pszText = const_cast<LPTSTR>(text);
        item.state = state;
        item.stateMask = stateMask;
        item.iImage = image;
        item.lParam = lParam;
        return InsertItem(&item);
    }
    BOOL DeleteItem(int i) { return static_cast<BOOL>(SendMessage(LVM_DELETEITEM, static_cast<WPARAM>(i))); }
    BOOL DeleteAllItems() { return static_cast<BOOL>(SendMessage(LVM_DELETEALLITEMS)); }
    UINT GetItemState(int i, UINT mask) const { return static_cast<UINT>(SendMessage(LVM_GETITEMSTATE, static_cast<WPARAM>(i), mask)); }
    // This message takes the row from WPARAM and looks only at state and stateMask, so no item
    // mask is set. Bits outside mask stay as they are. Passing LVIS_SELECTED as state with
    // LVIS_SELECTED | LVIS_FOCUSED as mask selects the row and takes the focus off it. An index of
    // -1 addresses every row.
    BOOL SetItemState(int i, UINT state, UINT mask)
    {
        LVITEM item{};
        item.state = state;
        item.stateMask = mask;
        return static_cast<BOOL>(SendMessage(LVM_SETITEMSTATE, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&item)));
    }
    BOOL SetItemState(int i, LVITEM* item) { return static_cast<BOOL>(SendMessage(LVM_SETITEMSTATE, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(item))); }
    CString GetItemText(int i, int sub) const;
    // n is the size of the buffer including the terminator; longer text is cut to fit. The row
    // travels in WPARAM, so only the column is put into the structure.
    int GetItemText(int i, int sub, LPTSTR text, int n) const
    {
        LVITEM item{};
        item.iSubItem = sub;
        item.pszText = text;
        item.cchTextMax = n;
        return static_cast<int>(SendMessage(LVM_GETITEMTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&item)));
    }
    BOOL SetItemText(int i, int sub, LPCTSTR text)
    {
        LVITEM item{};
        item.iSubItem = sub;
        item.pszText = const_cast<LPTSTR>(text);
        return static_cast<BOOL>(SendMessage(LVM_SETITEMTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&item)));
    }
    // The structure starts zeroed, so a row that cannot be read yields 0, which looks the same as
    // a stored 0.
    DWORD_PTR GetItemData(int i) const
    {
        LVITEM item{};
        item.mask = LVIF_PARAM;
        item.iItem = i;
        GetItem(&item);
        return static_cast<DWORD_PTR>(item.lParam);
    }
    // LVIF_PARAM alone is in the mask, so the null text and the zeros passed along do not touch
    // the rest of the row.
    BOOL SetItemData(int i, DWORD_PTR data) { return SetItem(i, 0, LVIF_PARAM, nullptr, 0, 0, 0, static_cast<LPARAM>(data)); }
    // The search starts after row i, so -1 includes row 0. The result is -1 when no row matches.
    int GetNextItem(int i, int flags) const { return static_cast<int>(SendMessage(LVM_GETNEXTITEM, static_cast<WPARAM>(i), flags)); }
    // A position is the row number plus one, so that the "none found" answer of -1 becomes null
    // while row 0 becomes 1 and stays non-null. Loops can then run until the position is null.
    POSITION GetFirstSelectedItemPosition() const
    {
        return reinterpret_cast<POSITION>(static_cast<DWORD_PTR>(1 + GetNextItem(-1, LVNI_SELECTED)));
    }
    // Returns the row held in pos and moves pos to the next selected one. With rows 0 and 4
    // selected pos starts as 1; the first call returns 0 and leaves 5, the second returns 4 and
    // leaves null. The caller must not pass a null pos, which would return -1 and start again from
    // the top.
    int GetNextSelectedItem(POSITION& pos) const
    {
        const int old = static_cast<int>(reinterpret_cast<DWORD_PTR>(pos)) - 1;
        // The next row is looked up before the caller handles the returned one. If the loop body
        // deletes that row, the number in pos is one too high, so collect the rows first or
        // restart from the beginning.
        pos = reinterpret_cast<POSITION>(static_cast<DWORD_PTR>(1 + GetNextItem(old, LVNI_SELECTED)));
        return old;
    }
    UINT GetSelectedCount() const { return static_cast<UINT>(SendMessage(LVM_GETSELECTEDCOUNT)); }
    int GetSelectionMark() const { return static_cast<int>(SendMessage(LVM_GETSELECTIONMARK)); }
    int SetSelectionMark(int i) { return static_cast<int>(SendMessage(LVM_SETSELECTIONMARK, 0, i)); }
    BOOL GetItemRect(int i, LPRECT r, UINT code) const
    {
        // The rectangle is input as well as output: the control reads from left which part is
        // wanted, such as the icon or the label, and then overwrites it with the result.
        r->left = static_cast<LONG>(code);
        return static_cast<BOOL>(SendMessage(LVM_GETITEMRECT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(r)));
    }
    // The request travels inside the rectangle: top holds the column number and left the wanted
    // part, so both are set before sending. The cast passes the address of the RECT base, which is
    // the type the message expects.
    BOOL GetSubItemRect(int i, int sub, int area, CRect& r) const
    {
        r.top = sub;
        r.left = area;
        return static_cast<BOOL>(SendMessage(LVM_GETSUBITEMRECT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(static_cast<RECT*>(&r))));
    }
    int HitTest(LVHITTESTINFO* info) const { return static_cast<int>(SendMessage(LVM_HITTEST, 0, reinterpret_cast<LPARAM>(info))); }
    // The point is in client coordinates. The result is the row, or -1 when none is hit; flags, if
    // wanted, tells which part of the row or which side of the list the point fell on.
    int HitTest(CPoint p, UINT* flags = nullptr) const
    {
        LVHITTESTINFO info{};
        info.pt = p;
        const int r = HitTest(&info);
        if (flags)
            *flags = info.flags;
        return r;
    }
    int SubItemHitTest(LVHITTESTINFO* info) { return static_cast<int>(SendMessage(LVM_SUBITEMHITTEST, 0, reinterpret_cast<LPARAM>(info))); }
    BOOL EnsureVisible(int i, BOOL partialOK) { return static_cast<BOOL>(SendMessage(LVM_ENSUREVISIBLE, static_cast<WPARAM>(i), partialOK)); }
    BOOL Scroll(CSize size) { return static_cast<BOOL>(SendMessage(LVM_SCROLL, static_cast<WPARAM>(size.cx), size.cy)); }
    BOOL RedrawItems(int first, int last) { return static_cast<BOOL>(SendMessage(LVM_REDRAWITEMS, static_cast<WPARAM>(first), last)); }
    BOOL Update(int i) { return static_cast<BOOL>(SendMessage(LVM_UPDATE, static_cast<WPARAM>(i))); }
    int GetTopIndex() const { return static_cast<int>(SendMessage(LVM_GETTOPINDEX)); }
    int GetCountPerPage() const { return static_cast<int>(SendMessage(LVM_GETCOUNTPERPAGE)); }
    BOOL GetViewRect(LPRECT r) const { return static_cast<BOOL>(SendMessage(LVM_GETVIEWRECT, 0, reinterpret_cast<LPARAM>(r))); }
    BOOL GetOrigin(LPPOINT p) const { return static_cast<BOOL>(SendMessage(LVM_GETORIGIN, 0, reinterpret_cast<LPARAM>(p))); }
    // The search begins after start, so the default of -1 covers the list from its first row.
    int FindItem(LVFINDINFO* info, int start = -1) const { return static_cast<int>(SendMessage(LVM_FINDITEM, static_cast<WPARAM>(start), reinterpret_cast<LPARAM>(info))); }
    int GetStringWidth(LPCTSTR s) const { return static_cast<int>(SendMessage(LVM_GETSTRINGWIDTH, 0, reinterpret_cast<LPARAM>(s))); }
    // The callback receives the stored item data of two rows, not their indexes, so rows need
    // useful data set before sorting. SortItemsEx passes the indexes instead. In both messages the
    // caller's data goes in WPARAM and the function in LPARAM, the reverse of the parameter order
    // here.
    BOOL SortItems(PFNLVCOMPARE fn, DWORD_PTR data) { return static_cast<BOOL>(SendMessage(LVM_SORTITEMS, static_cast<WPARAM>(data), reinterpret_cast<LPARAM>(fn))); }
    BOOL SortItemsEx(PFNLVCOMPARE fn, DWORD_PTR data) { return static_cast<BOOL>(SendMessage(LVM_SORTITEMSEX, static_cast<WPARAM>(data), reinterpret_cast<LPARAM>(fn))); }
    int InsertColumn(int i, const LVCOLUMN* col) { return static_cast<int>(SendMessage(LVM_INSERTCOLUMN, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(col))); }
    // A width or subItem of -1 means "not given": its mask bit stays off and the control uses its
    // own default. For example, a width of 80 with no subItem sends the text, format and width
    // bits and leaves the subitem field unread.
    int InsertColumn(int i, LPCTSTR heading, int format = LVCFMT_LEFT, int width = -1, int subItem = -1)
    {
        LVCOLUMN col{};
        col.mask = LVCF_TEXT | LVCF_FMT;
        col.pszText = const_cast<LPTSTR>(heading);
        col.fmt = format;
        if (width != -1) {
            col.mask |= LVCF_WIDTH;
            col.cx = width;
        }
        if (subItem != -1) {
            col.mask |= LVCF_SUBITEM;
            col.iSubItem = subItem;
        }
        // Passing a pointer picks the LVCOLUMN overload, so this does not call itself.
        return InsertColumn(i, &col);
    }
    BOOL DeleteColumn(int i) { return static_cast<BOOL>(SendMessage(LVM_DELETECOLUMN, static_cast<WPARAM>(i))); }
    BOOL GetColumn(int i, LVCOLUMN* col) const { return static_cast<BOOL>(SendMessage(LVM_GETCOLUMN, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(col))); }
    BOOL SetColumn(int i, const LVCOLUMN* col) { return static_cast<BOOL>(SendMessage(LVM_SETCOLUMN, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(col))); }
    int GetColumnWidth(int i) const { return static_cast<int>(SendMessage(LVM_GETCOLUMNWIDTH, static_cast<WPARAM>(i))); }
    // The width sits in the low word alone, so a special value such as LVSCW_AUTOSIZE, which is
    // -1, reaches the control as 0xFFFF.
    BOOL SetColumnWidth(int i, int cx) { return static_cast<BOOL>(SendMessage(LVM_SETCOLUMNWIDTH, static_cast<WPARAM>(i), MAKELPARAM(cx, 0))); }
    // The downcast depends on CHeaderCtrl adding no data members; a member added there would be
    // read from beyond a plain CWnd. GetEditControl relies on the same of CEdit.
    CHeaderCtrl* GetHeaderCtrl() const { return static_cast<CHeaderCtrl*>(FromHandle(reinterpret_cast<HWND>(SendMessage(LVM_GETHEADER)))); }
    DWORD GetExtendedStyle() const { return static_cast<DWORD>(SendMessage(LVM_GETEXTENDEDLISTVIEWSTYLE)); }
    // A WPARAM of 0 makes the given value replace the whole set of extended styles. To add one
    // style, combine it with the result of GetExtendedStyle first.
    DWORD SetExtendedStyle(DWORD style) { return static_cast<DWORD>(SendMessage(LVM_SETEXTENDEDLISTVIEWSTYLE, 0, static_cast<LPARAM>(style))); }
    // The check box is a state image whose number lies in bits 12 to 15: 1 is unchecked and 2 is
    // checked. A state of 0x2000 gives 2 - 1 = 1, so TRUE; 0x1000 gives 0. With no state image the
    // unsigned subtraction wraps to a huge number, which is not 1 either, so the answer is FALSE.
    BOOL GetCheck(int i) const { return ((GetItemState(i, LVIS_STATEIMAGEMASK) >> 12) - 1) == 1; }
    // Writes what GetCheck reads: image 2 becomes 0x2000 and image 1 becomes 0x1000. The mask
    // limits the change to these bits, so selection and focus stay untouched.
    BOOL SetCheck(int i, BOOL check = TRUE) { return SetItemState(i, INDEXTOSTATEIMAGEMASK(check ? 2 : 1), LVIS_STATEIMAGEMASK); }
    CEdit* GetEditControl() const { return static_cast<CEdit*>(FromHandle(reinterpret_cast<HWND>(SendMessage(LVM_GETEDITCONTROL)))); }
    // The caller owns the list returned (one image of the item).
    CImageList* CreateDragImage(int i, LPPOINT upperLeft);
    BOOL Arrange(UINT code) { return static_cast<BOOL>(SendMessage(LVM_ARRANGE, code)); }
};

// Nodes are addressed by handles, not indexes. A handle stays valid while other nodes come and go,
// but not after its own node or one of its ancestors is deleted.
class CTreeCtrl : public CWnd {
public:
    BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id) { return CWnd::Create(WC_TREEVIEW, nullptr, style, rect, parent, id); }
    HTREEITEM InsertItem(LPTVINSERTSTRUCT is) { return reinterpret_cast<HTREEITEM>(SendMessage(TVM_INSERTITEM, 0, reinterpret_cast<LPARAM>(is))); }
    // With the defaults the node becomes the last one at the top level.
    HTREEITEM InsertItem(LPCTSTR text, HTREEITEM parent = TVI_ROOT, HTREEITEM after = TVI_LAST)
    {
        TVINSERTSTRUCT is{};
        is.hParent = parent;
        is.hInsertAfter = after;
        is.item.mask = TVIF_TEXT;
        is.item.pszText = const_cast<LPTSTR>(text);
        return InsertItem(&is);
    }
    // A node has one image for its normal state and one for when it is selected. Both have mask
    // bits of their own, so pass the same number twice if the picture should not change.
    HTREEITEM InsertItem(LPCTSTR text, int image, int selectedImage, HTREEITEM parent = TVI_ROOT, HTREEITEM after = TVI_LAST)
    {
        TVINSERTSTRUCT is{};
        is.hParent = parent;
        is.hInsertAfter = after;
        is.item.mask = TVIF_TEXT | TVIF_IMAGE | TVIF_SELECTEDIMAGE;
        is.item.pszText = const_cast<LPTSTR>(text);
        is.item.iImage = image;
        is.item.iSelectedImage = selectedImage;
        return InsertItem(&is);
    }
    BOOL DeleteItem(HTREEITEM item) { return static_cast<BOOL>(SendMessage(TVM_DELETEITEM, 0, reinterpret_cast<LPARAM>(item))); }
    // TVI_ROOT is not a real node; deleting it removes the whole tree.
    BOOL DeleteAllItems() { return DeleteItem(TVI_ROOT); }
    BOOL Expand(HTREEITEM item, UINT code) { return static_cast<BOOL>(SendMessage(TVM_EXPAND, code, reinterpret_cast<LPARAM>(item))); }
    UINT GetCount() const { return static_cast<UINT>(SendMessage(TVM_GETCOUNT)); }
    UINT GetIndent() const { return static_cast<UINT>(SendMessage(TVM_GETINDENT)); }
    void SetIndent(UINT n) { SendMessage(TVM_SETINDENT, n); }
    CImageList* GetImageList(int which) const { return CImageList::FromHandle(reinterpret_cast<HIMAGELIST>(SendMessage(TVM_GETIMAGELIST, static_cast<WPARAM>(which)))); }
    // Passes the raw handle only, so the same lifetime rule holds as in CListCtrl::SetImageList.
    CImageList* SetImageList(CImageList* list, int which)
    {
        return CImageList::FromHandle(reinterpret_cast<HIMAGELIST>(
            SendMessage(TVM_SETIMAGELIST, static_cast<WPARAM>(which), reinterpret_cast<LPARAM>(list->GetSafeHandle()))));
    }
    // The code names the relation to follow, and the named helpers below differ only in that code.
    // Those that pass nullptr ask about the tree as a whole. To visit the children of a node, call
    // GetChildItem once and then GetNextSiblingItem until it returns null.
    HTREEITEM GetNextItem(HTREEITEM item, UINT code) const
    {
        return reinterpret_cast<HTREEITEM>(SendMessage(TVM_GETNEXTITEM, code, reinterpret_cast<LPARAM>(item)));
    }
    HTREEITEM GetChildItem(HTREEITEM item) const { return GetNextItem(item, TVGN_CHILD); }
    HTREEITEM GetNextSiblingItem(HTREEITEM item) const { return GetNextItem(item, TVGN_NEXT); }
    HTREEITEM GetPrevSiblingItem(HTREEITEM item) const { return GetNextItem(item, TVGN_PREVIOUS); }
    HTREEITEM GetParentItem(HTREEITEM item) const { return GetNextItem(item, TVGN_PARENT); }
    HTREEITEM GetFirstVisibleItem() const { return GetNextItem(nullptr, TVGN_FIRSTVISIBLE); }
    HTREEITEM GetNextVisibleItem(HTREEITEM item) const { return GetNextItem(item, TVGN_NEXTVISIBLE); }
    HTREEITEM GetSelectedItem() const { return GetNextItem(nullptr, TVGN_CARET); }
    HTREEITEM GetDropHilightItem() const { return GetNextItem(nullptr, TVGN_DROPHILITE); }
    HTREEITEM GetRootItem() const { return GetNextItem(nullptr, TVGN_ROOT); }
    // The structure starts zeroed, so a node that cannot be read counts as having no children.
    BOOL ItemHasChildren(HTREEITEM item) const
    {
        TVITEM tv{};
        tv.mask = TVIF_CHILDREN;
        tv.hItem = item;
        GetItem(&tv);
        return tv.cChildren != 0;
    }
    BOOL Select(HTREEITEM item, UINT code) { return static_cast<BOOL>(SendMessage(TVM_SELECTITEM, code, reinterpret_cast<LPARAM>(item))); }
    BOOL SelectItem(HTREEITEM item) { return Select(item, TVGN_CARET); }
    BOOL SelectDropTarget(HTREEITEM item) { return Select(item, TVGN_DROPHILITE); }
    BOOL GetItem(TVITEM* item) const { return static_cast<BOOL>(SendMessage(TVM_GETITEM, 0, reinterpret_cast<LPARAM>(item))); }
    BOOL SetItem(TVITEM* item) { return static_cast<BOOL>(SendMessage(TVM_SETITEM, 0, reinterpret_cast<LPARAM>(item))); }
    CString GetItemText(HTREEITEM item) const;
    BOOL SetItemText(HTREEITEM item, LPCTSTR text)
    {
        TVITEM tv{};
        tv.mask = TVIF_TEXT;
        tv.hItem = item;
        tv.pszText = const_cast<LPTSTR>(text);
        return SetItem(&tv);
    }
    // As in CListCtrl, 0 comes back both for a stored 0 and for a node that cannot be read.
    DWORD_PTR GetItemData(HTREEITEM item) const
    {
        TVITEM tv{};
        tv.mask = TVIF_PARAM;
        tv.hItem = item;
        GetItem(&tv);
        return static_cast<DWORD_PTR>(tv.lParam);
    }
    BOOL SetItemData(HTREEITEM item, DWORD_PTR data)
    {
        TVITEM tv{};
        tv.mask = TVIF_PARAM;
        tv.hItem = item;
        tv.lParam = static_cast<LPARAM>(data);
        return SetItem(&tv);
    }
    UINT GetItemState(HTREEITEM item, UINT mask) const
    {
        // The answer is masked again because the control may return more state bits than were
        // asked for; callers can therefore test the result for non-zero.
        return static_cast<UINT>(SendMessage(TVM_GETITEMSTATE, reinterpret_cast<WPARAM>(item), mask)) & mask;
    }
    // Unlike the list version this goes through SetItem, so the structure itself has to name the
    // node and set TVIF_STATE; without that bit the state fields would be ignored.
    BOOL SetItemState(HTREEITEM item, UINT state, UINT mask)
    {
        TVITEM tv{};
        tv.mask = TVIF_STATE;
        tv.hItem = item;
        tv.state = state;
        tv.stateMask = mask;
        return SetItem(&tv);
    }
    // The node's handle travels in the rectangle's own memory: it is stored at the start, where
    // the control reads it, and the result is written over it. On FALSE, for instance for a node
    // inside a collapsed parent, r may still hold bits of the handle and must not be used.
    // textOnly limits the result to the label instead of the whole line.
    BOOL GetItemRect(HTREEITEM item, LPRECT r, BOOL textOnly) const
    {
        *reinterpret_cast<HTREEITEM*>(r) = item;
        return static_cast<BOOL>(SendMessage(TVM_GETITEMRECT, textOnly, reinterpret_cast<LPARAM>(r)));
    }
    UINT GetVisibleCount() const { return static_cast<UINT>(SendMessage(TVM_GETVISIBLECOUNT)); }
    HTREEITEM HitTest(TVHITTESTINFO* info) const { return reinterpret_cast<HTREEITEM>(SendMessage(TVM_HITTEST, 0, reinterpret_cast<LPARAM>(info))); }
    // Returns null when the point, in client coordinates, is on no node. The flags tell, for
    // example, the expand button from the label.
    HTREEITEM HitTest(CPoint p, UINT* flags = nullptr) const
    {
        TVHITTESTINFO info{};
        info.pt = p;
        HTREEITEM r = HitTest(&info);
        if (flags)
            *flags = info.flags;
        return r;
    }
    BOOL SortChildren(HTREEITEM item) { return static_cast<BOOL>(SendMessage(TVM_SORTCHILDREN, 0, reinterpret_cast<LPARAM>(item))); }
    BOOL EnsureVisible(HTREEITEM item) { return static_cast<BOOL>(SendMessage(TVM_ENSUREVISIBLE, 0, reinterpret_cast<LPARAM>(item))); }
    SHORT SetItemHeight(SHORT h) { return static_cast<SHORT>(SendMessage(TVM_SETITEMHEIGHT, static_cast<WPARAM>(h))); }
    SHORT GetItemHeight() const { return static_cast<SHORT>(SendMessage(TVM_GETITEMHEIGHT)); }
    // Returns the previous colour, whereas the setter of the same name in CListCtrl returns only
    // success or failure.
    COLORREF SetBkColor(COLORREF c) { return static_cast<COLORREF>(SendMessage(TVM_SETBKCOLOR, 0, static_cast<LPARAM>(c))); }
    COLORREF SetTextColor(COLORREF c) { return static_cast<COLORREF>(SendMessage(TVM_SETTEXTCOLOR, 0, static_cast<LPARAM>(c))); }
};

// The control draws just the tabs and an empty display area. Showing the page that belongs to a
// tab, and placing it with AdjustRect, is left to the owner.
class CTabCtrl : public CWnd {
public:
    BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id) { return CWnd::Create(WC_TABCONTROL, nullptr, style, rect, parent, id); }
    CImageList* GetImageList() const { return CImageList::FromHandle(reinterpret_cast<HIMAGELIST>(SendMessage(TCM_GETIMAGELIST))); }
    CImageList* SetImageList(CImageList* list)
    {
        return CImageList::FromHandle(reinterpret_cast<HIMAGELIST>(SendMessage(TCM_SETIMAGELIST, 0, reinterpret_cast<LPARAM>(list->GetSafeHandle()))));
    }
    int GetItemCount() const { return static_cast<int>(SendMessage(TCM_GETITEMCOUNT)); }
    BOOL GetItem(int i, TCITEM* item) const { return static_cast<BOOL>(SendMessage(TCM_GETITEM, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(item))); }
    BOOL SetItem(int i, TCITEM* item) { return static_cast<BOOL>(SendMessage(TCM_SETITEM, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(item))); }
    LONG InsertItem(int i, TCITEM* item) { return static_cast<LONG>(SendMessage(TCM_INSERTITEM, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(item))); }
    // Sends the text only, with no image bit in the mask, so the tab gets no picture. The result
    // is the index of the new tab, or -1 on failure.
    LONG InsertItem(int i, LPCTSTR text)
    {
        TCITEM item{};
        item.mask = TCIF_TEXT;
        item.pszText = const_cast<LPTSTR>(text);
        return InsertItem(i, &item);
    }
    LONG InsertItem(int i, LPCTSTR text, int image)
    {
        TCITEM item{};
        item.mask = TCIF_TEXT | TCIF_IMAGE;
        item.pszText = const_cast<LPTSTR>(text);
        item.iImage = image;
        return InsertItem(i, &item);
    }
    BOOL DeleteItem(int i) { return static_cast<BOOL>(SendMessage(TCM_DELETEITEM, static_cast<WPARAM>(i))); }
    BOOL DeleteAllItems() { return static_cast<BOOL>(SendMessage(TCM_DELETEALLITEMS)); }
    BOOL GetItemRect(int i, LPRECT r) const { return static_cast<BOOL>(SendMessage(TCM_GETITEMRECT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(r))); }
    int GetCurSel() const { return static_cast<int>(SendMessage(TCM_GETCURSEL)); }
    // Returns the tab selected before, or -1 if there was none. The parent gets no TCN_SELCHANGE
    // for a change made this way, so the caller has to switch the visible page itself.
    int SetCurSel(int i) { return static_cast<int>(SendMessage(TCM_SETCURSEL, static_cast<WPARAM>(i))); }
    int GetCurFocus() const { return static_cast<int>(SendMessage(TCM_GETCURFOCUS)); }
    void SetCurFocus(int i) { SendMessage(TCM_SETCURFOCUS, static_cast<WPARAM>(i)); }
    // Both directions pack the width into the low word and the height into the high word. A
    // previous size of 80 by 24 comes back as 24 * 65536 + 80 = 1572944 and is split into the two
    // numbers again.
    CSize SetItemSize(CSize size)
    {
        const auto r = static_cast<DWORD>(SendMessage(TCM_SETITEMSIZE, 0, MAKELPARAM(size.cx, size.cy)));
        return CSize(LOWORD(r), HIWORD(r));
    }
    void SetPadding(CSize size) { SendMessage(TCM_SETPADDING, 0, MAKELPARAM(size.cx, size.cy)); }
    int SetMinTabWidth(int cx) { return static_cast<int>(SendMessage(TCM_SETMINTABWIDTH, 0, cx)); }
    int GetRowCount() const { return static_cast<int>(SendMessage(TCM_GETROWCOUNT)); }
    // Changes r in place. With larger set, r is a display area and becomes the window rectangle
    // needed around it; without it, r is a window rectangle and becomes the area left for the
    // page.
    void AdjustRect(BOOL larger, LPRECT r) { SendMessage(TCM_ADJUSTRECT, larger, reinterpret_cast<LPARAM>(r)); }
    int HitTest(TCHITTESTINFO* info) const { return static_cast<int>(SendMessage(TCM_HITTEST, 0, reinterpret_cast<LPARAM>(info))); }
};

// A tool is named by its window together with an id, so DelTool, UpdateTipText and GetText need
// the same pair that was given to AddTool.
class CToolTipCtrl : public CWnd {
public:
    BOOL Create(CWnd* parent, DWORD style = 0);
    void Activate(BOOL activate) { SendMessage(TTM_ACTIVATE, activate); }
    // The default text is a marker, not a string: the control asks for the text with a
    // notification each time it is about to show the tip.
    BOOL AddTool(CWnd* wnd, LPCTSTR text = LPSTR_TEXTCALLBACK, LPCRECT rect = nullptr, UINT_PTR id = 0);
    BOOL AddTool(CWnd* wnd, UINT textId, LPCRECT rect = nullptr, UINT_PTR id = 0);
    void DelTool(CWnd* wnd, UINT_PTR id = 0);
    void UpdateTipText(LPCTSTR text, CWnd* wnd, UINT_PTR id = 0);
    void GetText(CString& s, CWnd* wnd, UINT_PTR id = 0) const;
    // For tools whose mouse messages the tooltip does not receive by itself. The owner passes
    // messages on from its message loop before they are dispatched, or the tip never notices the
    // mouse.
    void RelayEvent(LPMSG msg) { SendMessage(TTM_RELAYEVENT, 0, reinterpret_cast<LPARAM>(msg)); }
    // TTDT_AUTOMATIC lets the control derive the initial, reshow and display times from this one
    // value. The other overload sets a single one of them.
    void SetDelayTime(UINT delay) { SendMessage(TTM_SETDELAYTIME, TTDT_AUTOMATIC, static_cast<LPARAM>(delay)); }
    // Only the low 16 bits of delay are sent, so keep it within that range; 70000 would arrive as
    // 4464.
    void SetDelayTime(DWORD which, int delay) { SendMessage(TTM_SETDELAYTIME, which, MAKELPARAM(delay, 0)); }
    int GetDelayTime(DWORD which) const { return static_cast<int>(SendMessage(TTM_GETDELAYTIME, which)); }
    // Setting a width also lets the tip wrap over several lines, which a tip without one does not
    // do. A width of -1 removes the limit again.
    int SetMaxTipWidth(int width) { return static_cast<int>(SendMessage(TTM_SETMAXTIPWIDTH, 0, width)); }
    // The tooltip messages take the colour in WPARAM, unlike the other colour setters in these
    // classes, which use LPARAM.
    void SetTipBkColor(COLORREF c) { SendMessage(TTM_SETTIPBKCOLOR, c); }
    void SetTipTextColor(COLORREF c) { SendMessage(TTM_SETTIPTEXTCOLOR, c); }
    int GetToolCount() const { return static_cast<int>(SendMessage(TTM_GETTOOLCOUNT)); }
    void Pop() { SendMessage(TTM_POP); }
    void Update() { SendMessage(TTM_UPDATE); }
};

// Positions are character offsets held in a CHARRANGE, whose 32-bit ends serve texts too long for
// the packed 16-bit selection of a plain edit control.
class CRichEditCtrl : public CWnd {
public:
    BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id) { return CWnd::Create(RICHEDIT_CLASS, nullptr, style, rect, parent, id); }
    // The control calls the callback in es repeatedly, with the cookie stored there, before
    // SendMessage returns, so es need only live for the length of the call. Look at its dwError
    // afterwards, as the returned count alone does not show that the callback failed.
    long StreamIn(int format, EDITSTREAM& es) { return static_cast<long>(SendMessage(EM_STREAMIN, static_cast<WPARAM>(format), reinterpret_cast<LPARAM>(&es))); }
    long StreamOut(int format, EDITSTREAM& es) { return static_cast<long>(SendMessage(EM_STREAMOUT, static_cast<WPARAM>(format), reinterpret_cast<LPARAM>(&es))); }
    DWORD GetEventMask() const { return static_cast<DWORD>(SendMessage(EM_GETEVENTMASK)); }
    // Replaces the whole mask and returns the old one. A rich edit sends notifications such as
    // EN_CHANGE only when their bit is set, so combine new bits with GetEventMask to keep the
    // present ones.
    DWORD SetEventMask(DWORD mask) { return static_cast<DWORD>(SendMessage(EM_SETEVENTMASK, 0, static_cast<LPARAM>(mask))); }
    void GetSel(CHARRANGE& cr) const { SendMessage(EM_EXGETSEL, 0, reinterpret_cast<LPARAM>(&cr)); }
    void GetSel(long& start, long& end) const
    {
        CHARRANGE cr{};
        GetSel(cr);
        start = cr.cpMin;
        end = cr.cpMax;
    }
    int SetSel(CHARRANGE& cr) { return static_cast<int>(SendMessage(EM_EXSETSEL, 0, reinterpret_cast<LPARAM>(&cr))); }
    // A start of 0 with an end of -1 selects the whole text. The casts are needed because braces
    // forbid narrowing and long can be wider than LONG.
    int SetSel(long start, long end)
    {
        CHARRANGE cr{static_cast<LONG>(start), static_cast<LONG>(end)};
        return SetSel(cr);
    }
    CString GetSelText() const;
    long GetTextLength() const { return static_cast<long>(SendMessage(WM_GETTEXTLENGTH)); }
    long GetTextRange(int first, int last, CString& s) const;
    // Without a selection the text is inserted at the caret. With the default canUndo the user
    // cannot undo the change.
    void ReplaceSel(LPCTSTR text, BOOL canUndo = FALSE) { SendMessage(EM_REPLACESEL, canUndo, reinterpret_cast<LPARAM>(text)); }
    void SetReadOnly(BOOL readOnly = TRUE) { SendMessage(EM_SETREADONLY, readOnly); }
    // Passing 0 does not lift the limit but brings back the control's default one, so give a large
    // number for long texts.
    void LimitText(long n = 0) { SendMessage(EM_EXLIMITTEXT, 0, n); }
    // A non-zero sysColor selects the system's window background and c is then ignored.
    COLORREF SetBackgroundColor(BOOL sysColor, COLORREF c) { return static_cast<COLORREF>(SendMessage(EM_SETBKGNDCOLOR, sysColor, static_cast<LPARAM>(c))); }
    // The caller fills in cbSize and dwMask first; only attributes named in dwMask change. This
    // sets the format for text without one of its own, while SetSelectionCharFormat touches just
    // the selected characters.
    BOOL SetDefaultCharFormat(CHARFORMAT& cf) { return static_cast<BOOL>(SendMessage(EM_SETCHARFORMAT, SCF_DEFAULT, reinterpret_cast<LPARAM>(&cf))); }
    BOOL SetSelectionCharFormat(CHARFORMAT& cf) { return static_cast<BOOL>(SendMessage(EM_SETCHARFORMAT, SCF_SELECTION, reinterpret_cast<LPARAM>(&cf))); }
    // The return value is the dwMask of the structure, telling which attributes were filled in.
    DWORD GetDefaultCharFormat(CHARFORMAT& cf) const { return static_cast<DWORD>(SendMessage(EM_GETCHARFORMAT, SCF_DEFAULT, reinterpret_cast<LPARAM>(&cf))); }
    int GetLineCount() const { return static_cast<int>(SendMessage(EM_GETLINECOUNT)); }
    int GetFirstVisibleLine() const { return static_cast<int>(SendMessage(EM_GETFIRSTVISIBLELINE)); }
    // Lines come first in the parameters, but the message wants the characters in WPARAM and the
    // lines in LPARAM. Both are relative, and negative line counts scroll up.
    void LineScroll(int lines, int chars = 0) { SendMessage(EM_LINESCROLL, static_cast<WPARAM>(chars), lines); }
    // This message answers 0 for success, so the result is negated to give the usual TRUE.
    BOOL SetAutoURLDetect(BOOL on = TRUE) { return !SendMessage(EM_AUTOURLDETECT, on); }
    // The range to search is taken from ft, and the result is the character offset of the match or
    // -1.
    long FindText(DWORD flags, FINDTEXT* ft) const { return static_cast<long>(SendMessage(EM_FINDTEXT, flags, reinterpret_cast<LPARAM>(ft))); }
    void HideSelection(BOOL hide, BOOL perm) { SendMessage(EM_HIDESELECTION, hide, perm); }
    // op tells how flags combines with the options in force: replacing, adding, keeping only the
    // common ones, or toggling.
    void SetOptions(WORD op, DWORD flags) { SendMessage(EM_SETOPTIONS, op, static_cast<LPARAM>(flags)); }
    // A format of 0 asks whether any clipboard format present can be pasted.
    BOOL CanPaste(UINT format = 0) const { return static_cast<BOOL>(SendMessage(EM_CANPASTE, format)); }
    void Copy() { SendMessage(WM_COPY); }
    void Clear() { SendMessage(WM_CLEAR); }
};
