#pragma once
// The texts of an MP4/MOV frame's items as the panel and the overlays show them: recording date and
// time, time code, file position with the picture type, the clip's exposure items (EXIF of its
// thumbnail or ".THM" picture) and the GPS items. An item the date source or the frame does not
// give shows its placeholder. Text is UTF-8.

#include "mp4/Mp4MetaSample.h"
#include "win32/WinTypes.h"

#include <cstdint>
#include <string>

enum Mp4TextItem : int32_t {
    Mp4TextTime,
    Mp4TextDate,
    Mp4TextTimeCode,
    Mp4TextFilePosition,
    Mp4TextShutter,
    Mp4TextFNumber,
    Mp4TextProgram,
    Mp4TextGain,
    Mp4TextDistance,
    Mp4TextWhiteBalance,
    Mp4TextLatitude,
    Mp4TextLongitude,
    Mp4TextAltitude,
    Mp4TextSpeed,
    Mp4TextCourse,
};

// The eight exposure values of the clip (EXIF meanings).
struct Mp4ExposureValues {
    float exposureTime = 0;     // seconds
    float fNumber = 0;
    int32_t exposureMode = 0, exposureProgram = 0, gainControl = 0;
    float subjectDistance = 0;  // metres
    int32_t whiteBalance = 0, lightSource = 0;
};

struct Mp4TextSettings {
    // The burn-in flavour: no placeholders (an item without a value draws nothing), the exposure
    // items on the camera values alone, the GPS items in date sources 3 and 6, the time with its
    // AM/PM and six decimals for decimal degrees.
    bool overlay = false;
    int32_t dateSource = 6;      // DateSourceMode
    bool dateFound = true;
    int32_t timeSource = 0;      // for source 3: 1 movie header, 2 metadata date
    bool exposurePresent = false;
    Mp4ExposureValues exposure;
    int32_t dateOrder = 1;       // 1 day/month/year, 2 month/day/year, 3 year-month-day
    bool twelveHour = false;
    int32_t dropNotation = 0;    // 1: "hh;mm;ss;ff", 0: "hh:mm:ss;ff"
    bool frameNumbers = false;   // the file position as a frame number
    int32_t frameRateCode = 0;   // FrameRateType, 0 unknown
    int64_t frameDuration = 0;   // 100 ns
    bool dropFrame = true;       // the frame duration is one of 29.97 or 59.94
    bool decimalDegrees = false;
    bool imperialUnits = false;
};

class CMp4ItemTexts {
public:
    Mp4TextSettings& Settings() { return m_settings; }
    const Mp4TextSettings& Settings() const { return m_settings; }

    // date: the frame's date and time (null when there is none).
    std::string Text(Mp4TextItem item, const Mp4MetaSample& frame, const SYSTEMTIME* date);
    std::string Placeholder(Mp4TextItem item) const;
    // "AM" or "PM" beside the time formatted last with the 12-hour clock; null otherwise.
    const char* TimeMark() const { return m_timeMark; }
    // Whether the date source gives a date at all.
    bool DateShown() const;
    // Whether the GPS items are shown for the frame.
    bool GpsShown(const Mp4MetaSample& frame) const;

private:
    std::string Position(const Mp4MetaSample& f, bool latitude) const;

    Mp4TextSettings m_settings;
    const char* m_timeMark = nullptr;
};

// The source label of the date source ("HDA", "THM", ...; four characters with "±" when the
// adjustment is on) and the colour it and the items after it are drawn in.
const char* Mp4SourceLabel(int32_t dateSource, int32_t timeSource, bool gpsPanel, COLORREF* colour);
