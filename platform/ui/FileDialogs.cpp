// The file-dialog engine, the classic open and save dialogs, and the colour and font pickers.

#include "ui/CommDlg.h"
#include "ui/FileDialogs.h"
#include "ui/Resources.h"
#include "ui/UiInternal.h"
#include "ui/UiTest.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QColorDialog>
#include <QCompleter>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontDialog>
#include <QLineEdit>
#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <optional>

namespace kobu::ui {

namespace {

// Runs modal file and folder dialogs around an embedded Qt file browser, and Qt's colour and font
// pickers. RunClassic turns an OPENFILENAME into a KobuFileDialogSpec for KobuRunFileDialog, which
// keeps an Engine on its stack, creates the window with EngineDlgProc and pumps messages until
// Finish sets done. Names from the browser, the folder box or a test answer all go through Accept,
// which checks them and asks the caller's fileOk before ending the dialog. Callbacks find the
// Engine through a property of the window, so that property must be set before anything sends
// messages and be gone once the window dies.
constexpr const char* kEngineProp = "kobu.fileDialog";
// The code CommDlgExtendedError hands out, one per thread. RunClassic, ChooseColor and ChooseFont
// set it to 0 on entry, so it speaks of the latest of these calls.
thread_local DWORD t_commDlgError = 0;

// Qt's browser as a widget of the dialog: accepting or rejecting it does not close anything, and
// Enter in it presses the dialog's OK, as in the platform's dialogs.
class BrowserWidget final : public QFileDialog {
public:
    using QFileDialog::QFileDialog;
    // Called from done() with the dialog code, after Qt has accepted or rejected.
    std::function<void(int)> finished;
    // Called in place of Qt's accept; MakeBrowser makes it press the dialog's OK.
    std::function<void()> enter;
    // Goes past the override to Qt's own accept, which checks the typed names and ends in done().
    // The OK handler must use this one: accept() would send IDOK again and never get further.
    void Accept() { QFileDialog::accept(); }

protected:
    // Qt's own triggers, such as Enter in the name box, arrive here and are sent round through
    // IDOK, so the test for a disabled or finished OK holds for them too.
    void accept() override
    {
        if (enter)
            enter();
        else
            QFileDialog::accept();
    }
    // QFileDialog::done is left out on purpose of embedding: it would hide the browser, while a
    // choice that Accept refuses must leave it on show.
    void done(int r) override
    {
        setResult(r);
        if (finished)
            finished(r);
    }
};

// The state of one dialog run. It is a local of KobuRunFileDialog, so code that may run late keeps
// the window handle and looks the engine up again instead of holding a pointer.
struct Engine {
    KobuFileDialogSpec* request = nullptr;
    HWND hwnd = nullptr;
    HWND ok = nullptr;
    HWND cancel = nullptr;
    HWND custom = nullptr;
    // Turns null by itself when Qt deletes the browser with its parent. It is also null when no
    // browser was made, so users test it first.
    QPointer<BrowserWidget> browser;
    // Set by Finish and ends the message loop; accepted then tells OK from Cancel.
    bool done = false;
    bool accepted = false;
    // The first test answer is taken together with a record of the dialog, later ones without.
    bool firstAnswer = true;
    std::vector<std::string> paths;
    // Counts from 1, as in OPENFILENAME; FilterIndexOfBrowser converts from Qt's list, which
    // counts from 0.
    int filterIndex = 1;
    // The folder KobuFileDialogFolder reports when there is no browser to ask.
    std::string folder;
    std::string selected;   // the folder dialogs' selection
};

// Null before WM_INITDIALOG has stored the property and after WM_NCDESTROY has removed it, so
// callers have to test the result.
Engine* EngineOf(HWND hwnd) { return static_cast<Engine*>(GetProp(hwnd, kEngineProp)); }

// The browser's File name box (a folder dialog's folder box).
QLineEdit* NameBox(Engine& e) { return e.browser ? e.browser->findChild<QLineEdit*>("fileNameEdit") : nullptr; }

// Strings outside Qt are taken as UTF-8 in both directions; through c_str() the text ends at the
// first null character.
QString Q(const std::string& s) { return QString::fromUtf8(s.c_str()); }
std::string S(const QString& s) { return s.toUtf8().toStdString(); }

// Takes either kind of slash. "/home/a.txt" gives "/home", "a.txt" gives an empty string, and
// "/a.txt" gives "/", since a slash at position 0 is the root and has to stay.
std::string FolderOf(const std::string& path)
{
    const auto slash = path.find_last_of("/\\");
    return slash == std::string::npos ? std::string() : path.substr(0, slash == 0 ? 1 : slash);
}

// A path that ends in a slash gives an empty name, which WithExtension leaves alone.
std::string NameOf(const std::string& path)
{
    const auto slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Puts the filters in Qt's form: "Images" with "*.png;*.jpg" becomes "Images (*.png *.jpg)". The
// order is kept, because filter indexes are positions in this list.
QStringList NameFilters(const KobuFileDialogSpec& request)
{
    QStringList list;
    for (const auto& [name, pattern] : request.filters) {
        QString p = Q(pattern);
        p.replace(';', ' ');
        list << QString("%1 (%2)").arg(Q(name), p);
    }
    return list;
}

int FilterIndexOfBrowser(Engine& e)
{
    if (!e.browser)
        return e.filterIndex;
    // Rebuilds the list and looks for the selected text in it, so two filters with the same text
    // both give the first one's index. With no match the starting index stands.
    const int i = NameFilters(*e.request).indexOf(e.browser->selectedNameFilter());
    return i < 0 ? e.filterIndex : i + 1;
}

// The extension a typed name without one gets (when the dialog has a default extension): the
// selected type's when that names one extension, else the default one.
std::string WithExtension(const KobuFileDialogSpec& request, const std::string& path, int filterIndex)
{
    if (request.kind != KobuFileDialogSpec::Save || request.defaultExtension.empty())
        return path;
    const std::string name = NameOf(path);
    // A dot anywhere in the name counts as an extension: "notes.v2" and ".profile" stay as they
    // are.
    if (name.empty() || name.find('.') != std::string::npos)
        return path;
    std::string ext = request.defaultExtension;
    if (filterIndex >= 1 && filterIndex <= static_cast<int>(request.filters.size())) {
        // Looks at the first pattern of the type. "*.jpg;*.jpeg" is cut to "*.jpg" and gives
        // "jpg"; "*.*" has a wildcard after the dot and leaves the default. A match that differs
        // in case alone keeps the default's spelling.
        std::string first = request.filters[static_cast<size_t>(filterIndex - 1)].second;
        first = first.substr(0, first.find(';'));
        if (first.size() > 2 && first.compare(0, 2, "*.") == 0 && first.find_first_of("*?", 2) == std::string::npos &&
            Q(first.substr(2)).compare(Q(ext), Qt::CaseInsensitive) != 0)
            ext = first.substr(2);
    }
    return path + "." + ext;
}

// Marks the end and nothing more: the window lives on until KobuRunFileDialog leaves its loop and
// destroys it.
void Finish(Engine& e, bool ok)
{
    e.done = true;
    e.accepted = ok;
    // The name box's completer goes with the dialog: its list, also the one it would open once the
    // browser has read a folder typed too fast for it.
    if (QLineEdit* box = NameBox(e))
        if (QCompleter* completer = box->completer()) {
            completer->popup()->hide();
            box->setCompleter(nullptr);
        }
    // The loop tests done between messages and may be waiting in GetMessage; an empty message
    // wakes it.
    if (e.hwnd)
        PostMessage(e.hwnd, WM_NULL, 0, 0);
}

// The caption of the boxes the dialog shows.
const char* BoxTitle(const KobuFileDialogSpec& request)
{
    // May point into request.title, so the result is good only while that string is unchanged.
    return request.title.empty() ? (request.kind == KobuFileDialogSpec::Save ? "Save As" : "Open") : request.title.c_str();
}

// The box for a name whose folder is not there.
void SayPathMissing(Engine& e, const std::string& path)
{
    MessageBox(e.hwnd, (path + "\nPath does not exist.\nCheck the path and try again.").c_str(), BoxTitle(*e.request),
               MB_OK | MB_ICONEXCLAMATION);
}

// The chosen names: checked as the flags say, then offered to the caller.
bool Accept(Engine& e, std::vector<std::string> paths, int filterIndex)
{
    KobuFileDialogSpec& request = *e.request;
    // An empty list keeps the dialog open without a word; FolderChoice returns one after it has
    // shown its own box.
    if (paths.empty())
        return false;
    // Test answers and the browser's own acceptance do not come through the OK button, so its
    // disabled state is tested here as well.
    if (request.kind == KobuFileDialogSpec::Folder && e.ok && !IsWindowEnabled(e.ok))
        return false;
    const char* title = BoxTitle(request);
    for (std::string& p : paths) {
        // The extension goes on before the checks, so they look at the final name: "report" with
        // default "txt" is tested for overwriting as "report.txt".
        p = WithExtension(request, p, filterIndex);
        // With an error code the file system calls do not throw; a path that cannot be examined
        // counts as not there.
        std::error_code ec;
        const std::filesystem::path fp(p);
        if (request.kind == KobuFileDialogSpec::Folder)
            continue;
        if (request.fileMustExist && !std::filesystem::is_regular_file(fp, ec)) {
            MessageBox(e.hwnd, (NameOf(p) + "\nFile not found.\nCheck the file name and try again.").c_str(), title,
                       MB_OK | MB_ICONEXCLAMATION);
            return false;
        }
        const std::string dir = FolderOf(p);
        // A bare name has no folder part to test and passes.
        if (request.pathMustExist && !dir.empty() && !std::filesystem::is_directory(dir, ec)) {
            SayPathMissing(e, p);
            return false;
        }
        // Asked for each existing file; one answer other than Yes drops the whole choice and
        // leaves the dialog open.
        if (request.kind == KobuFileDialogSpec::Save && request.overwritePrompt && std::filesystem::exists(fp, ec)) {
            if (MessageBox(e.hwnd, (NameOf(p) + " already exists.\nDo you want to replace it?").c_str(), "Confirm Save As",
                           MB_YESNO | MB_ICONEXCLAMATION) != IDYES)
                return false;
        }
    }
    // The caller is asked last, when the names are complete and have passed the checks. Its
    // refusal keeps the dialog open, and e.paths is still untouched then.
    if (request.fileOk && !request.fileOk(e.hwnd, paths, filterIndex))
        return false;
    e.paths = std::move(paths);
    e.filterIndex = filterIndex;
    Finish(e, true);
    return true;
}

void AnswerFromTest(Engine& e);

// On the GUI thread the answer waits for a zero timer, so it comes while the modal loop is
// running. Otherwise it is given at once, and the loop finds done already set. The timer holds the
// handle, as the engine may be gone when it fires.
void ScheduleAnswer(Engine& e)
{
    HWND hwnd = e.hwnd;
    if (HaveWidgets() && IsGuiThread()) {
        QTimer::singleShot(0, qApp, [hwnd] {
            if (Engine* en = EngineOf(hwnd); en && !en->done)
                AnswerFromTest(*en);
        });
    } else {
        AnswerFromTest(e);
    }
}

// Reads the spec when the answer is taken, so a default extension changed by CDM_SETDEFEXT shows
// up here.
KobuFileDialogRecord RecordOf(const Engine& e)
{
    const KobuFileDialogSpec& s = *e.request;
    KobuFileDialogRecord r;
    r.owner = s.owner;
    r.kind = s.kind == KobuFileDialogSpec::Open ? "open" : s.kind == KobuFileDialogSpec::Save ? "save" : "folder";
    r.title = s.title;
    r.filters = s.filters;
    r.filterIndex = s.filterIndex;
    r.folder = s.folder;
    r.fileName = s.fileName;
    r.defaultExtension = s.defaultExtension;
    r.okLabel = s.okLabel;
    r.multiple = s.multiple;
    return r;
}

void AnswerFromTest(Engine& e)
{
    // A refused answer leaves the dialog open, as it would for a user, and the next one is tried.
    // Running out of answers counts as Cancel.
    for (;;) {
        std::optional<std::vector<std::string>> answer = e.firstAnswer ? TakeFileDialogAnswer(RecordOf(e)) : TakeNextFileDialogAnswer();
        e.firstAnswer = false;
        if (!answer) {
            Finish(e, false);
            return;
        }
        // The folder is announced as a selection first, as a click in the browser would be, so a
        // caller that disables OK for it is heeded by Accept.
        if (e.request->kind == KobuFileDialogSpec::Folder) {
            e.selected = answer->front();
            if (e.request->selectionChanged)
                e.request->selectionChanged(e.hwnd, e.selected);
        }
        // A callback may have ended the dialog although Accept refused the names; no further
        // answer is taken then.
        if (Accept(e, *answer, e.filterIndex) || e.done)
            return;
    }
}

std::vector<std::string> BrowserSelection(Engine& e)
{
    std::vector<std::string> out;
    // A folder dialog answers from e.selected, which the browser's signals and
    // KobuFileDialogSelect keep up to date, rather than from Qt's selection.
    if (e.request->kind == KobuFileDialogSpec::Folder) {
        if (!e.selected.empty())
            out.push_back(e.selected);
        return out;
    }
    if (e.browser)
        for (const QString& f : e.browser->selectedFiles())
            out.push_back(S(f));
    return out;
}

// What a folder dialog's OK takes: the folder typed into its folder box (from the folder shown,
// when not a whole path), else the one selected. Nothing, once the box has said why, when the
// typed folder is not there.
std::vector<std::string> FolderChoice(Engine& e)
{
    QLineEdit* box = NameBox(e);
    const QString typed = box ? box->text().trimmed() : QString();
    if (typed.isEmpty())
        return BrowserSelection(e);
    QString path = typed;
    // "~/docs" becomes the home folder plus "/docs"; a form such as "~name" is not expanded and is
    // taken as a plain folder name.
    if (path == "~" || path.startsWith("~/"))
        path = QDir::homePath() + path.mid(1);
    // The browser exists here, since the typed text came from its box. A whole path stays as it
    // is; "../b" typed while "/home/a" is shown gives "/home/b".
    path = QDir::cleanPath(e.browser->directory().absoluteFilePath(path));
    if (!QFileInfo(path).isDir()) {
        SayPathMissing(e, S(typed));
        return {};
    }
    return {S(path)};
}

// Builds the browser inside the client area. It needs e.hwnd to be set, because the callbacks
// below capture that handle and look the engine up from it.
void MakeBrowser(Engine& e, QWidget* client)
{
    KobuFileDialogSpec& request = *e.request;
    auto* b = new BrowserWidget(client);
    b->setProperty("kobuForeign", true);
    // A QDialog is a window of its own even with a parent; these flags make it an ordinary child
    // widget.
    b->setWindowFlags(Qt::Widget);
    // Only Qt's own dialog has the child widgets used here, such as the name box and the button
    // box.
    b->setOption(QFileDialog::DontUseNativeDialog, true);
    // Accept asks about overwriting; without this the user would be asked twice.
    b->setOption(QFileDialog::DontConfirmOverwrite, true);
    b->setSizeGripEnabled(false);
    switch (request.kind) {
    case KobuFileDialogSpec::Open:
        b->setAcceptMode(QFileDialog::AcceptOpen);
        b->setFileMode(request.multiple ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
        // In ExistingFile mode Qt itself turns down a missing name, so a single name that need not
        // exist takes the AnyFile mode.
        if (!request.fileMustExist && !request.multiple)
            b->setFileMode(QFileDialog::AnyFile);
        break;
    case KobuFileDialogSpec::Save:
        b->setAcceptMode(QFileDialog::AcceptSave);
        b->setFileMode(QFileDialog::AnyFile);
        break;
    case KobuFileDialogSpec::Folder:
        b->setAcceptMode(QFileDialog::AcceptOpen);
        b->setFileMode(QFileDialog::Directory);
        b->setOption(QFileDialog::ShowDirsOnly, true);
        break;
    }
    const QStringList filters = NameFilters(request);
    if (!filters.isEmpty()) {
        b->setNameFilters(filters);
        // The index counts from 1; one outside the list leaves Qt's own choice.
        if (request.filterIndex >= 1 && request.filterIndex <= filters.size())
            b->selectNameFilter(filters[request.filterIndex - 1]);
    }
    // The folder comes before the name, so that a bare file name is looked for in it.
    if (!request.folder.empty())
        b->setDirectory(Q(request.folder));
    if (!request.fileName.empty())
        b->selectFile(Q(request.fileName));
    // The dialog's own buttons stand in for the browser's.
    for (QDialogButtonBox* box : b->findChildren<QDialogButtonBox*>())
        box->hide();
    HWND hwnd = e.hwnd;
    // Sent as a click with the button's handle, which is the form the WM_COMMAND case accepts from
    // a control.
    b->enter = [hwnd] {
        SendMessage(hwnd, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(hwnd, IDOK)));
    };
    // Reached through done(), after Qt has checked the names. If Accept refuses them the dialog
    // simply stays, since done() has closed nothing.
    b->finished = [hwnd](int r) {
        Engine* en = EngineOf(hwnd);
        if (!en || en->done)
            return;
        if (r == QDialog::Rejected) {
            Finish(*en, false);
            return;
        }
        std::vector<std::string> paths;
        for (const QString& f : en->browser->selectedFiles())
            paths.push_back(S(f));
        if (en->request->kind == KobuFileDialogSpec::Folder && paths.empty() && !en->selected.empty())
            paths.push_back(en->selected);
        Accept(*en, paths, FilterIndexOfBrowser(*en));
    };
    // Connected after the starting folder and name are set, so setting them up does not reach the
    // caller. A folder dialog gets its first selectionChanged from KobuRunFileDialog instead.
    QObject::connect(b, &QFileDialog::currentChanged, b, [hwnd](const QString& path) {
        Engine* en = EngineOf(hwnd);
        if (!en || en->done)
            return;
        if (en->request->kind == KobuFileDialogSpec::Folder)
            en->selected = S(path);
        if (en->request->selectionChanged)
            en->request->selectionChanged(hwnd, S(path));
    });
    QObject::connect(b, &QFileDialog::directoryEntered, b, [hwnd](const QString& dir) {
        Engine* en = EngineOf(hwnd);
        if (!en || en->done)
            return;
        en->folder = S(dir);
        // Going into a folder also selects it, so OK takes the folder shown when nothing inside it
        // is picked afterwards.
        if (en->request->kind == KobuFileDialogSpec::Folder) {
            en->selected = S(dir);
            if (en->request->selectionChanged)
                en->request->selectionChanged(hwnd, en->selected);
        }
    });
    e.browser = b;
}

// The keyboard starts in the File name box (a folder dialog's folder box) with its text
// selected, so that a name typed at once takes the proposed one's place.
void FocusNameBox(Engine& e)
{
    if (QLineEdit* box = NameBox(e)) {
        box->setFocus(Qt::OtherFocusReason);
        box->selectAll();
    }
}

// Position and size are placeholders until Layout runs. The font is copied from the parent, so the
// parent must have its own by now.
HWND MakeButton(HWND parent, int id, const char* text, DWORD style)
{
    HWND b = CreateWindowEx(0, "Button", text, WS_CHILD | WS_VISIBLE | WS_TABSTOP | style, 0, 0, 10, 10, parent,
                            reinterpret_cast<HMENU>(static_cast<UINT_PTR>(id)), nullptr, nullptr);
    SendMessage(b, WM_SETFONT, SendMessage(parent, WM_GETFONT, 0, 0), FALSE);
    if (HostedWindow* h = HostOf(b))
        h->FinishCreation();
    return b;
}

// Stacks browser, custom child and buttons from the top and fits the window round them. With a
// browser and no custom child, y goes 8, 396, 430: the buttons stand at 396, OK at x 464 and
// Cancel at 552, in a client area of 640 by 430.
void Layout(Engine& e)
{
    const int margin = 8, bw = 80, bh = 26;
    const int width = 640;
    const int browserHeight = e.browser ? 380 : 0;
    int y = margin;
    if (e.browser) {
        e.browser->setGeometry(margin, y, width - 2 * margin, browserHeight);
        e.browser->show();
        y += browserHeight + margin;
    }
    if (e.custom) {
        // The custom child keeps the height it was made with and is stretched to the common width
        // of 624. It is shown here because RunClassic creates it hidden.
        RECT rc;
        GetWindowRect(e.custom, &rc);
        const int h = rc.bottom - rc.top;
        SetWindowPos(e.custom, nullptr, margin, y, width - 2 * margin, h, SWP_NOZORDER | SWP_NOACTIVATE);
        ShowWindow(e.custom, SW_SHOW);
        y += h + margin;
    }
    SetWindowPos(e.cancel, nullptr, width - margin - bw, y, bw, bh, SWP_NOZORDER | SWP_NOACTIVATE);
    SetWindowPos(e.ok, nullptr, width - 2 * margin - 2 * bw, y, bw, bh, SWP_NOZORDER | SWP_NOACTIVATE);
    y += bh + margin;
    RECT frame{0, 0, width, y};
    // Widens the client size by caption and borders, as SetWindowPos takes the outer size.
    AdjustWindowRectEx(&frame, static_cast<DWORD>(GetWindowLong(e.hwnd, GWL_STYLE)), FALSE,
                       static_cast<DWORD>(GetWindowLong(e.hwnd, GWL_EXSTYLE)));
    SetWindowPos(e.hwnd, nullptr, 0, 0, frame.right - frame.left, frame.bottom - frame.top,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// Cuts the text to fit but returns the full length with its null, so a caller can learn the size
// it needs: "a.txt" into 4 bytes stores "a.t" and returns 6. A null buffer or size 0 writes
// nothing.
LRESULT CopyOut(const std::string& s, WPARAM size, LPARAM buffer)
{
    if (buffer && size > 0) {
        const size_t n = std::min<size_t>(s.size(), size - 1);
        std::memcpy(reinterpret_cast<char*>(buffer), s.data(), n);
        reinterpret_cast<char*>(buffer)[n] = 0;
    }
    return static_cast<LRESULT>(s.size() + 1);
}

// Answers the CDM messages of file dialogs. For folder dialogs, and for codes not listed, the
// caller's handler gets the message with handled false and has to set it to claim the message.
LRESULT EngineMessage(Engine& e, UINT message, WPARAM wParam, LPARAM lParam, bool& handled)
{
    handled = true;
    const bool folders = e.request->kind == KobuFileDialogSpec::Folder;
    if (!folders) {
        switch (message) {
        case CDM_GETSPEC: {
            const auto sel = BrowserSelection(e);
            // With nothing selected the proposed name is given; of several selected files, the
            // first.
            return CopyOut(sel.empty() ? e.request->fileName : NameOf(sel.front()), wParam, lParam);
        }
        case CDM_GETFILEPATH: {
            const auto sel = BrowserSelection(e);
            return CopyOut(sel.empty() ? std::string() : sel.front(), wParam, lParam);
        }
        case CDM_GETFOLDERPATH:
            return CopyOut(KobuFileDialogFolder(e.hwnd), wParam, lParam);
        case CDM_SETCONTROLTEXT:
            // The browser's labels are not child windows with ids, so stc3 and stc2 are passed on
            // to Qt when no window has that id.
            if (HWND c = GetDlgItem(e.hwnd, static_cast<int>(wParam)))
                SetWindowText(c, reinterpret_cast<LPCTSTR>(lParam));
            else if (e.browser && wParam == stc3)
                e.browser->setLabelText(QFileDialog::FileName, Q(reinterpret_cast<LPCTSTR>(lParam)));
            else if (e.browser && wParam == stc2)
                e.browser->setLabelText(QFileDialog::FileType, Q(reinterpret_cast<LPCTSTR>(lParam)));
            return 0;
        case CDM_HIDECONTROL:
            if (HWND c = GetDlgItem(e.hwnd, static_cast<int>(wParam)))
                ShowWindow(c, SW_HIDE);
            return 0;
        case CDM_SETDEFEXT:
            // Changes the caller's spec, where WithExtension reads it. A null pointer empties it,
            // and then WithExtension adds nothing.
            e.request->defaultExtension = lParam ? reinterpret_cast<LPCTSTR>(lParam) : "";
            if (e.browser)
                e.browser->setDefaultSuffix(Q(e.request->defaultExtension));
            return 0;
        default:
            break;
        }
    }
    handled = false;
    if (e.request->message)
        return e.request->message(e.hwnd, message, wParam, lParam, handled);
    return 0;
}

INT_PTR EngineDlgProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_INITDIALOG) {
        auto* e = reinterpret_cast<Engine*>(lParam);
        e->hwnd = hwnd;
        // Done before the browser and the caller's child are made, because callbacks and messages
        // during their creation look the engine up.
        SetProp(hwnd, kEngineProp, e);
        const char* okText = !e->request->okLabel.empty() ? e->request->okLabel.c_str()
                             : e->request->kind == KobuFileDialogSpec::Save ? "&Save"
                             : e->request->kind == KobuFileDialogSpec::Folder ? "OK"
                                                                            : "&Open";
        e->ok = MakeButton(hwnd, IDOK, okText, BS_DEFPUSHBUTTON);
        e->cancel = MakeButton(hwnd, IDCANCEL, "Cancel", BS_PUSHBUTTON);
        // Qt's browser costs a file system model and its threads: not for an answer the tests give.
        QWidget* client = ClientOf(hwnd);
        if (client && !(KobuUiTestHookActive() && FileDialogAnsweredUnseen()))
            MakeBrowser(*e, client);
        if (e->request->created)
            e->custom = e->request->created(hwnd);
        // Comes last, as it measures the custom child and places the buttons.
        Layout(*e);
        return TRUE;
    }
    Engine* e = EngineOf(hwnd);
    if (!e)
        return FALSE;
    if (message >= CDM_FIRST && message <= CDM_FIRST + 20) {
        bool handled = false;
        const LRESULT r = EngineMessage(*e, message, wParam, lParam, handled);
        if (!handled)
            return FALSE;
        // A dialog procedure returns just whether it took the message; the value for the sender
        // goes through DWLP_MSGRESULT.
        SetWindowLongPtr(hwnd, DWLP_MSGRESULT, r);
        return TRUE;
    }
    switch (message) {
    case WM_COMMAND:
        if (LOWORD(wParam) != IDOK && LOWORD(wParam) != IDCANCEL) {
            bool handled = false;
            if (e->request->message)
                e->request->message(hwnd, message, wParam, lParam, handled);
            return handled;
        }
        // From a control, a click alone counts. With lParam 0 the command has no control behind it
        // and passes whatever its high word holds.
        if (lParam && HIWORD(wParam) != BN_CLICKED)
            return FALSE;
        if (LOWORD(wParam) == IDOK) {
            // A second press of an OK that has ended the dialog takes nothing more.
            if (e->done || (e->ok && !IsWindowEnabled(e->ok)))
                return TRUE;
            // A file dialog goes through Qt's accept, done() and the finished callback to reach
            // Accept. A folder dialog goes there directly, with the text of its box or the
            // selection.
            if (e->browser && e->request->kind != KobuFileDialogSpec::Folder)
                e->browser->Accept();
            else
                Accept(*e, FolderChoice(*e), FilterIndexOfBrowser(*e));
            return TRUE;
        }
        if (LOWORD(wParam) == IDCANCEL) {
            Finish(*e, false);
            return TRUE;
        }
        return FALSE;
    case WM_NCDESTROY:
        // From here on a late timer or browser signal finds no engine, which matters because the
        // engine is a local of a function about to return.
        RemoveProp(hwnd, kEngineProp);
        return FALSE;
    default:
        // The caller sees messages from WM_USER up here; commands other than OK and Cancel reach
        // it in the WM_COMMAND case.
        if (e->request->message && message >= WM_USER) {
            bool handled = false;
            const LRESULT r = e->request->message(hwnd, message, wParam, lParam, handled);
            if (handled) {
                SetWindowLongPtr(hwnd, DWLP_MSGRESULT, r);
                return TRUE;
            }
        }
        return FALSE;
    }
}

} // namespace

} // namespace kobu::ui

using namespace kobu::ui;

// Runs the dialog to its end on the calling thread. The spec is used by reference all the while
// and may be changed by messages. If the window cannot be made, the default result comes back.
KobuFileDialogResult KobuRunFileDialog(KobuFileDialogSpec& request)
{
    EnsureUi();
    Engine e;
    e.request = &request;
    e.filterIndex = request.filterIndex > 0 ? request.filterIndex : 1;
    e.folder = request.folder;
    // Fills in the engine's folder alone; the spec stays empty, and so does the folder in a test's
    // record.
    if (e.folder.empty()) {
        char cwd[4096] = {};
        GetCurrentDirectory(sizeof cwd, cwd);
        e.folder = cwd;
    }
    const char* title = !request.title.empty() ? request.title.c_str()
                        : request.kind == KobuFileDialogSpec::Save ? "Save As"
                        : request.kind == KobuFileDialogSpec::Folder ? "Browse For Folder"
                                                                   : "Open";
    // The size is a placeholder and the control list is empty: EngineDlgProc adds the buttons and
    // Layout sets the size.
    const KobuDialogTemplate t{0,     title, 0, 0, 320, 240, DS_MODALFRAME | DS_SETFONT | DS_3DLOOK | WS_POPUP | WS_CAPTION | WS_SYSMENU,
                               WS_EX_CONTROLPARENT, "MS Shell Dlg", 8, {}};
    // WM_INITDIALOG runs inside this call, so on return the buttons, the browser and the final
    // size are there.
    HWND hwnd = CreateDialogIndirectParam(nullptr, &t, request.owner, &EngineDlgProc, reinterpret_cast<LPARAM>(&e));
    KobuFileDialogResult result;
    if (!hwnd)
        return result;
    // Centred over the owner until the caller moves it.
    RECT wr, area;
    GetWindowRect(hwnd, &wr);
    if (request.owner && IsWindowVisible(request.owner))
        GetWindowRect(GetAncestor(request.owner, GA_ROOT), &area);
    else
        SystemParametersInfo(SPI_GETWORKAREA, 0, &area, 0);
    // Half of the spare room goes on each side: an area from 100 to 1100 and a dialog 640 wide
    // give a left edge of 100 + 360 / 2 = 280.
    SetWindowPos(hwnd, nullptr, area.left + ((area.right - area.left) - (wr.right - wr.left)) / 2,
                 area.top + ((area.bottom - area.top) - (wr.bottom - wr.top)) / 2, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    if (request.initDone)
        request.initDone(hwnd);
    if (request.kind == KobuFileDialogSpec::Folder && request.selectionChanged && !e.done) {
        // initDone may have picked a folder with KobuFileDialogSelect; otherwise the starting
        // folder is the first selection.
        if (e.selected.empty())
            e.selected = e.folder;
        request.selectionChanged(hwnd, e.selected);
    }
    HWND root = request.owner ? GetAncestor(request.owner, GA_ROOT) : nullptr;
    // Remembered so that an owner some other dialog had already disabled is not enabled at the
    // end.
    const bool disableOwner = root && IsWindowEnabled(root);
    const bool test = KobuUiTestHookActive();
    // initDone or selectionChanged may have ended the dialog already; then it is never shown.
    if (!e.done) {
        if (disableOwner)
            EnableWindow(root, FALSE);
        ShowWindow(hwnd, SW_SHOWNORMAL);
        FocusNameBox(e);
        NotifyModalStarted(hwnd);
        if (test)
            ScheduleAnswer(e);
        MSG msg;
        while (IsWindow(hwnd) && !e.done) {
            const BOOL r = GetMessage(&msg, nullptr, 0, 0);
            if (r <= 0) {
                // GetMessage has taken WM_QUIT out of the queue; posting it again lets the outer
                // loop end too. As done is not set, this dialog counts as cancelled.
                PostQuitMessage(static_cast<int>(msg.wParam));
                break;
            }
            if (!IsDialogMessage(hwnd, &msg)) {
                TranslateMessage(&msg);
                DispatchMessage(&msg);
            }
        }
    }
    result.ok = e.done && e.accepted;
    result.paths = e.paths;
    result.filterIndex = e.filterIndex;
    // The owner is enabled before the dialog is destroyed; while it is disabled it cannot be
    // activated, and the system would bring some other window forward.
    if (disableOwner && IsWindow(root)) {
        EnableWindow(root, TRUE);
        SetActiveWindow(root);
    }
    if (IsWindow(hwnd))
        DestroyWindow(hwnd);
    return result;
}

// Asks the browser first, since its folder follows the user. A window without an engine gives an
// empty string.
std::string KobuFileDialogFolder(HWND dialog)
{
    Engine* e = EngineOf(dialog);
    if (!e)
        return std::string();
    if (e->browser)
        return S(e->browser->directory().absolutePath());
    return e->folder;
}

// The selection as it stands, before Accept has added an extension or checked anything.
std::vector<std::string> KobuFileDialogSelection(HWND dialog)
{
    Engine* e = EngineOf(dialog);
    return e ? BrowserSelection(*e) : std::vector<std::string>();
}

// For a folder, selection and shown folder both change, with no direct call of selectionChanged.
// For a file without a browser, just the folder part is kept.
void KobuFileDialogSelect(HWND dialog, const std::string& path)
{
    Engine* e = EngineOf(dialog);
    if (!e)
        return;
    if (e->request->kind == KobuFileDialogSpec::Folder) {
        e->selected = path;
        e->folder = path;
        if (e->browser)
            e->browser->setDirectory(Q(path));
        return;
    }
    e->folder = FolderOf(path);
    if (e->browser)
        e->browser->selectFile(Q(path));
}

// ---------------------------------------------------------------------------------------------
// The classic dialogs

namespace {

// Procedure of the child dialog when the caller gave a template but no hook; TRUE for
// WM_INITDIALOG leaves the focus to the system.
INT_PTR EmptyHook(HWND, UINT message, WPARAM, LPARAM) { return message == WM_INITDIALOG; }

// The caller's hook as the child dialog's procedure: a hook returns UINT_PTR, a dialog procedure
// INT_PTR, so the hook is called from a procedure of the dialog's type, never through a cast.
thread_local OPENFILENAME* t_creatingHook = nullptr;
// Holds the OPENFILENAME on the child window, so that each child finds its own hook.
constexpr char kHookProperty[] = "kobu.fileDialogHook";

INT_PTR HookDialogProc(HWND hDlg, UINT message, WPARAM wParam, LPARAM lParam)
{
    auto* ofn = static_cast<OPENFILENAME*>(GetProp(hDlg, kHookProperty));
    // The first message arrives inside the create call, before anyone could set the property, so
    // the structure is taken from t_creatingHook and stored for the messages after it.
    if (!ofn && t_creatingHook) {
        ofn = t_creatingHook;
        SetProp(hDlg, kHookProperty, ofn);
    }
    // ofn has been read above, so the hook still gets this last message.
    if (message == WM_NCDESTROY)
        RemoveProp(hDlg, kHookProperty);
    return ofn ? static_cast<INT_PTR>(ofn->lpfnHook(hDlg, message, wParam, lParam)) : message == WM_INITDIALOG;
}

// The structure is a local, so the hook may use it only during the call. Without a hook window the
// result is 0, which for CDN_FILEOK means consent.
LRESULT NotifyHook(HWND hook, HWND dialog, OPENFILENAME* ofn, UINT code, LPTSTR file = nullptr)
{
    if (!hook || !IsWindow(hook))
        return 0;
    OFNOTIFY n{};
    n.hdr.hwndFrom = dialog;
    n.hdr.idFrom = 0;
    n.hdr.code = code;
    n.lpOFN = ofn;
    n.pszFile = file;
    return SendMessage(hook, WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&n));
}

// Writes the chosen names as the structure wants them; false (with FNERR_BUFFERTOOSMALL) when the
// buffer is too small.
bool StoreNames(OPENFILENAME* ofn, const std::vector<std::string>& paths, int filterIndex)
{
    std::string out;
    // One name is stored whole: "/a/b.txt" and a null. Several are stored as folder and bare
    // names, "/a", "b.txt", "c.txt", each with its null; the folder is the first path's.
    if (paths.size() == 1 || !(ofn->Flags & OFN_ALLOWMULTISELECT)) {
        out = paths.front();
        out.push_back('\0');
    } else {
        out = FolderOf(paths.front());
        out.push_back('\0');
        for (const std::string& p : paths) {
            out += NameOf(p);
            out.push_back('\0');
        }
    }
    out.push_back('\0');
    // The closing second null is not required for a single name: "/a/b.txt" makes 10 bytes in out
    // but fits a buffer of 9, and the copy below is cut to that.
    if (!ofn->lpstrFile || out.size() - (paths.size() == 1 ? 1 : 0) > ofn->nMaxFile) {
        if (ofn->lpstrFile && ofn->nMaxFile >= 2) {
            // The size needed goes into the first two bytes of the buffer, held to 65535, the most
            // a WORD can carry.
            const auto need = static_cast<WORD>(std::min<size_t>(out.size(), 0xFFFF));
            std::memcpy(ofn->lpstrFile, &need, sizeof need);
        }
        t_commDlgError = FNERR_BUFFERTOOSMALL;
        return false;
    }
    std::memcpy(ofn->lpstrFile, out.data(), std::min<size_t>(out.size(), ofn->nMaxFile));
    const std::string& first = paths.front();
    const std::string name = NameOf(first);
    // For "/a/b.txt" this is 8 - 5 = 3. With several names it is the folder's length plus its
    // null, again 3 for "/a", where the first bare name starts.
    ofn->nFileOffset = static_cast<WORD>(paths.size() == 1 ? first.size() - name.size() : FolderOf(first).size() + 1);
    const auto dot = name.rfind('.');
    // Points just behind the dot: 3 + 1 + 1 = 5 for "/a/b.txt". It is 0 without a dot or with
    // several names.
    ofn->nFileExtension = static_cast<WORD>(dot == std::string::npos || paths.size() > 1 ? 0 : ofn->nFileOffset + dot + 1);
    if (ofn->lpstrFileTitle && ofn->nMaxFileTitle > 0) {
        const size_t n = std::min<size_t>(name.size(), ofn->nMaxFileTitle - 1);
        std::memcpy(ofn->lpstrFileTitle, name.data(), n);
        ofn->lpstrFileTitle[n] = 0;
    }
    ofn->nFilterIndex = static_cast<DWORD>(filterIndex);
    return true;
}

// Maps the structure to a spec and runs it. The names are written back from fileOk while the
// dialog is still open. The lambdas capture locals by reference, which holds because
// KobuRunFileDialog returns before they go.
BOOL RunClassic(OPENFILENAME* ofn, bool save)
{
    t_commDlgError = 0;
    if (!ofn || ofn->lStructSize < OPENFILENAME_SIZE_VERSION_400) {
        t_commDlgError = CDERR_STRUCTSIZE;
        return FALSE;
    }
    KobuFileDialogSpec request;
    request.kind = save ? KobuFileDialogSpec::Save : KobuFileDialogSpec::Open;
    request.owner = ofn->hwndOwner;
    request.title = ofn->lpstrTitle ? ofn->lpstrTitle : "";
    // The list is pairs of null-ended strings closed by an empty one: "Text", "*.txt", "All",
    // "*.*", "" gives two pairs. Each step skips a string and its null.
    for (const char* p = ofn->lpstrFilter; p && *p;) {
        const std::string name = p;
        p += name.size() + 1;
        const std::string pattern = p;
        p += pattern.size() + 1;
        request.filters.emplace_back(name, pattern);
    }
    // Display names of the classic list carry their patterns already.
    for (auto& [name, pattern] : request.filters) {
        // "Text (*.txt)" is cut to "Text", because NameFilters appends the pattern itself and it
        // would show twice.
        const auto open = name.rfind(" (");
        if (open != std::string::npos && name.back() == ')')
            name = name.substr(0, open);
    }
    request.filterIndex = ofn->nFilterIndex ? static_cast<int>(ofn->nFilterIndex) : 1;
    const std::string initial = ofn->lpstrFile ? ofn->lpstrFile : "";
    // An initial directory wins over the folder in lpstrFile, of which the name part is still
    // proposed.
    request.folder = ofn->lpstrInitialDir && *ofn->lpstrInitialDir ? ofn->lpstrInitialDir : FolderOf(initial);
    request.fileName = NameOf(initial);
    request.defaultExtension = ofn->lpstrDefExt ? ofn->lpstrDefExt : "";
    request.multiple = ofn->Flags & OFN_ALLOWMULTISELECT;
    request.fileMustExist = ofn->Flags & OFN_FILEMUSTEXIST;
    request.pathMustExist = ofn->Flags & (OFN_PATHMUSTEXIST | OFN_FILEMUSTEXIST);
    request.overwritePrompt = save && (ofn->Flags & OFN_OVERWRITEPROMPT);
    HWND hook = nullptr;
    if (ofn->Flags & (OFN_ENABLEHOOK | OFN_ENABLETEMPLATE | OFN_ENABLETEMPLATEHANDLE)) {
        request.created = [&](HWND dialog) -> HWND {
            const KobuDialogTemplate* t = nullptr;
            KobuDialogTemplate empty{0, "", 0, 0, 0, 0, DS_CONTROL | WS_CHILD | DS_3DLOOK | DS_SETFONT, 0, "MS Shell Dlg", 8, {}};
            // With this flag hInstance carries the template itself, not a module.
            if (ofn->Flags & OFN_ENABLETEMPLATEHANDLE)
                t = reinterpret_cast<const KobuDialogTemplate*>(ofn->hInstance);
            else if (ofn->Flags & OFN_ENABLETEMPLATE)
                t = KobuFindDialog(ofn->lpTemplateName);
            if (!t)
                t = &empty;
            KobuDialogTemplate child = *t;
            // Works on a copy, so the caller's template is unchanged. A popup becomes a bare
            // child, and it stays hidden until Layout has placed it.
            child.style = (child.style & ~(WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | DS_MODALFRAME | WS_VISIBLE)) |
                          WS_CHILD | DS_CONTROL | WS_CLIPSIBLINGS;
            child.x = child.y = 0;
            const bool hooked = (ofn->Flags & OFN_ENABLEHOOK) && ofn->lpfnHook;
            // Set for the create call alone, so that HookDialogProc cannot give this structure to
            // some other window later.
            t_creatingHook = hooked ? ofn : nullptr;
            hook = CreateDialogIndirectParam(nullptr, &child, dialog, hooked ? &HookDialogProc : &EmptyHook,
                                             reinterpret_cast<LPARAM>(ofn));
            t_creatingHook = nullptr;
            return hook;
        };
        request.initDone = [&](HWND dialog) {
            NotifyHook(hook, dialog, ofn, CDN_INITDONE);
            NotifyHook(hook, dialog, ofn, CDN_FOLDERCHANGE);
        };
        request.selectionChanged = [&](HWND dialog, const std::string&) { NotifyHook(hook, dialog, ofn, CDN_SELCHANGE); };
    }
    request.fileOk = [&](HWND dialog, const std::vector<std::string>& paths, int filterIndex) {
        // The names are stored before CDN_FILEOK, so the hook can read them from the structure;
        // they stay there even if it refuses.
        if (!StoreNames(ofn, paths, filterIndex))
            return true;   // ends the dialog; the caller learns of the small buffer
        if (hook && NotifyHook(hook, dialog, ofn, CDN_FILEOK))
            return false;
        return true;
    };
    const KobuFileDialogResult r = KobuRunFileDialog(request);
    // When the names did not fit, r.ok is true but the error is set, and the call still fails. A
    // plain Cancel leaves the error at 0.
    if (!r.ok || t_commDlgError)
        return FALSE;
    return TRUE;
}

} // namespace

BOOL GetOpenFileName(LPOPENFILENAME ofn) { return RunClassic(ofn, false); }

BOOL GetSaveFileName(LPOPENFILENAME ofn) { return RunClassic(ofn, true); }

// Reading does not clear the code.
DWORD CommDlgExtendedError() { return t_commDlgError; }

short GetFileTitle(LPCTSTR file, LPTSTR title, WORD size)
{
    if (!file)
        return -1;
    const std::string name = NameOf(file);
    // A positive result is the size needed with its null: "/a/b.txt" with size 5 returns 6 and
    // writes nothing. Success is 0, a null file -1.
    if (!title || size <= name.size())
        return static_cast<short>(name.size() + 1);
    std::memcpy(title, name.c_str(), name.size() + 1);
    return 0;
}

// ---------------------------------------------------------------------------------------------
// Colour and font

BOOL ChooseColor(LPCHOOSECOLOR cc)
{
    t_commDlgError = 0;
    if (!cc)
        return FALSE;
    EnsureUi();
    // Without a GUI thread to show a dialog on, or under the test hook, a prepared answer is
    // taken; none counts as Cancel.
    if (KobuUiTestHookActive() || !HaveWidgets() || !IsGuiThread()) {
        const std::optional<COLORREF> c = TakeColorAnswer();
        if (!c)
            return FALSE;
        cc->rgbResult = *c;
        return TRUE;
    }
    const QColor initial = (cc->Flags & CC_RGBINIT) ? ToQColor(cc->rgbResult) : QColor(Qt::white);
    EnterNativeModal();
    const QColor c = QColorDialog::getColor(initial, ClientOf(cc->hwndOwner));
    LeaveNativeModal();
    // Qt returns an invalid colour on Cancel; rgbResult then keeps its value.
    if (!c.isValid())
        return FALSE;
    cc->rgbResult = ToColorRef(c);
    return TRUE;
}

BOOL ChooseFont(LPCHOOSEFONT cf)
{
    t_commDlgError = 0;
    if (!cf || !cf->lpLogFont)
        return FALSE;
    EnsureUi();
    // A copy, so that Cancel leaves the caller's font as it was.
    LOGFONT chosen = *cf->lpLogFont;
    if (KobuUiTestHookActive() || !HaveWidgets() || !IsGuiThread()) {
        const std::optional<LOGFONT> f = TakeFontAnswer();
        if (!f)
            return FALSE;
        chosen = *f;
    } else {
        QFont initial;
        if (cf->Flags & CF_INITTOLOGFONTSTRUCT) {
            // The HFONT serves just to turn the LOGFONT into a QFont and is deleted at once.
            HFONT h = CreateFontIndirect(cf->lpLogFont);
            initial = FontOf(h);
            DeleteObject(h);
        }
        bool ok = false;
        EnterNativeModal();
        const QFont f = QFontDialog::getFont(&ok, initial, ClientOf(cf->hwndOwner));
        LeaveNativeModal();
        if (!ok)
            return FALSE;
        chosen = LOGFONT{};
        // pixelSize() is -1 for a font set in points; those are converted at 96 dots per inch and
        // rounded, so 10 points give 13 pixels.
        const int px = f.pixelSize() > 0 ? f.pixelSize() : static_cast<int>(f.pointSizeF() * 96.0 / 72.0 + 0.5);
        // A negative height means the height of the characters, a positive one that of the cell.
        chosen.lfHeight = -px;
        chosen.lfWeight = f.bold() ? FW_BOLD : FW_NORMAL;
        chosen.lfItalic = f.italic();
        chosen.lfUnderline = f.underline();
        chosen.lfStrikeOut = f.strikeOut();
        chosen.lfCharSet = DEFAULT_CHARSET;
        // The structure was zeroed and its last byte is not written, so a long name is cut but
        // still ends in a null.
        std::strncpy(chosen.lfFaceName, f.family().toUtf8().constData(), sizeof chosen.lfFaceName - 1);
    }
    *cf->lpLogFont = chosen;
    // In tenths of a point: 16 pixels give 16 * 720 / 96 = 120, that is 12 points.
    cf->iPointSize = std::abs(chosen.lfHeight) * 720 / 96;
    cf->nFontType = SCREEN_FONTTYPE;
    return TRUE;
}
