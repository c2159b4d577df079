#include "app/NiceSliderCtrl.h"

#include "shell/Shlwapi.h"

#include <limits>

namespace {

constexpr LONGLONG kTrackMax = 65535;

// a x b / c in 64 bits, or in double precision when a x b does not fit.
LONGLONG MulDiv64(LONGLONG a, LONGLONG b, LONGLONG c)
{
    LONGLONG product = 0;
    if (!__builtin_mul_overflow(a, b, &product))
        return product / c;
    return static_cast<LONGLONG>(static_cast<double>(a) * static_cast<double>(b) / static_cast<double>(c));
}

} // namespace

CNiceSliderCtrl::CNiceSliderCtrl()
    : m_crBase(RGB(91, 227, 91)),
      m_crLighter(ColorAdjustLuma(m_crBase, 500, TRUE)),
      m_crShade1(ColorAdjustLuma(m_crBase, -210, TRUE)),
      m_crShade2(ColorAdjustLuma(m_crBase, -333, TRUE)),
      m_crDarker(ColorAdjustLuma(m_crBase, -500, TRUE))
{
}

CNiceSliderCtrl::~CNiceSliderCtrl() = default;

void CNiceSliderCtrl::SetLength(LONGLONG nLength)
{
    SendMessage(TBM_SETRANGEMAX, FALSE, static_cast<LPARAM>(kTrackMax));
    m_nLength = nLength;
}

void CNiceSliderCtrl::RefreshMarkFlags()
{
    m_bAtMarkIn = m_nValue == m_nMarkIn;
    m_bAtMarkOut = m_nValue == m_nMarkOut || (m_nMarkOut == -1 && m_nValue >= m_nLength);
}

void CNiceSliderCtrl::SetPosition(LONGLONG nValue)
{
    m_nValue = nValue;
    const LONGLONG track = m_nLength == 0 ? nValue : MulDiv64(nValue, kTrackMax, m_nLength);
    SendMessage(TBM_SETPOS, TRUE, static_cast<LPARAM>(track));
    m_nLastTrackPos = static_cast<int>(track);
    RefreshMarkFlags();
}

void CNiceSliderCtrl::SetPositionAtMark(LONGLONG nValue)
{
    if (nValue == m_nMarkIn || nValue == m_nMarkOut || (m_nMarkOut == -1 && nValue >= m_nLength))
        SetPosition(nValue);
}

LONGLONG CNiceSliderCtrl::GetPosition(bool bFromTrack)
{
    if (!bFromTrack)
        return m_nValue;
    const auto track = static_cast<int>(SendMessage(TBM_GETPOS));
    if (track == m_nLastTrackPos)
        return m_nValue;
    m_nValue = MulDiv64(m_nLength, track, kTrackMax);
    RefreshMarkFlags();
    return m_nValue;
}

void CNiceSliderCtrl::SetMarks(LONGLONG nMarkIn, LONGLONG nMarkOut)
{
    m_nMarkIn = nMarkIn;
    m_nMarkOut = nMarkOut;
    m_bAtMarkIn = 0;
    m_bAtMarkOut = 0;
    RefreshMarkFlags();
    if (GetSafeHwnd()) {
        EnableWindow(FALSE);
        EnableWindow(TRUE);
        if (m_bDragging)
            SetCapture();
    }
}
