// CPropertyPage and CPropertySheet over the platform's property sheets.

#include "ui/AfxDlgs.h"

#include <algorithm>

namespace {

// The sheet being made on this thread (its callback has no other way to it).
thread_local CPropertySheet* t_buildingSheet = nullptr;

// Ties a page object to its window. On PSPCB_CREATE it takes the page from lParam, where
// CommonConstruct stored it, and hooks the next window creation, so the page's first messages
// already reach the object. Returning TRUE lets the sheet make the page.
UINT PageCallback(HWND, UINT message, PROPSHEETPAGE* psp)
{
    switch (message) {
    case PSPCB_CREATE: {
        auto* page = reinterpret_cast<CPropertyPage*>(psp->lParam);
        AfxHookWindowCreate(page);
        return TRUE;
    }
    case PSPCB_RELEASE:
        AfxUnhookWindowCreate();
        return 0;
    default:
        return 0;
    }
}

} // namespace

// Runs while DoModal or Create is inside PropertySheet, when t_buildingSheet is set.
// PSCB_PRECREATE passes the dialog template before a window exists, so a style removed here is
// missing from the first creation on.
int KobuSheetCallback(HWND, UINT message, LPARAM lParam)
{
    if (message == PSCB_PRECREATE && t_buildingSheet) {
        auto* t = reinterpret_cast<KobuDialogTemplate*>(lParam);
        // A modal sheet shows itself when its loop idles first.
        if (!t_buildingSheet->m_bModeless)
            t->style &= ~WS_VISIBLE;
        // The sheet is made and tied to its object before any page.
        AfxHookWindowCreate(t_buildingSheet);
    }
    return 0;
}

// ---------------------------------------------------------------------------------------------
// Pages

const CRuntimeClass CPropertyPage::classCPropertyPage = {"CPropertyPage", sizeof(CPropertyPage), 0xFFFF, nullptr,
                                                         &CDialog::classCDialog};
const CRuntimeClass* CPropertyPage::GetRuntimeClass() const { return &classCPropertyPage; }

CPropertyPage::CPropertyPage() { CommonConstruct(nullptr, 0); }

CPropertyPage::CPropertyPage(UINT nIDTemplate, UINT nIDCaption, DWORD)
{
    CommonConstruct(MAKEINTRESOURCE(nIDTemplate), nIDCaption);
}

CPropertyPage::CPropertyPage(LPCTSTR lpszTemplateName, UINT nIDCaption, DWORD) { CommonConstruct(lpszTemplateName, nIDCaption); }

void CPropertyPage::Construct(UINT nIDTemplate, UINT nIDCaption) { CommonConstruct(MAKEINTRESOURCE(nIDTemplate), nIDCaption); }

void CPropertyPage::Construct(LPCTSTR lpszTemplateName, UINT nIDCaption) { CommonConstruct(lpszTemplateName, nIDCaption); }

// Shared by the constructors and Construct. It resets the platform's page record, stores this
// object in lParam for PageCallback, and takes a numeric template ID as the help ID too. A
// template given by a text name leaves m_nIDHelp alone.
void CPropertyPage::CommonConstruct(LPCTSTR lpszTemplateName, UINT nIDCaption)
{
    m_psp = PROPSHEETPAGE{};
    m_psp.dwSize = sizeof(PROPSHEETPAGE);
    m_psp.dwFlags = PSP_USECALLBACK;
    m_psp.pszTemplate = lpszTemplateName;
    m_psp.pfnDlgProc = &AfxDlgProc;
    m_psp.lParam = reinterpret_cast<LPARAM>(this);
    m_psp.pfnCallback = &PageCallback;
    m_lpszTemplateName = lpszTemplateName;
    if (lpszTemplateName && IS_INTRESOURCE(lpszTemplateName))
        m_nIDHelp = static_cast<UINT>(reinterpret_cast<UINT_PTR>(lpszTemplateName));
    // The caption is kept in m_strCaption. BuildPropPageArray and AddPage point pszTitle at it
    // later, just before the platform reads the record. The buffer holds 255 characters and a
    // terminator.
    if (nIDCaption != 0) {
        char buffer[256] = {};
        LoadString(nullptr, nIDCaption, buffer, sizeof buffer);
        m_strCaption = buffer;
        m_psp.dwFlags |= PSP_USETITLE;
    }
    m_bFirstSetActive = TRUE;
}

// The sheet is the page window's parent and enables or disables its Apply button on these
// messages. Without a parent window nothing is sent.
void CPropertyPage::SetModified(BOOL bChanged)
{
    if (HWND parent = ::GetParent(m_hWnd))
        ::SendMessage(parent, bChanged ? PSM_CHANGED : PSM_UNCHANGED, reinterpret_cast<WPARAM>(m_hWnd), 0);
}

void CPropertyPage::CancelToClose()
{
    if (HWND parent = ::GetParent(m_hWnd))
        ::SendMessage(parent, PSM_CANCELTOCLOSE, 0, 0);
}

LRESULT CPropertyPage::QuerySiblings(WPARAM wParam, LPARAM lParam)
{
    HWND parent = ::GetParent(m_hWnd);
    return parent ? ::SendMessage(parent, PSM_QUERYSIBLINGS, wParam, lParam) : 0;
}

// Gives null when the parent is not held by a permanent CPropertySheet object.
CPropertySheet* CPropertyPage::GetParentSheet() { return dynamic_cast<CPropertySheet*>(FromHandlePermanent(::GetParent(m_hWnd))); }

// The first activation just clears the flag. Later ones copy the members to the controls again, so
// a change made by another page shows.
BOOL CPropertyPage::OnSetActive()
{
    if (m_bFirstSetActive)
        m_bFirstSetActive = FALSE;
    else
        UpdateData(FALSE);
    return TRUE;
}

// Reads the controls into the members and validates them. FALSE from UpdateData becomes a nonzero
// result in OnNotify, which keeps the user on this page.
BOOL CPropertyPage::OnKillActive() { return UpdateData(TRUE); }

// The sheet sends PSN_KILLACTIVE before PSN_APPLY, so the members are already up to date when OnOK
// runs.
BOOL CPropertyPage::OnApply()
{
    OnOK();
    return TRUE;
}

void CPropertyPage::OnReset() { OnCancel(); }

// Left empty, as is OnCancel, so that the CDialog handling does not run for a page: the sheet
// closes its pages, not a page itself.
void CPropertyPage::OnOK() {}

void CPropertyPage::OnCancel() {}

BOOL CPropertyPage::OnQueryCancel() { return TRUE; }

// Turns the sheet's notifications into the virtual methods and their answers into the result codes
// the sheet expects. CDialog gets the message first, and what it handles goes no further. TRUE
// means handled, with the answer in pResult.
BOOL CPropertyPage::OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* pResult)
{
    if (CDialog::OnNotify(wParam, lParam, pResult))
        return TRUE;
    auto* nmhdr = reinterpret_cast<NMHDR*>(lParam);
    // Notifications from the page's own controls also arrive here. Those from neither the page nor
    // the sheet are left unhandled, so a control's code cannot pass for a sheet code.
    if (nmhdr->hwndFrom != m_hWnd && nmhdr->hwndFrom != ::GetParent(m_hWnd))
        return FALSE;
    switch (nmhdr->code) {
    case PSN_SETACTIVE:
        *pResult = OnSetActive() ? 0 : -1;
        break;
    // The sense is reversed: OnKillActive answers TRUE to allow leaving, while the sheet reads
    // nonzero as a refusal.
    case PSN_KILLACTIVE:
        *pResult = !OnKillActive();
        break;
    // A refusal keeps the sheet open and stays on the current page.
    case PSN_APPLY:
        *pResult = OnApply() ? PSNRET_NOERROR : PSNRET_INVALID_NOCHANGEPAGE;
        break;
    case PSN_RESET:
        OnReset();
        break;
    case PSN_QUERYCANCEL:
        *pResult = !OnQueryCancel();
        break;
    case PSN_HELP:
        SendMessage(WM_COMMAND, ID_HELP);
        break;
    default:
        return FALSE;
    }
    return TRUE;
}

// The sheet does the keyboard of its pages.
BOOL CPropertyPage::PreTranslateMessage(MSG* pMsg) { return CWnd::PreTranslateMessage(pMsg); }

// ---------------------------------------------------------------------------------------------
// Sheets

const CRuntimeClass CPropertySheet::classCPropertySheet = {"CPropertySheet", sizeof(CPropertySheet), 0xFFFF, nullptr,
                                                           &CWnd::classCWnd};
const CRuntimeClass* CPropertySheet::GetRuntimeClass() const { return &classCPropertySheet; }

BEGIN_MESSAGE_MAP(CPropertySheet, CWnd)
    ON_MESSAGE(WM_INITDIALOG, &CPropertySheet::HandleInitDialog)
    ON_MESSAGE(WM_COMMANDHELP, &CPropertySheet::OnCommandHelp)
    ON_WM_CLOSE()
END_MESSAGE_MAP()

CPropertySheet::CPropertySheet() { CommonConstruct(nullptr, 0); }

CPropertySheet::CPropertySheet(UINT nIDCaption, CWnd* pParentWnd, UINT iSelectPage)
{
    Construct(nIDCaption, pParentWnd, iSelectPage);
}

CPropertySheet::CPropertySheet(LPCTSTR pszCaption, CWnd* pParentWnd, UINT iSelectPage)
{
    Construct(pszCaption, pParentWnd, iSelectPage);
}

// The caption string is loaded before CommonConstruct, which leaves m_strCaption as it is. At most
// 255 characters are kept.
void CPropertySheet::Construct(UINT nIDCaption, CWnd* pParentWnd, UINT iSelectPage)
{
    char buffer[256] = {};
    LoadString(nullptr, nIDCaption, buffer, sizeof buffer);
    m_strCaption = buffer;
    CommonConstruct(pParentWnd, iSelectPage);
}

void CPropertySheet::Construct(LPCTSTR pszCaption, CWnd* pParentWnd, UINT iSelectPage)
{
    m_strCaption = pszCaption ? pszCaption : "";
    CommonConstruct(pParentWnd, iSelectPage);
}

// Resets the sheet header and the flags, but not the page list or the caption. Stacked tabs are
// the default, and OnInitDialog acts when m_bStacked has been cleared.
void CPropertySheet::CommonConstruct(CWnd* pParentWnd, UINT iSelectPage)
{
    m_psh = PROPSHEETHEADER{};
    m_psh.dwSize = sizeof(PROPSHEETHEADER);
    m_psh.dwFlags = PSH_PROPSHEETPAGE | PSH_USECALLBACK;
    m_psh.nStartPage = iSelectPage;
    m_psh.pfnCallback = &KobuSheetCallback;
    m_pParentWnd = pParentWnd;
    m_bStacked = TRUE;
    m_bModeless = FALSE;
}

// Copies the pages' records into one contiguous array for the platform. Titles point into the
// pages' own strings, so the pages and their captions must stay unchanged until PropertySheet has
// read them.
void CPropertySheet::BuildPropPageArray()
{
    m_pageArray.clear();
    for (CPropertyPage* page : m_pages) {
        PROPSHEETPAGE psp = page->m_psp;
        if (!page->m_strCaption.IsEmpty()) {
            psp.pszTitle = page->m_strCaption;
            psp.dwFlags |= PSP_USETITLE;
        }
        m_pageArray.push_back(psp);
    }
    // Taken after the loop, because push_back can move the array while it grows.
    m_psh.ppsp = m_pageArray.data();
    m_psh.nPages = static_cast<UINT>(m_pageArray.size());
    m_psh.pszCaption = m_strCaption;
    m_psh.dwFlags |= PSH_PROPSHEETPAGE | PSH_USECALLBACK;
    m_psh.pfnCallback = &KobuSheetCallback;
}

// Makes the sheet as a modeless one and runs the library's own message loop over it, so the
// messages pass through PreTranslateMessage. Returns the ID of the button that ended it or the
// EndDialog value, or -1 when the sheet could not be made.
INT_PTR CPropertySheet::DoModal()
{
    BuildPropPageArray();
    HWND owner = m_pParentWnd->GetSafeHwnd();
    if (!owner)
        owner = AfxGetMainWnd()->GetSafeHwnd();
    // The top-level window must be the one disabled; disabling a child would leave its frame
    // usable.
    if (owner)
        owner = ::GetAncestor(owner, GA_ROOT);
    m_psh.hwndParent = owner;
    // Remembers whether the owner was enabled, so that an owner already disabled by another modal
    // window stays disabled afterwards.
    const bool enableParent = owner && ::IsWindowEnabled(owner);
    if (enableParent)
        ::EnableWindow(owner, FALSE);
    m_nModalResult = 0;
    // Set before the sheet is made, so an EndDialog call from a page's initialization is noticed:
    // ContinueModal then fails, the loop is skipped and m_nModalResult is the result.
    m_nFlags |= WF_CONTINUEMODAL;
    m_psh.dwFlags |= PSH_MODELESS;
    t_buildingSheet = this;
    auto hWnd = reinterpret_cast<HWND>(::PropertySheet(&m_psh));
    t_buildingSheet = nullptr;
    m_psh.dwFlags &= ~PSH_MODELESS;
    // Drops a hook that no window took, or it would catch the next unrelated window on this
    // thread.
    AfxUnhookWindowCreate();
    INT_PTR result = m_nModalResult;
    if (!hWnd || hWnd == reinterpret_cast<HWND>(-1)) {
        m_nFlags &= ~WF_CONTINUEMODAL;
        result = -1;
    } else if (ContinueModal()) {
        result = RunModalLoop(MLF_SHOWONIDLE);
    }
    if (m_hWnd)
        ::SetWindowPos(m_hWnd, nullptr, 0, 0, 0, 0, SWP_HIDEWINDOW | SWP_NOSIZE | SWP_NOMOVE | SWP_NOACTIVATE | SWP_NOZORDER);
    // The owner is enabled and activated before the sheet is destroyed. Otherwise the platform
    // could activate a window of another program, as it finds the owner still disabled.
    if (enableParent && ::IsWindow(owner))
        ::EnableWindow(owner, TRUE);
    if (owner && ::IsWindow(owner))
        ::SetActiveWindow(owner);
    if (m_hWnd)
        DestroyWindow();
    return result;
}

// Modeless form. m_bModeless must be set before PropertySheet runs, since KobuSheetCallback reads
// it to decide whether the sheet is visible at once. A null parent falls back to the one given at
// construction.
BOOL CPropertySheet::Create(CWnd* pParentWnd, DWORD, DWORD)
{
    BuildPropPageArray();
    m_bModeless = TRUE;
    m_psh.dwFlags |= PSH_MODELESS;
    m_psh.hwndParent = pParentWnd ? pParentWnd->GetSafeHwnd() : m_pParentWnd->GetSafeHwnd();
    t_buildingSheet = this;
    auto hWnd = reinterpret_cast<HWND>(::PropertySheet(&m_psh));
    t_buildingSheet = nullptr;
    AfxUnhookWindowCreate();
    return hWnd && hWnd != reinterpret_cast<HWND>(-1);
}

// PSM_GETCURRENTPAGEHWND gives null once OK or Cancel has ended the sheet. That is how the modal
// loop learns that it is over.
BOOL CPropertySheet::ContinueModal()
{
    if (!CWnd::ContinueModal())
        return FALSE;
    return m_hWnd && SendMessage(PSM_GETCURRENTPAGEHWND) != 0;
}

LRESULT CPropertySheet::HandleInitDialog(WPARAM, LPARAM) { return OnInitDialog(); }

// The sheet's own procedure runs first through Default; after that the tab control can be changed
// to a single row.
BOOL CPropertySheet::OnInitDialog()
{
    const auto result = static_cast<BOOL>(Default());
    if (!m_bStacked) {
        if (HWND tab = ::GetDlgItem(m_hWnd, AFX_IDC_TAB_CONTROL))
            CWnd::ModifyStyle(tab, TCS_MULTILINE, TCS_SINGLELINE, 0);
    }
    return result;
}

// Notes the ID of a clicked push button in m_nModalResult and still answers FALSE, so the sheet's
// procedure carries out the command.
BOOL CPropertySheet::OnCommand(WPARAM wParam, LPARAM lParam)
{
    if (CWnd::OnCommand(wParam, lParam))
        return TRUE;
    const UINT nID = LOWORD(wParam);
    auto hWndCtrl = reinterpret_cast<HWND>(lParam);
    // The button that ends the sheet is its result.
    if (hWndCtrl && HIWORD(wParam) == BN_CLICKED && (::SendMessage(hWndCtrl, WM_GETDLGCODE, 0, 0) & (DLGC_BUTTON | DLGC_DEFPUSHBUTTON))) {
        // The low four bits hold the button type. A default push button (1) counts, while an
        // automatic check box (3) does not change the result.
        const LONG style = ::GetWindowLong(hWndCtrl, GWL_STYLE) & 0x0F;
        if (style == BS_PUSHBUTTON || style == BS_DEFPUSHBUTTON || style == BS_USERBUTTON || style == BS_OWNERDRAW)
            m_nModalResult = static_cast<int>(nID);
    }
    return FALSE;
}

// Ctrl+Tab, Ctrl+Page Up and Ctrl+Page Down go to the sheet first, as they switch pages. Other
// keyboard and mouse messages get the usual dialog handling; the remaining messages are left to
// normal dispatch.
BOOL CPropertySheet::PreTranslateMessage(MSG* pMsg)
{
    if (CWnd::PreTranslateMessage(pMsg))
        return TRUE;
    if (pMsg->message == WM_KEYDOWN && ::GetKeyState(VK_CONTROL) < 0 &&
        (pMsg->wParam == VK_TAB || pMsg->wParam == VK_PRIOR || pMsg->wParam == VK_NEXT)) {
        if (SendMessage(PSM_ISDIALOGMESSAGE, 0, reinterpret_cast<LPARAM>(pMsg)))
            return TRUE;
    }
    const bool input = (pMsg->message >= WM_KEYFIRST && pMsg->message <= WM_KEYLAST) ||
                       (pMsg->message >= WM_MOUSEFIRST && pMsg->message <= WM_MOUSELAST);
    return input && ::IsDialogMessage(m_hWnd, pMsg);
}

LRESULT CPropertySheet::OnCommandHelp(WPARAM wParam, LPARAM lParam)
{
    CPropertyPage* page = GetActivePage();
    if (!page || !page->m_hWnd)
        return FALSE;
    return page->SendMessage(WM_COMMANDHELP, wParam, lParam);
}

// A modal sheet is not destroyed here, because DoModal still has to enable the owner first. The
// sheet's own handling closes it and the loop then ends through ContinueModal.
void CPropertySheet::OnClose()
{
    if (m_bModeless)
        DestroyWindow();
    else
        Default();
}

// Stores the pointer without taking ownership, so the page must outlive its place in the sheet. If
// the sheet has a window, the page is added there as well.
void CPropertySheet::AddPage(CPropertyPage* pPage)
{
    m_pages.push_back(pPage);
    if (m_hWnd) {
        PROPSHEETPAGE psp = pPage->m_psp;
        if (!pPage->m_strCaption.IsEmpty()) {
            psp.pszTitle = pPage->m_strCaption;
            psp.dwFlags |= PSP_USETITLE;
        }
        HPROPSHEETPAGE h = CreatePropertySheetPage(&psp);
        // The sheet owns the page handle once it accepts it. A refused handle is still ours and
        // must be destroyed.
        if (!SendMessage(PSM_ADDPAGE, 0, reinterpret_cast<LPARAM>(h)))
            DestroyPropertySheetPage(h);
    }
}

void CPropertySheet::RemovePage(CPropertyPage* pPage)
{
    const int i = GetPageIndex(pPage);
    if (i >= 0)
        RemovePage(i);
}

// An index out of range is ignored. The page leaves the live sheet and the list, but its object is
// not deleted.
void CPropertySheet::RemovePage(int nPage)
{
    if (nPage < 0 || nPage >= GetPageCount())
        return;
    if (m_hWnd)
        SendMessage(PSM_REMOVEPAGE, static_cast<WPARAM>(nPage));
    m_pages.erase(m_pages.begin() + nPage);
}

int CPropertySheet::GetPageCount() const { return static_cast<int>(m_pages.size()); }

CPropertyPage* CPropertySheet::GetPage(int nPage) const
{
    return nPage >= 0 && nPage < GetPageCount() ? m_pages[static_cast<size_t>(nPage)] : nullptr;
}

int CPropertySheet::GetPageIndex(CPropertyPage* pPage)
{
    auto it = std::find(m_pages.begin(), m_pages.end(), pPage);
    return it == m_pages.end() ? -1 : static_cast<int>(it - m_pages.begin());
}

// Before the window exists this is the start page. Afterwards it is the tab control's selection,
// or -1 without a tab control.
int CPropertySheet::GetActiveIndex() const
{
    if (!m_hWnd)
        return static_cast<int>(m_psh.nStartPage);
    HWND tab = reinterpret_cast<HWND>(SendMessage(PSM_GETTABCONTROL));
    return tab ? static_cast<int>(::SendMessage(tab, TCM_GETCURSEL, 0, 0)) : -1;
}

// Asks the sheet for the current page window and maps it to its object. If that window has no
// permanent page object, the tab index picks the page from the list.
CPropertyPage* CPropertySheet::GetActivePage() const
{
    if (!m_hWnd)
        return GetPage(static_cast<int>(m_psh.nStartPage));
    auto page = reinterpret_cast<HWND>(SendMessage(PSM_GETCURRENTPAGEHWND));
    if (auto* p = dynamic_cast<CPropertyPage*>(FromHandlePermanent(page)))
        return p;
    return GetPage(GetActiveIndex());
}

// Without a window it just stores the start page for the next DoModal or Create; the index is not
// checked here.
BOOL CPropertySheet::SetActivePage(int nPage)
{
    if (!m_hWnd) {
        m_psh.nStartPage = static_cast<UINT>(nPage);
        return TRUE;
    }
    return static_cast<BOOL>(SendMessage(PSM_SETCURSEL, static_cast<WPARAM>(nPage)));
}

BOOL CPropertySheet::SetActivePage(CPropertyPage* pPage)
{
    const int i = GetPageIndex(pPage);
    return i >= 0 && SetActivePage(i);
}

// The text is copied into m_strCaption first, since the header keeps a plain pointer to it.
// Assigning may move the text, so pszCaption is set again.
void CPropertySheet::SetTitle(LPCTSTR lpszText, UINT nStyle)
{
    m_strCaption = lpszText ? lpszText : "";
    if (m_hWnd) {
        SendMessage(PSM_SETTITLE, nStyle, reinterpret_cast<LPARAM>(m_strCaption.GetString()));
    } else {
        m_psh.dwFlags = (m_psh.dwFlags & ~PSH_PROPTITLE) | (nStyle & PSH_PROPTITLE);
        m_psh.pszCaption = m_strCaption;
    }
}

CTabCtrl* CPropertySheet::GetTabControl() const
{
    return static_cast<CTabCtrl*>(FromHandle(reinterpret_cast<HWND>(SendMessage(PSM_GETTABCONTROL))));
}

// In a modal sheet this just ends the loop; hiding and destroying are left to DoModal. A modeless
// sheet is destroyed at once.
void CPropertySheet::EndDialog(int nEndID)
{
    m_nModalResult = nEndID;
    if (m_nFlags & WF_CONTINUEMODAL) {
        EndModalLoop(nEndID);
        return;
    }
    if (m_bModeless)
        DestroyWindow();
}

// Dialog units depend on the dialog's font, so the active page's window is preferred to the
// sheet's.
void CPropertySheet::MapDialogRect(LPRECT r) const
{
    if (CPropertyPage* page = GetActivePage(); page && page->m_hWnd)
        ::MapDialogRect(page->m_hWnd, r);
    else
        ::MapDialogRect(m_hWnd, r);
}
