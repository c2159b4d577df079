#pragma once
// AvcStillFrame: what the AVCHD player kept of the frame on screen for a still with the burn-in
// items: the panel's snapshot (90 kHz time, picture type, date, tags), the stream's frame rate and
// picture height (without the coded rows below the picture) and the date source in force.

#include "avchd/AvcMetaSample.h"
#include "core/graph/StillFrame.h"
#include "win32/WinTypes.h"

#include <cstdint>

struct AvcStillFrame : CStillFrame {
    int64_t pts90k = 0;
    int32_t pictureType = 0;
    SYSTEMTIME date{};
    MetaTagTable tags{};
    int32_t rateNum = 0, rateDen = 1;
    int32_t videoHeight = 0;
    int32_t dateMode = 0;
};
