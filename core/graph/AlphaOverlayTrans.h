#pragma once
// The base of the alpha overlay filters: a transform from a demultiplexer's "Meta" stream to 32-bit
// ARGB frames that carry the burned-in items on a transparent background, for an AVI that an editor
// lays over the clip. It offers and checks the ARGB32 type of the overlay's size, stamps every
// frame one frame long, drops samples that come out of order (and counts them), ends after the
// range's last frame (the first key picture at or past the end position and the frames after it),
// turns fully transparent once the display duration has passed, and sends a fully transparent frame
// whenever the family cannot draw. The family reads its samples and draws.

#include "core/graph/OverlayFrameLimits.h"
#include "dshow/base/Transform.h"

#include <atomic>
#include <cstdint>

class CAlphaOverlayTrans : public CTransformFilter {
public:
    CAlphaOverlayTrans(LPCTSTR name, REFCLSID clsid);
    ~CAlphaOverlayTrans() override;

    // The overlay frame's size (the output type's), before the graph connects it.
    void SetOverlaySize(int32_t width, int32_t height);
    int32_t OverlayWidth() const { return m_width; }
    int32_t OverlayHeight() const { return m_height; }
    // Frame duration = denominator x 10,000,000 / numerator (0 counts as 1); a display duration in
    // seconds becomes one in frames.
    void SetFrameRate(int32_t numerator, int32_t denominator);
    REFERENCE_TIME FrameDuration() const { return m_frameDuration; }
    // Only the first count frames (or seconds, until SetFrameRate) carry the items.
    void SetDisplayDuration(bool enable, int32_t count, bool inFrames);
    int64_t DisplayFrames() const { return m_display.Frames(); }
    // The range ends with the first key picture at or past the position, and extraFrames more;
    // endSeen: the range starts in that group of pictures, so its end counts as seen at once. A
    // negative position: no end.
    void SetRangeEnd(int64_t position, int64_t extraFrames, bool endSeen);

    // Samples stamped at or after the stream time are past the range: dropped before they count.
    // (Demultiplexers that send whole groups of pictures reach past a range's last frame.)
    void SetStopTime(REFERENCE_TIME stop) { m_stopTime = stop; }

    // Read by the owner while the graph runs.
    int64_t FrameCounter() const { return m_frameCounter.load(); }
    int64_t OutOfOrderCount() const { return m_outOfOrder.load(); }
    int64_t HighestProgress() const { return m_progress.load(); }
    bool Ended() const { return m_stopped.load(); }

    HRESULT CheckInputType(const CMediaType* mtIn) override;
    HRESULT CheckTransform(const CMediaType* mtIn, const CMediaType* mtOut) override;
    HRESULT GetMediaType(int iPosition, CMediaType* pMediaType) override;
    HRESULT DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pProp) override;
    HRESULT SetMediaType(PIN_DIRECTION direction, const CMediaType* pmt) override;
    HRESULT Transform(IMediaSample* pIn, IMediaSample* pOut) final;

protected:
    // What the base needs of a sample: the byte position of its frame, whether it is a key
    // picture (the range ends only at one), and its progress value (the highest is kept). False
    // for a sample too short to read; it is dropped.
    struct SampleFacts {
        int64_t position = -1;
        bool keyPicture = false;
        int64_t progress = 0;
        // The sample stands for no frame of the clip (a reader's samples past its last picture):
        // dropped, no frame sent.
        bool noFrame = false;
    };
    virtual bool ReadFacts(const BYTE* data, int32_t length, SampleFacts* facts) = 0;
    // Makes the drawing surfaces for output rows of width pixels and height rows (once); false when
    // they cannot be made (the next frame tries again).
    virtual bool PrepareSurfaces(int32_t width, int32_t height) = 0;
    // Draws the sample's overlay (frame frameNumber, duration in 100 ns) into the output frame of
    // ImageBytes() of 32-bit pixels, bottom-up; false when nothing could be drawn.
    virtual bool DrawOverlay(const BYTE* data, int32_t length, int64_t frameNumber, REFERENCE_TIME duration,
                             BYTE* frame) = 0;

    // Bytes of an output frame: the rows may be wider than the overlay when the downstream filter
    // asked for it.
    size_t ImageBytes() const { return size_t(RowPixels()) * size_t(m_height) * 4; }
    int32_t RowPixels() const { return m_rowPixels > m_width ? m_rowPixels : m_width; }

private:
    HRESULT Deliver(IMediaSample* pOut, REFERENCE_TIME start, bool transparent, const BYTE* data, int32_t length);

    int32_t m_width = 0, m_height = 0;
    int32_t m_rowPixels = 0;
    REFERENCE_TIME m_frameDuration = 333666;
    COverlayDisplayLimit m_display;
    COverlayRangeEnd m_rangeEnd;
    bool m_surfaces = false;
    REFERENCE_TIME m_lastStart;
    REFERENCE_TIME m_stopTime = -1;
    std::atomic<int64_t> m_frameCounter{-1};
    std::atomic<int64_t> m_outOfOrder{0};
    std::atomic<int64_t> m_progress{0};
    std::atomic<bool> m_stopped{false};
    BYTE m_outputFormat[88] = {};
};
