#pragma once
// CPSAlphaTrans: the transform that turns the program-stream reader's "Meta" samples (one
// MetaSample307 per picture) into 32-bit ARGB frames carrying the chosen camera items, the custom
// text and the recording date and time on a transparent background: text in the text grey, an
// outline (or a box) in the outline grey, the outline's opacity as alpha, every other pixel
// transparent. The overlay AVI graph writes them through the user's compressor. The overlay may
// be cropped to the box that holds its items (MeasureOutputSize).

#include "core/graph/AlphaOverlayTrans.h"
#include "core/overlay/OverlayAlphaCanvas.h"
#include "mpegps/PsOverlayFilterSettings.h"

#include <cstdint>

// {28DC456A-239C-11DF-9D0F-3ACD55D89593}
KOBU_DEFINE_GUID(CLSID_PSAlphaTrans, 0x28DC456A, 0x239C, 0x11DF, 0x9D, 0x0F, 0x3A, 0xCD, 0x55, 0xD8, 0x95, 0x93);

class CPSAlphaTrans : public CAlphaOverlayTrans, public CPsOverlayFilterSettings {
public:
    CPSAlphaTrans();
    ~CPSAlphaTrans() override;

    // Text and outline grey levels (at most 235), transparency percent of the outline, box flag.
    void SetTextLevels(int32_t textLevel, int32_t outlineLevel, int32_t transparency, bool box);
    // The source's pixels (x : y), before SetSourceSize.
    void SetPixelAspect(int32_t x, int32_t y);
    // The source's size; an overlay of another size keeps the source's display shape.
    void SetSourceSize(int32_t width, int32_t height);
    // Crops the overlay to the box that holds its items: the output size becomes the box's. False
    // (the full size kept) when nothing can be measured.
    bool MeasureOutputSize();
    int32_t Opacity() const { return m_opacity; }
    OverlayAspect Aspect() const { return m_aspect; }

protected:
    bool ReadFacts(const BYTE* data, int32_t length, SampleFacts* facts) override;
    bool PrepareSurfaces(int32_t width, int32_t height) override;
    bool DrawOverlay(const BYTE* data, int32_t length, int64_t frameNumber, REFERENCE_TIME duration,
                     BYTE* frame) override;

private:
    // Lays out on the frame (cropping it when asked); false with nothing made when that fails.
    bool Lay(int32_t surfaceWidth);

    int32_t m_sourceWidth = 0, m_sourceHeight = 0;
    OverlayAspect m_pixelAspect, m_aspect;
    int32_t m_opacity = 255;
    bool m_crop = false;
    int32_t m_fullWidth = 0, m_fullHeight = 0;
    COverlayAlphaCanvas m_canvas;
};
