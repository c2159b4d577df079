#pragma once
// The items of the AVCHD burn-in filters (the alpha overlay and the layer): which are drawn (one
// bit each in the item mask), where (their cells in the grid, their percentages in the position
// table) and with what text: the camera items of CAvcItemTexts in the overlay flavour, the frame
// counter, the picture type, the custom date and time formats and the custom text.

#include "avchd/AvcItemTexts.h"
#include "core/overlay/OverlayGrid.h"
#include "core/text/FileNameTemplate.h"
#include "core/text/TimeFormatter.h"
#include "win32/WinTypes.h"

#include <array>
#include <cstdint>
#include <string>

// The items by their bit in the item mask.
enum AvcOverlayBit : int32_t {
    AvcBitTimeCode = 0,
    AvcBitUserBits = 1,
    AvcBitCounter = 2,
    AvcBitPictureType = 3,
    AvcBitTime = 4,
    AvcBitDate = 5,
    AvcBitShutter = 6,
    AvcBitIris = 7,
    AvcBitStabiliser = 8,
    AvcBitGain = 9,
    AvcBitExposure = 10,
    AvcBitWhiteBalance = 12,
    AvcBitFocusMode = 13,
    AvcBitFocusDistance = 14,
    AvcBitLatitude = 19,
    AvcBitLongitude = 20,
    AvcBitAltitude = 21,
    AvcBitSpeed = 22,
    AvcBitTrack = 23,
};

struct AvcOverlayItem {
    int32_t bit;
    OverlayGridCell cell;
    BYTE x, y;   // default position in percent (Y from the bottom)
};
constexpr int kAvcOverlayItems = 19;
extern const std::array<AvcOverlayItem, kAvcOverlayItems> kAvcOverlayItemTable;
// Every camera item; the GPS items are off until chosen.
constexpr uint32_t kAvcOverlayDefaultItems = 0x77FF;

// What one frame gives the texts.
struct AvcOverlayFrame {
    const MetaTagTable* tags = nullptr;
    const SYSTEMTIME* date = nullptr;   // null when the frame has no recording date
    int64_t pts90k = 0;
    int32_t pictureType = 0;
    int64_t counter = 0;                // frames since the first (0 the first)
    int64_t frameDuration = 0;          // 100 ns
    int32_t rateCode = 0;               // FrameRateType; 0 when the duration names none
    bool still = false;                 // a still picture: the counter shows the time stamp
};

// The FrameRateType of a frame duration (100 ns); 0 for none.
int32_t AvcRateCode(int64_t frameDuration);

class CAvcOverlayItems {
public:
    CAvcOverlayItems();

    // Settings.
    void SetDisplayItems(uint32_t mask, bool counterAsNumber);
    void SetPositions(const BYTE* table);   // the 64-byte position table; null keeps the defaults
    void SetCustomText(const char* clipPath, bool enabled, uint16_t position, const char* text);
    void SetDateFormat(const char* format);
    void SetTimeFormat(const char* format);
    void SetLocale(LCID lcid);
    // The grid draws neither the custom text nor custom date and time formats.
    void DropCustomTexts();
    // The layer counts frames at 29.97 when the duration names no rate; the alpha filter shows
    // the elapsed time.
    void SetCounterFallbackCode(int32_t code) { m_fallbackCode = code; }
    // A frame dated by the user's new time stamp whatever the date mode.
    void SetBaseTimeGiven(bool given) { m_baseGiven = given; }
    AvcTextSettings& Settings() { return m_camera.Settings(); }
    const AvcTextSettings& Settings() const { return m_camera.Settings(); }

    bool On(int item) const { return m_on[size_t(item)]; }
    BYTE X(int item) const { return m_x[size_t(item)]; }
    BYTE Y(int item) const { return m_y[size_t(item)]; }
    bool CustomTextOn() const { return m_customOn; }
    BYTE CustomX() const { return m_customX; }
    BYTE CustomY() const { return m_customY; }
    bool HasCustomFormat() const { return m_hasDateFormat || m_hasTimeFormat; }
    bool RightToLeft() const { return m_rightToLeft; }
    // Latitude and longitude in degrees, minutes and seconds are longer than the other texts.
    int ExtraCharacters(int item) const;

    // The text of item (an index into the table), or of the custom text.
    std::string Text(int item, const AvcOverlayFrame& frame);
    std::string CustomText() const;

private:
    std::string Counter(const AvcOverlayFrame& f) const;
    std::string CustomDateTime(const std::string& format, const AvcOverlayFrame& f);

    CAvcItemTexts m_camera;
    std::array<bool, kAvcOverlayItems> m_on{};
    std::array<BYTE, kAvcOverlayItems> m_x{}, m_y{};
    bool m_counterAsNumber = false;
    int32_t m_fallbackCode = 0;
    bool m_baseGiven = false;
    bool m_customOn = false;
    BYTE m_customX = 5, m_customY = 90;
    std::string m_customText;
    CFileNameTemplate m_fileName;
    CTimeFormatter m_formatter;
    std::string m_dateFormat, m_timeFormat;
    bool m_hasDateFormat = false, m_hasTimeFormat = false;
    bool m_rightToLeft = false;
};
