#pragma once
// The texts of the HDV camera items of one frame, in the two flavours every HDV overlay uses: the
// player's panel shows a dash placeholder for a missing value, a burn-in draws nothing. The items
// the HDV packs share with DV (time code, user bits, the camera settings, date and time) read like
// DV's; the HDV filters add the frame type, the stream clock, the 720p time code kept as a frame
// number, the file progress and the recording date and time of the frame (from its packs, from a
// file time, or from a time stamp the user gave), adjusted. Text is UTF-8.

#include "core/camera/DvItemTexts.h"
#include "hdv/HdvPackSet.h"

#include <cstdint>
#include <string>

// The items, numbered as their bits in the burn-in item mask; the stream clock is the panel's.
enum HdvItem : int32_t {
    HdvItemTimecode = 0,
    HdvItemUserBits = 1,
    HdvItemFileProgress = 2,
    HdvItemFrameType = 3,
    HdvItemRecTime = 4,
    HdvItemRecDate = 5,
    HdvItemShutter = 6,
    HdvItemIris = 7,
    HdvItemStabiliser = 8,
    HdvItemGain = 9,
    HdvItemExposure = 10,
    HdvItemWhiteBalance = 12,
    HdvItemFocusMode = 13,
    HdvItemFocusDistance = 14,
    HdvItemStreamTime = 32,
};

enum class HdvTextFlavour { Panel, BurnIn };

class CHdvItemTexts {
public:
    explicit CHdvItemTexts(HdvTextFlavour flavour);
    CHdvItemTexts(const CHdvItemTexts&) = delete;
    CHdvItemTexts& operator=(const CHdvItemTexts&) = delete;

    // Settings. The date source: DateSourceMode (2 the camera's, 7 and 8 the file's times), whether
    // it gave a date (the panel shows camera values only then), and the time stream time 0 stands
    // for (100 ns since 1601). A user time stamp (burn-in) starts at its own base time.
    void SetDateSource(int32_t mode, bool valid, int64_t baseTime);
    void SetUserTimeStamp(bool on, int64_t baseTime);
    // The DateTimeAdjust values; six zero offsets switch the adjustment off.
    void SetAdjustment(bool enable, int32_t years, int32_t months, int32_t days, int32_t hours, int32_t minutes,
                       int32_t seconds);
    // Date format code (1 dd/mm/yyyy, 2 mm/dd/yyyy, 3 yyyy-mm-dd), two-digit-year pivot, 12-hour clock.
    void SetDateTimeFormat(int32_t dateFormat, int32_t centuryPivot, bool twelveHour);
    void SetDropFrameNotation(int32_t notation);
    // Burn-in: the progress as a frame number (else as a time code), custom date and time formats.
    void SetFrameNumberProgress(bool on) { m_frameNumbers = on; }
    CDvItemTexts& Shared() { return m_dv; }

    int32_t DateSourceMode() const { return m_mode; }
    bool Adjusting() const { return m_adjust; }

    // The recording date and time of the frame (UpdateDateTime).
    void UpdateDateTime(const HdvPackSet& set);
    // A still's date and time, worked out (and adjusted) already by the player's panel.
    void UseDateTime(const HdvPackSet& set, const SYSTEMTIME& time);
    const SYSTEMTIME& DateTime() const { return m_time; }
    bool DateValid() const { return m_dateValid; }
    bool TimeValid() const { return m_timeValid; }

    // The item's text for the frame (after UpdateDateTime); frameCounter is the burn-in's count of
    // frames for the file progress.
    std::string FormatItem(HdvItem item, const HdvPackSet& set, int64_t frameCounter = 0);
    // "AM" or "PM" beside the time the panel showed last with the 12-hour clock; null otherwise.
    const char* TimeMark() const { return m_dv.TimeMark(); }

private:
    bool FileTimeMode() const { return m_mode == 7 || m_mode == 8; }
    DvTextFrame Frame(const HdvPackSet& set);
    std::string Timecode720(const HdvPackSet& set) const;
    std::string FileProgress(const HdvPackSet& set, int64_t counter) const;
    std::string StreamTime(const HdvPackSet& set) const;

    HdvTextFlavour m_flavour;
    CDvItemTexts m_dv;
    int32_t m_mode = 0;
    bool m_sourceValid = false;
    int64_t m_baseTime = 0;
    bool m_userTimeStamp = false;
    int64_t m_userBase = 0;
    bool m_adjust = false;
    int32_t m_adjustment[6] = {};
    int32_t m_pivot = 90;
    bool m_frameNumbers = false;
    DvPackTable m_packs;               // the frame's effective packs
    DvLastValidDateTime m_last;
    SYSTEMTIME m_time{};
    bool m_dateValid = false, m_timeValid = false;
};
