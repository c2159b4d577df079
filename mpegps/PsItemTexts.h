#pragma once
// The texts of a program stream's camera items as the metadata panel shows them: recording time and
// date, the exposure items from the camera record (or from the ".THM" picture's EXIF when the date
// comes from it) and the GPS items. An item that the date source in force does not give shows its
// placeholder; the burn-in flavour draws nothing for it. Text is UTF-8.

#include "core/camera/JpegExif.h"
#include "win32/WinTypes.h"

#include <cstdint>
#include <string>

enum PsTextItem : int32_t {
    PsTextTime,
    PsTextDate,
    PsTextIris,
    PsTextShutter,
    PsTextExposure,
    PsTextGain,
    PsTextWhiteBalance,
    PsTextFocusDistance,
    PsTextFocusMode,
    PsTextStabiliser,
    PsTextLatitude,
    PsTextLongitude,
    PsTextAltitude,
    PsTextSpeed,
    PsTextDirection,
};

// DateSourceMode values the program-stream family resolves to.
enum PsDateSource : int32_t {
    PsDateNone = 1,
    PsDateCamera = 2,
    PsDateMoi = 4,
    PsDateThm = 6,
    PsDateCreation = 7,
    PsDateLastWrite = 8,
    PsDateAutomatic = 9,
};

struct PsTextSettings {
    bool overlay = false;           // the burn-in flavour: no placeholders
    int32_t dateSource = PsDateCamera;
    bool dateSourceValid = true;
    int32_t dateOrder = 1;          // 1 day/month/year, 2 month/day/year, 3 year-month-day
    bool twelveHour = false;
    bool decimalDegrees = false;
    bool imperialUnits = false;
    JpegExifValues thm;             // the ".THM" exposure values (date source 6)
};

// What one picture gives the texts.
struct PsTextFrame {
    const BYTE* record = nullptr;      // the current AriDataRecord, null before the first one
    const SYSTEMTIME* date = nullptr;  // the picture's date and time, null when none was decoded
};

class CPsItemTexts {
public:
    PsTextSettings& Settings() { return m_settings; }
    const PsTextSettings& Settings() const { return m_settings; }

    std::string Text(PsTextItem item, const PsTextFrame& frame);

    // "AM" or "PM" beside the time formatted last with the 12-hour clock; null when it showed a
    // placeholder or the clock is the 24-hour one.
    const char* TimeMark() const { return m_timeMark; }

    // Placeholders shown when an item is not available.
    std::string Placeholder(PsTextItem item) const;

private:
    // The record when the camera items come from it.
    const BYTE* CameraRecord(const PsTextFrame& f) const;
    bool FromThm() const;

    std::string Time(const PsTextFrame& f);
    std::string Date(const PsTextFrame& f) const;
    std::string Iris(const PsTextFrame& f) const;
    std::string Shutter(const PsTextFrame& f) const;
    std::string Exposure(const PsTextFrame& f) const;
    std::string Gain(const PsTextFrame& f) const;
    std::string WhiteBalance(const PsTextFrame& f) const;
    std::string FocusDistance(const PsTextFrame& f) const;
    std::string FocusMode(const PsTextFrame& f) const;
    std::string Stabiliser(const PsTextFrame& f) const;
    std::string Position(const PsTextFrame& f, bool latitude) const;
    std::string Altitude(const PsTextFrame& f) const;
    std::string Speed(const PsTextFrame& f) const;
    std::string Direction(const PsTextFrame& f) const;

    PsTextSettings m_settings;
    const char* m_timeMark = nullptr;
};

// The focus distance text for a distance in metres: "%.2f" below 1, "%.1f" below 10, else "%.0f".
std::string PsDistanceText(double metres);
