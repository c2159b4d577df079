// The "Static" control: text, frames, icons and pictures.

#include "ui/CtlStandard.h"

#include <QLabel>
#include <QPainter>

namespace kobu::ui {

namespace {

// Shows a Win32 static control through a QLabel. StaticControl answers the window messages and
// translates style bits, text and image handles into label settings; StaticLabel paints, asking
// the parent for colours or for owner drawing. The two share the style copy in the label, which
// ApplyStyle refreshes at creation and on WM_STYLECHANGED and which painting reads. With SS_NOTIFY
// the control takes the mouse and reports clicks; without it the mouse passes through.
class StaticLabel final : public HostedWidget<QLabel> {
public:
    using HostedWidget::HostedWidget;
    // Must follow the window's style, because PaintStatic chooses its way of drawing from it.
    DWORD style = 0;
    QString fullText;

    void NativePaint(QPaintEvent* e) override { PaintStatic(e); }

protected:
    // RoutePaint gets the first chance at the paint event; when it returns false, the label paints
    // itself. Without a live host there is no window to send messages for, so plain QLabel
    // painting is used.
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
        // The type is a number within the mask, not a set of bits, so it is compared by value here
        // and in ApplyStyle.
        const DWORD type = style & SS_TYPEMASK;
        if (type == SS_OWNERDRAW) {
            QStyleOption o;
            o.initFrom(this);
            const QImage image = DrawItem(host->hwnd, ODT_STATIC, 0, OwnerDrawState(o), size(), 0, nullptr);
            QPainter(this).drawImage(0, 0, image);
            return;
        }
        // SS_LEFT, SS_CENTER and SS_RIGHT are 0, 1 and 2, so the first test covers all three.
        // Rectangles must stay out: ApplyParentColors would replace the fill colour that
        // ApplyStyle put in the palette.
        if (type <= SS_RIGHT || type == SS_SIMPLE || type == SS_LEFTNOWORDWRAP)
            ApplyParentColors(this, host->hwnd, WM_CTLCOLORSTATIC);
        // QLabel does not shorten text by itself, so it is elided and drawn here. A path loses its
        // middle, which keeps the file name readable; the other ellipsis styles lose the end.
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
        // m_label has to be set before this call and the next, since both write to the label.
        ApplyStyle(static_cast<DWORD>(cs.style), cs.dwExStyle);
        // A resource ordinal in lpszName is a number in a pointer's place and must not be read as
        // a string; the label then starts empty.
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
        // STM_SETICON carries the handle in wParam, STM_SETIMAGE carries the image type there and
        // the handle in lParam. The previous handle is returned to the caller; the control does
        // not delete it.
        case STM_SETICON:
        case STM_SETIMAGE: {
            const bool icon = message == STM_SETICON || wParam == IMAGE_ICON || wParam == IMAGE_CURSOR;
            HANDLE handle = message == STM_SETICON ? reinterpret_cast<HANDLE>(wParam) : reinterpret_cast<HANDLE>(lParam);
            HANDLE old = m_image;
            m_image = handle;
            m_imageIsIcon = icon;
            const QImage image = icon ? IconImage(static_cast<HICON>(handle)) : BitmapImage(static_cast<HBITMAP>(handle));
            m_label->setPixmap(image.isNull() ? QPixmap() : QPixmap::fromImage(image));
            // The window takes the size of the picture, so a 32 by 32 icon makes it 32 by 32.
            // SS_CENTERIMAGE and SS_REALSIZECONTROL keep the window's size; the flags leave
            // position, order and activation alone.
            if (!(Style() & SS_CENTERIMAGE) && !image.isNull() && !(Style() & SS_REALSIZECONTROL))
                SetWindowPos(Hwnd(), nullptr, 0, 0, image.width(), image.height(), SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
            return reinterpret_cast<LRESULT>(old);
        }
        case STM_GETICON:
            // A bitmap set through STM_SETIMAGE is not reported as an icon; STM_GETIMAGE returns
            // either kind.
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
            // HTTRANSPARENT lets the window underneath have the mouse. It goes with the mouse
            // attribute that ApplyStyle sets on the label from the same style bit.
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
    // With SS_NOPREFIX an "&" is an ordinary character, so the text bypasses MnemonicText.
    void SetText(const char* text)
    {
        m_label->fullText = ToQt(text);
        m_label->setText((Style() & SS_NOPREFIX) ? ToQt(text) : MnemonicText(text, false));
    }

    // Starts again from no frame, as it also runs after style changes. Later settings win:
    // SS_ETCHEDFRAME together with WS_BORDER ends as a plain box, because the border is applied
    // last.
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
        // Replaces the alignment built so far: a bitmap with SS_CENTERIMAGE would otherwise be
        // centred vertically but sit at the left.
        if ((type == SS_ICON || type == SS_BITMAP) && (style & SS_CENTERIMAGE))
            align = Qt::AlignCenter;
        m_label->setAlignment(align);
        // SS_SIMPLE and SS_LEFTNOWORDWRAP are left-aligned as well but must not wrap.
        m_label->setWordWrap(type == SS_LEFT || type == SS_CENTER || type == SS_RIGHT);
        // Otherwise QLabel could take text such as "<b>" for markup.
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
    // Borrowed from the caller; it is kept so that it can be returned by the get messages and on
    // replacement.
    HANDLE m_image = nullptr;
    bool m_imageIsIcon = false;
};

} // namespace

std::unique_ptr<Control> NewStaticControl(HostedWindow& h) { return std::make_unique<StaticControl>(h); }

} // namespace kobu::ui
