#pragma once
// The formats of the items' texts every layer takes alike from the burn-in options; each family maps
// them onto its own texts and ignores what its recordings do not carry (the century pivot where the
// dates have four-digit years, the GPS notation where there is no GPS).

#include <cstdint>

struct LayerTextFormats {
    int32_t dateFormat = 1;        // 1 day/month/year, 2 month/day/year, 3 year-month-day
    int32_t centuryPivot = 90;     // the two-digit years' century pivot
    bool twelveHour = false;
    int32_t dropNotation = 0;      // 1: drop-frame time codes with ';' throughout
    bool decimalDegrees = false;
    bool imperialUnits = false;
};
