/*
 * Turns one frame's camera packs and clock values into the strings an overlay draws. The date
 * source, formats and adjustment are set first; then, for each frame, UpdateDateTime or
 * UseDateTime runs before FormatItem. The first step keeps the effective packs, the date and its
 * validity in members, and FormatItem joins them with the rate, line period and stream time of the
 * set it is handed, so both steps need the same set. Items shared with DV are formatted by m_dv,
 * the rest here.
 */
#include "hdv/HdvItemTexts.h"

#include "core/camera/AvcDateSource.h"
#include "core/base/DateAdjust.h"
#include "core/text/Printf.h"
#include "core/text/TimeCode.h"
#include "win32/Kernel.h"

#include <algorithm>

namespace {

// Stream times count a 90 kHz clock in 33 bits, so they wrap after about 26.5 hours.
constexpr int64_t kTimestampMask = (int64_t(1) << 33) - 1;

// Zero means that the type has no letter, which lets callers test the result directly.
char FrameLetter(int32_t type)
{
    switch (type) {
    case 1: return 'I';
    case 2: return 'B';
    case 3: return 'P';
    case 5: return 'E';
    default: return 0;
    }
}

// An item without a case here comes out as the time code, so a newly shared item needs its own
// case.
DvTextItem SharedItem(HdvItem item)
{
    switch (item) {
    case HdvItemUserBits: return DvTextUserBits;
    case HdvItemRecTime: return DvTextRecTime;
    case HdvItemRecDate: return DvTextRecDate;
    case HdvItemShutter: return DvTextShutter;
    case HdvItemIris: return DvTextIris;
    case HdvItemStabiliser: return DvTextStabiliser;
    case HdvItemGain: return DvTextGain;
    case HdvItemExposure: return DvTextExposure;
    case HdvItemWhiteBalance: return DvTextWhiteBalance;
    case HdvItemFocusMode: return DvTextFocusMode;
    case HdvItemFocusDistance: return DvTextFocusPosition;
    default: return DvTextTimecode;
    }
}

} // namespace

CHdvItemTexts::CHdvItemTexts(HdvTextFlavour flavour)
    : m_flavour(flavour), m_dv(flavour == HdvTextFlavour::Panel ? DvTextVariant::Panel : DvTextVariant::BurnIn)
{
    m_packs.Reset();
}

void CHdvItemTexts::SetDateSource(int32_t mode, bool valid, int64_t baseTime)
{
    m_mode = mode;
    m_sourceValid = valid;
    m_baseTime = baseTime;
}

void CHdvItemTexts::SetUserTimeStamp(bool on, int64_t baseTime)
{
    m_userTimeStamp = on;
    m_userBase = baseTime;
}

void CHdvItemTexts::SetAdjustment(bool enable, int32_t years, int32_t months, int32_t days, int32_t hours,
                                  int32_t minutes, int32_t seconds)
{
    const int32_t amounts[6] = {years, months, days, hours, minutes, seconds};
    std::copy(amounts, amounts + 6, m_adjustment);
    // The offsets are stored even when disabled; m_adjust alone decides whether they are applied,
    // and the panel's label follows it through Adjusting().
    m_adjust = enable && std::any_of(amounts, amounts + 6, [](int32_t v) { return v != 0; });
}

void CHdvItemTexts::SetDateTimeFormat(int32_t dateFormat, int32_t centuryPivot, bool twelveHour)
{
    m_dv.Settings().dateOrder = dateFormat;
    m_dv.Settings().twelveHour = twelveHour;
    // The pivot is kept here rather than in m_dv because UpdateDateTime passes it on when it
    // decodes the packs.
    m_pivot = centuryPivot;
}

void CHdvItemTexts::SetDropFrameNotation(int32_t notation) { m_dv.Settings().dropSeparatorStyle = notation; }

void CHdvItemTexts::UpdateDateTime(const HdvPackSet& set)
{
    m_packs = set.Effective();
    // The factor 1000/9 turns 90 kHz ticks into 100 ns units: 90,000 ticks, one second, give
    // 10,000,000. An unknown stream time counts as 0, so a user time stamp then shows its base.
    const int64_t elapsed = set.streamTime >= 0 ? (set.streamTime & kTimestampMask) * 1000 / 9 : 0;
    if (m_flavour == HdvTextFlavour::BurnIn && m_userTimeStamp) {
        // The user's time stamp counts on from its base as recorded, neither local nor adjusted.
        FILETIME at;
        const uint64_t t = uint64_t(m_userBase) + uint64_t(elapsed);
        at.dwLowDateTime = DWORD(t);
        at.dwHighDateTime = DWORD(t >> 32);
        m_dateValid = m_timeValid = FileTimeToSystemTime(&at, &m_time) != FALSE;
        return;
    }
    if (FileTimeMode()) {
        // A frame without a stream time cannot be placed on the file's clock, so that test comes
        // first and makes both flags false.
        m_dateValid = m_timeValid = set.streamTime >= 0 && SourceFrameDate(m_mode, m_baseTime, elapsed, &m_time);
        if (m_adjust && m_dateValid)
            AdjustSystemTime(m_time, m_adjustment[0], m_adjustment[1], m_adjustment[2], m_adjustment[3],
                             m_adjustment[4], m_adjustment[5]);
        return;
    }
    DvPackDateTime(m_packs, m_pivot, m_last, m_time, &m_dateValid, &m_timeValid);
    // One valid half is enough to adjust, since date and time share m_time and an hour offset can
    // move the day.
    if (m_adjust && (m_dateValid || m_timeValid))
        AdjustSystemTime(m_time, m_adjustment[0], m_adjustment[1], m_adjustment[2], m_adjustment[3], m_adjustment[4],
                         m_adjustment[5]);
}

void CHdvItemTexts::UseDateTime(const HdvPackSet& set, const SYSTEMTIME& time)
{
    m_packs = set.Effective();
    m_time = time;
    // A zero year, month and day stands for no date and makes the time invalid too; midnight on a
    // real date stays valid.
    m_dateValid = m_timeValid = time.wYear != 0 || time.wMonth != 0 || time.wDay != 0;
}

DvTextFrame CHdvItemTexts::Frame(const HdvPackSet& set)
{
    DvTextSettings& s = m_dv.Settings();
    s.dateSourceMode = m_mode;
    // The panel shows file times only while it knows the frame's stream time.
    s.dateSourceAvailable = m_sourceValid && !(FileTimeMode() && set.streamTime < 0);
    s.baseTimeGiven = m_flavour == HdvTextFlavour::BurnIn && m_userTimeStamp;
    s.rateType = set.rateType == 0 ? FrameRate2997Drop : set.rateType;
    s.linePeriod = set.linePeriod;
    DvTextFrame f;
    // This points at the member, so the result must be used before the next update replaces the
    // packs.
    f.packs = &m_packs;
    f.time = m_time;
    return f;
}

std::string CHdvItemTexts::Timecode720(const HdvPackSet& set) const
{
    const bool panel = m_flavour == HdvTextFlavour::Panel;
    if (m_mode != 2 || (panel && !m_sourceValid) || set.timecodeFrame < 0)
        return panel ? "--:--:--:--" : "";
    const int32_t rate = set.rateType == 0 ? FrameRate2997Drop : set.rateType;
    int32_t h = 0, m = 0, s = 0, f = 0;
    FramesToTimecode(rate, set.timecodeFrame, h, m, s, f);
    // Notation 1 puts semicolons throughout, as in 01;02;03;04; any other value puts one only
    // before the frames, as in 01:02:03;04.
    const char* format = rate != FrameRate2997Drop                     ? "%.2d:%.2d:%.2d:%.2d"
                         : m_dv.Settings().dropSeparatorStyle == 1 ? "%.2d;%.2d;%.2d;%.2d"
                                                                   : "%.2d:%.2d:%.2d;%.2d";
    return Printf(format, h, m, s, f);
}

std::string CHdvItemTexts::FileProgress(const HdvPackSet& set, int64_t counter) const
{
    if (m_flavour == HdvTextFlavour::Panel)
        return {};
    if (m_frameNumbers)
        return Printf("%11lld", static_cast<long long>(counter));
    const int32_t rate = set.rateType == 0 ? FrameRate2997Drop : set.rateType;
    int32_t h = 0, m = 0, s = 0, f = 0;
    FramesToTimecode(rate, counter, h, m, s, f);
    const bool drop = rate == FrameRate2997Drop || rate == FrameRate5994Drop;
    const char* format = !drop                                         ? "%02d:%02d:%02d:%02d"
                         : m_dv.Settings().dropSeparatorStyle == 1 ? "%02d;%02d;%02d;%02d"
                                                                   : "%02d:%02d:%02d;%02d";
    return Printf(format, h, m, s, f);
}

std::string CHdvItemTexts::StreamTime(const HdvPackSet& set) const
{
    if (m_flavour != HdvTextFlavour::Panel)
        return {};
    if (set.streamTime < 0)
        return "--:--:--.----";
    // Adding 45, half of the 90 ticks in a millisecond, rounds to the nearest: 90,044 ticks give
    // 1000 ms and 90,045 give 1001.
    const int64_t ms = ((set.streamTime & kTimestampMask) + 45) * 1000 / 90000;
    const char letter = !set.hasVideoRecord ? '-' : FrameLetter(set.pictureType) ? FrameLetter(set.pictureType) : '?';
    return Printf("%02d:%02d:%02d.%03d%c", int(ms / 3600000 % 24), int(ms / 60000 % 60), int(ms / 1000 % 60),
                  int(ms % 1000), letter);
}

std::string CHdvItemTexts::FormatItem(HdvItem item, const HdvPackSet& set, int64_t frameCounter)
{
    const DvTextFrame frame = Frame(set);
    switch (item) {
    case HdvItemTimecode: return set.hd720 ? Timecode720(set) : m_dv.Text(DvTextTimecode, frame);
    case HdvItemFileProgress: return FileProgress(set, frameCounter);
    case HdvItemFrameType: {
        const char letter = FrameLetter(set.pictureType);
        // The letter is tested first because a zero would otherwise become a one-character string
        // holding a NUL.
        return letter && set.hasVideoRecord ? std::string(1, letter) : std::string();
    }
    case HdvItemStreamTime: return StreamTime(set);
    default: return m_dv.Text(SharedItem(item), frame);
    }
}
