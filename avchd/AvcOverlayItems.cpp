#include "avchd/AvcOverlayItems.h"

#include "core/base/Utf8Chars.h"
#include "core/base/ValueHelpers.h"
#include "core/camera/AvcDateSource.h"
#include "core/overlay/OverlayTextPainter.h"
#include "core/text/CalendarTime.h"
#include "core/text/Printf.h"
#include "core/text/TimeCode.h"

#include <ctime>

const std::array<AvcOverlayItem, kAvcOverlayItems> kAvcOverlayItemTable = {{
    {AvcBitTimeCode, {GridC0, GridR1, GridC0, GridType}, 5, 20},
    {AvcBitUserBits, {GridC0, GridR2, GridC0, GridType}, 5, 15},
    {AvcBitCounter, {GridC0, GridR3, GridC0, GridType}, 5, 10},
    {AvcBitPictureType, {GridType, GridR3, GridC0, GridType}, 28, 10},
    {AvcBitTime, {GridC2, GridR1, GridC2, GridC2}, 35, 20},
    {AvcBitDate, {GridC2, GridR2, GridC2, GridC2}, 35, 15},
    {AvcBitShutter, {GridC3, GridR1, GridC3, GridC3}, 55, 20},
    {AvcBitIris, {GridC3, GridR2, GridC3, GridC3}, 55, 15},
    {AvcBitStabiliser, {GridC5, GridR2, GridC5, GridC5}, 55, 10},
    {AvcBitGain, {GridC4, GridR1, GridC4, GridC4}, 67, 20},
    {AvcBitExposure, {GridC3, GridR3, GridC3, GridC3}, 67, 15},
    {AvcBitWhiteBalance, {GridC5, GridR1, GridC5, GridC5}, 67, 10},
    {AvcBitFocusMode, {GridC4, GridR3, GridC4, GridC4}, 79, 20},
    {AvcBitFocusDistance, {GridC4, GridR2, GridC4, GridC4}, 79, 15},
    // The positions reach across to the gain column.
    {AvcBitLatitude, {GridC2, GridG1, GridC2, GridC4}, 35, 40},
    {AvcBitLongitude, {GridC2, GridG2, GridC2, GridC4}, 35, 30},
    {AvcBitAltitude, {GridC2, GridG3, GridC2, GridC2}, 35, 25},
    {AvcBitSpeed, {GridC4, GridG1, GridC4, GridC4}, 67, 40},
    {AvcBitTrack, {GridC4, GridG2, GridC4, GridC4}, 67, 30},
}};

namespace {

// The camera text of each item of the table (none for the counter and the picture type).
constexpr int kNoText = -1;
constexpr int kCameraText[kAvcOverlayItems] = {
    AvcTextTimeCode, AvcTextUserBits,     kNoText,        kNoText,         AvcTextTime,
    AvcTextDate,     AvcTextShutter,      AvcTextIris,    AvcTextStabiliser, AvcTextGain,
    AvcTextExposure, AvcTextWhiteBalance, AvcTextFocusMode, AvcTextFocusDistance, AvcTextLatitude,
    AvcTextLongitude, AvcTextAltitude,    AvcTextSpeed,   AvcTextTrack};

} // namespace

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

CAvcOverlayItems::CAvcOverlayItems()
{
    m_camera.Settings().overlay = true;
    for (int i = 0; i < kAvcOverlayItems; ++i) {
        m_x[size_t(i)] = kAvcOverlayItemTable[size_t(i)].x;
        m_y[size_t(i)] = kAvcOverlayItemTable[size_t(i)].y;
    }
    SetDisplayItems(kAvcOverlayDefaultItems, false);
}

void CAvcOverlayItems::SetDisplayItems(uint32_t mask, bool counterAsNumber)
{
    for (int i = 0; i < kAvcOverlayItems; ++i)
        m_on[size_t(i)] = (mask >> kAvcOverlayItemTable[size_t(i)].bit) & 1;
    m_counterAsNumber = counterAsNumber;
}

void CAvcOverlayItems::SetPositions(const BYTE* table)
{
    if (!table)
        return;
    // Each item's X and Y are the table's bytes 2 x bit and 2 x bit + 1.
    for (int i = 0; i < kAvcOverlayItems; ++i) {
        const int at = 2 * kAvcOverlayItemTable[size_t(i)].bit;
        m_x[size_t(i)] = table[at];
        m_y[size_t(i)] = table[at + 1];
    }
}

void CAvcOverlayItems::SetCustomText(const char* clipPath, bool enabled, uint16_t position, const char* text)
{
    m_fileName.SetPath(clipPath ? clipPath : "");
    m_customText = text ? text : "";
    m_customOn = enabled && !m_customText.empty();
    m_customX = BYTE(position >> 8);
    m_customY = BYTE(position & 0xFF);
}

void CAvcOverlayItems::SetDateFormat(const char* format)
{
    m_dateFormat = format ? format : "";
    m_hasDateFormat = true;
}

void CAvcOverlayItems::SetTimeFormat(const char* format)
{
    m_timeFormat = format ? format : "";
    m_hasTimeFormat = true;
}

void CAvcOverlayItems::SetLocale(LCID lcid)
{
    m_formatter.Names().Load(lcid);
    m_rightToLeft = IsRightToLeftLocale(lcid);
}

void CAvcOverlayItems::DropCustomTexts()
{
    m_customOn = false;
    m_hasDateFormat = m_hasTimeFormat = false;
}

int CAvcOverlayItems::ExtraCharacters(int item) const
{
    const int bit = kAvcOverlayItemTable[size_t(item)].bit;
    return (bit == AvcBitLatitude || bit == AvcBitLongitude) && !Settings().decimalDegrees ? 7 : 0;
}

std::string CAvcOverlayItems::Counter(const AvcOverlayFrame& f) const
{
    if (f.still) {
        const uint64_t pts = uint64_t(f.pts90k) & ((uint64_t(1) << 33) - 1);
        const uint64_t ms = (pts + 45) * 1000 / 90000;
        return Printf("%02d:%02d:%02d.%03d", int(ms / 3600000 % 24), int(ms / 60000 % 60), int(ms / 1000 % 60),
                      int(ms % 1000));
    }
    if (m_counterAsNumber)
        return Printf("%11lld", static_cast<long long>(f.counter));
    const int32_t code = f.rateCode ? f.rateCode : m_fallbackCode;
    if (code == 0) {
        const int64_t ms = f.counter * f.frameDuration / 10000;
        return Printf("%02d:%02d:%02d.%03d", int(ms / 3600000 % 24), int(ms / 60000 % 60), int(ms / 1000 % 60),
                      int(ms % 1000));
    }
    int32_t h = 0, m = 0, s = 0, fr = 0;
    FramesToTimecode(code, f.counter, h, m, s, fr);
    const char* format = code != 4 && code != 8        ? "%02d:%02d:%02d:%02d"
                         : Settings().dropNotation == 1 ? "%02d;%02d;%02d;%02d"
                                                        : "%02d:%02d:%02d;%02d";
    return Printf(format, h, m, s, fr);
}

std::string CAvcOverlayItems::CustomDateTime(const std::string& format, const AvcOverlayFrame& f)
{
    if (!f.date)
        return {};
    const int32_t mode = Settings().dateMode;
    struct tm t = CalendarTime(*f.date);
    char out[CTimeFormatter::OutputSize];
    if (!m_baseGiven && mode == DateSourceEmbedded) {
        const MetaTagEntry* zone = f.tags ? f.tags->Find(MdpmTag::DateZone) : nullptr;
        const MetaTagEntry* clock = f.tags ? f.tags->Find(MdpmTag::Time) : nullptr;
        if (!zone || !clock || (clock->data[3] & 0x0F) > 9)
            return {};
        const BYTE b = zone->data[0];
        if ((b & 0x1E) != 0x1E) {
            int minutes = ((b >> 1) & 0x0F) * 60 + ((b & 1) ? 30 : 0);
            if (b & 0x20)
                minutes = -minutes;
            if (minutes <= 1440)
                m_formatter.SetUtcOffset(minutes);
        }
        const int n = m_formatter.Format(out, format.empty() ? nullptr : format.c_str(), &t);
        return std::string(out, size_t(n));
    }
    if (!m_baseGiven && mode != DateSourcePlaylist && mode != DateSourceCreation && mode != DateSourceLastWrite)
        return {};
    const char* end = m_formatter.Expand(format.empty() ? "%c" : format.c_str(), &t, out, out + sizeof out - 1);
    return std::string(out, size_t(end - out));
}

std::string CAvcOverlayItems::Text(int item, const AvcOverlayFrame& f)
{
    const int bit = kAvcOverlayItemTable[size_t(item)].bit;
    if (bit == AvcBitCounter)
        return Counter(f);
    if (bit == AvcBitPictureType) {
        const int type = f.pictureType;
        return type == 0 ? "I" : type == 1 ? "P" : type == 2 ? "B" : "?";
    }
    if (bit == AvcBitDate && m_hasDateFormat)
        return CustomDateTime(m_dateFormat, f);
    if (bit == AvcBitTime && m_hasTimeFormat)
        return CustomDateTime(m_timeFormat, f);
    const AvcTextFrame frame{f.tags, f.date, f.pts90k, f.pictureType};
    const auto text = AvcTextItem(kCameraText[item]);
    if (m_baseGiven && (bit == AvcBitDate || bit == AvcBitTime)) {
        // A given time stamp dates every frame, as the playlist's date does.
        const int32_t mode = Settings().dateMode;
        Settings().dateMode = DateSourcePlaylist;
        std::string dated = m_camera.Text(text, frame);
        Settings().dateMode = mode;
        return dated;
    }
    return m_camera.Text(text, frame);
}

std::string CAvcOverlayItems::CustomText() const
{
    if (!m_customOn)
        return {};
    char out[CTimeFormatter::OutputSize];
    const char* end = m_fileName.Expand(m_customText.c_str(), out, out + sizeof out);
    // A text that fills the buffer loses its last character.
    return std::string(out, Utf8CharsPrefix(out, size_t(end - out), CTimeFormatter::MaxChars - 1));
}
