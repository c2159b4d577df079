#pragma once
// Mp4StillFrame: what the MP4/MOV player kept of the frame on screen for a still with the burn-in
// items: the frame's record, its date as the player shows it (all zero: none), the clip's camera
// values, the frame duration of the clip's rate and the date source in force.

#include "core/graph/StillFrame.h"
#include "mp4/Mp4ItemTexts.h"
#include "mp4/Mp4MetaSample.h"
#include "win32/WinTypes.h"

#include <cstdint>

struct Mp4StillFrame : CStillFrame {
    Mp4MetaSample sample{};
    SYSTEMTIME date{};
    bool exposurePresent = false;
    Mp4ExposureValues exposure{};
    int64_t frameDuration = 0;
    int32_t dateMode = 0;
};
