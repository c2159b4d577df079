#pragma once
// The first GPS fix of an AVCHD clip, from the camera data (MDPM) of the first 30 seconds of its
// H.264 stream, with the camera's maker, model and time zone found on the way.

#include "propsmap/FilePropAVC.h"
#include "propsmap/GpsPageTexts.h"
#include "win32/WinTypes.h"

#include <cstddef>
#include <cstdint>
#include <string>

struct AvcGpsReading {
    GpsPageValues values;        // date: the camera's "yyyy:mm:dd" until the page formats it
    BYTE version[2] = {0xFF, 0xFF};
    AvchdCameraValues camera;
};

// True when a fix of GPS version 2.2 was found; the camera values are filled either way.
bool ReadAvcGps(HANDLE file, bool twelveHour, AvcGpsReading* reading);

// The MDPM entries of one message (count byte first) into the reading; true once both latitude
// and longitude were formatted.
bool DecodeMdpmGps(const BYTE* entries, size_t length, bool twelveHour, AvcGpsReading* reading);
