// The library's drawing objects, device contexts, menus, command updates and standard controls.

#include "ui/AfxWin.h"
#include "ui/UiInternal.h"

#include <cstring>
#include <memory>
#include <unordered_map>

namespace {

// Temporary objects for handles no object owns; they let go of their handles when dropped.
struct TempObjects {
    // Each map is keyed by the handle, so asking twice for the same handle gives the same object
    // until the maps are cleared.
    std::unordered_map<HGDIOBJ, std::unique_ptr<CGdiObject>> gdi;
    std::unordered_map<HDC, std::unique_ptr<CDC>> dc;
    std::unordered_map<HMENU, std::unique_ptr<CMenu>> menu;
    void Clear()
    {
        // Detaching has to come before clear(), whose destructors would otherwise destroy handles
        // that belong to someone else.
        for (auto& [h, o] : gdi)
            o->Detach();
        for (auto& [h, o] : dc)
            o->Detach();
        for (auto& [h, o] : menu)
            o->Detach();
        gdi.clear();
        dc.clear();
        menu.clear();
    }
    ~TempObjects() { Clear(); }
};

TempObjects& Temps()
{
    // Each thread has its own maps, so the lookups need no lock, and clearing them on one thread
    // leaves the objects of the others alone.
    thread_local TempObjects temps;
    return temps;
}

} // namespace

namespace kobu::afx {
// Pointers obtained on this thread from FromHandle, CWnd::GetDC or CWnd::BeginPaint dangle after
// this call, so they must not be kept beyond it.
void DeleteTempObjects() { Temps().Clear(); }
} // namespace kobu::afx

// ---------------------------------------------------------------------------------------------
// Drawing objects

HGDIOBJ CGdiObject::GetSafeHandle() const { return this ? m_hObject : nullptr; }

CGdiObject* CGdiObject::FromHandle(HGDIOBJ h)
{
    if (!h)
        return nullptr;
    auto& map = Temps().gdi;
    auto it = map.find(h);
    if (it != map.end())
        return it->second.get();
    std::unique_ptr<CGdiObject> o;
    // The object is made as the class that matches the handle's type, so a caller may cast the
    // result down, for example to CFont*. An unrecognised type still gets a plain CGdiObject, so
    // only a null handle gives null.
    switch (::GetObjectType(h)) {
    case OBJ_PEN:
    case OBJ_EXTPEN:
        o = std::make_unique<CPen>();
        break;
    case OBJ_BRUSH:
        o = std::make_unique<CBrush>();
        break;
    case OBJ_FONT:
        o = std::make_unique<CFont>();
        break;
    case OBJ_BITMAP:
        o = std::make_unique<CBitmap>();
        break;
    case OBJ_REGION:
        o = std::make_unique<CRgn>();
        break;
    default:
        o = std::make_unique<CGdiObject>();
        break;
    }
    o->m_hObject = h;
    // Taken before the move into the map. The object stays at this address even when the map
    // rehashes, because the map holds only the owning pointer.
    CGdiObject* p = o.get();
    map.emplace(h, std::move(o));
    return p;
}

// The bitmap is dereferenced without a test, so it must not be null.
BOOL CBrush::CreatePatternBrush(CBitmap* bitmap) { return Attach(::CreatePatternBrush(static_cast<HBITMAP>(bitmap->m_hObject))); }

BOOL CBitmap::CreateCompatibleBitmap(CDC* pDC, int w, int h)
{
    return Attach(::CreateCompatibleBitmap(pDC ? pDC->m_hDC : nullptr, w, h));
}

BOOL CFont::CreatePointFont(int nPointSize, LPCTSTR face, CDC* pDC)
{
    LOGFONT lf{};
    lf.lfCharSet = DEFAULT_CHARSET;
    // Holds tenths of a point for the moment; CreatePointFontIndirect turns it into pixels.
    lf.lfHeight = nPointSize;
    // Copying one byte less than the field holds keeps the last zero of lf as terminator, so an
    // overlong name is cut.
    if (face)
        std::strncpy(lf.lfFaceName, face, sizeof lf.lfFaceName - 1);
    return CreatePointFontIndirect(&lf, pDC);
}

BOOL CFont::CreatePointFontIndirect(const LOGFONT* lf, CDC* pDC)
{
    // Without a context the screen's resolution is used, and the screen context is released again
    // below; a context passed in stays with the caller.
    HDC hdc = pDC ? pDC->m_hDC : ::GetDC(nullptr);
    LOGFONT copy = *lf;
    // Tenths of a point to pixels of the context, as a character height (negative).
    const int dpi = ::GetDeviceCaps(hdc, LOGPIXELSY);
    // 720 is 72 points to the inch times ten, and 360 is half of it, for rounding. A height of 120
    // at 96 dpi gives (11520 + 360) / 720 = 16, stored as -16. A context that reports no
    // resolution counts as 96 dpi.
    copy.lfHeight = -std::abs((lf->lfHeight * (dpi > 0 ? dpi : 96) + 360) / 720);
    if (!pDC)
        ::ReleaseDC(nullptr, hdc);
    return CreateFontIndirect(&copy);
}

// ---------------------------------------------------------------------------------------------
// Device contexts

HDC CDC::GetSafeHdc() const { return this ? m_hDC : nullptr; }

CDC* CDC::FromHandle(HDC h)
{
    if (!h)
        return nullptr;
    auto& map = Temps().dc;
    auto it = map.find(h);
    if (it != map.end())
        return it->second.get();
    auto o = std::make_unique<CDC>();
    o->Attach(h);
    CDC* p = o.get();
    map.emplace(h, std::move(o));
    return p;
}

// Shifts by the two origins alone; extents take no part. With a window origin of x = 10 and a
// viewport origin of x = 50, a logical x of 30 becomes 70.
void CDC::LPtoDP(LPPOINT pts, int count) const
{
    POINT wo{}, vo{};
    ::GetWindowOrgEx(m_hDC, &wo);
    ::GetViewportOrgEx(m_hDC, &vo);
    for (int i = 0; i < count; ++i) {
        pts[i].x += vo.x - wo.x;
        pts[i].y += vo.y - wo.y;
    }
}

// Subtracts the same shift that LPtoDP adds, so 70 in that example goes back to 30.
void CDC::DPtoLP(LPPOINT pts, int count) const
{
    POINT wo{}, vo{};
    ::GetWindowOrgEx(m_hDC, &wo);
    ::GetViewportOrgEx(m_hDC, &vo);
    for (int i = 0; i < count; ++i) {
        pts[i].x -= vo.x - wo.x;
        pts[i].y -= vo.y - wo.y;
    }
}

// BeginPaint validates the update region, so this object belongs in a WM_PAINT handler, once per
// message.
CPaintDC::CPaintDC(CWnd* pWnd) : m_hWnd(pWnd->GetSafeHwnd()) { Attach(::BeginPaint(m_hWnd, &m_ps)); }

CPaintDC::~CPaintDC()
{
    if (m_hDC) {
        ::EndPaint(m_hWnd, &m_ps);
        // EndPaint has already given the context back; letting go of the handle keeps the base
        // class from deleting it as well.
        Detach();
    }
}

CClientDC::CClientDC(CWnd* pWnd) : m_hWnd(pWnd->GetSafeHwnd()) { Attach(::GetDC(m_hWnd)); }

CClientDC::~CClientDC()
{
    // Detach returns the handle and clears it in one step, so the context is released here and not
    // deleted again by the base class.
    if (m_hDC)
        ::ReleaseDC(m_hWnd, Detach());
}

CWindowDC::CWindowDC(CWnd* pWnd) : m_hWnd(pWnd->GetSafeHwnd()) { Attach(::GetWindowDC(m_hWnd)); }

CWindowDC::~CWindowDC()
{
    if (m_hDC)
        ::ReleaseDC(m_hWnd, Detach());
}

// The result is a temporary object, but the context behind it is really held: dropping the object
// does not release it, so each call needs a ReleaseDC.
CDC* CWnd::GetDC() { return CDC::FromHandle(::GetDC(m_hWnd)); }

CDC* CWnd::GetWindowDC() { return CDC::FromHandle(::GetWindowDC(m_hWnd)); }

int CWnd::ReleaseDC(CDC* pDC)
{
    if (!pDC)
        return 0;
    // Read first, because erasing the map entry below destroys pDC when it is a temporary object.
    // The caller must not use pDC after that.
    HDC h = pDC->m_hDC;
    auto& map = Temps().dc;
    auto it = map.find(h);
    // Comparing the pointer as well as the handle leaves alone a caller's own CDC that happens to
    // hold the same handle.
    if (it != map.end() && it->second.get() == pDC) {
        pDC->Detach();
        map.erase(it);
    }
    return ::ReleaseDC(m_hWnd, h);
}

CDC* CWnd::BeginPaint(LPPAINTSTRUCT ps) { return CDC::FromHandle(::BeginPaint(m_hWnd, ps)); }

// ---------------------------------------------------------------------------------------------
// Menus and command updates

HMENU CMenu::GetSafeHmenu() const { return this ? m_hMenu : nullptr; }

CMenu* CMenu::FromHandle(HMENU h)
{
    if (!h)
        return nullptr;
    auto& map = Temps().menu;
    auto it = map.find(h);
    if (it != map.end())
        return it->second.get();
    auto o = std::make_unique<CMenu>();
    o->m_hMenu = h;
    CMenu* p = o.get();
    map.emplace(h, std::move(o));
    return p;
}

BOOL CMenu::TrackPopupMenu(UINT flags, int x, int y, CWnd* pWnd, LPCRECT rect)
{
    return ::TrackPopupMenu(m_hMenu, flags, x, y, 0, pWnd->GetSafeHwnd(), rect);
}

void CCmdUI::Enable(BOOL bOn)
{
    if (m_pMenu) {
        // An item that opens a submenu is left as it is, and m_bEnableChanged stays unset.
        if (m_pSubMenu)
            return;
        m_pMenu->EnableMenuItem(m_nIndex, MF_BYPOSITION | (bOn ? MF_ENABLED : (MF_DISABLED | MF_GRAYED)));
    } else if (m_pOther) {
        // A control that has the focus gives it to the next one before it is disabled.
        if (!bOn && ::GetFocus() == m_pOther->m_hWnd) {
            if (CWnd* parent = m_pOther->GetParent())
                if (CWnd* next = parent->GetNextDlgTabItem(m_pOther))
                    next->SetFocus();
        }
        m_pOther->EnableWindow(bOn);
    }
    // Tells DoUpdate that the handler has decided the state itself, whichever way it decided.
    m_bEnableChanged = TRUE;
}

void CCmdUI::SetCheck(int nCheck)
{
    if (m_pMenu) {
        if (m_pSubMenu)
            return;
        m_pMenu->CheckMenuItem(m_nIndex, MF_BYPOSITION | (nCheck ? MF_CHECKED : MF_UNCHECKED));
    } else if (m_pOther) {
        // Only a control that reports itself as a button gets BM_SETCHECK; another class could
        // take that message number for something else.
        if (m_pOther->SendMessage(WM_GETDLGCODE) & DLGC_BUTTON)
            m_pOther->SendMessage(BM_SETCHECK, static_cast<WPARAM>(nCheck));
    }
}

void CCmdUI::SetRadio(BOOL bOn)
{
    // The range is this one item, so it gets the radio bullet while its neighbours keep theirs.
    // They lose it when their own update calls SetRadio(FALSE), which ends in SetCheck(0).
    if (m_pMenu && !m_pSubMenu && bOn)
        m_pMenu->CheckMenuRadioItem(m_nIndex, m_nIndex, m_nIndex, MF_BYPOSITION);
    else
        SetCheck(bOn ? 1 : 0);
}

void CCmdUI::SetText(LPCTSTR lpszText)
{
    if (m_pMenu) {
        if (m_pSubMenu)
            return;
        UINT state = m_pMenu->GetMenuState(m_nIndex, MF_BYPOSITION);
        // Removes the type bits, and the high byte, where GetMenuState puts the item count of a
        // submenu. States such as checked and grayed remain and carry over to the new text.
        state &= ~(MF_BITMAP | MF_OWNERDRAW | MF_SEPARATOR | MF_POPUP | 0xFF00u);
        m_pMenu->ModifyMenu(m_nIndex, MF_BYPOSITION | MF_STRING | state, m_nID, lpszText);
    } else if (m_pOther) {
        CString current;
        m_pOther->GetWindowText(current);
        // Updates run again and again, so unchanged text is not set anew, which would repaint the
        // control each time.
        if (current.Compare(lpszText) != 0)
            m_pOther->SetWindowText(lpszText);
    }
}

BOOL CCmdUI::DoUpdate(CCmdTarget* pTarget, BOOL bDisableIfNoHndler)
{
    // An ID of 0 (a separator) or 0xFFFF (a static control) names no command, so there is nothing
    // to ask and it counts as done.
    if (m_nID == 0 || LOWORD(m_nID) == 0xFFFF)
        return TRUE;
    m_bEnableChanged = FALSE;
    const BOOL result = pTarget->OnCmdMsg(m_nID, static_cast<int>(CN_UPDATE_COMMAND_UI), this, nullptr);
    if (bDisableIfNoHndler && !m_bEnableChanged) {
        // With a handler info passed, OnCmdMsg only looks for a command handler and does not run
        // it. A command without an update handler is therefore enabled exactly when something
        // would handle it.
        AFX_CMDHANDLERINFO info{nullptr, nullptr};
        const BOOL handler = pTarget->OnCmdMsg(m_nID, static_cast<int>(CN_COMMAND), this, &info);
        Enable(handler);
    }
    return result;
}

void CRecentFileList::UpdateMenu(CCmdUI* pCmdUI)
{
    CMenu* menu = pCmdUI->m_pMenu;
    // Keeps the placeholder's text on the first run, before the file names replace it; it is
    // needed again when the list is empty.
    if (m_strOriginal.IsEmpty() && menu)
        menu->GetMenuString(pCmdUI->m_nID, m_strOriginal, MF_BYCOMMAND);
    if (m_arrNames.empty() || m_arrNames[0].IsEmpty()) {
        if (!m_strOriginal.IsEmpty())
            pCmdUI->SetText(m_strOriginal);
        pCmdUI->Enable(FALSE);
        return;
    }
    if (!menu)
        return;
    // Clears the entries of the last update, including the item now being updated, so m_nIndex
    // becomes the place where the new entries go in.
    for (int i = 0; i < m_nSize; ++i)
        menu->DeleteMenu(pCmdUI->m_nID + static_cast<UINT>(i), MF_BYCOMMAND);
    char cwd[4096] = {};
    DWORD n = ::GetCurrentDirectory(sizeof cwd - 2, cwd);
    if (n > 0 && cwd[n - 1] != '/') {
        cwd[n++] = '/';
        cwd[n] = 0;
    }
    for (int i = 0; i < m_nSize; ++i) {
        CString name;
        if (!GetDisplayName(name, i, cwd, static_cast<int>(n)))
            break;
        // A menu takes a single & as the mark of an access key, so "R&D.txt" has to be passed as
        // "R&&D.txt" to show properly.
        name.Replace("&", "&&");
        const int item = static_cast<int>((static_cast<UINT>(i) + m_nStart) % _AFX_MRU_MAX_COUNT) + 1;
        CString prefix;
        // Numbers 1 to 9 use their digit as access key ("&3 "), 10 uses its 0 ("1&0 "), and higher
        // ones have none, as one digit could not tell them apart.
        if (item > 10)
            prefix.Format("%d ", item);
        else if (item == 10)
            prefix = "1&0 ";
        else
            prefix.Format("&%d ", item);
        // Position and ID advance together, so the entry for file i gets the first ID plus i.
        menu->InsertMenu(pCmdUI->m_nIndex++, MF_STRING | MF_BYPOSITION, pCmdUI->m_nID++, prefix + name);
    }
    // The loop leaves the index one past the last new entry; stepping back puts it on that entry,
    // so a caller's own increment does not skip an item.
    pCmdUI->m_nIndex--;
    pCmdUI->m_nIndexMax = menu->GetMenuItemCount();
    // Set directly because the new entries are already enabled; otherwise DoUpdate could go on to
    // change their state.
    pCmdUI->m_bEnableChanged = TRUE;
}

// ---------------------------------------------------------------------------------------------
// Standard controls

void CComboBox::GetLBText(int i, CString& s) const
{
    // A negative length means that the index is not valid; the caller then gets an empty string,
    // not its old contents.
    const int n = GetLBTextLen(i);
    if (n < 0) {
        s.Empty();
        return;
    }
    // One more than the length, for the terminator that the control writes too.
    std::string buffer(static_cast<size_t>(n) + 1, '\0');
    GetLBText(i, buffer.data());
    s = buffer.c_str();
}

void CListBox::GetText(int i, CString& s) const
{
    const int n = GetTextLen(i);
    if (n < 0) {
        s.Empty();
        return;
    }
    std::string buffer(static_cast<size_t>(n) + 1, '\0');
    GetText(i, buffer.data());
    s = buffer.c_str();
}

BOOL CStatic::OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult)
{
    // The owner's WM_DRAWITEM comes back to the control here, so a derived class only overrides
    // DrawItem. Everything else goes on to CWnd.
    if (message != WM_DRAWITEM)
        return CWnd::OnChildNotify(message, wParam, lParam, pResult);
    DrawItem(reinterpret_cast<LPDRAWITEMSTRUCT>(lParam));
    return TRUE;
}

BOOL CButton::OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult)
{
    if (message != WM_DRAWITEM)
        return CWnd::OnChildNotify(message, wParam, lParam, pResult);
    DrawItem(reinterpret_cast<LPDRAWITEMSTRUCT>(lParam));
    return TRUE;
}

namespace {

// A template, because the two list controls share these method names; DrawItem and the others are
// called on the control itself, so overrides in derived classes are reached.
template <class Control>
BOOL OwnerDrawNotify(Control* c, UINT message, LPARAM lParam, LRESULT* pResult)
{
    switch (message) {
    case WM_DRAWITEM:
        c->DrawItem(reinterpret_cast<LPDRAWITEMSTRUCT>(lParam));
        return TRUE;
    case WM_MEASUREITEM:
        c->MeasureItem(reinterpret_cast<LPMEASUREITEMSTRUCT>(lParam));
        return TRUE;
    case WM_COMPAREITEM: {
        const int r = c->CompareItem(reinterpret_cast<LPCOMPAREITEMSTRUCT>(lParam));
        // The order found by CompareItem is the answer to the message, so it travels back through
        // pResult and not through the return value, which only says that the message was handled.
        if (pResult)
            *pResult = r;
        return TRUE;
    }
    case WM_DELETEITEM:
        c->DeleteItem(reinterpret_cast<LPDELETEITEMSTRUCT>(lParam));
        return TRUE;
    default:
        return FALSE;
    }
}

} // namespace

BOOL CComboBox::OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult)
{
    // Owner-draw messages are tried first; FALSE means that it was none of the four, and CWnd gets
    // its turn.
    if (OwnerDrawNotify(this, message, lParam, pResult))
        return TRUE;
    return CWnd::OnChildNotify(message, wParam, lParam, pResult);
}

BOOL CListBox::OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult)
{
    if (OwnerDrawNotify(this, message, lParam, pResult))
        return TRUE;
    return CWnd::OnChildNotify(message, wParam, lParam, pResult);
}
