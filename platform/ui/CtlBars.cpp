// The trackbar, the up-down control and the progress bar.

#include "ui/UiWidgets.h"

#include <QApplication>
#include <QPainter>
#include <QProgressBar>
#include <QStyleOption>

#include <algorithm>
#include <set>

namespace kobu::ui {

namespace {

// A widget drawn by its control.
class DrawnWidget final : public HostedWidget<QWidget> {
public:
    using HostedWidget::HostedWidget;
    // Set by the control that creates the widget, with a lambda that captures the control, so the
    // control must still exist whenever the widget paints. NativePaint tolerates an empty function
    // and then draws nothing.
    std::function<void(QPainter&)> draw;
    // The fallback of paintEvent. It opens its painter on the widget itself, which Qt allows only
    // while a paint event is being handled, so it must not be called from elsewhere.
    void NativePaint(QPaintEvent*) override
    {
        QPainter p(this);
        if (draw)
            draw(p);
    }

protected:
    void paintEvent(QPaintEvent* e) override
    {
        // The host gets the event first, so that the window's own message handling can take over
        // the painting. The control's drawing runs directly only without a host or when RoutePaint
        // returns false.
        if (!host || !host->RoutePaint(e, true))
            NativePaint(e);
    }
};

// Looks the colour up on each call and keeps nothing, so the next paint already shows a changed
// system colour.
QColor Sys(int index) { return ToQColor(GetSysColor(index)); }

// ---------------------------------------------------------------------------------------------
// Trackbar

class TrackbarControl final : public Control {
public:
    using Control::Control;

    // The widget holds no trackbar state. Position, range and tics live in this class, Proc
    // changes them, and Paint works out the geometry from them afresh each time.
    QWidget* CreateWidget(QWidget* parent, const CREATESTRUCT&) override
    {
        auto* w = new DrawnWidget(&host, parent);
        w->draw = [this](QPainter& p) { Paint(p); };
        // Qt now delivers moves without a pressed button too; Proc ignores them unless a drag is
        // running.
        w->setMouseTracking(true);
        return w;
    }

    LRESULT Proc(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        switch (message) {
        case TBM_GETPOS:
            return m_pos;
        case TBM_SETPOS:
        case TBM_SETPOSNOTIFY: {
            // Both messages clamp first and do nothing when the position stays the same.
            // TBM_SETPOS stores silently and redraws only if wParam asks for it, so a parent may
            // send it from its own scroll handler without a loop. TBM_SETPOSNOTIFY always redraws
            // and also reports to the parent.
            const int next = Clamp(static_cast<int>(lParam));
            if (next != m_pos) {
                m_pos = next;
                Redraw(message == TBM_SETPOSNOTIFY || wParam);
                if (message == TBM_SETPOSNOTIFY)
                    Scroll(TB_THUMBPOSITION);
            }
            return 0;
        }
        case TBM_GETRANGEMIN:
            return m_min;
        case TBM_GETRANGEMAX:
            return m_max;
        case TBM_SETRANGE:
            // The cast to short restores the sign: a low word of 65526 becomes -10. This message
            // therefore covers -32768 to 32767, while TBM_SETRANGEMIN and TBM_SETRANGEMAX take a
            // full int.
            m_min = static_cast<short>(LOWORD(lParam));
            m_max = static_cast<short>(HIWORD(lParam));
            RangeChanged(wParam);
            return 0;
        case TBM_SETRANGEMIN:
            m_min = static_cast<int>(lParam);
            RangeChanged(wParam);
            return 0;
        case TBM_SETRANGEMAX:
            m_max = static_cast<int>(lParam);
            RangeChanged(wParam);
            return 0;
        case TBM_SETTIC:
            // The two ends are refused because AllTics adds them itself. With a range of 0 to 100,
            // the values 1 to 99 are accepted.
            if (lParam <= m_min || lParam >= m_max)
                return FALSE;
            m_tics.insert(static_cast<int>(lParam));
            Redraw(true);
            return TRUE;
        case TBM_CLEARTICS:
            m_tics.clear();
            Redraw(wParam);
            return 0;
        case TBM_GETNUMTICS:
            // The count includes the tics at both ends, but TBM_GETTIC and TBM_GETTICPOS index
            // only those between them. With a range of 0 to 100 and tics at 25 and 50 the count is
            // 4, index 0 gives 25, index 1 gives 50 and index 2 gives -1.
            return (Style() & TBS_NOTICKS) ? 0 : static_cast<LRESULT>(AllTics().size());
        case TBM_GETTIC: {
            const auto tics = Tics();
            return static_cast<size_t>(wParam) < tics.size() ? tics[wParam] : -1;
        }
        case TBM_GETTICPOS: {
            const auto tics = Tics();
            return static_cast<size_t>(wParam) < tics.size() ? Pixel(tics[wParam]) : -1;
        }
        case TBM_GETPTICS:
            return 0;
        case TBM_SETTICFREQ:
            // The lower bound of 1 matters: with a step of zero the TBS_AUTOTICKS loop in Tics
            // would never end.
            m_ticFreq = std::max(1, static_cast<int>(wParam));
            Redraw(true);
            return 0;
        case TBM_SETSEL:
            m_selStart = static_cast<short>(LOWORD(lParam));
            m_selEnd = static_cast<short>(HIWORD(lParam));
            Redraw(wParam);
            return 0;
        case TBM_SETSELSTART:
            m_selStart = static_cast<int>(lParam);
            Redraw(wParam);
            return 0;
        case TBM_SETSELEND:
            m_selEnd = static_cast<int>(lParam);
            Redraw(wParam);
            return 0;
        case TBM_GETSELSTART:
            return m_selStart;
        case TBM_GETSELEND:
            return m_selEnd;
        case TBM_CLEARSEL:
            m_selStart = m_selEnd = -1;
            Redraw(wParam);
            return 0;
        case TBM_SETPAGESIZE: {
            const int old = m_page;
            m_page = static_cast<int>(lParam);
            // From now on Page returns the stored size; before this it follows the range.
            m_pageSet = true;
            return old;
        }
        case TBM_GETPAGESIZE:
            return Page();
        case TBM_SETLINESIZE: {
            const int old = m_line;
            m_line = static_cast<int>(lParam);
            return old;
        }
        case TBM_GETLINESIZE:
            return m_line;
        case TBM_GETTHUMBRECT:
            if (lParam)
                *reinterpret_cast<RECT*>(lParam) = ToRect(ThumbRect());
            return 0;
        case TBM_GETCHANNELRECT:
            if (lParam)
                *reinterpret_cast<RECT*>(lParam) = ToRect(ChannelRect());
            return 0;
        case TBM_SETTHUMBLENGTH:
            // Stored in any case, but ThumbLength uses it only under TBS_FIXEDLENGTH and when it
            // is positive. TBM_GETTHUMBLENGTH reports the length in effect, which can differ from
            // the value given here.
            m_thumbLength = static_cast<int>(wParam);
            Redraw(true);
            return 0;
        case TBM_GETTHUMBLENGTH:
            return ThumbLength();
        case TBM_SETBUDDY: {
            // A nonzero wParam picks the buddy at the left or top, zero the one at the right or
            // bottom. The reference lets one code path swap either slot and return the handle it
            // held before.
            HWND& slot = wParam ? m_buddyLeft : m_buddyRight;
            HWND old = slot;
            slot = reinterpret_cast<HWND>(lParam);
            PlaceBuddies();
            return reinterpret_cast<LRESULT>(old);
        }
        case TBM_GETBUDDY:
            return reinterpret_cast<LRESULT>(wParam ? m_buddyLeft : m_buddyRight);
        case TBM_SETTOOLTIPS:
        case TBM_GETTOOLTIPS:
            return 0;
        case WM_LBUTTONDOWN:
        // The second press of a quick pair arrives as a double click. Without this case, fast
        // clicking on the channel would lose every other page step.
        case WM_LBUTTONDBLCLK:
            MouseDown(QPoint(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)));
            return 0;
        case WM_MOUSEMOVE:
            if (m_dragging)
                DragTo(QPoint(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)));
            return 0;
        case WM_LBUTTONUP:
            MouseUp();
            return 0;
        case WM_CAPTURECHANGED:
            // Another window took the capture in mid-action. The position stays where it is and
            // the parent hears nothing. After a normal release the flags are already clear,
            // because MouseUp resets them before it lets the capture go, so this block is skipped.
            if (m_dragging || m_paging) {
                m_dragging = m_paging = false;
                KillTimer(Hwnd(), 1);
                Redraw(true);
            }
            return 0;
        case WM_TIMER:
            if (wParam == 1 && m_paging) {
                // Setting the same timer id again replaces the first delay of 300 ms with the
                // repeat rate of 100 ms. It comes before the step because the step calls the
                // parent, and a capture change there must be able to kill the timer for good.
                SetTimer(Hwnd(), 1, 100, nullptr);
                PageToward(m_pagePoint);
            }
            return 0;
        case WM_KEYDOWN:
            Key(static_cast<UINT>(wParam));
            return 0;
        case WM_KEYUP:
            switch (wParam) {
            case VK_LEFT: case VK_RIGHT: case VK_UP: case VK_DOWN:
            case VK_PRIOR: case VK_NEXT: case VK_HOME: case VK_END:
                // Ends the run of scroll codes that WM_KEYDOWN and its repeats have sent. Keys
                // that do not move the thumb are left out, so they produce no stray end code.
                Scroll(TB_ENDTRACK);
                break;
            default:
                break;
            }
            return 0;
        case WM_GETDLGCODE:
            // Keeps a dialog from using the arrow keys to move the focus, so that they reach
            // WM_KEYDOWN here.
            return DLGC_WANTARROWS;
        case WM_SETFOCUS:
        case WM_KILLFOCUS:
            Redraw(true);
            return 0;
        case WM_STYLECHANGED:
        case WM_SIZE:
            // The layout is computed from the style and the widget size at each paint, so a
            // repaint is all that a change of either needs.
            Redraw(true);
            return Control::Proc(message, wParam, lParam);
        default:
            return Control::Proc(message, wParam, lParam);
        }
    }

private:
    bool Vertical() const { return Style() & TBS_VERT; }
    int Length() const { return Widget() ? (Vertical() ? Widget()->height() : Widget()->width()) : 0; }
    int Breadth() const { return Widget() ? (Vertical() ? Widget()->width() : Widget()->height()) : 0; }
    // std::clamp needs its lower bound first, so the ends are put in order here. That makes a
    // reversed range such as 100 to 0 legal.
    int Clamp(int v) const { return std::clamp(v, std::min(m_min, m_max), std::max(m_min, m_max)); }
    // Unless a size was set, a page is a fifth of the range: 20 for 0 to 100. Short ranges would
    // give 0 and reversed ones a negative step, so the result is at least 1.
    int Page() const { return m_pageSet ? m_page : std::max(1, (m_max - m_min) / 5); }

    int ThumbLength() const
    {
        if ((Style() & TBS_FIXEDLENGTH) && m_thumbLength > 0)
            return m_thumbLength;
        // Two thirds of the breadth, held between 8 and 20 pixels: a breadth of 24 gives 16, one
        // of 40 gives 26 and is cut to 20.
        return std::clamp(Breadth() * 2 / 3, 8, 20);
    }
    int ThumbWidth() const { return ThumbLength() / 2 + 1; }
    // The space kept free at each end, so that the thumb fits when it is centred on the first or
    // last value. A thumb 20 long is 11 wide and leaves a margin of 5 + 4 = 9.
    int Margin() const { return ThumbWidth() / 2 + 4; }
    // ValueAt divides by this, so it may not reach zero even when the control is narrower than its
    // margins.
    int Usable() const { return std::max(1, Length() - 2 * Margin()); }

    // Maps a value to the pixel of the thumb's centre, rounded by adding half the range. With a
    // length of 200, a margin of 9 and a range of 0 to 100, 182 pixels are usable and 50 gives 9 +
    // (50 * 182 + 50) / 100 = 100. The product is taken in 64 bits because a wide range would
    // overflow an int.
    int Pixel(int value) const
    {
        const int range = m_max - m_min;
        if (range == 0)
            return Margin();
        return Margin() + static_cast<int>((static_cast<long long>(value - m_min) * Usable() + range / 2) / range);
    }

    // The inverse of Pixel. In the same setup pixel 100 gives (91 * 100 + 91) / 182 = 50. A point
    // beyond the channel yields a value outside the range, which Clamp pulls back to the nearer
    // end.
    int ValueAt(int pixel) const
    {
        const int range = m_max - m_min;
        const long long v = m_min + (static_cast<long long>(pixel - Margin()) * range + Usable() / 2) / Usable();
        return Clamp(static_cast<int>(v));
    }

    // The distance of the thumb from the top edge, or from the left edge when vertical. It is
    // centred when tics are on both sides or absent, otherwise pushed away from the tics. With a
    // breadth of 30 and a thumb of 20 the results are 5, then 7 for TBS_TOP and 3 for tics below.
    int ThumbTop() const
    {
        const DWORD s = Style();
        const int t = ThumbLength();
        if ((s & TBS_BOTH) || (s & TBS_NOTICKS))
            return (Breadth() - t) / 2;
        if (s & TBS_TOP)
            return std::max(0, Breadth() - t - 3);
        return 3;
    }

    // In the control's coordinates; vertical trackbars swap the axes.
    QRect Oriented(int along, int across, int alongSize, int acrossSize) const
    {
        return Vertical() ? QRect(across, along, acrossSize, alongSize) : QRect(along, across, alongSize, acrossSize);
    }

    QRect ThumbRect() const
    {
        const int w = ThumbWidth();
        // Centred on the position: a width of 11 at pixel 100 covers 95 to 105.
        return Oriented(Pixel(m_pos) - w / 2, ThumbTop(), w, ThumbLength());
    }

    // The thumb's centre travels from half a thumb inside the channel's start to half a thumb
    // inside its end, so owners that draw on the channel can place values as the thumb does.
    QRect ChannelRect() const
    {
        // The selection is drawn inside a one-pixel edge, so a channel that can show one is made
        // thicker: 6 pixels leave 4 for the colour.
        const int h = (Style() & TBS_ENABLESELRANGE) ? 6 : 4;
        const int top = ThumbTop() + ThumbLength() / 2 - h / 2;
        // With a margin of 9 and a thumb 11 wide the channel starts at 9 - 6 = 3. The same gap is
        // left at the far end.
        const int left = std::max(0, Margin() - (ThumbWidth() + 1) / 2);
        return Oriented(left, top, std::max(0, Length() - 2 * left), h);
    }

    // Returns the tics between the ends, sorted and without duplicates, since a tic set by hand
    // may fall on an automatic one. A range of 0 to 10 with a frequency of 3 gives 3, 6 and 9.
    std::vector<int> Tics() const
    {
        std::vector<int> tics(m_tics.begin(), m_tics.end());
        if (Style() & TBS_AUTOTICKS)
            for (int v = m_min + m_ticFreq; v < m_max; v += m_ticFreq)
                tics.push_back(v);
        std::sort(tics.begin(), tics.end());
        tics.erase(std::unique(tics.begin(), tics.end()), tics.end());
        return tics;
    }

    std::vector<int> AllTics() const
    {
        std::vector<int> all{m_min};
        for (int t : Tics())
            all.push_back(t);
        // A range of one value has a single tic, not the same one twice.
        if (m_max != m_min)
            all.push_back(m_max);
        return all;
    }

    // A strip 4 pixels deep, one pixel away from the thumb, above it for TBS_TOP and below it
    // otherwise. Under TBS_BOTH this is only one of two rows; DrawTics adds the other.
    QRect TicsRect() const
    {
        const DWORD s = Style();
        const int top = ThumbTop();
        if (s & TBS_TOP)
            return Oriented(0, std::max(0, top - 5), Length(), 4);
        return Oriented(0, top + ThumbLength() + 1, Length(), 4);
    }

    void Redraw(bool now)
    {
        // update() only queues a paint, and Qt merges the requests, so calling this several times
        // while handling one message is cheap.
        if (now && Widget())
            Widget()->update();
    }

    void RangeChanged(WPARAM redraw)
    {
        // Keeps the position inside the new range. The parent gets no scroll message for this
        // shift.
        m_pos = Clamp(m_pos);
        Redraw(redraw != 0);
    }

    void Scroll(int code)
    {
        HWND parent = Parent();
        if (!parent)
            return;
        // The high word carries the position only for the two thumb codes, and only its low 16
        // bits: 70000 would arrive as 4464. For the other codes, and for large ranges, the parent
        // has to ask with TBM_GETPOS.
        const WORD pos = (code == TB_THUMBTRACK || code == TB_THUMBPOSITION) ? static_cast<WORD>(m_pos) : 0;
        SendMessage(parent, Vertical() ? WM_VSCROLL : WM_HSCROLL, MAKEWPARAM(code, pos), reinterpret_cast<LPARAM>(Hwnd()));
    }

    void MoveTo(int value, int code)
    {
        value = Clamp(value);
        // At the end of the range a further key press or page step changes nothing, so the parent
        // is not told.
        if (value == m_pos && code != TB_THUMBTRACK)
            return;
        // Stored before Scroll runs, so a handler that sends TBM_GETPOS already reads the new
        // value.
        m_pos = value;
        Redraw(true);
        Scroll(code);
    }

    void MouseDown(QPoint p)
    {
        SetFocus(Hwnd());
        // One extra pixel on each side makes the thumb easier to hit.
        const QRect thumb = ThumbRect().adjusted(-1, -1, 1, 1);
        // Moves and the release must arrive even when the pointer leaves the control; otherwise a
        // drag or a paging run could not end.
        SetCapture(Hwnd());
        if (thumb.contains(p) && !(Style() & TBS_NOTHUMB)) {
            m_dragging = true;
            // Remembers where the thumb was grabbed, so it does not jump to the pointer. With the
            // centre at 100 and a press at 103 the offset is 3, and a move to 123 asks for the
            // value at 120.
            m_dragOffset = (Vertical() ? p.y() : p.x()) - Pixel(m_pos);
            Redraw(true);
            return;
        }
        // A press beside the thumb pages once right away, then again from the timer until the
        // button goes up. The target stays at the point of the press, because moves do not update
        // m_pagePoint.
        m_paging = true;
        m_pagePoint = p;
        PageToward(p);
        SetTimer(Hwnd(), 1, 300, nullptr);
    }

    void PageToward(QPoint p)
    {
        const int at = Vertical() ? p.y() : p.x();
        const int thumb = Pixel(m_pos);
        // Paging rests once the thumb covers the pressed point, although the timer keeps running
        // until release.
        if (std::abs(at - thumb) <= ThumbWidth() / 2)
            return;
        if (at < thumb)
            MoveTo(std::max(m_pos - Page(), ValueAt(at)), TB_PAGEUP);
        else
            MoveTo(std::min(m_pos + Page(), ValueAt(at)), TB_PAGEDOWN);
    }

    void DragTo(QPoint p)
    {
        const int value = ValueAt((Vertical() ? p.y() : p.x()) - m_dragOffset);
        // Several pixels can map to one value; the parent hears only of real changes.
        if (value != m_pos) {
            m_pos = value;
            Redraw(true);
            Scroll(TB_THUMBTRACK);
        }
    }

    void MouseUp()
    {
        const bool dragging = m_dragging, paging = m_paging;
        // The flags are copied and cleared first because ReleaseCapture brings in
        // WM_CAPTURECHANGED, which would otherwise treat this as a lost capture.
        m_dragging = m_paging = false;
        KillTimer(Hwnd(), 1);
        if (GetCapture() == Hwnd())
            ReleaseCapture();
        if (dragging)
            Scroll(TB_THUMBPOSITION);
        // After a drag the parent gets the final position, then the end code, then
        // NM_RELEASEDCAPTURE; after paging only the last two. A release without an earlier press
        // here sends nothing.
        if (dragging || paging) {
            Scroll(TB_ENDTRACK);
            NMHDR nm{};
            Notify(&nm, NM_RELEASEDCAPTURE);
        }
        Redraw(true);
    }

    void Key(UINT vk)
    {
        const bool reversed = Vertical() ? false : (Style() & TBS_DOWNISLEFT) != 0;
        switch (vk) {
        case VK_LEFT:
        case VK_UP: MoveTo(m_pos - (reversed ? -m_line : m_line), TB_LINEUP); break;
        case VK_RIGHT:
        case VK_DOWN: MoveTo(m_pos + (reversed ? -m_line : m_line), TB_LINEDOWN); break;
        case VK_PRIOR: MoveTo(m_pos - Page(), TB_PAGEUP); break;
        case VK_NEXT: MoveTo(m_pos + Page(), TB_PAGEDOWN); break;
        case VK_HOME: MoveTo(m_min, TB_TOP); break;
        case VK_END: MoveTo(m_max, TB_BOTTOM); break;
        default: break;
        }
    }

    void PlaceBuddies()
    {
        RECT r;
        GetWindowRect(Hwnd(), &r);
        HWND parent = Parent();
        // SetWindowPos places a child in its parent's client coordinates, while GetWindowRect
        // answers in screen ones, hence the conversion of both corners.
        POINT tl{r.left, r.top}, br{r.right, r.bottom};
        ScreenToClient(parent, &tl);
        ScreenToClient(parent, &br);
        auto place = [&](HWND buddy, bool before) {
            // The handle is kept without ownership, so the buddy may have been destroyed since it
            // was set.
            if (!buddy || !IsWindow(buddy))
                return;
            RECT b;
            GetWindowRect(buddy, &b);
            const int bw = b.right - b.left, bh = b.bottom - b.top;
            int x, y;
            if (Vertical()) {
                x = tl.x + ((br.x - tl.x) - bw) / 2;
                y = before ? tl.y - bh : br.y;
            } else {
                x = before ? tl.x - bw : br.x;
                // Centres the buddy across the trackbar: in a height of 30, a buddy 20 high sits 5
                // below the top.
                y = tl.y + ((br.y - tl.y) - bh) / 2;
            }
            SetWindowPos(buddy, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
        };
        place(m_buddyLeft, true);
        place(m_buddyRight, false);
    }

    // Paints through the custom-draw stages of the parent.
    void Paint(QPainter& painter)
    {
        QWidget* w = Widget();
        // Everything goes into an off-screen picture that is copied to the widget in one go. The
        // parent draws into it through the device context and this class through QPainter, so both
        // kinds of output stack in call order.
        ScratchDc dc(Hwnd(), w->size());
        dc.Picture().fill(Sys(COLOR_BTNFACE));
        {
            // The parent colours the background as for a static control.
            auto brush = reinterpret_cast<HBRUSH>(SendMessage(Parent(), WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(dc.hdc()),
                                                              reinterpret_cast<LPARAM>(Hwnd())));
            // With no brush from the parent, the button face filled in above remains as the
            // background.
            if (brush) {
                RECT rc{0, 0, w->width(), w->height()};
                FillRect(dc.hdc(), &rc, brush);
            }
        }
        NMCUSTOMDRAW cd{};
        const RECT all{0, 0, w->width(), w->height()};
        const UINT state = (GetFocus() == Hwnd() ? CDIS_FOCUS : 0) | (IsWindowEnabled(Hwnd()) ? 0 : CDIS_DISABLED);
        // The answer decides what follows: the parent is asked about each part only if it returned
        // CDRF_NOTIFYITEMDRAW, and about the finished picture only with CDRF_NOTIFYPOSTPAINT.
        // Otherwise the parts are drawn in the default way.
        const LRESULT pre = CustomDraw(cd, CDDS_PREPAINT, dc.hdc(), all, 0, state, 0);
        auto part = [&](DWORD_PTR which, const QRect& rect, auto draw) {
            LRESULT r = CDRF_DODEFAULT;
            if (pre & CDRF_NOTIFYITEMDRAW)
                r = CustomDraw(cd, CDDS_ITEMPREPAINT, dc.hdc(), ToRect(rect), which, state, 0);
            if (!(r & CDRF_SKIPDEFAULT)) {
                // This painter ends with its block, before the post-paint call below, so the
                // parent's drawing comes after the part and no two painters are open on one
                // picture.
                QPainter p(&dc.Picture());
                draw(p, rect);
            }
            if (r & CDRF_NOTIFYPOSTPAINT)
                CustomDraw(cd, CDDS_ITEMPOSTPAINT, dc.hdc(), ToRect(rect), which, state, 0);
        };
        // The order is the stacking order: the thumb comes last because it lies over the channel.
        if (!(Style() & TBS_NOTICKS))
            part(TBCD_TICS, TicsRect(), [&](QPainter& p, const QRect&) { DrawTics(p); });
        part(TBCD_CHANNEL, ChannelRect(), [&](QPainter& p, const QRect& r) { DrawChannel(p, r); });
        if (!(Style() & TBS_NOTHUMB))
            part(TBCD_THUMB, ThumbRect(), [&](QPainter& p, const QRect& r) { DrawThumb(p, r); });
        if (pre & CDRF_NOTIFYPOSTPAINT)
            CustomDraw(cd, CDDS_POSTPAINT, dc.hdc(), all, 0, state, 0);
        painter.drawImage(0, 0, dc.Image());
        // Drawn straight on the widget after the copy, so it lies above anything the parent
        // painted.
        if (GetFocus() == Hwnd()) {
            QStyleOptionFocusRect f;
            f.rect = w->rect().adjusted(0, 0, -1, -1);
            f.palette = w->palette();
            w->style()->drawPrimitive(QStyle::PE_FrameFocusRect, &f, &painter, w);
        }
    }

    void DrawChannel(QPainter& p, const QRect& r)
    {
        p.fillRect(r, Sys(COLOR_WINDOW));
        p.setPen(Sys(COLOR_3DSHADOW));
        p.drawLine(r.topLeft(), r.topRight());
        p.drawLine(r.topLeft(), r.bottomLeft());
        p.setPen(Sys(COLOR_3DHIGHLIGHT));
        p.drawLine(r.bottomLeft(), r.bottomRight());
        p.drawLine(r.topRight(), r.bottomRight());
        // The initial -1 and an empty or reversed selection draw nothing. With the 182 usable
        // pixels from above, a selection of 20 to 40 runs from pixel 45 to 82 and is 37 wide.
        if ((Style() & TBS_ENABLESELRANGE) && m_selStart >= 0 && m_selEnd > m_selStart) {
            const int a = Pixel(m_selStart), b = Pixel(m_selEnd);
            const QRect sel = Vertical() ? QRect(r.left() + 1, a, r.width() - 2, b - a) : QRect(a, r.top() + 1, b - a, r.height() - 2);
            p.fillRect(sel, Sys(COLOR_HIGHLIGHT));
        }
    }

    void DrawThumb(QPainter& p, const QRect& r)
    {
        p.setRenderHint(QPainter::Antialiasing, false);
        const bool hot = m_dragging;
        const DWORD s = Style();
        QPolygon shape;
        // The thumb points at its tics, so it has a tip only when they are on one side alone.
        const bool pointed = !(s & TBS_BOTH) && !(s & TBS_NOTICKS);
        const int tip = r.width() / 2;
        if (!pointed) {
            // QPolygon places the far corners at left plus width, one past the last pixel, so the
            // size is cut by one to keep the outline inside the rectangle.
            shape = QPolygon(QRect(r.left(), r.top(), r.width() - 1, r.height() - 1));
        } else if (!Vertical() && !(s & TBS_TOP)) {
            shape << r.topLeft() << QPoint(r.right(), r.top()) << QPoint(r.right(), r.bottom() - tip)
                  << QPoint(r.left() + tip, r.bottom()) << QPoint(r.left(), r.bottom() - tip);
        } else if (!Vertical()) {
            shape << QPoint(r.left() + tip, r.top()) << QPoint(r.right(), r.top() + tip) << r.bottomRight() << r.bottomLeft()
                  << QPoint(r.left(), r.top() + tip);
        } else if (!(s & TBS_LEFT)) {
            const int t = r.height() / 2;
            shape << r.topLeft() << QPoint(r.right() - t, r.top()) << QPoint(r.right(), r.top() + t)
                  << QPoint(r.right() - t, r.bottom()) << r.bottomLeft();
        } else {
            const int t = r.height() / 2;
            shape << QPoint(r.left() + t, r.top()) << r.topRight() << r.bottomRight() << QPoint(r.left() + t, r.bottom())
                  << QPoint(r.left(), r.top() + t);
        }
        p.setBrush(hot ? Sys(COLOR_3DLIGHT) : Sys(COLOR_BTNFACE));
        p.setPen(Sys(COLOR_3DDKSHADOW));
        p.drawPolygon(shape);
        p.setPen(Sys(COLOR_3DHIGHLIGHT));
        p.drawLine(r.left() + 1, r.top() + 1, r.right() - 1, r.top() + 1);
        p.drawLine(r.left() + 1, r.top() + 1, r.left() + 1, r.bottom() - (pointed ? tip : 1));
    }

    void DrawTics(QPainter& p)
    {
        p.setPen(Sys(COLOR_BTNTEXT));
        const QRect area = TicsRect();
        const auto all = AllTics();
        for (size_t i = 0; i < all.size(); ++i) {
            const int at = Pixel(all[i]);
            // The end tics are one pixel longer than the rest. A single tic counts as an end.
            const bool end = i == 0 || i + 1 == all.size();
            const int len = end ? 4 : 3;
            if (Vertical()) {
                p.drawLine(area.left(), at, area.left() + len - 1, at);
                if (Style() & TBS_BOTH)
                    p.drawLine(ThumbTop() - 5, at, ThumbTop() - 5 + len - 1, at);
            } else {
                p.drawLine(at, area.top(), at, area.top() + len - 1);
                if ((Style() & TBS_BOTH))
                    p.drawLine(at, std::max(0, ThumbTop() - 5), at, std::max(0, ThumbTop() - 5) + len - 1);
            }
        }
    }

    int m_min = 0;
    int m_max = 100;
    int m_pos = 0;
    int m_line = 1;
    int m_page = 20;
    bool m_pageSet = false;
    int m_ticFreq = 1;
    // Only the tics set by TBM_SETTIC; the automatic ones are computed in Tics and not stored.
    std::set<int> m_tics;
    // -1 in both fields means no selection, and TBM_CLEARSEL puts them back to it.
    int m_selStart = -1;
    int m_selEnd = -1;
    int m_thumbLength = 0;
    HWND m_buddyLeft = nullptr;
    HWND m_buddyRight = nullptr;
    bool m_dragging = false;
    int m_dragOffset = 0;
    bool m_paging = false;
    QPoint m_pagePoint;
};

// ---------------------------------------------------------------------------------------------
// Up-down

LRESULT BuddyProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

class UpDownControl final : public Control {
public:
    using Control::Control;

    QWidget* CreateWidget(QWidget* parent, const CREATESTRUCT&) override
    {
        auto* w = new DrawnWidget(&host, parent);
        w->draw = [this](QPainter& p) { Paint(p); };
        return w;
    }

    // The buddy is the window just before this one in the sibling order, so it has to be created
    // before the up-down control.
    void Created() override
    {
        if (Style() & UDS_AUTOBUDDY)
            if (HWND prev = GetWindow(Hwnd(), GW_HWNDPREV))
                SetBuddy(prev);
    }

    LRESULT Proc(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        switch (message) {
        case UDM_SETRANGE:
            // The upper limit sits in the low word and the lower one in the high word, the reverse
            // of TBM_SETRANGE. MAKELONG(100, 0) means 0 to 100.
            m_max = static_cast<short>(LOWORD(lParam));
            m_min = static_cast<short>(HIWORD(lParam));
            m_pos = ClampPos(m_pos);
            return 0;
        case UDM_GETRANGE:
            return MAKELONG(static_cast<WORD>(m_max), static_cast<WORD>(m_min));
        case UDM_SETRANGE32:
            m_min = static_cast<int>(wParam);
            m_max = static_cast<int>(lParam);
            m_pos = ClampPos(m_pos);
            return 0;
        case UDM_GETRANGE32:
            if (wParam)
                *reinterpret_cast<int*>(wParam) = m_min;
            if (lParam)
                *reinterpret_cast<int*>(lParam) = m_max;
            return 0;
        case UDM_SETPOS:
        case UDM_SETPOS32: {
            const int old = m_pos;
            // UDM_SETPOS carries a signed 16-bit value, so a low word of 65535 means -1. Its
            // result is cut to a word too: an old position of -1 comes back as 65535, while
            // UDM_SETPOS32 returns -1.
            m_pos = ClampPos(message == UDM_SETPOS ? static_cast<short>(LOWORD(lParam)) : static_cast<int>(lParam));
            UpdateBuddy();
            return message == UDM_SETPOS ? static_cast<LRESULT>(static_cast<WORD>(old)) : old;
        }
        case UDM_GETPOS: {
            bool error = false;
            // Text typed into the buddy counts, so it is read before answering. If it is no valid
            // number, the high word is 1 and the low word holds the last good position.
            ReadBuddy(error);
            return MAKELONG(static_cast<WORD>(m_pos), error ? 1 : 0);
        }
        case UDM_GETPOS32: {
            bool error = false;
            ReadBuddy(error);
            if (lParam)
                *reinterpret_cast<BOOL*>(lParam) = error ? TRUE : FALSE;
            return m_pos;
        }
        case UDM_SETBUDDY: {
            HWND old = m_buddy;
            SetBuddy(reinterpret_cast<HWND>(wParam));
            return reinterpret_cast<LRESULT>(old);
        }
        case UDM_GETBUDDY:
            return reinterpret_cast<LRESULT>(m_buddy);
        case UDM_SETBASE: {
            if (wParam != 10 && wParam != 16)
                return 0;
            const int old = m_base;
            m_base = static_cast<int>(wParam);
            UpdateBuddy();
            return old;
        }
        case UDM_GETBASE:
            return m_base;
        case UDM_SETACCEL: {
            auto* acc = reinterpret_cast<const UDACCEL*>(lParam);
            if (!acc || wParam == 0)
                return FALSE;
            // The table is copied, so the caller's array may go away afterwards. An empty table is
            // refused above.
            m_accel.assign(acc, acc + wParam);
            return TRUE;
        }
        case UDM_GETACCEL: {
            auto* acc = reinterpret_cast<UDACCEL*>(lParam);
            // Copies no more than the caller has room for but returns the full count, so a call
            // with a null pointer can ask for the size first.
            const size_t n = std::min<size_t>(wParam, m_accel.size());
            if (acc)
                std::copy(m_accel.begin(), m_accel.begin() + static_cast<std::ptrdiff_t>(n), acc);
            return static_cast<LRESULT>(m_accel.size());
        }
        case WM_LBUTTONDOWN:
        case WM_LBUTTONDBLCLK: {
            const QPoint p(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam));
            const bool horz = Style() & UDS_HORZ;
            const QWidget* w = Widget();
            // The half that counts up: the right one when horizontal, the upper one when vertical.
            // m_pressed keeps it as 1 for up and 2 for down.
            const bool first = horz ? p.x() >= w->width() / 2 : p.y() < w->height() / 2;
            m_pressed = first ? 1 : 2;
            // Set before the first Step, which measures from here how long the button has been
            // held.
            m_pressTime = GetTickCount();
            SetCapture(Hwnd());
            Step(first ? 1 : -1);
            SetTimer(Hwnd(), 1, 400, nullptr);
            Widget()->update();
            return 0;
        }
        case WM_TIMER:
            if (wParam == 1 && m_pressed) {
                // The first repeat waits 400 ms, later ones 80 ms, so a short click gives exactly
                // one step.
                SetTimer(Hwnd(), 1, 80, nullptr);
                Step(m_pressed == 1 ? 1 : -1);
            }
            return 0;
        case WM_LBUTTONUP:
        case WM_CAPTURECHANGED:
            if (m_pressed) {
                // Cleared before ReleaseCapture, which sends WM_CAPTURECHANGED into this same
                // case. It then finds nothing pressed, and SB_ENDSCROLL goes out once.
                m_pressed = 0;
                KillTimer(Hwnd(), 1);
                if (message == WM_LBUTTONUP && GetCapture() == Hwnd())
                    ReleaseCapture();
                Scroll(SB_ENDSCROLL);
                Widget()->update();
            }
            return 0;
        case WM_KEYDOWN:
            if (wParam == VK_UP || wParam == VK_RIGHT)
                Step(1);
            else if (wParam == VK_DOWN || wParam == VK_LEFT)
                Step(-1);
            return 0;
        case WM_KEYUP:
            if (wParam == VK_UP || wParam == VK_DOWN || wParam == VK_LEFT || wParam == VK_RIGHT)
                Scroll(SB_ENDSCROLL);
            return 0;
        case WM_GETDLGCODE:
            return DLGC_WANTARROWS;
        case WM_DESTROY:
            // Gives the buddy its old procedure back, but only if the property still names this
            // control: another up-down may have taken the same buddy since.
            if (m_buddy && IsWindow(m_buddy) && GetProp(m_buddy, "kobu.updown") == Hwnd()) {
                SetWindowLongPtr(m_buddy, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(GetProp(m_buddy, "kobu.updownProc")));
                RemoveProp(m_buddy, "kobu.updown");
                RemoveProp(m_buddy, "kobu.updownProc");
            }
            return Control::Proc(message, wParam, lParam);
        default:
            return Control::Proc(message, wParam, lParam);
        }
    }

private:
    int ClampPos(int v) const { return std::clamp(v, std::min(m_min, m_max), std::max(m_min, m_max)); }

    std::string Format(int v) const
    {
        if (m_base == 16)
            return QString("0x%1").arg(static_cast<uint>(v), 4, 16, QChar('0')).toUpper().replace("0X", "0x").toStdString();
        // Widened before abs, because the lowest int has no positive counterpart in 32 bits.
        const std::string digits = std::to_string(std::abs(static_cast<long long>(v)));
        std::string out = v < 0 ? "-" : "";
        const bool groups = !(Style() & UDS_NOTHOUSANDS);
        for (size_t i = 0; i < digits.size(); ++i) {
            // A comma goes in wherever the digits still to come are a multiple of three: 1234567
            // gets one before the 2 and one before the 5, giving 1,234,567.
            if (groups && i > 0 && (digits.size() - i) % 3 == 0)
                out += ',';
            out += digits[i];
        }
        return out;
    }

    void UpdateBuddy()
    {
        if (m_buddy && IsWindow(m_buddy) && (Style() & UDS_SETBUDDYINT))
            SetWindowText(m_buddy, Format(m_pos).c_str());
    }

    // Takes the buddy's number; sets error when it is no number in the range.
    void ReadBuddy(bool& error)
    {
        error = false;
        // Without a buddy that shows the number there is nothing to read: the position stands and
        // this is no error.
        if (!m_buddy || !IsWindow(m_buddy) || !(Style() & UDS_SETBUDDYINT))
            return;
        char text[64];
        GetWindowText(m_buddy, text, sizeof text);
        QString s = QString::fromUtf8(text).trimmed();
        // Drops the group separators written by Format, so 1,234 reads as 1234.
        s.remove(',');
        bool ok = true;
        long long v = 0;
        // Empty text counts as zero, which is still an error if the range does not contain zero.
        if (!s.isEmpty())
            v = m_base == 16 ? s.toLongLong(&ok, 16) : s.toLongLong(&ok, 10);
        if (ok && m_base == 16 && s.startsWith("0x", Qt::CaseInsensitive))
            v = s.mid(2).toLongLong(&ok, 16);
        if (!ok || v < std::min(m_min, m_max) || v > std::max(m_min, m_max)) {
            error = true;
            return;
        }
        m_pos = static_cast<int>(v);
    }

    void SetBuddy(HWND buddy)
    {
        // Releases the former buddy first, on the same condition as in WM_DESTROY, so that its
        // arrow keys stop coming here.
        if (m_buddy && IsWindow(m_buddy) && GetProp(m_buddy, "kobu.updown") == Hwnd()) {
            SetWindowLongPtr(m_buddy, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(GetProp(m_buddy, "kobu.updownProc")));
            RemoveProp(m_buddy, "kobu.updown");
            RemoveProp(m_buddy, "kobu.updownProc");
        }
        m_buddy = buddy;
        if (!buddy || !IsWindow(buddy))
            return;
        if (Style() & UDS_ARROWKEYS) {
            // BuddyProc is a plain function and finds the control and the old procedure only
            // through these properties. They must be in place before the procedure is exchanged,
            // or it could meet a message without them.
            SetProp(buddy, "kobu.updown", Hwnd());
            SetProp(buddy, "kobu.updownProc", reinterpret_cast<HANDLE>(GetWindowLongPtr(buddy, GWLP_WNDPROC)));
            SetWindowLongPtr(buddy, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(BuddyProc));
        }
        if (Style() & (UDS_ALIGNRIGHT | UDS_ALIGNLEFT)) {
            HWND parent = Parent();
            RECT b, self;
            GetWindowRect(buddy, &b);
            GetWindowRect(Hwnd(), &self);
            // The control takes its width out of the buddy, so both together fill the buddy's old
            // place. A buddy 100 wide at x 10 and a control 16 wide give a buddy of 84 and the
            // control at x 94. A control created without a width takes that of a vertical scroll
            // bar.
            int width = self.right - self.left;
            if (width <= 0)
                width = GetSystemMetrics(SM_CXVSCROLL);
            POINT tl{b.left, b.top};
            ScreenToClient(parent, &tl);
            const int bw = b.right - b.left, bh = b.bottom - b.top;
            if (Style() & UDS_ALIGNRIGHT) {
                SetWindowPos(buddy, nullptr, tl.x, tl.y, bw - width, bh, SWP_NOZORDER | SWP_NOACTIVATE);
                SetWindowPos(Hwnd(), nullptr, tl.x + bw - width, tl.y, width, bh, SWP_NOZORDER | SWP_NOACTIVATE);
            } else {
                SetWindowPos(buddy, nullptr, tl.x + width, tl.y, bw - width, bh, SWP_NOZORDER | SWP_NOACTIVATE);
                SetWindowPos(Hwnd(), nullptr, tl.x, tl.y, width, bh, SWP_NOZORDER | SWP_NOACTIVATE);
            }
        }
        UpdateBuddy();
    }

    void Scroll(int code)
    {
        HWND parent = Parent();
        if (parent)
            SendMessage(parent, (Style() & UDS_HORZ) ? WM_HSCROLL : WM_VSCROLL, MAKEWPARAM(code, static_cast<WORD>(m_pos)),
                        reinterpret_cast<LPARAM>(Hwnd()));
    }

    void Step(int direction)
    {
        bool error = false;
        // Counts on from what the user typed. If that is invalid, the error is ignored and the
        // step starts from the last good position.
        ReadBuddy(error);
        const DWORD elapsed = (GetTickCount() - m_pressTime) / 1000;
        UINT inc = m_accel.empty() ? 1 : m_accel.front().nInc;
        // The last entry whose time has passed wins, so the entries need rising times. With {0, 1}
        // and {2, 5}, holding the button for 3 seconds steps by 5. Keys leave m_pressed at 0 and
        // use the first entry.
        for (const UDACCEL& a : m_accel)
            if (m_pressed && elapsed >= a.nSec)
                inc = a.nInc;
        // Up moves toward m_max, so with a reversed range it lowers the number.
        const int sign = m_min <= m_max ? 1 : -1;
        NMUPDOWN nm{};
        nm.iPos = m_pos;
        nm.iDelta = direction * sign * static_cast<int>(inc);
        // The parent can veto the step with a nonzero result or change nm.iDelta, which is why the
        // delta is read back from the structure below.
        if (Notify(&nm.hdr, UDN_DELTAPOS))
            return;
        const int lo = std::min(m_min, m_max), hi = std::max(m_min, m_max);
        // Summed in 64 bits, since a delta set by the parent could overflow an int. Past an end
        // the position lands on the opposite end under UDS_WRAP, however far it overshot, and
        // otherwise stops there: in 0 to 10, one step up from 10 gives 0 or 10.
        long long next = static_cast<long long>(m_pos) + nm.iDelta;
        if (next > hi)
            next = (Style() & UDS_WRAP) ? lo : hi;
        else if (next < lo)
            next = (Style() & UDS_WRAP) ? hi : lo;
        m_pos = static_cast<int>(next);
        UpdateBuddy();
        Scroll(SB_THUMBPOSITION);
    }

    void Paint(QPainter& p)
    {
        QWidget* w = Widget();
        const bool horz = Style() & UDS_HORZ;
        p.fillRect(w->rect(), Sys(COLOR_BTNFACE));
        const QRect a = horz ? QRect(0, 0, w->width() / 2, w->height()) : QRect(0, 0, w->width(), w->height() / 2);
        // The second half takes the odd pixel: a height of 21 splits into 10 and 11. The hit test
        // in Proc divides at the same point, so the pressed button is the one that is drawn
        // sunken.
        const QRect b = horz ? QRect(w->width() / 2, 0, w->width() - w->width() / 2, w->height())
                             : QRect(0, w->height() / 2, w->width(), w->height() - w->height() / 2);
        auto button = [&](const QRect& r, bool pressed, QStyle::PrimitiveElement arrow) {
            QStyleOptionButton o;
            o.initFrom(w);
            o.rect = r;
            o.state |= pressed ? QStyle::State_Sunken : QStyle::State_Raised;
            w->style()->drawPrimitive(QStyle::PE_PanelButtonBevel, &o, &p, w);
            QStyleOption ao;
            ao.initFrom(w);
            ao.rect = r.adjusted(2, 2, -2, -2);
            w->style()->drawPrimitive(arrow, &ao, &p, w);
        };
        if (horz) {
            button(a, m_pressed == 2, QStyle::PE_IndicatorArrowLeft);
            button(b, m_pressed == 1, QStyle::PE_IndicatorArrowRight);
        } else {
            button(a, m_pressed == 1, QStyle::PE_IndicatorArrowUp);
            button(b, m_pressed == 2, QStyle::PE_IndicatorArrowDown);
        }
    }

    // The range starts out reversed, so until one is set, up counts down toward 0.
    int m_min = 100;
    int m_max = 0;
    int m_pos = 0;
    int m_base = 10;
    HWND m_buddy = nullptr;
    // Starts with one entry, a step of 1 from the first moment.
    std::vector<UDACCEL> m_accel{{0, 1}};
    int m_pressed = 0;
    DWORD m_pressTime = 0;
};

LRESULT BuddyProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    auto updown = static_cast<HWND>(GetProp(hwnd, "kobu.updown"));
    auto old = reinterpret_cast<WNDPROC>(GetProp(hwnd, "kobu.updownProc"));
    if (updown && IsWindow(updown)) {
        // Up and down go to the up-down control and never reach the buddy. Left and right are not
        // taken, so an edit field can still move its caret.
        if ((message == WM_KEYDOWN || message == WM_KEYUP) && (wParam == VK_UP || wParam == VK_DOWN))
            return SendMessage(updown, message, wParam, lParam);
        if (message == WM_GETDLGCODE)
            return CallWindowProc(old, hwnd, message, wParam, lParam) | DLGC_WANTARROWS;
    }
    // Also the way out once the control is gone: messages pass to the saved procedure, or to the
    // default one if none is stored.
    return old ? CallWindowProc(old, hwnd, message, wParam, lParam) : DefWindowProc(hwnd, message, wParam, lParam);
}

// ---------------------------------------------------------------------------------------------
// Progress bar

class ProgressControl final : public Control {
public:
    using Control::Control;

    QWidget* CreateWidget(QWidget* parent, const CREATESTRUCT& cs) override
    {
        auto* b = new HostedWidget<QProgressBar>(&host, parent);
        b->setTextVisible(false);
        b->setRange(0, 100);
        b->setValue(0);
        b->setOrientation((cs.style & PBS_VERTICAL) ? Qt::Vertical : Qt::Horizontal);
        b->setFocusPolicy(Qt::NoFocus);
        m_bar = b;
        // Equal ends of zero put QProgressBar into its busy display. m_min and m_max keep the real
        // range, which PBM_SETMARQUEE restores when it switches the display off.
        if (cs.style & PBS_MARQUEE)
            b->setRange(0, 0);
        return b;
    }

    LRESULT Proc(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        switch (message) {
        case PBM_SETRANGE: {
            const LRESULT old = MAKELONG(static_cast<WORD>(m_min), static_cast<WORD>(m_max));
            // The words are taken unsigned, so negative limits need PBM_SETRANGE32. Both messages
            // return the old range packed into two words, which cuts larger limits.
            SetRange(LOWORD(lParam), HIWORD(lParam));
            return old;
        }
        case PBM_SETRANGE32: {
            const LRESULT old = MAKELONG(static_cast<WORD>(m_min), static_cast<WORD>(m_max));
            SetRange(static_cast<int>(wParam), static_cast<int>(lParam));
            return old;
        }
        case PBM_GETRANGE: {
            if (lParam) {
                auto* r = reinterpret_cast<PBRANGE*>(lParam);
                r->iLow = m_min;
                r->iHigh = m_max;
            }
            return wParam ? m_min : m_max;
        }
        case PBM_SETPOS:
            return SetPos(static_cast<int>(wParam));
        case PBM_DELTAPOS:
            // The cast makes a negative delta work although wParam is unsigned.
            return SetPos(m_pos + static_cast<int>(wParam));
        case PBM_GETPOS:
            return m_pos;
        case PBM_SETSTEP: {
            const int old = m_step;
            m_step = static_cast<int>(wParam);
            return old;
        }
        case PBM_GETSTEP:
            return m_step;
        case PBM_STEPIT: {
            // Running over the top carries the excess on from the bottom: at 95 with a step of 10
            // and a range of 0 to 100 the sum is 105 and the bar goes to 5. Landing exactly on 100
            // does not wrap.
            int next = m_pos + m_step;
            if (next > m_max)
                next = m_min + (next - m_max);
            if (next < m_min)
                next = m_max - (m_min - next);
            return SetPos(next);
        }
        case PBM_SETBARCOLOR:
        case PBM_SETBKCOLOR: {
            QPalette pal = m_bar->palette();
            const auto c = static_cast<COLORREF>(lParam);
            const QPalette::ColorRole role = message == PBM_SETBARCOLOR ? QPalette::Highlight : QPalette::Base;
            COLORREF& slot = message == PBM_SETBARCOLOR ? m_barColor : m_bkColor;
            const COLORREF old = slot;
            // The value is kept as given, CLR_DEFAULT included, so the getters return what was set
            // while the palette gets the application's colour.
            slot = c;
            pal.setColor(role, c == CLR_DEFAULT ? QApplication::palette().color(role) : ToQColor(c));
            m_bar->setPalette(pal);
            return static_cast<LRESULT>(old);
        }
        case PBM_GETBARCOLOR:
            return static_cast<LRESULT>(m_barColor);
        case PBM_GETBKCOLOR:
            return static_cast<LRESULT>(m_bkColor);
        case PBM_SETMARQUEE:
            if (wParam)
                m_bar->setRange(0, 0);
            else
                m_bar->setRange(m_min, m_max);
            return TRUE;
        case PBM_SETSTATE: {
            const int old = m_state;
            m_state = static_cast<int>(wParam);
            QPalette pal = m_bar->palette();
            // The state colours the same palette role as PBM_SETBARCOLOR, so whichever message
            // came last decides how the bar looks.
            pal.setColor(QPalette::Highlight, m_state == PBST_ERROR ? QColor(218, 38, 38)
                                              : m_state == PBST_PAUSED ? QColor(218, 203, 38)
                                                                       : QApplication::palette().color(QPalette::Highlight));
            m_bar->setPalette(pal);
            return old;
        }
        case PBM_GETSTATE:
            return m_state;
        default:
            return Control::Proc(message, wParam, lParam);
        }
    }

private:
    void SetRange(int lo, int hi)
    {
        m_min = lo;
        m_max = hi;
        // The bar's range is set before its value because QProgressBar ignores a value outside its
        // range. An upper limit below the lower one is treated as equal to it, which std::clamp
        // needs as well.
        m_bar->setRange(lo, std::max(lo, hi));
        m_pos = std::clamp(m_pos, lo, std::max(lo, hi));
        m_bar->setValue(m_pos);
    }
    LRESULT SetPos(int pos)
    {
        // The position before the change is the result of PBM_SETPOS, PBM_DELTAPOS and PBM_STEPIT
        // alike. Values outside the range stop at its ends.
        const int old = m_pos;
        m_pos = std::clamp(pos, m_min, std::max(m_min, m_max));
        m_bar->setValue(m_pos);
        return old;
    }

    // Set in CreateWidget and used without a null check, so the messages that touch the bar must
    // come after creation.
    QProgressBar* m_bar = nullptr;
    int m_min = 0;
    int m_max = 100;
    int m_pos = 0;
    int m_step = 10;
    int m_state = PBST_NORMAL;
    COLORREF m_barColor = CLR_DEFAULT;
    COLORREF m_bkColor = CLR_DEFAULT;
};

} // namespace

// Call this before the first window of these three classes is created. Each factory builds a new
// control for the window it is given, so no state is shared between windows.
void RegisterBarControls()
{
    RegisterControlClass(TRACKBAR_CLASS, [](HostedWindow& h) { return std::make_unique<TrackbarControl>(h); });
    RegisterControlClass(UPDOWN_CLASS, [](HostedWindow& h) { return std::make_unique<UpDownControl>(h); });
    RegisterControlClass(PROGRESS_CLASS, [](HostedWindow& h) { return std::make_unique<ProgressControl>(h); });
}

} // namespace kobu::ui
