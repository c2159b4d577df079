/*
 * Turns a job's raw counters into whole percentages, weight units and the remaining-time text. The
 * functions keep no state, so the caller passes in the elapsed time and the age of the last
 * estimate.
 */
#include "batch/BatchProgress.h"

#include <algorithm>
#include <cstdio>

int FilePercent(int64_t position, int64_t total)
{
    if (total <= 0)
        return 0;
    return static_cast<int>(std::clamp<int64_t>(position, 0, total) * 100 / total);
}

int64_t PositionToWeightUnits(int64_t position, int64_t scale) { return position / std::max<int64_t>(scale, 1); }

int OverallPercent(int64_t weightDone, int64_t units, int64_t batchWeight, int cap)
{
    if (batchWeight <= 0)
        return 100;
    // Multiplying before dividing keeps the fraction: 30 done plus 20 units of 200 gives 25.
    const int64_t percent = std::max<int64_t>(weightDone + units, 0) * 100 / batchWeight;
    return static_cast<int>(std::min<int64_t>(percent, cap));
}

std::string RemainingTimeText(int64_t remaining)
{
    const int64_t h = remaining / 3600;
    const int64_t m = (remaining / 60) % 60;
    const int64_t s = remaining - (remaining / 60) * 60;
    char text[64];
    if (h >= 1) {
        int64_t hours = h, minutes = m + 1;
        // The added minute can reach 60: 7170 s is 1 h 59 min, which becomes 2 hours 0 minutes.
        if (minutes == 60) {
            ++hours;
            minutes = 0;
        }
        std::snprintf(text, sizeof text, "%lld Hour%s %lld Min%s Remaining", static_cast<long long>(hours),
                      hours == 1 ? "" : "s", static_cast<long long>(minutes), minutes == 1 ? "" : "s");
    } else if (m > 0) {
        std::snprintf(text, sizeof text, "%lld Minutes Remaining", static_cast<long long>(m + 1));
    } else if (s > 1) {
        // 2 to 6 seconds show 5, 7 to 11 show 10.
        std::snprintf(text, sizeof text, "%lld Seconds Remaining", static_cast<long long>((s + 3) / 5 * 5));
    } else {
        text[0] = '\0';
    }
    return text;
}

int64_t RemainingSeconds(int64_t elapsed, int percent, int64_t sinceLastEstimate)
{
    if (elapsed < 5 || percent <= 0 || sinceLastEstimate < 2)
        return -1;
    // 60 s spent on 25 % leaves 75 * 60 / 25 = 180 s.
    return (100 - percent) * elapsed / percent;
}
