// Dialogs from the resource templates: creation, the dialog window procedure, modal loops and the
// dialog keyboard.

#include "ui/Resources.h"
#include "ui/UiWidgets.h"

#include <QTimer>

#include <algorithm>

namespace kobu::ui {

// Builds dialogs from templates and runs them, modeless or modal. Creation by name or by template
// ends in one function that makes the frame, then the controls, then sends WM_INITDIALOG; the
// modal call adds a message loop that runs until EndDialog marks the dialog as ended. DefDlgProc
// offers a message to the program's procedure first and handles what that declines.
// IsDialogMessage turns keys into focus moves and WM_COMMAND, using the flattened tab order that
// the two search functions also walk. The dialog's HostedWindow carries the shared state: base
// units, last focus, result, flags, default id and font.
void NotifyModalStarted(HWND hwnd);

namespace {

// Class names compare without regard to case, as on the platform, so a template may write BUTTON
// or Button.
bool IsClass(HWND hwnd, const char* name)
{
    char buffer[64];
    GetClassName(hwnd, buffer, sizeof buffer);
    return QString::fromUtf8(buffer).compare(QString::fromUtf8(name), Qt::CaseInsensitive) == 0;
}

DWORD StyleOf(HWND hwnd) { return static_cast<DWORD>(GetWindowLong(hwnd, GWL_STYLE)); }

// Check boxes, radio buttons and group boxes are of class Button too. The type bits hold one
// number, not separate flags, so they are masked out and compared whole.
bool IsPushButton(HWND hwnd)
{
    if (!IsClass(hwnd, "Button"))
        return false;
    const DWORD type = StyleOf(hwnd) & BS_TYPEMASK;
    return type == BS_PUSHBUTTON || type == BS_DEFPUSHBUTTON;
}

bool Usable(HWND hwnd) { return IsWindowVisible(hwnd) && IsWindowEnabled(hwnd); }

// The controls of a dialog in tab order; the children of control parents (property pages) take
// the place of their parent.
void TabOrder(HWND parent, std::vector<HWND>& out)
{
    for (HWND child : ChildrenOf(parent)) {
        if (!IsWindow(child))
            continue;
        // A hidden or disabled page is left out with all its children. The control parent itself
        // is not listed, so it cannot become a tab stop.
        if (GetWindowLong(child, GWL_EXSTYLE) & WS_EX_CONTROLPARENT) {
            if (Usable(child))
                TabOrder(child, out);
            continue;
        }
        // Hidden, disabled and non-tabstop controls are listed as well. Callers filter for
        // themselves, because group borders and label mnemonics depend on controls that cannot
        // take the focus.
        out.push_back(child);
    }
}

// Rounds to nearest, halves away from zero, for positive b and c. The half divisor takes the sign
// of a because the division cuts towards zero: 7 * 6 / 4 is (42 + 2) / 4 = 11, and -7 gives (-42 -
// 2) / 4 = -11. The product is 64 bits wide, so it cannot overflow.
int MulDivRound(int a, int b, int c) { return static_cast<int>((static_cast<long long>(a) * b + (a >= 0 ? c / 2 : -c / 2)) / c); }

// The keyboard moved the focus in the dialog: from now on the style marks the control that has it
// (its focus frame), as the platform shows its focus cues once the keyboard is used.
void ShowFocusCues(HWND hDlg)
{
    // The mark sits on the top-level frame, so a nested page shares it with its dialog. Once it is
    // set, further keys cause no repaint.
    if (QWidget* frame = FrameOf(GetAncestor(hDlg, GA_ROOT)))
        if (!frame->testAttribute(Qt::WA_KeyboardFocusChange)) {
            frame->setAttribute(Qt::WA_KeyboardFocusChange);
            frame->update();
        }
}

// A widget of Qt's own inside the dialog (a file dialog's browser) that had the keyboard when the
// dialog last had it; null when a control of the dialog had it.
QWidget* ForeignFocus(HWND hDlg)
{
    QWidget* frame = FrameOf(hDlg);
    // Qt remembers a window's focus widget even while the window is inactive, which is what allows
    // the focus to be restored on activation.
    QWidget* focus = frame ? frame->focusWidget() : nullptr;
    // A widget with a handle of its own is a control and is restored through lastFocus instead.
    if (!focus || focus == frame || !frame->isAncestorOf(focus) || HwndOfObject(focus) || focus->focusPolicy() == Qt::NoFocus)
        return nullptr;
    return focus->isVisible() && focus->isEnabled() ? focus : nullptr;
}

HWND DefaultButton(HWND hDlg, HostedWindow* host)
{
    (void)host;
    // Asked by message, so a dialog procedure can answer with its own default. Without DC_HASDEFID
    // the id falls back to IDOK; the result is null when no direct child has that id.
    const LRESULT def = SendMessage(hDlg, DM_GETDEFID, 0, 0);
    const int id = HIWORD(def) == DC_HASDEFID ? LOWORD(def) : IDOK;
    return GetDlgItem(hDlg, id);
}

} // namespace

// Measures what CreateDialogIndirectParam would use for the same template, without making a
// dialog. A null template, or one without a font, is measured with the default GUI font.
void TemplateBaseUnits(const KobuDialogTemplate* t, int& baseX, int& baseY)
{
    baseX = 6;
    baseY = 13;
    HFONT font = nullptr;
    // Points become pixels at 96 dpi: 8 points are 8 * 96 / 72, rounded to 11. The negative height
    // asks for that character height rather than the cell height.
    if (t && (t->style & DS_SETFONT) && t->faceName)
        font = CreateFont(-MulDivRound(t->pointSize, 96, 72), 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                          OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH | FF_DONTCARE, t->faceName);
    BaseUnits(font ? font : static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT)), baseX, baseY);
    // Only a font made here is deleted; the stock font is shared.
    if (font)
        DeleteObject(font);
}

} // namespace kobu::ui

using namespace kobu::ui;

// ---------------------------------------------------------------------------------------------
// Creation

HWND CreateDialogIndirectParam(HINSTANCE hInstance, const KobuDialogTemplate* t, HWND parent, DLGPROC proc, LPARAM init)
{
    EnsureUi();
    if (!t) {
        SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
        return nullptr;
    }
    DWORD style = t->style;
    DWORD ex = t->exStyle;
    HFONT font = nullptr;
    // Tells a font made for this dialog from the stock font. Only the former is deleted, here on
    // failure or by DefDlgProc at WM_NCDESTROY.
    bool ownFont = false;
    if ((style & DS_SETFONT) && t->faceName) {
        const int height = -MulDivRound(t->pointSize, 96, 72);
        font = CreateFont(height, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                          CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH | FF_DONTCARE, t->faceName);
        ownFont = font != nullptr;
    }
    // Covers both a template without a font and a font that could not be created.
    if (!font)
        font = static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
    int bx = 6, by = 13;
    BaseUnits(font, bx, by);
    // A horizontal dialog unit is a quarter of the base width, a vertical one an eighth of the
    // base height. With base units 6 and 13, a size of 50 by 14 becomes 75 by 23 pixels.
    auto dluX = [&](int v) { return MulDivRound(v, bx, 4); };
    auto dluY = [&](int v) { return MulDivRound(v, by, 8); };

    if (style & DS_MODALFRAME)
        ex |= WS_EX_DLGMODALFRAME;
    if (style & DS_CONTEXTHELP)
        ex |= WS_EX_CONTEXTHELP;
    // A page inside another dialog has no title bar of its own, and WS_EX_CONTROLPARENT makes
    // TabOrder descend into it.
    if (style & DS_CONTROL) {
        style &= ~(WS_CAPTION | WS_SYSMENU);
        ex |= WS_EX_CONTROLPARENT;
    }
    HMENU menu = t->menuId ? LoadMenu(hInstance, MAKEINTRESOURCE(t->menuId)) : nullptr;
    RECT rc{0, 0, dluX(t->cx), dluY(t->cy)};
    // The template gives the size of the client area. The call moves rc's edges outwards for
    // border, caption and menu, so the window size below is right minus left and bottom minus top.
    AdjustWindowRectEx(&rc, style, menu != nullptr, ex);
    int x = dluX(t->x), y = dluY(t->y);
    // A popup's template position counts from the client area of its parent, hence the shift to
    // screen coordinates. A child is placed relative to its parent anyway, and DS_ABSALIGN means
    // the position is already on the screen.
    if (!(style & WS_CHILD) && parent && !(style & DS_ABSALIGN)) {
        POINT origin{0, 0};
        ClientToScreen(parent, &origin);
        x += origin.x;
        y += origin.y;
    }
    const char* className = t->className ? t->className : "#32770";
    // WS_VISIBLE is held back so that the dialog does not appear before its controls exist and
    // WM_INITDIALOG has run. For a child window the menu argument would be its id, so it gets
    // null.
    HWND hwnd = CreateWindowEx(ex, className, t->caption ? t->caption : "", style & ~WS_VISIBLE, x, y, rc.right - rc.left,
                               rc.bottom - rc.top, parent, (style & WS_CHILD) ? nullptr : menu, hInstance, nullptr);
    if (!hwnd) {
        if (ownFont)
            DeleteObject(font);
        if (menu)
            DestroyMenu(menu);
        return nullptr;
    }
    HostedWindow* host = HostOf(hwnd);
    if (host) {
        // The base units stay with the window for MapDialogRect, and the font for its deletion at
        // the end.
        host->dialog = true;
        host->baseX = bx;
        host->baseY = by;
        if (ownFont)
            host->props["kobu.dialogFont"] = font;
    }
    // Set after CreateWindowEx, so messages sent during creation come before the program's
    // procedure is in place.
    SetWindowLongPtr(hwnd, DWLP_DLGPROC, reinterpret_cast<LONG_PTR>(proc));
    SendMessage(hwnd, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    // The program's procedure has run by now and may have destroyed the window, so the handle is
    // tested before the controls are made.
    if (!IsWindow(hwnd))
        return nullptr;

    for (const KobuDialogItem& item : t->items) {
        const char* cls = item.className ? item.className : "Static";
        const char* text = item.text ? item.text : "";
        // For icon and bitmap statics the template text names a resource and is not a caption, so
        // the control is created with empty text.
        const bool picture = QString::fromUtf8(cls).compare("Static", Qt::CaseInsensitive) == 0 &&
                             ((item.style & SS_TYPEMASK) == SS_ICON || (item.style & SS_TYPEMASK) == SS_BITMAP);
        HWND ctl = CreateWindowEx(item.exStyle | WS_EX_NOPARENTNOTIFY, cls, picture ? "" : text, item.style | WS_CHILD,
                                  dluX(item.x), dluY(item.y), dluX(item.cx), dluY(item.cy), hwnd,
                                  reinterpret_cast<HMENU>(static_cast<uintptr_t>(item.id)), hInstance, nullptr);
        if (!ctl) {
            // One control that cannot be created takes the whole dialog down, unless
            // DS_NOFAILCREATE allows going on without it.
            if (!(style & DS_NOFAILCREATE)) {
                DestroyWindow(hwnd);
                return nullptr;
            }
            continue;
        }
        SendMessage(ctl, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
        // A text such as "#101" selects the resource with id 101. Any other text leaves the
        // picture unset.
        if (picture && text[0] == '#') {
            const auto id = static_cast<UINT>(std::strtoul(text + 1, nullptr, 10));
            if ((item.style & SS_TYPEMASK) == SS_ICON)
                SendMessage(ctl, STM_SETICON, reinterpret_cast<WPARAM>(LoadIcon(hInstance, MAKEINTRESOURCE(id))), 0);
            else
                SendMessage(ctl, STM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(LoadBitmap(hInstance, MAKEINTRESOURCE(id))));
        }
        if (HostedWindow* h = HostOf(ctl))
            h->FinishCreation();
    }
    if (host)
        host->FinishCreation();

    HWND first = GetNextDlgTabItem(hwnd, nullptr, FALSE);
    // The first tab stop goes along as wParam. A nonzero answer asks for the focus to be put
    // there; zero means the program has placed it itself.
    const bool setFocus = SendMessage(hwnd, WM_INITDIALOG, reinterpret_cast<WPARAM>(first), init) != 0;
    if (!IsWindow(hwnd))
        return nullptr;
    // The dialog is not shown yet, so the choice is only recorded; activation and the modal call
    // read it later. A control already recorded during WM_INITDIALOG is kept.
    if (setFocus && host && !host->lastFocus)
        host->lastFocus = first;
    if (style & DS_CENTER) {
        RECT wr, area;
        GetWindowRect(hwnd, &wr);
        HWND owner = GetParent(hwnd);
        if (owner && !(style & WS_CHILD) && IsWindowVisible(owner))
            GetWindowRect(owner, &area);
        else
            SystemParametersInfo(SPI_GETWORKAREA, 0, &area, 0);
        const int w = wr.right - wr.left, h = wr.bottom - wr.top;
        int x = area.left + (area.right - area.left - w) / 2;
        int y = area.top + (area.bottom - area.top - h) / 2;
        // Centred over a small owner near the screen's edge, the box still lies on the screen.
        RECT work;
        SystemParametersInfo(SPI_GETWORKAREA, 0, &work, 0);
        // The lower bound is applied last, so a box larger than the work area keeps its top left
        // corner in view. With a work area from 0 to 1000, a box 400 wide at 700 moves to 600, and
        // one 1200 wide goes to 0.
        x = std::max<int>(work.left, std::min<int>(x, work.right - w));
        y = std::max<int>(work.top, std::min<int>(y, work.bottom - h));
        SetWindowPos(hwnd, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
    // Without WS_VISIBLE, showing is left to the caller; the modal call relies on this.
    if (t->style & WS_VISIBLE) {
        ShowWindow(hwnd, SW_SHOWNORMAL);
        // Showing may already have given the control the focus, or destroyed it, so both are
        // checked.
        if (setFocus && first && IsWindow(first) && GetFocus() != first)
            SetFocus(first);
    }
    return hwnd;
}

HWND CreateDialogParam(HINSTANCE hInstance, LPCTSTR name, HWND parent, DLGPROC proc, LPARAM init)
{
    return CreateDialogIndirectParam(hInstance, KobuFindDialog(hInstance, name), parent, proc, init);
}

HWND CreateDialog(HINSTANCE hInstance, LPCTSTR name, HWND parent, DLGPROC proc)
{
    return CreateDialogParam(hInstance, name, parent, proc, 0);
}

// Returns the value given to EndDialog, or -1 when the dialog could not be created or its window
// was destroyed while the loop ran.
INT_PTR DialogBoxIndirectParam(HINSTANCE hInstance, const KobuDialogTemplate* t, HWND owner, DLGPROC proc, LPARAM init)
{
    if (!t)
        return -1;
    // The owner may be a control, so the top-level window above it is the one to disable.
    HWND root = owner ? GetAncestor(owner, GA_ROOT) : nullptr;
    // The caller's template stays untouched. Without WS_VISIBLE in the copy, the dialog is shown
    // only after the owner is disabled.
    KobuDialogTemplate hidden = *t;
    hidden.style &= ~WS_VISIBLE;
    HWND hwnd = CreateDialogIndirectParam(hInstance, &hidden, owner, proc, init);
    if (!hwnd)
        return -1;
    HostedWindow* host = HostOf(hwnd);
    if (!host)
        return -1;
    // An owner that was disabled before, for instance by an outer modal dialog, must stay so
    // afterwards.
    const bool disableOwner = root && IsWindowEnabled(root);
    // EndDialog may have been called in WM_INITDIALOG; then the dialog is not shown here and no
    // loop runs.
    if (!host->ended) {
        host->modal = true;
        if (disableOwner)
            EnableWindow(root, FALSE);
        ShowWindow(hwnd, SW_SHOWNORMAL);
        if (host->lastFocus && IsWindow(host->lastFocus))
            SetFocus(host->lastFocus);
        NotifyModalStarted(hwnd);
        MSG msg;
        // IsWindow comes first, so host is read only while its window exists.
        while (IsWindow(hwnd) && !host->ended) {
            const BOOL r = GetMessage(&msg, nullptr, 0, 0);
            if (r <= 0) {
                // WM_QUIT concerns the outer loops as well, so it is posted again with its exit
                // code.
                PostQuitMessage(static_cast<int>(msg.wParam));
                break;
            }
            // Messages of the dialog and its children are dispatched in there; what is refused
            // belongs to other windows.
            if (!IsDialogMessage(hwnd, &msg)) {
                TranslateMessage(&msg);
                DispatchMessage(&msg);
            }
        }
    }
    const INT_PTR result = IsWindow(hwnd) ? host->result : -1;
    // The owner is enabled before the dialog goes away, since otherwise the platform would
    // activate some other window.
    if (disableOwner && IsWindow(root)) {
        EnableWindow(root, TRUE);
        SetActiveWindow(root);
    }
    if (IsWindow(hwnd))
        DestroyWindow(hwnd);
    return result;
}

INT_PTR DialogBoxParam(HINSTANCE hInstance, LPCTSTR name, HWND owner, DLGPROC proc, LPARAM init)
{
    return DialogBoxIndirectParam(hInstance, KobuFindDialog(hInstance, name), owner, proc, init);
}

INT_PTR DialogBox(HINSTANCE hInstance, LPCTSTR name, HWND owner, DLGPROC proc)
{
    return DialogBoxParam(hInstance, name, owner, proc, 0);
}

// Destroys nothing: it records the result and the end, and the modal call destroys the window when
// its loop is done.
BOOL EndDialog(HWND hDlg, INT_PTR result)
{
    HostedWindow* host = HostOf(hDlg);
    if (!host)
        return FALSE;
    host->result = result;
    host->ended = true;
    if (host->modal) {
        // Wakes the loop from GetMessage so that it sees the ended flag without waiting for
        // further input.
        PostMessage(hDlg, WM_NULL, 0, 0);
    } else {
        // Reached for a modeless dialog, and for a modal one still in WM_INITDIALOG, where the
        // modal flag is not set yet.
        ShowWindow(hDlg, SW_HIDE);
    }
    return TRUE;
}

// ---------------------------------------------------------------------------------------------
// The dialog window procedure

LRESULT DefDlgProc(HWND hDlg, UINT message, WPARAM wParam, LPARAM lParam)
{
    auto proc = reinterpret_cast<DLGPROC>(GetWindowLongPtr(hDlg, DWLP_DLGPROC));
    if (proc) {
        // Cleared first, so a result left by an earlier message cannot be returned for this one.
        SetWindowLongPtr(hDlg, DWLP_MSGRESULT, 0);
        const INT_PTR r = proc(hDlg, message, wParam, lParam);
        if (r) {
            // For these messages the procedure's return value is itself the answer, such as a
            // brush or an index. For the others it only says "handled", and the answer lies in
            // DWLP_MSGRESULT.
            switch (message) {
            case WM_COMPAREITEM:
            case WM_VKEYTOITEM:
            case WM_CHARTOITEM:
            case WM_INITDIALOG:
            case WM_QUERYDRAGICON:
            case WM_CTLCOLORMSGBOX:
            case WM_CTLCOLOREDIT:
            case WM_CTLCOLORLISTBOX:
            case WM_CTLCOLORBTN:
            case WM_CTLCOLORDLG:
            case WM_CTLCOLORSCROLLBAR:
            case WM_CTLCOLORSTATIC:
                return r;
            default:
                return IsWindow(hDlg) ? GetWindowLongPtr(hDlg, DWLP_MSGRESULT) : 0;
            }
        }
        if (!IsWindow(hDlg))
            return 0;
    }
    HostedWindow* host = HostOf(hDlg);
    switch (message) {
    case WM_INITDIALOG:
        return 0;
    case WM_ERASEBKGND: {
        // Sent to the dialog itself, so the program's procedure can choose the background brush.
        auto brush = reinterpret_cast<HBRUSH>(SendMessage(hDlg, WM_CTLCOLORDLG, wParam, reinterpret_cast<LPARAM>(hDlg)));
        if (!brush)
            brush = GetSysColorBrush(COLOR_BTNFACE);
        RECT rc;
        GetClientRect(hDlg, &rc);
        FillRect(reinterpret_cast<HDC>(wParam), &rc, brush);
        return 1;
    }
    case WM_CLOSE: {
        HWND cancel = GetDlgItem(hDlg, IDCANCEL);
        // Closing acts as a click on Cancel: a disabled Cancel button blocks it, while a dialog
        // without one still gets IDCANCEL.
        if (!cancel || IsWindowEnabled(cancel))
            SendMessage(hDlg, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), reinterpret_cast<LPARAM>(cancel));
        return 0;
    }
    case DM_GETDEFID: {
        // The button that currently has the default style counts first, then the id stored by
        // DM_SETDEFID; 0 means there is none.
        for (HWND child : ChildrenOf(hDlg))
            if (IsClass(child, "Button") && (StyleOf(child) & BS_TYPEMASK) == BS_DEFPUSHBUTTON)
                return MAKELRESULT(GetDlgCtrlID(child), DC_HASDEFID);
        if (host && host->props.count("kobu.defId"))
            return MAKELRESULT(reinterpret_cast<uintptr_t>(host->props["kobu.defId"]), DC_HASDEFID);
        return 0;
    }
    case DM_SETDEFID: {
        // The other push buttons lose the default style in the same pass, so only buttons with the
        // given id keep it.
        for (HWND child : ChildrenOf(hDlg))
            if (IsPushButton(child)) {
                const bool isDefault = GetDlgCtrlID(child) == static_cast<int>(wParam);
                SendMessage(child, BM_SETSTYLE, isDefault ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON, TRUE);
            }
        if (host)
            host->props["kobu.defId"] = reinterpret_cast<HANDLE>(static_cast<uintptr_t>(wParam));
        return TRUE;
    }
    case WM_NEXTDLGCTL: {
        HWND target;
        // A nonzero low word means wParam is the control to go to; otherwise wParam only tells the
        // direction.
        if (LOWORD(lParam))
            target = reinterpret_cast<HWND>(wParam);
        else
            target = GetNextDlgTabItem(hDlg, GetFocus(), wParam ? TRUE : FALSE);
        if (target && IsWindow(target)) {
            SetFocus(target);
            // A text field reached this way has its whole text selected, so typing replaces it.
            if (SendMessage(target, WM_GETDLGCODE, 0, 0) & DLGC_HASSETSEL)
                SendMessage(target, EM_SETSEL, 0, -1);
        }
        return 0;
    }
    case WM_ACTIVATE:
        if (!host)
            return 0;
        if (LOWORD(wParam) == WA_INACTIVE) {
            HWND focus = GetFocus();
            if (focus && IsChild(hDlg, focus))
                host->lastFocus = focus;
        } else if (QWidget* foreign = ForeignFocus(hDlg)) {
            foreign->setFocus(Qt::ActiveWindowFocusReason);
        } else {
            HWND focus = host->lastFocus && IsWindow(host->lastFocus) ? host->lastFocus : GetNextDlgTabItem(hDlg, nullptr, FALSE);
            // Focus that is already on a control of the dialog, for example one just clicked, is
            // left alone.
            if (focus && GetFocus() != focus && !IsChild(hDlg, GetFocus()))
                SetFocus(focus);
        }
        return 0;
    case WM_SETFOCUS: {
        if (QWidget* foreign = ForeignFocus(hDlg)) {
            foreign->setFocus(Qt::OtherFocusReason);
            return 0;
        }
        HWND focus = host && host->lastFocus && IsWindow(host->lastFocus) ? host->lastFocus
                                                                          : GetNextDlgTabItem(hDlg, nullptr, FALSE);
        // The dialog hands the keyboard on to a control; the test against hDlg prevents setting
        // the focus to itself again.
        if (focus && focus != hDlg)
            SetFocus(focus);
        return 0;
    }
    case WM_NCDESTROY:
        // The controls use this font too, so it is deleted only at the window's last message,
        // after its children are gone.
        if (host && host->props.count("kobu.dialogFont"))
            DeleteObject(host->props["kobu.dialogFont"]);
        return DefWindowProc(hDlg, message, wParam, lParam);
    default:
        return DefWindowProc(hDlg, message, wParam, lParam);
    }
}

// ---------------------------------------------------------------------------------------------
// The dialog keyboard

BOOL IsDialogMessage(HWND hDlg, LPMSG msg)
{
    if (!msg || !hDlg || !msg->hwnd || (msg->hwnd != hDlg && !IsChild(hDlg, msg->hwnd)))
        return FALSE;
    // The control sees the message itself and can decide key by key what it wants to keep.
    const UINT code = static_cast<UINT>(SendMessage(msg->hwnd, WM_GETDLGCODE, msg->wParam, reinterpret_cast<LPARAM>(msg)));
    switch (msg->message) {
    case WM_KEYDOWN:
        if (code & DLGC_WANTALLKEYS)
            break;
        switch (msg->wParam) {
        case VK_TAB: {
            // This leaves the inner switch only; the break after it then leads to the normal
            // dispatch at the end, so the control gets its key.
            if (code & DLGC_WANTTAB)
                break;
            HWND next = GetNextDlgTabItem(hDlg, msg->hwnd, GetKeyState(VK_SHIFT) < 0);
            ShowFocusCues(hDlg);
            if (next)
                SendMessage(hDlg, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(next), TRUE);
            return TRUE;
        }
        case VK_LEFT:
        case VK_UP:
        case VK_RIGHT:
        case VK_DOWN: {
            if (code & DLGC_WANTARROWS)
                break;
            HWND next = GetNextDlgGroupItem(hDlg, msg->hwnd, msg->wParam == VK_LEFT || msg->wParam == VK_UP);
            ShowFocusCues(hDlg);
            if (next && next != msg->hwnd) {
                SetFocus(next);
                // Moving onto a radio button with an arrow key also selects it.
                if (SendMessage(next, WM_GETDLGCODE, 0, 0) & DLGC_RADIOBUTTON)
                    SendMessage(next, BM_CLICK, 0, 0);
            }
            return TRUE;
        }
        case VK_RETURN: {
            // A focused push button takes Enter itself; otherwise the default button does. With
            // neither, IDOK is sent, and a disabled button swallows the key.
            HWND target = IsPushButton(msg->hwnd) ? msg->hwnd : DefaultButton(hDlg, HostOf(hDlg));
            const int id = target ? GetDlgCtrlID(target) : IDOK;
            if (!target || IsWindowEnabled(target))
                SendMessage(hDlg, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(target));
            return TRUE;
        }
        case VK_ESCAPE: {
            HWND cancel = GetDlgItem(hDlg, IDCANCEL);
            if (!cancel || IsWindowEnabled(cancel))
                SendMessage(hDlg, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), reinterpret_cast<LPARAM>(cancel));
            return TRUE;
        }
        default:
            break;
        }
        break;
    case WM_CHAR:
        if ((msg->wParam == '\t' || msg->wParam == '\r' || msg->wParam == 27) && !(code & (DLGC_WANTALLKEYS | DLGC_WANTMESSAGE)))
            return TRUE;
        break;
    case WM_SYSCHAR: {
        // Alt and a mnemonic letter presses the control whose text underlines it.
        const QChar letter = QChar(static_cast<char16_t>(msg->wParam)).toLower();
        std::vector<HWND> order;
        TabOrder(hDlg, order);
        for (size_t i = 0; i < order.size(); ++i) {
            char text[256];
            GetWindowText(order[i], text, sizeof text);
            const QString s = QString::fromUtf8(text);
            const int amp = s.indexOf('&');
            // In "Save &As" the mark is at 5, so the letter at 6 answers to Alt+A in either case.
            // A mark at the very end names no letter.
            if (amp < 0 || amp + 1 >= s.size() || s[amp + 1].toLower() != letter || !Usable(order[i]))
                continue;
            HWND target = order[i];
            ShowFocusCues(hDlg);
            if (IsClass(target, "Static")) {
                // A label gives the focus to the control after it.
                for (size_t j = i + 1; j < order.size(); ++j)
                    if (Usable(order[j]) && (StyleOf(order[j]) & WS_TABSTOP)) {
                        SetFocus(order[j]);
                        break;
                    }
                return TRUE;
            }
            SetFocus(target);
            if (IsClass(target, "Button"))
                SendMessage(target, BM_CLICK, 0, 0);
            return TRUE;
        }
        break;
    }
    default:
        break;
    }
    TranslateMessage(msg);
    DispatchMessage(msg);
    return TRUE;
}

HWND GetNextDlgTabItem(HWND hDlg, HWND hCtl, BOOL previous)
{
    std::vector<HWND> order;
    TabOrder(hDlg, order);
    if (order.empty())
        return nullptr;
    const auto n = static_cast<int>(order.size());
    int start = -1;
    for (int i = 0; i < n; ++i)
        if (order[i] == hCtl)
            start = i;
    for (int step = 1; step <= n; ++step) {
        // Wraps around in both directions: with 5 controls, forward from 4 gives (4 + 1 + 10) % 5
        // = 0, backward from 0 gives 4. A control not in the list, or null, starts at the first
        // or, backwards, at the last. If nothing qualifies, hCtl comes back.
        int i = start < 0 ? (previous ? n - step : step - 1) : (start + (previous ? -step : step) + n * 2) % n;
        i = ((i % n) + n) % n;
        HWND w = order[i];
        if ((StyleOf(w) & WS_TABSTOP) && Usable(w))
            return w;
    }
    return hCtl;
}

HWND GetNextDlgGroupItem(HWND hDlg, HWND hCtl, BOOL previous)
{
    std::vector<HWND> order;
    TabOrder(hDlg, order);
    auto it = std::find(order.begin(), order.end(), hCtl);
    if (it == order.end())
        return nullptr;
    int pos = static_cast<int>(it - order.begin());
    int first = pos;
    // A group runs from the nearest control at or before this one with WS_GROUP up to, but not
    // including, the next with it.
    while (first > 0 && !(StyleOf(order[first]) & WS_GROUP))
        --first;
    int last = pos + 1;
    while (last < static_cast<int>(order.size()) && !(StyleOf(order[last]) & WS_GROUP))
        ++last;
    const int count = last - first;
    for (int step = 1; step < count; ++step) {
        // Wraps inside the group: with first 3 and count 4, forward from 6 gives 3 + (4 % 4) = 3,
        // and backward from 3 gives 6.
        const int i = first + ((pos - first + (previous ? -step : step)) % count + count) % count;
        if (Usable(order[i]))
            return order[i];
    }
    return hCtl;
}

// Looks at direct children only. With duplicate ids the first child wins.
HWND GetDlgItem(HWND hDlg, int id)
{
    for (HWND child : ChildrenOf(hDlg))
        if (IsWindow(child) && GetDlgCtrlID(child) == id)
            return child;
    return nullptr;
}

int GetDlgCtrlID(HWND hwnd) { return static_cast<int>(GetWindowLongPtr(hwnd, GWLP_ID)); }

LRESULT SendDlgItemMessage(HWND hDlg, int id, UINT msg, WPARAM wParam, LPARAM lParam)
{
    HWND ctl = GetDlgItem(hDlg, id);
    return ctl ? SendMessage(ctl, msg, wParam, lParam) : 0;
}

BOOL SetDlgItemText(HWND hDlg, int id, LPCTSTR text)
{
    HWND ctl = GetDlgItem(hDlg, id);
    return ctl ? SetWindowText(ctl, text) : FALSE;
}

UINT GetDlgItemText(HWND hDlg, int id, LPTSTR text, int cchMax)
{
    HWND ctl = GetDlgItem(hDlg, id);
    // The buffer is emptied even when the control is missing, so the caller can read it in either
    // case.
    if (!ctl) {
        if (text && cchMax > 0)
            text[0] = 0;
        return 0;
    }
    return static_cast<UINT>(GetWindowText(ctl, text, cchMax));
}

BOOL SetDlgItemInt(HWND hDlg, int id, UINT value, BOOL bSigned)
{
    // The same bits are read in two ways: 0xFFFFFFFF is written as "-1" when signed, else as
    // "4294967295".
    const std::string text = bSigned ? std::to_string(static_cast<int>(value)) : std::to_string(value);
    return SetDlgItemText(hDlg, id, text.c_str());
}

UINT GetDlgItemInt(HWND hDlg, int id, BOOL* translated, BOOL bSigned)
{
    char text[64];
    GetDlgItemText(hDlg, id, text, sizeof text);
    const QString s = QString::fromUtf8(text).trimmed();
    bool ok = false;
    long long v = bSigned ? s.toLongLong(&ok) : static_cast<long long>(s.toULongLong(&ok));
    // Parsed in 64 bits so the 32-bit range can be tested: "3000000000" fails as signed but passes
    // as unsigned. Unsigned numbers beyond the signed 64-bit range turn negative in the cast and
    // are caught by v < 0.
    if (ok && (bSigned ? (v < INT32_MIN || v > INT32_MAX) : (v < 0 || v > UINT32_MAX)))
        ok = false;
    if (translated)
        *translated = ok ? TRUE : FALSE;
    return ok ? static_cast<UINT>(v) : 0;
}

BOOL CheckDlgButton(HWND hDlg, int id, UINT check)
{
    HWND ctl = GetDlgItem(hDlg, id);
    if (!ctl)
        return FALSE;
    SendMessage(ctl, BM_SETCHECK, check, 0);
    return TRUE;
}

UINT IsDlgButtonChecked(HWND hDlg, int id)
{
    HWND ctl = GetDlgItem(hDlg, id);
    return ctl ? static_cast<UINT>(SendMessage(ctl, BM_GETCHECK, 0, 0)) : 0;
}

// The range includes both ends, and ids without a control are skipped. A check value outside it
// clears the whole group.
BOOL CheckRadioButton(HWND hDlg, int first, int last, int check)
{
    for (int id = first; id <= last; ++id)
        if (HWND ctl = GetDlgItem(hDlg, id))
            SendMessage(ctl, BM_SETCHECK, id == check ? BST_CHECKED : BST_UNCHECKED, 0);
    return TRUE;
}

BOOL MapDialogRect(HWND hDlg, LPRECT rc)
{
    HostedWindow* host = HostOf(hDlg);
    if (!host || !rc)
        return FALSE;
    // Converts in place with the rounding used for placing the controls, so the result lines up
    // with them.
    rc->left = MulDivRound(rc->left, host->baseX, 4);
    rc->right = MulDivRound(rc->right, host->baseX, 4);
    rc->top = MulDivRound(rc->top, host->baseY, 8);
    rc->bottom = MulDivRound(rc->bottom, host->baseY, 8);
    return TRUE;
}

// Width in the low word, height in the high word, measured from the system font. For a dialog with
// its own font, MapDialogRect gives the matching pixels.
LONG GetDialogBaseUnits()
{
    int bx = 8, by = 16;
    BaseUnits(static_cast<HFONT>(GetStockObject(SYSTEM_FONT)), bx, by);
    return MAKELONG(bx, by);
}
