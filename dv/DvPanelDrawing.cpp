// The DV panel's bitmap, fonts, layout and drawing: five columns and three rows of item texts, the
// date source prefix, AM/PM beside the time and the counter.

#include "dv/DvMetaTrans.h"

#include "core/graph/PanelFontFit.h"

#include <cstdlib>
#include <cstring>

namespace {

// A COLORREF holds blue, green and red from the high byte down, so the 0xFF at the low end here is
// the red part.
constexpr COLORREF kRed = 0x2020FF;
constexpr COLORREF kGrey = 0x808080;
constexpr COLORREF kBlue = 0xFF4040;
constexpr COLORREF kAdjustedCounter = 0x00B4B4;

} // namespace

// Splits the width into 43 units and starts the columns at units 0, 13, 25, 31 and 37, each 2
// pixels in: a width of 720 gives 2, 219, 420, 521 and 621. A height of 100 puts the rows at 0, 33
// and 66. The AM/PM and prefix positions use widths measured by CreatePanelBitmap, so this must
// run after it.
void CDvMetaTrans::UpdateLayout()
{
    const int32_t w = m_panelWidth, h = m_panelHeight;
    m_columnX[0] = 2;
    m_columnX[1] = 13 * w / 43 + 2;
    m_columnX[2] = 25 * w / 43 + 2;
    m_columnX[3] = 31 * w / 43 + 2;
    m_columnX[4] = 37 * w / 43 + 2;
    m_rowY[0] = 0;
    m_rowY[1] = h / 3;
    m_rowY[2] = 2 * (h / 3);
    m_ampmX = m_columnX[1] + m_textWidth + 4;
    // The prefix moves right to make room for the AM/PM mark only with the twelve-hour clock.
    m_prefixX = m_ampmX + 4 + (m_twelveHour ? m_ampmWidth : 0);
}

bool CDvMetaTrans::CreatePanelBitmap()
{
    FreePanelBitmap();
    m_fontHeight = PanelFontHeightFor(m_panelHeight == 100 ? (m_pal ? 32 : m_vmr7Panel ? 29 : 31) : -14, m_panelWidth);
    auto font = [](int height, const char* face) {
        return CreateFont(height, 0, 0, 0, 700, 0, 0, 0, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS,
                          ANTIALIASED_QUALITY, DEFAULT_PITCH, face);
    };
    m_dc = CreateCompatibleDC(nullptr);
    m_mainFont = font(m_fontHeight, "Courier New");
    // The small fonts scale with the main one: a height of 32 gives 18 here and 13 for the prefix.
    m_ampmFont = font(m_fontHeight * 7 / 12, "Arial");
    m_prefixFont = font(m_fontHeight * 5 / 12, "Arial");
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    // The bitmap follows the output's row length, which can be greater than the panel width the
    // layout uses.
    info.bmiHeader.biWidth = m_rowLength;
    info.bmiHeader.biHeight = std::abs(m_panelHeight);
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = m_outputHeader.biBitCount ? m_outputHeader.biBitCount : 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    if (m_dc)
        m_bitmap = CreateDIBSection(m_dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    // On any failure whatever was created is released and m_bitmapCreated stays false, so
    // Transform tries again with the next sample.
    if (!m_dc || !m_mainFont || !m_ampmFont || !m_prefixFont || !m_bitmap || !bits) {
        FreePanelBitmap();
        return false;
    }
    m_bits = static_cast<BYTE*>(bits);
    // The DC's own bitmap and font are kept so that FreePanelBitmap can put them back before it
    // deletes ours.
    m_oldBitmap = SelectObject(m_dc, m_bitmap);
    GdiFlush();
    SetTextColor(m_dc, 0x0000FF);
    SetBkColor(m_dc, 0);
    m_oldFont = SelectObject(m_dc, m_mainFont);

    SIZE size{};
    TEXTMETRIC mainMetrics{}, ampmMetrics{};
    GetTextExtentPoint32(m_dc, "00:00:00", 8, &size);
    m_textWidth = size.cx;
    GetTextMetrics(m_dc, &mainMetrics);
    SelectObject(m_dc, m_ampmFont);
    GetTextExtentPoint32(m_dc, "AM", 2, &size);
    m_ampmWidth = size.cx + 2;
    GetTextMetrics(m_dc, &ampmMetrics);
    SelectObject(m_dc, m_mainFont);
    // Text is placed by its top edge, so the difference of the ascents puts both fonts on one
    // baseline: with ascents of 25 and 15 the mark starts 10 pixels lower than the time.
    m_ampmY = m_rowY[0] + mainMetrics.tmAscent - ampmMetrics.tmAscent;
    m_prefixY = m_rowY[0] + 2;
    m_bitmapCreated = true;
    return true;
}

void CDvMetaTrans::FreePanelBitmap()
{
    // GDI objects must not be deleted while selected into a DC, so the original ones go back in
    // first. All handles are cleared at the end, which makes a repeated call harmless.
    if (m_dc) {
        if (m_oldBitmap)
            SelectObject(m_dc, m_oldBitmap);
        if (m_oldFont)
            SelectObject(m_dc, m_oldFont);
    }
    for (HGDIOBJ object : {HGDIOBJ(m_mainFont), HGDIOBJ(m_ampmFont), HGDIOBJ(m_prefixFont), HGDIOBJ(m_bitmap)})
        if (object)
            DeleteObject(object);
    if (m_dc)
        DeleteDC(m_dc);
    m_dc = nullptr;
    m_mainFont = m_ampmFont = m_prefixFont = nullptr;
    m_bitmap = nullptr;
    m_oldBitmap = m_oldFont = nullptr;
    m_bits = nullptr;
    m_bitmapCreated = false;
}

std::string CDvMetaTrans::ItemText(DvTextItem item)
{
    DvTextSettings& s = m_texts.Settings();
    const int32_t mode = m_dateSourceMode;
    const bool sourceMode = mode == 3 || mode == 7 || mode == 8;
    // Modes other than 3, 7 and 8 are passed on as mode 2 with the source marked available. The
    // settings are refreshed on every call, so a change by the owner shows in the next text.
    s.dateSourceMode = sourceMode ? mode : 2;
    s.dateSourceAvailable = sourceMode ? bool(m_dateSourceAvailable) : true;
    s.rateType = m_rateType;
    s.dropSeparatorStyle = m_dropSeparatorStyle;
    s.frameNumberMode = m_frameNumberMode;
    s.dateOrder = m_dateOrder;
    s.twelveHour = m_twelveHour;
    s.linePeriod = m_linePeriod;
    DvTextFrame frame;
    frame.packs = &m_packs;
    frame.time = m_time;
    frame.frameNumber = m_frameNumber;
    char buffer[CDvItemTexts::kPanelBufferChars];
    const size_t length = m_texts.Format(item, frame, buffer, sizeof buffer);
    return std::string(buffer, length);
}

void CDvMetaTrans::DrawItem(DvTextItem item, int column, int row)
{
    const std::string text = ItemText(item);
    TextOut(m_dc, m_columnX[column - 1], m_rowY[row - 1], text.c_str(), int(text.size()));
}

void CDvMetaTrans::DrawPanel()
{
    SetTextColor(m_dc, kRed);

    const int32_t mode = m_dateSourceMode;
    const char* prefix = mode == 3 ? "HDR\u00B1" : mode == 7 ? "DTC\u00B1" : mode == 8 ? "DTM\u00B1" : nullptr;
    // This grey holds for the prefix and for the items up to the counter, as no step before the
    // counter sets another colour in these modes.
    if (mode == 7 || mode == 8)
        SetTextColor(m_dc, kGrey);
    SelectObject(m_dc, m_prefixFont);
    // A length of 3 leaves the plus-minus sign off the end of the prefix when no adjustment is
    // active.
    if (prefix)
        TextOut(m_dc, m_prefixX, m_prefixY, prefix, m_adjustEnabled ? int(std::strlen(prefix)) : 3);
    else if (m_adjustEnabled)
        TextOut(m_dc, m_prefixX, m_prefixY, "\u00B1", int(std::strlen("\u00B1")));
    SelectObject(m_dc, m_mainFont);

    DrawItem(DvTextTimecode, 1, 1);
    DrawItem(DvTextUserBits, 1, 2);
    DrawItem(DvTextShutter, 3, 1);
    DrawItem(DvTextIris, 3, 2);
    DrawItem(DvTextExposure, 3, 3);
    DrawItem(DvTextGain, 4, 1);
    DrawItem(DvTextFocusPosition, 4, 2);
    DrawItem(DvTextFocusMode, 4, 3);
    DrawItem(DvTextWhiteBalance, 5, 1);
    DrawItem(DvTextStabiliser, 5, 2);
    DrawItem(DvTextRecTime, 2, 1);
    // Fetched straight after the recording time is formatted and before the date goes through the
    // same formatter.
    const char* mark = m_texts.TimeMark();
    DrawItem(DvTextRecDate, 2, 2);
    if (m_twelveHour && mark) {
        SelectObject(m_dc, m_ampmFont);
        TextOut(m_dc, m_ampmX, m_ampmY, mark, 2);
        SelectObject(m_dc, m_mainFont);
    }
    // The colour change comes after the other items, so in mode 2 only the audio mode turns blue.
    if (mode == 2)
        SetTextColor(m_dc, kBlue);
    DrawItem(DvTextAudioMode, 5, 3);

    // Without a media time the stored number belongs to an earlier frame, so the counter is left
    // out. Its colour tells a number that ReadFrameNumber moved forward from one taken as it came.
    if (m_frameNumberKnown) {
        SetTextColor(m_dc, m_adjusted ? kAdjustedCounter : kGrey);
        DrawItem(DvTextCounter, 1, 3);
    }
}
