// Property sheets: the sheet dialog with its tab control and buttons, pages made when first
// shown, and the PSN_ / PSM_ protocol between them.

#include "ui/Prsht.h"
#include "ui/UiInternal.h"
#include "ui/UiTest.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

// Runs property sheets as a dialog whose pages are child dialogs lying over a tab control.
// PropertySheet gathers the pages into a Sheet and creates the dialog; SheetDlgProc ties the Sheet
// to the window as a property, and Initialise adds the controls and the first page. After that,
// tab clicks, buttons and PSM_ messages all change that Sheet and ask the pages through
// NotifyPage. Finish merely marks the end: the modal loop sees the mark and destroys the window.
// WM_NCDESTROY then destroys the page handles and, for a modeless sheet, the Sheet.
struct KobuPropSheetPage {
    PROPSHEETPAGE psp{};
    std::vector<BYTE> extra;   // what follows PROPSHEETPAGE in the caller's structure
    // Null until EnsurePage creates the page's window.
    HWND hwnd = nullptr;
    std::string title;
};

namespace kobu::ui {

namespace {

constexpr const char* kSheetProp = "kobu.sheet";

struct Sheet {
    PROPSHEETHEADER header{};
    std::string caption;
    std::vector<HPROPSHEETPAGE> pages;
    // Index into pages, or -1 while no page is active.
    int current = -1;
    // Set by Finish; it ends the modal loop and lets PSM_GETRESULT report the result.
    bool done = false;
    INT_PTR result = -1;
    // Restart flags collected from the pages; if there are any, OK returns them instead of 1.
    int restart = 0;
    // Windows of pages with changes not yet applied. Apply is enabled while this is not empty.
    std::vector<HWND> changed;
    HWND hwnd = nullptr;
    HWND tab = nullptr;
    HWND ok = nullptr;
    HWND cancel = nullptr;
    // Null when the header has PSH_NOAPPLYNOW; help is likewise null without PSH_HASHELP.
    HWND apply = nullptr;
    HWND help = nullptr;
    int baseX = 6;
    int baseY = 13;
    // Largest page width and largest page height in pixels, which may come from different pages.
    SIZE pageSize{0, 0};
    // Its caption points into the caption string above, so both live in the Sheet.
    KobuDialogTemplate sheetTemplate;
};

Sheet* SheetOf(HWND hwnd) { return static_cast<Sheet*>(GetProp(hwnd, kSheetProp)); }

// Can return null, when a page has no template or the lookup finds none; callers have to test for
// it.
const KobuDialogTemplate* PageTemplate(const PROPSHEETPAGE& psp)
{
    if (psp.dwFlags & PSP_DLGINDIRECT)
        return psp.pResource;
    return KobuFindDialog(psp.pszTemplate);
}

// A page whose template is named by a string has no number and gives 0.
UINT PageId(const PROPSHEETPAGE& psp)
{
    if (psp.dwFlags & PSP_DLGINDIRECT)
        return psp.pResource ? psp.pResource->id : 0;
    return IS_INTRESOURCE(psp.pszTemplate) ? static_cast<UINT>(reinterpret_cast<UINT_PTR>(psp.pszTemplate)) : 0;
}

// The tab text is the page's own title if PSP_USETITLE is set, otherwise the caption of its
// dialog. A title "pointer" that is really a small number is loaded as a string resource.
std::string PageTitle(const PROPSHEETPAGE& psp)
{
    if ((psp.dwFlags & PSP_USETITLE) && psp.pszTitle) {
        if (IS_INTRESOURCE(psp.pszTitle)) {
            char buffer[256] = {};
            LoadString(psp.hInstance, static_cast<UINT>(reinterpret_cast<UINT_PTR>(psp.pszTitle)), buffer, sizeof buffer);
            return buffer;
        }
        return psp.pszTitle;
    }
    const KobuDialogTemplate* t = PageTemplate(psp);
    return t && t->caption ? t->caption : "";
}

// Returns the page's answer, or 0 if it has no window. Zero means consent for PSN_KILLACTIVE and
// PSN_QUERYCANCEL, so a page without a window cannot block anything. The notification lives on
// this stack and is valid only during the call.
LRESULT NotifyPage(Sheet& s, HWND page, UINT code, LPARAM lParam = 0)
{
    if (!page || !IsWindow(page))
        return 0;
    PSHNOTIFY n{};
    n.hdr.hwndFrom = s.hwnd;
    n.hdr.idFrom = 0;
    n.hdr.code = code;
    n.lParam = lParam;
    return SendMessage(page, WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&n));
}

// Converts dialog units to pixels, rounded to the nearest: 7 units at base 6 and divisor 4 give
// (42 + 2) / 4 = 11 for an exact 10.5.
int Dlu(int v, int base, int div) { return (v * base + div / 2) / div; }

// The area inside the tab control, in client coordinates of the sheet: the control's screen
// rectangle is mapped first, then TCM_ADJUSTRECT with FALSE takes off the tabs and border.
RECT PageRect(Sheet& s)
{
    RECT rc{};
    if (!s.tab)
        return rc;
    GetWindowRect(s.tab, &rc);
    MapWindowPoints(nullptr, s.hwnd, reinterpret_cast<POINT*>(&rc), 2);
    SendMessage(s.tab, TCM_ADJUSTRECT, FALSE, reinterpret_cast<LPARAM>(&rc));
    return rc;
}

// Creates the page's window on first need and returns the existing one later. Null means a bad
// index, no template, a refusal by the callback or a failed creation.
HWND EnsurePage(Sheet& s, int index)
{
    if (index < 0 || index >= static_cast<int>(s.pages.size()))
        return nullptr;
    HPROPSHEETPAGE p = s.pages[static_cast<size_t>(index)];
    if (p->hwnd && IsWindow(p->hwnd))
        return p->hwnd;
    const KobuDialogTemplate* t = PageTemplate(p->psp);
    if (!t)
        return nullptr;
    // A callback that answers 0 refuses the page. No window is recorded, so it is asked again at
    // the next attempt.
    if ((p->psp.dwFlags & PSP_USECALLBACK) && p->psp.pfnCallback && !p->psp.pfnCallback(nullptr, PSPCB_CREATE, &p->psp))
        return nullptr;
    // The changes go into a copy, because the template belongs to the page or to the registered
    // dialogs.
    KobuDialogTemplate pt = *t;
    // A page may be designed as a popup with a caption; as a child of the sheet it must lose those
    // styles. Without WS_VISIBLE it stays hidden until ActivatePage has placed it.
    pt.style = (pt.style & ~(WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_VISIBLE | DS_MODALFRAME | WS_DISABLED |
                             DS_CENTER | DS_ABSALIGN)) |
               WS_CHILD | DS_CONTROL | DS_3DLOOK;
    pt.exStyle |= WS_EX_CONTROLPARENT;
    pt.x = pt.y = 0;
    pt.menuId = 0;
    // The page's WM_INITDIALOG receives the sheet's stored copy of the PROPSHEETPAGE, not the
    // structure the caller passed in.
    p->hwnd = CreateDialogIndirectParam(p->psp.hInstance, &pt, s.hwnd, p->psp.pfnDlgProc, reinterpret_cast<LPARAM>(&p->psp));
    return p->hwnd;
}

// The page and the tab control are siblings, so the page is raised to the top to lie over the
// control.
void PlacePage(Sheet& s, HWND page)
{
    const RECT rc = PageRect(s);
    SetWindowPos(page, HWND_TOP, rc.left, rc.top, rc.right - rc.left, rc.bottom - rc.top, SWP_NOACTIVATE);
}

// Shows the page; the current one has already agreed to go.
bool ActivatePage(Sheet& s, int index, bool focusPage)
{
    HWND page = EnsurePage(s, index);
    if (!page)
        return false;
    // Sent while the page is still hidden, so it can fill its controls first. An answer of -1
    // refuses activation and leaves the former page current.
    const LRESULT r = NotifyPage(s, page, PSN_SETACTIVE);
    if (r == -1 || !IsWindow(s.hwnd))
        return false;
    HWND old = s.current >= 0 && s.current < static_cast<int>(s.pages.size()) ? s.pages[static_cast<size_t>(s.current)]->hwnd : nullptr;
    // Looked up before the old page is hidden, while the focus can still be found in it.
    const bool focusWasInOld = old && IsWindow(old) && (GetFocus() == old || IsChild(old, GetFocus()));
    PlacePage(s, page);
    ShowWindow(page, SW_SHOW);
    if (old && old != page && IsWindow(old))
        ShowWindow(old, SW_HIDE);
    s.current = index;
    // Brings the tab in line when the page was chosen by a message or a key instead of a click.
    SendMessage(s.tab, TCM_SETCURSEL, static_cast<WPARAM>(index), 0);
    // The focus moves if the caller wants it or if it would be left in the hidden page. Otherwise
    // it stays, for example on the tab control during a click. A page without a tab stop passes it
    // to the tab control.
    if (focusPage || focusWasInOld) {
        HWND first = GetNextDlgTabItem(page, nullptr, FALSE);
        SetFocus(first ? first : s.tab);
    }
    return true;
}

HWND CurrentPage(Sheet& s)
{
    if (s.current < 0 || s.current >= static_cast<int>(s.pages.size()))
        return nullptr;
    return s.pages[static_cast<size_t>(s.current)]->hwnd;
}

// The full change of page: the current page may veto with a nonzero answer to PSN_KILLACTIVE, then
// the new one may refuse in ActivatePage. On false the former page is still current; choosing the
// current page again succeeds without asking anyone.
bool SelectPage(Sheet& s, int index, bool focusPage)
{
    if (index < 0 || index >= static_cast<int>(s.pages.size()))
        return false;
    if (index == s.current)
        return true;
    if (HWND cur = CurrentPage(s); cur && NotifyPage(s, cur, PSN_KILLACTIVE))
        return false;
    if (!ActivatePage(s, index, focusPage)) {
        // The tab control may already point at the refused page, so it is set back.
        SendMessage(s.tab, TCM_SETCURSEL, static_cast<WPARAM>(s.current), 0);
        return false;
    }
    return true;
}

void UpdateApply(Sheet& s)
{
    if (s.apply)
        EnableWindow(s.apply, !s.changed.empty());
}

// Does not destroy the window. The posted WM_NULL wakes GetMessage in the modal loop, which would
// otherwise not look at done until the next message.
void Finish(Sheet& s, INT_PTR result)
{
    s.done = true;
    s.result = result;
    if (s.hwnd)
        PostMessage(s.hwnd, WM_NULL, 0, 0);
}

// OK and Apply: the current page must let go, then every page that exists applies.
bool Apply(Sheet& s, bool closing)
{
    HWND cur = CurrentPage(s);
    if (cur && NotifyPage(s, cur, PSN_KILLACTIVE))
        return false;
    for (size_t i = 0; i < s.pages.size(); ++i) {
        HWND page = s.pages[i]->hwnd;
        // A page without a window was not shown, so it has nothing to apply.
        if (!page || !IsWindow(page))
            continue;
        // The lParam lets a page tell OK (TRUE) from Apply (FALSE).
        const LRESULT r = NotifyPage(s, page, PSN_APPLY, closing ? TRUE : FALSE);
        // Stops at the first refusal and shows the page that refused. If the second of three pages
        // refuses, the first has already applied and the third is not asked.
        if (r == PSNRET_INVALID) {
            SelectPage(s, static_cast<int>(i), true);
            return false;
        }
        if (r == PSNRET_INVALID_NOCHANGEPAGE)
            return false;
    }
    // Reached only when no page refused; after a refusal the list stays as it is and Apply stays
    // enabled.
    s.changed.clear();
    UpdateApply(s);
    return true;
}

// The current page alone can refuse. After that each page with a window is told to reset, and the
// sheet ends with result 0.
void Cancel(Sheet& s)
{
    if (HWND cur = CurrentPage(s); cur && NotifyPage(s, cur, PSN_QUERYCANCEL))
        return;
    for (HPROPSHEETPAGE p : s.pages)
        if (p->hwnd && IsWindow(p->hwnd))
            NotifyPage(s, p->hwnd, PSN_RESET, FALSE);
    Finish(s, 0);
}

void Layout(Sheet& s)
{
    // Pages as large as the largest page, the tab control around them, the buttons below.
    const int margin = Dlu(7, s.baseX, 4);
    const int marginY = Dlu(7, s.baseY, 8);
    RECT page{margin, marginY, margin + s.pageSize.cx, marginY + s.pageSize.cy};
    RECT tabRect = page;
    // With TRUE the message works outwards, from the wanted page area to the tab control around
    // it. The result reaches beyond the margin, so the next line shifts it back: a left edge of 7
    // with a margin of 11 moves by 4.
    SendMessage(s.tab, TCM_ADJUSTRECT, TRUE, reinterpret_cast<LPARAM>(&tabRect));
    OffsetRect(&tabRect, margin - tabRect.left, marginY - tabRect.top);
    // Kept at the bottom so that it does not cover the pages.
    SetWindowPos(s.tab, HWND_BOTTOM, tabRect.left, tabRect.top, tabRect.right - tabRect.left, tabRect.bottom - tabRect.top,
                 SWP_NOACTIVATE);
    const int bw = Dlu(50, s.baseX, 4), bh = Dlu(14, s.baseY, 8), gap = Dlu(4, s.baseX, 4);
    const int by = tabRect.bottom + marginY;
    const int width = tabRect.right + margin;
    int x = width - margin;
    // Placed from the right edge leftwards, skipping missing buttons. At base 6 a button is 75
    // wide and the gap 6, so from x = 389 without Help, Apply lands at 314, Cancel at 233 and OK
    // at 152.
    for (HWND b : {s.help, s.apply, s.cancel, s.ok}) {
        if (!b)
            continue;
        x -= bw;
        SetWindowPos(b, nullptr, x, by, bw, bh, SWP_NOZORDER | SWP_NOACTIVATE);
        x -= gap;
    }
    RECT client{0, 0, width, by + bh + marginY};
    // The size computed so far is the client area; the frame and caption are added to get the
    // window size.
    AdjustWindowRectEx(&client, static_cast<DWORD>(GetWindowLong(s.hwnd, GWL_STYLE)), FALSE,
                       static_cast<DWORD>(GetWindowLong(s.hwnd, GWL_EXSTYLE)));
    SetWindowPos(s.hwnd, nullptr, 0, 0, client.right - client.left, client.bottom - client.top,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    if (HWND cur = CurrentPage(s))
        PlacePage(s, cur);
}

// Works from the templates, so pages need not exist yet. Each is measured with the base units of
// its own font. The size starts again from zero and can therefore shrink.
void MeasurePages(Sheet& s)
{
    s.pageSize = SIZE{0, 0};
    for (HPROPSHEETPAGE p : s.pages) {
        const KobuDialogTemplate* t = PageTemplate(p->psp);
        if (!t)
            continue;
        int bx = 6, by = 13;
        TemplateBaseUnits(t, bx, by);
        s.pageSize.cx = std::max<LONG>(s.pageSize.cx, Dlu(t->cx, bx, 4));
        s.pageSize.cy = std::max<LONG>(s.pageSize.cy, Dlu(t->cy, by, 8));
    }
}

// The page must already stand at this index in pages, since tab indexes and page indexes have to
// match.
void InsertTab(Sheet& s, int index)
{
    HPROPSHEETPAGE p = s.pages[static_cast<size_t>(index)];
    p->title = PageTitle(p->psp);
    TCITEM item{};
    item.mask = TCIF_TEXT;
    item.pszText = p->title.data();
    SendMessage(s.tab, TCM_INSERTITEM, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&item));
}

// The size of 10 by 10 is temporary; Layout gives the button its place.
HWND MakeButton(Sheet& s, int id, const char* text, DWORD style)
{
    HWND b = CreateWindowEx(0, "Button", text, WS_CHILD | WS_VISIBLE | WS_TABSTOP | style, 0, 0, 10, 10, s.hwnd,
                            reinterpret_cast<HMENU>(static_cast<UINT_PTR>(id)), nullptr, nullptr);
    SendMessage(b, WM_SETFONT, SendMessage(s.hwnd, WM_GETFONT, 0, 0), FALSE);
    if (HostedWindow* h = HostOf(b))
        h->FinishCreation();
    return b;
}

// The order matters: base units before any layout, tabs before Layout because they take up room in
// the control, and the layout before the first page is placed.
void Initialise(Sheet& s)
{
    HFONT font = reinterpret_cast<HFONT>(SendMessage(s.hwnd, WM_GETFONT, 0, 0));
    BaseUnits(font ? font : static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT)), s.baseX, s.baseY);
    s.tab = CreateWindowEx(0, WC_TABCONTROL, "", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_TABSTOP | TCS_MULTILINE, 0, 0, 10,
                           10, s.hwnd, reinterpret_cast<HMENU>(static_cast<UINT_PTR>(KOBU_PSH_TAB_ID)), nullptr, nullptr);
    SendMessage(s.tab, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    if (HostedWindow* h = HostOf(s.tab))
        h->FinishCreation();
    s.ok = MakeButton(s, IDOK, "OK", BS_DEFPUSHBUTTON);
    s.cancel = MakeButton(s, IDCANCEL, "Cancel", BS_PUSHBUTTON);
    if (!(s.header.dwFlags & PSH_NOAPPLYNOW)) {
        s.apply = MakeButton(s, KOBU_PSH_APPLY_ID, "&Apply", BS_PUSHBUTTON);
        EnableWindow(s.apply, FALSE);
    }
    if (s.header.dwFlags & PSH_HASHELP)
        s.help = MakeButton(s, IDHELP, "Help", BS_PUSHBUTTON);
    for (size_t i = 0; i < s.pages.size(); ++i)
        InsertTab(s, static_cast<int>(i));
    MeasurePages(s);
    Layout(s);
    int start = 0;
    // Compares titles, which InsertTab has just filled in. If several match, the last one wins; if
    // none does, the first page is used.
    if (s.header.dwFlags & PSH_USEPSTARTPAGE) {
        for (size_t i = 0; i < s.pages.size(); ++i)
            if (s.pages[i]->title == (s.header.pStartPage ? s.header.pStartPage : ""))
                start = static_cast<int>(i);
    } else {
        start = static_cast<int>(s.header.nStartPage);
    }
    if (start < 0 || start >= static_cast<int>(s.pages.size()))
        start = 0;
    // If the start page refuses, the others are tried in tab order and the first that agrees is
    // shown.
    if (!ActivatePage(s, start, true)) {
        for (int i = 0; i < static_cast<int>(s.pages.size()); ++i)
            if (i != start && ActivatePage(s, i, true))
                break;
    }
    if ((s.header.dwFlags & PSH_USECALLBACK) && s.header.pfnCallback)
        s.header.pfnCallback(s.hwnd, PSCB_INITIALIZED, 0);
}

// Destroys the handles, including those the caller created; they must not be used once the sheet
// is gone.
void Release(Sheet& s)
{
    for (HPROPSHEETPAGE p : s.pages)
        DestroyPropertySheetPage(p);
    s.pages.clear();
}

int IndexOfPage(Sheet& s, HPROPSHEETPAGE page)
{
    for (size_t i = 0; i < s.pages.size(); ++i)
        if (s.pages[i] == page)
            return static_cast<int>(i);
    return -1;
}

// A null handle finds nothing; otherwise it would match the first page whose window has not been
// created.
int IndexOfHwnd(Sheet& s, HWND hwnd)
{
    for (size_t i = 0; i < s.pages.size(); ++i)
        if (s.pages[i]->hwnd == hwnd && hwnd)
            return static_cast<int>(i);
    return -1;
}

// An index of -1, as IndexOfPage gives for an unknown handle, does nothing. The page is not asked,
// and its handle is invalid afterwards.
void RemovePage(Sheet& s, int index)
{
    if (index < 0 || index >= static_cast<int>(s.pages.size()))
        return;
    HPROPSHEETPAGE p = s.pages[static_cast<size_t>(index)];
    const bool wasCurrent = index == s.current;
    if (p->hwnd && IsWindow(p->hwnd))
        DestroyWindow(p->hwnd);
    s.changed.erase(std::remove(s.changed.begin(), s.changed.end(), p->hwnd), s.changed.end());
    s.pages.erase(s.pages.begin() + index);
    SendMessage(s.tab, TCM_DELETEITEM, static_cast<WPARAM>(index), 0);
    DestroyPropertySheetPage(p);
    if (wasCurrent) {
        // Cleared first, or ActivatePage would take the page that moved into this index for the
        // old one. The page now at the index is shown, or the last one: removing index 3 of 4
        // activates min(3, 2) = 2.
        s.current = -1;
        if (!s.pages.empty())
            ActivatePage(s, std::min(index, static_cast<int>(s.pages.size()) - 1), false);
    } else if (index < s.current) {
        // A page before the current one has gone, so the same page now has an index one lower.
        --s.current;
    }
    UpdateApply(s);
}

// Returns TRUE when the message has been used up. Ctrl+Tab and Ctrl+Page Down go forward,
// Ctrl+Shift+Tab and Ctrl+Page Up go back; the rest is left to the usual dialog keys.
BOOL IsSheetMessage(Sheet& s, MSG* msg)
{
    if (msg->message == WM_KEYDOWN && GetKeyState(VK_CONTROL) < 0 &&
        (msg->wParam == VK_TAB || msg->wParam == VK_PRIOR || msg->wParam == VK_NEXT)) {
        const int n = static_cast<int>(s.pages.size());
        if (n > 0) {
            const bool back = msg->wParam == VK_PRIOR || (msg->wParam == VK_TAB && GetKeyState(VK_SHIFT) < 0);
            // Going back adds n - 1 instead of subtracting 1, which keeps the sum from going
            // negative: with 3 pages, back from 0 is (0 + 2) % 3 = 2, and forward from 2 is 3 % 3
            // = 0.
            SelectPage(s, ((s.current < 0 ? 0 : s.current) + (back ? n - 1 : 1)) % n, false);
        }
        return TRUE;
    }
    return IsDialogMessage(s.hwnd, msg);
}

// The value returned here reaches the sender through DWLP_MSGRESULT, set by SheetDlgProc.
LRESULT SheetMessage(Sheet& s, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case PSM_SETCURSEL: {
        int index = static_cast<int>(wParam);
        // A page handle in lParam takes precedence over the index in wParam.
        if (lParam)
            index = IndexOfPage(s, reinterpret_cast<HPROPSHEETPAGE>(lParam));
        return SelectPage(s, index, false);
    }
    case PSM_SETCURSELID:
        for (size_t i = 0; i < s.pages.size(); ++i)
            if (PageId(s.pages[i]->psp) == static_cast<UINT>(lParam))
                return SelectPage(s, static_cast<int>(i), false);
        return FALSE;
    case PSM_REMOVEPAGE: {
        int index = static_cast<int>(wParam);
        if (lParam)
            index = IndexOfPage(s, reinterpret_cast<HPROPSHEETPAGE>(lParam));
        RemovePage(s, index);
        return TRUE;
    }
    case PSM_ADDPAGE:
    case PSM_INSERTPAGE: {
        auto* p = reinterpret_cast<HPROPSHEETPAGE>(lParam);
        if (!p)
            return FALSE;
        int at = static_cast<int>(s.pages.size());
        if (message == PSM_INSERTPAGE) {
            // wParam is either a small index or the handle of the page to insert after. An unknown
            // handle gives -1 + 1 = 0, the front; an index past the end is clamped to the end.
            at = IS_INTRESOURCE(reinterpret_cast<LPCTSTR>(wParam)) ? static_cast<int>(wParam)
                                                                   : IndexOfPage(s, reinterpret_cast<HPROPSHEETPAGE>(wParam)) + 1;
            at = std::clamp(at, 0, static_cast<int>(s.pages.size()));
        }
        s.pages.insert(s.pages.begin() + at, p);
        // Keeps current on the same page: inserting at 1 while page 1 is current makes it 2.
        if (at <= s.current)
            ++s.current;
        InsertTab(s, at);
        // The sheet may grow for the new page but does not shrink here, even if a large page was
        // removed earlier.
        const SIZE before = s.pageSize;
        MeasurePages(s);
        s.pageSize.cx = std::max(s.pageSize.cx, before.cx);
        s.pageSize.cy = std::max(s.pageSize.cy, before.cy);
        Layout(s);
        // A sheet that had no active page shows the new one at once.
        if (s.current < 0)
            ActivatePage(s, at, false);
        return TRUE;
    }
    case PSM_CHANGED: {
        auto page = reinterpret_cast<HWND>(wParam);
        // A page may report changes repeatedly; its window is listed once.
        if (std::find(s.changed.begin(), s.changed.end(), page) == s.changed.end())
            s.changed.push_back(page);
        UpdateApply(s);
        return 0;
    }
    case PSM_UNCHANGED:
        s.changed.erase(std::remove(s.changed.begin(), s.changed.end(), reinterpret_cast<HWND>(wParam)), s.changed.end());
        UpdateApply(s);
        return 0;
    case PSM_RESTARTWINDOWS:
        s.restart |= ID_PSRESTARTWINDOWS;
        return 0;
    case PSM_REBOOTSYSTEM:
        s.restart |= ID_PSREBOOTSYSTEM;
        return 0;
    case PSM_CANCELTOCLOSE:
        if (s.cancel)
            SetWindowText(s.cancel, "Close");
        if (s.ok)
            EnableWindow(s.ok, FALSE);
        return 0;
    // Asks the pages in order and stops at the first nonzero answer; pages without a window are
    // left out.
    case PSM_QUERYSIBLINGS:
        for (HPROPSHEETPAGE p : s.pages)
            if (p->hwnd && IsWindow(p->hwnd))
                if (LRESULT r = SendMessage(p->hwnd, PSM_QUERYSIBLINGS, wParam, lParam))
                    return r;
        return 0;
    case PSM_APPLY:
        return Apply(s, false);
    case PSM_SETTITLE:
    case PSM_SETTITLEW: {
        std::string text;
        if (IS_INTRESOURCE(reinterpret_cast<LPCTSTR>(lParam))) {
            char buffer[256] = {};
            LoadString(nullptr, static_cast<UINT>(lParam), buffer, sizeof buffer);
            text = buffer;
        } else if (lParam) {
            text = reinterpret_cast<LPCTSTR>(lParam);
        }
        if (wParam & PSH_PROPTITLE)
            text += " Properties";
        s.caption = text;
        SetWindowText(s.hwnd, text.c_str());
        return 0;
    }
    // Sends the command a real click would send, so the same checks and notifications apply.
    case PSM_PRESSBUTTON:
        switch (wParam) {
        case PSBTN_OK:
            SendMessage(s.hwnd, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), reinterpret_cast<LPARAM>(s.ok));
            break;
        case PSBTN_CANCEL:
            SendMessage(s.hwnd, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), reinterpret_cast<LPARAM>(s.cancel));
            break;
        case PSBTN_APPLYNOW:
            if (s.apply && IsWindowEnabled(s.apply))
                SendMessage(s.hwnd, WM_COMMAND, MAKEWPARAM(KOBU_PSH_APPLY_ID, BN_CLICKED), reinterpret_cast<LPARAM>(s.apply));
            break;
        case PSBTN_HELP:
            if (s.help)
                SendMessage(s.hwnd, WM_COMMAND, MAKEWPARAM(IDHELP, BN_CLICKED), reinterpret_cast<LPARAM>(s.help));
            break;
        default:
            break;
        }
        return 0;
    case PSM_GETTABCONTROL:
        return reinterpret_cast<LRESULT>(s.tab);
    case PSM_ISDIALOGMESSAGE:
        return IsSheetMessage(s, reinterpret_cast<MSG*>(lParam));
    case PSM_GETCURRENTPAGEHWND:
        // Null once the sheet has finished. The message loop of a modeless sheet uses this as the
        // sign to destroy the window.
        return s.done ? 0 : reinterpret_cast<LRESULT>(CurrentPage(s));
    case PSM_HWNDTOINDEX:
        return IndexOfHwnd(s, reinterpret_cast<HWND>(wParam));
    case PSM_INDEXTOHWND:
        return wParam < s.pages.size() ? reinterpret_cast<LRESULT>(s.pages[wParam]->hwnd) : 0;
    case PSM_PAGETOINDEX:
        return IndexOfPage(s, reinterpret_cast<HPROPSHEETPAGE>(lParam));
    case PSM_INDEXTOPAGE:
        return wParam < s.pages.size() ? reinterpret_cast<LRESULT>(s.pages[wParam]) : 0;
    case PSM_IDTOINDEX:
        for (size_t i = 0; i < s.pages.size(); ++i)
            if (PageId(s.pages[i]->psp) == static_cast<UINT>(lParam))
                return static_cast<LRESULT>(i);
        return -1;
    case PSM_INDEXTOID:
        return wParam < s.pages.size() ? static_cast<LRESULT>(PageId(s.pages[wParam]->psp)) : 0;
    case PSM_GETRESULT:
        return s.done ? s.result : -1;
    // Unlike adding a page, this may also make the sheet smaller.
    case PSM_RECALCPAGESIZES:
        MeasurePages(s);
        Layout(s);
        return TRUE;
    default:
        return 0;
    }
}

INT_PTR SheetDlgProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_INITDIALOG) {
        auto* s = reinterpret_cast<Sheet*>(lParam);
        s->hwnd = hwnd;
        // Stored before Initialise, so that messages sent while the controls and pages are created
        // already find the Sheet.
        SetProp(hwnd, kSheetProp, s);
        Initialise(*s);
        // FALSE because ActivatePage has set the focus; TRUE would let the dialog choose it again.
        return FALSE;
    }
    Sheet* s = SheetOf(hwnd);
    // Messages before WM_INITDIALOG and after WM_NCDESTROY have no Sheet.
    if (!s)
        return FALSE;
    auto answer = [&](LRESULT r) {
        SetWindowLongPtr(hwnd, DWLP_MSGRESULT, r);
        return TRUE;
    };
    if (message >= PSM_SETCURSEL && message <= PSM_RECALCPAGESIZES)
        return answer(SheetMessage(*s, message, wParam, lParam));
    switch (message) {
    case WM_COMMAND:
        // A nonzero lParam names a control, of which only clicks count. Commands from the keyboard
        // come with lParam 0 and pass.
        if (HIWORD(wParam) != BN_CLICKED && lParam)
            return FALSE;
        switch (LOWORD(wParam)) {
        case IDOK:
            // Enter can still send IDOK after PSM_CANCELTOCLOSE has disabled the button, so it is
            // swallowed here.
            if (s->ok && !IsWindowEnabled(s->ok))
                return TRUE;
            // The sheet stays open if a page refuses.
            if (Apply(*s, true))
                Finish(*s, s->restart ? s->restart : 1);
            return TRUE;
        case IDCANCEL:
            Cancel(*s);
            return TRUE;
        case KOBU_PSH_APPLY_ID:
            Apply(*s, false);
            return TRUE;
        case IDHELP:
            NotifyPage(*s, CurrentPage(*s), PSN_HELP);
            return TRUE;
        default:
            return FALSE;
        }
    case WM_NOTIFY: {
        auto* n = reinterpret_cast<NMHDR*>(lParam);
        if (n->hwndFrom != s->tab)
            return FALSE;
        if (n->code == TCN_SELCHANGING) {
            HWND cur = CurrentPage(*s);
            // TRUE keeps the tab control on the present tab.
            return answer(cur && NotifyPage(*s, cur, PSN_KILLACTIVE) ? TRUE : FALSE);
        }
        if (n->code == TCN_SELCHANGE) {
            const int index = static_cast<int>(SendMessage(s->tab, TCM_GETCURSEL, 0, 0));
            // The old page already agreed in TCN_SELCHANGING, so this goes straight to
            // ActivatePage; SelectPage would ask it a second time.
            if (index != s->current && !ActivatePage(*s, index, false))
                SendMessage(s->tab, TCM_SETCURSEL, static_cast<WPARAM>(s->current), 0);
            return answer(0);
        }
        return FALSE;
    }
    case WM_CLOSE:
        if (!s->cancel || IsWindowEnabled(s->cancel))
            Cancel(*s);
        return TRUE;
    // The last message of the window, and its child windows are already gone. A modeless Sheet has
    // no other owner and is deleted here; a modal one still belongs to PropertySheet.
    case WM_NCDESTROY:
        RemoveProp(hwnd, kSheetProp);
        Release(*s);
        if (s->header.dwFlags & PSH_MODELESS)
            delete s;
        return FALSE;
    default:
        return FALSE;
    }
}

} // namespace

} // namespace kobu::ui

using namespace kobu::ui;

HPROPSHEETPAGE CreatePropertySheetPage(LPCPROPSHEETPAGE page)
{
    if (!page)
        return nullptr;
    auto* p = new KobuPropSheetPage;
    // A shorter, older structure fills only its own part and the rest stays zero. A dwSize of 0 is
    // read as the full size.
    const size_t size = std::min<size_t>(page->dwSize ? page->dwSize : sizeof(PROPSHEETPAGE), sizeof(PROPSHEETPAGE));
    std::memcpy(&p->psp, page, size);
    if (page->dwSize > sizeof(PROPSHEETPAGE)) {
        const auto* bytes = reinterpret_cast<const BYTE*>(page);
        p->extra.assign(bytes + sizeof(PROPSHEETPAGE), bytes + page->dwSize);
    }
    // The ADDREF call and the parent count below are each undone in DestroyPropertySheetPage.
    if ((p->psp.dwFlags & PSP_USECALLBACK) && p->psp.pfnCallback)
        p->psp.pfnCallback(nullptr, PSPCB_ADDREF, &p->psp);
    if ((p->psp.dwFlags & PSP_USEREFPARENT) && p->psp.pcRefParent)
        ++*p->psp.pcRefParent;
    return p;
}

BOOL DestroyPropertySheetPage(HPROPSHEETPAGE page)
{
    if (!page)
        return FALSE;
    // The window goes first, while the page data its procedure may use still exists; the release
    // callback follows, and the memory is freed last.
    if (page->hwnd && IsWindow(page->hwnd))
        DestroyWindow(page->hwnd);
    if ((page->psp.dwFlags & PSP_USECALLBACK) && page->psp.pfnCallback)
        page->psp.pfnCallback(nullptr, PSPCB_RELEASE, &page->psp);
    if ((page->psp.dwFlags & PSP_USEREFPARENT) && page->psp.pcRefParent)
        --*page->psp.pcRefParent;
    delete page;
    return TRUE;
}

// Returns -1 on failure, the window handle for a modeless sheet, and otherwise the result given to
// Finish.
INT_PTR PropertySheet(LPCPROPSHEETHEADER header)
{
    EnsureUi();
    if (!header)
        return -1;
    auto s = std::make_unique<Sheet>();
    s->header = *header;
    s->caption = header->pszCaption && !IS_INTRESOURCE(header->pszCaption) ? header->pszCaption : "";
    if (header->pszCaption && IS_INTRESOURCE(header->pszCaption)) {
        char buffer[256] = {};
        LoadString(header->hInstance, static_cast<UINT>(reinterpret_cast<UINT_PTR>(header->pszCaption)), buffer, sizeof buffer);
        s->caption = buffer;
    }
    if (header->dwFlags & PSH_PROPTITLE)
        s->caption += " Properties";
    for (UINT i = 0; i < header->nPages; ++i) {
        HPROPSHEETPAGE p;
        if (header->dwFlags & PSH_PROPSHEETPAGE) {
            const auto* bytes = reinterpret_cast<const BYTE*>(header->ppsp);
            // Entries may carry extra data and differ in size, so the offset is the sum of the
            // preceding dwSize values: after entries of 100 and 120 bytes the third starts at 220.
            size_t offset = 0;
            for (UINT j = 0; j < i; ++j)
                offset += reinterpret_cast<const PROPSHEETPAGE*>(bytes + offset)->dwSize;
            p = CreatePropertySheetPage(reinterpret_cast<const PROPSHEETPAGE*>(bytes + offset));
        } else {
            p = header->phpage[i];
        }
        // Null handles are left out, so later pages move down by one index.
        if (p)
            s->pages.push_back(p);
    }
    // The first page's font is the sheet's.
    const KobuDialogTemplate* first = s->pages.empty() ? nullptr : PageTemplate(s->pages[0]->psp);
    // The size of 100 by 100 is a placeholder that Layout replaces.
    s->sheetTemplate = KobuDialogTemplate{0,
                                          s->caption.c_str(),
                                          0,
                                          0,
                                          100,
                                          100,
                                          DS_MODALFRAME | DS_3DLOOK | DS_SETFONT | WS_POPUP | WS_CAPTION | WS_SYSMENU |
                                              ((header->dwFlags & PSH_NOCONTEXTHELP) ? 0u : static_cast<DWORD>(DS_CONTEXTHELP)) |
                                              DS_CENTER | WS_VISIBLE,
                                          WS_EX_DLGMODALFRAME | WS_EX_CONTROLPARENT,
                                          first && first->faceName ? first->faceName : "MS Shell Dlg",
                                          static_cast<WORD>(first && first->faceName ? first->pointSize : 8),
                                          {}};
    // The callback may change the template, so it runs before the copy from which the window is
    // made.
    if ((header->dwFlags & PSH_USECALLBACK) && header->pfnCallback)
        header->pfnCallback(nullptr, PSCB_PRECREATE, reinterpret_cast<LPARAM>(&s->sheetTemplate));
    const bool modeless = header->dwFlags & PSH_MODELESS;
    KobuDialogTemplate t = s->sheetTemplate;
    // A modal sheet is created hidden and shown once it is laid out and its owner is disabled.
    if (!modeless)
        t.style &= ~WS_VISIBLE;
    HWND owner = header->hwndParent;
    HWND hwnd = CreateDialogIndirectParam(header->hInstance, &t, owner, &SheetDlgProc, reinterpret_cast<LPARAM>(s.get()));
    if (!hwnd) {
        // Pages made from the array above are destroyed; handles the caller supplied remain the
        // caller's.
        for (size_t i = 0; i < s->pages.size(); ++i)
            if (header->dwFlags & PSH_PROPSHEETPAGE)
                DestroyPropertySheetPage(s->pages[i]);
        return -1;
    }
    if (modeless) {
        // From here the window owns the Sheet and deletes it in WM_NCDESTROY.
        s.release();
        return reinterpret_cast<INT_PTR>(hwnd);
    }
    Sheet& sheet = *s;
    HWND root = owner ? GetAncestor(owner, GA_ROOT) : nullptr;
    // An owner that was already disabled, for instance by another modal window, is left so at the
    // end.
    const bool disableOwner = root && IsWindowEnabled(root);
    if (disableOwner)
        EnableWindow(root, FALSE);
    ShowWindow(hwnd, SW_SHOWNORMAL);
    NotifyModalStarted(hwnd);
    MSG msg;
    while (IsWindow(hwnd) && !sheet.done) {
        const BOOL r = GetMessage(&msg, nullptr, 0, 0);
        if (r <= 0) {
            // The quit message was taken by this loop, so it is posted again for the loop outside.
            PostQuitMessage(static_cast<int>(msg.wParam));
            break;
        }
        if (!IsSheetMessage(sheet, &msg)) {
            TranslateMessage(&msg);
            DispatchMessage(&msg);
        }
    }
    // A sheet that ended without Finish counts as cancelled.
    const INT_PTR result = sheet.done ? sheet.result : 0;
    // The owner is enabled before the sheet is destroyed; while disabled it could not take the
    // activation, which might go to another program's window.
    if (disableOwner && IsWindow(root)) {
        EnableWindow(root, TRUE);
        SetActiveWindow(root);
    }
    // Leads to WM_NCDESTROY, which still uses the Sheet, so this must happen before s goes out of
    // scope.
    if (IsWindow(hwnd))
        DestroyWindow(hwnd);
    return result;
}
