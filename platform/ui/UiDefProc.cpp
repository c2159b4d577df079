// The default handling of messages for windows with widgets, and the base of the control classes.

#include "ui/UiWidgets.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QCursor>
#include <QMenuBar>

#include <map>
#include <mutex>

namespace kobu::ui {

namespace {

// Guards the factory table, which is written by registration and read at each window creation.
std::mutex g_classLock;
std::map<std::string, ControlFactory>& Factories()
{
    // Allocated and never freed, so the table outlives static destruction and a window made late
    // in the process can still look up its class.
    static auto* m = new std::map<std::string, ControlFactory>;
    return *m;
}

HBRUSH BrushOf(HBRUSH classBrush)
{
    const auto value = reinterpret_cast<uintptr_t>(classBrush);
    // COLOR_xxx + 1, as classes name system colours.
    if (value > 0 && value <= 31)
        return GetSysColorBrush(static_cast<int>(value - 1));
    return classBrush;
}

} // namespace

// Ties a class name to the factory of its control. The key is lower case because window class
// names ignore case, and OnWindowCreated looks it up in the same form. Registering a name again
// replaces the factory.
void RegisterControlClass(const char* className, ControlFactory factory, UINT classStyle, int wndExtra)
{
    {
        std::lock_guard<std::mutex> g(g_classLock);
        Factories()[FromQt(QString::fromUtf8(className).toLower())] = std::move(factory);
    }
    WNDCLASSEX wc{};
    wc.cbSize = sizeof wc;
    // CS_GLOBALCLASS lets the class be found whichever module instance creates the window.
    wc.style = classStyle | CS_GLOBALCLASS;
    wc.lpfnWndProc = ControlWndProc;
    wc.cbWndExtra = wndExtra;
    wc.hCursor = LoadCursor(nullptr, IDC_ARROW);
    wc.lpszClassName = className;
    RegisterClassEx(&wc);
}

std::unique_ptr<Control> MakeControl(const std::string& lowerClass, HostedWindow& host)
{
    ControlFactory factory;
    {
        // The factory is copied out and called after the lock is released. Were it called under
        // the lock, a factory that creates or registers something would block on the same mutex. A
        // null result means the class is no control.
        std::lock_guard<std::mutex> g(g_classLock);
        auto it = Factories().find(lowerClass);
        if (it == Factories().end())
            return nullptr;
        factory = it->second;
    }
    return factory(host);
}

void DetachControlWidget(QWidget* w)
{
    // Clears the back pointer of a widget that paints natively, since it may still get events
    // between the end of its window and its own deletion. Other widgets are left alone.
    if (auto* np = dynamic_cast<NativePainter*>(w))
        np->host = nullptr;
}

// Turns menu keys into WM_SYSCOMMAND with SC_KEYMENU for the root window and tells whether it did.
// The lParam carries the choice: a space for the system menu, 0 for the menu bar as such, a letter
// for a mnemonic.
bool MenuKey(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    HWND root = GetAncestor(hwnd, GA_ROOT);
    if (!root)
        return false;
    // Bit 29 of lParam says that Alt was down. The matching WM_SYSCHAR for the space is left out
    // further down, so the system menu is not opened twice.
    if (message == WM_SYSKEYDOWN && wParam == VK_SPACE && (lParam & (1L << 29))) {
        SendMessage(root, WM_SYSCOMMAND, SC_KEYMENU, ' ');
        return true;
    }
    // GetKeyState is negative while a key is down, so this takes F10 only without Shift and Ctrl.
    // Shift+F10 stays free for other uses.
    if (message == WM_SYSKEYDOWN && wParam == VK_F10 && GetKeyState(VK_SHIFT) >= 0 && GetKeyState(VK_CONTROL) >= 0) {
        SendMessage(root, WM_SYSCOMMAND, SC_KEYMENU, 0);
        return true;
    }
    // Alt and a letter: the menu bar's menu with that mnemonic.
    if (message == WM_SYSCHAR && wParam > ' ' && wParam != 0x7F) {
        SendMessage(root, WM_SYSCOMMAND, SC_KEYMENU, static_cast<LPARAM>(wParam));
        return true;
    }
    return false;
}

LRESULT ControlWndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    HostedWindow* host = HostOf(hwnd);
    // Without a host or a control object, the window still gets the default handling.
    if (host && host->control)
        return host->control->Proc(message, wParam, lParam);
    return DefWindowProc(hwnd, message, wParam, lParam);
}

// Default handling shared by the controls. Menu keys come before the control's own input, so Alt
// combinations reach the menu bar even while a control has the focus.
LRESULT Control::Proc(UINT message, WPARAM wParam, LPARAM lParam)
{
    if (IsInputMessage(message)) {
        if (MenuKey(host.hwnd, message, wParam, lParam))
            return 0;
        return DefaultInput(message, wParam, lParam);
    }
    switch (message) {
    case WM_PAINT:
        // Inside RoutePaint there is a Qt paint event, and the control draws at once.
        // nativePainted then tells RoutePaint not to draw the stored picture over it. A WM_PAINT
        // from elsewhere has no event to paint with, so it only asks Qt for a repaint.
        if (host.currentPaint && host.native) {
            host.native->NativePaint(host.currentPaint);
            host.nativePainted = true;
        } else if (host.client) {
            host.client->update();
        }
        // Marks the window as painted in both cases, so that WM_PAINT is not raised again for the
        // same region.
        ValidateRect(host.hwnd, nullptr);
        return 0;
    case WM_ERASEBKGND:
        return 1;
    case WM_SETFONT:
        host.font = reinterpret_cast<HFONT>(wParam);
        FontChanged();
        if (LOWORD(lParam) && host.client)
            host.client->update();
        return 0;
    case WM_GETFONT:
        return reinterpret_cast<LRESULT>(host.font);
    case WM_CONTEXTMENU:
        // Only a message about this very window becomes a Qt event. One passed up from a child
        // carries the child's handle and goes on to the default handling, which hands it to the
        // parent.
        if (host.client && reinterpret_cast<HWND>(wParam) == host.hwnd) {
            const QPoint global(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam));
            QContextMenuEvent e(QContextMenuEvent::Mouse, host.client->mapFromGlobal(global), global);
            QWidget* target = host.client;
            // The event goes to the inner widget under the point, such as the viewport of a
            // scrolling view, with the position converted to that widget's coordinates.
            if (QWidget* child = host.client->childAt(e.pos()))
                target = child;
            QContextMenuEvent local(QContextMenuEvent::Mouse, target->mapFromGlobal(global), global);
            QCoreApplication::sendEvent(target, &local);
            return 0;
        }
        return DefWindowProc(host.hwnd, message, wParam, lParam);
    default:
        return DefWindowProc(host.hwnd, message, wParam, lParam);
    }
}

void Control::Command(UINT code)
{
    HWND parent = Parent();
    // While notifying is set, no WM_COMMAND is sent to the parent.
    if (parent && !notifying)
        SendMessage(parent, WM_COMMAND, MAKEWPARAM(Id(), code), reinterpret_cast<LPARAM>(host.hwnd));
}

// Fills in the header and returns the parent's answer, or 0 without a parent. The header has to be
// the first member of a larger structure, because the receiver casts its address back to that
// structure.
LRESULT Control::Notify(NMHDR* hdr, UINT code)
{
    hdr->hwndFrom = host.hwnd;
    hdr->idFrom = Id();
    hdr->code = code;
    HWND parent = Parent();
    return parent ? SendMessage(parent, WM_NOTIFY, Id(), reinterpret_cast<LPARAM>(hdr)) : 0;
}

// Sends one custom draw stage. The parent may change fields of cd, so the caller should read them
// back after the call along with the returned value.
LRESULT Control::CustomDraw(NMCUSTOMDRAW& cd, DWORD stage, HDC hdc, const RECT& rc, DWORD_PTR item, UINT state,
                            LPARAM lParam)
{
    cd.dwDrawStage = stage;
    cd.hdc = hdc;
    cd.rc = rc;
    cd.dwItemSpec = item;
    cd.uItemState = state;
    cd.lItemlParam = lParam;
    return Notify(&cd.hdr, NM_CUSTOMDRAW);
}

// What DefWindowProc does for windows that have a host. Many messages of child windows climb to
// the parent here, one level for each call, until a parent answers or a top-level window is
// reached.
LRESULT HostedWindow::DefaultProc(HWND h, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_NCCREATE:
        return KobuCoreDefWindowProc(h, message, wParam, lParam);
    case WM_SETTEXT: {
        // The core stores the text first; the title bar then follows. Controls are left out.
        const LRESULT r = KobuCoreDefWindowProc(h, message, wParam, lParam);
        if (topLevel && frame && !control)
            frame->setWindowTitle(ToQt(reinterpret_cast<const char*>(lParam)));
        return r;
    }
    case WM_GETTEXT:
    case WM_GETTEXTLENGTH:
    case WM_QUERYENDSESSION:
        return KobuCoreDefWindowProc(h, message, wParam, lParam);
    case WM_CLOSE:
        DestroyWindow(h);
        return 0;
    case WM_ERASEBKGND: {
        HBRUSH brush = BrushOf(classBrush);
        // Returning 0 says the background was not erased, which is right for a class without a
        // brush.
        if (!brush)
            return 0;
        RECT rc;
        GetClientRect(h, &rc);
        FillRect(reinterpret_cast<HDC>(wParam), &rc, brush);
        return 1;
    }
    case WM_PAINT: {
        PAINTSTRUCT ps;
        // The pair validates the region even though nothing is drawn. Without it the window would
        // remain invalid and be asked to paint again.
        BeginPaint(h, &ps);
        EndPaint(h, &ps);
        return 0;
    }
    case WM_PRINTCLIENT:
    case WM_PRINT:
        return 0;
    case WM_SETCURSOR: {
        if (LOWORD(lParam) == HTCLIENT || LOWORD(lParam) == HTNOWHERE) {
            HWND parent = GetParent(h);
            // The parent is asked first and may settle the cursor by returning TRUE. Only then
            // does the class cursor apply, so an outer window can override its children.
            if (parent && (GetWindowLong(h, GWL_STYLE) & WS_CHILD) && SendMessage(parent, WM_SETCURSOR, wParam, lParam))
                return TRUE;
            if (classCursor) {
                SetCursor(classCursor);
                return TRUE;
            }
        }
        return FALSE;
    }
    case WM_MOUSEACTIVATE:
        if (HWND parent = GetParent(h); parent && (GetWindowLong(h, GWL_STYLE) & WS_CHILD)) {
            const LRESULT r = SendMessage(parent, WM_MOUSEACTIVATE, wParam, lParam);
            if (r)
                return r;
        }
        return MA_ACTIVATE;
    case WM_RBUTTONUP: {
        POINT p{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
        // WM_RBUTTONUP carries client coordinates, WM_CONTEXTMENU screen coordinates.
        ClientToScreen(h, &p);
        SendMessage(h, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(h), MAKELPARAM(p.x, p.y));
        return 0;
    }
    case WM_CONTEXTMENU:
    case WM_APPCOMMAND:
    case WM_HELP:
    case WM_MOUSEWHEEL:
    case WM_MOUSEHWHEEL:
        if (HWND parent = GetParent(h); parent && (GetWindowLong(h, GWL_STYLE) & WS_CHILD))
            return SendMessage(parent, message, wParam, lParam);
        return 0;
    case WM_KEYDOWN:
        // F1 becomes WM_HELP for the focused window. If that does not handle it, the case above
        // passes it up through the parents with the same HELPINFO, so the first window stays named
        // in it.
        if (wParam == VK_F1) {
            HELPINFO info{};
            info.cbSize = sizeof info;
            info.iContextType = HELPINFO_WINDOW;
            info.iCtrlId = static_cast<int>(GetWindowLongPtr(h, GWLP_ID));
            info.hItemHandle = h;
            GetCursorPos(&info.MousePos);
            SendMessage(h, WM_HELP, 0, reinterpret_cast<LPARAM>(&info));
        }
        return 0;
    case WM_SYSKEYDOWN:
        if (wParam == VK_F4 && topLevel && (lParam & (1L << 29))) {
            // Posted, not sent, so the window is not destroyed while its own key message is still
            // being handled.
            PostMessage(h, WM_SYSCOMMAND, SC_CLOSE, 0);
            return 0;
        }
        MenuKey(h, message, wParam, lParam);
        return 0;
    case WM_SYSCHAR:
        MenuKey(h, message, wParam, lParam);
        return 0;
    case WM_SYSCOMMAND:
        // The low four bits of the command are the system's own and are masked off: 0xF061 becomes
        // 0xF060, SC_CLOSE.
        switch (wParam & 0xFFF0) {
        case SC_CLOSE:
            SendMessage(h, WM_CLOSE, 0, 0);
            return 0;
        case SC_MINIMIZE:
            ShowWindow(h, SW_MINIMIZE);
            return 0;
        case SC_MAXIMIZE:
            ShowWindow(h, SW_MAXIMIZE);
            return 0;
        case SC_RESTORE:
            ShowWindow(h, SW_RESTORE);
            return 0;
        case SC_KEYMENU:
            // The counterpart of MenuKey: a space opens the system menu, while 0 or a mnemonic
            // goes to the menu bar.
            if (lParam == ' ')
                ShowSystemMenu(h);
            else
                OpenMenuBar(h, static_cast<UINT>(lParam));
            return 0;
        default:
            return 0;
        }
    case WM_WINDOWPOSCHANGED:
        // Compares the widgets with the last report and sends WM_SIZE and WM_MOVE as needed.
        ReportGeometry();
        return 0;
    case WM_ACTIVATE:
        if (LOWORD(wParam) != WA_INACTIVE && topLevel && !IsIconic(h)) {
            HWND focus = GetFocus();
            // Focus that is already in this window or one of its children stays there. Taking it
            // on each activation would lose the user's place.
            if (!focus || (focus != h && !IsChild(h, focus)))
                SetFocus(h);
        }
        return 0;
    case WM_SETFONT:
        font = reinterpret_cast<HFONT>(wParam);
        if (client && !control)
            client->setFont(FontOf(font));
        return 0;
    case WM_GETFONT:
        return reinterpret_cast<LRESULT>(font);
    case WM_SETICON: {
        const auto which = static_cast<int>(wParam);
        // The value is used as an index into icons, so anything outside 0 to 2 is refused.
        if (which < 0 || which > 2)
            return 0;
        HICON old = icons[which];
        icons[which] = reinterpret_cast<HICON>(lParam);
        // The frame shows the big icon; a small one is used only while no big one is set. The new
        // icon is stored before this test.
        if (frame && topLevel && (which == ICON_BIG || !icons[ICON_BIG])) {
            const QImage image = IconImage(icons[which]);
            if (!image.isNull())
                frame->setWindowIcon(QIcon(QPixmap::fromImage(image)));
        }
        return reinterpret_cast<LRESULT>(old);
    }
    case WM_GETICON: {
        const auto which = static_cast<int>(wParam);
        if (which < 0 || which > 2)
            return 0;
        // A missing ICON_SMALL2 falls back to the big icon; the other kinds give null when unset.
        return reinterpret_cast<LRESULT>(icons[which] ? icons[which] : (which == ICON_SMALL2 ? icons[ICON_BIG] : nullptr));
    }
    case WM_QUERYDRAGICON:
        return reinterpret_cast<LRESULT>(icons[ICON_BIG]);
    case WM_NCHITTEST:
        // Every point belongs to the client, since the title bar and borders of top-level windows
        // are the window manager's.
        return HTCLIENT;
    case WM_NCACTIVATE:
        return TRUE;
    case WM_NOTIFYFORMAT:
        return 2;   // NFR_UNICODE
    case WM_CTLCOLORMSGBOX:
    case WM_CTLCOLORBTN:
    case WM_CTLCOLORDLG:
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLORSCROLLBAR: {
        HDC dc = reinterpret_cast<HDC>(wParam);
        // Text background and returned brush use the same system colour, so text drawn by the
        // control does not stand out as a box on its background.
        SetBkColor(dc, GetSysColor(COLOR_BTNFACE));
        SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
        return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_BTNFACE));
    }
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORLISTBOX: {
        HDC dc = reinterpret_cast<HDC>(wParam);
        SetBkColor(dc, GetSysColor(COLOR_WINDOW));
        SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
        return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_WINDOW));
    }
    case WM_GETMINMAXINFO:
    case WM_DROPFILES:
    case WM_SHOWWINDOW:
    case WM_ENABLE:
        return 0;
    case WM_INITMENUPOPUP:
    case WM_INITMENU:
        return 0;
    default:
        return 0;
    }
}

} // namespace kobu::ui
