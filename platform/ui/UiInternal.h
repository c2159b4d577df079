#pragma once
// Inside the windows layer: the object each window carries (its widget, picture, invalid area,
// pending input) and the base of the control classes.

#include "ui/CommCtrl.h"

#include <QEvent>
#include <QCursor>
#include <QImage>
#include <QPointer>
#include <QRegion>
#include <QWidget>

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

class QMenuBar;
class QPainter;
class QPaintEvent;
class QTimer;

namespace kobu::ui {

class Control;
class HostedWindow;

// Runs once per process (and once on the thread of the QApplication): window classes, hooks of
// the message core and of the drawing layer, the message pump of Qt's loop.
void EnsureUi();
bool IsGuiThread();
bool HaveWidgets();

// An input event of Qt kept until its message is dispatched.
struct PendingInput {
    UINT message = 0;
    WPARAM wParam = 0;
    LPARAM lParam = 0;
    QPointer<QObject> target;
    std::unique_ptr<QEvent> event;
    LPARAM serial = 0;   // of the queued message and the key state when it was queued
};

// What a widget of a control class offers the control: Qt's own painting.
class NativePainter {
public:
    virtual ~NativePainter() = default;
    virtual void NativePaint(QPaintEvent* e) = 0;
    HostedWindow* host = nullptr;   // null once the window ended
};

class HostedWindow final : public KobuWindowHost {
public:
    explicit HostedWindow(HWND hwnd);
    ~HostedWindow() override;

    LRESULT DefaultProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) override;
    void WindowDestroyed(HWND hwnd) override;

    // The client widget's size and position became known or changed: WM_SIZE, WM_MOVE.
    void ReportGeometry();
    void SendGeometry();
    // Makes the picture as large as the client area, keeping what it held.
    std::shared_ptr<QImage> Surface();
    void Invalidate(const QRegion& region, bool erase);
    // Called by the widget's paint event: sends WM_PAINT when needed; true when the window's picture
    // is to be shown (false: let Qt paint the control).
    bool RoutePaint(QPaintEvent* e, bool nativeAvailable);
    void ShowPicture(QPaintEvent* e);
    void DrawChildFrame(QPainter& p);
    bool Subclassed() const;
    // The input event stored for this message, handed to Qt now.
    bool ReplayInput(UINT message, WPARAM wParam, LPARAM lParam);
    void DropStaleInput();
    void SetMenuBar(HMENU menu);
    void LayoutFrame();
    void FinishCreation();

    HWND hwnd;
    DWORD threadId = 0;
    QPointer<QWidget> frame;    // the Qt window of a top-level window, else the client
    QPointer<QWidget> client;   // children and the picture live here
    QPointer<QMenuBar> menuBar;
    std::unique_ptr<Control> control;
    NativePainter* native = nullptr;
    WNDPROC classProc = nullptr;
    bool topLevel = false;
    bool live = false;          // creation has finished: widget events become messages
    bool dialog = false;
    bool desktop = false;
    bool borrowedWidget = false;   // the widget belongs to another window's widget

    HBRUSH classBrush = nullptr;
    HCURSOR classCursor = nullptr;
    UINT classStyle = 0;

    std::shared_ptr<QImage> surface;
    QRegion invalid;
    bool erase = false;
    QPaintEvent* currentPaint = nullptr;
    bool nativePainted = false;
    bool picturePainted = false;
    int paintDepth = 0;

    std::deque<PendingInput> pending;

    QSize lastSize{-1, -1};
    QPoint lastPos{INT_MIN, INT_MIN};
    int lastSizeKind = -1;
    bool reportingGeometry = false;   // inside its WM_SIZE/WM_MOVE
    bool geometryChangedMeanwhile = false;
    bool acceptFiles = false;
    HMENU menu = nullptr;
    HMENU systemMenu = nullptr;
    HICON icons[3] = {};
    HFONT font = nullptr;
    bool trackLeave = false;
    bool trackHover = false;
    UINT hoverTime = 400;
    QTimer* hoverTimer = nullptr;
    bool pointerInside = false;
    std::map<std::string, HANDLE> props;
    QRect headless;   // the window's rectangle (parent client or screen) when it has no widget
    bool minMaxAsked = false;

    // Dialogs.
    bool modal = false;
    bool ended = false;
    INT_PTR result = 0;
    HWND lastFocus = nullptr;
    int baseX = 6;   // dialog base units
    int baseY = 13;
};

HostedWindow* HostOf(HWND hwnd);
// The window whose widget (or a widget inside it) this is.
HostedWindow* HostOfObject(QObject* object);
HWND HwndOfObject(QObject* object);
QWidget* ClientOf(HWND hwnd);
QWidget* FrameOf(HWND hwnd);

// The control classes: one object per window of the class, made by a factory registered with
// the class name. Proc is the class's window procedure.
class Control {
public:
    explicit Control(HostedWindow& host) : host(host) {}
    virtual ~Control() = default;
    // The widget, parented to the parent's client widget; null for a control without one.
    virtual QWidget* CreateWidget(QWidget* parent, const CREATESTRUCT& cs) = 0;
    virtual LRESULT Proc(UINT message, WPARAM wParam, LPARAM lParam);
    // Called after WM_SETFONT: the widget takes the font.
    virtual void FontChanged() {}
    // The window's creation has finished.
    virtual void Created() {}
    // Qt's handling of an input message (see ui/WinUser.h).
    virtual LRESULT DefaultInput(UINT message, WPARAM wParam, LPARAM lParam);

    HWND Hwnd() const { return host.hwnd; }
    HWND Parent() const { return GetParent(host.hwnd); }
    DWORD Style() const { return static_cast<DWORD>(GetWindowLong(host.hwnd, GWL_STYLE)); }
    DWORD ExStyle() const { return static_cast<DWORD>(GetWindowLong(host.hwnd, GWL_EXSTYLE)); }
    UINT Id() const { return static_cast<UINT>(GetWindowLongPtr(host.hwnd, GWLP_ID)); }
    QWidget* Widget() const { return host.client; }
    // WM_COMMAND with the code to the parent.
    void Command(UINT code);
    // WM_NOTIFY to the parent (the header's window, id and code are filled in).
    LRESULT Notify(NMHDR* hdr, UINT code);
    // A custom-draw stage sent to the parent.
    LRESULT CustomDraw(NMCUSTOMDRAW& cd, DWORD stage, HDC hdc, const RECT& rc, DWORD_PTR item, UINT state,
                       LPARAM lParam);

    HostedWindow& host;
    bool notifying = false;   // changes made by messages do not notify
};

using ControlFactory = std::function<std::unique_ptr<Control>(HostedWindow&)>;
void RegisterControlClass(const char* className, ControlFactory factory, UINT classStyle = CS_DBLCLKS,
                          int wndExtra = 0);
void RegisterStandardControls();
void RegisterCommonControls();

// The window procedure of every control class.
LRESULT ControlWndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

// Painting helpers.
struct WindowDc {
    HDC hdc = nullptr;
    HBITMAP bitmap = nullptr;
    std::shared_ptr<QImage> image;
};
// A device context drawing on a temporary picture (owner draw, custom draw); Finish deletes it.
class ScratchDc {
public:
    ScratchDc(HWND window, QSize size, const QImage* background = nullptr);
    ~ScratchDc();
    HDC hdc() const { return m_hdc; }
    const QImage& Image() const { return m_image; }
    // For painting on with Qt between drawing calls (the same memory).
    QImage& Picture() { return m_image; }

private:
    QImage m_image;
    HBITMAP m_bitmap = nullptr;
    HDC m_hdc = nullptr;
};

// Draws a picture onto a device context, scaled to w x h, with its alpha.
void DrawImageOnDc(HDC hdc, int x, int y, int w, int h, const QImage& image);
// An icon object over a picture (the picture is copied).
HICON MakeIcon(const QImage& image, bool cursor = false, QPoint hotspot = QPoint());
// The Qt cursor of a cursor handle.
QCursor CursorOf(HCURSOR cursor);

// Input helpers.
UINT VirtualKeyOf(int qtKey, Qt::KeyboardModifiers mods);
int QtKeyOf(UINT vk);
WPARAM MouseKeyState(Qt::MouseButtons buttons, Qt::KeyboardModifiers mods);
void NoteKey(UINT vk, bool down);
void NoteModifiers(Qt::KeyboardModifiers mods);
// Sets a key in the keyboard's state and in the state GetKeyState reports.
void SetKeyState(UINT vk, bool down);
// The queue's input-retrieved hook: the key state becomes the one the message was queued in.
void InputTaken(const MSG* msg, LPARAM serial);
bool IsInputMessage(UINT message);
// Synthesises a Qt event for an input message that has no stored event.
void SynthesizeInput(HostedWindow& host, UINT message, WPARAM wParam, LPARAM lParam);

// Text helpers.
QString ToQt(const char* text);
std::string FromQt(const QString& text);
// "&File" -> "&File" for Qt (mnemonics kept), or plain text without mnemonics.
QString MnemonicText(const char* text, bool keepMnemonic);
LRESULT CopyText(const std::string& text, WPARAM size, LPARAM buffer);

// Conversions.
QRect ToQRect(const RECT& rc);
RECT ToRect(const QRect& r);
QColor ToQColor(COLORREF c);
COLORREF ToColorRef(const QColor& c);
QImage IconImage(HICON icon);
QImage BitmapImage(HBITMAP bitmap);
QFont FontOf(HFONT font);

// Dialog base units of a font.
void BaseUnits(HFONT font, int& baseX, int& baseY);
// The dialog base units of a dialog table's font.
void TemplateBaseUnits(const KobuDialogTemplate* t, int& baseX, int& baseY);

// Menus.
void ShowSystemMenu(HWND hwnd);
// Opens the menu of the window's menu bar whose mnemonic is the letter (0: the first menu); false
// when the window has no such menu.
bool OpenMenuBar(HWND hwnd, UINT letter);
// The keys that open menus (Alt and a letter, F10, Alt+Space) reaching a window's default handling:
// the top-level window opens the menu. False for other keys.
bool MenuKey(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
void RefreshMenuBar(HWND hwnd);
int MenuBarHeight();

// The CBT hooks of the calling thread: whether it has any, and the call of its chain (0 without).
bool HaveCbtHooks();
LRESULT CallCbtHooks(int code, WPARAM wParam, LPARAM lParam);

// Focus and activation as the layer keeps them.
void NoteQtFocus(HWND hwnd);
void NoteActivation(HWND hwnd, bool active);
HWND CaptureWindow();
// Children in z-order (first is top), and top-level windows for a null parent.
std::vector<HWND> ChildrenOf(HWND parent);

// Modal loops: the depth of Qt-native modal loops on the thread (message boxes, file dialogs).
void EnterNativeModal();
void LeaveNativeModal();
// Processes Qt's pending events without waiting (input becomes queued messages).
void ProcessQtEvents();

// The CWnd layer hears of every window created (before WM_NCCREATE) to attach its objects.
using FrameworkCreateHook = void (*)(HWND hwnd, const CREATESTRUCT* cs);
void SetFrameworkCreateHook(FrameworkCreateHook hook);
// The framework's pre-translation of a message taken from the queue by the pump of Qt's loop.
using FrameworkPreTranslate = BOOL (*)(MSG* msg);
void SetFrameworkPreTranslate(FrameworkPreTranslate hook);
BOOL PreTranslate(MSG* msg);

// Tooltips: the tip of a window (the tooltip controls' tools), shown on Qt's tooltip event.
bool ShowToolTipFor(HWND hwnd, const QPoint& clientPos, const QPoint& globalPos);

} // namespace kobu::ui
