#pragma once
// The option values an overlay-AVI graph (HDV, AVCHD, program stream, MP4/MOV) draws with, pushed
// in one place for the window's burn-in commands and the batch.

#include "app/common/OptionValues.h"

#include <cstdint>

class COverlayAviJob;

// baseTime: a new time stamp for the first frame, 0 for none.
void PushOverlayBurnSettings(COverlayAviJob& g, const COptionValues& o, uint32_t items, int32_t dateSource,
                             int64_t baseTime);
