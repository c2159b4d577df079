#pragma once
// CPSAlphaTrans: the transform that turns the program-stream reader's "Meta" samples (one
// MetaSample307 per picture) into 32-bit ARGB frames carrying the chosen camera items, the custom
// text and the recording date and time on a transparent background: text in the text grey, an
// outline (or a box) in the outline grey, the outline's opacity as alpha, every other pixel
// transparent. The overlay AVI graph writes them through the user's compressor. The overlay may
// be cropped to the box that holds its items (MeasureOutputSize).

#include "core/graph/AlphaOverlayTrans.h"
#include "core/overlay/OverlayAlphaCanvas.h"
#include "core/overlay/OverlayItemLayout.h"
#include "mpegps/PsOverlayTexts.h"

#include <cstdint>

// {28DC456A-239C-11DF-9D0F-3ACD55D89593}
KOBU_DEFINE_GUID(CLSID_PSAlphaTrans, 0x28DC456A, 0x239C, 0x11DF, 0x9D, 0x0F, 0x3A, 0xCD, 0x55, 0xD8, 0x95, 0x93);

class CPSAlphaTrans : public CAlphaOverlayTrans {
public:
    CPSAlphaTrans();
    ~CPSAlphaTrans() override;

    // Text and outline grey levels (at most 235), transparency percent of the outline, box flag.
    void SetTextLevels(int32_t textLevel, int32_t outlineLevel, int32_t transparency, bool box);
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
    // The source's pixels (x : y), before SetSourceSize.
    void SetPixelAspect(int32_t x, int32_t y);
    // The source's size; an overlay of another size keeps the source's display shape.
    void SetSourceSize(int32_t width, int32_t height);
    void SetLocale(LCID lcid) { m_texts.Items().SetLocale(lcid); }
    void SetDateFormat(const char* format) { m_texts.Items().SetDateFormat(format); }
    void SetTimeFormat(const char* format) { m_texts.Items().SetTimeFormat(format); }
    // Date order, 12-hour clock, GPS formats; drop-frame notation through Texts().
    PsTextSettings& TextSettings() { return m_texts.Settings(); }
    CPsOverlayTexts& Texts() { return m_texts; }
    // Crops the overlay to the box that holds its items: the output size becomes the box's. False
    // (the full size kept) when nothing can be measured.
    bool MeasureOutputSize();
    // Where the dates come from: the mode, the base (FILETIME of stream time 0), whether the base
    // dates every picture whatever the mode, and the ".THM" values (mode 6).
    void SetDateSource(int32_t mode, int64_t base, bool useBase, const JpegExifValues* thm);
    // The user's date correction; off when every amount is 0.
    void SetTimeOffset(bool enable, const int32_t amounts[6]);

    int32_t Opacity() const { return m_opacity; }
    OverlayAspect Aspect() const { return m_aspect; }
    const COverlayItemLayout& Layout() const { return m_layout; }

protected:
    bool ReadFacts(const BYTE* data, int32_t length, SampleFacts* facts) override;
    bool PrepareSurfaces(int32_t width, int32_t height) override;
    bool DrawOverlay(const BYTE* data, int32_t length, int64_t frameNumber, REFERENCE_TIME duration,
                     BYTE* frame) override;

private:
    // Lays out on the frame (cropping it when asked); false with nothing made when that fails.
    bool Lay(int32_t surfaceWidth);
    bool FrameDate(const BYTE* header, const BYTE* record, SYSTEMTIME* date) const;

    CPsOverlayTexts m_texts;
    COverlayItemLayout m_layout;
    int32_t m_sourceWidth = 0, m_sourceHeight = 0;
    OverlayAspect m_pixelAspect, m_aspect;
    int32_t m_textLevel = 235, m_outlineLevel = 0, m_opacity = 255;
    bool m_box = false;
    bool m_crop = false;
    int32_t m_fullWidth = 0, m_fullHeight = 0;
    int64_t m_base = 0;
    bool m_adjust = false;
    int32_t m_adjustment[6] = {};
    COverlayAlphaCanvas m_canvas;
};
