/*
 * Runs the six amount fields of a page, years down to seconds. The edit ids, the spin ids and
 * DateAmounts share one index, so their order must stay the same. A page sets the spins up with
 * InitDateAmountSpins and reads them back with TakeDateAmounts, while CheckDateAmounts tests what
 * the controls hold at that moment, not the stored values.
 */
#include "options/DateAmountFields.h"

#include "options/PageControls.h"
#include "options/PageFieldCheck.h"
#include "resources/OptDateAmountIds.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

constexpr UINT kEdits[] = {IDC_AMOUNT_YEARS, IDC_AMOUNT_MONTHS, IDC_AMOUNT_DAYS,
                           IDC_AMOUNT_HOURS, IDC_AMOUNT_MINUTES, IDC_AMOUNT_SECONDS};
constexpr UINT kSpins[] = {IDC_AMOUNT_YEARS_SPIN, IDC_AMOUNT_MONTHS_SPIN, IDC_AMOUNT_DAYS_SPIN,
                           IDC_AMOUNT_HOURS_SPIN, IDC_AMOUNT_MINUTES_SPIN, IDC_AMOUNT_SECONDS_SPIN};

} // namespace

void InitDateAmountSpins(CWnd& page, const DateAmounts& values, int monthsHigh, int daysHigh)
{
    // Only the upper limits of months and days differ between callers; the other limits are fixed
    // here.
    const short low[] = {-99, -11, -30, -23, -59, -59};
    const short high[] = {99, static_cast<short>(monthsHigh), static_cast<short>(daysHigh), 23, 59, 59};
    for (size_t i = 0; i < 6; ++i) {
        // Three characters hold the longest entry, such as -99.
        static_cast<CEdit*>(page.GetDlgItem(static_cast<int>(kEdits[i])))->SetLimitText(3);
        SetSpin(page, kSpins[i], low[i], high[i], values[i]);
    }
}

void EnableDateAmountFields(CWnd& page, bool enable)
{
    EnableControls(page,
                   {IDC_AMOUNT_YEARS, IDC_AMOUNT_MONTHS, IDC_AMOUNT_DAYS, IDC_AMOUNT_HOURS, IDC_AMOUNT_MINUTES,
                    IDC_AMOUNT_SECONDS, IDC_AMOUNT_YEARS_SPIN, IDC_AMOUNT_MONTHS_SPIN, IDC_AMOUNT_DAYS_SPIN,
                    IDC_AMOUNT_HOURS_SPIN, IDC_AMOUNT_MINUTES_SPIN, IDC_AMOUNT_SECONDS_SPIN, IDC_AMOUNT_ZERO_DATE,
                    IDC_AMOUNT_ZERO_TIME, IDC_AMOUNT_YEARS_LABEL, IDC_AMOUNT_MONTHS_LABEL, IDC_AMOUNT_DAYS_LABEL,
                    IDC_AMOUNT_HOURS_LABEL, IDC_AMOUNT_MINUTES_LABEL, IDC_AMOUNT_SECONDS_LABEL},
                   enable);
}

void TakeDateAmounts(CWnd& page, DateAmounts& values)
{
    for (size_t i = 0; i < 6; ++i)
        TakeSpinPosition(page, kSpins[i], values[i]);
}

BOOL CheckDateAmounts(CWnd& page, const DateAmountBounds& b, const char* prefix)
{
    struct Field {
        const char* format;
        int low;
        int high; // checked only where the spin does not cap it
        bool checkHigh;
    };
    const Field fields[] = {
        {"Years must be in the range %d to 99", b.years, 99, false},
        {"Months must be in the range %d to %d", b.monthsLow, b.monthsHigh, true},
        {"Days must be in the range %d to %d", b.daysLow, b.daysHigh, true},
        {"Hours must be in the range %d to 23", b.hours, 23, false},
        {"Mins must be in the range %d to 59", b.minutes, 59, false},
        {"Secs must be in the range %d to 59", b.seconds, 59, false},
    };
    for (size_t i = 0; i < 6; ++i) {
        // GetPos returns the position in the low word and an error in the high word.
        const auto position = static_cast<DWORD>(PageSpin(page, kSpins[i])->GetPos());
        const DWORD checked = CheckEditText(page, kEdits[i], position);
        // The cast to short brings the sign back: a low word of 0xFFF5 is -11, not 65525.
        const int value = static_cast<short>(LOWORD(checked));
        const Field& f = fields[i];
        if (HIWORD(checked) != 0 || value < f.low || (f.checkHigh && value > f.high)) {
            char text[96];
            // Formats with a single %d leave the surplus high argument unused, which snprintf
            // allows.
            std::snprintf(text, sizeof text, f.format, f.low, f.high);
            return RefuseField(page, kEdits[i], (std::string(prefix) + text).c_str());
        }
    }
    return TRUE;
}

void ZeroDateAmounts(CWnd& page, DateAmounts& values, bool date)
{
    // The date is entries 0 to 2, the time of day 3 to 5. Value and spin are cleared together so
    // that they agree.
    for (size_t i = date ? 0 : 3, end = date ? 3 : 6; i < end; ++i) {
        values[i] = 0;
        PageSpin(page, kSpins[i])->SetPos(0);
    }
}

HBRUSH NegativeAmountColour(CDC* dc, CWnd* control, UINT kind, CBrush& white)
{
    if (kind != CTLCOLOR_EDIT || !control || !dc)
        return nullptr;
    CString text;
    control->GetWindowText(text);
    const char* s = text;
    char* end = nullptr;
    // "-5" is coloured; an empty text or a lone "-" leaves end at the start and is not, nor is
    // "-0", whose value is 0.
    const long value = std::strtol(s, &end, 10);
    if (end == s || value >= 0)
        return nullptr;
    // Made on first use and kept by the caller, because the control paints with the brush after
    // this returns.
    if (!white.m_hObject)
        white.CreateSolidBrush(RGB(255, 255, 255));
    dc->SetTextColor(RGB(255, 0, 0));
    dc->SetBkColor(RGB(255, 255, 255));
    return static_cast<HBRUSH>(white.m_hObject);
}
