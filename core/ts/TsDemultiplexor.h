#pragma once
// The base of the transport-stream demultiplexers (AVCHD, HDV): the byte-positioning
// demultiplexer of CByteDemultiplexor, its positions counted from the first transport packet; a
// frame inside a group of pictures is chosen by its index in presentation order. The family
// supplies loading, the GOP index (LocateFrame, GetGopFramePts) and the reader thread's body; the
// positioning operations are shared here.

#include "core/graph/ByteDemultiplexor.h"
#include "core/ts/TsPacket.h"
#include "core/camera/TsPacketLayout.h"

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
    // The reader thread's loop: the file chunk by chunk from the chunk that holds start into
    // buffer, each handed to walk(bytes, first packet index, chunk position) (false: the run ends at
    // once, without end) until the stop position, then end(result): S_OK at the stop position or
    // past the end of the file, an error when a read failed or found nothing where the file had
    // bytes.
    template <class Walk, class End>
    void ReadChunks(int64_t start, BYTE* buffer, Walk walk, End end);
    // The whole packets of a chunk read at chunkBase, from firstPacket on, each handed to
    // onPacket(packet, position, pid) past its layout's header; false when the reader is asked to
    // stop, after the pins let go of their pending samples.
    template <class OnPacket>
    bool WalkPackets(BYTE* chunk, int32_t bytes, int32_t firstPacket, int64_t chunkBase, OnPacket onPacket);
    // The end of a run: end of stream on the video and audio pins that have not ended and on the
    // Meta pin, then EC_ERRORABORT when the run ended with an error.
    void EndStreams(bool videoDone, bool audioDone, HRESULT error);
    // The position of the last GOP start packet (as accept judges a packet) at or before the packet
    // at position, searching back chunk by chunk through buffer; -1 when none.
    template <class Accept>
    int64_t FindGopStartBack(int64_t position, BYTE* buffer, Accept accept);
    // 90 kHz ticks of index frames, rounded down.
    int64_t FrameTicks(int64_t index) const { return m_frameTicksDen ? index * m_frameTicksNum / m_frameTicksDen : 0; }
    void ApplyLocation(const TsGopLocation& where, bool takeFrameIndex);
    // What LocateFrame answers: a frame of a GOP as it is; the last GOP's last frame; and a
    // position inside the GOP scanned from its start g (the last GOP's count when it is the last),
    // its frame interpolated between g and the next GOP.
    static void SetLocation(TsGopLocation* where, int64_t gopStart, int64_t firstPts, int32_t frameIndex,
                            int32_t frameCount, int32_t leadingCount, int64_t scanEnd, int64_t nextGop);
    void LastGopLocation(TsGopLocation* where) const;
    void InterpolateLocation(TsGopLocation* where, int64_t position, int64_t g, int32_t scannedFrames, int64_t firstPts,
                             int32_t leadingCount, int64_t scanEnd, int64_t nextGop);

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

private:
    // The result of a read that returned nothing at chunkBase.
    HRESULT EmptyReadResult(bool failed, int64_t chunkBase) const;
    void ReleasePendingSamples();
};

template <class Walk, class End>
void TsDemultiplexor::ReadChunks(int64_t start, BYTE* buffer, Walk walk, End end)
{
    const int32_t chunk = m_layout.ChunkSize();
    int64_t base = start / chunk * chunk;
    m_chunkBase = base;
    int32_t first = int32_t((start - base) / m_layout.packetSize);
    for (;;) {
        bool failed = false;
        const int32_t got = ReadAt(base, buffer, chunk, &failed);
        if (got <= 0) {
            end(EmptyReadResult(failed, base));
            return;
        }
        if (!walk(got, first, base))
            return;
        first = 0;
        base += got;
        m_chunkBase = base;
        if (base >= m_stopPosition.load()) {
            end(S_OK);
            return;
        }
    }
}

template <class OnPacket>
bool TsDemultiplexor::WalkPackets(BYTE* chunk, int32_t bytes, int32_t firstPacket, int64_t chunkBase,
                                  OnPacket onPacket)
{
    const int32_t size = m_layout.packetSize;
    for (int32_t i = firstPacket; (i + 1) * size <= bytes; ++i) {
        if (StopRequested()) {
            ReleasePendingSamples();
            return false;
        }
        BYTE* p = chunk + i * size + m_layout.headerSkip;
        onPacket(p, chunkBase + int64_t(i) * size, TsPid(p));
    }
    return true;
}

template <class Accept>
int64_t TsDemultiplexor::FindGopStartBack(int64_t position, BYTE* buffer, Accept accept)
{
    const int32_t chunk = m_layout.ChunkSize(), size = m_layout.packetSize;
    int64_t base = position / chunk * chunk;
    for (int32_t from = int32_t((position - base) / size);; base -= chunk, from = -1) {
        if (base < 0)
            return -1;
        const int32_t got = ReadAt(base, buffer, chunk);
        if (got <= 0)
            return -1;
        const int32_t last = got / size - 1;
        for (int32_t i = from < 0 ? last : (from < last ? from : last); i >= 0; --i)
            if (accept(buffer + i * size + m_layout.headerSkip, base + int64_t(i) * size))
                return base + int64_t(i) * size;
    }
}
