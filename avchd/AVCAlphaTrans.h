#pragma once
// CAVCAlphaTrans: the transform that turns the AVCHD demultiplexer's "Meta" samples into 32-bit
// ARGB frames carrying the chosen camera items, the custom text and the recording date and time on
// a transparent background: text in the text grey, an outline (or a box) in the outline grey, the
// outline's opacity as alpha, every other pixel transparent. The overlay AVI graph writes them
// through the user's compressor; an editor lays them over the clip. The overlay may be cropped to
// the box that holds its items (InitLayout).

#include "avchd/AvcOverlayFilterSettings.h"
#include "core/graph/AlphaOverlayTrans.h"
#include "core/overlay/OverlayAlphaCanvas.h"

#include <cstdint>

// {67AE8E0C-CAE5-11DE-BF28-B45855D89593}
KOBU_DEFINE_GUID(CLSID_AVCAlphaTrans, 0x67AE8E0C, 0xCAE5, 0x11DE, 0xBF, 0x28, 0xB4, 0x58, 0x55, 0xD8, 0x95, 0x93);

class CAVCAlphaTrans : public CAlphaOverlayTrans, public CAvcOverlayFilterSettings {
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
    // The size the overlay is finally shown at (the source's); differing from the frame size it
    // changes the aspect factors.
    void SetOutputSize(int32_t width, int32_t height);
    // Crops the overlay to the box that holds its items: the output size becomes the box's.
    bool InitLayout();
    int32_t Opacity() const { return m_opacity; }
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

    int32_t m_frameWidth = 0, m_frameHeight = 0, m_videoHeight = 1080;
    int32_t m_outputWidth = 0, m_outputHeight = 0;
    OverlayAspect m_sampleAspect, m_aspect;
    int32_t m_opacity = 255;
    bool m_crop = false;
    COverlayAlphaCanvas m_canvas;
    MetaTagTable m_tags;
};
