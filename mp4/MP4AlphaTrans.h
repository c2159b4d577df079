#pragma once
// CMP4AlphaTrans: the transform that turns the MP4/MOV demultiplexer's "Meta" samples (one
// Mp4MetaSample per frame) into 32-bit ARGB frames carrying the chosen items on a transparent
// background: text in the text grey, an outline (or a box) in the outline grey, the outline's
// opacity as alpha, every other pixel transparent. The overlay AVI graph writes them through the
// user's compressor; an editor lays them over the clip. The overlay may be cropped to the box
// that holds its items (MeasureOutputSize).

#include "core/graph/AlphaOverlayTrans.h"
#include "core/overlay/OverlayAlphaCanvas.h"
#include "core/overlay/OverlayItemLayout.h"
#include "mp4/Mp4OverlayItems.h"

#include <cstdint>

// {D1D10F04-7196-11E0-A523-6EAA4824019B}
KOBU_DEFINE_GUID(CLSID_MP4AlphaTrans, 0xD1D10F04, 0x7196, 0x11E0, 0xA5, 0x23, 0x6E, 0xAA, 0x48, 0x24, 0x01, 0x9B);

class CMP4AlphaTrans : public CAlphaOverlayTrans {
public:
    CMP4AlphaTrans();
    ~CMP4AlphaTrans() override;

    // The overlay's frame (the output size until MeasureOutputSize crops it).
    void SetFrameSize(int32_t width, int32_t height);
    // Text and outline grey levels (at most 235), transparency percent of the outline, box flag.
    void SetTextLevels(int32_t textLevel, int32_t outlineLevel, int32_t transparency, bool box);
    // 0 the user's positions, 1 the grid at 80 %, any other the grid at 90 %; the 64-byte position
    // table (null keeps the defaults); characters as on a 4:3 picture.
    void SetTextLayout(int32_t layout, const BYTE* positions, bool fourThree);
    void SetItems(uint32_t mask, bool frameNumbers) { m_items.SetDisplayItems(mask, frameNumbers); }
    void SetCustomText(const char* clipPath, bool enabled, uint16_t position, const char* text)
    {
        m_items.SetCustomText(clipPath, enabled, position, text);
    }
    // Face, character height in tenths of a percent of the frame height, style bits.
    void SetFont(const char* face, int32_t size, int32_t style) { m_layout.SetFont(face, size, style); }
    void SetLocale(LCID lcid) { m_items.SetLocale(lcid); }
    void SetDateFormat(const char* format) { m_items.SetDateFormat(format); }
    void SetTimeFormat(const char* format) { m_items.SetTimeFormat(format); }
    // The pixels' aspect (x : y) of the source.
    void SetSampleAspect(int32_t x, int32_t y);
    // The source video's size; an overlay of another size keeps the source's display shape.
    void SetSourceSize(int32_t width, int32_t height);
    // Where the dates come from: the mode, the base date (100 ns since 1601, the date of movie time
    // 0), whether the base dates every frame whatever the mode, the recorded time per played time,
    // and the clip's eight exposure values (kept only when present).
    void SetDateSource(int32_t mode, int64_t base, bool useBase, bool rateKnown, double rate, bool exposurePresent,
                       const Mp4ExposureValues& exposure);
    void SetTimeOffset(bool enable, const int32_t offsets[6]);
    // Date order, 12-hour clock, drop-frame notation, decimal degrees, imperial units.
    Mp4TextSettings& TextSettings() { return m_items.Settings(); }
    void SetDecimalDegrees(bool on);
    // Crops the overlay to the box that holds its items: the overlay size becomes the box's.
    bool MeasureOutputSize();

    int32_t Opacity() const { return m_opacity; }
    OverlayAspect Aspect() const { return m_aspect; }
    int FontHeight() const { return m_layout.FontHeight(); }
    POINT ItemPlace(int item) const { return m_layout.Place(item); }
    int CellWidth() const { return m_layout.CellWidth(); }
    int CellHeight() const { return m_layout.CellHeight(); }
    // The date the frame at movie time t (100 ns) carries; false when it has none.
    bool FrameDate(int64_t t, SYSTEMTIME* date) const;

protected:
    bool ReadFacts(const BYTE* data, int32_t length, SampleFacts* facts) override;
    bool PrepareSurfaces(int32_t width, int32_t height) override;
    bool DrawOverlay(const BYTE* data, int32_t length, int64_t frameNumber, REFERENCE_TIME duration,
                     BYTE* frame) override;

private:
    bool Lay(int32_t surfaceWidth);

    CMp4OverlayItems m_items;
    COverlayItemLayout m_layout;
    COverlayAlphaCanvas m_canvas;
    int32_t m_textLevel = 235, m_outlineLevel = 0, m_opacity = 255;
    bool m_box = false;
    bool m_crop = false;
    int32_t m_frameWidth = 0, m_frameHeight = 0;
    int32_t m_sourceWidth = 0, m_sourceHeight = 0;
    OverlayAspect m_sampleAspect, m_aspect;
    int32_t m_dateMode = 0;
    int64_t m_base = 0;
    bool m_useBase = false, m_rateKnown = false;
    double m_rate = 1.0;
    bool m_adjust = false;
    int32_t m_adjustment[6] = {};
};
