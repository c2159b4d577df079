#pragma once
// The base of the transport-stream demultiplexers (AVCHD, HDV): the byte-positioning
// demultiplexer of CByteDemultiplexor, its positions counted from the first transport packet; a
// frame inside a group of pictures is chosen by its index in presentation order. The family
// supplies loading, the GOP index (LocateFrame, GetGopFramePts) and the reader thread's body; the
// positioning operations are shared here.

#include "core/graph/ByteDemultiplexor.h"
#include "core/ts/TsPacketLayout.h"

#include <atomic>
#include <cstdint>
#include <limits>

class TsDemuxOutputPin;

// The GOP that holds a position and the frame there.
struct TsGopLocation {
    int64_t gopStart = 0;      // position of the GOP-start packet
    int64_t gopFirstPts = 0;   // the PTS frame index 0 stands for
    int32_t frameIndex = 0;    // presentation order inside the GOP
    int64_t framePts = -1;
    int32_t frameCount = 1;
    int32_t leadingCount = 0;
    int64_t scanEnd = 0;       // where the scan of the GOP stopped
    int64_t nextGop = 0;       // position of the next GOP-start packet (the clip length after the last)
};

class TsDemultiplexor : public CByteDemultiplexor {
public:
    TsDemultiplexor(LPCTSTR name, REFCLSID clsid);
    // The derived filter stops the reader in its own destructor (its body is gone by now).
    ~TsDemultiplexor() override;

    // Positioning by the graph objects (byte positions from the first packet).
    HRESULT SetStartPosition(int64_t position, int32_t frameIndex);
    HRESULT SetStopPosition(int64_t position, int32_t frameIndex);
    virtual HRESULT StepFrame(bool forward);
    virtual HRESULT StepGop(bool forward);
    HRESULT SeekToLastFrame();
    // The IMediaSeeking path: starts at the GOP that holds start, at the interpolated frame.
    HRESULT SeekToPositions(int64_t start, int64_t stop, double rate) override;
    virtual HRESULT GetCurrentPosition(int64_t* position);
    // 100 ns from the first frame of the clip to the start frame.
    int64_t GetElapsedTime();

    // Read-only facts of the loaded clip.
    const TsPacketLayout& Layout() const { return m_layout; }
    int64_t FirstGopPosition() const { return m_firstGopPosition; }
    int64_t ClipFirstPts() const { return m_clipFirstPts; }
    int32_t FrameIndex() const { return m_frameIndex; }
    int32_t FrameCount() const { return m_frameCount; }
    int64_t NextGopPosition() const { return m_nextGopPosition; }
    int64_t GopFirstPts() const { return m_gopFirstPts; }

protected:
    // The family's GOP index.
    virtual bool LocateFrame(int64_t position, TsGopLocation* where) = 0;
    virtual int64_t GetGopFramePts(int32_t index) = 0;

    TsDemuxOutputPin* Pin(PinIndex i) const;

    // Reads count bytes at a position counted from the first packet; the bytes read, 0 on failure
    // (*failed then tells a failed read from the end of the file). Keeps LastReadShort and
    // LastReadFailed as ReadFileBytes does.
    int32_t ReadAt(int64_t position, BYTE* buffer, int32_t count, bool* failed = nullptr);
    // After the file was read or moved other than through ReadAt.
    void ForgetFilePosition() { m_filePosition = -1; }
    // 90 kHz ticks of index frames, rounded down.
    int64_t FrameTicks(int64_t index) const { return m_frameTicksDen ? index * m_frameTicksNum / m_frameTicksDen : 0; }
    void ApplyLocation(const TsGopLocation& where, bool takeFrameIndex);

    CCritSec m_fileLock;   // one seek and read at a time: the GOP index reads while the reader runs
    HANDLE m_file = INVALID_HANDLE_VALUE;
    int64_t m_filePosition = -1;   // where the file stands after the last ReadAt (reading on needs no seek)
    TsPacketLayout m_layout;

    // Positions.
    std::atomic<int64_t> m_stopPts{std::numeric_limits<int64_t>::max()};
    std::atomic<int64_t> m_stopGopPosition{std::numeric_limits<int64_t>::max()};
    std::atomic<int32_t> m_stopFrameIndex{0};
    std::atomic<int64_t> m_chunkBase{0};   // the chunk the reader parses

    // The clip.
    int64_t m_firstGopPosition = 0;
    int64_t m_clipFirstPts = 0;
    int64_t m_frameTicksNum = 3003, m_frameTicksDen = 1;   // 90 kHz ticks a frame lasts
    struct LastGop {
        int64_t position = 0;
        int64_t pts = 0;
        int32_t frameCount = 1;
        int32_t leadingCount = 0;
        int64_t lastPts = 0;   // the greatest PTS after it
    } m_lastGop;

    // The current GOP.
    int64_t m_gopFirstPts = 0;
    int32_t m_frameIndex = 0;
    int32_t m_frameCount = 1;
    int32_t m_leadingCount = 0;
    int64_t m_nextGopPosition = 0;
};
