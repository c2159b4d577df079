#pragma once
// What the open playback graph needs after the user changed options: the DV graph is built with
// its display values, the other graphs take them on a re-cue, and a renderer change hands them
// over too.

#include "app/common/OptionValues.h"

#include <cstdint>

struct OptionsChange {
    bool rebuildDvGraph = false;
    bool recue = false;
    bool changeRenderer = false;

    bool operator==(const OptionsChange&) const = default;
};

// graph: the VideoFileType the open player plays, VideoFileNone without one.
OptionsChange DecideOptionsChange(int32_t graph, const COptionValues& held, const COptionValues& next);
