/*
 * Reorders list rows by dragging. OnBeginDrag records the selected rows, builds the drag image and
 * captures the mouse; a non-null m_pDragImage then tells the other handlers that a drag is under
 * way. OnMouseMove and the scroll timer shift the drop row through SetDropTarget, and OnLButtonUp
 * takes the image down and has MoveDraggedItems insert the rows at their new place. Apart from
 * this, m_bEditable gates drags, keys and item changes and picks the background colour.
 */
#include "app/common/DragDropListCtrl.h"

#include <cstring>

BEGIN_MESSAGE_MAP(CDragDropListCtrl, CListCtrl)
    ON_NOTIFY_REFLECT(LVN_BEGINDRAG, &CDragDropListCtrl::OnBeginDrag)
    ON_NOTIFY_REFLECT(LVN_ITEMCHANGING, &CDragDropListCtrl::OnItemChanging)
    ON_WM_MOUSEMOVE()
    ON_WM_LBUTTONUP()
    ON_WM_TIMER()
    ON_WM_DROPFILES()
    ON_WM_ERASEBKGND()
END_MESSAGE_MAP()

CDragDropListCtrl::CDragDropListCtrl() = default;

CDragDropListCtrl::~CDragDropListCtrl()
{
    delete m_pDragImage;
    m_pDragImage = nullptr;
    KillScrollTimer();
}

// MFC calls this once the window handle is known, for created windows and dialog controls alike;
// DragAcceptFiles needs that handle and the constructor does not have it yet.
void CDragDropListCtrl::PreSubclassWindow()
{
    DragAcceptFiles(TRUE);
    CListCtrl::PreSubclassWindow();
}

BOOL CDragDropListCtrl::AcceptFiles(BOOL bOn)
{
    const BOOL previous = m_bEditable;
    m_bEditable = bOn;
    DragAcceptFiles(bOn);
    // Without WS_TABSTOP the Tab key passes over a frozen list. The Invalidate below brings up the
    // other background colour.
    if (bOn)
        ModifyStyle(0, WS_TABSTOP);
    else
        ModifyStyle(WS_TABSTOP, 0);
    Invalidate();
    return previous;
}

BOOL CDragDropListCtrl::ContainsItem(LPCTSTR lpszText)
{
    for (int i = 0; i < GetItemCount(); ++i)
        if (GetItemText(i, 0).CompareNoCase(lpszText) == 0)
            return TRUE;
    return FALSE;
}

void CDragDropListCtrl::SelectAll()
{
    // During a drag the selection also serves as the drop highlight, which SetDropTarget saves and
    // restores, so it must not change here.
    if (m_pDragImage || GetItemCount() == 0)
        return;
    SetRedraw(FALSE);
    for (int i = 0; i < GetItemCount(); ++i)
        SetItemState(i, LVIS_SELECTED, LVIS_SELECTED);
    SetRedraw(TRUE);
}

void CDragDropListCtrl::OnBeginDrag(NMHDR* pNMHDR, LRESULT* pResult)
{
    *pResult = 0;
    if (!m_bEditable)
        return;
    auto* nm = reinterpret_cast<NMLISTVIEW*>(pNMHDR);
    m_nPrevDropIndex = -1;
    m_uPrevDropState = 0;
    m_nDropIndex = -1;
    m_anDragIndexes.RemoveAll();
    // The search runs from the top row down, so the indexes are stored in ascending order;
    // MoveDraggedItems relies on that.
    for (int i = GetNextItem(-1, LVNI_SELECTED); i != -1; i = GetNextItem(i, LVNI_SELECTED))
        m_anDragIndexes.Add(static_cast<DWORD>(i));
    const DWORD style = GetStyle();
    if (style & LVS_SINGLESEL) {
        // The drop target shows as a selected row while the drag lasts.
        m_dwStyle = style;
        SetWindowLong(m_hWnd, GWL_STYLE, static_cast<LONG>(style & ~LVS_SINGLESEL));
    }
    if (m_anDragIndexes.GetSize() == 0)
        return;
    CPoint hotSpot;
    m_pDragImage = CreateDragImageEx(&hotSpot);
    if (!m_pDragImage)
        return;
    m_pDragImage->BeginDrag(0, hotSpot);
    CPoint start(nm->ptAction);
    ClientToScreen(&start);
    m_nLastX = start.x;
    m_nLastY = start.y;
    CImageList::DragEnter(GetDesktopWindow(), start);
    SetCapture();
}

// Draws the labels of the dragged rows into one bitmap the size of the rectangle around them and
// returns it as an image list that the caller owns, or null if that rectangle is empty or the
// bitmap cannot be made. lpPoint receives the cursor's offset from the rectangle's corner: with
// the corner at 40, 60 and the cursor at 55, 70 it is 15, 10, which keeps the image in place under
// the cursor as the drag starts.
CImageList* CDragDropListCtrl::CreateDragImageEx(LPPOINT lpPoint)
{
    CRect complete(0, 0, 0, 0);
    for (INT_PTR i = 0; i < m_anDragIndexes.GetSize(); ++i) {
        CRect item;
        GetItemRect(static_cast<int>(m_anDragIndexes[i]), &item, LVIR_LABEL);
        complete.UnionRect(&complete, &item);
    }
    if (complete.IsRectEmpty())
        return nullptr;
    CClientDC dcClient(this);
    CDC dcMem;
    CBitmap bitmap;
    if (!dcMem.CreateCompatibleDC(&dcClient) || !bitmap.CreateCompatibleBitmap(&dcClient, complete.Width(), complete.Height()))
        return nullptr;
    CBitmap* old = dcMem.SelectObject(&bitmap);
    // Green is the mask colour: what no row covers stays transparent.
    dcMem.FillSolidRect(0, 0, complete.Width(), complete.Height(), RGB(0, 255, 0));
    for (INT_PTR i = 0; i < m_anDragIndexes.GetSize(); ++i) {
        const int row = static_cast<int>(m_anDragIndexes[i]);
        CRect item;
        GetItemRect(row, &item, LVIR_LABEL);
        CPoint origin;
        if (CImageList* single = CreateDragImage(row, &origin)) {
            single->Draw(&dcMem, 0, CPoint(item.left - complete.left, item.top - complete.top), ILD_TRANSPARENT);
            single->DeleteImageList();
            delete single;
        }
    }
    // The bitmap has to leave the memory DC before the image list can take it, since GDI does not
    // allow it to be used elsewhere while selected.
    dcMem.SelectObject(old);
    auto* list = new CImageList;
    list->Create(complete.Width(), complete.Height(), ILC_COLOR32 | ILC_MASK, 0, 1);
    list->Add(&bitmap, RGB(0, 255, 0));
    CPoint cursor;
    ::GetCursorPos(&cursor);
    ScreenToClient(&cursor);
    lpPoint->x = cursor.x - complete.left;
    lpPoint->y = cursor.y - complete.top;
    return list;
}

void CDragDropListCtrl::RestorePrevDropItemState()
{
    if (m_nPrevDropIndex > -1 && m_nPrevDropIndex < GetItemCount())
        SetItemState(m_nPrevDropIndex, m_uPrevDropState, LVIS_SELECTED);
    m_nPrevDropIndex = -1;
    m_uPrevDropState = 0;
}

void CDragDropListCtrl::SetDropTarget(int nIndex)
{
    // The old row is restored before the new one is saved. If both are the same row, saving first
    // would record the highlight as the row's own state and leave it selected for good.
    RestorePrevDropItemState();
    if (nIndex > -1 && nIndex < GetItemCount()) {
        m_nPrevDropIndex = nIndex;
        m_uPrevDropState = GetItemState(nIndex, LVIS_SELECTED);
        SetItemState(nIndex, LVIS_SELECTED, LVIS_SELECTED);
    }
    // An index of -1, no row hit, is kept too: MoveDraggedItems then appends at the end.
    m_nDropIndex = nIndex;
}

void CDragDropListCtrl::SetScrollTimer(int nDirection)
{
    // Only the first call starts the timer. Starting it anew on each mouse move would put off the
    // next tick; later calls just set the direction.
    if (m_uScrollTimer == 0)
        m_uScrollTimer = SetTimer(kScrollTimer, 100);
    m_nScrollDirection = nDirection;
}

void CDragDropListCtrl::KillScrollTimer()
{
    if (m_uScrollTimer != 0) {
        // The destructor calls this as well, when the window may already be gone.
        if (GetSafeHwnd())
            KillTimer(kScrollTimer);
        m_uScrollTimer = 0;
        m_nScrollDirection = kScrollNone;
    }
}

void CDragDropListCtrl::OnMouseMove(UINT nFlags, CPoint point)
{
    if (m_pDragImage && m_bEditable) {
        CPoint screen(point);
        ClientToScreen(&screen);
        if (screen.x != m_nLastX || screen.y != m_nLastY) {
            CImageList::DragMove(screen);
            m_nLastX = screen.x;
            m_nLastY = screen.y;
        }
        CRect window;
        GetWindowRect(&window);
        // Only the height of the cursor counts: the probe sits 8 pixels inside the left edge, so a
        // row is found even with the cursor beside the list. Above, below or over the header the
        // probe hits another window, and the drop row stays for the timer to move.
        const CPoint probe(window.left + 8, screen.y);
        if (CWnd::WindowFromPoint(probe) == this)
            SetDropTarget(HitTest(CPoint(8, point.y)));
        CRect client;
        GetClientRect(&client);
        int headerHeight = 0;
        if (CHeaderCtrl* header = GetHeaderCtrl(); header && header->GetSafeHwnd() && header->IsWindowVisible()) {
            CRect rc;
            header->GetWindowRect(&rc);
            headerHeight = rc.Height();
        }
        // The header covers the top of the client area, so with a header of 20 pixels a y of 19
        // scrolls up and 20 does not.
        if (point.y < client.top + headerHeight)
            SetScrollTimer(kScrollUp);
        else if (point.y > client.bottom)
            SetScrollTimer(kScrollDown);
        else
            KillScrollTimer();
    } else {
        KillScrollTimer();
    }
    CListCtrl::OnMouseMove(nFlags, point);
}

void CDragDropListCtrl::OnTimer(UINT_PTR nIDEvent)
{
    if (nIDEvent != kScrollTimer || !m_pDragImage) {
        CListCtrl::OnTimer(nIDEvent);
        return;
    }
    const int step = m_nScrollDirection == kScrollUp ? -1 : m_nScrollDirection == kScrollDown ? 1 : 0;
    if (step == 0)
        return;
    // The drag image is hidden while the list scrolls and repaints beneath it; otherwise it would
    // leave traces on the screen.
    CImageList::DragShowNolock(FALSE);
    Scroll(CSize(0, 15 * step));
    // The drop row moves one row per tick along with the scrolling and stops at the first or last
    // row.
    const int target = m_nDropIndex + step;
    if (target >= 0 && target < GetItemCount())
        SetDropTarget(target);
    CImageList::DragShowNolock(TRUE);
}

void CDragDropListCtrl::OnLButtonUp(UINT nFlags, CPoint point)
{
    if (m_pDragImage) {
        // The timer, the capture and the image all end before any row moves, so no tick or drag
        // image gets in the way of the changing list.
        KillScrollTimer();
        ::ReleaseCapture();
        CImageList::DragLeave(GetDesktopWindow());
        CImageList::EndDrag();
        delete m_pDragImage;
        m_pDragImage = nullptr;
        MoveDraggedItems();
    }
    CListCtrl::OnLButtonUp(nFlags, point);
}

// Moves each dragged row by inserting a copy and deleting the original. A drag that starts above
// the drop row lands below it, otherwise above it: in A B C D E, dragging B and C onto D inserts
// at 4 and gives A D B C E, while dragging D and E onto B inserts at 1, then at 2, and gives A D E
// B C.
void CDragDropListCtrl::MoveDraggedItems()
{
    // The highlight must go first, or the drop row would keep it as a selection.
    RestorePrevDropItemState();
    const int count = GetItemCount();
    int insertAt;
    if (m_nDropIndex < 0 || m_nDropIndex >= count)
        insertAt = count;
    else if (m_anDragIndexes.GetSize() > 0 && static_cast<int>(m_anDragIndexes[0]) < m_nDropIndex)
        insertAt = m_nDropIndex + 1;
    else
        insertAt = m_nDropIndex;
    const int columns = GetHeaderCtrl() ? GetHeaderCtrl()->GetItemCount() : 1;
    for (INT_PTR i = 0; i < m_anDragIndexes.GetSize(); ++i) {
        int source = static_cast<int>(m_anDragIndexes[i]);
        char text[256] = {};
        LVITEM item{};
        item.mask = LVIF_TEXT | LVIF_IMAGE | LVIF_PARAM | LVIF_STATE;
        item.stateMask = LVIS_DROPHILITED | LVIS_FOCUSED | LVIS_SELECTED | LVIS_STATEIMAGEMASK;
        item.pszText = text;
        item.cchTextMax = 255;
        item.iItem = source;
        GetItem(&item);
        const BOOL checked = GetCheck(source);
        SetItemState(source, 0, LVIS_SELECTED);
        item.iItem = insertAt;
        item.state |= LVIS_SELECTED;
        const int inserted = InsertItem(&item);
        if (inserted < 0)
            break;
        // The copy pushed the original down by one if it went in at or above it.
        if (source >= inserted)
            ++source;
        SetCheck(inserted, checked);
        for (int c = 1; c < columns; ++c)
            SetItemText(inserted, c, GetItemText(source, c));
        DeleteItem(source);
        // The remaining indexes follow both changes: up by one for the insertion, down by one for
        // the deletion. With a copy at 1 and the original now at 4, an index of 4 becomes 5 and
        // then 4 again.
        for (INT_PTR j = i + 1; j < m_anDragIndexes.GetSize(); ++j) {
            int row = static_cast<int>(m_anDragIndexes[j]);
            if (row >= inserted)
                ++row;
            if (row > source)
                --row;
            m_anDragIndexes[j] = static_cast<DWORD>(row);
        }
        // Rows that move up go one below the other; rows that move down land where the deletion
        // above them left the place.
        if (source > inserted)
            ++insertAt;
    }
    // Gives back the single-selection style that OnBeginDrag took off; zero means it was not
    // changed.
    if (m_dwStyle) {
        SetWindowLong(m_hWnd, GWL_STYLE, static_cast<LONG>(m_dwStyle));
        m_dwStyle = 0;
    }
}

BOOL CDragDropListCtrl::PreTranslateMessage(MSG* pMsg)
{
    // Returning TRUE swallows the key before the list sees it, which is how a frozen list ignores
    // the keyboard.
    if (pMsg->message == WM_KEYDOWN || pMsg->message == WM_SYSKEYDOWN) {
        if (!m_bEditable)
            return TRUE;
        if (pMsg->wParam == 'A') {
            if (::GetKeyState(VK_CONTROL) < 0)
                SelectAll();
            return TRUE;
        }
    }
    return CListCtrl::PreTranslateMessage(pMsg);
}

// A nonzero result makes the list refuse the change, be it selection, focus or a check mark.
void CDragDropListCtrl::OnItemChanging(NMHDR*, LRESULT* pResult) { *pResult = m_bEditable ? 0 : 1; }

BOOL CDragDropListCtrl::OnEraseBkgnd(CDC* pDC)
{
    CRect rc;
    GetClientRect(&rc);
    rc.OffsetRect(GetScrollPos(SB_HORZ), 0);
    pDC->FillSolidRect(&rc, ::GetSysColor(m_bEditable ? COLOR_WINDOW : COLOR_BTNFACE));
    return FALSE;
}

void CDragDropListCtrl::OnDropFiles(HDROP hDropInfo)
{
    if (m_pfnDropFiles)
        m_pfnDropFiles(hDropInfo);
}
