/*
 * Holds the user's choice of overlay items and hands it to the layout as one description. The
 * table's order is the shared index: the on flags, positions and described items follow it, while
 * masks and position tables from callers go by bit number, so the setters translate between the
 * two. The defaults come from the table, and each setter replaces its own part.
 */
#include "core/overlay/OverlayItemChoice.h"

#include "core/base/Utf8Chars.h"
#include "core/text/TimeFormatter.h"

// The four cell values are column, row, left crop column and reach. The frame type sits in the
// second column but has the crop box start at the first; the progress text reaches into the
// second, so its box ends where the third begins.
const std::array<OverlayItemSpec, kOverlayItems> kOverlayItemTable = {{
    {OverlayBitProgress, {GridC0, GridR3, GridC0, GridType}, 5, 10},
    {OverlayBitFrameType, {GridType, GridR3, GridC0, GridType}, 28, 10},
    {OverlayBitTime, {GridC2, GridR1, GridC2, GridC2}, 35, 20},
    {OverlayBitDate, {GridC2, GridR2, GridC2, GridC2}, 35, 15},
    {OverlayBitShutter, {GridC3, GridR1, GridC3, GridC3}, 55, 20},
    {OverlayBitIris, {GridC3, GridR2, GridC3, GridC3}, 55, 15},
    {OverlayBitExposure, {GridC3, GridR3, GridC3, GridC3}, 67, 15},
    {OverlayBitGain, {GridC4, GridR1, GridC4, GridC4}, 67, 20},
    {OverlayBitFocusDistance, {GridC4, GridR2, GridC4, GridC4}, 79, 15},
    {OverlayBitFocusMode, {GridC4, GridR3, GridC4, GridC4}, 79, 20},
    {OverlayBitWhiteBalance, {GridC5, GridR1, GridC5, GridC5}, 67, 10},
    {OverlayBitStabiliser, {GridC5, GridR2, GridC5, GridC5}, 55, 10},
    // Latitude and longitude end where the gain column begins.
    {OverlayBitLatitude, {GridC2, GridG1, GridC2, GridC3}, 35, 40},
    {OverlayBitLongitude, {GridC2, GridG2, GridC2, GridC3}, 35, 30},
    {OverlayBitAltitude, {GridC2, GridG3, GridC2, GridC2}, 35, 25},
    {OverlayBitSpeed, {GridC4, GridG1, GridC4, GridC4}, 67, 40},
    {OverlayBitTrack, {GridC4, GridG2, GridC4, GridC4}, 67, 30},
    // Never drawn here, but they count for the band and the crop box.
    {OverlayBitTimeCode, {GridC0, GridR1, GridC0, GridType}, 5, 20},
    {OverlayBitUserBits, {GridC0, GridR2, GridC0, GridType}, 5, 15},
}};

COverlayItemChoice::COverlayItemChoice()
{
    for (int i = 0; i < kOverlayItems; ++i) {
        m_x[size_t(i)] = kOverlayItemTable[size_t(i)].x;
        m_y[size_t(i)] = kOverlayItemTable[size_t(i)].y;
    }
    SetItems(kOverlayDefaultItems, false);
}

void COverlayItemChoice::SetItems(uint32_t mask, bool frameNumber)
{
    // A mask of 0x10 has only bit 4 set and turns on the time item, which has index 2 here.
    for (int i = 0; i < kOverlayItems; ++i)
        m_on[size_t(i)] = (mask >> kOverlayItemTable[size_t(i)].bit) & 1;
    m_frameNumber = frameNumber;
}

bool COverlayItemChoice::OnBit(int32_t bit) const
{
    for (int i = 0; i < kOverlayItems; ++i)
        if (kOverlayItemTable[size_t(i)].bit == bit)
            return m_on[size_t(i)];
    return false;
}

void COverlayItemChoice::SetPositions(const BYTE* table)
{
    if (!table)
        return;
    for (int i = 0; i < kOverlayItems; ++i) {
        // The time item, bit 4, reads bytes 8 and 9; the highest bit, 23, reads up to byte 47.
        const int at = 2 * kOverlayItemTable[size_t(i)].bit;
        m_x[size_t(i)] = table[at];
        m_y[size_t(i)] = table[at + 1];
    }
}

void COverlayItemChoice::SetCustomText(const char* sourcePath, bool enabled, uint16_t position, const char* text)
{
    // The path and the text are kept even when the custom text ends up off.
    m_fileName.SetPath(sourcePath ? sourcePath : "");
    m_customText = text ? text : "";
    m_customOn = enabled && !m_customText.empty();
    // A position of 0x055A means X 5 and Y 90.
    m_customX = BYTE(position >> 8);
    m_customY = BYTE(position & 0xFF);
}

void COverlayItemChoice::SetDateFormat(const char* format)
{
    m_dateFormat = format ? format : "";
    // A null or empty format still counts as given.
    m_dateGiven = true;
}

void COverlayItemChoice::SetTimeFormat(const char* format)
{
    m_timeFormat = format ? format : "";
    m_timeGiven = true;
}

void COverlayItemChoice::DropCustomTexts()
{
    // Only the flags are cleared. The strings stay, and a later setter call can turn its text on
    // again, so this has to come after the setters.
    m_customOn = false;
    m_dateGiven = m_timeGiven = false;
}

std::string COverlayItemChoice::CustomText() const
{
    if (!m_customOn)
        return {};
    char out[CTimeFormatter::OutputSize];
    // The length comes from the returned end, not from a terminator.
    const char* end = m_fileName.Expand(m_customText.c_str(), out, out + sizeof out);
    // A text that fills the buffer loses its last character.
    return std::string(out, Utf8CharsPrefix(out, size_t(end - out), CTimeFormatter::MaxChars - 1));
}

OverlayLayoutItems COverlayItemChoice::Describe() const
{
    OverlayLayoutItems d;
    d.items.resize(kOverlayItems);
    for (int i = 0; i < kOverlayItems; ++i) {
        const OverlayItemSpec& spec = kOverlayItemTable[size_t(i)];
        const bool wide = (spec.bit == OverlayBitLatitude || spec.bit == OverlayBitLongitude) && !m_decimalDegrees;
        d.items[size_t(i)] = OverlayLayoutItem{spec.cell, m_x[size_t(i)], m_y[size_t(i)], m_on[size_t(i)], wide ? 7 : 0};
    }
    d.customOn = m_customOn;
    d.customX = m_customX;
    d.customY = m_customY;
    // One given format, date or time, is enough to ask for the full width.
    d.fullWidth = m_dateGiven || m_timeGiven;
    return d;
}
