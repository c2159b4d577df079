#pragma once
// The items of the burn-in overlays as every family has them: which are drawn (one bit each in the
// item mask), where (their cells in the grid, their percentages in the position table), the custom
// text with its @ codes, the custom date and time formats and the locale they are written in. The
// family gives each item's text.

#include "core/overlay/OverlayGrid.h"
#include "core/text/FileNameTemplate.h"
#include "core/text/TimeFormatter.h"
#include "win32/WinTypes.h"

#include <array>
#include <cstdint>
#include <string>

// The items by their bit in the item mask.
enum OverlayItemBit : int32_t {
    OverlayBitTimeCode = 0,
    OverlayBitUserBits = 1,
    OverlayBitCounter = 2,
    OverlayBitPictureType = 3,
    OverlayBitTime = 4,
    OverlayBitDate = 5,
    OverlayBitShutter = 6,
    OverlayBitIris = 7,
    OverlayBitStabiliser = 8,
    OverlayBitGain = 9,
    OverlayBitExposure = 10,
    OverlayBitWhiteBalance = 12,
    OverlayBitFocusMode = 13,
    OverlayBitFocusDistance = 14,
    OverlayBitLatitude = 19,
    OverlayBitLongitude = 20,
    OverlayBitAltitude = 21,
    OverlayBitSpeed = 22,
    OverlayBitTrack = 23,
};

struct OverlayItem {
    int32_t bit;
    OverlayGridCell cell;
    BYTE x, y;   // default position in percent (Y from the bottom)
};
constexpr int kOverlayItems = 19;
extern const std::array<OverlayItem, kOverlayItems> kOverlayItemTable;
// Every camera item; the GPS items are off until chosen.
constexpr uint32_t kOverlayDefaultItems = 0x77FF;
// The index in the table of the item with the mask bit; -1 for none.
int OverlayItemOfBit(int bit);

class COverlayItems {
public:
    COverlayItems();

    void SetDisplayItems(uint32_t mask, bool counterAsNumber);
    void SetPositions(const BYTE* table);   // the 64-byte position table; null keeps the defaults
    void SetCustomText(const char* clipPath, bool enabled, uint16_t position, const char* text);
    void SetDateFormat(const char* format);
    void SetTimeFormat(const char* format);
    void SetLocale(LCID lcid);
    // The grid draws neither the custom text nor custom date and time formats.
    void DropCustomTexts();
    // Latitude and longitude in degrees, minutes and seconds are wider than the other texts.
    void SetDecimalDegrees(bool on) { m_decimalDegrees = on; }

    bool On(int item) const { return m_on[size_t(item)]; }
    int Bit(int item) const { return kOverlayItemTable[size_t(item)].bit; }
    BYTE X(int item) const { return m_x[size_t(item)]; }
    BYTE Y(int item) const { return m_y[size_t(item)]; }
    bool CounterAsNumber() const { return m_counterAsNumber; }
    bool CustomTextOn() const { return m_customOn; }
    BYTE CustomX() const { return m_customX; }
    BYTE CustomY() const { return m_customY; }
    bool HasDateFormat() const { return m_hasDateFormat; }
    bool HasTimeFormat() const { return m_hasTimeFormat; }
    bool HasCustomFormat() const { return m_hasDateFormat || m_hasTimeFormat; }
    bool RightToLeft() const { return m_rightToLeft; }
    int ExtraCharacters(int item) const;

    // The UTC offset the custom formats show (%z); none without.
    void SetUtcOffset(bool given, int minutes);
    // The date (or the time) in the custom format through the locale's names ("%c" for an empty
    // format).
    std::string CustomDateTime(bool time, const SYSTEMTIME& date);
    // The custom text with its codes expanded; empty when it is off.
    std::string CustomText() const;

protected:
    // For a family whose custom dates follow rules of their own.
    CTimeFormatter& Formatter() { return m_formatter; }
    const std::string& CustomFormat(bool time) const { return time ? m_timeFormat : m_dateFormat; }

private:
    std::array<bool, kOverlayItems> m_on{};
    std::array<BYTE, kOverlayItems> m_x{}, m_y{};
    bool m_counterAsNumber = false;
    bool m_decimalDegrees = false;
    bool m_customOn = false;
    BYTE m_customX = 5, m_customY = 90;
    std::string m_customText;
    CFileNameTemplate m_fileName;
    CTimeFormatter m_formatter;
    std::string m_dateFormat, m_timeFormat;
    bool m_hasDateFormat = false, m_hasTimeFormat = false;
    bool m_rightToLeft = false;
};
