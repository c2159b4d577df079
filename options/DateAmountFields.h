#pragma once
// The years-to-seconds fields that the metadata pages share: their spins, their checks, their
// "Zero" buttons and the red drawing of negative amounts.

#include "ui/AfxCmn.h"

#include <array>

struct DateAmountBounds {
    int years, monthsLow, monthsHigh, daysLow, daysHigh, hours, minutes, seconds;
};

// Years to seconds as the pages hold them.
using DateAmounts = std::array<int, 6>;

inline constexpr DateAmountBounds kAdjustAmountBounds{-99, -11, 11, -30, 30, -23, -59, -59};

void InitDateAmountSpins(CWnd& page, const DateAmounts& values, int monthsHigh, int daysHigh);
void EnableDateAmountFields(CWnd& page, bool enable);
void TakeDateAmounts(CWnd& page, DateAmounts& values);

// The first field out of its bounds is refused with its message behind prefix; FALSE then.
BOOL CheckDateAmounts(CWnd& page, const DateAmountBounds& bounds, const char* prefix);

// "Zero" of the date (years, months, days) or of the time of day.
void ZeroDateAmounts(CWnd& page, DateAmounts& values, bool date);

// An edit whose text reads as a negative number is drawn red on white (brush), else null.
HBRUSH NegativeAmountColour(CDC* dc, CWnd* control, UINT kind, CBrush& white);
