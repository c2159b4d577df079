#pragma once
// The first GPS fix of a camcorder's program stream, from the GPS block of the camera record
// ("ARI_DATA") in its first 30 seconds.

#include "propsmap/GpsPageTexts.h"
#include "win32/WinTypes.h"

#include <cstddef>

// values.date: the camera's "yyyy:mm:dd" until the page formats it. True when a block of GPS
// version 2.x.2 was found.
bool ReadPsGps(HANDLE file, bool twelveHour, GpsPageValues* values);

// The texts of the camera record's GPS block (payload from its 0xFF sub-stream byte); false when
// the record holds no block or ends before it.
bool DecodeAriGps(const BYTE* payload, size_t length, bool twelveHour, GpsPageValues* values, bool* version22);
