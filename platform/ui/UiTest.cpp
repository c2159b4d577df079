// The test hook: pumping, actions inside modal loops, recorded dialogs and menus, screenshots.

#include "ui/UiTest.h"
#include "ui/UiWidgets.h"

#include <QApplication>
#include <QDropEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QUrl>
#include <QMouseEvent>
#include <QLinearGradient>
#include <QPainter>
#include <QTimer>

#include <deque>
#include <filesystem>
#include <mutex>

namespace kobu::ui {

namespace {

// Stands in for a person at the windows layer: tests queue actions and answers, the menu and
// dialog code takes them from the front, and what was asked is recorded or counted for later
// checks. One mutex guards the queues and records and is released before a modal action runs. The
// input helpers send Qt events straight to a widget and can pump after each one, so that messages
// posted by a press are handled before the release follows. KobuClearUiTestRecords empties the
// queues and sets the counters back to zero.
std::mutex g_lock;
std::deque<std::function<void(HWND)>> g_modalActions;
std::deque<UINT> g_menuAnswers;
std::vector<HMENU> g_menus;
std::deque<std::vector<std::string>> g_fileAnswers;
std::vector<KobuFileDialogRecord> g_fileDialogs;
std::deque<std::optional<COLORREF>> g_colorAnswers;
std::deque<std::optional<LOGFONT>> g_fontAnswers;
int g_colorDialogs = 0;
int g_fontDialogs = 0;

} // namespace

// Records the menu even when no answer waits. A return of 0 means dismissed, whether the queue was
// empty or a 0 was queued. The record holds handles, not copies of the menus' contents.
UINT TakeMenuAnswer(HMENU menu)
{
    std::lock_guard<std::mutex> g(g_lock);
    g_menus.push_back(menu);
    if (g_menuAnswers.empty())
        return 0;
    const UINT id = g_menuAnswers.front();
    g_menuAnswers.pop_front();
    return id;
}

// Gives nullopt in two cases the caller cannot tell apart: nothing is queued, or the queued list
// is empty, which means cancel. The empty list is still popped, so it cancels one dialog and not
// the next one too.
std::optional<std::vector<std::string>> TakeFileDialogAnswer(const KobuFileDialogRecord& record)
{
    std::lock_guard<std::mutex> g(g_lock);
    g_fileDialogs.push_back(record);
    if (g_fileAnswers.empty())
        return std::nullopt;
    auto answer = std::move(g_fileAnswers.front());
    g_fileAnswers.pop_front();
    if (answer.empty())
        return std::nullopt;
    return answer;
}

// Takes from the same queue as TakeFileDialogAnswer but adds no record. With answers {a} and {b}
// queued and a refused by the dialog, the retry gets b while g_fileDialogs still holds one entry.
std::optional<std::vector<std::string>> TakeNextFileDialogAnswer()
{
    std::lock_guard<std::mutex> g(g_lock);
    if (g_fileAnswers.empty())
        return std::nullopt;
    auto answer = std::move(g_fileAnswers.front());
    g_fileAnswers.pop_front();
    if (answer.empty())
        return std::nullopt;
    return answer;
}

// Only looks and pops nothing. A waiting modal action makes it false, because that action must be
// given the window of a dialog that really starts.
bool FileDialogAnsweredUnseen()
{
    std::lock_guard<std::mutex> g(g_lock);
    return !g_fileAnswers.empty() && g_modalActions.empty();
}

std::optional<COLORREF> TakeColorAnswer()
{
    std::lock_guard<std::mutex> g(g_lock);
    // Counted before the queue is looked at, so a dialog that finds no answer, or a queued
    // nullopt, counts as well.
    ++g_colorDialogs;
    if (g_colorAnswers.empty())
        return std::nullopt;
    auto a = g_colorAnswers.front();
    g_colorAnswers.pop_front();
    return a;
}

std::optional<LOGFONT> TakeFontAnswer()
{
    std::lock_guard<std::mutex> g(g_lock);
    ++g_fontDialogs;
    if (g_fontAnswers.empty())
        return std::nullopt;
    auto a = g_fontAnswers.front();
    g_fontAnswers.pop_front();
    return a;
}

void NotifyModalStarted(HWND hwnd)
{
    // The action is moved out under the lock and run after it is released. g_lock is not
    // recursive, so an action that queues an answer or another action would otherwise deadlock.
    std::function<void(HWND)> action;
    {
        std::lock_guard<std::mutex> g(g_lock);
        if (g_modalActions.empty())
            return;
        action = std::move(g_modalActions.front());
        g_modalActions.pop_front();
    }
    if (HaveWidgets() && IsGuiThread()) {
        // Runs once the modal loop waits for input.
        QTimer::singleShot(0, qApp, [action, hwnd] {
            action(hwnd);
            // The action may have pumped the message that ends the loop; the loop looks again.
            PostThreadMessage(GetCurrentThreadId(), WM_NULL, 0, 0);
        });
    } else {
        // The message does nothing itself. It gives the window's thread something to fetch, so a
        // loop waiting for messages wakes and looks at its state again.
        PostMessage(hwnd, WM_NULL, 0, 0);
        action(hwnd);
    }
}

} // namespace kobu::ui

using namespace kobu::ui;

// Each round handles Qt's events and then drains the thread's messages, since either side can
// cause work for the other. It ends after two rounds in a row without a message, so an idle thread
// costs two rounds and not maxRounds.
void KobuUiPump(int maxRounds)
{
    EnsureUi();
    int quiet = 0;
    for (int round = 0; round < maxRounds && quiet < 2; ++round) {
        ProcessQtEvents();
        // Qt's plain event processing leaves deleteLater() objects alone until control returns to
        // their event loop, so their delete events are sent explicitly here.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        bool any = false;
        MSG msg;
        while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
            any = true;
            if (msg.message == WM_QUIT) {
                // The quit message belongs to an outer loop, so it is posted again with the same
                // exit code. The pump must return at once, or the next PeekMessage would fetch it
                // again without end.
                PostQuitMessage(static_cast<int>(msg.wParam));
                return;
            }
            // A true result means the message was used up, for instance as a shortcut or dialog
            // key, and the window procedure must not see it as well.
            if (!PreTranslate(&msg)) {
                TranslateMessage(&msg);
                DispatchMessage(&msg);
            }
        }
        // Any message starts the count again: rounds with message, none, message, none, none end
        // after the fifth.
        quiet = any ? 0 : quiet + 1;
    }
}

void KobuOnNextModal(std::function<void(HWND)> action)
{
    std::lock_guard<std::mutex> g(g_lock);
    // Actions wait in order, one per modal start: two calls serve the next two dialogs, or a
    // dialog and the one opened inside it.
    g_modalActions.push_back(std::move(action));
}

QWidget* KobuWidgetOf(HWND hwnd) { return ClientOf(hwnd); }

bool KobuSaveWindowScreenshot(HWND hwnd, const std::string& pngPath)
{
    HostedWindow* host = HostOf(hwnd);
    if (!host || !host->frame)
        return false;
    // Finishing the creation and pumping come before the grab, so that pending layout and messages
    // are already reflected in the picture.
    host->FinishCreation();
    KobuUiPump(5);
    QWidget* w = host->frame;
    QImage content = w->grab().toImage();
    // WS_CAPTION consists of two bits, one of them WS_BORDER. Comparing with the whole mask keeps
    // a window that only has a border from getting a caption bar.
    if (!host->topLevel || (static_cast<DWORD>(GetWindowLong(hwnd, GWL_STYLE)) & WS_CAPTION) != WS_CAPTION)
        return content.save(QString::fromStdString(pngPath), "PNG");
    // A caption bar like the desktop's, so the picture shows the window's title.
    const int caption = 26;
    // Leaves one pixel at the left, right and bottom and the caption on top: content of 400 x 300
    // gives a picture of 402 x 327, with the content drawn at (1, 26).
    QImage shot(content.width() + 2, content.height() + caption + 1, QImage::Format_RGB32);
    shot.fill(QColor(100, 100, 110));
    QPainter p(&shot);
    QLinearGradient g(0, 0, shot.width(), 0);
    g.setColorAt(0, QColor(0, 84, 153));
    g.setColorAt(1, QColor(66, 135, 201));
    p.fillRect(QRect(0, 0, shot.width(), caption), g);
    int textLeft = 8;
    // The small icon is preferred and the big one is the fallback, scaled into 16 x 16 at y = (26
    // - 16) / 2 = 5. With an icon the title starts at 28 instead of 8.
    const QImage icon = IconImage(host->icons[ICON_SMALL] ? host->icons[ICON_SMALL] : host->icons[ICON_BIG]);
    if (!icon.isNull()) {
        p.drawImage(QRect(6, (caption - 16) / 2, 16, 16), icon);
        textLeft = 28;
    }
    p.setPen(Qt::white);
    QFont f = QApplication::font();
    f.setBold(true);
    p.setFont(f);
    char title[512];
    GetWindowText(hwnd, title, sizeof title);
    p.drawText(QRect(textLeft, 0, shot.width() - textLeft - 8, caption), Qt::AlignVCenter | Qt::AlignLeft, QString::fromUtf8(title));
    p.drawImage(1, caption, content);
    p.end();
    return shot.save(QString::fromStdString(pngPath), "PNG");
}

namespace {

// Finds the widget for a point and rewrites local into that widget's coordinates. childAt gives
// the deepest visible child, so one mapping is enough: a point (15, 30) over a child at (10, 20)
// becomes (5, 10).
QWidget* InputTarget(HWND hwnd, QPoint& local)
{
    QWidget* w = KobuWidgetOf(hwnd);
    if (!w)
        return nullptr;
    // The child widget under the point gets the mouse, as the window system would deliver it.
    if (QWidget* child = w->childAt(local)) {
        local = child->mapFrom(w, local);
        return child;
    }
    return w;
}

// As Qt expects, button is the one that changed and buttons are those held after the event: Left
// and Left for a press, Left and none for a release, none and Left for a move.
void SendMouse(QWidget* target, QEvent::Type type, const QPoint& local, Qt::MouseButton button, Qt::MouseButtons buttons)
{
    const QPointF global = target->mapToGlobal(QPointF(local));
    QMouseEvent e(type, QPointF(local), global, button, buttons, QApplication::keyboardModifiers());
    QApplication::sendEvent(target, &e);
}

} // namespace

void KobuTestClick(HWND hwnd, int x, int y, bool pump)
{
    QWidget* w = KobuWidgetOf(hwnd);
    if (!w)
        return;
    // One negative coordinate is enough to choose the centre, so (5, -1) clicks there too.
    QPoint p = x < 0 || y < 0 ? w->rect().center() : QPoint(x, y);
    QWidget* target = InputTarget(hwnd, p);
    SendMouse(target, QEvent::MouseButtonPress, p, Qt::LeftButton, Qt::LeftButton);
    if (pump)
        KobuUiPump();
    // The release goes to the widget that took the press, as Qt's mouse grab would do, and is not
    // looked up again at the point.
    SendMouse(target, QEvent::MouseButtonRelease, p, Qt::LeftButton, Qt::NoButton);
    if (pump)
        KobuUiPump();
}

void KobuTestKey(HWND hwnd, int vk, bool ctrl, bool shift, bool pump)
{
    QWidget* w = KobuWidgetOf(hwnd);
    if (!w)
        return;
    // A widget with a focus proxy hands its keyboard input on, so the proxy gets the keys. They
    // are sent directly and need no keyboard focus.
    QWidget* target = w->focusProxy() ? w->focusProxy() : w;
    Qt::KeyboardModifiers mods;
    if (ctrl)
        mods |= Qt::ControlModifier;
    if (shift)
        mods |= Qt::ShiftModifier;
    const int key = QtKeyOf(static_cast<UINT>(vk));
    QString text;
    // Qt's editors insert the event's text and not its key code. 'A' is 65, so without Shift the
    // text is character 97, 'a'. Letters with Ctrl carry no text.
    if (vk >= 'A' && vk <= 'Z' && !ctrl)
        text = QString(QChar(shift ? vk : vk + 32));
    else if (vk == VK_ESCAPE)
        text = QString(QChar(27));
    else if (vk == VK_RETURN)
        text = QString(QChar('\r'));
    QKeyEvent press(QEvent::KeyPress, key, mods, text);
    QApplication::sendEvent(target, &press);
    if (pump)
        KobuUiPump();
    QKeyEvent release(QEvent::KeyRelease, key, mods, text);
    QApplication::sendEvent(target, &release);
    if (pump)
        KobuUiPump();
}

void KobuTestDrag(HWND hwnd, POINT from, POINT to, int steps, bool pump)
{
    QPoint start(from.x, from.y);
    QWidget* target = InputTarget(hwnd, start);
    if (!target)
        return;
    // InputTarget moved start into the target's coordinates, and the difference converts the later
    // points the same way. From (50, 40) over a child at (30, 30), start is (20, 10) and offset
    // (-30, -30).
    const QPoint offset = start - QPoint(from.x, from.y);
    SendMouse(target, QEvent::MouseButtonPress, start, Qt::LeftButton, Qt::LeftButton);
    if (pump)
        KobuUiPump();
    // At least one step avoids a division by zero below and still gives one move between press and
    // release.
    steps = std::max(steps, 1);
    for (int i = 1; i <= steps; ++i) {
        // Multiplying before dividing makes the last step land exactly on the end point: 0 to 100
        // in 4 steps gives 25, 50, 75, 100.
        const QPoint p(from.x + (to.x - from.x) * i / steps, from.y + (to.y - from.y) * i / steps);
        SendMouse(target, QEvent::MouseMove, p + offset, Qt::NoButton, Qt::LeftButton);
        if (pump)
        KobuUiPump();
    }
    SendMouse(target, QEvent::MouseButtonRelease, QPoint(to.x, to.y) + offset, Qt::LeftButton, Qt::NoButton);
    if (pump)
        KobuUiPump();
}

void KobuTestDropFiles(HWND hwnd, const std::vector<std::string>& paths, POINT at, bool pump)
{
    QPoint p(at.x, at.y);
    QWidget* target = InputTarget(hwnd, p);
    if (!target)
        return;
    QMimeData data;
    QList<QUrl> urls;
    for (const std::string& path : paths)
        urls << QUrl::fromLocalFile(QString::fromStdString(path));
    data.setUrls(urls);
    // Enter, move and drop are all sent, whether or not the widget accepts the earlier ones. They
    // share data, which lives on the stack until after the pump.
    QDragEnterEvent enter(p, Qt::CopyAction, &data, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    QDragMoveEvent move(p, Qt::CopyAction, &data, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(target, &move);
    QDropEvent drop(QPointF(p), Qt::CopyAction, &data, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(target, &drop);
    if (pump)
        KobuUiPump();
}

std::string KobuScreenshotPath(const std::string& name)
{
    std::error_code ec;
    std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    // A program at /b/bin/app gives /b/screenshots. If the link cannot be read, a folder below the
    // current one is used.
    std::filesystem::path dir = ec ? std::filesystem::current_path() / "screenshots" : exe.parent_path().parent_path() / "screenshots";
    std::filesystem::create_directories(dir, ec);
    return (dir / name).string();
}

void KobuSetKeyStateForTesting(int vk, bool down) { SetKeyState(static_cast<UINT>(vk), down); }

void KobuQueueMenuAnswer(UINT command)
{
    std::lock_guard<std::mutex> g(g_lock);
    g_menuAnswers.push_back(command);
}

// Returns a copy made under the lock, so the caller can walk it while further menus are recorded.
std::vector<HMENU> KobuRecordedMenus()
{
    std::lock_guard<std::mutex> g(g_lock);
    return g_menus;
}

void KobuQueueFileDialogAnswer(std::vector<std::string> paths)
{
    std::lock_guard<std::mutex> g(g_lock);
    g_fileAnswers.push_back(std::move(paths));
}

std::vector<KobuFileDialogRecord> KobuRecordedFileDialogs()
{
    std::lock_guard<std::mutex> g(g_lock);
    return g_fileDialogs;
}

void KobuQueueColorAnswer(std::optional<COLORREF> color)
{
    std::lock_guard<std::mutex> g(g_lock);
    g_colorAnswers.push_back(color);
}

void KobuQueueFontAnswer(std::optional<LOGFONT> font)
{
    std::lock_guard<std::mutex> g(g_lock);
    g_fontAnswers.push_back(font);
}

int KobuRecordedColorDialogs()
{
    std::lock_guard<std::mutex> g(g_lock);
    return g_colorDialogs;
}

int KobuRecordedFontDialogs()
{
    std::lock_guard<std::mutex> g(g_lock);
    return g_fontDialogs;
}

void KobuClearUiTestRecords()
{
    {
        std::lock_guard<std::mutex> g(g_lock);
        g_modalActions.clear();
        g_menuAnswers.clear();
        g_menus.clear();
        g_fileAnswers.clear();
        g_fileDialogs.clear();
        g_colorAnswers.clear();
        g_fontAnswers.clear();
        g_colorDialogs = g_fontDialogs = 0;
    }
    // Message boxes have their own records. They are cleared after the block ends, so g_lock is
    // not held during the call.
    KobuClearRecordedMessageBoxes();
}

HWND KobuMakeTestWindow(const char* className, WNDPROC proc, int width, int height)
{
    WNDCLASSEX wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = proc;
    wc.lpszClassName = className;
    // The result is not needed: on a second call with the same name the class already exists, and
    // the window is made from it with the procedure of the first call.
    RegisterClassEx(&wc);
    HWND hwnd = CreateWindowEx(0, className, className, WS_POPUP | WS_VISIBLE, 0, 0, width, height, nullptr, nullptr, nullptr,
                               nullptr);
    if (hwnd)
        KobuUiPump();
    return hwnd;
}

HWND KobuFindChildById(HWND parent, UINT id)
{
    struct Search {
        UINT id;
        HWND found;
    } search{id, nullptr};
    // The lambda must capture nothing to convert to a WNDENUMPROC, so the search travels through
    // the LPARAM. Returning FALSE ends the walk at the first match.
    EnumChildWindows(
        parent,
        [](HWND hwnd, LPARAM lp) -> BOOL {
            auto* s = reinterpret_cast<Search*>(lp);
            if (static_cast<UINT>(GetDlgCtrlID(hwnd)) == s->id) {
                s->found = hwnd;
                return FALSE;
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
}
