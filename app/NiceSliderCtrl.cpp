/*
 * Keeps an exact 64-bit value beside the much coarser thumb position and converts between the two.
 * SetPosition stores the value and remembers the track step it sent; the mouse handlers move only
 * the thumb and post a scroll message, and the next GetPosition(true) sees that the step differs
 * and derives a new value from it. Both refresh the mark flags, and a changed flag repaints the
 * control. The custom draw handler then paints the band and triangles from the marks, the length
 * and the thumb metrics. The length has to be set before a position, because the thumb's place is
 * computed from it.
 */
#include "app/NiceSliderCtrl.h"

#include "shell/Shlwapi.h"

#include <limits>

namespace {

// Must fit in 16 bits, since NotifyParent packs the track position into the high word of a message
// parameter.
constexpr LONGLONG kTrackMax = 65535;
constexpr int kMarkerSize = 10;

// a x b / c in 64 bits, or in double precision when a x b does not fit.
LONGLONG MulDiv64(LONGLONG a, LONGLONG b, LONGLONG c)
{
    // The caller must rule out a zero c; those that divide by the length test it first. The
    // quotient is cut towards zero: 500 x 65535 / 1000 gives 32767, not 32767.5.
    LONGLONG product = 0;
    if (!__builtin_mul_overflow(a, b, &product))
        return product / c;
    const double r = static_cast<double>(a) * static_cast<double>(b) / static_cast<double>(c);
    // 2^63 itself does not fit.
    if (r >= 9223372036854775807.0)
        return std::numeric_limits<LONGLONG>::max();
    if (r <= -9223372036854775807.0)
        return std::numeric_limits<LONGLONG>::min();
    return static_cast<LONGLONG>(r);
}

} // namespace

BEGIN_MESSAGE_MAP(CNiceSliderCtrl, CSliderCtrl)
    ON_WM_LBUTTONDOWN()
    ON_WM_MOUSEMOVE()
    ON_WM_LBUTTONUP()
    ON_WM_SIZE()
    ON_NOTIFY_REFLECT(NM_CUSTOMDRAW, &CNiceSliderCtrl::OnCustomDraw)
END_MESSAGE_MAP()

CNiceSliderCtrl::CNiceSliderCtrl() : m_crBase(RGB(91, 227, 91)), m_crBand(ColorAdjustLuma(m_crBase, -210, TRUE)) {}

CNiceSliderCtrl::~CNiceSliderCtrl() = default;

void CNiceSliderCtrl::PreSubclassWindow()
{
    // Covers a slider attached to an existing window, which already has its size and may get no
    // WM_SIZE afterwards.
    CSliderCtrl::PreSubclassWindow();
    ReadThumbMetrics();
}

void CNiceSliderCtrl::ReadThumbMetrics()
{
    CRect thumb;
    GetThumbRect(&thumb);
    m_nMarkerTop = thumb.bottom - 1;
    m_nHalfThumb = (thumb.Width() + 1) / 2;
}

void CNiceSliderCtrl::OnSize(UINT nType, int cx, int cy)
{
    CSliderCtrl::OnSize(nType, cx, cy);
    // A slider made by Create has its size only now.
    ReadThumbMetrics();
}

void CNiceSliderCtrl::SetLength(LONGLONG nLength)
{
    SendMessage(TBM_SETRANGEMAX, FALSE, static_cast<LPARAM>(kTrackMax));
    m_nLength = nLength;
}

// Without an out mark the end of the length counts as one, so the right triangle lights there. The
// result lets the callers that move the position repaint only when a triangle changes colour.
bool CNiceSliderCtrl::RefreshMarkFlags()
{
    const BYTE atIn = m_nValue == m_nMarkIn;
    const BYTE atOut = m_nValue == m_nMarkOut || (m_nMarkOut == -1 && m_nValue >= m_nLength);
    const bool changed = atIn != m_bAtMarkIn || atOut != m_bAtMarkOut;
    m_bAtMarkIn = atIn;
    m_bAtMarkOut = atOut;
    return changed;
}

// Redraws the whole control, triangles included. Toggling the enabled state would also do it, but
// here it would take the focus from a slider being dragged.
void CNiceSliderCtrl::RepaintMarks()
{
    if (!GetSafeHwnd())
        return;
    Invalidate(FALSE);
    // A drag depends on the capture to get its moves and the button release outside the control,
    // so it is taken back if it was lost.
    if (m_bDragging && GetCapture() != this)
        SetCapture();
}

void CNiceSliderCtrl::SetPosition(LONGLONG nValue)
{
    m_nValue = nValue;
    const LONGLONG track = m_nLength == 0 ? static_cast<LONGLONG>(static_cast<int>(nValue))
                                          : MulDiv64(nValue, kTrackMax, m_nLength);
    SendMessage(TBM_SETPOS, TRUE, static_cast<LPARAM>(track));
    m_nLastTrackPos = static_cast<int>(track);
    if (RefreshMarkFlags())
        RepaintMarks();
}

void CNiceSliderCtrl::SetPositionIfAtMark(LONGLONG nValue)
{
    if (nValue == m_nMarkIn || nValue == m_nMarkOut || (m_nMarkOut == -1 && nValue >= m_nLength))
        SetPosition(nValue);
}

LONGLONG CNiceSliderCtrl::GetPosition(bool bFromTrack)
{
    if (!bFromTrack)
        return m_nValue;
    const auto track = static_cast<int>(SendMessage(TBM_GETPOS));
    // An unmoved thumb returns the kept value, because a trip through the track loses precision.
    // With a length of 1000, value 500 is sent as step 32767, and converting that back would give
    // 499.
    if (track == m_nLastTrackPos)
        return m_nValue;
    // Kept in 64 bits: a length beyond 2^31 must not wrap.
    m_nValue = MulDiv64(m_nLength, track, kTrackMax);
    m_nLastTrackPos = track;
    if (RefreshMarkFlags())
        RepaintMarks();
    return m_nValue;
}

void CNiceSliderCtrl::SetMarks(LONGLONG nMarkIn, LONGLONG nMarkOut)
{
    m_nMarkIn = nMarkIn;
    m_nMarkOut = nMarkOut;
    // The result is ignored on purpose: the band has to be redrawn for new marks even when neither
    // flag changes.
    RefreshMarkFlags();
    RepaintMarks();
}

bool CNiceSliderCtrl::SetPosFromPoint(CPoint point)
{
    const int minimum = GetRangeMin();
    const int maximum = GetRangeMax();
    CRect channel;
    GetChannelRect(&channel);
    const bool vertical = (GetStyle() & TBS_VERT) != 0;
    int start = vertical ? channel.top : channel.left;
    int end = vertical ? channel.bottom : channel.right;
    // The thumb's centre cannot reach the channel's ends, so half a thumb comes off each side.
    // DrawMarkedRange uses the same inset, which keeps the marks in line with the thumb.
    start += m_nHalfThumb;
    end -= m_nHalfThumb;
    if (end <= start)
        return false;
    // With start 10, end 210 and the point at 110, x is 0.5 and the value 0.5 x 65535 + 0.5 =
    // 32768. Points outside the channel give values beyond the range, which are clamped below.
    const double x = static_cast<double>((vertical ? point.y : point.x) - start) / (end - start);
    int value = static_cast<int>(minimum + x * (maximum - minimum) + 0.5);
    if (value < minimum)
        value = minimum;
    if (value > maximum)
        value = maximum;
    if (value == GetPos())
        return false;
    // m_nLastTrackPos is left alone here; the difference is what tells GetPosition(true) that the
    // user moved the thumb.
    SendMessage(TBM_SETPOS, TRUE, value);
    return true;
}

void CNiceSliderCtrl::NotifyParent(int nCode)
{
    CWnd* parent = GetParent();
    if (!parent)
        return;
    const UINT message = (GetStyle() & TBS_VERT) ? WM_VSCROLL : WM_HSCROLL;
    // The position is read now but handled later, since the message is only queued.
    parent->PostMessage(message, MAKEWPARAM(nCode, static_cast<WORD>(GetPos())), reinterpret_cast<LPARAM>(m_hWnd));
}

void CNiceSliderCtrl::OnLButtonDown(UINT, CPoint point)
{
    // The base handler is not called, so the track bar's own paging and tracking stay out of the
    // way. A click on the current position posts nothing.
    m_bDragging = 1;
    m_bMoved = 0;
    SetCapture();
    SetFocus();
    if (SetPosFromPoint(point)) {
        m_bMoved = 1;
        NotifyParent(TB_THUMBTRACK);
    }
}

void CNiceSliderCtrl::OnMouseMove(UINT nFlags, CPoint point)
{
    if (!m_bDragging) {
        CSliderCtrl::OnMouseMove(nFlags, point);
        return;
    }
    if (SetPosFromPoint(point)) {
        m_bMoved = 1;
        NotifyParent(TB_THUMBTRACK);
    }
}

void CNiceSliderCtrl::OnLButtonUp(UINT nFlags, CPoint point)
{
    if (!m_bDragging) {
        CSliderCtrl::OnLButtonUp(nFlags, point);
        return;
    }
    // Cleared before the capture goes, because RepaintMarks takes the capture again while this is
    // set.
    m_bDragging = 0;
    ReleaseCapture();
    if (SetPosFromPoint(point)) {
        NotifyParent(TB_ENDTRACK);
        m_bMoved = 1;
    }
    if (m_bMoved) {
        NotifyParent(TB_THUMBPOSITION);
        NotifyParent(TB_ENDTRACK);
        m_bMoved = 0;
    }
}

void CNiceSliderCtrl::OnCustomDraw(NMHDR* pNMHDR, LRESULT* pResult)
{
    auto* cd = reinterpret_cast<LPNMCUSTOMDRAW>(pNMHDR);
    *pResult = CDRF_DODEFAULT;
    // Each stage has to be asked for by the one before: the prepaint answer brings the item
    // stages, and the channel's answer brings its postpaint, where the band goes over the finished
    // channel.
    switch (cd->dwDrawStage) {
    case CDDS_PREPAINT:
        *pResult = CDRF_NOTIFYITEMDRAW | CDRF_NOTIFYPOSTPAINT;
        break;
    case CDDS_POSTPAINT:
        *pResult = CDRF_SKIPDEFAULT;
        break;
    case CDDS_ITEMPREPAINT:
        if (cd->dwItemSpec == TBCD_CHANNEL)
            *pResult = CDRF_NOTIFYPOSTPAINT;
        break;
    case CDDS_ITEMPOSTPAINT:
        if (cd->dwItemSpec == TBCD_CHANNEL) {
            DrawMarkedRange(CDC::FromHandle(cd->hdc), CRect(cd->rc));
            *pResult = CDRF_SKIPDEFAULT;
        }
        break;
    default:
        break;
    }
}

void CNiceSliderCtrl::DrawMarkedRange(CDC* pDC, const CRect& channel)
{
    // Without an in mark nothing is drawn, even if there is an out mark. The length test also
    // keeps zero out of the divisions below.
    if (m_nMarkIn < 0 || m_nLength == 0 || !pDC)
        return;
    // For a channel 220 wide, a half thumb of 10, length 1000, in mark 250 and no out mark, the
    // width is 200 and the band runs from 60 to 210 past the channel's left edge.
    const LONGLONG width = channel.Width() - 2 * m_nHalfThumb;
    const LONGLONG xIn = MulDiv64(width, m_nMarkIn, m_nLength);
    const LONGLONG xOut = m_nMarkOut != -1 ? MulDiv64(width, m_nMarkOut, m_nLength) : width;
    const int left = channel.left + m_nHalfThumb + static_cast<int>(xIn);
    const int right = channel.left + m_nHalfThumb + static_cast<int>(xOut);
    pDC->FillSolidRect(CRect(left, channel.top + 1, right, channel.bottom - 1), m_crBand);

    CBrush band(m_crBand);
    CBrush black(RGB(0, 0, 0));
    CGdiObject* oldPen = pDC->SelectStockObject(NULL_PEN);
    const int oldFill = SetPolyFillMode(pDC->m_hDC, ALTERNATE);
    auto triangle = [&](int x, int dx, bool lit) {
        const POINT points[3] = {{x, m_nMarkerTop}, {x, m_nMarkerTop + kMarkerSize}, {x + dx, m_nMarkerTop + kMarkerSize}};
        CBrush* old = pDC->SelectObject(lit ? &band : &black);
        pDC->Polygon(points, 3);
        // The old brush goes back before band and black are destroyed, as GDI objects must not be
        // deleted while selected.
        pDC->SelectObject(old);
    };
    triangle(left, -kMarkerSize, m_bAtMarkIn != 0);
    triangle(right, kMarkerSize, m_bAtMarkOut != 0);
    SetPolyFillMode(pDC->m_hDC, oldFill);
    pDC->SelectObject(oldPen);
}
