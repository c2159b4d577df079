/*
 * Turns one frame's camera tags, date, time stamp and counter into the text of a given overlay
 * item. Text picks the source by the item's bit: the counter and picture type are made here, dates
 * and times with a custom format go through the formatter, and the rest comes from m_camera. The
 * settings live in m_camera and are shared by all these paths, so a change made for one text has
 * to be undone before the next. An empty string means there is nothing to draw.
 */
#include "avchd/AvcOverlayItems.h"

#include "core/base/ValueHelpers.h"
#include "core/camera/AvcDateSource.h"
#include "core/text/CalendarTime.h"
#include "core/text/Printf.h"
#include "core/text/TimeCode.h"

#include <ctime>

namespace {

// The camera text of each item of the table (none for the counter and the picture type).
constexpr int kNoText = -1;
// The entries are matched to the item table by index alone, so both must keep the same order.
constexpr int kCameraText[kOverlayItems] = {
    AvcTextTimeCode, AvcTextUserBits,     kNoText,        kNoText,         AvcTextTime,
    AvcTextDate,     AvcTextShutter,      AvcTextIris,    AvcTextStabiliser, AvcTextGain,
    AvcTextExposure, AvcTextWhiteBalance, AvcTextFocusMode, AvcTextFocusDistance, AvcTextLatitude,
    AvcTextLongitude, AvcTextAltitude,    AvcTextSpeed,   AvcTextTrack};

} // namespace

// Each rate is matched with its neighbouring values because durations in 100 ns units are rounded:
// 1/30 s is 333333.3, while 29.97 frames per second gives 333666.7, so the two ranges stay apart.
int32_t AvcRateCode(int64_t d)
{
    if (d == 416666 || d == 416667 || d == 417083 || d == 417084)
        return 1;
    if (d >= 399999 && d <= 400001)
        return 2;
    if (d == 333333 || d == 333334)
        return 3;
    if (d == 333666 || d == 333667)
        return 4;
    if (d == 208333 || d == 208334)
        return 5;
    if (d >= 199999 && d <= 200001)
        return 6;
    if (d == 166666 || d == 166667)
        return 7;
    if (d >= 166832 && d <= 166834)
        return 8;
    return 0;
}

CAvcOverlayItems::CAvcOverlayItems() { m_camera.Settings().overlay = true; }

std::string CAvcOverlayItems::Counter(const AvcOverlayFrame& f) const
{
    if (f.still) {
        // Keeps the low 33 bits, the width of an MPEG time stamp, so a negative or overrun value
        // wraps round instead of printing a negative time.
        const uint64_t pts = uint64_t(f.pts90k) & ((uint64_t(1) << 33) - 1);
        // Adding 45 ticks, half a millisecond at 90 kHz, rounds to the nearest: 44 ticks give 0 ms
        // and 45 give 1 ms.
        const uint64_t ms = (pts + 45) * 1000 / 90000;
        return Printf("%02d:%02d:%02d.%03d", int(ms / 3600000 % 24), int(ms / 60000 % 60), int(ms / 1000 % 60),
                      int(ms % 1000));
    }
    if (CounterAsNumber())
        return Printf("%11lld", static_cast<long long>(f.counter));
    // The frame's own rate wins over the fallback. If both are 0 there is no frame number to show,
    // so the elapsed time is printed: 10 frames of 400000 units are 400 ms.
    const int32_t code = f.rateCode ? f.rateCode : m_fallbackCode;
    if (code == 0) {
        const int64_t ms = f.counter * f.frameDuration / 10000;
        return Printf("%02d:%02d:%02d.%03d", int(ms / 3600000 % 24), int(ms / 60000 % 60), int(ms / 1000 % 60),
                      int(ms % 1000));
    }
    int32_t h = 0, m = 0, s = 0, fr = 0;
    FramesToTimecode(code, f.counter, h, m, s, fr);
    // Codes 4 and 8 are the 29.97 and 59.94 rates. They get semicolons throughout when
    // dropNotation is 1, otherwise only before the frame number.
    const char* format = code != 4 && code != 8        ? "%02d:%02d:%02d:%02d"
                         : Settings().dropNotation == 1 ? "%02d;%02d;%02d;%02d"
                                                        : "%02d:%02d:%02d;%02d";
    return Printf(format, h, m, s, fr);
}

std::string CAvcOverlayItems::AvcCustomDateTime(bool time, const AvcOverlayFrame& f)
{
    const std::string& format = CustomFormat(time);
    CTimeFormatter& formatter = Formatter();
    if (!f.date)
        return {};
    const int32_t mode = Settings().dateMode;
    struct tm t = CalendarTime(*f.date);
    char out[CTimeFormatter::OutputSize];
    // Without a given base time, an embedded date needs both the zone and the time entry, and a
    // low digit of the last time byte that is decimal; otherwise there is no text.
    if (!m_baseGiven && mode == DateSourceEmbedded) {
        const MetaTagEntry* zone = f.tags ? f.tags->Find(MdpmTag::DateZone) : nullptr;
        const MetaTagEntry* clock = f.tags ? f.tags->Find(MdpmTag::Time) : nullptr;
        if (!zone || !clock || (clock->data[3] & 0x0F) > 9)
            return {};
        const BYTE b = zone->data[0];
        if ((b & 0x1E) != 0x1E) {
            // Bits 1 to 4 hold the hours, bit 0 a half hour and bit 5 the sign: 0x2B is 5 hours
            // and a half, negative, so -330 minutes.
            int minutes = ((b >> 1) & 0x0F) * 60 + ((b & 1) ? 30 : 0);
            if (b & 0x20)
                minutes = -minutes;
            if (minutes <= 1440)
                formatter.SetUtcOffset(minutes);
        }
        const int n = formatter.Format(out, format.empty() ? nullptr : format.c_str(), &t);
        return std::string(out, size_t(n));
    }
    // A given base time passes in every mode; without one only the playlist and the two file dates
    // do.
    if (!m_baseGiven && mode != DateSourcePlaylist && mode != DateSourceCreation && mode != DateSourceLastWrite)
        return {};
    const char* end = formatter.Expand(format.empty() ? "%c" : format.c_str(), &t, out, out + sizeof out - 1);
    return std::string(out, size_t(end - out));
}

std::string CAvcOverlayItems::Text(int item, const AvcOverlayFrame& f)
{
    const int bit = Bit(item);
    if (bit == OverlayBitCounter)
        return Counter(f);
    if (bit == OverlayBitPictureType) {
        // Any other type, such as the 15 of a unit without a delimiter, shows as a question mark.
        const int type = f.pictureType;
        return type == 0 ? "I" : type == 1 ? "P" : type == 2 ? "B" : "?";
    }
    if (bit == OverlayBitDate && HasDateFormat())
        return AvcCustomDateTime(false, f);
    if (bit == OverlayBitTime && HasTimeFormat())
        return AvcCustomDateTime(true, f);
    const AvcTextFrame frame{f.tags, f.date, f.pts90k, f.pictureType};
    const auto text = AvcTextItem(kCameraText[item]);
    if (m_baseGiven && (bit == OverlayBitDate || bit == OverlayBitTime)) {
        // A given time stamp dates every frame, as the playlist's date does.
        const int32_t mode = Settings().dateMode;
        // m_camera reads the mode from these shared settings, so it is switched just for this one
        // call and put back, or later texts would follow the wrong source.
        Settings().dateMode = DateSourcePlaylist;
        std::string dated = m_camera.Text(text, frame);
        Settings().dateMode = mode;
        return dated;
    }
    return m_camera.Text(text, frame);
}
