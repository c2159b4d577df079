/*
 * Keeps the settings of the burn-in items in arrays that run parallel to one constant table. The
 * setters turn a mask and position bytes, both addressed by mask bit, into values stored by table
 * index, which is what the getters take. Custom text and formats are stored as given and expanded
 * only on request, with the clip path, locale and UTC offset set beforehand. DropCustomTexts has
 * to come after the setters it undoes, since they can switch the texts on again.
 */
#include "core/overlay/OverlayItems.h"

#include "core/base/Utf8Chars.h"
#include "core/overlay/OverlayTextPainter.h"
#include "core/text/CalendarTime.h"

// The row number is the item index used throughout, so a new row also needs kOverlayItems raised.
// The last two numbers are the default X and Y percentages.
const std::array<OverlayItem, kOverlayItems> kOverlayItemTable = {{
    {OverlayBitTimeCode, {GridC0, GridR1, GridC0, GridType}, 5, 20},
    {OverlayBitUserBits, {GridC0, GridR2, GridC0, GridType}, 5, 15},
    {OverlayBitCounter, {GridC0, GridR3, GridC0, GridType}, 5, 10},
    {OverlayBitPictureType, {GridType, GridR3, GridC0, GridType}, 28, 10},
    {OverlayBitTime, {GridC2, GridR1, GridC2, GridC2}, 35, 20},
    {OverlayBitDate, {GridC2, GridR2, GridC2, GridC2}, 35, 15},
    {OverlayBitShutter, {GridC3, GridR1, GridC3, GridC3}, 55, 20},
    {OverlayBitIris, {GridC3, GridR2, GridC3, GridC3}, 55, 15},
    {OverlayBitStabiliser, {GridC5, GridR2, GridC5, GridC5}, 55, 10},
    {OverlayBitGain, {GridC4, GridR1, GridC4, GridC4}, 67, 20},
    {OverlayBitExposure, {GridC3, GridR3, GridC3, GridC3}, 67, 15},
    {OverlayBitWhiteBalance, {GridC5, GridR1, GridC5, GridC5}, 67, 10},
    {OverlayBitFocusMode, {GridC4, GridR3, GridC4, GridC4}, 79, 20},
    {OverlayBitFocusDistance, {GridC4, GridR2, GridC4, GridC4}, 79, 15},
    // The positions reach across to the gain column.
    {OverlayBitLatitude, {GridC2, GridG1, GridC2, GridC4}, 35, 40},
    {OverlayBitLongitude, {GridC2, GridG2, GridC2, GridC4}, 35, 30},
    {OverlayBitAltitude, {GridC2, GridG3, GridC2, GridC2}, 35, 25},
    {OverlayBitSpeed, {GridC4, GridG1, GridC4, GridC4}, 67, 40},
    {OverlayBitTrack, {GridC4, GridG2, GridC4, GridC4}, 67, 30},
}};

// Index and bit part ways after the gap at bit 11: bit 12 is index 11 and bit 19 is index 14,
// while bits 11 and 15 to 18 give -1.
int OverlayItemOfBit(int bit)
{
    for (int i = 0; i < kOverlayItems; ++i)
        if (kOverlayItemTable[size_t(i)].bit == bit)
            return i;
    return -1;
}

COverlayItems::COverlayItems()
{
    for (int i = 0; i < kOverlayItems; ++i) {
        m_x[size_t(i)] = kOverlayItemTable[size_t(i)].x;
        m_y[size_t(i)] = kOverlayItemTable[size_t(i)].y;
    }
    SetDisplayItems(kOverlayDefaultItems, false);
}

void COverlayItems::SetDisplayItems(uint32_t mask, bool counterAsNumber)
{
    for (int i = 0; i < kOverlayItems; ++i)
        m_on[size_t(i)] = (mask >> kOverlayItemTable[size_t(i)].bit) & 1;
    m_counterAsNumber = counterAsNumber;
}

void COverlayItems::SetPositions(const BYTE* table)
{
    // A null table leaves the positions as they are, which are the defaults only if no table was
    // set before.
    if (!table)
        return;
    // Each item's X and Y are the table's bytes 2 x bit and 2 x bit + 1.
    for (int i = 0; i < kOverlayItems; ++i) {
        // The highest bit is 23, so bytes up to 47 are read, including those of items that are
        // off.
        const int at = 2 * kOverlayItemTable[size_t(i)].bit;
        m_x[size_t(i)] = table[at];
        m_y[size_t(i)] = table[at + 1];
    }
}

void COverlayItems::SetCustomText(const char* clipPath, bool enabled, uint16_t position, const char* text)
{
    m_fileName.SetPath(clipPath ? clipPath : "");
    m_customText = text ? text : "";
    // An empty text counts as off, so no place is reserved for it in the band or the crop box.
    m_customOn = enabled && !m_customText.empty();
    // X is the high byte and Y the low one: 0x055A gives X 5 and Y 90.
    m_customX = BYTE(position >> 8);
    m_customY = BYTE(position & 0xFF);
}

void COverlayItems::SetDateFormat(const char* format)
{
    m_dateFormat = format ? format : "";
    // Set even for a null or empty format, which CustomDateTime then writes as "%c".
    m_hasDateFormat = true;
}

void COverlayItems::SetTimeFormat(const char* format)
{
    m_timeFormat = format ? format : "";
    m_hasTimeFormat = true;
}

void COverlayItems::SetLocale(LCID lcid)
{
    m_formatter.Names().Load(lcid);
    m_rightToLeft = IsRightToLeftLocale(lcid);
}

// Clears only the flags; the stored text and formats stay but are no longer reported as on.
void COverlayItems::DropCustomTexts()
{
    m_customOn = false;
    m_hasDateFormat = m_hasTimeFormat = false;
}

int COverlayItems::ExtraCharacters(int item) const
{
    const int bit = Bit(item);
    // The crop box counts 12 characters for a text, so these two get room for 19 unless they are
    // in decimal degrees.
    return (bit == OverlayBitLatitude || bit == OverlayBitLongitude) && !m_decimalDegrees ? 7 : 0;
}

void COverlayItems::SetUtcOffset(bool given, int minutes)
{
    if (given)
        m_formatter.SetUtcOffset(minutes);
    else
        m_formatter.ClearUtcOffset();
}

std::string COverlayItems::CustomDateTime(bool time, const SYSTEMTIME& date)
{
    const std::string& format = time ? m_timeFormat : m_dateFormat;
    struct tm t = CalendarTime(date);
    char out[CTimeFormatter::OutputSize];
    // The last byte of the buffer is held back from the formatter, and the string is built from
    // the returned end, not from a terminator.
    const char* end = m_formatter.Expand(format.empty() ? "%c" : format.c_str(), &t, out, out + sizeof out - 1);
    return std::string(out, size_t(end - out));
}

std::string COverlayItems::CustomText() const
{
    if (!m_customOn)
        return {};
    char out[CTimeFormatter::OutputSize];
    const char* end = m_fileName.Expand(m_customText.c_str(), out, out + sizeof out);
    // A text that fills the buffer loses its last character.
    return std::string(out, Utf8CharsPrefix(out, size_t(end - out), CTimeFormatter::MaxChars - 1));
}
