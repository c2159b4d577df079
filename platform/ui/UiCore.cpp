// Windows as widgets: the window objects, their creation and end, and the binding of the thread's
// message queue to Qt's event loop.

#include "ui/UiWidgets.h"
#include "ui/VideoPresenter.h"

#include <QApplication>
#include <QEventLoop>
#include <QMenuBar>
#include <QPainter>
#include <QSocketNotifier>
#include <QThread>
#include <QTimer>
#include <QWindow>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <poll.h>

namespace kobu::ui {

void InstallInputFilter();
void InstallGdiHooks();
void InstallMessageBoxHandler();
BOOL TranslateHook(const MSG* msg);
void PruneZOrder(HWND hwnd);
void AddToZOrder(HWND hwnd, HWND parent);
// MakeControl and DetachControlWidget are defined beside the control base in UiDefProc.cpp. The
// signatures are repeated here by hand, so a change there has to be made here too.
std::unique_ptr<Control> MakeControl(const std::string& lowerClass, HostedWindow& host);
void DetachControlWidget(QWidget* w);
void MakeMarshalWindow();
void RegisterPlatformExports();

namespace {

std::once_flag g_processOnce;
// Atomic because windows may be created on threads other than the one that sets the hook. Callers
// load the pointer once into a local, so it cannot change between the null test and the call.
std::atomic<FrameworkCreateHook> g_frameworkCreate{nullptr};
std::atomic<FrameworkPreTranslate> g_frameworkPreTranslate{nullptr};
// Guards the list below. Windows of several threads may die or be created at once, and both
// WindowDestroyed and FlushGraveyard change it.
std::mutex g_graveLock;
// Never destroyed: windows that die while the process ends stay owned here, not lost.
std::vector<HostedWindow*>& g_graveyard = *new std::vector<HostedWindow*>;

// The GUI thread's binding of the queue to Qt.
struct GuiPump {
    // Watches the queue's wake descriptor. UpdateNotifier decides when it is enabled, so a change
    // to the fields below has to be followed by a call to it.
    QSocketNotifier* notifier = nullptr;
    // WaitHook calls whose nested Qt loop is running. The waiting message loop takes the messages
    // itself, so the notifier rests meanwhile unless a native modal loop runs.
    int waitDepth = 0;
    // PumpQueue calls on the stack. It is a count because a dispatched message may open a native
    // modal loop, in which the queue is pumped again.
    int pumping = 0;
    // Native modal loops under way, counted by EnterNativeModal and LeaveNativeModal.
    int nativeModal = 0;
    // Calls into Qt's event processing made by PollHook and ProcessQtEvents. Above zero the
    // notifier is off whatever the other counters say.
    int processing = 0;
    // Set when PumpQueue met WM_QUIT and posted it again. It keeps the notifier off, or the pump
    // would take the same quit out and put it back without end.
    bool quitPending = false;
};
GuiPump* g_pump = nullptr;
HWND g_desktop = nullptr;
int g_painting = 0;   // WM_PAINT calls under way on the user-interface thread

// Asks with a timeout of zero, so it returns at once. An error from poll counts as not readable.
bool Readable(int fd)
{
    pollfd p{fd, POLLIN, 0};
    return ::poll(&p, 1, 0) > 0 && (p.revents & POLLIN);
}

void UpdateNotifier()
{
    if (!g_pump || !g_pump->notifier)
        return;
    // The pump may run when no quit waits, Qt is not being polled, and either a native modal loop
    // runs or nobody else reads the queue. Example: a handler called from PumpQueue (pumping 1)
    // opens a native dialog (nativeModal 1); the notifier comes on again, so messages still flow
    // while the dialog's loop runs.
    const bool on = !g_pump->quitPending && g_pump->processing == 0 &&
                    (g_pump->nativeModal > 0 || (g_pump->waitDepth == 0 && g_pump->pumping == 0));
    g_pump->notifier->setEnabled(on);
}

void PumpQueue()
{
    if (!g_pump)
        return;
    // Raised before the first message is dispatched, so a Qt loop started by a handler does not
    // enter the pump a second time unless it is counted as native modal.
    ++g_pump->pumping;
    UpdateNotifier();
    MSG msg;
    // At most 200 messages a turn, so a queue that refills as fast as it empties cannot keep Qt's
    // own events waiting.
    for (int n = 0; n < 200 && PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE); ++n) {
        if (msg.message == WM_QUIT) {
            // Left for the message loop that will run next.
            PostQuitMessage(static_cast<int>(msg.wParam));
            g_pump->quitPending = true;
            break;
        }
        // The same order as in an ordinary message loop: a message that PreTranslate consumed is
        // neither translated nor dispatched.
        if (!PreTranslate(&msg)) {
            TranslateMessage(&msg);
            DispatchMessage(&msg);
        }
    }
    --g_pump->pumping;
    UpdateNotifier();
}

void WaitHook(void*, int wakeFd)
{
    // Other threads have no Qt loop to keep alive, so they simply block on the descriptor, with no
    // time limit.
    if (!g_pump || !IsGuiThread()) {
        pollfd p{wakeFd, POLLIN, 0};
        ::poll(&p, 1, -1);
        return;
    }
    // Input is already there, so the caller can look at the queue at once and no nested loop is
    // started.
    if (Readable(wakeFd))
        return;
    // A message loop of the system waits: Qt's loop runs until the queue has input. A quit
    // left by the pump belongs to this loop now.
    g_pump->quitPending = false;
    QEventLoop loop;
    QSocketNotifier notifier(wakeFd, QSocketNotifier::Read);
    // The notifier is switched off first, because the descriptor stays readable until the caller
    // empties the queue and would signal again while the loop is ending.
    QObject::connect(&notifier, &QSocketNotifier::activated, &loop, [&] {
        notifier.setEnabled(false);
        loop.quit();
    });
    // Counted before exec, so that the pump's own notifier is off and PumpQueue does not take the
    // very messages the caller is waiting for.
    ++g_pump->waitDepth;
    UpdateNotifier();
    loop.exec();
    --g_pump->waitDepth;
    UpdateNotifier();
}

// A loop that only peeks at the queue: Qt first delivers the input waiting for it, which becomes
// queued messages. Not inside the layer's own pumping or painting, never the queue's wake
// notifier (the caller dispatches the messages itself), at most every few milliseconds.
void PollHook(void*, UINT removeMsg)
{
    if (!g_pump || g_pump->pumping > 0 || g_pump->processing > 0 || g_painting > 0 || !IsGuiThread())
        return;
    // The high word of the flags names the kinds of message wanted, as PM_QS_INPUT does; zero
    // means no filter. A plain PM_REMOVE has a zero high word and so passes both tests on kinds.
    const UINT kinds = (removeMsg >> 16) & 0xFFFFu;
    if (kinds && !(kinds & (QS_INPUT | QS_POSTMESSAGE | QS_PAINT)))
        return;
    // Needs no lock: the test above lets only the user-interface thread come this far. It starts
    // at the clock's epoch, so the first poll is normally not held back.
    static std::chrono::steady_clock::time_point last;
    const auto now = std::chrono::steady_clock::now();
    if (now - last < std::chrono::milliseconds(5))
        return;
    last = now;
    QEventLoop::ProcessEventsFlags flags = QEventLoop::ExcludeSocketNotifiers;
    // The caller did not ask for input, so Qt keeps mouse and keyboard events for a later poll.
    if (kinds && !(kinds & QS_INPUT))
        flags |= QEventLoop::ExcludeUserInputEvents;
    // While this is raised the notifier is off, and a handler that peeks at the queue from inside
    // processEvents returns from PollHook at once instead of nesting.
    ++g_pump->processing;
    UpdateNotifier();
    QCoreApplication::processEvents(flags);
    --g_pump->processing;
    UpdateNotifier();
}

void SetUpGuiThread()
{
    // Runs once. EnsureUi calls it on the user-interface thread, where the notifier has to be
    // created because a QSocketNotifier works in the thread it belongs to.
    if (g_pump)
        return;
    g_pump = new GuiPump;
    g_pump->notifier = new QSocketNotifier(KobuGetQueueWakeFd(), QSocketNotifier::Read, qApp);
    QObject::connect(g_pump->notifier, &QSocketNotifier::activated, [] {
        // The loop in WaitHook has its own notifier on the descriptor and ends by itself, so
        // pumping here would empty the queue under the waiting caller.
        if (g_pump->waitDepth > 0 && g_pump->nativeModal == 0)
            return;
        PumpQueue();
    });
    KobuSetQueueWaitHook(WaitHook, nullptr);
    KobuSetQueuePollHook(PollHook, nullptr);
    InstallInputFilter();
}

// Creates the window that stands for the desktop, as large as the screen. OnWindowCreated
// recognises its class name and gives it no widgets.
HWND MakeDesktop()
{
    WNDCLASSEX wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = DefWindowProc;
    wc.lpszClassName = "#32769";
    RegisterClassEx(&wc);
    return CreateWindowEx(0, "#32769", "", WS_POPUP, 0, 0, GetSystemMetrics(SM_CXSCREEN),
                          GetSystemMetrics(SM_CYSCREEN), nullptr, nullptr, nullptr, nullptr);
}

void FlushGraveyard()
{
    std::vector<HostedWindow*> dead;
    {
        // The list is only swapped out under the lock. Deleting a host runs destructors, which
        // should not run with a non-recursive mutex held.
        std::lock_guard<std::mutex> g(g_graveLock);
        dead.swap(g_graveyard);
    }
    std::vector<HostedWindow*> waiting;
    for (HostedWindow* h : dead) {
        // The control's object lives as long as its widgets, whose overrides still call it while
        // Qt takes them apart.
        if (h->frame || h->client)
            waiting.push_back(h);
        else
            delete h;
    }
    // Hosts whose widgets still exist go back and are looked at again when the next window is
    // created. They are added at the end, as other threads may have filed new ones meanwhile.
    if (!waiting.empty()) {
        std::lock_guard<std::mutex> g(g_graveLock);
        g_graveyard.insert(g_graveyard.end(), waiting.begin(), waiting.end());
    }
}

// Turns Win32 styles into Qt window flags. The first matching branch picks the window type, so
// order counts: a captioned popup with WS_EX_TOOLWINDOW becomes a Qt::Tool, not a Qt::Dialog.
// WS_OVERLAPPEDWINDOW matches no branch and stays a Qt::Window with title, system menu, close,
// minimize and maximize buttons.
Qt::WindowFlags TopLevelFlags(DWORD style, DWORD exStyle)
{
    Qt::WindowFlags f = Qt::Window;
    // WS_CAPTION is two bits, and WS_BORDER one of them: a thin border is no caption.
    const bool caption = (style & WS_CAPTION) == WS_CAPTION;
    if ((style & WS_POPUP) && !caption && (exStyle & WS_EX_NOACTIVATE))
        // Never activated, as tips are: showing it leaves the active window and its open lists be.
        f = Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus;
    else if ((style & WS_POPUP) && !caption)
        f = Qt::Tool | Qt::FramelessWindowHint;
    else if (exStyle & WS_EX_TOOLWINDOW)
        f = Qt::Tool;
    else if ((style & WS_POPUP) || (exStyle & WS_EX_DLGMODALFRAME))
        f = Qt::Dialog;
    if (exStyle & WS_EX_TOPMOST)
        f |= Qt::WindowStaysOnTopHint;
    if (caption) {
        // With CustomizeWindowHint Qt adds no default buttons, so the title bar shows what the
        // styles below ask for.
        f |= Qt::WindowTitleHint | Qt::CustomizeWindowHint;
        if (style & WS_SYSMENU)
            f |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
        if (style & WS_MINIMIZEBOX)
            f |= Qt::WindowMinimizeButtonHint;
        if (style & WS_MAXIMIZEBOX)
            f |= Qt::WindowMaximizeButtonHint;
    }
    return f;
}

// Builds the Qt side of a window: one widget serving as both frame and client for controls and
// child windows, a frame with a client inside it for other top-level windows. A child whose parent
// has no client widget gets none either, and the host then stays without widgets.
void CreateWidgets(HostedWindow* host, const CREATESTRUCT* cs)
{
    const DWORD style = static_cast<DWORD>(cs->style);
    const bool child = (style & WS_CHILD) != 0;
    HWND parent = cs->hwndParent;
    QWidget* parentClient = child ? ClientOf(parent) : nullptr;
    if (child && !parentClient)
        return;
    QWidget* ownerFrame = (!child && parent && parent != g_desktop) ? FrameOf(parent) : nullptr;
    // Owned windows are Qt windows of their own (a disabled owner must not disable them); the
    // owner keeps them above itself as their transient parent.
    host->topLevel = !child;
    if (host->control) {
        QWidget* w = host->control->CreateWidget(parentClient, *cs);
        if (!w)
            return;
        if (!child)
            w->setParent(nullptr, TopLevelFlags(style, cs->dwExStyle));
        host->frame = host->client = w;
    } else if (child) {
        host->frame = host->client = new ClientWidget(host, parentClient);
    } else {
        auto* frame = new FrameWidget(host, nullptr, TopLevelFlags(style, cs->dwExStyle));
        host->frame = frame;
        host->client = new ClientWidget(host, frame);
        if (cs->lpszName && !IS_INTRESOURCE(cs->lpszName))
            frame->setWindowTitle(ToQt(cs->lpszName));
    }
    // HwndOfObject finds the window of a Qt object through this property. Where frame and client
    // are one widget it is simply set twice.
    for (QWidget* w : {host->frame.data(), host->client.data()})
        w->setProperty("kobuHwnd", QVariant::fromValue<qulonglong>(reinterpret_cast<uintptr_t>(host->hwnd)));
    // A borrowed widget keeps its own focus policy, enabled state and geometry. WindowDestroyed
    // likewise neither hides nor deletes it.
    if (host->borrowedWidget)
        return;
    host->client->setMouseTracking(true);
    if (!host->control) {
        host->client->setFocusPolicy(Qt::NoFocus);
        // The widget shows a picture that covers all of it, so Qt need not fill the background
        // first.
        host->client->setAttribute(Qt::WA_OpaquePaintEvent);
    } else {
        host->client->setFocusPolicy((style & WS_TABSTOP) ? Qt::StrongFocus : Qt::ClickFocus);
    }
    if (style & WS_DISABLED)
        host->frame->setEnabled(false);

    int x = cs->x, y = cs->y, w = cs->cx, h = cs->cy;
    if (!child) {
        const int sx = GetSystemMetrics(SM_CXSCREEN), sy = GetSystemMetrics(SM_CYSCREEN);
        // CW_USEDEFAULT in x replaces y as well, and in the width the height too. New windows step
        // by 26 pixels and start over after eight: 40, 66, up to 222, then 40 again.
        if (x == CW_USEDEFAULT) {
            static int cascade = 0;
            x = y = 40 + 26 * (cascade++ % 8);
        }
        if (w == CW_USEDEFAULT) {
            // Three fifths of the screen each way: 1152 by 648 on a 1920 by 1080 screen.
            w = sx * 3 / 5;
            h = sy * 3 / 5;
        }
    } else {
        if (x == CW_USEDEFAULT)
            x = y = 0;
        if (w == CW_USEDEFAULT)
            w = h = 0;
    }
    host->frame->setGeometry(x, y, std::max(w, 0), std::max(h, 0));
    if (ownerFrame) {
        // Asking for winId makes Qt create the native window. Before that windowHandle may be null
        // and there would be nothing to link as transient parent.
        host->frame->winId();
        ownerFrame->winId();
        if (host->frame->windowHandle() && ownerFrame->windowHandle())
            host->frame->windowHandle()->setTransientParent(ownerFrame->windowHandle());
    }
    host->LayoutFrame();
    // The whole client starts out invalid with an erase due, so the first WM_PAINT draws
    // everything.
    host->invalid = QRegion(0, 0, std::max(w, 0), std::max(h, 0));
    host->erase = true;
}

// Called for each new window by the windows layer. It creates the host, ties it to the handle,
// then makes the control object, the widgets and finally calls the framework's hook, which can
// therefore rely on the others.
void OnWindowCreated(HWND hwnd, const CREATESTRUCT* cs)
{
    FlushGraveyard();
    if (IsGuiThread())
        EnsureUi();
    auto* host = new HostedWindow(hwnd);
    host->threadId = GetCurrentThreadId();
    char className[256] = {};
    GetClassName(hwnd, className, sizeof className);
    WNDCLASSEX wc{};
    wc.cbSize = sizeof wc;
    if (GetClassInfoEx(nullptr, className, &wc)) {
        // Kept for Subclassed, which compares the window's current procedure with the one its
        // class was registered with.
        host->classProc = wc.lpfnWndProc;
        host->classBrush = wc.hbrBackground;
        host->classCursor = wc.hCursor;
        host->classStyle = wc.style;
    }
    const std::string lower = FromQt(QString::fromUtf8(className).toLower());
    host->dialog = lower == "#32770";
    host->desktop = lower == "#32769";
    // Bound before the control and the widgets are made, so code they run can already find the
    // host through HostOf.
    KobuSetWindowHost(hwnd, host);
    AddToZOrder(hwnd, (cs->style & WS_CHILD) ? cs->hwndParent : nullptr);
    host->control = MakeControl(lower, *host);
    host->headless = QRect(cs->x == CW_USEDEFAULT ? 0 : cs->x, cs->y == CW_USEDEFAULT ? 0 : cs->y,
                           cs->cx == CW_USEDEFAULT ? 0 : std::max(cs->cx, 0), cs->cy == CW_USEDEFAULT ? 0 : std::max(cs->cy, 0));
    host->topLevel = !(cs->style & WS_CHILD);
    if (!host->desktop && IsGuiThread() && HaveWidgets())
        CreateWidgets(host, cs);
    if (host->client) {
        // Creation finishes when the caller returns to Qt's loop, unless the windows layer's own
        // creation calls finish it earlier.
        QTimer::singleShot(0, qApp, [hwnd] {
            // The handle is captured, not the host: the window may be gone before the timer fires,
            // and then HostOf finds nothing to finish.
            if (HostedWindow* h = HostOf(hwnd))
                h->FinishCreation();
        });
    } else {
        // Without widgets there is nothing to show or lay out, so the window counts as finished
        // and a later FinishCreation returns at once.
        host->live = true;
    }
    if (FrameworkCreateHook hook = g_frameworkCreate.load())
        hook(hwnd, cs);
}

} // namespace

// True only when a Qt application exists and the caller runs in its thread. Before the application
// object is made no thread qualifies.
bool IsGuiThread()
{
    QCoreApplication* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

// A plain QCoreApplication or QGuiApplication cannot carry widgets, so windows created under one
// stay headless.
bool HaveWidgets() { return qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr; }

void EnsureUi()
{
    // No window may be created inside this block: OnWindowCreated calls EnsureUi on the
    // user-interface thread, and entering call_once again from within itself would hang.
    std::call_once(g_processOnce, [] {
        KobuSetWindowCreatedHook(OnWindowCreated);
        KobuSetTranslateMessageHook(TranslateHook);
        KobuSetInputRetrievedHook(InputTaken);
        RegisterStandardControls();
        RegisterCommonControls();
        WNDCLASSEX wc{};
        wc.cbSize = sizeof wc;
        wc.style = CS_DBLCLKS | CS_SAVEBITS;
        wc.lpfnWndProc = DefDlgProc;
        wc.cbWndExtra = DLGWINDOWEXTRA;
        wc.hCursor = LoadCursor(nullptr, IDC_ARROW);
        wc.lpszClassName = "#32770";
        RegisterClassEx(&wc);
        InstallGdiHooks();
        InstallMessageBoxHandler();
        RegisterPlatformExports();
        InstallVideoPresenter();
    });
    // Separate from the block above, because the first caller may be another thread or may come
    // before the application object. SetUpGuiThread sets g_pump first, so when MakeDesktop leads
    // back here through OnWindowCreated, the test fails and nothing recurses.
    if (IsGuiThread() && !g_pump) {
        SetUpGuiThread();
        if (!g_desktop)
            g_desktop = MakeDesktop();
        MakeMarshalWindow();
    }
}

void SetFrameworkCreateHook(FrameworkCreateHook hook) { g_frameworkCreate.store(hook); }
void SetFrameworkPreTranslate(FrameworkPreTranslate hook) { g_frameworkPreTranslate.store(hook); }

// TRUE means the message was used up and must not be dispatched. A framework hook, once set,
// decides alone; the dialog handling below is then not reached.
BOOL PreTranslate(MSG* msg)
{
    if (FrameworkPreTranslate hook = g_frameworkPreTranslate.load())
        return hook(msg);
    // Without the class library: the keyboard of the dialog the message belongs to.
    if (msg->hwnd && msg->message >= WM_KEYFIRST && msg->message <= WM_KEYLAST) {
        HWND root = GetAncestor(msg->hwnd, GA_ROOT);
        if (HostedWindow* h = HostOf(root); h && h->dialog)
            return IsDialogMessage(root, msg);
    }
    return FALSE;
}

void EnterNativeModal()
{
    if (!g_pump)
        return;
    // A count, so native modal loops can nest. Each call needs its LeaveNativeModal, or the pump
    // would stay enabled inside waits and handlers.
    ++g_pump->nativeModal;
    UpdateNotifier();
}

void LeaveNativeModal()
{
    if (!g_pump)
        return;
    --g_pump->nativeModal;
    UpdateNotifier();
}

void ProcessQtEvents()
{
    if (!IsGuiThread())
        return;
    // The queue's notifier is off for this stretch, so Qt's events are delivered without window
    // messages being dispatched from here.
    if (g_pump)
        ++g_pump->processing;
    UpdateNotifier();
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    if (g_pump)
        --g_pump->processing;
    UpdateNotifier();
}

HostedWindow* HostOf(HWND hwnd)
{
    if (!hwnd)
        return nullptr;
    // Gives null for a null handle and for a window whose bound object is not a HostedWindow.
    return dynamic_cast<HostedWindow*>(KobuGetWindowHost(hwnd));
}

// Walks from the object up through its parents to the first widget marked with a window handle.
// Null means that no window of this layer should get the object's input.
HWND HwndOfObject(QObject* object)
{
    for (QObject* o = object; o; o = o->parent()) {
        // Qt widgets placed inside a window (the file dialogs' browser) handle their own input.
        if (o->property("kobuForeign").toBool())
            return nullptr;
        const QVariant v = o->property("kobuHwnd");
        if (v.isValid())
            return reinterpret_cast<HWND>(static_cast<uintptr_t>(v.toULongLong()));
        // A Qt popup (a menu, a drop-down list) takes its own keys and clicks, as do its children.
        if (auto* w = qobject_cast<QWidget*>(o); w && w->isWindow() && (w->windowFlags() & Qt::Popup) == Qt::Popup)
            return nullptr;
    }
    return nullptr;
}

HostedWindow* HostOfObject(QObject* object) { return HostOf(HwndOfObject(object)); }

QWidget* ClientOf(HWND hwnd)
{
    HostedWindow* h = HostOf(hwnd);
    return h ? h->client.data() : nullptr;
}

QWidget* FrameOf(HWND hwnd)
{
    HostedWindow* h = HostOf(hwnd);
    return h ? h->frame.data() : nullptr;
}

// ---------------------------------------------------------------------------------------------
// The window object

HostedWindow::HostedWindow(HWND h) : hwnd(h) {}

HostedWindow::~HostedWindow() = default;

// Runs when the handle dies, while callers further up the stack may still be using this object or
// its widgets. So it only cuts the links and files the object; FlushGraveyard deletes it later,
// once the widgets are gone.
void HostedWindow::WindowDestroyed(HWND)
{
    PruneZOrder(hwnd);
    ForgetPresentedVideo(hwnd);
    native = nullptr;
    pending.clear();
    if (hoverTimer) {
        hoverTimer->stop();
        hoverTimer->deleteLater();
        hoverTimer = nullptr;
    }
    if (systemMenu)
        DestroyMenu(systemMenu);
    for (QWidget* w : {client.data(), frame.data()}) {
        if (!w)
            continue;
        // The widgets live until Qt handles their deferred deletion. Cleared pointers and the
        // removed property keep late events from reaching the dead window.
        if (auto* f = dynamic_cast<FrameWidget*>(w))
            f->host = nullptr;
        if (auto* c = dynamic_cast<ClientWidget*>(w))
            c->host = nullptr;
        w->setProperty("kobuHwnd", QVariant());
    }
    if (client)
        DetachControlWidget(client);
    if (frame && !borrowedWidget) {
        if (frame->isWindow())
            frame->hide();
        else
            frame->setVisible(false);
        // Deferred, since the destruction may have been started from one of this widget's own
        // event handlers. A client inside the frame goes with it as its Qt child.
        frame->deleteLater();
    }
    std::lock_guard<std::mutex> g(g_graveLock);
    g_graveyard.push_back(this);
}

void HostedWindow::FinishCreation()
{
    if (live)
        return;
    // Set before anything is called, so that Created or a message sent from below cannot run this
    // a second time, and because ReportGeometry does nothing for a window that is not live.
    live = true;
    if (!IsWindow(hwnd))
        return;
    if (control)
        control->Created();
    // Created may run arbitrary code, which may have destroyed the window.
    if (!IsWindow(hwnd))
        return;
    ReportGeometry();
    const DWORD style = static_cast<DWORD>(GetWindowLong(hwnd, GWL_STYLE));
    if ((style & WS_VISIBLE) && frame && !frame->isVisible() && !borrowedWidget) {
        const DWORD ex = static_cast<DWORD>(GetWindowLong(hwnd, GWL_EXSTYLE));
        if (topLevel) {
            // The style already says visible although the frame is hidden. With the bit cleared,
            // ShowWindow meets a hidden window and performs a real change to shown.
            SetWindowLong(hwnd, GWL_STYLE, static_cast<LONG>(style & ~WS_VISIBLE));
            ShowWindow(hwnd, (ex & WS_EX_NOACTIVATE) ? SW_SHOWNA : SW_SHOW);
        } else {
            frame->setVisible(true);
        }
    }
}

void HostedWindow::LayoutFrame()
{
    // A window whose frame and client are one widget has nothing to divide.
    if (!frame || !client || frame == client)
        return;
    const int menuHeight = menuBar ? MenuBarHeight() : 0;
    if (menuBar)
        menuBar->setGeometry(0, 0, frame->width(), menuHeight);
    client->setGeometry(0, menuHeight, frame->width(), std::max(0, frame->height() - menuHeight));
}

void HostedWindow::ReportGeometry()
{
    if (!client || !live || !IsWindow(hwnd))
        return;
    // A change that arrives while the window lays itself out for the last one (its WM_SIZE pumps
    // events, and a window manager sends the state and the size apart) is told once that has
    // returned: told inside it, the outer handler would finish with the size it started from.
    if (reportingGeometry) {
        geometryChangedMeanwhile = true;
        return;
    }
    // The handle is copied because WM_SIZE may destroy the window, and the object itself may then
    // be freed by FlushGraveyard. Hence IsWindow(self) is asked before any member is read.
    const HWND self = hwnd;
    reportingGeometry = true;
    do {
        geometryChangedMeanwhile = false;
        SendGeometry();
    } while (IsWindow(self) && geometryChangedMeanwhile && client && live);
    if (IsWindow(self))
        reportingGeometry = false;
}

void HostedWindow::SendGeometry()
{
    const QSize size = client->size();
    // The client's origin in screen coordinates for a top-level window: with the frame's inner
    // area at (100, 80) and a menu bar 24 pixels high it is (100, 104). A child reports its
    // position within its parent.
    const QPoint pos = topLevel ? frame->geometry().topLeft() + client->pos() : client->pos();
    int kind = SIZE_RESTORED;
    if (topLevel && frame->isMinimized())
        kind = SIZE_MINIMIZED;
    else if (topLevel && frame->isMaximized())
        kind = SIZE_MAXIMIZED;
    if (topLevel) {
        // The window manager maximizes and restores too: IsZoomed and IsIconic follow the frame.
        const DWORD style = static_cast<DWORD>(GetWindowLong(hwnd, GWL_STYLE));
        DWORD next = style & ~DWORD(WS_MAXIMIZE | WS_MINIMIZE);
        if (kind == SIZE_MAXIMIZED)
            next |= WS_MAXIMIZE;
        else if (kind == SIZE_MINIMIZED)
            next |= WS_MINIMIZE;
        if (next != style)
            SetWindowLong(hwnd, GWL_STYLE, static_cast<LONG>(next));
    }
    const bool moved = pos != lastPos;
    const bool resized = size != lastSize || kind != lastSizeKind;
    if (resized) {
        // New parts of the window need painting; CS_HREDRAW/CS_VREDRAW windows all of it.
        QRegion fresh(QRect(QPoint(0, 0), size));
        // Only what was added needs painting: growing from 200x100 to 300x100 leaves the strip
        // from x 200 to 299. Shrinking leaves nothing.
        if (lastSize.isValid() && !(classStyle & (CS_HREDRAW | CS_VREDRAW)))
            fresh -= QRegion(QRect(QPoint(0, 0), lastSize));
        if (!fresh.isEmpty())
            Invalidate(fresh, true);
    }
    // Stored before the messages go out, so a handler that causes another report is compared with
    // the new values and not told of the same change again.
    lastPos = pos;
    lastSize = size;
    lastSizeKind = kind;
    if (resized && IsWindow(hwnd))
        SendMessage(hwnd, WM_SIZE, static_cast<WPARAM>(kind), MAKELPARAM(size.width(), size.height()));
    if (moved && IsWindow(hwnd))
        SendMessage(hwnd, WM_MOVE, 0, MAKELPARAM(pos.x(), pos.y()));
}

// The picture the window paints into, remade when the client's size changes. The old content is
// copied over and new parts start in the button face colour. It is at least 1x1, as QPainter
// cannot work on an empty image. The shared pointer keeps a picture alive for its holder after a
// replacement.
std::shared_ptr<QImage> HostedWindow::Surface()
{
    const QSize size = client ? client->size().expandedTo(QSize(1, 1)) : QSize(1, 1);
    if (!surface || surface->size() != size) {
        auto fresh = std::make_shared<QImage>(size, QImage::Format_RGB32);
        fresh->fill(ToQColor(GetSysColor(COLOR_BTNFACE)));
        if (surface) {
            QPainter p(fresh.get());
            p.drawImage(0, 0, *surface);
        }
        surface = fresh;
    }
    return surface;
}

void HostedWindow::Invalidate(const QRegion& region, bool eraseToo)
{
    if (!client)
        return;
    // Clipped to the client, so the invalid region stays empty for parts that lie outside. An
    // erase once asked for stays due until the next paint.
    invalid += region & QRegion(client->rect());
    erase = erase || eraseToo;
    client->update(region.boundingRect());
}

// True once someone has replaced the window's procedure, and so may want to see WM_PAINT itself.
bool HostedWindow::Subclassed() const
{
    return reinterpret_cast<WNDPROC>(GetWindowLongPtr(hwnd, GWLP_WNDPROC)) != classProc;
}

// Decides who paints for a Qt paint event. True means the painting was done here; false leaves it
// to the caller. A native control that is not subclassed takes the short way without any WM_PAINT.
bool HostedWindow::RoutePaint(QPaintEvent* e, bool nativeAvailable)
{
    if (!live || !IsWindow(hwnd))
        return false;
    if (nativeAvailable && !Subclassed()) {
        invalid = QRegion();
        erase = false;
        return false;
    }
    // Qt asks for this area, so a subclassed control gets WM_PAINT for it even if nothing was
    // invalidated through the window calls.
    if (nativeAvailable)
        invalid += e->region();
    if (invalid.isEmpty()) {
        // Nothing changed since the last paint, for example when the widget was merely uncovered:
        // the stored picture is enough.
        if (nativeAvailable)
            return false;
        ShowPicture(e);
        return true;
    }
    // Control::Proc reads currentPaint to paint natively and reports back through nativePainted.
    // The old event is put back afterwards, as paints may nest.
    QPaintEvent* saved = currentPaint;
    currentPaint = e;
    nativePainted = false;
    picturePainted = false;
    ++paintDepth;
    // Keeps PollHook from running Qt's events while a paint is under way, should the handler peek
    // at the queue.
    ++g_painting;
    SendMessage(hwnd, WM_PAINT, 0, 0);
    --g_painting;
    --paintDepth;
    currentPaint = saved;
    // A window that painted nothing is not asked again until it is invalidated anew.
    invalid = QRegion();
    erase = false;
    // A video renderer's picture lies above whatever the window painted.
    if (paintDepth == 0 && PaintPresentedVideo(this))
        picturePainted = true;
    if (nativePainted)
        return true;
    if (!nativeAvailable || picturePainted) {
        ShowPicture(e);
        return true;
    }
    return false;
}

void HostedWindow::ShowPicture(QPaintEvent* e)
{
    if (!client)
        return;
    // Held for the whole draw, so the picture survives even if the surface is replaced meanwhile.
    auto picture = Surface();
    QPainter p(client);
    p.setClipRegion(e->region());
    p.drawImage(0, 0, *picture);
    if (!topLevel)
        DrawChildFrame(p);
}

// Child windows here have no non-client area: the border their styles ask for is drawn over the
// edge of the picture they painted themselves.
void HostedWindow::DrawChildFrame(QPainter& p)
{
    const auto style = static_cast<DWORD>(GetWindowLong(hwnd, GWL_STYLE));
    const auto ex = static_cast<DWORD>(GetWindowLong(hwnd, GWL_EXSTYLE));
    QRect r = client->rect();
    // Draws one ring, the top and left in one colour, the bottom and right in another, then
    // shrinks the rectangle by a pixel. The next ring therefore lies just inside, which makes
    // WS_EX_CLIENTEDGE two pixels wide.
    auto sunken = [&](int outer, int inner) {
        p.setPen(ToQColor(GetSysColor(outer)));
        p.drawLine(r.topLeft(), r.topRight());
        p.drawLine(r.topLeft(), r.bottomLeft());
        p.setPen(ToQColor(GetSysColor(inner)));
        p.drawLine(r.bottomLeft(), r.bottomRight());
        p.drawLine(r.topRight(), r.bottomRight());
        r.adjust(1, 1, -1, -1);
    };
    if (style & WS_BORDER) {
        p.setPen(ToQColor(GetSysColor(COLOR_WINDOWFRAME)));
        p.drawRect(r.adjusted(0, 0, -1, -1));
        r.adjust(1, 1, -1, -1);
    }
    if (ex & WS_EX_CLIENTEDGE) {
        sunken(COLOR_3DSHADOW, COLOR_3DHIGHLIGHT);
        sunken(COLOR_3DDKSHADOW, COLOR_3DLIGHT);
    } else if (ex & WS_EX_STATICEDGE) {
        sunken(COLOR_3DSHADOW, COLOR_3DHIGHLIGHT);
    }
}

void HostedWindow::DropStaleInput()
{
    // Removes from the front until 256 entries are left: of 300, the first 44 go.
    while (pending.size() > 256)
        pending.pop_front();
}

} // namespace kobu::ui

using namespace kobu::ui;

// The desktop window of the user-interface thread if there is one. Otherwise a substitute is made
// and kept, and made anew if it has since been destroyed.
HWND GetDesktopWindow()
{
    EnsureUi();
    static HWND fallback = nullptr;
    if (g_desktop)
        return g_desktop;
    if (!fallback || !IsWindow(fallback))
        fallback = MakeDesktop();
    return fallback;
}

void KobuProcessUiEvents()
{
    EnsureUi();
    ProcessQtEvents();
}
