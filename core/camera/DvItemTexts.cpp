/*
 * Makes the on-screen text of DV items for two variants: the panel, which shows placeholders for
 * missing values, and the burn-in, which leaves them out. The free functions decode date, time and
 * zone packs, and DvPackDateTime carries the last valid values from frame to frame. In
 * CDvItemTexts, Format cuts what Text returns to the caller's buffer, and Text picks one method
 * per item. Most of these read their bytes through Pack, which applies the date-source rules, but
 * the recording date and time test the packs themselves. Some calls also change state: the AM/PM
 * mark, the cached shutter speed and the formatter's UTC offset.
 */
#include "core/camera/DvItemTexts.h"

#include "core/text/CalendarTime.h"
#include "core/text/NumericDate.h"
#include "core/text/Printf.h"
#include "core/text/TimeCode.h"
#include "core/base/Utf8Chars.h"
#include "core/base/ValueHelpers.h"

#include <charconv>
#include <cstdio>
#include <cstring>
#include <ctime>

namespace {

// Digits with a fixed number of decimals whatever the process locale says.
std::string Fixed(double value, int decimals)
{
    // Ample room: the largest value passed in is a focus distance of 31 * 1000 / 100 = 310.
    char buffer[32];
    const auto r = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
    return r.ec == std::errc() ? std::string(buffer, r.ptr) : std::string();
}

// These modes take the date from outside the camera packs, so no pack has to be valid for it to be
// shown.
bool FileTimeMode(int32_t mode) { return mode == 3 || mode == 7 || mode == 8; }

// The units digit of the day decides; a filler byte of 0xFF has 15 there and fails. Null is
// rejected too, so the result of Find can be passed straight in.
bool ValidDatePack(const BYTE* p) { return p && (p[2] & 0x0F) <= 9; }
bool ValidTimePack(const BYTE* p) { return p && (p[4] & 0x0F) <= 9; }

} // namespace

bool DvPackRecordingDate(const DvPackTable& packs, int32_t centuryPivot, int32_t& year, int32_t& month, int32_t& day)
{
    const BYTE* p = packs.Find(DvPackRecDate);
    if (!ValidDatePack(p))
        return false;
    const int32_t yy = 10 * (p[4] >> 4) + (p[4] & 0x0F);
    // Two-digit years below the pivot fall in the 2000s: with a pivot of 70, 05 becomes 2005 and
    // 98 becomes 1998.
    year = yy + (yy < centuryPivot ? 2000 : 1900);
    month = 10 * ((p[3] >> 4) & 1) + (p[3] & 0x0F);
    day = 10 * ((p[2] >> 4) & 3) + (p[2] & 0x0F);
    return true;
}

bool DvPackRecordingTime(const DvPackTable& packs, int32_t& hour, int32_t& minute, int32_t& second)
{
    const BYTE* p = packs.Find(DvPackRecTime);
    if (!ValidTimePack(p))
        return false;
    // BCD digits, with the tens masked to the bits they can use, so flag bits in the same byte
    // don't reach the number. On failure above, the outputs keep their old values.
    hour = 10 * ((p[4] >> 4) & 3) + (p[4] & 0x0F);
    minute = 10 * ((p[3] >> 4) & 7) + (p[3] & 0x0F);
    second = 10 * ((p[2] >> 4) & 7) + (p[2] & 0x0F);
    return true;
}

bool DvPackTimeZone(const DvPackTable& packs, int32_t& minutes)
{
    const BYTE* p = packs.Find(DvPackRecDate);
    if (!p || p[1] == 0xFF)
        return false;
    const int32_t h = 10 * ((p[1] >> 4) & 3) + (p[1] & 0x0F);
    if (h > 24)
        return false;
    // Hours 0 to 12 lie east of UTC and 13 to 24 wrap round to the west: 9 gives 540 minutes, 19
    // gives 1140 - 1440 = -300, and 24 gives 0.
    minutes = h * 60 < 780 ? h * 60 : h * 60 - 1440;
    return true;
}

// Date and time are carried over separately: a frame with a valid time but no valid date gets its
// own time with the last date. The two optional flags describe this frame's packs alone, whereas
// dateSeen and timeSeen stay set in last. Use the same last for successive frames of a clip.
void DvPackDateTime(const DvPackTable& packs, int32_t centuryPivot, DvLastValidDateTime& last, SYSTEMTIME& time,
                    bool* dateValid, bool* timeValid)
{
    int32_t a = 0, b = 0, c = 0;
    const bool date = DvPackRecordingDate(packs, centuryPivot, a, b, c);
    if (date) {
        last.year = WORD(a);
        last.month = WORD(b);
        last.day = WORD(c);
        last.dateSeen = true;
    }
    const bool clock = DvPackRecordingTime(packs, a, b, c);
    if (clock) {
        last.hour = WORD(a);
        last.minute = WORD(b);
        last.second = WORD(c);
        last.timeSeen = true;
    }
    time.wYear = last.year;
    time.wMonth = last.month;
    time.wDay = last.day;
    time.wDayOfWeek = WORD(DayOfWeek(last.day, last.month, last.year));
    time.wHour = last.hour;
    time.wMinute = last.minute;
    time.wSecond = last.second;
    time.wMilliseconds = 0;
    if (dateValid)
        *dateValid = date;
    if (timeValid)
        *timeValid = clock;
}

void CDvItemTexts::SetDateFormat(const char* format)
{
    // The flag tells RecDate whether a custom format applies, so null goes back to the numeric
    // layout. The panel ignores both custom formats.
    m_hasDateFormat = format != nullptr;
    m_dateFormat = format ? format : "";
}

void CDvItemTexts::SetTimeFormat(const char* format)
{
    m_hasTimeFormat = format != nullptr;
    m_timeFormat = format ? format : "";
}

size_t CDvItemTexts::Format(DvTextItem item, const DvTextFrame& frame, char* buffer, size_t size)
{
    // Returning here also skips Text, so the AM/PM mark and the shutter cache stay as they were.
    if (!buffer || size == 0)
        return 0;
    const std::string text = Text(item, frame);
    // One byte is kept for the terminator. With size 4 and "abé" (4 bytes), n starts at 3, inside
    // the last character, and the loop moves it to 2, giving "ab".
    size_t n = std::min(text.size(), size - 1);
    // Back off to the start of a character.
    while (n < text.size() && n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80)
        --n;
    std::memcpy(buffer, text.data(), n);
    buffer[n] = 0;
    return n;
}

std::string CDvItemTexts::Text(DvTextItem item, const DvTextFrame& frame)
{
    switch (item) {
    case DvTextTimecode: return Timecode(frame);
    case DvTextUserBits: return UserBits(frame);
    case DvTextCounter: return Counter(frame);
    case DvTextRecTime: return RecTime(frame);
    case DvTextRecDate: return RecDate(frame);
    case DvTextShutter: return Shutter(frame);
    case DvTextIris: return Iris(frame);
    case DvTextExposure: return Exposure(frame);
    case DvTextGain: return Gain(frame);
    case DvTextFocusPosition: return FocusPosition(frame);
    case DvTextFocusMode: return FocusMode(frame);
    case DvTextWhiteBalance: return WhiteBalance(frame);
    case DvTextStabiliser: return Stabiliser(frame);
    case DvTextAudioMode: return AudioMode(frame);
    case DvTextUserText: return UserText();
    }
    return {};
}

// Camera values count only where the camera's own date is shown (and, on the panel, available).
const BYTE* CDvItemTexts::Pack(const DvTextFrame& f, BYTE id) const
{
    // Null stands both for a source that doesn't apply and for a pack the frame lacks, so callers
    // handle the two with one test.
    if (!f.packs || m_settings.dateSourceMode != 2)
        return nullptr;
    if (m_variant == DvTextVariant::Panel && !m_settings.dateSourceAvailable)
        return nullptr;
    return f.packs->Find(id);
}

// For a value the camera didn't record: a placeholder on the panel, nothing in the burn-in.
std::string CDvItemTexts::Missing(const char* panelText) const
{
    return m_variant == DvTextVariant::Panel ? panelText : "";
}

// For a code that is present but has no name here; kept apart from Missing so that the panel can
// show question marks instead of dashes.
std::string CDvItemTexts::Unknown(const char* panelText) const
{
    return m_variant == DvTextVariant::Panel ? panelText : "";
}

std::string CDvItemTexts::Timecode(const DvTextFrame& f) const
{
    const BYTE* p = Pack(f, DvPackTimecode);
    if (!p || (p[1] == 0xFF && p[2] == 0xFF))
        return Missing("--:--:--:--");
    // Separator style 1 uses semicolons throughout; other styles put one before the frames alone.
    // Without drop frame the style has no effect.
    const char* format = m_settings.rateType != FrameRate2997Drop ? "%d%d:%d%d:%d%d:%d%d"
                         : m_settings.dropSeparatorStyle == 1     ? "%d%d;%d%d;%d%d;%d%d"
                                                                  : "%d%d:%d%d:%d%d;%d%d";
    return Printf(format, (p[4] >> 4) & 3, p[4] & 0xF, (p[3] >> 4) & 7, p[3] & 0xF, (p[2] >> 4) & 7, p[2] & 0xF,
                  (p[1] >> 4) & 3, p[1] & 0xF);
}

std::string CDvItemTexts::UserBits(const DvTextFrame& f) const
{
    const BYTE* p = Pack(f, DvPackBinaryGroup);
    if (!p)
        return Missing("--:--:--:--");
    // The groups are hexadecimal and run from the last byte to the first: bytes 12 34 56 78 print
    // as "78:56:34:12".
    return Printf("%X%X:%X%X:%X%X:%X%X", p[4] >> 4, p[4] & 0xF, p[3] >> 4, p[3] & 0xF, p[2] >> 4, p[2] & 0xF,
                  p[1] >> 4, p[1] & 0xF);
}

std::string CDvItemTexts::Counter(const DvTextFrame& f) const
{
    const int64_t n = f.frameNumber;
    const bool panel = m_variant == DvTextVariant::Panel;
    if (m_settings.frameNumberMode)
        return panel ? Printf("%11llu", static_cast<unsigned long long>(n)) : Printf("%lld", static_cast<long long>(n));

    const int32_t rate = m_settings.rateType;
    // Rate type 0 differs by variant: the burn-in treats it as drop frame, the panel as plain 30
    // frames a second.
    const bool drop = rate == FrameRate2997Drop || (!panel && rate == 0);
    int32_t hours = 0, minutes = 0, seconds = 0, frames = 0;
    if (panel) {
        // No wrap into one day: the hours are taken modulo 24 at the end.
        int64_t count = n;
        int64_t fps = rate == FrameRate25 ? 25 : 30;
        if (rate == FrameRate2997Drop) {
            // Ten drop-frame minutes hold 17982 frames, 18 fewer than 10 * 1800, because two
            // numbers are skipped in nine of the ten minutes. Frame 1799 stays 1799 (00:00:59;29),
            // but 1800 gains 2 * (1798 / 1798) and becomes 1802, shown as 00:01:00;02. Frame 17982
            // gains 18 and lands on 00:10:00;00. For a rest of 0 or 1 the division truncates to
            // zero, so nothing more is added.
            const int64_t tens = n / 17982, rest = n % 17982;
            // Unsigned so that counts near the limit wrap instead of overflowing.
            count = int64_t(uint64_t(n) + uint64_t(18 * tens) + uint64_t(2 * ((rest - 2) / 1798)));
            fps = 30;
        }
        frames = int32_t(count % fps);
        seconds = int32_t((count / fps) % 60);
        minutes = int32_t((count / fps / 60) % 60);
        hours = int32_t((count / fps / 3600) % 24);
    } else {
        // Rate type 0 counts as 29.97 drop-frame, wrapped into its day.
        FramesToTimecode(rate, n, hours, minutes, seconds, frames);
    }
    const char* format = !drop                                 ? "%02d:%02d:%02d:%02d"
                         : m_settings.dropSeparatorStyle == 1 ? "%02d;%02d;%02d;%02d"
                                                              : "%02d:%02d:%02d;%02d";
    return Printf(format, hours, minutes, seconds, frames);
}

// The burn-in shows a date or time of its own when a base date/time was given, from the file's
// times, or from a valid pack of the camera.
bool CDvItemTexts::BurnInShown(const DvTextFrame& f, bool packValid) const
{
    return m_settings.baseTimeGiven || FileTimeMode(m_settings.dateSourceMode) ||
           (m_settings.dateSourceMode == 2 && f.packs && packValid);
}

bool CDvItemTexts::CustomDateTimeShown(const DvTextFrame& f)
{
    if (m_settings.baseTimeGiven || FileTimeMode(m_settings.dateSourceMode))
        return true;
    // A custom format can mix date and time fields, so both must be known, from this frame's packs
    // or from an earlier frame.
    if (m_settings.dateSourceMode != 2 || !f.packs ||
        !(f.earlierDate || ValidDatePack(f.packs->Find(DvPackRecDate))) ||
        !(f.earlierTime || ValidTimePack(f.packs->Find(DvPackRecTime))))
        return false;
    // A side effect that Custom relies on: the zone goes to the formatter before the text is made.
    // A frame without a zone leaves the previous offset in place.
    int32_t minutes = 0;
    if (DvPackTimeZone(*f.packs, minutes))
        m_formatter.SetUtcOffset(minutes);
    return true;
}

// Call it after CustomDateTimeShown has returned true, since that call also passes on the frame's
// UTC offset.
std::string CDvItemTexts::Custom(const std::string& format, const DvTextFrame& f)
{
    struct tm t = CalendarTime(f.time);
    char out[CTimeFormatter::OutputSize];
    const int n = m_formatter.Format(out, format.c_str(), &t);
    return std::string(out, size_t(n));
}

std::string CDvItemTexts::RecTime(const DvTextFrame& f)
{
    // Cleared first, so that a 24-hour or hidden time doesn't keep the AM/PM mark of an earlier
    // call.
    m_timeMark = nullptr;
    const SYSTEMTIME& t = f.time;
    // Hours 0 and 12 both read 12, and 13 reads 1.
    const int hour12 = t.wHour % 12 == 0 ? 12 : t.wHour % 12;
    if (m_variant == DvTextVariant::Panel) {
        const int32_t mode = m_settings.dateSourceMode;
        const bool shown = m_settings.dateSourceAvailable &&
                           ((mode == 2 && f.packs && ValidTimePack(f.packs->Find(DvPackRecTime))) || mode == 3 ||
                            FileTimeMode(mode));
        if (!shown)
            return "--:--:--";
        // The panel keeps the mark apart from the digits, while the burn-in appends it to its
        // text.
        if (m_settings.twelveHour)
            m_timeMark = t.wHour < 12 ? "AM" : "PM";
        return Printf("%02d:%02d:%02d", m_settings.twelveHour ? hour12 : int(t.wHour), t.wMinute, t.wSecond);
    }
    // A custom format takes precedence over the 12-hour setting.
    if (m_hasTimeFormat)
        return CustomDateTimeShown(f) ? Custom(m_timeFormat, f) : std::string();
    // Unlike the panel, the burn-in goes on showing a time carried over from an earlier frame when
    // this one has no valid pack.
    if (!BurnInShown(f, f.earlierTime || (f.packs && ValidTimePack(f.packs->Find(DvPackRecTime)))))
        return {};
    if (m_settings.twelveHour)
        return Printf("%02d:%02d:%02d%s", hour12, t.wMinute, t.wSecond, t.wHour > 11 ? "PM" : "AM");
    return Printf("%02d:%02d:%02d", t.wHour, t.wMinute, t.wSecond);
}

std::string CDvItemTexts::RecDate(const DvTextFrame& f)
{
    const SYSTEMTIME& t = f.time;
    if (m_variant == DvTextVariant::Panel) {
        const int32_t mode = m_settings.dateSourceMode;
        const bool shown = m_settings.dateSourceAvailable &&
                           ((mode == 2 && f.packs && ValidDatePack(f.packs->Find(DvPackRecDate))) || mode == 3 ||
                            FileTimeMode(mode));
        // The placeholder has the ten characters of a full date, with slashes for orders 1 and 2.
        if (!shown)
            return m_settings.dateOrder == 1 || m_settings.dateOrder == 2 ? "--/--/----" : "----------";
        return NumericDateText(m_settings.dateOrder, t.wYear, t.wMonth, t.wDay);
    }
    if (m_hasDateFormat)
        return CustomDateTimeShown(f) ? Custom(m_dateFormat, f) : std::string();
    if (!BurnInShown(f, f.earlierDate || (f.packs && ValidDatePack(f.packs->Find(DvPackRecDate)))))
        return {};
    return NumericDateText(m_settings.dateOrder, t.wYear, t.wMonth, t.wDay);
}

std::string CDvItemTexts::Shutter(const DvTextFrame& f)
{
    const BYTE* p = Pack(f, DvPackShutter);
    // The speed code is 15 bits, high byte in p[4]. A missing pack, two 0xFF bytes or a masked
    // value of 0x7FFF all end up as "no shutter".
    const uint32_t s = p && !(p[3] == 0xFF && p[4] == 0xFF) ? (((uint32_t(p[4]) << 8) & 0x7FFF) | p[3]) : 0x7FFF;
    if (s == 0x7FFF) {
        // Resetting the cached code makes the next real value differ from it, so the zero speed
        // stored here can't be printed for that value.
        m_shutterValue = 0x7FFF;
        m_shutterSpeed = 0;
        return Missing("----");
    }
    // Converted again only when the value or what it is converted at changes.
    if (s != m_shutterValue || m_settings.rateType != m_shutterRate || m_settings.linePeriod != m_shutterLinePeriod) {
        m_shutterValue = s;
        m_shutterRate = m_settings.rateType;
        m_shutterLinePeriod = m_settings.linePeriod;
        m_shutterSpeed = SnapShutterSpeed(s, m_settings.rateType, m_settings.linePeriod);
    }
    return Printf("%u", m_shutterSpeed);
}

std::string CDvItemTexts::Iris(const DvTextFrame& f) const
{
    const BYTE* p = Pack(f, DvPackCamera1);
    // A missing pack is given code 63, which passes the tests below and ends at the placeholder.
    const int n = p ? p[1] & 0x3F : 63;
    if (n <= 60) {
        // In tenths, so 28 gives "f2.8" and 110 gives "f11".
        const int v = DvIrisTenths(n);
        return v < 100 ? Printf("f%d.%d", v / 10, v % 10) : Printf("f%d", v / 10);
    }
    if (n == 61)
        return "f<1";
    if (n == 62)
        return "CLOSE";
    return Missing("f---");
}

std::string CDvItemTexts::Gain(const DvTextFrame& f) const
{
    const BYTE* p = Pack(f, DvPackCamera1);
    const int g = p ? p[2] & 0x0F : 15;
    return g < 15 ? Printf("%ddB", DvGainDecibels(g)) : Missing("--dB");
}

std::string CDvItemTexts::Exposure(const DvTextFrame& f) const
{
    static const char* const kModes[] = {"AUTO", "GAIN", "SHUT", "IRIS", "MANL"};
    const BYTE* p = Pack(f, DvPackCamera1);
    const int e = p ? p[2] >> 4 : 15;
    if (e <= 4)
        return kModes[e];
    // 15 is the code for no information; 5 to 14 are present but unnamed.
    return e == 15 ? Missing("----") : Unknown("????");
}

std::string CDvItemTexts::WhiteBalance(const DvTextFrame& f) const
{
    static const char* const kModes[] = {"AWB", "HOLD", "1-PUSH"};
    static const char* const kPresets[] = {"CANDLE", "INCAND", "FLU-LO", "FLU-HI", "SUNLGT", "CLOUDY"};
    const BYTE* p = Pack(f, DvPackCamera1);
    // Mode in the top three bits, preset in the low five. All ones (7 and 31) stand for no
    // information, which is also what a missing pack is given.
    const int m = p ? p[3] >> 5 : 7;
    const int preset = p ? p[3] & 0x1F : 31;
    if (m <= 2)
        return kModes[m];
    if (m == 3) {
        if (preset <= 5)
            return kPresets[preset];
        return preset == 31 ? Missing("------") : Unknown("??????");
    }
    return m == 7 ? Missing("------") : Unknown("??????");
}

std::string CDvItemTexts::FocusPosition(const DvTextFrame& f) const
{
    static const int kScale[] = {1, 10, 100, 1000};
    const BYTE* p = Pack(f, DvPackCamera1);
    const int b = p ? p[4] : 0xFF;
    // Must come before the infinity test, which masks off the top bit and would otherwise take
    // 0xFF for "INF".
    if (b == 0xFF)
        return Missing("----");
    if ((b & 0x7F) == 0x7F)
        return "INF";
    // A five-bit number times a power of ten, in centimetres: 0x16 is 5 * 100 / 100 = 5 m, printed
    // "5.0". Decimals shrink as the distance grows: two below 1 m, one below 10 m, then none.
    const double metres = ((b >> 2) & 0x1F) * kScale[b & 3] / 100.0;
    return Fixed(metres, metres < 1 ? 2 : metres < 10 ? 1 : 0);
}

std::string CDvItemTexts::FocusMode(const DvTextFrame& f) const
{
    const BYTE* p = Pack(f, DvPackCamera1);
    const int b = p ? p[4] : 0xFF;
    if (b == 0xFF)
        return Missing("----");
    return (b & 0x80) ? "MANL" : "AUTO";
}

std::string CDvItemTexts::Stabiliser(const DvTextFrame& f) const
{
    const BYTE* p = Pack(f, DvPackCamera2);
    if (!p)
        return Missing("~---");
    // A set bit means off.
    return (p[2] & 0x80) ? "~OFF" : "~ON";
}

std::string CDvItemTexts::AudioMode(const DvTextFrame& f) const
{
    static const char* const kRates[] = {"48", "44.1", "32"};
    const BYTE* p = Pack(f, DvPackAauxSource);
    if (!p)
        return Missing("------");
    const int code = (p[4] >> 3) & 7;
    return std::string(code <= 2 ? kRates[code] : "??") + ((p[1] & 0x80) ? "/U" : "/L");
}

std::string CDvItemTexts::UserText() const
{
    if (m_variant != DvTextVariant::BurnIn || m_userText.empty())
        return {};
    // Four bytes for each character, the longest a UTF-8 sequence can be.
    char out[kBurnInTextChars * 4];
    const char* end = m_fileName.Expand(m_userText.c_str(), out, out + sizeof out);
    const size_t bytes = size_t(end - out);
    // A text that fills the buffer loses its last character.
    return std::string(out, Utf8CharsPrefix(out, bytes, kBurnInTextChars - 1));
}
