#pragma once
// The frame durations (100 ns) of the standard rates, and the snap of a duration computed from a
// rate to the standard one it lies within a few units of (a rate stated as 2997/100 or 30000/1001
// gives 333,666 either way), as the burn-in's resizer and layers time their frames.

#include <cstdint>

inline int64_t SnapToStandardFrameDuration(int64_t duration)
{
    struct Snap {
        int64_t low, high, value;
    };
    // 29.97, 25, 59.94, 50, 30 and 23.976 frames a second.
    constexpr Snap kSnaps[] = {
        {333665, 333668, 333666}, {399999, 400001, 400000}, {166832, 166835, 166833},
        {199999, 200001, 200000}, {333332, 333334, 333333}, {417082, 417084, 417083},
    };
    for (const Snap& s : kSnaps)
        if (duration >= s.low && duration <= s.high)
            return s.value;
    return duration;
}
