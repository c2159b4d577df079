#include "hdv/HdvTextLayout.h"

#include <algorithm>

const std::array<HdvLayoutItem, kHdvLayoutItems> kHdvLayoutItemTable = {{
    {HdvItemTimecode, {GridC0, GridR1, GridC0, GridType}, 5, 20},
    {HdvItemUserBits, {GridC0, GridR2, GridC0, GridType}, 5, 15},
    {HdvItemFileProgress, {GridC0, GridR3, GridC0, GridType}, 5, 10},
    {HdvItemFrameType, {GridType, GridR3, GridC0, GridType}, 28, 10},
    {HdvItemRecTime, {GridC2, GridR1, GridC2, GridC2}, 35, 20},
    {HdvItemRecDate, {GridC2, GridR2, GridC2, GridC2}, 35, 15},
    {HdvItemShutter, {GridC3, GridR1, GridC3, GridC3}, 55, 20},
    {HdvItemIris, {GridC3, GridR2, GridC3, GridC3}, 55, 15},
    {HdvItemStabiliser, {GridC5, GridR2, GridC5, GridC5}, 55, 10},
    {HdvItemGain, {GridC4, GridR1, GridC4, GridC4}, 67, 20},
    {HdvItemExposure, {GridC3, GridR3, GridC3, GridC3}, 67, 15},
    {HdvItemWhiteBalance, {GridC5, GridR1, GridC5, GridC5}, 67, 10},
    {HdvItemFocusMode, {GridC4, GridR3, GridC4, GridC4}, 79, 20},
    {HdvItemFocusDistance, {GridC4, GridR2, GridC4, GridC4}, 79, 15},
}};

int HdvLayoutIndex(HdvItem item)
{
    for (int i = 0; i < kHdvLayoutItems; ++i)
        if (kHdvLayoutItemTable[size_t(i)].item == item)
            return i;
    return -1;
}

HdvTextLayout::HdvTextLayout()
{
    for (int i = 0; i < kHdvLayoutItems; ++i) {
        m_x[size_t(i)] = kHdvLayoutItemTable[size_t(i)].x;
        m_y[size_t(i)] = kHdvLayoutItemTable[size_t(i)].y;
    }
    m_positions.referenceRows = true;
}

void HdvTextLayout::SetPositions(const BYTE* table)
{
    if (!table)
        return;
    for (int i = 0; i < kHdvLayoutItems; ++i) {
        const int at = 2 * int(kHdvLayoutItemTable[size_t(i)].item);
        m_x[size_t(i)] = table[at];
        m_y[size_t(i)] = table[at + 1];
    }
}

void HdvTextLayout::SetCustomPosition(uint32_t packed)
{
    m_customX = BYTE(packed >> 8);
    m_customY = BYTE(packed);
}

void HdvTextLayout::SetFont(const char* face, int32_t size, int32_t style)
{
    m_positions.face = face && *face ? face : "Courier New";
    m_positions.sizePermille = size;
    m_positions.style = style;
}

void HdvTextLayout::SetPixelAspect(int64_t x, int64_t y) { m_pixelAspect = OverlayAspect{x > 0 ? x : 1, y > 0 ? y : 1}; }

void HdvTextLayout::SetNativeSize(int32_t width, int32_t height)
{
    m_nativeWidth = width;
    m_nativeHeight = height;
}

OverlayAspect HdvTextLayout::AspectFor(int width, int height) const
{
    return ScaleOverlayAspect(m_pixelAspect, m_nativeWidth > 0 ? m_nativeWidth : width,
                              m_nativeHeight > 0 ? m_nativeHeight : height, width, height);
}

bool HdvTextLayout::LayoutFixed(COverlaySurface& surface, int width, int height, const HdvLayoutUse& use)
{
    m_grid.percent = m_mode == 1 ? 80 : 90;
    m_grid.fourThree = m_fourThree;
    m_grid.aspect = AspectFor(width, height);
    if (!m_grid.Lay(surface, width, height))
        return false;
    m_use = use;
    m_use.customText = m_use.customFormats = false;
    for (int i = 0; i < kHdvLayoutItems; ++i)
        m_places[size_t(i)] = m_grid.Place(kHdvLayoutItemTable[size_t(i)].cell);
    m_custom = POINT{0, 0};
    m_width = width;
    m_height = height;
    return true;
}

bool HdvTextLayout::LayoutAdvanced(COverlaySurface& surface, int width, int height, const HdvLayoutUse& use)
{
    m_positions.aspect = AspectFor(width, height);
    m_positions.rotation = m_rotation;
    if (!m_positions.Lay(surface, width, height))
        return false;
    m_use = use;
    for (int i = 0; i < kHdvLayoutItems; ++i)
        m_places[size_t(i)] = m_positions.Anchor(m_x[size_t(i)], m_y[size_t(i)]);
    m_custom = m_positions.Anchor(m_customX, m_customY);
    m_width = width;
    m_height = height;
    return true;
}

void HdvTextLayout::TextBlock(int* top, int* bottom) const
{
    if (Fixed()) {
        m_grid.BandRows({}, Outline(), top, bottom);
        return;
    }
    std::vector<POINT> texts;
    for (int i = 0; i < kHdvLayoutItems; ++i)
        if (m_use.on[size_t(i)])
            texts.push_back(m_places[size_t(i)]);
    if (m_use.customText)
        texts.push_back(m_custom);
    m_positions.BandRows(texts, nullptr, Outline(), top, bottom);
}

RECT HdvTextLayout::CropBox() const
{
    if (Fixed()) {
        std::vector<OverlayGridCell> used;
        for (int i = 0; i < kHdvLayoutItems; ++i)
            if (m_use.on[size_t(i)])
                used.push_back(kHdvLayoutItemTable[size_t(i)].cell);
        // Nothing chosen keeps the first column's two upper rows.
        if (used.empty())
            used.push_back(kHdvLayoutItemTable[0].cell);
        return m_grid.CropBox(used, Outline());
    }
    std::vector<COverlayPositions::CropText> texts;
    for (int i = 0; i < kHdvLayoutItems; ++i)
        if (m_use.on[size_t(i)])
            texts.push_back({m_places[size_t(i)], 0});
    if (m_use.customText)
        texts.push_back({m_custom, 0});
    RECT box = texts.empty() ? RECT{0, 0, m_width, 0}
                             : m_positions.CropBox(texts, m_use.customText || m_use.customFormats, Outline());
    int top = 0, bottom = 0;
    TextBlock(&top, &bottom);
    box.top = top;
    box.bottom = bottom;
    return box;
}

void HdvTextLayout::Shift(int dx, int dy)
{
    for (POINT& p : m_places) {
        p.x += dx;
        p.y += dy;
    }
    m_custom.x += dx;
    m_custom.y += dy;
    m_grid.Shift(dx, dy);
}

std::vector<OverlayText> HdvTextLayout::Texts(const std::array<std::string, kHdvLayoutItems>& texts,
                                              const std::string& custom, bool rightToLeft) const
{
    std::vector<OverlayText> out;
    for (int i = 0; i < kHdvLayoutItems; ++i) {
        if (!m_use.on[size_t(i)] || texts[size_t(i)].empty())
            continue;
        const HdvItem item = kHdvLayoutItemTable[size_t(i)].item;
        out.push_back(OverlayText{m_places[size_t(i)], texts[size_t(i)],
                                  rightToLeft && (item == HdvItemRecDate || item == HdvItemRecTime)});
    }
    if (m_use.customText && !custom.empty())
        out.push_back(OverlayText{m_custom, custom, false});
    return out;
}
