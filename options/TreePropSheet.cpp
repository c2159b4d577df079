/*
 * Lets a tree choose the pages of a property sheet. The sheet's own tab control stays in place but
 * hidden, as the source of the page captions and of the page rectangle. OnInitDialog widens the
 * sheet and adds the frame and the tree; after that WindowProc links the two directions, from a
 * tree selection to SetActivePage and from a page change back to the tree. Tree items carry their
 * page index as item data, or -1 when the node has no page. m_bPageTreeSelChangedActive is set
 * while one side is moving the other, so that a change does not echo back.
 */
#include "TreePropSheet.h"

#include "PropPageFrameDefault.h"

#include <string>

namespace TreePropSheet {
namespace {

constexpr UINT kMeasureTabId = 4660;
constexpr int kTreeGap = 5;
constexpr const char* kPathSeparator = "  >  ";

} // namespace

IMPLEMENT_DYNAMIC(CTreePropSheet, CPropertySheet)

CTreePropSheet::CTreePropSheet(LPCTSTR pszCaption, CWnd* pParentWnd, UINT iSelectPage)
    : CPropertySheet(pszCaption, pParentWnd, iSelectPage)
{
}

CTreePropSheet::CTreePropSheet(UINT nIDCaption, CWnd* pParentWnd, UINT iSelectPage)
    : CPropertySheet(nIDCaption, pParentWnd, iSelectPage)
{
}

CTreePropSheet::~CTreePropSheet() = default;

BOOL CTreePropSheet::SetTreeMode()
{
    if (m_hWnd)
        return FALSE;
    // The flag decides whether the frame shows its caption bar; OnInitDialog builds the tree in
    // either case.
    m_bTreeViewMode = TRUE;
    return TRUE;
}

BOOL CTreePropSheet::SetTreePaneWidth(int)
{
    // The width is measured from the buttons when the sheet opens; a request only counts before.
    return m_hWnd ? FALSE : TRUE;
}

// Searches for the first "::" that is not escaped, then undoes the escapes in the text before it.
// For A\::B::C the first "::" has one backslash before it and is skipped, the second one splits,
// and the result is "A::B" with the rest "C".
std::pair<CString, CString> CTreePropSheet::TakeFirstPathSegment(const CString& path)
{
    const std::string text = path.GetString();
    size_t from = 0;
    while (true) {
        const size_t at = text.find("::", from);
        if (at == std::string::npos)
            return {path, CString()};
        size_t slashes = 0;
        // An odd run of backslashes escapes the "::". In an even run the backslashes pair up as
        // literal ones, so the separator counts: A\\::B gives "A\" and "B".
        while (slashes < at && text[at - 1 - slashes] == '\\')
            ++slashes;
        if (slashes % 2 == 1) {
            from = at + 1;
            continue;
        }
        std::string segment;
        const std::string head = text.substr(0, at);
        for (size_t i = 0; i < head.size(); ++i) {
            // For an escaped "::" this adds the first colon; the next turn of the loop copies the
            // second as an ordinary character.
            if (head[i] == '\\' && i + 1 < head.size() && (head[i + 1] == '\\' || head.compare(i + 1, 2, "::") == 0)) {
                segment += head[i + 1];
                ++i;
                continue;
            }
            segment += head[i];
        }
        return {CString(segment.c_str()), CString(text.substr(at + 2).c_str())};
    }
}

// The message serves as a printf-style format with the caption as its one argument, so it may hold
// a single %s. Null for either counts as empty text.
CString CTreePropSheet::BuildEmptyPageText(LPCTSTR lpszEmptyPageMessage, LPCTSTR lpszCaption)
{
    CString text;
    text.Format(lpszEmptyPageMessage ? lpszEmptyPageMessage : "", lpszCaption ? lpszCaption : "");
    return text;
}

CTreeCtrl* CTreePropSheet::NewPageTree() { return new CTreeCtrl; }

CPropPageFrame* CTreePropSheet::NewPageFrame() { return new CPropPageFrameDefault; }

BOOL CTreePropSheet::OnInitDialog()
{
    // Set before the base class initialises the sheet, so the hidden tabs take up a single row
    // above the pages.
    EnableStackedTabs(FALSE);
    const BOOL result = CPropertySheet::OnInitDialog();

    CTabCtrl* tab = GetTabControl();
    if (!tab || !tab->m_hWnd)
        return result;
    // Hidden and disabled, not destroyed: RebuildPageTree reads the captions from it and
    // AdjustRect the page area.
    tab->ShowWindow(SW_HIDE);
    tab->EnableWindow(FALSE);
    CRect pageArea;
    tab->GetWindowRect(&pageArea);
    ScreenToClient(&pageArea);

    m_pFrame.reset(NewPageFrame());
    m_pFrame->CreateFrameWindow(WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS, pageArea, this, kFrameId);
    m_pFrame->ShowCaptionBar(m_bTreeViewMode);
    // The frame covers the same area as the pages, so it must lie below them or it would hide
    // them.
    if (CWnd* frame = m_pFrame->FrameWindow(); frame && frame->m_hWnd)
        ::SetWindowPos(frame->m_hWnd, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);

    CRect okRect;
    if (HWND ok = ::GetDlgItem(m_hWnd, IDOK))
        ::GetWindowRect(ok, &okRect);
    const int buttonHeight = okRect.Height();
    // The tree's width follows the OK button's height, and so the dialog font: 23 pixels give 149.
    // Without an OK button the height is 0, and the tree is hidden at the end.
    m_nPageTreeWidth = static_cast<int>(buttonHeight * 6.5);

    CRect sheetRect;
    GetWindowRect(&sheetRect);
    SetWindowPos(nullptr, 0, 0, sheetRect.Width() + m_nPageTreeWidth, sheetRect.Height(),
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    CenterWindow();
    // Moves the children, tab control and frame included, to the right into the added width. The
    // tree does not exist yet and so is not shifted.
    for (HWND child = ::GetWindow(m_hWnd, GW_CHILD); child; child = ::GetWindow(child, GW_HWNDNEXT)) {
        CRect r;
        ::GetWindowRect(child, &r);
        ScreenToClient(&r);
        ::SetWindowPos(child, nullptr, r.left + m_nPageTreeWidth, r.top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    }

    // pageArea was taken before the shift, so the tree fills the strip just vacated, less the gap:
    // 144 pixels wide for a pane of 149.
    CRect treeRect = pageArea;
    treeRect.right = treeRect.left + m_nPageTreeWidth - kTreeGap;

    // The hidden tabs get the caption bar's height, so the pages sit below the bar.
    const int captionHeight = static_cast<int>(buttonHeight * 1.1);
    int itemWidth = 0;
    {
        // SetItemSize takes width and height together, so a throwaway tab control of the same
        // style supplies the width of an item without text. If it cannot be created, the width
        // stays 0.
        CTabCtrl measure;
        if (measure.Create(tab->GetStyle() & ~WS_VISIBLE, CRect(0, 0, 100, 100), this, kMeasureTabId)) {
            measure.InsertItem(0, "");
            CRect item;
            if (measure.GetItemRect(0, &item))
                itemWidth = item.Width();
            measure.DestroyWindow();
        }
    }
    tab->SetItemSize(CSize(itemWidth, captionHeight));
    m_pFrame->SetCaptionBarHeight(captionHeight);
    // A page that is already open was laid out for the old tab height and has to be placed again
    // below the caption bar.
    if (CPropertyPage* page = GetActivePage(); page && page->m_hWnd) {
        CRect display;
        tab->GetWindowRect(&display);
        ScreenToClient(&display);
        tab->AdjustRect(FALSE, &display);
        page->MoveWindow(&display);
    }

    m_pwndPageTree.reset(NewPageTree());
    m_pwndPageTree->Create(WS_CHILD | WS_VISIBLE | WS_BORDER | WS_TABSTOP | TVS_HASBUTTONS | TVS_HASLINES | TVS_LINESATROOT |
                               TVS_SHOWSELALWAYS | TVS_TRACKSELECT,
                           treeRect, this, kTreeId);
    m_pwndPageTree->ModifyStyleEx(0, WS_EX_CLIENTEDGE | WS_EX_NOPARENTNOTIFY);

    RebuildPageTree();
    if (tab->GetCurSel() >= 0)
        SelectActivePageItem();
    if (m_nPageTreeWidth <= kTreeGap) {
        m_pwndPageTree->ShowWindow(SW_HIDE);
        m_pwndPageTree->EnableWindow(FALSE);
    }
    return result;
}

void CTreePropSheet::RebuildPageTree()
{
    if (!TreeExists())
        return;
    CTabCtrl* tab = GetTabControl();
    if (!tab)
        return;
    // Emptying and filling the tree can change its selection; with the guard set, WindowProc lets
    // such changes through without switching pages.
    m_bPageTreeSelChangedActive = true;
    m_pwndPageTree->DeleteAllItems();
    const int count = tab->GetItemCount();
    for (int i = 0; i < count; ++i) {
        char text[260] = {};
        TCITEM item{};
        item.mask = TCIF_TEXT;
        item.pszText = text;
        item.cchTextMax = 259;
        tab->GetItem(i, &item);
        HTREEITEM node = FindOrAddTreePath(CString(text), TVI_ROOT);
        // The tab index doubles as the page index. If two tabs have the same path they share one
        // node, which keeps the later index.
        if (node)
            m_pwndPageTree->SetItemData(node, static_cast<DWORD_PTR>(i));
    }
    auto expand = [&](auto&& self, HTREEITEM first) -> void {
        for (HTREEITEM n = first; n; n = m_pwndPageTree->GetNextSiblingItem(n)) {
            if (HTREEITEM child = m_pwndPageTree->GetChildItem(n)) {
                m_pwndPageTree->Expand(n, TVE_EXPAND);
                self(self, child);
            }
        }
    };
    expand(expand, m_pwndPageTree->GetRootItem());
    m_bPageTreeSelChangedActive = false;
}

// Walks down the path one segment per call, reusing a sibling with the same text and adding the
// node otherwise. A new node starts at -1 until RebuildPageTree gives the path's last node its
// index, so a child may come before its parent: "Burn-in::Appearance" creates "Burn-in" with -1,
// and a later page "Burn-in" fills it in.
HTREEITEM CTreePropSheet::FindOrAddTreePath(const CString& path, HTREEITEM parent)
{
    auto [segment, rest] = TakeFirstPathSegment(path);
    HTREEITEM found = nullptr;
    HTREEITEM child = parent == TVI_ROOT ? m_pwndPageTree->GetRootItem() : m_pwndPageTree->GetChildItem(parent);
    for (; child; child = m_pwndPageTree->GetNextSiblingItem(child)) {
        if (m_pwndPageTree->GetItemText(child) == segment) {
            found = child;
            break;
        }
    }
    if (!found) {
        found = m_pwndPageTree->InsertItem(segment, parent, TVI_LAST);
        m_pwndPageTree->SetItemData(found, static_cast<DWORD_PTR>(-1));
    }
    if (!rest.IsEmpty())
        return FindOrAddTreePath(rest, found);
    return found;
}

HTREEITEM CTreePropSheet::FindPageItem(int nPage, HTREEITEM start)
{
    // Refusing negative numbers also keeps a search from matching the -1 of nodes without a page.
    if (!TreeExists() || nPage < 0 || nPage >= GetPageCount())
        return nullptr;
    if (start == TVI_ROOT)
        start = m_pwndPageTree->GetRootItem();
    for (HTREEITEM n = start; n; n = m_pwndPageTree->GetNextSiblingItem(n)) {
        if (static_cast<int>(m_pwndPageTree->GetItemData(n)) == nPage)
            return n;
        if (HTREEITEM child = m_pwndPageTree->GetChildItem(n))
            if (HTREEITEM inChild = FindPageItem(nPage, child))
                return inChild;
    }
    return nullptr;
}

void CTreePropSheet::SelectActivePageItem()
{
    // While the tree itself is moving to a node, the node is already the right one.
    if (!TreeExists())
        return;
    HTREEITEM item = FindPageItem(GetActiveIndex());
    if (!item || item == m_pwndPageTree->GetSelectedItem())
        return;
    // Restored rather than cleared, so a caller that already holds the guard keeps it.
    const bool was = m_bPageTreeSelChangedActive;
    m_bPageTreeSelChangedActive = true;
    m_pwndPageTree->SelectItem(item);
    m_bPageTreeSelChangedActive = was;
}

void CTreePropSheet::RefreshCaptionBar()
{
    if (!TreeExists() || !m_pFrame)
        return;
    HTREEITEM item = m_pwndPageTree->GetSelectedItem();
    if (!item)
        return;
    CString path = m_pwndPageTree->GetItemText(item);
    // Climbs from the selected node to its root, putting each parent in front: "Burn-in  >
    // Appearance".
    for (HTREEITEM up = m_pwndPageTree->GetParentItem(item); up; up = m_pwndPageTree->GetParentItem(up))
        path = m_pwndPageTree->GetItemText(up) + kPathSeparator + path;
    CPropertyPage* page = GetActivePage();
    // With no page showing, the frame itself is visible and carries the message.
    if (!page || !page->m_hWnd || !page->IsWindowVisible())
        m_pFrame->SetFrameMessage(BuildEmptyPageText(m_strEmptyPageMessage, path));
    if (m_pFrame->CaptionBarShown() && GetTabControl())
        m_pFrame->SetCaptionBarText(path);
}

// Clears the page area for a node that has no page. The page is asked through PSN_KILLACTIVE
// first, and a nonzero answer keeps it open. It is then merely hidden: the sheet's active index
// does not change, which is why WindowProc can show it again without SetActivePage.
BOOL CTreePropSheet::LeaveCurrentPage()
{
    CPropertyPage* page = GetActivePage();
    if (!page || !page->m_hWnd || !page->IsWindowVisible())
        return TRUE;
    PSHNOTIFY notify{};
    notify.hdr.hwndFrom = m_hWnd;
    notify.hdr.idFrom = static_cast<UINT_PTR>(GetDlgCtrlID());
    notify.hdr.code = PSN_KILLACTIVE;
    if (page->SendMessage(WM_NOTIFY, notify.hdr.idFrom, reinterpret_cast<LPARAM>(&notify)))
        return FALSE;
    page->ShowWindow(SW_HIDE);
    return TRUE;
}


// Follows the last child down from level to level, whether or not the nodes are expanded. A node
// without children is returned itself.
HTREEITEM CTreePropSheet::LastDisplayedItem(HTREEITEM item) const
{
    while (item) {
        HTREEITEM child = m_pwndPageTree->GetChildItem(item);
        if (!child)
            break;
        for (HTREEITEM next = child; next; next = m_pwndPageTree->GetNextSiblingItem(next))
            child = next;
        item = child;
    }
    return item;
}

// Goes through the tree from top to bottom: first child, else next sibling, else the next sibling
// of the nearest ancestor that has one, else back to the first root. With A holding A1 and A2,
// followed by B, the order is A, A1, A2, B, A. Nodes without a page are stops too.
void CTreePropSheet::StepToNextPage()
{
    if (!TreeExists()) {
        StepByIndex(1);
        return;
    }
    HTREEITEM item = m_pwndPageTree->GetSelectedItem();
    if (!item)
        return;
    HTREEITEM next = m_pwndPageTree->GetChildItem(item);
    if (!next)
        next = m_pwndPageTree->GetNextSiblingItem(item);
    for (HTREEITEM up = item; !next && (up = m_pwndPageTree->GetParentItem(up));)
        next = m_pwndPageTree->GetNextSiblingItem(up);
    if (!next)
        next = m_pwndPageTree->GetRootItem();
    // Selected without the guard, so the notification in WindowProc does the actual page change
    // and may refuse it.
    m_pwndPageTree->SelectItem(next);
}

// The reverse of StepToNextPage: the last descendant of the previous sibling, else the parent.
// From the first root it wraps to the last descendant of the last root.
void CTreePropSheet::StepToPreviousPage()
{
    if (!TreeExists()) {
        StepByIndex(-1);
        return;
    }
    HTREEITEM item = m_pwndPageTree->GetSelectedItem();
    if (!item)
        return;
    HTREEITEM prev = m_pwndPageTree->GetPrevSiblingItem(item);
    if (prev) {
        prev = LastDisplayedItem(prev);
    } else {
        prev = m_pwndPageTree->GetParentItem(item);
    }
    if (!prev) {
        HTREEITEM last = m_pwndPageTree->GetRootItem();
        for (HTREEITEM n = last; n; n = m_pwndPageTree->GetNextSiblingItem(n))
            last = n;
        prev = LastDisplayedItem(last);
    }
    m_pwndPageTree->SelectItem(prev);
}

void CTreePropSheet::StepByIndex(int delta)
{
    const int count = GetPageCount();
    if (count <= 0)
        return;
    // Adding count keeps the step back from page 0 from going negative: with 4 pages, (0 - 1 + 4)
    // % 4 is 3.
    SetActivePage((GetActiveIndex() + delta + count) % count);
}

LRESULT CTreePropSheet::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_DESTROY: {
        // The base class handles the message while the tree and the frame still exist; afterwards
        // TreeExists is false.
        const LRESULT r = CPropertySheet::WindowProc(message, wParam, lParam);
        m_pwndPageTree.reset();
        m_pFrame.reset();
        return r;
    }
    case PSM_ADDPAGE:
    case PSM_REMOVEPAGE: {
        // The base class must change the tabs first. Adding or removing a page can shift the
        // indexes behind it, so the whole tree is built anew.
        const LRESULT r = CPropertySheet::WindowProc(message, wParam, lParam);
        RebuildPageTree();
        SelectActivePageItem();
        return r;
    }
    case PSM_SETCURSEL:
    case PSM_SETCURSELID: {
        const LRESULT r = CPropertySheet::WindowProc(message, wParam, lParam);
        // When the tree started the change, its selection is already on the way and TVN_SELCHANGED
        // refreshes the caption.
        if (!m_bPageTreeSelChangedActive) {
            SelectActivePageItem();
            RefreshCaptionBar();
        }
        return r;
    }
    case PSM_ISDIALOGMESSAGE: {
        const auto* msg = reinterpret_cast<const MSG*>(lParam);
        // Taken before the base class sees it, so Ctrl+Tab follows the order of the tree.
        if (msg && msg->message == WM_KEYDOWN && msg->wParam == VK_TAB && ::GetKeyState(VK_CONTROL) < 0) {
            if (::GetKeyState(VK_SHIFT) < 0)
                StepToPreviousPage();
            else
                StepToNextPage();
            return TRUE;
        }
        break;
    }
    case WM_NOTIFY: {
        const auto* hdr = reinterpret_cast<const NMHDR*>(lParam);
        if (!hdr || hdr->idFrom != kTreeId)
            break;
        if (hdr->code == TVN_SELCHANGINGA || hdr->code == TVN_SELCHANGINGW) {
            if (m_bPageTreeSelChangedActive)
                return FALSE;
            // SetActivePage can come back as PSM_SETCURSEL, which would otherwise reselect in a
            // tree that is still changing.
            m_bPageTreeSelChangedActive = true;
            const auto* nm = reinterpret_cast<const NMTREEVIEW*>(lParam);
            const auto page = static_cast<int>(m_pwndPageTree->GetItemData(nm->itemNew.hItem));
            BOOL moved = FALSE;
            if (page < 0) {
                moved = LeaveCurrentPage();
            } else if (page == GetActiveIndex()) {
                // Back from a node without a page: the page is still the sheet's current one.
                if (CPropertyPage* current = GetActivePage(); current && current->m_hWnd)
                    current->ShowWindow(SW_SHOW);
                moved = TRUE;
            } else {
                moved = SetActivePage(page);
            }
            // Switching pages may move the focus; bringing it back lets the arrow keys go on
            // through the tree.
            m_pwndPageTree->SetFocus();
            m_bPageTreeSelChangedActive = false;
            // The answer is inverted: TRUE forbids the selection, so the tree stays on the old
            // node when the page refuses to close.
            return moved ? FALSE : TRUE;
        }
        if (hdr->code == TVN_SELCHANGEDA || hdr->code == TVN_SELCHANGEDW) {
            RefreshCaptionBar();
            return 0;
        }
        break;
    }
    case WM_COMMAND:
        if (LOWORD(wParam) == ID_HELP) {
            SendMessage(WM_COMMANDHELP);
            return TRUE;
        }
        break;
    default:
        break;
    }
    return CPropertySheet::WindowProc(message, wParam, lParam);
}

} // namespace TreePropSheet
