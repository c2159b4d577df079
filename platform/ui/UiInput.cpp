// Input: Qt's key and mouse events become the platform's input messages in the thread's queue;
// a control hands the original event back to Qt when its message reaches the control's default
// handling. Key state, capture, mouse tracking and file drops.

#include "ui/DragDrop.h"
#include "ui/UiWidgets.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QContextMenuEvent>
#include <QCursor>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPointer>
#include <QTimer>
#include <QUrl>
#include <QWheelEvent>

#include <array>
#include <cstring>
#include <deque>
#include <mutex>

namespace kobu::ui {

namespace {

// The keyboard as Qt last told it, and as of the input message the program last took from its
// queue (what GetKeyState reports), with the state each input message still queued was made in.
struct QueuedKeys {
    // Ties the entry to the stored event and to the queued message that carry the same number.
    LPARAM serial;
    // Indexed by virtual key: 0x80 means held down, 0x01 is the toggle bit.
    std::array<BYTE, 256> keys;
};
// Guards both key tables, the queue of states and the serial counter.
std::mutex g_keyLock;
// The state as of the latest Qt event; GetAsyncKeyState reads it.
std::array<BYTE, 256> g_keys{};
// The state as of the last message taken; GetKeyState and GetKeyboardState read it.
std::array<BYTE, 256> g_taken{};
// Serials rise from front to back, because number and entry are made under one lock.
std::deque<QueuedKeys> g_queuedKeys;
// Raised before use, so the first serial is 1 and 0 stands for no stored input.
LPARAM g_lastSerial = 0;
// Lets FindPending pick the event of the message being handled on this thread.
thread_local LPARAM t_takenSerial = 0;
// A counter and not a flag, since handling one replayed event can send another. While it is above
// zero, the filter lets events through to Qt.
thread_local int t_replaying = 0;
thread_local HWND t_capture = nullptr;

// What an HDROP points to. KobuMakeDrop allocates it, and DragFinish ends its life.
struct Drop {
    std::vector<std::string> files;
    // In client coordinates of the window that receives WM_DROPFILES, when that window has a
    // client widget.
    POINT point{};
    bool inClient = true;
};

bool IsMouse(UINT m) { return m >= WM_MOUSEFIRST && m <= WM_MOUSELAST; }
bool IsKey(UINT m) { return m >= WM_KEYFIRST && m <= WM_KEYLAST; }

// Packs the key message's lParam: repeat count 1 in the low word, scan code in bits 16 to 23,
// extended key in 24, Alt in 29, previously down in 30, released in 31. Scan code 0x1E gives
// 0x001E0001 when pressed and 0xC01E0001 in the low 32 bits when released.
LPARAM KeyLParam(const QKeyEvent* e, UINT vk, bool up)
{
    LPARAM lp = 1;
    lp |= static_cast<LPARAM>(e->nativeScanCode() & 0xFF) << 16;
    // The range from VK_PRIOR to VK_DOWN takes in the page keys, End, Home and the arrows.
    if ((vk >= VK_PRIOR && vk <= VK_DOWN) || vk == VK_INSERT || vk == VK_DELETE || vk == VK_DIVIDE ||
        vk == VK_RCONTROL || vk == VK_RMENU)
        lp |= 1L << 24;
    if (e->modifiers() & Qt::AltModifier)
        lp |= 1L << 29;
    // A release follows a press, so the key counts as previously down there just as in
    // auto-repeat.
    if (up || e->isAutoRepeat())
        lp |= 1L << 30;
    if (up)
        lp |= static_cast<LPARAM>(1UL << 31);
    return lp;
}

// Walks up from the widget under the pointer to the nearest window that accepts files. It stops at
// the first window that is not a child, because GetParent would go on to the owner, which is a
// different window on the screen.
HWND AcceptingWindow(QObject* target)
{
    for (HWND h = HwndOfObject(target); h; h = GetParent(h)) {
        HostedWindow* host = HostOf(h);
        if (host && host->acceptFiles)
            return h;
        if (!(GetWindowLong(h, GWL_STYLE) & WS_CHILD))
            break;
    }
    return nullptr;
}

std::vector<std::string> LocalFiles(const QMimeData* mime)
{
    std::vector<std::string> files;
    if (!mime || !mime->hasUrls())
        return files;
    // Links to anything but local files are passed over. An empty list makes the filter refuse the
    // drag.
    for (const QUrl& u : mime->urls())
        if (u.isLocalFile())
            files.push_back(FromQt(u.toLocalFile()));
    return files;
}

// Sits on the application object and so sees events before their widgets do. Returning true keeps
// Qt from delivering the event; its copy waits with the window until the message reaches default
// handling.
class InputFilter final : public QObject {
public:
    bool eventFilter(QObject* object, QEvent* e) override
    {
        // Events sent from here must reach their widget. Filtered again, they would go back into
        // the queue and never arrive.
        if (t_replaying)
            return false;
        switch (e->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::MouseMove:
            return Mouse(object, static_cast<QMouseEvent*>(e));
        case QEvent::Wheel:
            return Wheel(object, static_cast<QWheelEvent*>(e));
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
            return Key(object, static_cast<QKeyEvent*>(e));
        case QEvent::ShortcutOverride:
            // Keys of windows go to the windows, not to Qt's shortcuts.
            if (HwndOfObject(object)) {
                // An accepted override makes Qt deliver the key as an ordinary key press instead
                // of running a shortcut.
                e->accept();
                return true;
            }
            return false;
        case QEvent::ContextMenu:
            // WM_CONTEXTMENU comes from the default handling of WM_RBUTTONUP.
            return HwndOfObject(object) != nullptr && static_cast<QContextMenuEvent*>(e)->reason() != QContextMenuEvent::Other;
        case QEvent::DragEnter:
        case QEvent::DragMove: {
            auto* de = static_cast<QDropEvent*>(e);
            if (!AcceptingWindow(object) || LocalFiles(de->mimeData()).empty())
                return false;
            // Copy tells the source that the files stay its own, so it does not remove them after
            // the drop.
            de->setDropAction(Qt::CopyAction);
            de->accept();
            return true;
        }
        case QEvent::Drop: {
            auto* de = static_cast<QDropEvent*>(e);
            HWND target = AcceptingWindow(object);
            const auto files = LocalFiles(de->mimeData());
            if (!target || files.empty())
                return false;
            QWidget* client = ClientOf(target);
            // The event position counts from the widget that got the drop, which may lie inside
            // the target window, so it goes through screen coordinates to the target's client
            // area.
            const QPoint global = static_cast<QWidget*>(object)->mapToGlobal(de->position().toPoint());
            const QPoint p = client ? client->mapFromGlobal(global) : global;
            HDROP drop = KobuMakeDrop(files, POINT{p.x(), p.y()}, client && client->rect().contains(p));
            // The handle travels with the message, and the receiving program releases it with
            // DragFinish.
            PostMessage(target, WM_DROPFILES, reinterpret_cast<WPARAM>(drop), 0);
            de->setDropAction(Qt::CopyAction);
            de->accept();
            return true;
        }
        default:
            return false;
        }
    }

private:
    // Puts one input in three places under the same serial: the event copy on the window, the key
    // state in g_queuedKeys, and the message in the thread's queue. Callers update g_keys first,
    // so the stored state already contains the key or button in question.
    static void Store(HostedWindow* host, QObject* target, const QEvent* e, UINT message, WPARAM wp, LPARAM lp)
    {
        PendingInput in;
        in.message = message;
        in.wParam = wp;
        in.lParam = lp;
        in.target = target;
        // Qt's event does not outlive the filter call, so a copy is kept.
        in.event.reset(e->clone());
        {
            std::lock_guard<std::mutex> g(g_keyLock);
            in.serial = ++g_lastSerial;
            g_queuedKeys.push_back({in.serial, g_keys});
            // Input the program never takes from its queue must not hold the state back for ever.
            if (g_queuedKeys.size() > 1024)
                g_queuedKeys.pop_front();
        }
        // Read out now, because the next line moves the entry away.
        const LPARAM serial = in.serial;
        host->pending.push_back(std::move(in));
        host->DropStaleInput();
        // If the message could not be queued, nothing will ever take it, so its key state is
        // retired at once.
        if (!KobuPostInputMessage(host->hwnd, message, wp, lp, serial))
            InputTaken(nullptr, serial);
    }

    static bool Mouse(QObject* object, QMouseEvent* e)
    {
        HostedWindow* host = HostOfObject(object);
        if (!host || !host->client || !host->live)
            return false;
        // Brings Shift, Ctrl and Alt into line with this event, even if their own key events did
        // not come through here.
        NoteModifiers(e->modifiers());
        const QPoint p = host->client->mapFromGlobal(e->globalPosition().toPoint());
        const LPARAM lp = MAKELPARAM(p.x(), p.y());
        WPARAM wp = MouseKeyState(e->buttons(), e->modifiers());
        UINT message = WM_MOUSEMOVE;
        if (e->type() != QEvent::MouseMove) {
            // Without CS_DBLCLKS in its class, a window gets the second press as an ordinary
            // button-down message.
            const bool dbl = e->type() == QEvent::MouseButtonDblClick && (host->classStyle & CS_DBLCLKS);
            const bool up = e->type() == QEvent::MouseButtonRelease;
            switch (e->button()) {
            case Qt::LeftButton:
                message = up ? WM_LBUTTONUP : dbl ? WM_LBUTTONDBLCLK : WM_LBUTTONDOWN;
                // Mouse buttons have virtual keys too, so GetKeyState can answer for them.
                NoteKey(VK_LBUTTON, !up);
                break;
            case Qt::RightButton:
                message = up ? WM_RBUTTONUP : dbl ? WM_RBUTTONDBLCLK : WM_RBUTTONDOWN;
                NoteKey(VK_RBUTTON, !up);
                break;
            case Qt::MiddleButton:
                message = up ? WM_MBUTTONUP : dbl ? WM_MBUTTONDBLCLK : WM_MBUTTONDOWN;
                NoteKey(VK_MBUTTON, !up);
                break;
            case Qt::BackButton:
            case Qt::ForwardButton:
                message = up ? WM_XBUTTONUP : dbl ? WM_XBUTTONDBLCLK : WM_XBUTTONDOWN;
                // The high word names the extra button: 1 for back, 2 for forward.
                wp |= static_cast<WPARAM>(e->button() == Qt::BackButton ? 1 : 2) << 16;
                break;
            default:
                return false;
            }
        } else if (host->trackHover && host->hoverTimer) {
            // Each move starts the wait anew, so the hover fires only when the pointer has rested
            // for the full time.
            host->hoverTimer->start(static_cast<int>(host->hoverTime));
        }
        Store(host, object, e, message, wp, lp);
        return true;
    }

    static bool Wheel(QObject* object, QWheelEvent* e)
    {
        HostedWindow* host = HostOfObject(object);
        if (!host || !host->live)
            return false;
        NoteModifiers(e->modifiers());
        // Wheel messages carry screen coordinates, unlike the other mouse messages, which use the
        // client area.
        const QPoint g = e->globalPosition().toPoint();
        // Vertical movement wins, and the horizontal value counts only when there is none. A step
        // of -120 is stored in the high word as 65416 and reads as -120 again when taken as a
        // short.
        const short delta = static_cast<short>(e->angleDelta().y() ? e->angleDelta().y() : e->angleDelta().x());
        const UINT message = e->angleDelta().y() || !e->angleDelta().x() ? WM_MOUSEWHEEL : WM_MOUSEHWHEEL;
        const WPARAM wp = MAKEWPARAM(MouseKeyState(e->buttons(), e->modifiers()), static_cast<WORD>(delta));
        Store(host, object, e, message, wp, MAKELPARAM(g.x(), g.y()));
        return true;
    }

    static bool Key(QObject* object, QKeyEvent* e)
    {
        HostedWindow* host = HostOfObject(object);
        if (!host || !host->live)
            return false;
        const UINT vk = VirtualKeyOf(e->key(), e->modifiers());
        // A key without a virtual key code is left to Qt.
        if (!vk)
            return false;
        const bool up = e->type() == QEvent::KeyRelease;
        NoteModifiers(e->modifiers());
        // After NoteModifiers, so the key itself has the last word: the modifiers of a Shift or
        // Ctrl event need not yet reflect that very key.
        NoteKey(vk, !up);
        // Alt and F10 are system keys by themselves, even when the event does not report the Alt
        // modifier.
        const bool sys = (e->modifiers() & Qt::AltModifier) || vk == VK_F10 || vk == VK_MENU;
        const UINT message = up ? (sys ? WM_SYSKEYUP : WM_KEYUP) : (sys ? WM_SYSKEYDOWN : WM_KEYDOWN);
        Store(host, object, e, message, vk, KeyLParam(e, vk, up));
        return true;
    }
};

InputFilter* g_filter = nullptr;

// Reads back the left, right and middle button flags that MouseKeyState writes.
Qt::MouseButtons ButtonsOf(WPARAM wp)
{
    Qt::MouseButtons b;
    if (wp & MK_LBUTTON)
        b |= Qt::LeftButton;
    if (wp & MK_RBUTTON)
        b |= Qt::RightButton;
    if (wp & MK_MBUTTON)
        b |= Qt::MiddleButton;
    return b;
}

// A mouse message has flags for Shift and Ctrl but none for Alt.
Qt::KeyboardModifiers ModifiersOf(WPARAM wp)
{
    Qt::KeyboardModifiers m;
    if (wp & MK_SHIFT)
        m |= Qt::ShiftModifier;
    if (wp & MK_CONTROL)
        m |= Qt::ControlModifier;
    return m;
}

// Key messages carry no modifier flags, so they come from the state as of the last message taken,
// not from the keyboard of this moment.
Qt::KeyboardModifiers KeyModifiers()
{
    Qt::KeyboardModifiers m;
    if (GetKeyState(VK_SHIFT) < 0)
        m |= Qt::ShiftModifier;
    if (GetKeyState(VK_CONTROL) < 0)
        m |= Qt::ControlModifier;
    if (GetKeyState(VK_MENU) < 0)
        m |= Qt::AltModifier;
    return m;
}

// sendEvent returns only after the event is handled, so the counter covers the whole delivery,
// nested sends included.
void Send(QObject* target, QEvent* e)
{
    ++t_replaying;
    QCoreApplication::sendEvent(target, e);
    --t_replaying;
}

// The focus widget is chosen only if it belongs to this very window. Otherwise the key goes to the
// client's focus proxy, or to the client itself.
QObject* KeyTarget(HostedWindow& host)
{
    QWidget* focus = QApplication::focusWidget();
    if (focus && HostOfObject(focus) == &host)
        return focus;
    if (host.client && host.client->focusProxy())
        return host.client->focusProxy();
    return host.client;
}

// The stored event of the input message last taken from the queue, or else the first that matches.
size_t FindPending(const HostedWindow& host, const MSG& msg)
{
    // The list's size serves as "not found", and callers compare against it.
    size_t found = host.pending.size();
    for (size_t i = 0; i < host.pending.size(); ++i) {
        const PendingInput& p = host.pending[i];
        // All three values must agree, so a message the program made up with other values does not
        // use up a real event.
        if (p.message != msg.message || p.wParam != msg.wParam || p.lParam != msg.lParam)
            continue;
        // Equal messages, such as auto-repeated keys, can wait side by side; the serial tells them
        // apart.
        if (p.serial == t_takenSerial)
            return i;
        if (found == host.pending.size())
            found = i;
    }
    return found;
}

void NoteKeyIn(std::array<BYTE, 256>& keys, UINT vk, bool down)
{
    BYTE& k = keys[vk & 0xFF];
    // The toggle bit flips on a new press and not on auto-repeat. From 0x00, press and release
    // give 0x81 and 0x01, and the next pair 0x80 and 0x00.
    if (down && !(k & 0x80))
        k ^= 0x01;
    k = static_cast<BYTE>(down ? (k | 0x80) : (k & ~0x80));
    // Makes the generic key follow its two sides: with both Shift keys held, releasing the left
    // one leaves VK_SHIFT down. Events for the generic key itself do not change the sides.
    auto mirror = [&](UINT generic, UINT left, UINT right) {
        const bool any = (keys[left] & 0x80) || (keys[right] & 0x80);
        if (vk == left || vk == right)
            keys[generic] = static_cast<BYTE>(any ? (keys[generic] | 0x80) : (keys[generic] & ~0x80));
    };
    mirror(VK_SHIFT, VK_LSHIFT, VK_RSHIFT);
    mirror(VK_CONTROL, VK_LCONTROL, VK_RCONTROL);
    mirror(VK_MENU, VK_LMENU, VK_RMENU);
}

// With no input of the windows waiting in the queue, the program's state is the keyboard's.
void FollowKeyboardLocked()
{
    // The caller holds g_keyLock. While entries are waiting, InputTaken brings g_taken forward
    // instead, so the program sees key states in the order of its messages.
    if (g_queuedKeys.empty())
        g_taken = g_keys;
}

} // namespace

// Moves the program's key state up to the message just taken. Older entries are dropped as passed
// over: with 5, 6 and 7 waiting, taking 6 drops 5, makes the state of 6 current and leaves 7.
// Serial 0 removes nothing.
void InputTaken(const MSG*, LPARAM serial)
{
    t_takenSerial = serial;
    std::lock_guard<std::mutex> g(g_keyLock);
    while (!g_queuedKeys.empty() && g_queuedKeys.front().serial <= serial) {
        if (g_queuedKeys.front().serial == serial)
            g_taken = g_queuedKeys.front().keys;
        g_queuedKeys.pop_front();
    }
}

void InstallInputFilter()
{
    // A second call does nothing, and neither does one before the application object exists; that
    // one may be repeated later.
    if (g_filter || !qApp)
        return;
    g_filter = new InputFilter;
    qApp->installEventFilter(g_filter);
    QObject::connect(qApp, &QApplication::focusChanged, [](QWidget*, QWidget* now) {
        if (now)
            if (HWND h = HwndOfObject(now))
                NoteQtFocus(h);
    });
}

bool IsInputMessage(UINT message) { return IsMouse(message) || IsKey(message); }

bool HostedWindow::ReplayInput(UINT message, WPARAM wParam, LPARAM lParam)
{
    const bool key = IsKey(message);
    const size_t found = FindPending(*this, MSG{hwnd, message, wParam, lParam, 0, {}});
    // False tells DefaultInput that no real event stands behind the message, so one has to be
    // built from its values.
    if (found == pending.size())
        return false;
    // Taken off the list before sending, because handling the event may change the list.
    PendingInput in = std::move(pending[found]);
    // Earlier input of the same kind was taken by the window itself and is forgotten.
    std::deque<PendingInput> rest;
    // Input of the other kind stays. With a key and two mouse moves stored, replaying the second
    // move drops the first and keeps the key.
    for (size_t i = 0; i < pending.size(); ++i)
        if (i > found || (i < found && IsKey(pending[i].message) != key))
            rest.push_back(std::move(pending[i]));
    pending.swap(rest);
    // With nothing left to deliver, the message still counts as handled, so no substitute event is
    // built for it.
    if (!in.target || !in.event)
        return true;
    if (in.event->type() == QEvent::KeyPress) {
        // Characters arrive with WM_CHAR.
        auto* k = static_cast<QKeyEvent*>(in.event.get());
        // The press goes out without its text; otherwise a text field would insert the character
        // here and once more at WM_CHAR.
        QKeyEvent bare(QEvent::KeyPress, k->key(), k->modifiers(), k->nativeScanCode(), k->nativeVirtualKey(),
                       k->nativeModifiers(), QString(), k->isAutoRepeat(), static_cast<quint16>(k->count()));
        Send(in.target, &bare);
    } else {
        Send(in.target, in.event.get());
    }
    return true;
}

// Builds a Qt event from the message values alone, for characters and for messages that have no
// stored event, such as those a program sends itself.
void SynthesizeInput(HostedWindow& host, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (!host.client)
        return;
    if (IsKey(message)) {
        QObject* target = KeyTarget(host);
        const bool up = message == WM_KEYUP || message == WM_SYSKEYUP;
        if (message == WM_CHAR || message == WM_SYSCHAR) {
            const auto code = static_cast<char32_t>(wParam);
            // Control characters insert nothing: Enter, Backspace and the like do their work
            // through the key event.
            if (code < 0x20 || code == 0x7F)
                return;
            // The character travels as the text of a press of an unknown key, which makes a text
            // widget insert it without running a key command.
            QKeyEvent e(QEvent::KeyPress, Qt::Key_unknown, KeyModifiers(), QString::fromUcs4(&code, 1));
            Send(target, &e);
            return;
        }
        if (message != WM_KEYDOWN && message != WM_KEYUP && message != WM_SYSKEYDOWN && message != WM_SYSKEYUP)
            return;
        QKeyEvent e(up ? QEvent::KeyRelease : QEvent::KeyPress, QtKeyOf(static_cast<UINT>(wParam)), KeyModifiers());
        Send(target, &e);
        return;
    }
    if (!IsMouse(message) || message == WM_MOUSEWHEEL || message == WM_MOUSEHWHEEL)
        return;
    const QPoint pos(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam));
    QWidget* target = host.client->childAt(pos);
    // A child widget that belongs to another window must not get this window's message, so the
    // client takes it.
    if (!target || HostOfObject(target) != &host)
        target = host.client;
    // Qt expects positions relative to the receiving widget, while the message counts from the
    // client area.
    const QPoint local = target->mapFrom(host.client, pos);
    const QPoint global = host.client->mapToGlobal(pos);
    QEvent::Type type = QEvent::MouseMove;
    Qt::MouseButton button = Qt::NoButton;
    switch (message) {
    case WM_LBUTTONDOWN: type = QEvent::MouseButtonPress; button = Qt::LeftButton; break;
    case WM_LBUTTONUP: type = QEvent::MouseButtonRelease; button = Qt::LeftButton; break;
    case WM_LBUTTONDBLCLK: type = QEvent::MouseButtonDblClick; button = Qt::LeftButton; break;
    case WM_RBUTTONDOWN: type = QEvent::MouseButtonPress; button = Qt::RightButton; break;
    case WM_RBUTTONUP: type = QEvent::MouseButtonRelease; button = Qt::RightButton; break;
    case WM_RBUTTONDBLCLK: type = QEvent::MouseButtonDblClick; button = Qt::RightButton; break;
    case WM_MBUTTONDOWN: type = QEvent::MouseButtonPress; button = Qt::MiddleButton; break;
    case WM_MBUTTONUP: type = QEvent::MouseButtonRelease; button = Qt::MiddleButton; break;
    default: break;
    }
    Qt::MouseButtons buttons = ButtonsOf(wParam);
    // Qt counts the button being pressed among those held, but the wParam of a program's own
    // message may lack it.
    if (type == QEvent::MouseButtonPress || type == QEvent::MouseButtonDblClick)
        buttons |= button;
    QMouseEvent e(type, QPointF(local), QPointF(local), QPointF(global), button, buttons, ModifiersOf(wParam));
    Send(target, &e);
}

LRESULT Control::DefaultInput(UINT message, WPARAM wParam, LPARAM lParam)
{
    // Events are stored for key-down and key-up messages, not for characters, so there is nothing
    // to look up.
    if (message == WM_CHAR || message == WM_SYSCHAR) {
        SynthesizeInput(host, message, wParam, lParam);
        return 0;
    }
    if (!host.ReplayInput(message, wParam, lParam))
        SynthesizeInput(host, message, wParam, lParam);
    return 0;
}

// Makes the character message for a key press. The order of the cases matters: Ctrl with a letter
// comes before the event's text, and the fixed codes serve messages without any text. Returns
// FALSE for keys that produce no character, such as the arrows.
BOOL TranslateHook(const MSG* msg)
{
    if (!msg || (msg->message != WM_KEYDOWN && msg->message != WM_SYSKEYDOWN))
        return FALSE;
    const UINT vk = static_cast<UINT>(msg->wParam);
    QString text;
    // Only looks at the stored event. It stays in the list for the key-down message itself, which
    // still has to be replayed.
    if (HostedWindow* host = HostOf(msg->hwnd))
        if (const size_t i = FindPending(*host, *msg); i < host->pending.size() && host->pending[i].event)
            text = static_cast<QKeyEvent*>(host->pending[i].event.get())->text();
    const bool ctrl = GetKeyState(VK_CONTROL) < 0, alt = GetKeyState(VK_MENU) < 0;
    char32_t code = 0;
    // Ctrl+C gives 'C' - 'A' + 1 = 3. Alt must be up, because Ctrl and Alt together are AltGr on
    // many keyboards and type a character of their own.
    if (ctrl && !alt && vk >= 'A' && vk <= 'Z')
        code = static_cast<char32_t>(vk - 'A' + 1);   // Ctrl and a letter is a control character, never the letter
    else if (!text.isEmpty())
        code = text.toUcs4().value(0);
    else if (msg->message == WM_SYSKEYDOWN && ((vk >= 'A' && vk <= 'Z') || (vk >= '0' && vk <= '9')))
        code = static_cast<char32_t>(vk >= 'A' && vk <= 'Z' ? vk - 'A' + 'a' : vk);   // Alt and a key, for menus
    else if (vk == VK_ESCAPE)
        code = 27;
    else if (vk == VK_RETURN)
        code = 13;
    else if (vk == VK_BACK)
        code = 8;
    else if (vk == VK_TAB)
        code = 9;
    else if (vk == VK_SPACE)
        code = ' ';
    if (!code)
        return FALSE;
    // The system form matters: IsDialogMessage looks for mnemonics in WM_SYSCHAR only.
    KobuPostCharMessage(msg->hwnd, msg->message == WM_SYSKEYDOWN ? WM_SYSCHAR : WM_CHAR, code, msg->lParam);
    return TRUE;
}

// ---------------------------------------------------------------------------------------------
// Keys

UINT VirtualKeyOf(int key, Qt::KeyboardModifiers)
{
    // Letters, digits and function keys run in sequence on both sides, so an offset is enough: F5
    // is 4 after F1 in each.
    if (key >= Qt::Key_A && key <= Qt::Key_Z)
        return static_cast<UINT>('A' + (key - Qt::Key_A));
    if (key >= Qt::Key_0 && key <= Qt::Key_9)
        return static_cast<UINT>('0' + (key - Qt::Key_0));
    if (key >= Qt::Key_F1 && key <= Qt::Key_F24)
        return static_cast<UINT>(VK_F1 + (key - Qt::Key_F1));
    switch (key) {
    case Qt::Key_Backspace: return VK_BACK;
    case Qt::Key_Tab:
    case Qt::Key_Backtab: return VK_TAB;
    case Qt::Key_Clear: return VK_CLEAR;
    case Qt::Key_Return:
    case Qt::Key_Enter: return VK_RETURN;
    case Qt::Key_Shift: return VK_SHIFT;
    case Qt::Key_Control: return VK_CONTROL;
    case Qt::Key_Alt: return VK_MENU;
    case Qt::Key_Pause: return VK_PAUSE;
    case Qt::Key_CapsLock: return VK_CAPITAL;
    case Qt::Key_Escape: return VK_ESCAPE;
    case Qt::Key_Space: return VK_SPACE;
    case Qt::Key_PageUp: return VK_PRIOR;
    case Qt::Key_PageDown: return VK_NEXT;
    case Qt::Key_End: return VK_END;
    case Qt::Key_Home: return VK_HOME;
    case Qt::Key_Left: return VK_LEFT;
    case Qt::Key_Up: return VK_UP;
    case Qt::Key_Right: return VK_RIGHT;
    case Qt::Key_Down: return VK_DOWN;
    case Qt::Key_Print: return VK_SNAPSHOT;
    case Qt::Key_Insert: return VK_INSERT;
    case Qt::Key_Delete: return VK_DELETE;
    case Qt::Key_Help: return VK_HELP;
    case Qt::Key_Meta: return VK_LWIN;
    case Qt::Key_Menu: return VK_APPS;
    case Qt::Key_NumLock: return VK_NUMLOCK;
    case Qt::Key_ScrollLock: return VK_SCROLL;
    case Qt::Key_VolumeMute: return VK_VOLUME_MUTE;
    case Qt::Key_VolumeDown: return VK_VOLUME_DOWN;
    case Qt::Key_VolumeUp: return VK_VOLUME_UP;
    case Qt::Key_MediaNext: return VK_MEDIA_NEXT_TRACK;
    case Qt::Key_MediaPrevious: return VK_MEDIA_PREV_TRACK;
    case Qt::Key_MediaStop: return VK_MEDIA_STOP;
    case Qt::Key_MediaTogglePlayPause:
    case Qt::Key_MediaPlay: return VK_MEDIA_PLAY_PAUSE;
    // Qt reports the character rather than the key, so the two characters that share a key on a US
    // keyboard lead to the same code.
    case Qt::Key_Semicolon:
    case Qt::Key_Colon: return VK_OEM_1;
    case Qt::Key_Plus:
    case Qt::Key_Equal: return VK_OEM_PLUS;
    case Qt::Key_Comma:
    case Qt::Key_Less: return VK_OEM_COMMA;
    case Qt::Key_Minus:
    case Qt::Key_Underscore: return VK_OEM_MINUS;
    case Qt::Key_Period:
    case Qt::Key_Greater: return VK_OEM_PERIOD;
    case Qt::Key_Slash:
    case Qt::Key_Question: return VK_OEM_2;
    case Qt::Key_QuoteLeft:
    case Qt::Key_AsciiTilde: return VK_OEM_3;
    case Qt::Key_BracketLeft:
    case Qt::Key_BraceLeft: return VK_OEM_4;
    case Qt::Key_Backslash:
    case Qt::Key_Bar: return VK_OEM_5;
    case Qt::Key_BracketRight:
    case Qt::Key_BraceRight: return VK_OEM_6;
    case Qt::Key_Apostrophe:
    case Qt::Key_QuoteDbl: return VK_OEM_7;
    case Qt::Key_Asterisk: return VK_MULTIPLY;
    default: return 0;
    }
}

// The way back from VirtualKeyOf, for built events. Where several Qt keys share a code, one stands
// for them: VK_RETURN gives Key_Return, not Key_Enter. Number pad digits become plain digits.
int QtKeyOf(UINT vk)
{
    if (vk >= 'A' && vk <= 'Z')
        return Qt::Key_A + static_cast<int>(vk - 'A');
    if (vk >= '0' && vk <= '9')
        return Qt::Key_0 + static_cast<int>(vk - '0');
    if (vk >= VK_F1 && vk <= VK_F1 + 23)
        return Qt::Key_F1 + static_cast<int>(vk - VK_F1);
    if (vk >= VK_NUMPAD0 && vk <= VK_NUMPAD9)
        return Qt::Key_0 + static_cast<int>(vk - VK_NUMPAD0);
    switch (vk) {
    case VK_BACK: return Qt::Key_Backspace;
    case VK_TAB: return Qt::Key_Tab;
    case VK_RETURN: return Qt::Key_Return;
    case VK_SHIFT: return Qt::Key_Shift;
    case VK_CONTROL: return Qt::Key_Control;
    case VK_MENU: return Qt::Key_Alt;
    case VK_ESCAPE: return Qt::Key_Escape;
    case VK_SPACE: return Qt::Key_Space;
    case VK_PRIOR: return Qt::Key_PageUp;
    case VK_NEXT: return Qt::Key_PageDown;
    case VK_END: return Qt::Key_End;
    case VK_HOME: return Qt::Key_Home;
    case VK_LEFT: return Qt::Key_Left;
    case VK_UP: return Qt::Key_Up;
    case VK_RIGHT: return Qt::Key_Right;
    case VK_DOWN: return Qt::Key_Down;
    case VK_INSERT: return Qt::Key_Insert;
    case VK_DELETE: return Qt::Key_Delete;
    case VK_OEM_PERIOD: return Qt::Key_Period;
    case VK_OEM_COMMA: return Qt::Key_Comma;
    case VK_OEM_MINUS: return Qt::Key_Minus;
    case VK_OEM_PLUS: return Qt::Key_Plus;
    case VK_OEM_4: return Qt::Key_BracketLeft;
    case VK_OEM_6: return Qt::Key_BracketRight;
    default: return Qt::Key_unknown;
    }
}

// Gives the MK_ flags that mouse messages carry in the low word of wParam; wheel and extra-button
// messages put more in the high word.
WPARAM MouseKeyState(Qt::MouseButtons buttons, Qt::KeyboardModifiers mods)
{
    WPARAM wp = 0;
    if (buttons & Qt::LeftButton)
        wp |= MK_LBUTTON;
    if (buttons & Qt::RightButton)
        wp |= MK_RBUTTON;
    if (buttons & Qt::MiddleButton)
        wp |= MK_MBUTTON;
    if (buttons & Qt::BackButton)
        wp |= MK_XBUTTON1;
    if (buttons & Qt::ForwardButton)
        wp |= MK_XBUTTON2;
    if (mods & Qt::ShiftModifier)
        wp |= MK_SHIFT;
    if (mods & Qt::ControlModifier)
        wp |= MK_CONTROL;
    return wp;
}

// Changes the keyboard's state at once, but the program's only if no stored input is waiting.
void NoteKey(UINT vk, bool down)
{
    std::lock_guard<std::mutex> g(g_keyLock);
    NoteKeyIn(g_keys, vk, down);
    FollowKeyboardLocked();
}

// Writes both tables, so GetKeyState reports the change at once. Key states already waiting in the
// queue keep their old values.
void SetKeyState(UINT vk, bool down)
{
    std::lock_guard<std::mutex> g(g_keyLock);
    NoteKeyIn(g_keys, vk, down);
    NoteKeyIn(g_taken, vk, down);
}

void NoteModifiers(Qt::KeyboardModifiers mods)
{
    std::lock_guard<std::mutex> g(g_keyLock);
    auto set = [](UINT vk, bool down) {
        // Only the held bit changes; the toggle bit is left to real presses in NoteKeyIn.
        g_keys[vk] = static_cast<BYTE>(down ? (g_keys[vk] | 0x80) : (g_keys[vk] & ~0x80));
    };
    set(VK_SHIFT, mods & Qt::ShiftModifier);
    set(VK_CONTROL, mods & Qt::ControlModifier);
    set(VK_MENU, mods & Qt::AltModifier);
    FollowKeyboardLocked();
}

HWND CaptureWindow() { return t_capture; }

} // namespace kobu::ui

using namespace kobu::ui;

SHORT GetKeyState(int nVirtKey)
{
    std::lock_guard<std::mutex> g(g_keyLock);
    const BYTE k = g_taken[static_cast<UINT>(nVirtKey) & 0xFF];
    // A held key gives a negative value, which is what tests such as GetKeyState(VK_SHIFT) < 0
    // rely on. The table value 0x81 becomes 0xFF81, held and toggled.
    return static_cast<SHORT>(((k & 0x80) ? 0xFF80 : 0) | (k & 0x01));
}

SHORT GetAsyncKeyState(int vKey)
{
    std::lock_guard<std::mutex> g(g_keyLock);
    // Reads the latest keyboard state, ahead of messages still in the queue, and reports the held
    // bit alone.
    return static_cast<SHORT>((g_keys[static_cast<UINT>(vKey) & 0xFF] & 0x80) ? 0x8000 : 0);
}

BOOL GetKeyboardState(PBYTE lpKeyState)
{
    if (!lpKeyState)
        return FALSE;
    std::lock_guard<std::mutex> g(g_keyLock);
    std::memcpy(lpKeyState, g_taken.data(), 256);
    return TRUE;
}

UINT MapVirtualKey(UINT uCode, UINT uMapType)
{
    // MAPVK_VK_TO_CHAR (2): the unshifted character of a key.
    if (uMapType == 2) {
        // The virtual keys of digits and letters equal their ASCII codes, letters in upper case,
        // so the code is already the answer.
        if ((uCode >= '0' && uCode <= '9') || (uCode >= 'A' && uCode <= 'Z'))
            return uCode;
        if (uCode == VK_SPACE)
            return ' ';
    }
    return 0;
}

BOOL GetCursorPos(LPPOINT lpPoint)
{
    if (!lpPoint)
        return FALSE;
    const QPoint p = QCursor::pos();
    *lpPoint = POINT{p.x(), p.y()};
    return TRUE;
}

BOOL SetCursorPos(int x, int y)
{
    QCursor::setPos(x, y);
    return TRUE;
}

// In milliseconds; 500 is used while there is no application object.
UINT GetDoubleClickTime() { return qApp ? static_cast<UINT>(QApplication::doubleClickInterval()) : 500; }

HWND SetCapture(HWND hwnd)
{
    HWND old = t_capture;
    if (old == hwnd)
        return old;
    if (QWidget* w = ClientOf(old))
        w->releaseMouse();
    // Recorded before WM_CAPTURECHANGED is sent, so a handler that calls GetCapture already sees
    // the new window.
    t_capture = hwnd;
    if (old && IsWindow(old))
        SendMessage(old, WM_CAPTURECHANGED, 0, reinterpret_cast<LPARAM>(hwnd));
    if (QWidget* w = ClientOf(hwnd)) {
        QWidget* grabber = w;
        // In a scroll area the mouse events arrive at the viewport, so that widget has to do the
        // grabbing.
        if (auto* area = qobject_cast<QAbstractScrollArea*>(w))
            grabber = area->viewport();
        grabber->grabMouse();
    }
    return old;
}

BOOL ReleaseCapture()
{
    HWND old = t_capture;
    if (!old)
        return TRUE;
    // Cleared first, so a handler of WM_CAPTURECHANGED finds no capture, and a nested call returns
    // at once.
    t_capture = nullptr;
    if (QWidget* w = ClientOf(old)) {
        w->releaseMouse();
        if (auto* area = qobject_cast<QAbstractScrollArea*>(w))
            area->viewport()->releaseMouse();
    }
    if (IsWindow(old))
        SendMessage(old, WM_CAPTURECHANGED, 0, 0);
    return TRUE;
}

HWND GetCapture()
{
    // A window destroyed while it had the capture is forgotten here.
    if (t_capture && !IsWindow(t_capture))
        t_capture = nullptr;
    return t_capture;
}

BOOL TrackMouseEvent(LPTRACKMOUSEEVENT t)
{
    if (!t || t->cbSize < sizeof(TRACKMOUSEEVENT))
        return FALSE;
    HostedWindow* host = HostOf(t->hwndTrack);
    // A query fills in the caller's structure and changes no tracking.
    if (t->dwFlags & TME_QUERY) {
        if (!host)
            return FALSE;
        t->dwFlags = (host->trackHover ? TME_HOVER : 0) | (host->trackLeave ? TME_LEAVE : 0);
        t->dwHoverTime = host->hoverTime;
        return TRUE;
    }
    if (!host)
        return FALSE;
    // Cancels only the kinds named in the flags; the other stays in force.
    if (t->dwFlags & TME_CANCEL) {
        if (t->dwFlags & TME_HOVER) {
            host->trackHover = false;
            if (host->hoverTimer)
                host->hoverTimer->stop();
        }
        if (t->dwFlags & TME_LEAVE)
            host->trackLeave = false;
        return TRUE;
    }
    if (t->dwFlags & TME_LEAVE) {
        host->trackLeave = true;
        // With the pointer already outside, no leaving could be noticed later, so the message is
        // posted at once and the request is used up.
        if (host->client && !host->client->underMouse() && !host->pointerInside) {
            host->trackLeave = false;
            PostMessage(host->hwnd, WM_MOUSELEAVE, 0, 0);
        }
    }
    if (t->dwFlags & TME_HOVER) {
        host->trackHover = true;
        // The default is 400 ms. A time of 0 is raised to 1.
        host->hoverTime = t->dwHoverTime == HOVER_DEFAULT ? 400 : std::max<DWORD>(t->dwHoverTime, 1);
        if (host->client) {
            if (!host->hoverTimer) {
                // The client widget owns the timer, which is made once and restarted for later
                // requests.
                host->hoverTimer = new QTimer(host->client);
                host->hoverTimer->setSingleShot(true);
                HWND hwnd = host->hwnd;
                // Captures the handle and not the host, and looks the host up when the timer
                // fires, since the window may be gone by then.
                QObject::connect(host->hoverTimer, &QTimer::timeout, [hwnd] {
                    HostedWindow* h = HostOf(hwnd);
                    if (!h || !h->trackHover || !h->client)
                        return;
                    // One request yields one WM_MOUSEHOVER; the program has to ask again for the
                    // next.
                    h->trackHover = false;
                    const QPoint p = h->client->mapFromGlobal(QCursor::pos());
                    PostMessage(hwnd, WM_MOUSEHOVER, MouseKeyState(QApplication::mouseButtons(), QApplication::keyboardModifiers()),
                                MAKELPARAM(p.x(), p.y()));
                });
            }
            host->hoverTimer->start(static_cast<int>(host->hoverTime));
        }
    }
    return TRUE;
}

BOOL _TrackMouseEvent(LPTRACKMOUSEEVENT t) { return TrackMouseEvent(t); }

BOOL DragDetect(HWND hwnd, POINT pt)
{
    // Watches the queue's mouse messages of the window until the button is released.
    const int dx = GetSystemMetrics(SM_CXDRAG), dy = GetSystemMetrics(SM_CYDRAG);
    // With the capture, moves outside the window are seen too.
    SetCapture(hwnd);
    MSG msg;
    BOOL result = FALSE;
    for (;;) {
        if (!GetMessage(&msg, nullptr, 0, 0)) {
            PostQuitMessage(static_cast<int>(msg.wParam));
            break;
        }
        if (msg.message == WM_MOUSEMOVE && msg.hwnd == hwnd) {
            POINT p{GET_X_LPARAM(msg.lParam), GET_Y_LPARAM(msg.lParam)};
            // The moves come in client coordinates while pt is on the screen, so they are
            // converted before comparing.
            ClientToScreen(hwnd, &p);
            // The distance must exceed the limit on one axis: with a limit of 4, moving 4 pixels
            // is still a click and 5 is a drag.
            if (std::abs(p.x - pt.x) > dx || std::abs(p.y - pt.y) > dy) {
                result = TRUE;
                break;
            }
        } else if (msg.message == WM_LBUTTONUP || msg.message == WM_RBUTTONUP || msg.message == WM_KEYDOWN) {
            // The message that ends the wait is not dispatched, and the result stays FALSE.
            break;
        } else {
            // Everything else is handled as usual, so the program goes on painting and running its
            // timers during the wait.
            TranslateMessage(&msg);
            DispatchMessage(&msg);
        }
    }
    ReleaseCapture();
    return result;
}

// ---------------------------------------------------------------------------------------------
// Dropped files

HDROP KobuMakeDrop(const std::vector<std::string>& files, POINT point, bool inClient)
{
    auto* d = new Drop{files, point, inClient};
    return reinterpret_cast<HDROP>(d);
}

void DragAcceptFiles(HWND hWnd, BOOL fAccept)
{
    EnsureUi();
    HostedWindow* host = HostOf(hWnd);
    if (!host)
        return;
    // The flag is what AcceptingWindow tests; the style bit below keeps the setting visible to the
    // program.
    host->acceptFiles = fAccept != FALSE;
    const LONG ex = GetWindowLong(hWnd, GWL_EXSTYLE);
    SetWindowLong(hWnd, GWL_EXSTYLE, fAccept ? (ex | static_cast<LONG>(WS_EX_ACCEPTFILES)) : (ex & ~static_cast<LONG>(WS_EX_ACCEPTFILES)));
    if (host->client) {
        host->client->setAcceptDrops(fAccept != FALSE);
        // Drags over a scroll area arrive at its viewport, which needs the setting as well.
        if (auto* area = qobject_cast<QAbstractScrollArea*>(host->client.data()))
            area->viewport()->setAcceptDrops(fAccept != FALSE);
    }
}

UINT DragQueryFile(HDROP hDrop, UINT iFile, LPTSTR lpszFile, UINT cch)
{
    auto* d = reinterpret_cast<Drop*>(hDrop);
    if (!d)
        return 0;
    // Three uses share this call: this index asks for the number of files, a null buffer asks for
    // the length without the closing zero, and otherwise the name is copied.
    if (iFile == 0xFFFFFFFFu)
        return static_cast<UINT>(d->files.size());
    if (iFile >= d->files.size())
        return 0;
    const std::string& f = d->files[iFile];
    if (!lpszFile)
        return static_cast<UINT>(f.size());
    if (cch == 0)
        return 0;
    // One byte is kept for the closing zero: "/tmp/a.txt" with cch 6 yields "/tmp/" and returns 5.
    // To get a whole name, the buffer needs its length plus one.
    const size_t n = std::min<size_t>(f.size(), cch - 1);
    std::memcpy(lpszFile, f.data(), n);
    lpszFile[n] = 0;
    return static_cast<UINT>(n);
}

BOOL DragQueryPoint(HDROP hDrop, LPPOINT ppt)
{
    auto* d = reinterpret_cast<Drop*>(hDrop);
    if (!d || !ppt)
        return FALSE;
    *ppt = d->point;
    // The point is filled in either way; the result says whether it lay inside the client area.
    return d->inClient ? TRUE : FALSE;
}

// After this the handle is dead and the other drop calls must not use it. A null handle does
// nothing.
void DragFinish(HDROP hDrop) { delete reinterpret_cast<Drop*>(hDrop); }
