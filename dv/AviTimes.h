#pragma once
// Times of the AVI demultiplexer: counts of 100 ns computed in floating point from the rates a
// file declares, held inside the range of a time so that absurd rates never overflow.

#include <cstdint>

constexpr double kTimeLimit = 4.0e18;

// (int64)(x + 0.5), as the index and the delivery threads round.
inline int64_t RoundTime(double x)
{
    if (!(x > -kTimeLimit))
        return x != x ? 0 : static_cast<int64_t>(-kTimeLimit);
    if (!(x < kTimeLimit))
        return static_cast<int64_t>(kTimeLimit);
    return static_cast<int64_t>(x + 0.5);
}

// (int64)x: the integer part.
inline int64_t TruncTime(double x)
{
    if (!(x > -kTimeLimit))
        return x != x ? 0 : static_cast<int64_t>(-kTimeLimit);
    if (!(x < kTimeLimit))
        return static_cast<int64_t>(kTimeLimit);
    return static_cast<int64_t>(x);
}
