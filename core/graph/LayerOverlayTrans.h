#pragma once
// The base of the layer filters: an in-place transform that draws the burned-in items into decoded
// RGB frames (24- or 32-bit, ARGB with its alpha, rows top-down or bottom-up). It accepts the one
// input subtype its owner chose, takes the frame's geometry from the connected type, keeps the
// stream's times sane (a broken first sample aborts the graph; samples stamped one unit long, or
// much shorter than a frame, are restamped one frame long; samples out of order are dropped and
// counted) and draws through the band of rows that holds the items: the band goes into the
// drawing surface and comes back, mixed by the text transparency. It lays the items and the logo
// out and paints them; the family finds each frame's record, gives the texts and keeps the run's
// report.

#include "core/graph/LayerRunReport.h"
#include "core/graph/LayerTextFormats.h"
#include "core/graph/OverlayFrameLimits.h"
#include "core/overlay/OverlayBand.h"
#include "core/overlay/OverlayItemLayout.h"
#include "core/overlay/OverlayLogo.h"
#include "core/overlay/OverlaySurface.h"
#include "com/ComPtr.h"
#include "dshow/base/DeferredRgbRows.h"
#include "dshow/base/TransInPlace.h"

#include <atomic>
#include <cstdint>
#include <vector>

class CImage;

// The frames a layer draws on.
struct LayerFrameFormat {
    int32_t width = 0;          // pixels of a row (the stride's)
    int32_t height = 0;
    int32_t bitsPerPixel = 24;
    int32_t bytesPerPixel = 3;
    int32_t stride = 0;
    bool alpha = false;         // ARGB32: the drawn band is made opaque
    bool topDown = false;
};

// How a family's decoders stamp their frames, for the repairs: which sample (0 the first) is the
// broken one when stamped 0 to below 10 (the graph is aborted and the sample passes undrawn; -1
// none), whether a later sample much shorter than the gap to the previous one is stretched to a
// frame, whether short samples are stretched at all, and whether any sample stamped one unit long
// is (rather than only in a stream whose first sample was).
struct LayerStampRules {
    int64_t brokenSample = 0;
    bool stretchOnGap = true;
    bool stretchShort = true;
    bool oneUnitAnyFrame = false;
};

class CLayerOverlayTrans : public CTransInPlaceFilter {
public:
    // The unset first and last stream time.
    static constexpr REFERENCE_TIME kNoTime = REFERENCE_TIME(0x8000000000000000ULL);

    CLayerOverlayTrans(LPCTSTR name, REFCLSID clsid);
    ~CLayerOverlayTrans() override;

    // The accepted input, set by the owner before connecting: the subtype (RGB24 unless set),
    // whether VIDEOINFOHEADER2 formats are refused (they are unless cleared), and whether the
    // frames' rows run top-down.
    GUID m_inputSubtype;
    bool m_videoInfoOnly = true;
    bool m_topDown = false;
    // The pixels' aspect and the rotation in degrees (0, 90, 180, 270; the grid stays upright).
    int32_t m_aspectX = 1, m_aspectY = 1;
    int32_t m_rotation = 0;
    // The picture's display aspect handed on in a VIDEOINFOHEADER2 input (0: the input's own), for
    // an owner that knows it better than the source's media type, which may carry a fixed one.
    int32_t m_displayAspectX = 0, m_displayAspectY = 0;
    // The frame size the item positions are meant for (0: the frames' own); how a height of 1080
    // counts on frames of 1088 lines is the family's.
    int32_t m_referenceWidth = 0, m_referenceHeight = 0;

    // Frame duration = denominator x 10,000,000 / numerator (0 counts as 1); with decimation every
    // second frame is dropped before this filter, so a frame lasts twice as long. A display
    // duration in seconds becomes one in frames.
    void SetFrameRate(int32_t numerator, int32_t denominator, bool decimating = false);
    // The same from the frame duration (100 ns) itself; also a family whose frame durations are
    // snapped to the standard ones sets its own after SetFrameRate.
    void SetFrameDuration(REFERENCE_TIME duration);
    REFERENCE_TIME FrameDuration() const { return m_frameDuration; }
    bool Decimating() const { return m_decimating; }
    // enable and inFrames above 1 count as 1, count above 999 as 999.
    void SetDisplayDuration(uint32_t enable, uint32_t count, uint32_t inFrames);
    // The range ends with the first key picture at or past the position, and extraFrames more.
    void SetRangeEnd(int64_t position, int64_t extraFrames, bool endAtFirstFrame);
    // Text transparency percent (0: opaque): the share of the frame kept where a text was drawn.
    void SetTextTransparency(int32_t percent) { m_textTransparency = percent < 0 ? 0 : percent > 100 ? 100 : percent; }
    // The owner's logo (kept by the owner and never changed; null for none), its position (X in
    // the high byte, Y in the low byte, percent), its height in thousandths of the frame (0: its
    // own) and its transparency percent.
    void SetLogo(const CImage* image, uint16_t position, int32_t size, int32_t transparency);
    // The same from a file; 0 or the system error.
    DWORD LoadLogo(const char* path, uint16_t position, int32_t size, int32_t transparency);

    // Every family's layer takes these two alike, whatever its own members are called: where the
    // items go (0 the user's positions, 1 the grid at 80 %, 2 the grid at 90 %; the 64-byte
    // position table, null keeps the defaults; characters as on a 4:3 picture), and which items
    // are drawn (the item mask; the counter as frame numbers).
    virtual void SetTextLayout(int32_t mode, const BYTE* positions, bool fourThree) = 0;
    virtual void SetDisplayItems(uint32_t mask, bool frameNumbers) = 0;
    // The items' text formats, which each family maps onto its own texts.
    virtual void SetTextFormats(const LayerTextFormats& formats) = 0;

    // Read by the owner while or after the graph runs.
    int64_t FrameCounter() const { return m_frameCounter.load(); }
    int64_t OutOfOrderCount() const { return m_outOfOrder.load(); }
    // The decoder stamped its first frame too short to serve: the graph was aborted.
    bool Aborted() const { return m_aborted.load(); }
    bool Ended() const { return m_stopped.load(); }
    REFERENCE_TIME FirstStreamTime() const { return m_firstStart.load(); }
    REFERENCE_TIME LastStreamTime() const { return m_lastStart.load(); }
    REFERENCE_TIME LastStopTime() const { return m_lastStop.load(); }
    const LayerFrameFormat& Format() const { return m_format; }
    OverlayAspect Aspect() const { return m_aspect; }
    const OverlayBand& DrawnBand() const { return m_band; }
    // The first GPS fix of the frames drawn (none where the records carry none).
    bool PositionTaken() const { return m_gps.taken; }
    double Latitude() const { return m_gps.latitude; }
    double Longitude() const { return m_gps.longitude; }
    double Altitude() const { return m_gps.altitude; }

    HRESULT CheckInputType(const CMediaType* mtIn) override;
    HRESULT Transform(IMediaSample* pSample) final;

protected:
    // Lays out for frames of the format: makes the surface (Surface()) and the band; false when
    // that fails (the frame passes unchanged and the next one tries again).
    virtual bool PrepareLayer(const LayerFrameFormat& format) = 0;
    // Draws one frame of the stream: the sample's times are final, frameNumber counts from 0.
    // S_OK when the frame goes on (drawn or not), S_FALSE to drop it.
    virtual HRESULT DrawVideoFrame(BYTE* frame, REFERENCE_TIME start, REFERENCE_TIME stop, int64_t frameNumber) = 0;

    void SetStampRules(const LayerStampRules& rules) { m_rules = rules; }
    bool PastDisplayLimit(int64_t frameNumber) const { return m_display.Passed(frameNumber); }
    // False once the range and its extra frames have passed (the filter then ends).
    bool AdmitRange(int64_t framePosition, bool keyPicture);

    // The pixels' aspect on frames of the format for positions meant for a reference size (0: the
    // frames' own); with codedLines a reference height of 1080 counts as 1088 on 1088-line frames.
    OverlayAspect ScaledAspect(const LayerFrameFormat& format, int referenceWidth, int referenceHeight,
                               bool codedLines) const;
    // Makes the surface for frames of the format, lays the items out on it with the aspect (the
    // grid drops the custom texts and stays upright), selects the brush of the grey level, places
    // the logo (none in the grid) and takes the band of rows they touch. False when the surface or
    // the font cannot be made.
    bool LayItems(const LayerFrameFormat& format, COverlayItemLayout& layout, COverlayItems& items,
                  OverlayAspect aspect, int brushLevel);
    // One frame through the band: logo (with its transparency), texts, alpha, text transparency.
    void PaintTexts(BYTE* frame, const OverlayTextStyle& style, const std::vector<OverlayText>& texts);

    // A still picture drawn without a graph: its format (bits per pixel 24 or 32; rows bottom-up,
    // or top-down for a negative height), false for one that cannot be drawn on; then its layout,
    // false when that fails (nothing drawn).
    static bool StillFormat(const BYTE* pixels, int32_t width, int32_t height, int32_t bitsPerPixel,
                            LayerFrameFormat* format);
    bool PrepareStill(const LayerFrameFormat& format);

    // The span of stream times drawn; 0 for none.
    int64_t DrawnSpan() const;

    LayerGpsFix m_gps;

private:
    HRESULT RestampAndOrder(IMediaSample* pSample, REFERENCE_TIME* start, REFERENCE_TIME* stop);

    LayerFrameFormat m_format;
    LayerStampRules m_rules;
    CComPtr<IDeferredRgbRows> m_pDeferred;  // the unmade picture being drawn on, if it is one
    bool m_formatRead = false;
    bool m_prepared = false;
    REFERENCE_TIME m_frameDuration = 333666;
    bool m_decimating = false;
    COverlayDisplayLimit m_display;
    COverlayRangeEnd m_rangeEnd;
    int32_t m_textTransparency = 0;
    bool m_oneUnitSamples = false;
    COverlaySurface m_surface;
    OverlayBand m_band;
    std::vector<OverlayBand> m_bandParts;  // the rows of each item within the band
    OverlayAspect m_aspect;
    COverlayLogo m_logo;
    BYTE m_logoX = 10, m_logoY = 10;
    int32_t m_logoSize = 0, m_logoTransparency = 0;
    POINT m_logoAt{0, 0};
    bool m_logoShown = false;
    std::atomic<int64_t> m_frameCounter{-1};
    std::atomic<int64_t> m_outOfOrder{0};
    std::atomic<bool> m_aborted{false};
    std::atomic<bool> m_stopped{false};
    std::atomic<REFERENCE_TIME> m_firstStart{kNoTime};
    std::atomic<REFERENCE_TIME> m_lastStart{kNoTime};
    std::atomic<REFERENCE_TIME> m_lastStop{kNoTime};
};
