#pragma once
// CM2TAlphaTrans: the transform that turns an HDV demultiplexer's "Meta" samples (1080 or 720p)
// into 32-bit ARGB frames carrying the chosen camera items, the custom text and the recording date
// and time on a transparent background: text in the text grey, an outline (or a box) in the
// background grey whose opacity is the alpha, every other pixel transparent. The overlay AVI graph
// writes them through the user's compressor; an editor lays them over the tape's video. The
// overlay may be cut down to the rows and columns its items use (PrepareTextBlock).

#include "core/graph/AlphaOverlayTrans.h"
#include "core/overlay/OverlayAlphaCanvas.h"
#include "hdv/HdvBurnInItems.h"
#include "hdv/HdvTextLayout.h"

#include <atomic>
#include <cstdint>

// {AE0A5F00-D848-11DE-92D9-75B356D89593}
KOBU_DEFINE_GUID(CLSID_M2TAlphaTrans, 0xAE0A5F00, 0xD848, 0x11DE, 0x92, 0xD9, 0x75, 0xB3, 0x56, 0xD8, 0x95, 0x93);

class CM2TAlphaTrans : public CAlphaOverlayTrans {
public:
    CM2TAlphaTrans();
    ~CM2TAlphaTrans() override;

    // Samples of the 720p demultiplexer; its chunk size turns their positions into progress.
    void Set720(bool on, int32_t chunkSize);
    // 720p: the last GOP's position and the PTS of the clip's last frame. The reader's samples come
    // in threes and may run past that frame; those are no frames of the clip.
    void SetClipEnd(int64_t lastGopPosition, int64_t lastFramePts);
    // The overlay's frame (the recording's size unless the output is scaled).
    void SetFrameSize(int32_t width, int32_t height);
    // Text and background grey (at most 235), transparency percent, box instead of outline.
    void SetTextLevels(int32_t textLevel, int32_t backgroundLevel, int32_t transparency, bool box);
    // 0 advanced, 1 fixed at 80 %, 2 fixed at 90 %; the 64-byte position table; "Always use 4:3 area".
    void SetLayout(int32_t mode, const BYTE* positions, bool fourThree);
    // The burn-in item mask and whether the file progress counts frames.
    void SetDisplayItems(uint32_t mask, bool progressAsFrames) { m_burnIn.SetDisplayItems(mask, progressAsFrames); }
    // The clip's path for the template's codes; position X in bits 8-15, Y in bits 0-7.
    void SetCustomText(const char* clipPath, bool enabled, uint32_t position, const char* text)
    {
        m_burnIn.SetCustomText(clipPath, enabled, position, text);
    }
    void SetFont(const char* face, int32_t size, int32_t style) { m_layout.SetFont(face, size, style); }
    // The display aspect of the recording (16:9): the native frame's pixels fill it (4:3 at
    // 1440x1080, square at 1280x720). Without it the pixels are 4:3.
    void SetDisplayAspect(int32_t x, int32_t y);
    void SetNativeSize(int32_t width, int32_t height);
    void SetDateTimeFormat(int32_t dateFormat, int32_t centuryPivot, bool twelveHour)
    {
        m_burnIn.SetDateTimeFormat(dateFormat, centuryPivot, twelveHour);
    }
    void SetDropFrameNotation(int32_t notation) { m_burnIn.SetDropFrameNotation(notation); }
    void SetLocale(LCID lcid) { m_burnIn.SetLocale(lcid); }
    void SetDateFormat(const char* format) { m_burnIn.SetDateFormat(format); }
    void SetTimeFormat(const char* format) { m_burnIn.SetTimeFormat(format); }
    // The date source (DateSourceMode), whether a user time stamp is given, and the time of stream
    // time 0 (100 ns since 1601).
    void SetDateSource(int32_t mode, bool userTimeStamp, int64_t base) { m_burnIn.SetDateSource(mode, userTimeStamp, base); }
    void SetAdjustment(bool enable, const int32_t offsets[6]) { m_burnIn.SetAdjustment(enable, offsets); }
    // Cuts the overlay to the rows and columns its items use: the output size becomes that box's.
    bool PrepareTextBlock();
    // Byte positions and frame indices of the range (a negative stop: none).
    void SetStop(int64_t startPosition, int32_t startFrame, int64_t stopPosition, int32_t stopFrame);

    // The chunk of the last sample drawn; the samples dropped for coming out of order.
    int64_t GetProgressFrame() const { return HighestProgress(); }
    int64_t GetLostFrames() const { return OutOfOrderCount(); }

    // Whether the last frame has passed (the range's end or the end of the stream).
    bool Finished() const { return Ended() || m_streamEnded.load(); }
    HRESULT EndOfStream() override;

    int32_t Opacity() const { return m_opacity; }
    const HdvTextLayout& Layout() const { return m_layout; }
    const COverlayItems& Items() const { return m_burnIn.Items(); }
    bool RightToLeft() const { return m_burnIn.Items().RightToLeft(); }

protected:
    bool ReadFacts(const BYTE* data, int32_t length, SampleFacts* facts) override;
    bool PrepareSurfaces(int32_t width, int32_t height) override;
    bool DrawOverlay(const BYTE* data, int32_t length, int64_t frameNumber, REFERENCE_TIME duration,
                     BYTE* frame) override;

private:
    // Lays out on the frame (cut to the text block when asked); false with nothing made on failure.
    bool Lay(int32_t surfaceWidth);
    void ReadPacks(const BYTE* data, int32_t length);

    std::atomic<bool> m_streamEnded{false};
    bool m_720 = false;
    int32_t m_chunkSize = 0;
    int64_t m_lastGopPosition = -1, m_lastFramePts = 0;
    int64_t m_lastPosition = -1;
    int64_t m_lastDrawnTime = -1;   // 720p: recorded PTS of the last frame let through
    int32_t m_frameWidth = 0, m_frameHeight = 0;
    int32_t m_nativeWidth = 0, m_nativeHeight = 0;
    int64_t m_displayX = 0, m_displayY = 0;
    int32_t m_textLevel = 235, m_backgroundLevel = 0, m_opacity = 255;
    bool m_box = false;
    bool m_crop = false;
    HdvTextLayout m_layout;
    CHdvBurnInItems m_burnIn;
    COverlayAlphaCanvas m_canvas;
};
