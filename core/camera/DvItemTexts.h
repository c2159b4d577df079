#pragma once
// The short texts of a DV frame's camera data (time code, user bits, counter, recording date and
// time, camera settings, audio mode) as the metadata panel and the burn-in overlay show them. The
// panel shows dashes where a value is missing; the burn-in shows nothing there. Text is UTF-8.

#include "core/camera/DvPackTable.h"
#include "core/text/FileNameTemplate.h"
#include "core/text/TimeFormatter.h"
#include "win32/WinTypes.h"

#include <cstddef>
#include <cstdint>
#include <string>

enum class DvTextVariant : int32_t { Panel, BurnIn };

enum DvTextItem : int32_t {
    DvTextTimecode,
    DvTextUserBits,
    DvTextCounter,
    DvTextRecTime,
    DvTextRecDate,
    DvTextShutter,
    DvTextIris,
    DvTextExposure,
    DvTextGain,
    DvTextFocusPosition,
    DvTextFocusMode,
    DvTextWhiteBalance,
    DvTextStabiliser,
    DvTextAudioMode,
    DvTextUserText,   // burn-in only
};
constexpr int kDvTextItemCount = 15;

struct DvTextSettings {
    int32_t dateSourceMode = 2;        // DateSourceMode: 2 camera date from the packs, 3 MOV header, 7/8 file times
    bool dateSourceAvailable = true;   // panel: the chosen date source yields a value
    bool baseTimeGiven = false;        // burn-in: frame 0 has a given date and time
    int32_t rateType = 2;              // FrameRateType 2, 3 or 4; the burn-in's is 0 until a VAUX source pack
    int32_t dropSeparatorStyle = 0;    // 1: ";" between all fields of drop-frame time codes
    bool frameNumberMode = false;      // the counter as a frame number
    int32_t dateOrder = 1;             // 1 day/month/year, 2 month/day/year, 3 year-month-day
    bool twelveHour = false;
    double linePeriod = 6.4e-05;       // seconds: 64 us for 625/50, 63.492 us for 525/60
};

// What one frame gives the texts.
struct DvTextFrame {
    const DvPackTable* packs = nullptr;   // null: every pack absent
    SYSTEMTIME time{};                    // the frame's date and time (adjusted where the owner adjusts it)
    int64_t frameNumber = 0;
    // The burn-in: time holds the date (the time) of an earlier frame where this one has none valid.
    bool earlierDate = false, earlierTime = false;
};

class CDvItemTexts {
public:
    static constexpr size_t kPanelBufferChars = 128;
    static constexpr int kBurnInTextChars = 256;   // date, time and user text: at most 255 characters

    explicit CDvItemTexts(DvTextVariant variant) : m_variant(variant) {}
    CDvItemTexts(const CDvItemTexts&) = delete;
    CDvItemTexts& operator=(const CDvItemTexts&) = delete;

    DvTextVariant Variant() const { return m_variant; }
    DvTextSettings& Settings() { return m_settings; }
    const DvTextSettings& Settings() const { return m_settings; }

    // Burn-in: custom date and time formats of the time formatter (null: none), whose locale names
    // the owner loads; the user text with file-name codes, whose path the owner sets.
    void SetDateFormat(const char* format);
    void SetTimeFormat(const char* format);
    bool HasDateFormat() const { return m_hasDateFormat; }
    bool HasTimeFormat() const { return m_hasTimeFormat; }
    void SetUserText(const char* text) { m_userText = text ? text : ""; }
    CTimeFormatter& TimeFormatter() { return m_formatter; }
    CFileNameTemplate& FileNameTemplate() { return m_fileName; }

    // Writes the item's text into buffer (size bytes, terminated, never split inside a character)
    // and returns its length in bytes.
    size_t Format(DvTextItem item, const DvTextFrame& frame, char* buffer, size_t size);
    std::string Text(DvTextItem item, const DvTextFrame& frame);

    // "AM" or "PM" beside the time the panel formatted last (12-hour clock); null when it showed no
    // time or shows the 24-hour clock.
    const char* TimeMark() const { return m_timeMark; }

private:
    std::string Timecode(const DvTextFrame& f) const;
    std::string UserBits(const DvTextFrame& f) const;
    std::string Counter(const DvTextFrame& f) const;
    std::string RecTime(const DvTextFrame& f);
    std::string RecDate(const DvTextFrame& f);
    std::string Shutter(const DvTextFrame& f);
    std::string Iris(const DvTextFrame& f) const;
    std::string Exposure(const DvTextFrame& f) const;
    std::string Gain(const DvTextFrame& f) const;
    std::string FocusPosition(const DvTextFrame& f) const;
    std::string FocusMode(const DvTextFrame& f) const;
    std::string WhiteBalance(const DvTextFrame& f) const;
    std::string Stabiliser(const DvTextFrame& f) const;
    std::string AudioMode(const DvTextFrame& f) const;
    std::string UserText() const;

    const BYTE* Pack(const DvTextFrame& f, BYTE id) const;
    std::string Missing(const char* panelText) const;
    std::string Unknown(const char* panelText) const;
    bool CustomDateTimeShown(const DvTextFrame& f);
    bool BurnInShown(const DvTextFrame& f, bool packValid) const;
    std::string Custom(const std::string& format, const DvTextFrame& f);

    DvTextVariant m_variant;
    DvTextSettings m_settings;
    CTimeFormatter m_formatter;
    CFileNameTemplate m_fileName;
    std::string m_dateFormat, m_timeFormat, m_userText;
    bool m_hasDateFormat = false, m_hasTimeFormat = false;
    const char* m_timeMark = nullptr;
    // The last shutter conversion, with what it was converted at.
    uint32_t m_shutterValue = 0x7FFF;
    uint32_t m_shutterSpeed = 0;
    int32_t m_shutterRate = -1;
    double m_shutterLinePeriod = 0;
};

// The recording date of pack 0x62 (the year by the century pivot) and the time of pack 0x63; each is
// there when its entry exists and its lowest units digit is at most 9.
bool DvPackRecordingDate(const DvPackTable& packs, int32_t centuryPivot, int32_t& year, int32_t& month, int32_t& day);
bool DvPackRecordingTime(const DvPackTable& packs, int32_t& hour, int32_t& minute, int32_t& second);
// The UTC offset in minutes that pack 0x62 gives a date formatter; false when it gives none.
bool DvPackTimeZone(const DvPackTable& packs, int32_t& minutes);

// The last valid recording date and time of a stream of frames (2000-01-01 00:00:00 at first).
struct DvLastValidDateTime {
    WORD year = 2000, month = 1, day = 1;
    WORD hour = 0, minute = 0, second = 0;
    // Whether a frame gave a valid date or time yet.
    bool dateSeen = false, timeSeen = false;
};
// The frame's date and time from its packs into time; an absent or invalid part takes the last
// valid value (and its flag is cleared), a valid one becomes the last valid value.
void DvPackDateTime(const DvPackTable& packs, int32_t centuryPivot, DvLastValidDateTime& last, SYSTEMTIME& time,
                    bool* dateValid, bool* timeValid);
