// Message boxes over Qt's message box; boxes of worker threads are shown by the thread of the
// windows and the worker waits for the answer. While the test hook is active every box is
// recorded and answered at once on the calling thread.

#include "ui/UiTest.h"
#include "ui/UxTheme.h"
#include "ui/UiWidgets.h"

#include <QMessageBox>
#include <QPushButton>

#include <functional>

namespace kobu::ui {

namespace {

// Shows message boxes as QMessageBox and translates the clicked button back into its ID... number.
// QtBoxHandler, installed by InstallMessageBoxHandler, picks the way for each box: record it, show
// it here, or send it to the window in g_marshal. SendMessage runs a window procedure on the
// thread that created the window, so MakeMarshalWindow has to be called on the thread of the
// windows. Until it has been, g_marshal is null, boxes of workers are recorded and RunOnGuiThread
// runs its function in place.
HWND g_marshal = nullptr;

// The WPARAM is the address of a std::function on the sender's stack. It stays valid because
// SendMessage does not return to the sender before this procedure has returned.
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
    // The carriage returns go first, or each value would end in one. The copy is needed because
    // replace edits the string in place.
    const QStringList lines = QString(text).replace("\r\n", "\n").split('\n');
    // The bounds test lets callers ask about i + 1 on the last line.
    auto tabbed = [&](int i) { return i < lines.size() && lines[i].indexOf('\t') >= 0; };
    // A text line that is shown as text (not a table row, not the gap before a table).
    auto textLine = [&](int i) { return i < lines.size() && !tabbed(i) && !(lines[i].isEmpty() && tabbed(i + 1)); };
    QString html = "<div style=\"white-space:pre-wrap\">";
    bool inTable = false;
    bool gap = false;
    for (int i = 0; i < lines.size(); ++i) {
        const QString& line = lines[i];
        const int tab = line.indexOf('\t');
        // The first tab splits the line: "Name:<tab><tab>Bob" has tab = 5, so the label is "Name:"
        // and the value starts as "<tab><tab>Bob". The loop below drops the leading tabs, which
        // were there for alignment, and leaves "Bob".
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
        // The first line without a tab closes the table; a later tabbed line opens a new one.
        if (inTable) {
            html += "</table>";
            inTable = false;
        }
        // An empty line just before a table becomes the table's top margin.
        if (!textLine(i)) {
            gap = true;
            continue;
        }
        html += line.toHtmlEscaped();
        // A break goes only between two text lines, since a table starts on its own line anyway.
        // For "Error", an empty line and "Code:<tab>5", no break follows "Error"; the empty line
        // sets gap and the table opens with the 1em margin.
        if (textLine(i + 1))
            html += "<br>";
    }
    if (inTable)
        html += "</table>";
    return html + "</div>";
}

// Has to run on the thread of the windows. The result is the ID... value of the clicked button,
// and Help does not count as an answer.
int ShowBox(const KobuMessageBox& box)
{
    QWidget* parent = nullptr;
    // The owner may be a control inside a window, so its root window supplies the parent frame.
    if (box.owner)
        parent = FrameOf(GetAncestor(box.owner, GA_ROOT));
    QMessageBox mb(parent);
    mb.setWindowTitle(ToQt(box.caption.c_str()));
    const QString text = ToQt(box.text.c_str());
    // Text with a tab goes through the table conversion, which escapes it for HTML; other text is
    // handed over as it is.
    if (text.contains('\t')) {
        mb.setTextFormat(Qt::RichText);
        mb.setText(TabbedTextAsTable(text));
    } else {
        mb.setText(text);
    }
    switch (box.style & MB_ICONMASK) {
    case MB_ICONHAND: mb.setIcon(QMessageBox::Critical); break;
    case MB_ICONQUESTION: mb.setIcon(QMessageBox::Question); break;
    case MB_ICONEXCLAMATION: mb.setIcon(QMessageBox::Warning); break;
    case MB_ICONASTERISK: mb.setIcon(QMessageBox::Information); break;
    default: break;
    }
    struct Button {
        int id;
        const char* text;
        QMessageBox::ButtonRole role;
    };
    std::vector<Button> buttons;
    switch (box.style & MB_TYPEMASK) {
    case MB_OKCANCEL: buttons = {{IDOK, "OK", QMessageBox::AcceptRole}, {IDCANCEL, "Cancel", QMessageBox::RejectRole}}; break;
    case MB_ABORTRETRYIGNORE:
        buttons = {{IDABORT, "&Abort", QMessageBox::RejectRole}, {IDRETRY, "&Retry", QMessageBox::AcceptRole},
                   {IDIGNORE, "&Ignore", QMessageBox::AcceptRole}};
        break;
    case MB_YESNOCANCEL:
        buttons = {{IDYES, "&Yes", QMessageBox::YesRole}, {IDNO, "&No", QMessageBox::NoRole}, {IDCANCEL, "Cancel", QMessageBox::RejectRole}};
        break;
    case MB_YESNO: buttons = {{IDYES, "&Yes", QMessageBox::YesRole}, {IDNO, "&No", QMessageBox::NoRole}}; break;
    case MB_RETRYCANCEL: buttons = {{IDRETRY, "&Retry", QMessageBox::AcceptRole}, {IDCANCEL, "Cancel", QMessageBox::RejectRole}}; break;
    case MB_CANCELTRYCONTINUE:
        buttons = {{IDCANCEL, "Cancel", QMessageBox::RejectRole}, {IDTRYAGAIN, "&Try Again", QMessageBox::AcceptRole},
                   {IDCONTINUE, "&Continue", QMessageBox::AcceptRole}};
        break;
    default: buttons = {{IDOK, "OK", QMessageBox::AcceptRole}}; break;
    }
    // QMessageBox reports the clicked button as a pointer, so each pointer is kept with the number
    // the caller expects.
    std::vector<std::pair<QPushButton*, int>> ids;
    const int defaultId = KobuDefaultMessageBoxButton(box.style);
    QPushButton* escape = nullptr;
    for (const Button& b : buttons) {
        QPushButton* q = mb.addButton(QString::fromUtf8(b.text), b.role);
        ids.emplace_back(q, b.id);
        if (b.id == defaultId)
            mb.setDefaultButton(q);
        // Esc and the close box stand for Cancel, or for OK when that is the only button. For
        // Yes/No and Abort/Retry/Ignore no escape button is set here.
        if (b.id == IDCANCEL || (buttons.size() == 1 && b.id == IDOK))
            escape = q;
    }
    QPushButton* help = (box.style & MB_HELP) ? mb.addButton("Help", QMessageBox::HelpRole) : nullptr;
    if (escape)
        mb.setEscapeButton(escape);
    EnterNativeModal();
    int result = 0;
    // A click on Help also ends exec, so the box is run again after the callback, until another
    // button answers it. Without a callback, Help merely brings the box back.
    for (;;) {
        mb.exec();
        QAbstractButton* clicked = mb.clickedButton();
        if (help && clicked == help) {
            if (box.callback) {
                HELPINFO info{};
                info.cbSize = sizeof info;
                info.iContextType = HELPINFO_WINDOW;
                info.dwContextId = box.helpId;
                box.callback(&info);
            }
            continue;
        }
        for (const auto& [q, id] : ids)
            if (q == clicked)
                result = id;
        // Zero means that no button from the list was reported as clicked.
        if (!result)
            result = escape ? IDCANCEL : defaultId;
        break;
    }
    LeaveNativeModal();
    return result;
}

int QtBoxHandler(const KobuMessageBox& box)
{
    // Tested before the thread, so a worker's box under the test hook does not wait for another
    // thread. Without widgets the box is recorded as well.
    if (KobuUiTestHookActive() || !HaveWidgets())
        return KobuRecordMessageBox(box);
    if (IsGuiThread())
        return ShowBox(box);
    if (!g_marshal || !IsWindow(g_marshal))
        return KobuRecordMessageBox(box);
    int result = 0;
    // Capturing by reference is sound because this frame waits in SendMessage until ShowBox has
    // stored its result.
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
    // A second call keeps the existing window.
    if (g_marshal)
        return;
    WNDCLASSEX wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = MarshalProc;
    wc.lpszClassName = "KobuMarshal";
    RegisterClassEx(&wc);
    // A message-only window is not shown and serves purely as a target for sent messages.
    g_marshal = CreateWindowEx(0, "KobuMarshal", "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
}

// Runs the function on the thread of the windows (at once there), the caller waiting.
void RunOnGuiThread(const std::function<void()>& f)
{
    // Without a marshal window the function runs on the calling thread, even if that is a worker.
    if (IsGuiThread() || !g_marshal || !IsWindow(g_marshal)) {
        f();
        return;
    }
    // MarshalProc calls through a pointer to a non-const function object, while f is const, hence
    // the copy.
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
