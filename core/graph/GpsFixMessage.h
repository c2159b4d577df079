#pragma once
// GpsFixMessage: the 232-byte heap record a metadata-panel filter posts with WM_GPS_FIX (wParam
// the record, lParam 0) to the map window, which deletes it. The texts are UTF-16 at fixed
// offsets, at most 19 characters and a terminator each.

#include "win32/Messages.h"
#include "win32/WinTypes.h"

#include <cstddef>
#include <cstdint>
#include <string>

constexpr UINT WM_GPS_FIX = WM_APP + 0x10;
constexpr double kGpsNoFix = 400.0;

struct GpsFixMessage {
    int32_t latitudeValid = 0;
    double latitude = kGpsNoFix;        // signed decimal degrees
    int32_t longitudeValid = 0;
    double longitude = kGpsNoFix;
    WCHAR latitudeText[20] = {};
    WCHAR longitudeText[20] = {};
    WCHAR altitudeText[20] = {};
    WCHAR speedText[20] = {};
    WCHAR directionText[20] = {};
};
static_assert(offsetof(GpsFixMessage, latitude) == 8 && offsetof(GpsFixMessage, longitudeValid) == 16 &&
              offsetof(GpsFixMessage, longitude) == 24 && offsetof(GpsFixMessage, latitudeText) == 32 &&
              offsetof(GpsFixMessage, longitudeText) == 72 && offsetof(GpsFixMessage, altitudeText) == 112 &&
              offsetof(GpsFixMessage, speedText) == 152 && offsetof(GpsFixMessage, directionText) == 192 &&
              sizeof(GpsFixMessage) == 232);

// Copies at most 19 UTF-16 units of the UTF-8 text (never half a surrogate pair) and terminates.
void SetGpsFixText(WCHAR (&field)[20], const std::string& text);
std::string GpsFixText(const WCHAR (&field)[20]);

// Removes the WM_GPS_FIX messages queued for the window (any window of the calling thread when
// null) and deletes their records.
void DiscardGpsFixMessages(HWND window);
