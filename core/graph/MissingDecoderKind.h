#pragma once
// The decoder a player's build needs but the options do not name: the build returns E_FAIL with
// this code, and the main window tells the user which decoder to choose.

#include <cstdint>

enum MissingDecoderKind : int32_t {
    MissingNone = 0,
    MissingAvc = 1,
    MissingHevc = 2,
    MissingMpeg4 = 3,
    MissingMpeg2 = 4,
    MissingAac = 5,
    MissingAc3 = 6,
};
