// The "ScrollBar" control, and the scroll-bar functions that reach it.

#include "ui/CtlStandard.h"

#include <QScrollBar>
#include <QSizeGrip>

namespace kobu::ui {

namespace {

// Puts a Qt scroll bar, or a size grip, behind the SBM_ messages and the Win32 scroll functions.
// The functions at the end send messages to the control, and Proc answers them from the
// QScrollBar. What the user does travels the other way: Action and the release handler call
// Scroll, which sends WM_VSCROLL or WM_HSCROLL to the parent. The notifying flag silences Scroll
// while a message is changing the bar. Qt's maximum is the last reachable position, whereas
// SCROLLINFO counts the page in, so the scroll-info messages convert between the two.
class ScrollBarControl final : public Control {
public:
    using Control::Control;

    // With a size-grip style m_bar stays null, and Proc then hands each message to the base class.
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
        // With a page of 0 the page correction in Proc is max(0, -1) = 0, so a new bar reports the
        // plain range 0 to 100.
        s->setPageStep(0);
        QObject::connect(s, &QAbstractSlider::actionTriggered, s, [this](int action) { Action(action); });
        // The parent gets the final position first and then SB_ENDSCROLL, which closes the scroll.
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
            // Read before the change, because the message returns the previous position. Qt clamps
            // the new one to the range.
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
            // Either pointer may be null; that end of the range is then left out.
            if (wParam)
                *reinterpret_cast<int*>(wParam) = m_bar->minimum();
            if (lParam)
                *reinterpret_cast<int*>(lParam) = m_bar->maximum();
            return 0;
        // The order matters: the range calculation reads the page step, and setValue clamps to the
        // range, so page, range and position are applied in that sequence.
        case SBM_SETSCROLLINFO: {
            auto* si = reinterpret_cast<SCROLLINFO*>(lParam);
            if (!si)
                return 0;
            notifying = true;
            if (si->fMask & SIF_PAGE)
                m_bar->setPageStep(static_cast<int>(si->nPage));
            // Takes the page off the end: nMin 0, nMax 99 and nPage 10 give a Qt maximum of 99 - 9
            // = 90, where the last page shows 90 to 99. The outer max keeps the maximum from
            // falling below nMin when the page is larger than the range.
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
                // Reverses the conversion made on setting: 90 + 9 gives 99 again.
                si->nMax = m_bar->maximum() + std::max(0, m_bar->pageStep() - 1);
            }
            if (si->fMask & SIF_PAGE)
                si->nPage = static_cast<UINT>(m_bar->pageStep());
            if (si->fMask & SIF_POS)
                si->nPos = m_bar->value();
            // sliderPosition follows the thumb during a drag, even where value has not caught up
            // yet.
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
    // The position travels in the high word of wParam and so keeps 16 bits: 70000 arrives as 4464.
    // A parent with a larger range can ask for nTrackPos instead.
    void Scroll(int code, int pos)
    {
        if (notifying)
            return;
        HWND parent = Parent();
        if (parent)
            SendMessage(parent, (Style() & SBS_VERT) ? WM_VSCROLL : WM_HSCROLL, MAKEWPARAM(code, pos), reinterpret_cast<LPARAM>(Hwnd()));
    }
    // Qt emits actionTriggered before it updates value, so the drag case reads sliderPosition. The
    // line and page codes serve both directions, as SB_LINEDOWN and SB_LINERIGHT are the same
    // number.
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

std::unique_ptr<Control> NewScrollBarControl(HostedWindow& h) { return std::make_unique<ScrollBarControl>(h); }

} // namespace kobu::ui

using namespace kobu::ui;

namespace {

// Only SB_CTL means that hwnd is itself the scroll bar. For a window's own bars the result is
// null, and the functions below return 0 or FALSE.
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
    // The comma makes the result TRUE whenever there is a control, whatever ShowWindow returns.
    return ctl ? ShowWindow(ctl, show ? SW_SHOWNA : SW_HIDE), TRUE : FALSE;
}

BOOL EnableScrollBar(HWND hwnd, UINT bar, UINT arrows)
{
    HWND ctl = ScrollControl(hwnd, static_cast<int>(bar));
    // Only the value 3 disables the control; 1 or 2 enables it as a whole, since single arrows are
    // not handled.
    return ctl ? EnableWindow(ctl, arrows != 3), TRUE : FALSE;
}
