#pragma once
// The arithmetic of a new time stamp: the base time the burn-in engines take is the FILETIME
// (100 ns since 1601) that stream time 0 of the file stands for.

#include <cstdint>

// The base time for the chosen FILETIME (0: none chosen); chosen for the In mark, the mark's
// stream time (100 ns) comes off it.
constexpr int64_t NewTimeStampBase(int64_t chosen, bool fromMarkIn, int64_t markInTime)
{
    if (chosen <= 0)
        return 0;
    return fromMarkIn ? chosen - markInTime : chosen;
}

// An HDV camera's year by the century threshold: two-digit years below it are in the 2000s.
constexpr int32_t HdvCenturyYear(int32_t year, int32_t threshold)
{
    const int32_t twoDigits = ((year % 100) + 100) % 100;
    return twoDigits < threshold ? 2000 + twoDigits : 1900 + twoDigits;
}
