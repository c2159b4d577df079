#pragma once
// PsStillFrame: what the program-stream player kept of the frame on screen for a still with the
// burn-in items: the 60-byte MetaSample307 header, the camera record (null for none), the date the
// player shows (all zero: none), the ".THM" values and the date source in force.

#include "core/camera/JpegExif.h"
#include "core/graph/StillFrame.h"
#include "mpegps/MetaSample307.h"
#include "win32/WinTypes.h"

#include <cstdint>
#include <cstdlib>
#include <memory>

struct PsStillFrame : CStillFrame {
    BYTE header[MetaField::Header] = {};
    std::unique_ptr<BYTE, decltype(&std::free)> record{nullptr, &std::free};
    SYSTEMTIME date{};
    JpegExifValues thm{};
    int32_t dateMode = 0;
};
