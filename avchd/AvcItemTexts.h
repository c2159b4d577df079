#pragma once
// The texts of the AVCHD camera items (MDPM entries of one frame) as the metadata panel and the
// overlay filters show them. Two flavours: the panel shows a dash placeholder for a missing value,
// an overlay draws nothing. Text is UTF-8.

#include "core/camera/AvcDateSource.h"
#include "avchd/AvcMetaSample.h"
#include "win32/WinTypes.h"

#include <array>
#include <cstdint>
#include <string>

enum AvcTextItem : int32_t {
    AvcTextTimeCode,
    AvcTextUserBits,
    AvcTextDate,
    AvcTextTime,
    AvcTextShutter,
    AvcTextIris,
    AvcTextExposure,
    AvcTextGain,
    AvcTextFocusDistance,
    AvcTextFocusMode,
    AvcTextWhiteBalance,
    AvcTextStabiliser,
    AvcTextLatitude,
    AvcTextLongitude,
    AvcTextAltitude,
    AvcTextSpeed,
    AvcTextTrack,
    AvcTextTimeStamp,
};

// The camera's iris codes 0 to 60 as f-number x 10, and its gain codes 0 to 14 in dB.
extern const std::array<int, 61> kAvcIrisFNumber;
extern const std::array<int, 15> kAvcGainDb;

// MDPM tags the items read.
namespace MdpmTag {
constexpr BYTE TimeCode = 0x13, UserBits = 0x14, DateZone = 0x18, Time = 0x19;
constexpr BYTE Exposure = 0x70, Stabiliser = 0x71, Shutter = 0x7F, FNumber = 0xA1;
constexpr BYTE GpsVersion = 0xB0, LatitudeRef = 0xB1, Latitude = 0xB2, LongitudeRef = 0xB5, Longitude = 0xB6;
constexpr BYTE AltitudeRef = 0xB9, Altitude = 0xBA, SpeedRef = 0xC1, Speed = 0xC2, TrackRef = 0xC3, Track = 0xC4;
} // namespace MdpmTag

struct AvcTextSettings {
    bool overlay = false;             // the burn-in flavour: no placeholders
    int32_t dateMode = DateSourceEmbedded;
    bool dateValid = true;            // the date source's valid flag
    int32_t dateOrder = 1;            // 1 day/month/year, 2 month/day/year, 3 year-month-day
    bool twelveHour = false;
    int32_t dropNotation = 0;         // 1: drop-frame time codes with ';' throughout
    bool decimalDegrees = false;
    bool imperialUnits = false;
    // The video's: NTSC rates, the rate kind (2 for 25 and 50 frames a second, else 4) and the line
    // period for shutter values.
    bool ntsc = true;
    int32_t rateKind = 4;
    double linePeriod = 0.000029546;
};

// What one frame gives the texts.
struct AvcTextFrame {
    const MetaTagTable* tags = nullptr;
    const SYSTEMTIME* date = nullptr;  // the frame's recording date after source and adjustment; null when invalid
    int64_t pts90k = 0;
    int32_t pictureType = 15;
};

class CAvcItemTexts {
public:
    AvcTextSettings& Settings() { return m_settings; }
    const AvcTextSettings& Settings() const { return m_settings; }

    std::string Text(AvcTextItem item, const AvcTextFrame& frame);
    std::string Placeholder(AvcTextItem item) const;

    // "AM" or "PM" beside the time the panel formatted last with the 12-hour clock; null when it
    // showed a placeholder, the clock is the 24-hour one or the flavour is the overlay's.
    const char* TimeMark() const { return m_timeMark; }

private:
    bool CameraItems() const;
    std::string Time(const AvcTextFrame& f);
    std::string Shutter(const MetaTagTable& t);

    AvcTextSettings m_settings;
    const char* m_timeMark = nullptr;
    uint32_t m_shutterValue = 0x7FFF;
    uint32_t m_shutterSpeed = 0;
};

// The recording date and time of MDPM tags 0x18 and 0x19 (milliseconds 0, no day of the week);
// false when either is absent.
bool DecodeMdpmDate(const MetaTagTable& tags, SYSTEMTIME* date);

// Latitude (or longitude) in signed decimal degrees from the reference and degree, minute and
// second tags; false when a value tag is absent.
bool MdpmPosition(const MetaTagTable& tags, bool latitude, double* degrees);

// A DV-style time code or date digit pair: tens from the masked high nibble, units from the low.
inline int MdpmBcd(BYTE b, BYTE tensMask) { return ((b & tensMask) >> 4) * 10 + (b & 0x0F); }

// "%.6f,%.6f" of the position; false (text unchanged) unless tags 0xB0 to 0xB8 are all present.
bool MdpmPositionText(const MetaTagTable& tags, std::string* text);
