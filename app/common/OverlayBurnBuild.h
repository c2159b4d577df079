#pragma once
// What an overlay-AVI graph's Build takes from the burn-in options, in one place for the window's
// burn-in and the batch.

#include "app/common/OptionValues.h"
#include "core/graph/OverlayAviJob.h"

// is720: an HDV 1280x720 tape. The settings point into the options, which outlive the Build.
OverlayAviBuildSettings OverlayBuildSettings(const COptionValues& o, bool is720);
