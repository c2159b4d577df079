#pragma once
// What the owner's options tell a player of any family (its build and its display), and what a
// player finds in a file before the owner commits it. Each player takes the values it has.

#include "core/graph/MissingDecoderKind.h"
#include "win32/WinTypes.h"

#include <cstdint>
#include <string>

// One decoder choice of the options: class id and name.
struct PlayerDecoderChoice {
    CLSID clsid = GUID_NULL;
    std::string name;
};

struct PlayerSettings {
    // The build.
    int32_t renderer = 0;
    bool rotationRenderer = false;   // madVR for turned pictures
    int32_t dvDecoderResolution = 0;
    PlayerDecoderChoice mpeg2, avc, hevc, mpeg4, aac, ac3;
    // The display.
    int32_t dateFormat = 1, timeFormat = 1, centuryThreshold = 90, dropNotation = 0;
    bool frameProgress = false, decimalDegrees = false, imperialUnits = false;
    int32_t panelMode = 0;
    bool forceAspect = false;
    int32_t aspectCode = 1;
    // The date source of the file's type, and the date/time offset.
    int32_t dateSource = 9;
    bool adjust = false;
    int32_t adjustment[6] = {};   // years, months, days, hours, minutes, seconds
};

// What a player's look at a file finds before it is committed.
struct PlayerFileFacts {
    // Not empty: the recording cannot be played, for this reason.
    std::string unreadable;
    bool hasAudio = true;
    // The player read the GPS itself; else the family's probe of the stream says.
    bool gpsRead = false, hasGps = false, locationOnly = false;
    // The decoders (MissingDecoderKind) the options must name, checked in this order.
    int32_t decoders[2] = {MissingNone, MissingNone};
};
