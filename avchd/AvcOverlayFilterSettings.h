#pragma once
// What the two AVCHD burn-in filters (the alpha overlay and the layer) are set up with alike: the
// items and their places, the font, the custom text and formats, the locale, the date source and
// its correction, the grey levels; and what they derive alike for each frame: the video timing the
// texts follow, the frame the texts read and the style the texts are drawn in.

#include "avchd/AvcFrameMeta.h"
#include "avchd/AvcOverlayItems.h"
#include "core/overlay/OverlayItemLayout.h"
#include "core/overlay/OverlaySettings.h"
#include "core/overlay/OverlayTextPainter.h"

#include <cstdint>
#include <vector>

class CAvcOverlayFilterSettings {
public:
    CAvcOverlayFilterSettings();

    // 0 the user's positions, 1 the grid at 80 %, any other the grid at 90 %; the 64-byte position
    // table (null keeps the defaults); characters as on a 4:3 picture.
    void SetTextMode(int32_t mode, const BYTE* positions, bool fourThree);
    void SetDisplayItems(uint32_t mask, bool counterAsNumber) { m_items.SetDisplayItems(mask, counterAsNumber); }
    void SetCustomText(const char* clipPath, bool enabled, uint16_t position, const char* text)
    {
        m_items.SetCustomText(clipPath, enabled, position, text);
    }
    // Face, character height in tenths of a percent of the frame height, style bits.
    void SetFont(const char* face, int32_t size, int32_t style) { m_layout.SetFont(face, size, style); }
    void SetDateFormat(const char* format) { m_items.SetDateFormat(format); }
    void SetTimeFormat(const char* format) { m_items.SetTimeFormat(format); }
    void SetLocale(LCID lcid) { m_items.SetLocale(lcid); }
    // The custom text, the font and the custom formats a graph object holds for its filter.
    void ApplyOverlaySettings(const OverlaySettings& o, const char* clipPath);
    // Where the dates come from: the mode, a given time stamp (the base of stream time 0) and the
    // correction.
    void SetDateSource(int32_t mode, bool baseGiven, int64_t base);
    void SetTimeOffset(bool enable, const int32_t offsets[6]) { m_dates.SetAdjustment(enable, offsets); }
    // Date order, 12-hour clock, drop-frame notation, decimal degrees, imperial units.
    AvcTextSettings& TextSettings() { return m_items.Settings(); }

    // Where item (an index into the item table) is drawn, and the font's cell.
    POINT ItemPlace(int item) const { return m_layout.Place(item); }
    int CellWidth() const { return m_layout.CellWidth(); }
    int CellHeight() const { return m_layout.CellHeight(); }

protected:
    // Text and outline grey levels, at most 235.
    void SetLevels(int32_t textLevel, int32_t outlineLevel, bool box);
    // NTSC flag, rate kind and line period of the texts for frames of the duration (100 ns).
    void FollowVideoTiming(int64_t frameDuration, int32_t videoHeight);
    OverlayTextStyle Style(int frameWidth) const;
    // The items' widths follow the degrees' notation; call before laying out.
    void FollowTextSettings() { m_items.SetDecimalDegrees(m_items.Settings().decimalDegrees); }
    // The texts of the enabled items for a frame, at their places.
    std::vector<OverlayText> ItemTexts(const AvcOverlayFrame& frame);

    CAvcOverlayItems m_items;
    COverlayItemLayout m_layout;
    AvcDateSettings m_dates;
    int32_t m_textLevel = 235, m_outlineLevel = 0;
    bool m_box = false;
};
