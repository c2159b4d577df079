#pragma once
// What the AVCHD demultiplexer takes from a sequence parameter set besides the picture size: the
// interlace mode, the sample aspect ratio and the frame rate.

#include "win32/WinTypes.h"

#include <cstddef>
#include <cstdint>

struct AvcSpsTiming {
    int32_t interlaceMode = 2;   // 0 progressive (frame_mbs_only), 1 MBAFF, 2 field pictures
    int32_t aspectX = 1, aspectY = 1;
    int32_t rateNum = 30000, rateDen = 1001;
    bool picStructPresent = false;
};

// Parses the SPS NAL unit (header byte first, emulation-prevention bytes in place). True when the
// SPS carries timing information (the rate is time_scale / (2 × num_units_in_tick)); without it
// the rate stays 30000/1001. The other fields are set whenever the SPS parses.
bool ParseSpsTiming(const BYTE* nal, size_t size, AvcSpsTiming* timing);
