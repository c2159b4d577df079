#pragma once
// HdvStillFrame: what the HDV 1080 player's panel kept of the frame on screen for a still with the
// burn-in items: the frame's sample header, its pack tables, the short-payload flag, the time-code
// rate, its date and time after the adjustment, and the date source in force.

#include "core/camera/DvPackTable.h"
#include "core/graph/StillFrame.h"
#include "hdv/M2TMetaSample.h"
#include "win32/WinTypes.h"

#include <cstdint>

struct HdvStillFrame : CStillFrame {
    M2TMetaHeader header{};
    DvPackTable main{}, frame{};
    bool shortPayload = false;
    int32_t rateType = 0;
    SYSTEMTIME date{};
    int32_t dateMode = 0;
};
