#pragma once
// What the two program-stream burn-in filters (the alpha overlay and the layer) are set up with
// alike: the items and their places (the family's grid), the font, the custom text and formats, the
// locale, the date source and its correction, the grey levels; and what they derive alike for each
// picture: its date and the style the texts are drawn in.

#include "core/overlay/OverlayItemLayout.h"
#include "core/overlay/OverlayTextPainter.h"
#include "mpegps/PsOverlayTexts.h"

#include <cstdint>

class CPsOverlayFilterSettings {
public:
    CPsOverlayFilterSettings();

    // 0 the user's positions, 1 the grid at 80 %, any other the grid at 90 %; the 64-byte position
    // table (null keeps the defaults); characters as on a 4:3 picture.
    void SetTextLayout(int32_t layout, const BYTE* positions, bool fourThree);
    void SetItems(uint32_t mask, bool frameNumber) { m_texts.Items().SetDisplayItems(mask, frameNumber); }
    void SetCustomText(const char* sourcePath, bool enabled, uint16_t position, const char* text)
    {
        m_texts.Items().SetCustomText(sourcePath, enabled, position, text);
    }
    // Face, character height in tenths of a percent of the frame height, style bits.
    void SetFont(const char* face, int32_t height, int32_t style) { m_layout.SetFont(face, height, style); }
    void SetLocale(LCID lcid) { m_texts.Items().SetLocale(lcid); }
    void SetDateFormat(const char* format) { m_texts.Items().SetDateFormat(format); }
    void SetTimeFormat(const char* format) { m_texts.Items().SetTimeFormat(format); }
    // Date order, 12-hour clock, GPS formats; drop-frame notation through Texts().
    PsTextSettings& TextSettings() { return m_texts.Settings(); }
    CPsOverlayTexts& Texts() { return m_texts; }
    // Where the dates come from: the mode, the base (FILETIME of stream time 0), whether the base
    // dates every picture whatever the mode, and the ".THM" values (mode 6).
    void SetDateSource(int32_t mode, int64_t base, bool useBase, const JpegExifValues* thm);
    // The user's date correction; off when every amount is 0.
    void SetTimeOffset(bool enable, const int32_t amounts[6]);

    const COverlayItemLayout& Layout() const { return m_layout; }
    POINT ItemPlace(int item) const { return m_layout.Place(item); }

protected:
    // Text and outline grey levels, at most 235.
    void SetLevels(int32_t textLevel, int32_t outlineLevel, bool box);
    // The date of a picture of the presentation time (90 kHz) with its camera record (null for
    // none); false when it has none.
    bool FrameDate(int64_t pts90k, const BYTE* record, SYSTEMTIME* date) const;
    // Whether the date comes from the file or the base rather than the camera records.
    bool DatedBySource() const;
    OverlayTextStyle Style(int frameWidth) const;

    CPsOverlayTexts m_texts;
    COverlayItemLayout m_layout;
    int32_t m_textLevel = 235, m_outlineLevel = 0;
    bool m_box = false;
    int64_t m_base = 0;
    bool m_adjust = false;
    int32_t m_adjustment[6] = {};
    // Whether the correction also moves dates taken from a base the user gave.
    bool m_adjustBaseDates = true;
};
