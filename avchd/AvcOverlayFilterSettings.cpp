/*
 * Holds the settings two burn-in filters have in common and passes them on to the item texts, the
 * layout and the date settings. For each frame the video timing chosen earlier steers the texts,
 * which ItemTexts collects at their places, while Style bundles the grey levels with the layout's
 * outline and margin for the painter. The date source is kept twice, in the items and in m_dates,
 * and both copies have to agree.
 */
#include "avchd/AvcOverlayFilterSettings.h"

#include "core/camera/AvcDateSource.h"

#include <algorithm>

CAvcOverlayFilterSettings::CAvcOverlayFilterSettings() { m_items.Settings().dateMode = DateSourceEmbedded; }

void CAvcOverlayFilterSettings::ApplyOverlaySettings(const OverlaySettings& o, const char* clipPath)
{
    SetCustomText(clipPath, o.customOn, o.customPosition, o.customText.c_str());
    SetFont(o.fontFace.c_str(), o.fontSize, o.fontStyle);
    // A format that is not set is skipped, so the filter keeps the one it already has.
    if (o.dateFormatSet)
        SetDateFormat(o.dateFormat.c_str());
    if (o.timeFormatSet)
        SetTimeFormat(o.timeFormat.c_str());
}

void CAvcOverlayFilterSettings::SetTextMode(int32_t mode, const BYTE* positions, bool fourThree)
{
    m_layout.SetMode(mode);
    m_layout.SetFourThree(fourThree);
    m_items.SetPositions(positions);
}

void CAvcOverlayFilterSettings::SetDateSource(int32_t mode, bool baseGiven, int64_t base)
{
    m_items.Settings().dateMode = mode;
    m_items.SetBaseTimeGiven(baseGiven);
    m_dates.mode = mode;
    m_dates.baseGiven = baseGiven;
    m_dates.base = base;
}

void CAvcOverlayFilterSettings::SetLevels(int32_t textLevel, int32_t outlineLevel, bool box)
{
    m_textLevel = std::clamp(textLevel, 0, 235);
    m_outlineLevel = std::clamp(outlineLevel, 0, 235);
    m_box = box;
}

void CAvcOverlayFilterSettings::FollowVideoTiming(int64_t d, int32_t videoHeight)
{
    AvcTextSettings& s = m_items.Settings();
    // The ranges absorb the rounding of 59.94 and 29.97 frames per second to 100 ns units:
    // 1001/30000 s is 333666.67, which may arrive as 333666 or 333667.
    s.ntsc = (d >= 166832 && d <= 166834) || d == 333666 || d == 333667;
    // Only exactly 25 or 50 frames per second give 2; every other duration gives 4.
    s.rateKind = d == 400000 || d == 200000 ? 2 : 4;
    s.linePeriod = AvcLinePeriod(d, videoHeight > 700);
}

OverlayTextStyle CAvcOverlayFilterSettings::Style(int frameWidth) const
{
    OverlayTextStyle style;
    style.textLevel = m_textLevel;
    style.outlineLevel = m_outlineLevel;
    style.boxed = m_box;
    style.outline = m_layout.Outline();
    style.margin = m_layout.Margin();
    style.frameWidth = frameWidth;
    return style;
}

std::vector<OverlayText> CAvcOverlayFilterSettings::ItemTexts(const AvcOverlayFrame& frame)
{
    // The item numbers start at -1 to mean not drawn. drawn counts the non-empty texts, and its
    // value is later used as an index into texts, so the layout has to append one entry for each
    // non-empty text in the order it asks for them.
    int counterItem = -1, typeItem = -1;
    size_t drawn = 0, counterText = 0, typeText = 0;
    std::vector<OverlayText> texts = m_layout.Texts(m_items, [&](int item) {
        std::string text = m_items.Text(item, frame);
        if (text.empty())
            return text;
        if (m_items.Bit(item) == OverlayBitCounter)
            counterItem = item, counterText = drawn;
        else if (m_items.Bit(item) == OverlayBitPictureType)
            typeItem = item, typeText = drawn;
        ++drawn;
        return text;
    });
    // The still's time stamp is a character longer than the grid's column for the counter: the
    // picture type moves after it rather than onto its last digit.
    if (m_layout.Grid() && counterItem >= 0 && typeItem >= 0) {
        const int cell = m_layout.CellWidth();
        // With a 10-pixel cell, a 12-character counter at x 100 ends at 220; a picture type at 220
        // lies within half a cell of that and moves to 225.
        const int counterEnd = int(texts[counterText].at.x) + int(texts[counterText].text.size()) * cell;
        if (counterEnd + cell / 2 > texts[typeText].at.x)
            texts[typeText].at.x = counterEnd + cell / 2;
    }
    return texts;
}
