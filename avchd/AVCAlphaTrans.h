#pragma once
// CAVCAlphaTrans: the transform that turns the AVCHD demultiplexer's "Meta" samples into 32-bit
// ARGB frames carrying the chosen camera items, the custom text and the recording date and time on
// a transparent background: text in the text grey, an outline (or a box) in the outline grey, the
// outline's opacity as alpha, every other pixel transparent. The overlay AVI graph writes them
// through the user's compressor; an editor lays them over the clip. The overlay may be cropped to
// the box that holds its items (InitLayout).

#include "avchd/AvcFrameMeta.h"
#include "avchd/AvcOverlayItems.h"
#include "avchd/AvcOverlayLayout.h"
#include "core/graph/AlphaOverlayTrans.h"
#include "core/overlay/OverlaySurface.h"

#include <cstdint>

// {67AE8E0C-CAE5-11DE-BF28-B45855D89593}
KOBU_DEFINE_GUID(CLSID_AVCAlphaTrans, 0x67AE8E0C, 0xCAE5, 0x11DE, 0xBF, 0x28, 0xB4, 0x58, 0x55, 0xD8, 0x95, 0x93);

class CAVCAlphaTrans : public CAlphaOverlayTrans {
public:
    CAVCAlphaTrans();
    ~CAVCAlphaTrans() override;

    // The video frame the overlay belongs to (the output size until InitLayout crops it) and the
    // video height that chooses the SD or HD line period.
    void SetFrameSize(int32_t width, int32_t height);
    void SetVideoHeight(int32_t height) { m_videoHeight = height; }
    // The pixels' aspect (x : y); the later output size scales it (SetOutputSize).
    void SetSampleAspect(int32_t x, int32_t y);
    // Text and outline grey levels (at most 235), transparency percent of the outline, box flag.
    void SetTextLevels(int32_t textLevel, int32_t outlineLevel, int32_t transparency, bool box);
    // 0 the user's positions, 1 the grid at 80 %, any other the grid at 90 %; the 64-byte position
    // table; characters as on a 4:3 picture.
    void SetTextMode(int32_t mode, const BYTE* positions, bool fourThree);
    void SetDisplayItems(uint32_t mask, bool counterAsNumber) { m_items.SetDisplayItems(mask, counterAsNumber); }
    void SetCustomText(const char* clipPath, bool enabled, uint16_t position, const char* text)
    {
        m_items.SetCustomText(clipPath, enabled, position, text);
    }
    void SetFont(const char* face, int32_t size, int32_t style) { m_layout.SetFont(face, size, style); }
    void SetDateFormat(const char* format) { m_items.SetDateFormat(format); }
    void SetTimeFormat(const char* format) { m_items.SetTimeFormat(format); }
    void SetLocale(LCID lcid) { m_items.SetLocale(lcid); }
    // The size the overlay is finally shown at (the source's); differing from the frame size it
    // changes the aspect factors.
    void SetOutputSize(int32_t width, int32_t height);
    // Crops the overlay to the box that holds its items: the output size becomes the box's.
    bool InitLayout();
    // Where the dates come from: the mode, a given time stamp (base of stream time 0) and the
    // correction.
    void SetDateSource(int32_t mode, bool baseGiven, int64_t base);
    void SetTimeOffset(bool enable, const int32_t offsets[6]);
    // Date order, 12-hour clock, drop-frame notation, decimal degrees, imperial units.
    AvcTextSettings& TextSettings() { return m_items.Settings(); }

    int32_t Opacity() const { return m_opacity; }
    // Where item (an index into the item table) is drawn in the overlay, and the font's cell.
    POINT ItemPlace(int item) const { return m_layout.Place(item); }
    int CellWidth() const { return m_layout.CellWidth(); }
    int CellHeight() const { return m_layout.CellHeight(); }
    OverlayAspect Aspect() const { return m_aspect; }
    bool Cropped() const { return m_crop; }

protected:
    bool ReadFacts(const BYTE* data, int32_t length, SampleFacts* facts) override;
    bool PrepareSurfaces(int32_t width, int32_t height) override;
    bool DrawOverlay(const BYTE* data, int32_t length, int64_t frameNumber, REFERENCE_TIME duration,
                     BYTE* frame) override;

private:
    // Lays out on the frame (cropping it when asked); false with nothing made when that fails.
    bool Lay(int32_t surfaceWidth);
    void FreeSurfaces();

    int32_t m_frameWidth = 0, m_frameHeight = 0, m_videoHeight = 1080;
    int32_t m_outputWidth = 0, m_outputHeight = 0;
    OverlayAspect m_sampleAspect, m_aspect;
    int32_t m_textLevel = 235, m_outlineLevel = 0, m_opacity = 255;
    bool m_box = false;
    bool m_crop = false;
    CAvcOverlayItems m_items;
    CAvcOverlayLayout m_layout;
    AvcDateSettings m_dates;
    COverlaySurface m_colour, m_mask;
    int m_bandTop = 0, m_bandBottom = 0;
    MetaTagTable m_tags;
};
