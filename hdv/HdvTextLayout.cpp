/*
 * Settles the pixel aspect and text style for the HDV overlay; the native size set here replaces
 * the drawn frame's in the aspect scaling, each dimension on its own.
 */
#include "hdv/HdvTextLayout.h"

HdvTextLayout::HdvTextLayout()
{
    Positions().referenceRows = true;
    MirrorDatesInGrid(true);
}

// A term of zero or less becomes 1, so neither side of the ratio can reach the scaling as zero.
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

OverlayTextStyle HdvTextLayout::Style(int textLevel, int backgroundLevel, bool box, int frameWidth) const
{
    OverlayTextStyle style;
    style.textLevel = textLevel;
    style.outlineLevel = backgroundLevel;
    style.boxed = box;
    style.outline = Outline();
    style.margin = Margin();
    style.frameWidth = frameWidth;
    style.mirroredWidth = 12 * CellWidth();
    return style;
}
