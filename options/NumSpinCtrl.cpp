/*
 * Steps a real number that is kept as text in the buddy window. That text is the current value: an
 * arrow click reads it with GetValue, adds the step, limits or wraps the sum and writes it with
 * SetValue. The control's own integer position is only a scaled copy set by SetRangeAndDelta and
 * is not used for stepping.
 */
#include "options/NumSpinCtrl.h"

#include <algorithm>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// The format must take exactly one double, also when it comes from m_strFormat. Output past 511
// characters is cut.
std::string Printf(const char* format, double value)
{
    char buffer[512];
    std::snprintf(buffer, sizeof buffer, format, value);
    return buffer;
}

// Drops trailing zeros after the decimal point, then a trailing point.
void TrimZeros(std::string& text, char point)
{
    // Without a point the zeros are significant: "100" must not become "1". With one, "2.500"
    // becomes "2.5" and "3.000" becomes "3".
    if (text.find(point) == std::string::npos)
        return;
    while (!text.empty() && text.back() == '0')
        text.pop_back();
    if (!text.empty() && text.back() == point)
        text.pop_back();
}

} // namespace

BEGIN_MESSAGE_MAP(CNumSpinCtrl, CSpinButtonCtrl)
    ON_WM_CREATE()
    ON_NOTIFY_REFLECT_EX(UDN_DELTAPOS, &CNumSpinCtrl::OnDeltapos)
END_MESSAGE_MAP()

CNumSpinCtrl::CNumSpinCtrl()
{
    // TrimZeros must look for the same point that snprintf writes. It is read once, so the locale
    // has to be set before construction.
    const lconv* lc = std::localeconv();
    if (lc && lc->decimal_point && lc->decimal_point[0])
        m_DecSymbol = lc->decimal_point[0];
}

// A control from a dialog template is attached after its creation and gets no WM_CREATE here, so
// the range is applied at this point.
void CNumSpinCtrl::PreSubclassWindow()
{
    CSpinButtonCtrl::PreSubclassWindow();
    SetRangeAndDelta(m_MinVal, m_MaxVal, m_Delta);
}

int CNumSpinCtrl::OnCreate(LPCREATESTRUCT lpCreateStruct)
{
    const int result = CSpinButtonCtrl::OnCreate(lpCreateStruct);
    if (result != -1)
        SetRangeAndDelta(m_MinVal, m_MaxVal, m_Delta);
    return result;
}

void CNumSpinCtrl::SetRangeAndDelta(double dMin, double dMax, double dDelta)
{
    m_MinVal = dMin;
    m_MaxVal = dMax;
    m_Delta = dDelta;
    if (m_Delta == 0.0)
        return;
    const double positions = std::fabs((m_MaxVal - m_MinVal) / m_Delta);
    // A range of 0 to 100 with step 0.5 gives 200 positions; 0 to 1000 with step 0.01 would give
    // 100000 and is held at 32767, which fits the 16-bit position sent below.
    m_IntRange = positions > 32767.0 ? 32767u : static_cast<UINT>(positions);
    if (!m_hWnd)
        return;
    SendMessage(UDM_SETRANGE32, 0, static_cast<LPARAM>(m_IntRange));
    // Equal limits would make the scaling below divide by zero.
    if (m_MinVal == m_MaxVal)
        return;
    // Unusable text reads as 0.0, which can lie outside the range, so both ends are tested. Within
    // 0 to 100 at 200 positions, 25 becomes position 50.
    const double value = GetValue();
    int pos;
    if (value < m_MinVal)
        pos = 0;
    else if (value > m_MaxVal)
        pos = static_cast<int>(m_IntRange);
    else
        pos = static_cast<int>((value - m_MinVal) / (m_MaxVal - m_MinVal) * m_IntRange + 0.5);
    SendMessage(UDM_SETPOS, 0, MAKELPARAM(static_cast<WORD>(pos), 0));
}

void CNumSpinCtrl::SetValue(double dValue)
{
    auto buddy = reinterpret_cast<HWND>(SendMessage(UDM_GETBUDDY));
    if (!buddy)
        return;
    const CString text = m_strFormat.IsEmpty() ? FormatValue(dValue) : CString(Printf(m_strFormat, dValue));
    ::SetWindowText(buddy, text);
}

double CNumSpinCtrl::GetValue()
{
    auto buddy = reinterpret_cast<HWND>(SendMessage(UDM_GETBUDDY));
    if (!buddy)
        return 0.0;
    CString text;
    CWnd::FromHandle(buddy)->GetWindowText(text);
    const char* begin = text;
    char* end = nullptr;
    const double value = std::strtod(begin, &end);
    if (end == begin || *end != '\0')
        return 0.0;
    if (value < m_MinVal || value > m_MaxVal)
        return 0.0;
    return value;
}

CString CNumSpinCtrl::FormatValue(double dValue)
{
    if (m_nDecimals == -1)
        return CString(Printf("%g", dValue));
    // "%g" decides the notation and m_nDecimals the digits: with 2 decimals 1234567 becomes
    // "1.23e+06", while 1234.5 becomes "1234.50" before trimming.
    const bool exponent = Printf("%g", dValue).find('e') != std::string::npos;
    const std::string pattern = "%." + std::to_string(m_nDecimals) + (exponent ? "e" : "f");
    std::string text = Printf(pattern.c_str(), dValue);
    if (!m_bTrimTrailingZeros)
        return CString(text);
    if (!exponent) {
        TrimZeros(text, m_DecSymbol);
        return CString(text);
    }
    // The mantissa is trimmed alone, or the zero of an exponent such as "e+10" would be cut.
    const size_t e = text.find('e');
    std::string mantissa = text.substr(0, e);
    TrimZeros(mantissa, m_DecSymbol);
    return CString(mantissa + text.substr(e));
}

BOOL CNumSpinCtrl::OnDeltapos(NMHDR* pNMHDR, LRESULT* pResult)
{
    auto* ud = reinterpret_cast<NMUPDOWN*>(pNMHDR);
    const double value = GetValue() + ud->iDelta * m_Delta;
    const bool wrap = (GetStyle() & UDS_WRAP) != 0;
    double next;
    if (ud->iDelta < 0) {
        // The tolerance keeps a tiny rounding error at a limit from counting as a step past it.
        const double tolerance = std::max(1e-9, std::fabs(1e-9 * std::max(value, m_MinVal)));
        if (value < m_MinVal - tolerance)
            next = wrap ? m_MaxVal : m_MinVal;
        else
            next = std::min(m_MaxVal, value);
    } else {
        const double tolerance = std::max(1e-9, std::fabs(1e-9 * std::max(value, m_MaxVal)));
        // The overshoot is not carried over: with 0 to 100 and step 1, 99.5 goes up to 100.5 and
        // wraps to 0, or stops at 100 without UDS_WRAP.
        if (value > m_MaxVal + tolerance)
            next = wrap ? m_MinVal : m_MaxVal;
        else
            next = std::max(m_MinVal, value);
    }
    SetValue(next);
    *pResult = 0;
    // FALSE lets the parent window handle the notification too.
    return FALSE;
}
