#pragma once
// The real-time metadata ("rtmd") samples of some camcorders' MP4/XAVC recordings: a header and
// KLV sets of local tags with the camera values, the recording date and time, and GPS.

#include "core/camera/GpsFixValues.h"
#include "win32/WinTypes.h"

#include <cstdint>

// The camera values of a real-time metadata sample besides its fix.
struct RtmdValues {
    bool headerValid = false, headerValuesValid = false;
    // Sample bytes 13, 14, 15, the signed 16-bit value at 16 and bytes 20 to 23.
    int32_t header[8] = {};
    bool dateTimeValid = false;
    int32_t year = 0, month = 0, day = 0, hour = 0, minute = 0;
    double seconds = 0;
    bool timeZoneValid = false;
    int32_t timeZone = 0;
    bool tag8109Valid = false;
    float tag8109 = 0;
    bool gpsDateValid = false;
    int32_t gpsYear = 0, gpsMonth = 0, gpsDay = 0;

    void Clear() { *this = RtmdValues{}; }
};

// The sample's KLV area starts with the real-time metadata key.
bool IsRtmdPayload(const BYTE* b, int32_t size);
// The sample carries a GPS set with at least one GPS tag.
bool RtmdPayloadHasGps(const BYTE* b, int32_t size);
// The values and the fix of a sample; false when its header does not describe a KLV area inside it.
bool ReadRtmdPayload(const BYTE* b, int32_t size, RtmdValues* values, GpsFixValues* fix);
