#pragma once
// The items a burn-in overlay draws, as the program-stream and MP4/MOV filters share them: one bit
// each in the item mask (bit k also picks bytes 2k and 2k + 1 of the position table), their cells
// in the grid, their default positions; which are on, where the user put them, the custom text
// with its position and template, and whether custom date and time formats were given.

#include "core/overlay/OverlayLayout.h"
#include "core/text/FileNameTemplate.h"
#include "win32/WinTypes.h"

#include <array>
#include <cstdint>
#include <string>

enum OverlayItemBit : int32_t {
    OverlayBitTimeCode = 0,
    OverlayBitUserBits = 1,
    OverlayBitProgress = 2,
    OverlayBitFrameType = 3,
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

struct OverlayItemSpec {
    int32_t bit;
    OverlayGridCell cell;
    BYTE x, y;   // default position in percent (Y from the bottom)
};
constexpr int kOverlayItems = 19;
// In drawing order: progress, frame type, time, date, the exposure items, the GPS items; the time
// code and user bits (which these containers lack) last.
extern const std::array<OverlayItemSpec, kOverlayItems> kOverlayItemTable;
// Every camera item; the GPS items and the custom text are off until chosen.
constexpr uint32_t kOverlayDefaultItems = 0x77FF;

class COverlayItemChoice {
public:
    COverlayItemChoice();

    void SetItems(uint32_t mask, bool frameNumber);
    // The 64-byte position table; null keeps the positions.
    void SetPositions(const BYTE* table);
    // An enabled custom text with an empty template is off. Position: X in bits 8 to 15, Y in 0 to 7.
    void SetCustomText(const char* sourcePath, bool enabled, uint16_t position, const char* text);
    void SetDateFormat(const char* format);
    void SetTimeFormat(const char* format);
    // The grid draws no custom text and only the built-in date and time texts.
    void DropCustomTexts();
    void SetDecimalDegrees(bool on) { m_decimalDegrees = on; }

    bool On(int item) const { return m_on[size_t(item)]; }
    bool OnBit(int32_t bit) const;
    bool FrameNumber() const { return m_frameNumber; }
    bool CustomTextOn() const { return m_customOn; }
    bool DateFormatGiven() const { return m_dateGiven; }
    bool TimeFormatGiven() const { return m_timeGiven; }
    const std::string& DateFormat() const { return m_dateFormat; }
    const std::string& TimeFormat() const { return m_timeFormat; }
    // The custom text expanded for the source (at most 255 characters).
    std::string CustomText() const;

    // The items as the layout places them: latitude and longitude in degrees, minutes and seconds
    // count 7 characters more in the crop box; custom texts keep its right edge.
    OverlayLayoutItems Describe() const;

private:
    std::array<bool, kOverlayItems> m_on{};
    std::array<BYTE, kOverlayItems> m_x{}, m_y{};
    bool m_frameNumber = false;
    bool m_customOn = false;
    BYTE m_customX = 5, m_customY = 90;
    std::string m_customText;
    CFileNameTemplate m_fileName;
    std::string m_dateFormat, m_timeFormat;
    bool m_dateGiven = false, m_timeGiven = false;
    bool m_decimalDegrees = false;
};
