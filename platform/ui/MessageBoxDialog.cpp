// Message boxes: for each box a dialog of this layer, built as the platform builds its own (an icon,
// the text in static 0xFFFF, the buttons under the ids they answer with), so window hooks and tests
// reach its controls as they reach any dialog's. Boxes of worker threads are shown by the thread of
// the windows and the worker waits for the answer. While the test hook is active every box is
// recorded and answered at once on the calling thread; on a thread with CBT hooks the box is built
// (hidden) first, so that the hooks see it activated, and the record keeps its buttons as they read
// then.

#include "ui/Resources.h"
#include "ui/UiTest.h"
#include "ui/UxTheme.h"
#include "ui/UiWidgets.h"

#include <QFontMetrics>
#include <QLabel>

#include <algorithm>
#include <functional>

namespace kobu::ui {

namespace {

HWND g_marshal = nullptr;

LRESULT MarshalProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_APP && wParam) {
        (*reinterpret_cast<std::function<void()>*>(wParam))();
        return 1;
    }
    return DefWindowProc(hwnd, message, wParam, lParam);
}

// Lines of "label<tabs>value" are aligned by the font's tab stops where the box was designed;
// here the font differs, so such lines become the rows of a two-column table.
QString TabbedTextAsTable(const QString& text)
{
    const QStringList lines = QString(text).replace("\r\n", "\n").split('\n');
    auto tabbed = [&](int i) { return i < lines.size() && lines[i].indexOf('\t') >= 0; };
    // A text line that is shown as text (not a table row, not the gap before a table).
    auto textLine = [&](int i) { return i < lines.size() && !tabbed(i) && !(lines[i].isEmpty() && tabbed(i + 1)); };
    QString html = "<div style=\"white-space:pre-wrap\">";
    bool inTable = false;
    bool gap = false;
    int openDivs = 0;
    for (int i = 0; i < lines.size(); ++i) {
        const QString& line = lines[i];
        const int tab = line.indexOf('\t');
        if (tab >= 0) {
            if (!inTable)
                html += gap ? "<table cellspacing=\"0\" cellpadding=\"0\" style=\"margin-top:1em\">"
                            : "<table cellspacing=\"0\" cellpadding=\"0\">";
            gap = false;
            inTable = true;
            QString value = line.mid(tab);
            while (value.startsWith('\t'))
                value.remove(0, 1);
            html += "<tr><td style=\"padding-right:12px\">" + line.left(tab).trimmed().toHtmlEscaped() + "</td><td>" +
                    value.toHtmlEscaped() + "</td></tr>";
            continue;
        }
        if (inTable) {
            html += "</table>";
            inTable = false;
            // An empty line just after a table becomes the top margin of the text that follows: a
            // line break there would begin the text's block and be dropped.
            if (line.isEmpty() && textLine(i + 1)) {
                html += "<div style=\"margin-top:1em\">";
                ++openDivs;
                continue;
            }
        }
        // An empty line just before a table becomes the table's top margin.
        if (!textLine(i)) {
            gap = true;
            continue;
        }
        html += line.toHtmlEscaped();
        if (textLine(i + 1))
            html += "<br>";
    }
    if (inTable)
        html += "</table>";
    for (; openDivs > 0; --openDivs)
        html += "</div>";
    return html + "</div>";
}

constexpr int kTextId = 0xFFFF;
constexpr int kIconId = 0x14;

struct BoxDialog {
    const KobuMessageBox& box;
    std::vector<KobuMessageBoxButton> buttons = KobuMessageBoxButtons(box.style);
    int defaultId = KobuDefaultMessageBoxButton(box.style);

    bool Has(int id) const
    {
        return std::any_of(buttons.begin(), buttons.end(), [id](const KobuMessageBoxButton& b) { return b.id == id; });
    }
    // OK is the only answer (a Help button answers nothing).
    bool OnlyOk() const
    {
        return Has(IDOK) && std::all_of(buttons.begin(), buttons.end(),
                                        [](const KobuMessageBoxButton& b) { return b.id == IDOK || b.id == IDHELP; });
    }
};

LPCTSTR IconOf(UINT style)
{
    switch (style & MB_ICONMASK) {
    case MB_ICONHAND: return IDI_HAND;
    case MB_ICONQUESTION: return IDI_QUESTION;
    case MB_ICONEXCLAMATION: return IDI_EXCLAMATION;
    case MB_ICONASTERISK: return IDI_ASTERISK;
    default: return nullptr;
    }
}

// Sizes here are rough: the dialog lays itself out in pixels when it starts.
KobuDialogTemplate BoxTemplate(const BoxDialog& d)
{
    KobuDialogTemplate t{};
    t.caption = d.box.caption.c_str();
    t.cx = 200;
    t.cy = 60;
    t.style = DS_SETFONT | DS_MODALFRAME | WS_POPUP | WS_CAPTION | WS_SYSMENU;
    t.faceName = "MS Shell Dlg";
    t.pointSize = 8;
    if (IconOf(d.box.style))
        t.items.push_back({static_cast<UINT>(kIconId), "Static", "", 7, 7, 21, 20, SS_ICON | WS_VISIBLE});
    t.items.push_back({static_cast<UINT>(kTextId), "Static", d.box.text.c_str(), 30, 7, 150, 20,
                       SS_LEFT | SS_NOPREFIX | WS_GROUP | WS_VISIBLE});
    for (const KobuMessageBoxButton& b : d.buttons) {
        const DWORD kind = b.id == d.defaultId ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON;
        const DWORD group = &b == &d.buttons.front() ? WS_GROUP : 0;
        t.items.push_back({static_cast<UINT>(b.id), "Button", b.text.c_str(), 0, 40, 50, 14, kind | group | WS_TABSTOP | WS_VISIBLE});
    }
    return t;
}

// A popup is owned by the top-level window of the window it is given.
HWND OwnerOf(const KobuMessageBox& box) { return box.owner ? GetAncestor(box.owner, GA_ROOT) : nullptr; }

// Icon and text side by side, the buttons in a row at the bottom right; the box over its owner.
void LayOutBox(HWND dlg, const BoxDialog& d)
{
    constexpr int kMargin = 11, kGap = 6, kIconSize = 32, kIconGap = 12, kButtonWidth = 75, kButtonHeight = 23;
    constexpr int kTitleBarRoom = 140;
    RECT work;
    SystemParametersInfo(SPI_GETWORKAREA, 0, &work, 0);
    HWND iconWindow = GetDlgItem(dlg, kIconId);
    HWND textWindow = GetDlgItem(dlg, kTextId);
    auto* label = qobject_cast<QLabel*>(ClientOf(textWindow));
    if (!label)
        return;
    const QString text = ToQt(d.box.text.c_str()).replace("\r\n", "\n");
    if (text.contains('\t')) {
        label->setTextFormat(Qt::RichText);
        label->setText(TabbedTextAsTable(text));
    } else {
        label->setText(text);
    }
    label->setWordWrap(false);
    const int natural = label->sizeHint().width();
    label->setWordWrap(true);
    const int textWidth = std::min(natural, std::min(480, static_cast<int>(work.right - work.left) / 2));
    const int textHeight = std::max(label->heightForWidth(textWidth), label->fontMetrics().height());

    const int iconWidth = iconWindow ? kIconSize + kIconGap : 0;
    const int contentHeight = std::max(iconWindow ? kIconSize : 0, textHeight);
    if (iconWindow) {
        SendMessage(iconWindow, STM_SETICON, reinterpret_cast<WPARAM>(LoadIcon(nullptr, IconOf(d.box.style))), 0);
        MoveWindow(iconWindow, kMargin, kMargin, kIconSize, kIconSize, FALSE);
    }
    MoveWindow(textWindow, kMargin + iconWidth, kMargin + (contentHeight - textHeight) / 2, textWidth, textHeight, FALSE);

    std::vector<int> widths;
    for (const KobuMessageBoxButton& b : d.buttons) {
        const QWidget* w = ClientOf(GetDlgItem(dlg, b.id));
        const int caption = w ? w->fontMetrics().horizontalAdvance(ToQt(b.text.c_str()).remove('&')) + 24 : 0;
        widths.push_back(std::max(kButtonWidth, caption));
    }
    int rowWidth = kGap * (static_cast<int>(widths.size()) - 1);
    for (int w : widths)
        rowWidth += w;
    // The caption shows whole in the title bar, beside the window manager's icon and buttons.
    QFont titleFont = label->font();
    titleFont.setBold(true);
    const int titleWidth = std::min(QFontMetrics(titleFont).horizontalAdvance(ToQt(d.box.caption.c_str())) + kTitleBarRoom,
                                    static_cast<int>(work.right - work.left) - 2 * kMargin);
    const int clientWidth =
        std::max({kMargin + iconWidth + textWidth + kMargin, kMargin + rowWidth + kMargin, titleWidth});
    const int rowTop = kMargin + contentHeight + kMargin + kGap;
    int x = clientWidth - kMargin - rowWidth;
    for (size_t i = 0; i < d.buttons.size(); ++i) {
        MoveWindow(GetDlgItem(dlg, d.buttons[i].id), x, rowTop, widths[i], kButtonHeight, FALSE);
        x += widths[i] + kGap;
    }

    RECT frame{0, 0, clientWidth, rowTop + kButtonHeight + kMargin};
    AdjustWindowRectEx(&frame, static_cast<DWORD>(GetWindowLong(dlg, GWL_STYLE)), FALSE,
                       static_cast<DWORD>(GetWindowLong(dlg, GWL_EXSTYLE)));
    const int width = frame.right - frame.left, height = frame.bottom - frame.top;
    RECT over = work;
    if (HWND owner = OwnerOf(d.box); owner && IsWindowVisible(owner))
        GetWindowRect(owner, &over);
    const int left = std::clamp(static_cast<int>(over.left + (over.right - over.left - width) / 2), static_cast<int>(work.left),
                                std::max(static_cast<int>(work.left), static_cast<int>(work.right) - width));
    const int top = std::clamp(static_cast<int>(over.top + (over.bottom - over.top - height) / 2), static_cast<int>(work.top),
                               std::max(static_cast<int>(work.top), static_cast<int>(work.bottom) - height));
    SetWindowPos(dlg, nullptr, left, top, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
}

void PressHelp(HWND dlg, const KobuMessageBox& box)
{
    if (!box.callback)
        return;
    HELPINFO info{};
    info.cbSize = sizeof info;
    info.iContextType = HELPINFO_WINDOW;
    info.hItemHandle = dlg;
    info.dwContextId = box.helpId;
    box.callback(&info);
}

INT_PTR BoxProc(HWND dlg, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_INITDIALOG) {
        SetWindowLongPtr(dlg, DWLP_USER, lParam);
        const auto* d = reinterpret_cast<const BoxDialog*>(lParam);
        LayOutBox(dlg, *d);
        // The default button takes the focus when the box is shown: a box is activated only then.
        if (HostedWindow* host = HostOf(dlg))
            host->lastFocus = GetDlgItem(dlg, d->defaultId);
        return FALSE;
    }
    const auto* d = reinterpret_cast<const BoxDialog*>(GetWindowLongPtr(dlg, DWLP_USER));
    if (!d || message != WM_COMMAND || HIWORD(wParam) != BN_CLICKED)
        return FALSE;
    const int id = LOWORD(wParam);
    if (id == IDHELP) {
        PressHelp(dlg, d->box);
    } else if (d->Has(id)) {
        EndDialog(dlg, id);
    } else if (id == IDCANCEL && d->OnlyOk()) {
        // Esc and the close box of a box whose only answer is OK (beside Help) answer OK; Yes and No stay.
        EndDialog(dlg, IDOK);
    }
    return TRUE;
}

int ShowBox(const KobuMessageBox& box)
{
    BoxDialog d{box};
    const KobuDialogTemplate t = BoxTemplate(d);
    const INT_PTR result = DialogBoxIndirectParam(nullptr, &t, OwnerOf(box), BoxProc, reinterpret_cast<LPARAM>(&d));
    // As the platform: 0 when the box could not be shown.
    return result > 0 ? static_cast<int>(result) : 0;
}

// The box as a hook would see it when it is activated, without showing it.
KobuMessageBox BoxAsHooksLeaveIt(const KobuMessageBox& box)
{
    KobuMessageBox seen = box;
    BoxDialog d{box};
    const KobuDialogTemplate t = BoxTemplate(d);
    HWND dlg = CreateDialogIndirectParam(nullptr, &t, OwnerOf(box), BoxProc, reinterpret_cast<LPARAM>(&d));
    if (!dlg)
        return seen;
    CBTACTIVATESTRUCT activate{FALSE, GetActiveWindow()};
    CallCbtHooks(HCBT_ACTIVATE, reinterpret_cast<WPARAM>(dlg), reinterpret_cast<LPARAM>(&activate));
    if (IsWindow(dlg)) {
        seen.buttons = d.buttons;
        for (KobuMessageBoxButton& b : seen.buttons) {
            char text[256] = {};
            GetDlgItemText(dlg, b.id, text, sizeof text);
            b.text = text;
        }
        DestroyWindow(dlg);
    }
    return seen;
}

int QtBoxHandler(const KobuMessageBox& box)
{
    if (KobuUiTestHookActive() || !HaveWidgets()) {
        if (HaveWidgets() && IsGuiThread() && HaveCbtHooks())
            return KobuRecordMessageBox(BoxAsHooksLeaveIt(box));
        return KobuRecordMessageBox(box);
    }
    if (IsGuiThread())
        return ShowBox(box);
    if (!g_marshal || !IsWindow(g_marshal))
        return KobuRecordMessageBox(box);
    int result = 0;
    std::function<void()> show = [&] { result = ShowBox(box); };
    SendMessage(g_marshal, WM_APP, reinterpret_cast<WPARAM>(&show), 0);
    return result;
}

} // namespace

void InstallMessageBoxHandler()
{
    KobuSetMessageBoxHandler(QtBoxHandler);
}

void MakeMarshalWindow()
{
    if (g_marshal)
        return;
    WNDCLASSEX wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = MarshalProc;
    wc.lpszClassName = "KobuMarshal";
    RegisterClassEx(&wc);
    g_marshal = CreateWindowEx(0, "KobuMarshal", "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
}

// Runs the function on the thread of the windows (at once there), the caller waiting.
void RunOnGuiThread(const std::function<void()>& f)
{
    if (IsGuiThread() || !g_marshal || !IsWindow(g_marshal)) {
        f();
        return;
    }
    std::function<void()> copy = f;
    SendMessage(g_marshal, WM_APP, reinterpret_cast<WPARAM>(&copy), 0);
}

void RegisterPlatformExports()
{
    KobuRegisterModuleExport("user32.dll", "ChangeWindowMessageFilterEx", reinterpret_cast<void*>(&ChangeWindowMessageFilterEx));
    KobuRegisterModuleExport("user32.dll", "ChangeWindowMessageFilter", reinterpret_cast<void*>(&ChangeWindowMessageFilter));
    RegisterThemeExports();
}

} // namespace kobu::ui
