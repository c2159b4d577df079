// The standard controls: "Button", "Static", "Edit", "ComboBox", "ListBox" and "ScrollBar".

#include "ui/UiWidgets.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QSizeGrip>
#include <QStyleOptionComboBox>
#include <QStyledItemDelegate>
#include <QTextBlock>
#include <QValidator>

namespace kobu::ui {

namespace {

// The colours a parent gives a control through WM_CTLCOLORxxx; false when it gives the defaults.
bool ParentColors(HWND hwnd, UINT message, QColor& background, QColor& text)
{
    HWND parent = GetParent(hwnd);
    if (!parent)
        return false;
    ScratchDc dc(hwnd, QSize(1, 1));
    SetTextColor(dc.hdc(), GetSysColor(COLOR_WINDOWTEXT));
    auto brush = reinterpret_cast<HBRUSH>(SendMessage(parent, message, reinterpret_cast<WPARAM>(dc.hdc()),
                                                      reinterpret_cast<LPARAM>(hwnd)));
    const COLORREF textColor = GetTextColor(dc.hdc());
    text = ToQColor(textColor);
    if (!brush || brush == GetSysColorBrush(COLOR_BTNFACE) || brush == GetSysColorBrush(COLOR_WINDOW))
        return textColor != GetSysColor(COLOR_WINDOWTEXT);
    LOGBRUSH lb{};
    if (GetObject(brush, sizeof lb, &lb) && lb.lbStyle == BS_SOLID) {
        background = ToQColor(lb.lbColor);
        return true;
    }
    if (lb.lbStyle == BS_NULL) {
        background = Qt::transparent;
        return true;
    }
    return false;
}

void ApplyParentColors(QWidget* w, HWND hwnd, UINT message)
{
    QColor bg, fg;
    QPalette pal = w->palette();
    if (ParentColors(hwnd, message, bg, fg)) {
        if (bg.isValid()) {
            pal.setColor(QPalette::Window, bg);
            w->setAutoFillBackground(bg.alpha() != 0);
        }
        pal.setColor(QPalette::WindowText, fg);
        pal.setColor(QPalette::Text, fg);
        pal.setColor(QPalette::ButtonText, fg);
    } else {
        pal = QApplication::palette(w);
        w->setAutoFillBackground(false);
    }
    if (pal != w->palette())
        w->setPalette(pal);
}

UINT OwnerDrawState(const QStyleOption& o)
{
    UINT s = 0;
    if (o.state & QStyle::State_Selected)
        s |= ODS_SELECTED;
    if (!(o.state & QStyle::State_Enabled))
        s |= ODS_DISABLED | ODS_GRAYED;
    if (o.state & QStyle::State_HasFocus)
        s |= ODS_FOCUS;
    return s;
}

// Draws one owner-drawn item: WM_DRAWITEM to the parent with a device context on a picture.
QImage DrawItem(HWND hwnd, UINT type, UINT itemId, UINT state, QSize size, ULONG_PTR data, const QImage* background)
{
    ScratchDc dc(hwnd, size, background);
    DRAWITEMSTRUCT dis{};
    dis.CtlType = type;
    dis.CtlID = static_cast<UINT>(GetWindowLongPtr(hwnd, GWLP_ID));
    dis.itemID = itemId;
    dis.itemAction = ODA_DRAWENTIRE;
    dis.itemState = state;
    dis.hwndItem = hwnd;
    dis.hDC = dc.hdc();
    dis.rcItem = RECT{0, 0, size.width(), size.height()};
    dis.itemData = data;
    SetBkColor(dc.hdc(), GetSysColor(type == ODT_BUTTON ? COLOR_BTNFACE : COLOR_WINDOW));
    SetTextColor(dc.hdc(), GetSysColor(COLOR_WINDOWTEXT));
    SelectObject(dc.hdc(), reinterpret_cast<HGDIOBJ>(SendMessage(hwnd, WM_GETFONT, 0, 0)));
    SendMessage(GetParent(hwnd), WM_DRAWITEM, dis.CtlID, reinterpret_cast<LPARAM>(&dis));
    return dc.Image();
}

UINT MeasureItem(HWND hwnd, UINT type, UINT itemId, ULONG_PTR data, UINT fallback)
{
    MEASUREITEMSTRUCT mis{};
    mis.CtlType = type;
    mis.CtlID = static_cast<UINT>(GetWindowLongPtr(hwnd, GWLP_ID));
    mis.itemID = itemId;
    mis.itemHeight = fallback;
    mis.itemData = data;
    SendMessage(GetParent(hwnd), WM_MEASUREITEM, mis.CtlID, reinterpret_cast<LPARAM>(&mis));
    return mis.itemHeight ? mis.itemHeight : fallback;
}

std::string TextOf(LPARAM lParam) { return lParam ? reinterpret_cast<const char*>(lParam) : ""; }

// ---------------------------------------------------------------------------------------------
// Button

class PushButton final : public HostedWidget<QPushButton> {
public:
    using HostedWidget::HostedWidget;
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
        if (host->RoutePaint(e, true))
            return;
        PaintButton(e);
    }

    bool hitButton(const QPoint& pos) const override { return rect().contains(pos); }

    void PaintButton(QPaintEvent* e)
    {
        if (!host || !host->live) {
            QPushButton::paintEvent(e);
            return;
        }
        if (ownerDraw) {
            QStyleOptionButton o;
            initStyleOption(&o);
            UINT state = OwnerDrawState(o);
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
        HWND hwnd = host->hwnd;
        const RECT rc{0, 0, width(), height()};
        auto notify = [&](DWORD stage) {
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
        if ((erase | paint) & CDRF_SKIPDEFAULT) {
            QPainter(this).drawImage(0, 0, dc.Image());
            return;
        }
        QPushButton::paintEvent(e);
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
    void nextCheckState() override
    {
        switch (type) {
        case BS_AUTOCHECKBOX:
            this->setChecked(!this->isChecked());
            break;
        case BS_AUTO3STATE:
            if constexpr (std::is_same_v<Base, QCheckBox>) {
                const Qt::CheckState s = this->checkState();
                this->setCheckState(s == Qt::Unchecked ? Qt::Checked : s == Qt::Checked ? Qt::PartiallyChecked : Qt::Unchecked);
            }
            break;
        case BS_AUTORADIOBUTTON:
            this->setChecked(true);
            break;
        default:
            // The owner decides.
            break;
        }
    }
    void NativePaint(QPaintEvent* e) override
    {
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
        m_type = static_cast<DWORD>(cs.style) & BS_TYPEMASK;
        const QString text = ToQt(cs.lpszName);
        QWidget* w = nullptr;
        switch (m_type) {
        case BS_CHECKBOX:
        case BS_AUTOCHECKBOX:
        case BS_3STATE:
        case BS_AUTO3STATE:
            if (cs.style & BS_PUSHLIKE) {
                w = MakePush(parent, text, cs.style);
                m_push->setCheckable(true);
            } else {
                auto* c = new CheckWidget<QCheckBox>(&host, text, parent);
                c->type = m_type;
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
            r->setAutoExclusive(false);
            r->setLayoutDirection((cs.style & BS_LEFTTEXT) ? Qt::RightToLeft : Qt::LeftToRight);
            m_radio = r;
            w = r;
            break;
        }
        case BS_GROUPBOX: {
            auto* g = new HostedWidget<QGroupBox>(&host, text, parent);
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
            LRESULT s = CheckState();
            if (b && b->isDown())
                s |= BST_PUSHED;
            if (b && b->hasFocus())
                s |= BST_FOCUS;
            return s;
        }
        case BM_SETSTATE:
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
            HANDLE old = wParam == IMAGE_ICON ? static_cast<HANDLE>(m_icon) : m_bitmap;
            if (wParam == IMAGE_ICON)
                m_icon = reinterpret_cast<HICON>(lParam);
            else
                m_bitmap = reinterpret_cast<HBITMAP>(lParam);
            if (b) {
                const QImage image = wParam == IMAGE_ICON ? IconImage(m_icon) : BitmapImage(m_bitmap);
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
        p->setAutoDefault(false);
        p->setDefault(m_type == BS_DEFPUSHBUTTON);
        p->ownerDraw = m_type == BS_OWNERDRAW;
        p->setFlat(style & BS_FLAT);
        m_push = p;
        return p;
    }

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
        if (m_type != type && (m_type <= BS_DEFPUSHBUTTON || m_type == BS_OWNERDRAW) &&
            (type <= BS_DEFPUSHBUTTON || type == BS_OWNERDRAW)) {
            const DWORD current = static_cast<DWORD>(GetWindowLong(Hwnd(), GWL_STYLE));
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
                while (groupStart != siblings.begin() && !(GetWindowLong(*groupStart, GWL_STYLE) & WS_GROUP))
                    --groupStart;
                for (auto jt = groupStart; jt != siblings.end(); ++jt) {
                    if (jt != groupStart && (GetWindowLong(*jt, GWL_STYLE) & WS_GROUP))
                        break;
                    if (*jt == hwnd)
                        continue;
                    char cls[16];
                    GetClassName(*jt, cls, sizeof cls);
                    if (QString::fromUtf8(cls).compare("Button", Qt::CaseInsensitive) == 0 &&
                        (GetWindowLong(*jt, GWL_STYLE) & BS_TYPEMASK) == BS_AUTORADIOBUTTON)
                        SendMessage(*jt, BM_SETCHECK, BST_UNCHECKED, 0);
                }
            }
        }
        Command(BN_CLICKED);
    }

    DWORD m_type = BS_PUSHBUTTON;
    PushButton* m_push = nullptr;
    CheckWidget<QCheckBox>* m_check = nullptr;
    CheckWidget<QRadioButton>* m_radio = nullptr;
    QGroupBox* m_group = nullptr;
    HICON m_icon = nullptr;
    HBITMAP m_bitmap = nullptr;
};

// ---------------------------------------------------------------------------------------------
// Static

class StaticLabel final : public HostedWidget<QLabel> {
public:
    using HostedWidget::HostedWidget;
    DWORD style = 0;
    QString fullText;

    void NativePaint(QPaintEvent* e) override { PaintStatic(e); }

protected:
    void paintEvent(QPaintEvent* e) override
    {
        if (!host || !host->live) {
            QLabel::paintEvent(e);
            return;
        }
        if (host->RoutePaint(e, true))
            return;
        PaintStatic(e);
    }

    void PaintStatic(QPaintEvent* e)
    {
        if (!host || !host->live) {
            QLabel::paintEvent(e);
            return;
        }
        const DWORD type = style & SS_TYPEMASK;
        if (type == SS_OWNERDRAW) {
            QStyleOption o;
            o.initFrom(this);
            const QImage image = DrawItem(host->hwnd, ODT_STATIC, 0, OwnerDrawState(o), size(), 0, nullptr);
            QPainter(this).drawImage(0, 0, image);
            return;
        }
        if (type <= SS_RIGHT || type == SS_SIMPLE || type == SS_LEFTNOWORDWRAP)
            ApplyParentColors(this, host->hwnd, WM_CTLCOLORSTATIC);
        if ((style & SS_ELLIPSISMASK) && pixmap().isNull()) {
            QPainter p(this);
            const Qt::TextElideMode mode = (style & SS_ELLIPSISMASK) == SS_PATHELLIPSIS ? Qt::ElideMiddle : Qt::ElideRight;
            p.setPen(palette().color(QPalette::WindowText));
            p.drawText(contentsRect(), static_cast<int>(alignment()), fontMetrics().elidedText(text(), mode, contentsRect().width()));
            return;
        }
        QLabel::paintEvent(e);
    }
};

class StaticControl final : public Control {
public:
    using Control::Control;

    QWidget* CreateWidget(QWidget* parent, const CREATESTRUCT& cs) override
    {
        auto* l = new StaticLabel(&host, parent);
        m_label = l;
        ApplyStyle(static_cast<DWORD>(cs.style), cs.dwExStyle);
        SetText(cs.lpszName && !IS_INTRESOURCE(cs.lpszName) ? cs.lpszName : "");
        return l;
    }

    LRESULT Proc(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        switch (message) {
        case WM_SETTEXT:
            SetText(TextOf(lParam).c_str());
            return DefWindowProc(Hwnd(), message, wParam, lParam);
        case WM_SETFONT:
            m_label->setFont(FontOf(reinterpret_cast<HFONT>(wParam)));
            return Control::Proc(message, wParam, lParam);
        case STM_SETICON:
        case STM_SETIMAGE: {
            const bool icon = message == STM_SETICON || wParam == IMAGE_ICON || wParam == IMAGE_CURSOR;
            HANDLE handle = message == STM_SETICON ? reinterpret_cast<HANDLE>(wParam) : reinterpret_cast<HANDLE>(lParam);
            HANDLE old = m_image;
            m_image = handle;
            m_imageIsIcon = icon;
            const QImage image = icon ? IconImage(static_cast<HICON>(handle)) : BitmapImage(static_cast<HBITMAP>(handle));
            m_label->setPixmap(image.isNull() ? QPixmap() : QPixmap::fromImage(image));
            if (!(Style() & SS_CENTERIMAGE) && !image.isNull() && !(Style() & SS_REALSIZECONTROL))
                SetWindowPos(Hwnd(), nullptr, 0, 0, image.width(), image.height(), SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
            return reinterpret_cast<LRESULT>(old);
        }
        case STM_GETICON:
            return m_imageIsIcon ? reinterpret_cast<LRESULT>(m_image) : 0;
        case STM_GETIMAGE:
            return reinterpret_cast<LRESULT>(m_image);
        case WM_STYLECHANGED:
            if (wParam == static_cast<WPARAM>(GWL_STYLE) || wParam == static_cast<WPARAM>(GWL_EXSTYLE))
                ApplyStyle(Style(), ExStyle());
            return 0;
        case WM_GETDLGCODE:
            return DLGC_STATIC;
        case WM_NCHITTEST:
            return (Style() & SS_NOTIFY) ? HTCLIENT : HTTRANSPARENT;
        case WM_LBUTTONDOWN:
            Control::Proc(message, wParam, lParam);
            if (Style() & SS_NOTIFY)
                Command(STN_CLICKED);
            return 0;
        case WM_LBUTTONDBLCLK:
            Control::Proc(message, wParam, lParam);
            if (Style() & SS_NOTIFY)
                Command(STN_DBLCLK);
            return 0;
        case WM_ENABLE:
            if (Style() & SS_NOTIFY)
                Command(wParam ? STN_ENABLE : STN_DISABLE);
            return 0;
        default:
            return Control::Proc(message, wParam, lParam);
        }
    }

private:
    void SetText(const char* text)
    {
        m_label->fullText = ToQt(text);
        m_label->setText((Style() & SS_NOPREFIX) ? ToQt(text) : MnemonicText(text, false));
    }

    void ApplyStyle(DWORD style, DWORD ex)
    {
        m_label->style = style;
        const DWORD type = style & SS_TYPEMASK;
        Qt::Alignment align = Qt::AlignTop;
        if (style & SS_CENTERIMAGE)
            align = Qt::AlignVCenter;
        if (type == SS_CENTER)
            align |= Qt::AlignHCenter;
        else if (type == SS_RIGHT || (style & SS_RIGHTJUST))
            align |= Qt::AlignRight;
        else
            align |= Qt::AlignLeft;
        if ((type == SS_ICON || type == SS_BITMAP) && (style & SS_CENTERIMAGE))
            align = Qt::AlignCenter;
        m_label->setAlignment(align);
        m_label->setWordWrap(type == SS_LEFT || type == SS_CENTER || type == SS_RIGHT);
        m_label->setTextFormat(Qt::PlainText);
        m_label->setFrameStyle(QFrame::NoFrame);
        switch (type) {
        case SS_ETCHEDHORZ: m_label->setFrameStyle(QFrame::HLine | QFrame::Sunken); break;
        case SS_ETCHEDVERT: m_label->setFrameStyle(QFrame::VLine | QFrame::Sunken); break;
        case SS_ETCHEDFRAME: m_label->setFrameStyle(QFrame::Box | QFrame::Sunken); break;
        case SS_BLACKFRAME:
        case SS_GRAYFRAME:
        case SS_WHITEFRAME: m_label->setFrameStyle(QFrame::Box | QFrame::Plain); break;
        default: break;
        }
        if (type == SS_BLACKRECT || type == SS_GRAYRECT || type == SS_WHITERECT) {
            QPalette pal = m_label->palette();
            pal.setColor(QPalette::Window, ToQColor(GetSysColor(type == SS_BLACKRECT ? COLOR_3DDKSHADOW
                                                                : type == SS_GRAYRECT ? COLOR_3DSHADOW
                                                                                      : COLOR_3DHIGHLIGHT)));
            m_label->setPalette(pal);
            m_label->setAutoFillBackground(true);
        }
        if ((style & SS_SUNKEN) || (ex & (WS_EX_STATICEDGE | WS_EX_CLIENTEDGE)))
            m_label->setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
        if (style & WS_BORDER)
            m_label->setFrameStyle(QFrame::Box | QFrame::Plain);
        m_label->setAttribute(Qt::WA_TransparentForMouseEvents, !(style & SS_NOTIFY));
        m_label->setFocusPolicy(Qt::NoFocus);
    }

    StaticLabel* m_label = nullptr;
    HANDLE m_image = nullptr;
    bool m_imageIsIcon = false;
};

// ---------------------------------------------------------------------------------------------
// Edit

class EditControl;

class LimitValidator final : public QValidator {
public:
    LimitValidator(QLineEdit* edit, EditControl* control) : QValidator(edit), m_edit(edit), m_control(control) {}
    State validate(QString& input, int& pos) const override;
    int limit = 30000;
    bool numbers = false;
    int caseMode = 0;   // 1 upper, 2 lower

private:
    QLineEdit* m_edit;
    EditControl* m_control;
};

class EditControl final : public Control {
public:
    using Control::Control;

    QWidget* CreateWidget(QWidget* parent, const CREATESTRUCT& cs) override
    {
        const DWORD style = static_cast<DWORD>(cs.style);
        const QString text = ToQt(cs.lpszName && !IS_INTRESOURCE(cs.lpszName) ? cs.lpszName : "");
        const bool frame = (style & WS_BORDER) || (cs.dwExStyle & (WS_EX_CLIENTEDGE | WS_EX_STATICEDGE));
        if (style & ES_MULTILINE) {
            auto* e = new HostedWidget<QPlainTextEdit>(&host, parent);
            e->setPlainText(text);
            e->setReadOnly(style & ES_READONLY);
            e->setLineWrapMode((style & (ES_AUTOHSCROLL | WS_HSCROLL)) ? QPlainTextEdit::NoWrap : QPlainTextEdit::WidgetWidth);
            e->setVerticalScrollBarPolicy((style & WS_VSCROLL) ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
            e->setHorizontalScrollBarPolicy((style & WS_HSCROLL) ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
            if (!frame)
                e->setFrameStyle(QFrame::NoFrame);
            e->setTabChangesFocus(true);
            QObject::connect(e, &QPlainTextEdit::textChanged, e, [this] { Changed(); });
            m_multi = e;
            return e;
        }
        auto* e = new HostedWidget<QLineEdit>(&host, text, parent);
        e->setFrame(frame);
        e->setReadOnly(style & ES_READONLY);
        e->setMaxLength(32767);
        if (style & ES_PASSWORD)
            e->setEchoMode(QLineEdit::Password);
        e->setAlignment((style & ES_CENTER) ? Qt::AlignHCenter : (style & ES_RIGHT) ? Qt::AlignRight : Qt::AlignLeft);
        m_validator = new LimitValidator(e, this);
        m_validator->numbers = style & ES_NUMBER;
        m_validator->caseMode = (style & ES_UPPERCASE) ? 1 : (style & ES_LOWERCASE) ? 2 : 0;
        e->setValidator(m_validator);
        QObject::connect(e, &QLineEdit::textEdited, e, [this] { Changed(); });
        m_line = e;
        return e;
    }

    void MaxText() { Command(EN_MAXTEXT); }

    LRESULT Proc(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        switch (message) {
        case WM_SETTEXT: {
            const QString text = ToQt(reinterpret_cast<const char*>(lParam));
            notifying = true;
            if (m_line)
                m_line->setText(text);
            else
                m_multi->setPlainText(text);
            notifying = false;
            DefWindowProc(Hwnd(), message, wParam, lParam);
            if (m_line) {
                m_line->setModified(false);
                Command(EN_UPDATE);
                Command(EN_CHANGE);
            } else {
                m_multi->document()->setModified(false);
            }
            return TRUE;
        }
        case WM_GETTEXT:
            return CopyText(FromQt(Text()), wParam, lParam);
        case WM_GETTEXTLENGTH:
            return static_cast<LRESULT>(FromQt(Text()).size());
        case WM_SETFONT:
            Widget()->setFont(FontOf(reinterpret_cast<HFONT>(wParam)));
            return Control::Proc(message, wParam, lParam);
        case WM_CHAR: {
            const auto code = static_cast<char32_t>(wParam);
            if (code >= 0x20 && code != 0x7F && Text().size() - SelectedLength() >= m_limit) {
                MaxText();
                MessageBeep(0);
                return 0;
            }
            return Control::Proc(message, wParam, lParam);
        }
        case EM_LIMITTEXT:
            m_limit = wParam ? static_cast<int>(std::min<WPARAM>(wParam, 0x7FFFFFFE)) : (m_line ? 0x7FFFFFFE : 0x7FFFFFFE);
            if (m_validator)
                m_validator->limit = m_limit;
            return 0;
        case EM_GETLIMITTEXT:
            return m_limit;
        case EM_SETSEL: {
            const int len = static_cast<int>(Text().size());
            int start = static_cast<int>(static_cast<LONG>(wParam)), end = static_cast<int>(static_cast<LONG>(lParam));
            if (start < 0) {
                Deselect();
                return 0;
            }
            if (end < 0 || end > len)
                end = len;
            start = std::min(start, len);
            Select(start, end);
            return 0;
        }
        case EM_GETSEL: {
            int start, end;
            Selection(start, end);
            if (wParam)
                *reinterpret_cast<DWORD*>(wParam) = static_cast<DWORD>(start);
            if (lParam)
                *reinterpret_cast<DWORD*>(lParam) = static_cast<DWORD>(end);
            return MAKELRESULT(std::min(start, 0xFFFF), std::min(end, 0xFFFF));
        }
        case EM_REPLACESEL: {
            const QString text = ToQt(reinterpret_cast<const char*>(lParam));
            notifying = !m_line;
            if (m_line)
                m_line->insert(text);
            else
                m_multi->insertPlainText(text);
            notifying = false;
            Command(EN_UPDATE);
            Command(EN_CHANGE);
            return 0;
        }
        case EM_SETREADONLY: {
            if (m_line)
                m_line->setReadOnly(wParam != 0);
            else
                m_multi->setReadOnly(wParam != 0);
            const LONG style = GetWindowLong(Hwnd(), GWL_STYLE);
            SetWindowLong(Hwnd(), GWL_STYLE, wParam ? (style | static_cast<LONG>(ES_READONLY)) : (style & ~static_cast<LONG>(ES_READONLY)));
            return TRUE;
        }
        case EM_GETMODIFY:
            return m_line ? m_line->isModified() : m_multi->document()->isModified();
        case EM_SETMODIFY:
            if (m_line)
                m_line->setModified(wParam != 0);
            else
                m_multi->document()->setModified(wParam != 0);
            return 0;
        case EM_SETPASSWORDCHAR:
            if (m_line)
                m_line->setEchoMode(wParam ? QLineEdit::Password : QLineEdit::Normal);
            return 0;
        case EM_GETPASSWORDCHAR:
            return m_line && m_line->echoMode() == QLineEdit::Password ? '*' : 0;
        case EM_GETLINECOUNT:
            return m_line ? 1 : std::max(1, m_multi->document()->blockCount());
        case EM_LINEINDEX: {
            if (m_line)
                return 0;
            int line = static_cast<int>(static_cast<LONG>(wParam));
            if (line < 0)
                line = m_multi->textCursor().blockNumber();
            const QTextBlock b = m_multi->document()->findBlockByNumber(line);
            return b.isValid() ? b.position() : -1;
        }
        case EM_LINEFROMCHAR:
            return m_line ? 0 : m_multi->document()->findBlock(static_cast<int>(wParam)).blockNumber();
        case EM_LINELENGTH:
            if (m_line)
                return static_cast<LRESULT>(m_line->text().size());
            return m_multi->document()->findBlock(static_cast<int>(wParam)).length() - 1;
        case EM_GETLINE: {
            auto* buffer = reinterpret_cast<char*>(lParam);
            if (!buffer)
                return 0;
            WORD size;
            std::memcpy(&size, buffer, sizeof size);
            const QString line = m_line ? m_line->text() : m_multi->document()->findBlockByNumber(static_cast<int>(wParam)).text();
            const std::string utf8 = FromQt(line);
            const size_t n = std::min<size_t>(utf8.size(), size);
            std::memcpy(buffer, utf8.data(), n);
            return static_cast<LRESULT>(n);
        }
        case EM_LINESCROLL:
            if (m_multi)
                m_multi->verticalScrollBar()->setValue(m_multi->verticalScrollBar()->value() + static_cast<int>(lParam));
            return TRUE;
        case EM_SCROLLCARET:
            if (m_multi)
                m_multi->ensureCursorVisible();
            return TRUE;
        case EM_GETFIRSTVISIBLELINE:
            return m_multi ? m_multi->cursorForPosition(QPoint(0, 0)).blockNumber() : 0;
        case EM_CANUNDO:
            return m_line ? m_line->isUndoAvailable() : m_multi->document()->isUndoAvailable();
        case EM_UNDO:
        case WM_UNDO:
            if (m_line)
                m_line->undo();
            else
                m_multi->undo();
            return TRUE;
        case EM_EMPTYUNDOBUFFER:
            if (m_multi)
                m_multi->document()->clearUndoRedoStacks();
            return 0;
        case WM_CUT:
            m_line ? m_line->cut() : m_multi->cut();
            return 0;
        case WM_COPY:
            m_line ? m_line->copy() : m_multi->copy();
            return 0;
        case WM_PASTE:
            m_line ? m_line->paste() : m_multi->paste();
            return 0;
        case WM_CLEAR:
            if (m_line)
                m_line->del();
            else
                m_multi->textCursor().removeSelectedText();
            return 0;
        case EM_SETMARGINS:
            if (m_line) {
                QMargins m = m_line->textMargins();
                if (wParam & EC_LEFTMARGIN)
                    m.setLeft(LOWORD(lParam) == EC_USEFONTINFO ? 0 : LOWORD(lParam));
                if (wParam & EC_RIGHTMARGIN)
                    m.setRight(HIWORD(lParam) == EC_USEFONTINFO ? 0 : HIWORD(lParam));
                m_line->setTextMargins(m);
            }
            return 0;
        case EM_GETMARGINS:
            return m_line ? MAKELRESULT(m_line->textMargins().left(), m_line->textMargins().right()) : 0;
        case EM_GETRECT:
            if (lParam)
                GetClientRect(Hwnd(), reinterpret_cast<RECT*>(lParam));
            return 0;
        case WM_GETDLGCODE: {
            LRESULT code = DLGC_WANTCHARS | DLGC_HASSETSEL | DLGC_WANTARROWS;
            if (m_multi && (Style() & ES_WANTRETURN))
                code |= DLGC_WANTALLKEYS;
            if (lParam) {
                const MSG* msg = reinterpret_cast<const MSG*>(lParam);
                if (m_multi && msg->message == WM_KEYDOWN && msg->wParam == VK_RETURN && (Style() & ES_WANTRETURN))
                    code |= DLGC_WANTMESSAGE;
            }
            return code;
        }
        case WM_SETFOCUS:
            Command(EN_SETFOCUS);
            return 0;
        case WM_KILLFOCUS:
            Command(EN_KILLFOCUS);
            return 0;
        case WM_STYLECHANGED: {
            const DWORD style = Style();
            if (m_line) {
                m_line->setReadOnly(style & ES_READONLY);
                m_line->setEchoMode((style & ES_PASSWORD) ? QLineEdit::Password : QLineEdit::Normal);
                if (m_validator)
                    m_validator->numbers = style & ES_NUMBER;
            } else {
                m_multi->setReadOnly(style & ES_READONLY);
            }
            return 0;
        }
        default:
            return Control::Proc(message, wParam, lParam);
        }
    }

private:
    QString Text() const { return m_line ? m_line->text() : m_multi->toPlainText(); }
    int SelectedLength() const
    {
        return m_line ? static_cast<int>(m_line->selectedText().size())
                      : static_cast<int>(m_multi->textCursor().selectedText().size());
    }
    void Deselect()
    {
        if (m_line) {
            m_line->deselect();
        } else {
            QTextCursor c = m_multi->textCursor();
            c.clearSelection();
            m_multi->setTextCursor(c);
        }
    }
    void Select(int start, int end)
    {
        if (m_line) {
            m_line->setSelection(start, end - start);
        } else {
            QTextCursor c = m_multi->textCursor();
            c.setPosition(start);
            c.setPosition(end, QTextCursor::KeepAnchor);
            m_multi->setTextCursor(c);
        }
    }
    void Selection(int& start, int& end) const
    {
        if (m_line) {
            start = m_line->hasSelectedText() ? m_line->selectionStart() : m_line->cursorPosition();
            end = m_line->hasSelectedText() ? m_line->selectionEnd() : m_line->cursorPosition();
        } else {
            const QTextCursor c = m_multi->textCursor();
            start = c.selectionStart();
            end = c.selectionEnd();
        }
    }
    void Changed()
    {
        if (notifying)
            return;
        const std::string text = FromQt(Text());
        KobuCoreDefWindowProc(Hwnd(), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()));
        Command(EN_UPDATE);
        Command(EN_CHANGE);
    }

    HostedWidget<QLineEdit>* m_line = nullptr;
    HostedWidget<QPlainTextEdit>* m_multi = nullptr;
    LimitValidator* m_validator = nullptr;
    int m_limit = 30000;
};

QValidator::State LimitValidator::validate(QString& input, int&) const
{
    if (caseMode == 1)
        input = input.toUpper();
    else if (caseMode == 2)
        input = input.toLower();
    if (numbers)
        for (QChar c : input)
            if (!c.isDigit())
                return Invalid;
    if (input.size() > limit && input.size() > m_edit->text().size()) {
        m_control->MaxText();
        return Invalid;
    }
    return Acceptable;
}

// ---------------------------------------------------------------------------------------------
// Owner-drawn items of lists

class OwnerDrawDelegate final : public QStyledItemDelegate {
public:
    OwnerDrawDelegate(HWND hwnd, UINT type, QObject* parent) : QStyledItemDelegate(parent), m_hwnd(hwnd), m_type(type) {}
    bool variable = false;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        const auto data = static_cast<ULONG_PTR>(index.data(Qt::UserRole).toULongLong());
        const QImage image = DrawItem(m_hwnd, m_type, static_cast<UINT>(index.row()), OwnerDrawState(option), option.rect.size(), data, nullptr);
        painter->drawImage(option.rect.topLeft(), image);
    }
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        const QSize base = QStyledItemDelegate::sizeHint(option, index);
        const int row = variable ? index.row() : 0;
        auto it = m_heights.find(row);
        if (it == m_heights.end()) {
            const auto data = static_cast<ULONG_PTR>(index.data(Qt::UserRole).toULongLong());
            it = m_heights.emplace(row, static_cast<int>(MeasureItem(m_hwnd, m_type, static_cast<UINT>(row), data,
                                                                     static_cast<UINT>(base.height())))).first;
        }
        return QSize(base.width(), it->second);
    }
    void Forget() { m_heights.clear(); }

private:
    HWND m_hwnd;
    UINT m_type;
    mutable std::map<int, int> m_heights;
};

int FindText(const QStringList& items, int after, const QString& text, bool exact)
{
    const int n = static_cast<int>(items.size());
    for (int step = 1; step <= n; ++step) {
        const int i = ((after < 0 ? -1 : after) + step) % n;
        const QString& s = items[i];
        if (exact ? s.compare(text, Qt::CaseInsensitive) == 0 : s.startsWith(text, Qt::CaseInsensitive))
            return i;
    }
    return -1;
}

int SortedPosition(const QStringList& items, const QString& text)
{
    int i = 0;
    while (i < items.size() && QString::compare(items[i], text, Qt::CaseInsensitive) <= 0)
        ++i;
    return i;
}

// ---------------------------------------------------------------------------------------------
// ComboBox

class ComboWidget final : public HostedWidget<QComboBox> {
public:
    using HostedWidget::HostedWidget;
    std::function<void(bool)> dropped;
    bool ownerDraw = false;

    void showPopup() override
    {
        if (dropped)
            dropped(true);
        QComboBox::showPopup();
        // The list also closes by itself (a click elsewhere): its hiding ends the drop.
        if (QWidget* container = view() ? view()->window() : nullptr; container && container != m_container) {
            container->installEventFilter(this);
            m_container = container;
        }
        m_down = view() && view()->isVisible();
    }
    void hidePopup() override
    {
        QComboBox::hidePopup();
        Closed();
    }

protected:
    bool eventFilter(QObject* watched, QEvent* e) override
    {
        if (watched == m_container && e->type() == QEvent::Hide)
            Closed();
        return QComboBox::eventFilter(watched, e);
    }
    void Closed()
    {
        if (!m_down)
            return;
        m_down = false;
        if (dropped)
            dropped(false);
    }
    QPointer<QWidget> m_container;
    bool m_down = false;

    void paintEvent(QPaintEvent* e) override
    {
        if (!ownerDraw || !host || !host->live) {
            HostedWidget::paintEvent(e);
            return;
        }
        QPainter p(this);
        QStyleOptionComboBox o;
        initStyleOption(&o);
        o.currentText.clear();
        o.currentIcon = QIcon();
        style()->drawComplexControl(QStyle::CC_ComboBox, &o, &p, this);
        const QRect field = style()->subControlRect(QStyle::CC_ComboBox, &o, QStyle::SC_ComboBoxEditField, this);
        UINT state = ODS_COMBOBOXEDIT;
        if (hasFocus())
            state |= ODS_SELECTED | ODS_FOCUS;
        if (!isEnabled())
            state |= ODS_DISABLED;
        const int index = currentIndex();
        const QImage image = DrawItem(host->hwnd, ODT_COMBOBOX, index < 0 ? static_cast<UINT>(-1) : static_cast<UINT>(index), state,
                                      field.size(), index < 0 ? 0 : static_cast<ULONG_PTR>(itemData(index).toULongLong()), nullptr);
        p.drawImage(field.topLeft(), image);
    }
};

class ComboControl final : public Control {
public:
    using Control::Control;

    QWidget* CreateWidget(QWidget* parent, const CREATESTRUCT& cs) override
    {
        const DWORD style = static_cast<DWORD>(cs.style);
        auto* c = new ComboWidget(&host, parent);
        m_combo = c;
        m_dropHeight = cs.cy;
        c->setEditable((style & 3) != CBS_DROPDOWNLIST);
        c->setInsertPolicy(QComboBox::NoInsert);
        c->setMaxVisibleItems(30);
        c->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
        c->dropped = [this](bool down) {
            if (down) {
                Command(CBN_DROPDOWN);
            } else {
                Command(CBN_CLOSEUP);
            }
        };
        if (style & (CBS_OWNERDRAWFIXED | CBS_OWNERDRAWVARIABLE)) {
            c->ownerDraw = true;
            m_delegate = new OwnerDrawDelegate(host.hwnd, ODT_COMBOBOX, c);
            m_delegate->variable = style & CBS_OWNERDRAWVARIABLE;
            c->setItemDelegate(m_delegate);
        }
        QObject::connect(c, qOverload<int>(&QComboBox::activated), c, [this](int index) {
            if (index != m_lastIndex) {
                m_lastIndex = index;
                Command(CBN_SELCHANGE);
            }
            Command(CBN_SELENDOK);
        });
        QObject::connect(c, qOverload<int>(&QComboBox::currentIndexChanged), c, [this](int index) {
            if (notifying || !m_combo->view()->isVisible())
                return;
            // Moving through the open list changes the selection as the platform's list does.
            if (index != m_lastIndex) {
                m_lastIndex = index;
                Command(CBN_SELCHANGE);
            }
        });
        if (c->isEditable()) {
            c->lineEdit()->setText(ToQt(cs.lpszName && !IS_INTRESOURCE(cs.lpszName) ? cs.lpszName : ""));
            QObject::connect(c->lineEdit(), &QLineEdit::textEdited, c, [this] {
                Command(CBN_EDITUPDATE);
                Command(CBN_EDITCHANGE);
            });
        }
        c->setCurrentIndex(-1);
        return c;
    }

    // Made as high as the template says (field and list); the window keeps the field's height.
    void Created() override
    {
        RECT rc;
        GetWindowRect(Hwnd(), &rc);
        SetWindowPos(Hwnd(), nullptr, 0, 0, rc.right - rc.left, rc.bottom - rc.top,
                     SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    }

    LRESULT Proc(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        QComboBox* c = m_combo;
        switch (message) {
        case WM_WINDOWPOSCHANGING: {
            // The window is as high as its edit field; the rest is the drop-down list's height.
            auto* wp = reinterpret_cast<WINDOWPOS*>(lParam);
            if (!(wp->flags & SWP_NOSIZE)) {
                m_dropHeight = wp->cy;
                wp->cy = std::min(wp->cy, c->sizeHint().height());
            }
            return 0;
        }
        case CB_ADDSTRING:
        case CB_INSERTSTRING: {
            const QString text = ToQt(reinterpret_cast<const char*>(lParam));
            int at = message == CB_ADDSTRING ? c->count() : static_cast<int>(static_cast<LONG>(wParam));
            if (at < 0 || at > c->count())
                at = c->count();
            if (message == CB_ADDSTRING && (Style() & CBS_SORT))
                at = SortedPosition(Items(), text);
            notifying = true;
            c->insertItem(at, text, QVariant::fromValue<qulonglong>(0));
            notifying = false;
            if (m_lastIndex >= at)
                m_lastIndex = c->currentIndex();
            return at;
        }
        case CB_DELETESTRING: {
            const int i = static_cast<int>(wParam);
            if (i < 0 || i >= c->count())
                return CB_ERR;
            notifying = true;
            c->removeItem(i);
            notifying = false;
            m_lastIndex = c->currentIndex();
            return c->count();
        }
        case CB_RESETCONTENT:
            notifying = true;
            c->clear();
            if (c->isEditable())
                c->lineEdit()->clear();
            notifying = false;
            m_lastIndex = -1;
            if (m_delegate)
                m_delegate->Forget();
            return CB_OKAY;
        case CB_GETCOUNT:
            return c->count();
        case CB_GETCURSEL:
            return c->currentIndex();
        case CB_SETCURSEL: {
            const int i = static_cast<int>(static_cast<LONG>(wParam));
            notifying = true;
            c->setCurrentIndex(i >= 0 && i < c->count() ? i : -1);
            if (i < 0 && c->isEditable())
                c->lineEdit()->clear();
            notifying = false;
            m_lastIndex = c->currentIndex();
            return i >= 0 && i < c->count() ? i : CB_ERR;
        }
        case CB_GETLBTEXT: {
            const int i = static_cast<int>(wParam);
            if (i < 0 || i >= c->count())
                return CB_ERR;
            const std::string text = FromQt(c->itemText(i));
            if (lParam)
                std::memcpy(reinterpret_cast<char*>(lParam), text.c_str(), text.size() + 1);
            return static_cast<LRESULT>(text.size());
        }
        case CB_GETLBTEXTLEN: {
            const int i = static_cast<int>(wParam);
            return i < 0 || i >= c->count() ? CB_ERR : static_cast<LRESULT>(FromQt(c->itemText(i)).size());
        }
        case CB_FINDSTRING:
        case CB_FINDSTRINGEXACT:
            return c->count() ? FindText(Items(), static_cast<int>(static_cast<LONG>(wParam)),
                                         ToQt(reinterpret_cast<const char*>(lParam)), message == CB_FINDSTRINGEXACT)
                              : CB_ERR;
        case CB_SELECTSTRING: {
            const int i = c->count() ? FindText(Items(), static_cast<int>(static_cast<LONG>(wParam)),
                                                ToQt(reinterpret_cast<const char*>(lParam)), false)
                                     : -1;
            if (i >= 0)
                Proc(CB_SETCURSEL, static_cast<WPARAM>(i), 0);
            return i;
        }
        case CB_SETITEMDATA: {
            const int i = static_cast<int>(wParam);
            if (i < 0 || i >= c->count())
                return CB_ERR;
            c->setItemData(i, QVariant::fromValue<qulonglong>(static_cast<qulonglong>(lParam)));
            return CB_OKAY;
        }
        case CB_GETITEMDATA: {
            const int i = static_cast<int>(wParam);
            if (i < 0 || i >= c->count())
                return CB_ERR;
            return static_cast<LRESULT>(c->itemData(i).toULongLong());
        }
        case CB_SHOWDROPDOWN:
            if (wParam)
                c->showPopup();
            else
                c->hidePopup();
            return TRUE;
        case CB_GETDROPPEDSTATE:
            return c->view() && c->view()->isVisible() ? TRUE : FALSE;
        case CB_SETDROPPEDWIDTH:
            m_droppedWidth = static_cast<int>(wParam);
            c->view()->setMinimumWidth(m_droppedWidth);
            return m_droppedWidth;
        case CB_GETDROPPEDWIDTH:
            return std::max(m_droppedWidth, c->width());
        case CB_GETDROPPEDCONTROLRECT: {
            if (!lParam)
                return 0;
            RECT r;
            GetWindowRect(Hwnd(), &r);
            r.bottom = r.top + std::max<LONG>(m_dropHeight, r.bottom - r.top);
            *reinterpret_cast<RECT*>(lParam) = r;
            return TRUE;
        }
        case CB_GETITEMHEIGHT:
            if (static_cast<LONG>(wParam) == -1)
                return c->height();
            return c->view()->sizeHintForRow(0) > 0 ? c->view()->sizeHintForRow(0) : c->fontMetrics().height() + 2;
        case CB_SETITEMHEIGHT:
            return 0;
        case CB_GETTOPINDEX: {
            const QModelIndex top = c->view()->indexAt(QPoint(1, 1));
            return top.isValid() ? top.row() : 0;
        }
        case CB_SETTOPINDEX:
            if (static_cast<int>(wParam) < c->count())
                c->view()->scrollTo(c->model()->index(static_cast<int>(wParam), 0), QAbstractItemView::PositionAtTop);
            return 0;
        case CB_LIMITTEXT:
            if (c->isEditable())
                c->lineEdit()->setMaxLength(wParam ? static_cast<int>(std::min<WPARAM>(wParam, 32767)) : 32767);
            return TRUE;
        case CB_SETEDITSEL:
            if (c->isEditable()) {
                const int start = static_cast<short>(LOWORD(lParam)), end = static_cast<short>(HIWORD(lParam));
                if (start < 0)
                    c->lineEdit()->deselect();
                else
                    c->lineEdit()->setSelection(start, (end < 0 ? c->lineEdit()->text().size() : end) - start);
            }
            return TRUE;
        case CB_GETEDITSEL: {
            int start = 0, end = 0;
            if (c->isEditable()) {
                start = c->lineEdit()->hasSelectedText() ? c->lineEdit()->selectionStart() : c->lineEdit()->cursorPosition();
                end = c->lineEdit()->hasSelectedText() ? c->lineEdit()->selectionEnd() : start;
            }
            if (wParam)
                *reinterpret_cast<DWORD*>(wParam) = static_cast<DWORD>(start);
            if (lParam)
                *reinterpret_cast<DWORD*>(lParam) = static_cast<DWORD>(end);
            return MAKELRESULT(start, end);
        }
        case CB_SETMINVISIBLE:
            c->setMaxVisibleItems(static_cast<int>(wParam));
            return TRUE;
        case CB_GETMINVISIBLE:
            return c->maxVisibleItems();
        case CB_SETEXTENDEDUI:
        case CB_GETEXTENDEDUI:
        case CB_INITSTORAGE:
        case CB_SETHORIZONTALEXTENT:
            return 0;
        case CB_GETCOMBOBOXINFO:
            return GetComboBoxInfo(Hwnd(), reinterpret_cast<PCOMBOBOXINFO>(lParam));
        case WM_SETTEXT: {
            const QString text = ToQt(reinterpret_cast<const char*>(lParam));
            if (c->isEditable()) {
                c->lineEdit()->setText(text);
            } else {
                const int i = c->findText(text, Qt::MatchFixedString);
                if (i < 0)
                    return CB_ERR;
                Proc(CB_SETCURSEL, static_cast<WPARAM>(i), 0);
            }
            return DefWindowProc(Hwnd(), message, wParam, lParam);
        }
        case WM_GETTEXT:
            return CopyText(FromQt(c->currentText()), wParam, lParam);
        case WM_GETTEXTLENGTH:
            return static_cast<LRESULT>(FromQt(c->currentText()).size());
        case WM_SETFONT:
            c->setFont(FontOf(reinterpret_cast<HFONT>(wParam)));
            return Control::Proc(message, wParam, lParam);
        case WM_GETDLGCODE:
            return DLGC_WANTARROWS | DLGC_WANTCHARS | (c->view()->isVisible() ? DLGC_WANTALLKEYS : 0);
        case WM_SETFOCUS:
            Command(CBN_SETFOCUS);
            return 0;
        case WM_KILLFOCUS:
            Command(CBN_KILLFOCUS);
            return 0;
        default:
            return Control::Proc(message, wParam, lParam);
        }
    }

private:
    QStringList Items() const
    {
        QStringList items;
        for (int i = 0; i < m_combo->count(); ++i)
            items << m_combo->itemText(i);
        return items;
    }

    ComboWidget* m_combo = nullptr;
    OwnerDrawDelegate* m_delegate = nullptr;
    int m_lastIndex = -1;
    int m_droppedWidth = 0;
    int m_dropHeight = 0;
};

// ---------------------------------------------------------------------------------------------
// ListBox

class ListBoxControl final : public Control {
public:
    using Control::Control;

    QWidget* CreateWidget(QWidget* parent, const CREATESTRUCT& cs) override
    {
        const DWORD style = static_cast<DWORD>(cs.style);
        auto* l = new HostedWidget<QListWidget>(&host, parent);
        m_list = l;
        l->setSelectionMode((style & LBS_NOSEL) ? QAbstractItemView::NoSelection
                            : (style & LBS_EXTENDEDSEL) ? QAbstractItemView::ExtendedSelection
                            : (style & LBS_MULTIPLESEL) ? QAbstractItemView::MultiSelection
                                                        : QAbstractItemView::SingleSelection);
        l->setVerticalScrollBarPolicy((style & WS_VSCROLL) ? ((style & LBS_DISABLENOSCROLL) ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAsNeeded)
                                                           : Qt::ScrollBarAlwaysOff);
        l->setHorizontalScrollBarPolicy((style & WS_HSCROLL) ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
        if (!(style & WS_BORDER) && !(cs.dwExStyle & WS_EX_CLIENTEDGE))
            l->setFrameStyle(QFrame::NoFrame);
        l->viewport()->setMouseTracking(true);
        if (style & (LBS_OWNERDRAWFIXED | LBS_OWNERDRAWVARIABLE)) {
            m_delegate = new OwnerDrawDelegate(host.hwnd, ODT_LISTBOX, l);
            m_delegate->variable = style & LBS_OWNERDRAWVARIABLE;
            l->setItemDelegate(m_delegate);
        }
        QObject::connect(l, &QListWidget::itemSelectionChanged, l, [this] {
            if (!notifying && (Style() & LBS_NOTIFY))
                Command(LBN_SELCHANGE);
        });
        QObject::connect(l, &QListWidget::itemDoubleClicked, l, [this] {
            if (Style() & LBS_NOTIFY)
                Command(LBN_DBLCLK);
        });
        return l;
    }

    LRESULT Proc(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        QListWidget* l = m_list;
        const int count = l->count();
        auto valid = [&](WPARAM i) { return static_cast<int>(i) >= 0 && static_cast<int>(i) < count; };
        switch (message) {
        case LB_ADDSTRING:
        case LB_INSERTSTRING: {
            const QString text = ToQt(reinterpret_cast<const char*>(lParam));
            int at = message == LB_ADDSTRING ? count : static_cast<int>(static_cast<LONG>(wParam));
            if (at < 0 || at > count)
                at = count;
            if (message == LB_ADDSTRING && (Style() & LBS_SORT))
                at = SortedPosition(Items(), text);
            auto* item = new QListWidgetItem(text);
            item->setData(Qt::UserRole, QVariant::fromValue<qulonglong>(0));
            notifying = true;
            l->insertItem(at, item);
            notifying = false;
            return at;
        }
        case LB_DELETESTRING:
            if (!valid(wParam))
                return LB_ERR;
            notifying = true;
            delete l->takeItem(static_cast<int>(wParam));
            notifying = false;
            return l->count();
        case LB_RESETCONTENT:
            notifying = true;
            l->clear();
            notifying = false;
            if (m_delegate)
                m_delegate->Forget();
            return 0;
        case LB_GETCOUNT:
            return count;
        case LB_GETCURSEL:
            if (l->selectionMode() == QAbstractItemView::SingleSelection)
                return l->selectedItems().isEmpty() ? LB_ERR : l->row(l->selectedItems().front());
            return l->currentRow();
        case LB_SETCURSEL: {
            const int i = static_cast<int>(static_cast<LONG>(wParam));
            notifying = true;
            if (i < 0 || i >= count) {
                l->clearSelection();
                l->setCurrentRow(-1, QItemSelectionModel::NoUpdate);
            } else {
                l->setCurrentRow(i, QItemSelectionModel::ClearAndSelect);
                l->scrollToItem(l->item(i));
            }
            notifying = false;
            return i >= 0 && i < count ? i : LB_ERR;
        }
        case LB_GETSEL:
            return valid(wParam) ? (l->item(static_cast<int>(wParam))->isSelected() ? 1 : 0) : LB_ERR;
        case LB_SETSEL: {
            const int i = static_cast<int>(static_cast<LONG>(lParam));
            notifying = true;
            if (i == -1)
                for (int k = 0; k < count; ++k)
                    l->item(k)->setSelected(wParam != 0);
            else if (i < count)
                l->item(i)->setSelected(wParam != 0);
            notifying = false;
            return i < count ? 0 : LB_ERR;
        }
        case LB_GETSELCOUNT:
            return l->selectionMode() == QAbstractItemView::SingleSelection ? LB_ERR : l->selectedItems().size();
        case LB_GETSELITEMS: {
            auto* out = reinterpret_cast<int*>(lParam);
            int n = 0;
            for (int k = 0; k < count && n < static_cast<int>(wParam); ++k)
                if (l->item(k)->isSelected())
                    out[n++] = k;
            return n;
        }
        case LB_GETTEXT: {
            if (!valid(wParam))
                return LB_ERR;
            const std::string text = FromQt(l->item(static_cast<int>(wParam))->text());
            if (lParam)
                std::memcpy(reinterpret_cast<char*>(lParam), text.c_str(), text.size() + 1);
            return static_cast<LRESULT>(text.size());
        }
        case LB_GETTEXTLEN:
            return valid(wParam) ? static_cast<LRESULT>(FromQt(l->item(static_cast<int>(wParam))->text()).size()) : LB_ERR;
        case LB_SETITEMDATA:
            if (!valid(wParam))
                return LB_ERR;
            l->item(static_cast<int>(wParam))->setData(Qt::UserRole, QVariant::fromValue<qulonglong>(static_cast<qulonglong>(lParam)));
            return 0;
        case LB_GETITEMDATA:
            return valid(wParam) ? static_cast<LRESULT>(l->item(static_cast<int>(wParam))->data(Qt::UserRole).toULongLong()) : LB_ERR;
        case LB_FINDSTRING:
        case LB_FINDSTRINGEXACT:
            return count ? FindText(Items(), static_cast<int>(static_cast<LONG>(wParam)), ToQt(reinterpret_cast<const char*>(lParam)),
                                    message == LB_FINDSTRINGEXACT)
                         : LB_ERR;
        case LB_SELECTSTRING: {
            const int i = count ? FindText(Items(), static_cast<int>(static_cast<LONG>(wParam)),
                                           ToQt(reinterpret_cast<const char*>(lParam)), false)
                                : -1;
            if (i >= 0)
                Proc(LB_SETCURSEL, static_cast<WPARAM>(i), 0);
            return i;
        }
        case LB_GETTOPINDEX: {
            const QModelIndex top = l->indexAt(QPoint(1, 1));
            return top.isValid() ? top.row() : 0;
        }
        case LB_SETTOPINDEX:
            if (!valid(wParam))
                return LB_ERR;
            l->scrollToItem(l->item(static_cast<int>(wParam)), QAbstractItemView::PositionAtTop);
            return 0;
        case LB_GETITEMHEIGHT:
            return l->sizeHintForRow(0) > 0 ? l->sizeHintForRow(0) : l->fontMetrics().height() + 2;
        case LB_SETITEMHEIGHT:
            return 0;
        case LB_GETITEMRECT: {
            if (!valid(wParam) || !lParam)
                return LB_ERR;
            const QRect r = l->visualItemRect(l->item(static_cast<int>(wParam)));
            *reinterpret_cast<RECT*>(lParam) = ToRect(r.translated(l->viewport()->pos()));
            return 0;
        }
        case LB_ITEMFROMPOINT: {
            const QPoint p(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam));
            const QModelIndex i = l->indexAt(p - l->viewport()->pos());
            return i.isValid() ? MAKELRESULT(i.row(), 0) : MAKELRESULT(std::max(0, count - 1), 1);
        }
        case LB_GETCARETINDEX:
            return l->currentRow();
        case LB_SETCARETINDEX:
            if (valid(wParam))
                l->setCurrentRow(static_cast<int>(wParam), QItemSelectionModel::NoUpdate);
            return 0;
        case LB_SELITEMRANGE: {
            notifying = true;
            for (int k = LOWORD(lParam); k <= HIWORD(lParam) && k < count; ++k)
                l->item(k)->setSelected(wParam != 0);
            notifying = false;
            return 0;
        }
        case LB_SETHORIZONTALEXTENT:
        case LB_GETHORIZONTALEXTENT:
        case LB_SETTABSTOPS:
            return 0;
        case WM_SETFONT:
            l->setFont(FontOf(reinterpret_cast<HFONT>(wParam)));
            return Control::Proc(message, wParam, lParam);
        case WM_GETDLGCODE:
            return DLGC_WANTARROWS | DLGC_WANTCHARS;
        case WM_SETFOCUS:
            if (Style() & LBS_NOTIFY)
                Command(LBN_SETFOCUS);
            return 0;
        case WM_KILLFOCUS:
            if (Style() & LBS_NOTIFY)
                Command(LBN_KILLFOCUS);
            return 0;
        default:
            return Control::Proc(message, wParam, lParam);
        }
    }

private:
    QStringList Items() const
    {
        QStringList items;
        for (int i = 0; i < m_list->count(); ++i)
            items << m_list->item(i)->text();
        return items;
    }

    QListWidget* m_list = nullptr;
    OwnerDrawDelegate* m_delegate = nullptr;
};

// ---------------------------------------------------------------------------------------------
// ScrollBar

class ScrollBarControl final : public Control {
public:
    using Control::Control;

    QWidget* CreateWidget(QWidget* parent, const CREATESTRUCT& cs) override
    {
        const DWORD style = static_cast<DWORD>(cs.style);
        if (style & (SBS_SIZEGRIP | SBS_SIZEBOX)) {
            auto* g = new HostedWidget<QSizeGrip>(&host, parent);
            return g;
        }
        auto* s = new HostedWidget<QScrollBar>(&host, (style & SBS_VERT) ? Qt::Vertical : Qt::Horizontal, parent);
        m_bar = s;
        s->setRange(0, 100);
        s->setPageStep(0);
        QObject::connect(s, &QAbstractSlider::actionTriggered, s, [this](int action) { Action(action); });
        QObject::connect(s, &QAbstractSlider::sliderReleased, s, [this] {
            Scroll(SB_THUMBPOSITION, m_bar->sliderPosition());
            Scroll(SB_ENDSCROLL, 0);
        });
        return s;
    }

    LRESULT Proc(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        if (!m_bar)
            return Control::Proc(message, wParam, lParam);
        switch (message) {
        case SBM_SETPOS: {
            const int old = m_bar->value();
            notifying = true;
            m_bar->setValue(static_cast<int>(wParam));
            notifying = false;
            return old;
        }
        case SBM_GETPOS:
            return m_bar->value();
        case SBM_SETRANGE:
        case SBM_SETRANGEREDRAW:
            m_bar->setRange(static_cast<int>(wParam), static_cast<int>(lParam));
            return m_bar->value();
        case SBM_GETRANGE:
            if (wParam)
                *reinterpret_cast<int*>(wParam) = m_bar->minimum();
            if (lParam)
                *reinterpret_cast<int*>(lParam) = m_bar->maximum();
            return 0;
        case SBM_SETSCROLLINFO: {
            auto* si = reinterpret_cast<SCROLLINFO*>(lParam);
            if (!si)
                return 0;
            notifying = true;
            if (si->fMask & SIF_PAGE)
                m_bar->setPageStep(static_cast<int>(si->nPage));
            if (si->fMask & SIF_RANGE)
                m_bar->setRange(si->nMin, std::max(si->nMin, si->nMax - std::max(0, m_bar->pageStep() - 1)));
            if (si->fMask & SIF_POS)
                m_bar->setValue(si->nPos);
            notifying = false;
            return m_bar->value();
        }
        case SBM_GETSCROLLINFO: {
            auto* si = reinterpret_cast<SCROLLINFO*>(lParam);
            if (!si)
                return FALSE;
            if (si->fMask & SIF_RANGE) {
                si->nMin = m_bar->minimum();
                si->nMax = m_bar->maximum() + std::max(0, m_bar->pageStep() - 1);
            }
            if (si->fMask & SIF_PAGE)
                si->nPage = static_cast<UINT>(m_bar->pageStep());
            if (si->fMask & SIF_POS)
                si->nPos = m_bar->value();
            if (si->fMask & SIF_TRACKPOS)
                si->nTrackPos = m_bar->sliderPosition();
            return TRUE;
        }
        case SBM_ENABLE_ARROWS:
            return TRUE;
        case WM_GETDLGCODE:
            return DLGC_WANTARROWS;
        default:
            return Control::Proc(message, wParam, lParam);
        }
    }

private:
    void Scroll(int code, int pos)
    {
        if (notifying)
            return;
        HWND parent = Parent();
        if (parent)
            SendMessage(parent, (Style() & SBS_VERT) ? WM_VSCROLL : WM_HSCROLL, MAKEWPARAM(code, pos), reinterpret_cast<LPARAM>(Hwnd()));
    }
    void Action(int action)
    {
        switch (action) {
        case QAbstractSlider::SliderSingleStepAdd: Scroll(SB_LINEDOWN, 0); break;
        case QAbstractSlider::SliderSingleStepSub: Scroll(SB_LINEUP, 0); break;
        case QAbstractSlider::SliderPageStepAdd: Scroll(SB_PAGEDOWN, 0); break;
        case QAbstractSlider::SliderPageStepSub: Scroll(SB_PAGEUP, 0); break;
        case QAbstractSlider::SliderToMinimum: Scroll(SB_TOP, 0); break;
        case QAbstractSlider::SliderToMaximum: Scroll(SB_BOTTOM, 0); break;
        case QAbstractSlider::SliderMove: Scroll(SB_THUMBTRACK, m_bar->sliderPosition()); break;
        default: break;
        }
    }

    QScrollBar* m_bar = nullptr;
};

} // namespace

void RegisterStandardControls()
{
    RegisterControlClass(WC_BUTTON, [](HostedWindow& h) { return std::make_unique<ButtonControl>(h); });
    RegisterControlClass(WC_STATIC, [](HostedWindow& h) { return std::make_unique<StaticControl>(h); });
    RegisterControlClass(WC_EDIT, [](HostedWindow& h) { return std::make_unique<EditControl>(h); });
    RegisterControlClass(WC_COMBOBOX, [](HostedWindow& h) { return std::make_unique<ComboControl>(h); });
    RegisterControlClass(WC_LISTBOX, [](HostedWindow& h) { return std::make_unique<ListBoxControl>(h); });
    RegisterControlClass(WC_SCROLLBAR, [](HostedWindow& h) { return std::make_unique<ScrollBarControl>(h); });
}

} // namespace kobu::ui

using namespace kobu::ui;

BOOL GetComboBoxInfo(HWND hwndCombo, PCOMBOBOXINFO info)
{
    if (!info || !IsWindow(hwndCombo))
        return FALSE;
    RECT rc;
    GetClientRect(hwndCombo, &rc);
    info->rcItem = rc;
    info->rcButton = RECT{rc.right - GetSystemMetrics(SM_CXVSCROLL), rc.top, rc.right, rc.bottom};
    info->rcItem.right = info->rcButton.left;
    info->stateButton = 0;
    info->hwndCombo = hwndCombo;
    info->hwndItem = hwndCombo;
    info->hwndList = hwndCombo;
    return TRUE;
}

namespace {

HWND ScrollControl(HWND hwnd, int bar) { return bar == SB_CTL ? hwnd : nullptr; }

} // namespace

int SetScrollInfo(HWND hwnd, int bar, LPCSCROLLINFO si, BOOL)
{
    HWND ctl = ScrollControl(hwnd, bar);
    return ctl ? static_cast<int>(SendMessage(ctl, SBM_SETSCROLLINFO, TRUE, reinterpret_cast<LPARAM>(si))) : 0;
}

BOOL GetScrollInfo(HWND hwnd, int bar, LPSCROLLINFO si)
{
    HWND ctl = ScrollControl(hwnd, bar);
    return ctl ? static_cast<BOOL>(SendMessage(ctl, SBM_GETSCROLLINFO, 0, reinterpret_cast<LPARAM>(si))) : FALSE;
}

int SetScrollPos(HWND hwnd, int bar, int pos, BOOL)
{
    HWND ctl = ScrollControl(hwnd, bar);
    return ctl ? static_cast<int>(SendMessage(ctl, SBM_SETPOS, static_cast<WPARAM>(pos), TRUE)) : 0;
}

int GetScrollPos(HWND hwnd, int bar)
{
    HWND ctl = ScrollControl(hwnd, bar);
    return ctl ? static_cast<int>(SendMessage(ctl, SBM_GETPOS, 0, 0)) : 0;
}

BOOL SetScrollRange(HWND hwnd, int bar, int minPos, int maxPos, BOOL)
{
    HWND ctl = ScrollControl(hwnd, bar);
    if (!ctl)
        return FALSE;
    SendMessage(ctl, SBM_SETRANGE, static_cast<WPARAM>(minPos), maxPos);
    return TRUE;
}

BOOL GetScrollRange(HWND hwnd, int bar, LPINT minPos, LPINT maxPos)
{
    HWND ctl = ScrollControl(hwnd, bar);
    if (!ctl)
        return FALSE;
    SendMessage(ctl, SBM_GETRANGE, reinterpret_cast<WPARAM>(minPos), reinterpret_cast<LPARAM>(maxPos));
    return TRUE;
}

BOOL ShowScrollBar(HWND hwnd, int bar, BOOL show)
{
    HWND ctl = ScrollControl(hwnd, bar);
    return ctl ? ShowWindow(ctl, show ? SW_SHOWNA : SW_HIDE), TRUE : FALSE;
}

BOOL EnableScrollBar(HWND hwnd, UINT bar, UINT arrows)
{
    HWND ctl = ScrollControl(hwnd, static_cast<int>(bar));
    return ctl ? EnableWindow(ctl, arrows != 3), TRUE : FALSE;
}
