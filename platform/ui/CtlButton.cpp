// The "Button" control: push buttons, check boxes, radio buttons, group boxes, owner-drawn buttons.

#include "ui/CtlStandard.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>

namespace kobu::ui {

namespace {

// Implements the Win32 "Button" window class with Qt widgets. ButtonControl picks one widget from
// the type bits of the window style, answers button messages by reading or changing that widget,
// and turns Qt's clicked signal into BN_CLICKED. State flows both ways: the widget holds the
// check, pressed and focus state, while the window style holds the type, so style changes have to
// reach both. Painting starts in the widget's paintEvent, goes first to the hosted window, and
// reaches the button's own drawing if the window leaves it or a subclass passes WM_PAINT on.
class PushButton final : public HostedWidget<QPushButton> {
public:
    using HostedWidget::HostedWidget;
    // Kept in step with BS_OWNERDRAW by MakePush and SetStyle, so a button can change to or from
    // owner-draw while it exists.
    bool ownerDraw = false;

    // The button's own painting, also when a subclass's WM_PAINT passes on to the class.
    void NativePaint(QPaintEvent* e) override { PaintButton(e); }

protected:
    void paintEvent(QPaintEvent* e) override
    {
        if (!host || !host->live) {
            QPushButton::paintEvent(e);
            return;
        }
        // A true result means the paint event has been dealt with, so drawing again here would
        // cover it.
        if (host->RoutePaint(e, true))
            return;
        PaintButton(e);
    }

    // Clicks count over the whole control rectangle, whatever shape the style draws inside it.
    bool hitButton(const QPoint& pos) const override { return rect().contains(pos); }

    void PaintButton(QPaintEvent* e)
    {
        // Tested again because NativePaint enters here without passing through paintEvent.
        if (!host || !host->live) {
            QPushButton::paintEvent(e);
            return;
        }
        if (ownerDraw) {
            QStyleOptionButton o;
            initStyleOption(&o);
            UINT state = OwnerDrawState(o);
            // A checked push-like button is reported to the owner exactly like a pressed one.
            if (isDown() || isChecked())
                state |= ODS_SELECTED;
            if (isDefault())
                state |= ODS_DEFAULT;
            const QImage image = DrawItem(host->hwnd, ODT_BUTTON, 0, state, size(), 0, nullptr);
            QPainter(this).drawImage(0, 0, image);
            return;
        }
        // Custom draw: the parent may paint the whole button itself.
        NMCUSTOMDRAW cd{};
        // The parent draws into this scratch surface, not onto the widget. What it draws appears
        // only if it also returns CDRF_SKIPDEFAULT; otherwise the surface is dropped.
        ScratchDc dc(host->hwnd, size());
        UINT state = 0;
        if (isDown())
            state |= CDIS_SELECTED;
        if (!isEnabled())
            state |= CDIS_DISABLED;
        if (underMouse())
            state |= CDIS_HOT;
        if (hasFocus())
            state |= CDIS_FOCUS;
        // A local copy, because the parent's handler runs arbitrary code and host may be gone when
        // the first notification returns.
        HWND hwnd = host->hwnd;
        const RECT rc{0, 0, width(), height()};
        auto notify = [&](DWORD stage) {
            // Filled afresh for each stage, so whatever the parent wrote into the structure at
            // pre-erase does not carry over to pre-paint.
            cd = NMCUSTOMDRAW{};
            cd.hdr.hwndFrom = hwnd;
            cd.hdr.idFrom = static_cast<UINT_PTR>(GetWindowLongPtr(hwnd, GWLP_ID));
            cd.hdr.code = NM_CUSTOMDRAW;
            cd.dwDrawStage = stage;
            cd.hdc = dc.hdc();
            cd.rc = rc;
            cd.uItemState = state;
            return SendMessage(GetParent(hwnd), WM_NOTIFY, cd.hdr.idFrom, reinterpret_cast<LPARAM>(&cd));
        };
        const LRESULT erase = notify(CDDS_PREERASE);
        const LRESULT paint = host && IsWindow(hwnd) ? notify(CDDS_PREPAINT) : 0;
        // Either stage can claim the button: if erase returns 0 and paint returns CDRF_SKIPDEFAULT
        // (4), the combined value 4 still skips the default drawing.
        if ((erase | paint) & CDRF_SKIPDEFAULT) {
            QPainter(this).drawImage(0, 0, dc.Image());
            return;
        }
        QPushButton::paintEvent(e);
        PaintFocusFrame();
    }

    // The style's focus frame inside a button that has the keyboard, once the keyboard is used in
    // its window: the default button's border alone looks the same with the focus and without.
    void PaintFocusFrame()
    {
        if (!hasFocus())
            return;
        QStyleOptionButton button;
        initStyleOption(&button);
        QStyleOptionFocusRect frame;
        // Copies only the part both options share, including the state flags that tell the style
        // whether the keyboard has been used. The rectangle is then replaced by the focus
        // rectangle.
        frame.QStyleOption::operator=(button);
        frame.rect = style()->subElementRect(QStyle::SE_PushButtonFocusRect, &button, this);
        QPainter painter(this);
        style()->drawPrimitive(QStyle::PE_FrameFocusRect, &frame, &painter, this);
    }
};

template <class Base>
class CheckWidget final : public HostedWidget<Base> {
public:
    using HostedWidget<Base>::HostedWidget;
    DWORD type = BS_AUTOCHECKBOX;

protected:
    // The whole control takes clicks, not only the box and its text.
    bool hitButton(const QPoint& pos) const override { return this->rect().contains(pos); }
    // Qt calls this during a click before it emits clicked, so the new state is already in place
    // when Clicked notifies the parent.
    void nextCheckState() override
    {
        switch (type) {
        case BS_AUTOCHECKBOX:
            this->setChecked(!this->isChecked());
            break;
        case BS_AUTO3STATE:
            // Resolved at compile time because QRadioButton has no checkState; an ordinary if
            // would not compile for that instantiation.
            if constexpr (std::is_same_v<Base, QCheckBox>) {
                const Qt::CheckState s = this->checkState();
                // Successive clicks go from unchecked to checked, to indeterminate and back to
                // unchecked.
                this->setCheckState(s == Qt::Unchecked ? Qt::Checked : s == Qt::Checked ? Qt::PartiallyChecked : Qt::Unchecked);
            }
            break;
        case BS_AUTORADIOBUTTON:
            // A click never clears a radio button. Clearing the others in the group is left to
            // Clicked.
            this->setChecked(true);
            break;
        default:
            // The owner decides.
            break;
        }
    }
    void NativePaint(QPaintEvent* e) override
    {
        // The parent is asked for its colours before each paint, so a changed answer shows at the
        // next repaint.
        if (this->host && this->host->live)
            ApplyParentColors(this, this->host->hwnd, WM_CTLCOLORSTATIC);
        Base::paintEvent(e);
    }

protected:
    void paintEvent(QPaintEvent* e) override
    {
        if (this->host && this->host->live)
            ApplyParentColors(this, this->host->hwnd, WM_CTLCOLORSTATIC);
        HostedWidget<Base>::paintEvent(e);
    }
};

class ButtonControl final : public Control {
public:
    using Control::Control;

    QWidget* CreateWidget(QWidget* parent, const CREATESTRUCT& cs) override
    {
        // Must be set before MakePush, which reads it to choose default and owner-draw.
        m_type = static_cast<DWORD>(cs.style) & BS_TYPEMASK;
        const QString text = ToQt(cs.lpszName);
        QWidget* w = nullptr;
        switch (m_type) {
        case BS_CHECKBOX:
        case BS_AUTOCHECKBOX:
        case BS_3STATE:
        case BS_AUTO3STATE:
            if (cs.style & BS_PUSHLIKE) {
                // A push-like check box is a checkable push button, so m_check stays null and its
                // check state is read and set through m_push.
                w = MakePush(parent, text, cs.style);
                m_push->setCheckable(true);
            } else {
                auto* c = new CheckWidget<QCheckBox>(&host, text, parent);
                c->type = m_type;
                // This also decides whether SetCheck accepts BST_INDETERMINATE.
                c->setTristate(m_type == BS_3STATE || m_type == BS_AUTO3STATE);
                c->setLayoutDirection((cs.style & BS_LEFTTEXT) ? Qt::RightToLeft : Qt::LeftToRight);
                m_check = c;
                w = c;
            }
            break;
        case BS_RADIOBUTTON:
        case BS_AUTORADIOBUTTON: {
            auto* r = new CheckWidget<QRadioButton>(&host, text, parent);
            r->type = m_type;
            // Qt would group radio buttons by parent widget and refuse to uncheck the checked one.
            // Here groups follow WS_GROUP, and BM_SETCHECK must be able to clear any button.
            r->setAutoExclusive(false);
            r->setLayoutDirection((cs.style & BS_LEFTTEXT) ? Qt::RightToLeft : Qt::LeftToRight);
            m_radio = r;
            w = r;
            break;
        }
        case BS_GROUPBOX: {
            auto* g = new HostedWidget<QGroupBox>(&host, text, parent);
            // Lets clicks inside the frame through to the controls it surrounds, which are its
            // siblings and not its children.
            g->setAttribute(Qt::WA_TransparentForMouseEvents);
            g->setFocusPolicy(Qt::NoFocus);
            m_group = g;
            w = g;
            break;
        }
        default:
            w = MakePush(parent, text, cs.style);
            break;
        }
        // A group box is not a QAbstractButton, so the cast yields null and it sends no click
        // notifications.
        if (auto* b = qobject_cast<QAbstractButton*>(w))
            QObject::connect(b, &QAbstractButton::clicked, b, [this] { Clicked(); });
        return w;
    }

    LRESULT Proc(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        QAbstractButton* b = Button();
        switch (message) {
        case WM_SETTEXT:
            if (b)
                b->setText(ToQt(reinterpret_cast<const char*>(lParam)));
            else if (m_group)
                m_group->setTitle(ToQt(reinterpret_cast<const char*>(lParam)));
            // The widget only displays the text; DefWindowProc stores it as the window's text.
            return DefWindowProc(Hwnd(), message, wParam, lParam);
        case WM_SETFONT:
            if (Widget())
                Widget()->setFont(FontOf(reinterpret_cast<HFONT>(wParam)));
            return Control::Proc(message, wParam, lParam);
        case BM_GETCHECK:
            return CheckState();
        case BM_SETCHECK:
            SetCheck(static_cast<UINT>(wParam));
            return 0;
        case BM_GETSTATE: {
            // The check value and flags are combined: checked (1), pushed (4) and focused (8) give
            // 13.
            LRESULT s = CheckState();
            if (b && b->isDown())
                s |= BST_PUSHED;
            if (b && b->hasFocus())
                s |= BST_FOCUS;
            return s;
        }
        case BM_SETSTATE:
            // Changes only the pressed look; it neither toggles the check nor emits clicked.
            if (b)
                b->setDown(wParam != 0);
            return 0;
        case BM_SETSTYLE:
            SetStyle(static_cast<DWORD>(wParam));
            return 0;
        case BM_CLICK:
            if (b && b->isEnabled())
                b->click();
            return 0;
        case BM_GETIMAGE:
            return reinterpret_cast<LRESULT>(wParam == IMAGE_ICON ? static_cast<HANDLE>(m_icon) : m_bitmap);
        case BM_SETIMAGE: {
            // The previous handle goes back to the caller, and nothing here frees it. Icon and
            // bitmap have separate slots, but the widget shows whichever was set last.
            HANDLE old = wParam == IMAGE_ICON ? static_cast<HANDLE>(m_icon) : m_bitmap;
            if (wParam == IMAGE_ICON)
                m_icon = reinterpret_cast<HICON>(lParam);
            else
                m_bitmap = reinterpret_cast<HBITMAP>(lParam);
            if (b) {
                const QImage image = wParam == IMAGE_ICON ? IconImage(m_icon) : BitmapImage(m_bitmap);
                // A null image removes the picture from the button.
                b->setIcon(image.isNull() ? QIcon() : QIcon(QPixmap::fromImage(image)));
                if (!image.isNull())
                    b->setIconSize(image.size());
                if (Style() & (BS_ICON | BS_BITMAP))
                    b->setText(QString());
                b->update();
            }
            return reinterpret_cast<LRESULT>(old);
        }
        case BM_SETDONTCLICK:
            return 0;
        case WM_GETDLGCODE: {
            if (m_group)
                return DLGC_STATIC;
            if (m_radio)
                return DLGC_BUTTON | DLGC_RADIOBUTTON;
            // Push-like check boxes are checkable and so report plain DLGC_BUTTON, never a
            // default-button code.
            if (m_push && !m_push->isCheckable())
                return DLGC_BUTTON | (m_push->isDefault() ? DLGC_DEFPUSHBUTTON : DLGC_UNDEFPUSHBUTTON);
            return DLGC_BUTTON;
        }
        case WM_STYLECHANGED:
            if (wParam == static_cast<WPARAM>(GWL_STYLE))
                SetStyle(reinterpret_cast<STYLESTRUCT*>(lParam)->styleNew);
            return 0;
        case WM_SETFOCUS:
            if (Style() & BS_NOTIFY)
                Command(BN_SETFOCUS);
            return 0;
        case WM_KILLFOCUS:
            if (Style() & BS_NOTIFY)
                Command(BN_KILLFOCUS);
            return 0;
        case WM_LBUTTONDBLCLK:
            // A double click is a second click, and a double-click notification with BS_NOTIFY.
            Control::Proc(message, wParam, lParam);
            // Radio buttons send this notification even without BS_NOTIFY.
            if ((Style() & BS_NOTIFY) || m_radio)
                Command(BN_DOUBLECLICKED);
            return 0;
        default:
            return Control::Proc(message, wParam, lParam);
        }
    }

private:
    QWidget* MakePush(QWidget* parent, const QString& text, LONG style)
    {
        auto* p = new PushButton(&host, text, parent);
        // Otherwise Qt could make a focused button in a dialog the default; here only
        // BS_DEFPUSHBUTTON decides that.
        p->setAutoDefault(false);
        p->setDefault(m_type == BS_DEFPUSHBUTTON);
        p->ownerDraw = m_type == BS_OWNERDRAW;
        p->setFlat(style & BS_FLAT);
        m_push = p;
        return p;
    }

    // Returns null for a group box, so callers test the result.
    QAbstractButton* Button() const
    {
        if (m_push)
            return m_push;
        if (m_check)
            return m_check;
        return m_radio;
    }

    LRESULT CheckState() const
    {
        if (m_check) {
            const Qt::CheckState s = m_check->checkState();
            return s == Qt::Checked ? BST_CHECKED : s == Qt::PartiallyChecked ? BST_INDETERMINATE : BST_UNCHECKED;
        }
        if (m_radio)
            return m_radio->isChecked() ? BST_CHECKED : BST_UNCHECKED;
        if (m_push && m_push->isCheckable())
            return m_push->isChecked() ? BST_CHECKED : BST_UNCHECKED;
        return BST_UNCHECKED;
    }

    // Emits no clicked signal, so setting a check never sends BN_CLICKED. Indeterminate becomes
    // unchecked on anything but a three-state check box.
    void SetCheck(UINT check)
    {
        if (m_check)
            m_check->setCheckState(check == BST_CHECKED ? Qt::Checked
                                   : (check == BST_INDETERMINATE && m_check->isTristate()) ? Qt::PartiallyChecked
                                                                                          : Qt::Unchecked);
        else if (m_radio)
            m_radio->setChecked(check == BST_CHECKED);
        else if (m_push && m_push->isCheckable())
            m_push->setChecked(check == BST_CHECKED);
    }

    void SetStyle(DWORD style)
    {
        const DWORD type = style & BS_TYPEMASK;
        if (m_push) {
            m_push->setDefault(type == BS_DEFPUSHBUTTON);
            m_push->ownerDraw = type == BS_OWNERDRAW;
            m_push->update();
        }
        // Only changes among push, default and owner-draw types are written back to the window
        // style.
        if (m_type != type && (m_type <= BS_DEFPUSHBUTTON || m_type == BS_OWNERDRAW) &&
            (type <= BS_DEFPUSHBUTTON || type == BS_OWNERDRAW)) {
            const DWORD current = static_cast<DWORD>(GetWindowLong(Hwnd(), GWL_STYLE));
            // SetWindowLong sends WM_STYLECHANGED, which re-enters this method while m_type is
            // still old. The style already holds the new type by then, so this test ends the
            // recursion. For example, 0x50010000 with BS_DEFPUSHBUTTON becomes 0x50010001.
            if ((current & BS_TYPEMASK) != type)
                SetWindowLong(Hwnd(), GWL_STYLE, static_cast<LONG>((current & ~BS_TYPEMASK) | type));
        }
        m_type = type;
    }

    void Clicked()
    {
        if (m_radio && m_type == BS_AUTORADIOBUTTON) {
            // The other automatic radio buttons of the group lose their check.
            HWND hwnd = Hwnd();
            HWND parent = Parent();
            std::vector<HWND> siblings = ChildrenOf(parent);
            auto it = std::find(siblings.begin(), siblings.end(), hwnd);
            if (it != siblings.end()) {
                auto groupStart = it;
                // Walks back to the nearest WS_GROUP control, this button included, or to the
                // first child if there is none.
                while (groupStart != siblings.begin() && !(GetWindowLong(*groupStart, GWL_STYLE) & WS_GROUP))
                    --groupStart;
                for (auto jt = groupStart; jt != siblings.end(); ++jt) {
                    // The next WS_GROUP control starts another group. With A (WS_GROUP), B, C
                    // (WS_GROUP), a click on B clears A and stops at C.
                    if (jt != groupStart && (GetWindowLong(*jt, GWL_STYLE) & WS_GROUP))
                        break;
                    if (*jt == hwnd)
                        continue;
                    // A longer class name is cut to 15 characters and still cannot equal "Button".
                    char cls[16];
                    GetClassName(*jt, cls, sizeof cls);
                    if (QString::fromUtf8(cls).compare("Button", Qt::CaseInsensitive) == 0 &&
                        (GetWindowLong(*jt, GWL_STYLE) & BS_TYPEMASK) == BS_AUTORADIOBUTTON)
                        SendMessage(*jt, BM_SETCHECK, BST_UNCHECKED, 0);
                }
            }
        }
        // Sent last, so a handler that reads the group's checks finds them already updated.
        Command(BN_CLICKED);
    }

    DWORD m_type = BS_PUSHBUTTON;
    // CreateWidget sets exactly one of these four pointers, and the other methods tell the kind of
    // button by which one is not null.
    PushButton* m_push = nullptr;
    CheckWidget<QCheckBox>* m_check = nullptr;
    CheckWidget<QRadioButton>* m_radio = nullptr;
    QGroupBox* m_group = nullptr;
    HICON m_icon = nullptr;
    HBITMAP m_bitmap = nullptr;
};

} // namespace

std::unique_ptr<Control> NewButtonControl(HostedWindow& h) { return std::make_unique<ButtonControl>(h); }

} // namespace kobu::ui
