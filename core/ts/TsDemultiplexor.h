#pragma once
// The base of the transport-stream demultiplexers (AVCHD, HDV): a source filter with a reader
// thread and three queued output pins ("Video", "Audio", "Meta") that positions by byte offsets
// into the clip, never by time. Start, stop, duration and the values IMediaSeeking answers are byte
// positions counted from the first transport packet; a frame inside a group of pictures is chosen
// by its index in presentation order. The family supplies loading, the GOP index (LocateFrame,
// GetGopFramePts) and the reader thread's body; the positioning operations, the repositioning
// bracket that stops, flushes and restarts the reader, and the pins' seeking are shared here.

#include "core/base/Thread.h"
#include "core/ts/TsPacketLayout.h"
#include "dshow/BaseFilter.h"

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

class TsDemultiplexor : public CBaseFilter, public thread {
public:
    enum PinIndex { VideoPin = 0, AudioPin = 1, MetaPin = 2, PinSlots = 3 };

    TsDemultiplexor(LPCTSTR name, REFCLSID clsid);
    // The derived filter stops the reader in its own destructor (its body is gone by now).
    ~TsDemultiplexor() override;

    int GetPinCount() override;
    CBasePin* GetPin(int n) override;
    HRESULT Stop() override;
    HRESULT Pause() override;
    HRESULT Run(REFERENCE_TIME tStart) override;

    // Positioning by the graph objects (byte positions from the first packet).
    HRESULT SetStartPosition(int64_t position, int32_t frameIndex);
    HRESULT SetStopPosition(int64_t position, int32_t frameIndex);
    HRESULT StepFrame(bool forward);
    HRESULT StepGop(bool forward);
    HRESULT SeekToLastFrame();
    // The IMediaSeeking path: starts at the GOP that holds start, at the interpolated frame.
    HRESULT SeekToPositions(int64_t start, int64_t stop, double rate);
    HRESULT SetStopTime(int64_t stop);
    // Stores the rate (passed on with new segments only).
    HRESULT SetRate(double rate);
    HRESULT GetTimes(int64_t* start, int64_t* stop, double* rate);
    HRESULT GetCurrentPosition(int64_t* position);
    // 100 ns from the first frame of the clip to the start frame.
    int64_t GetElapsedTime();

    // Called by the video pin once it is connected.
    virtual void OnVideoPinConnected(TsDemuxOutputPin* pin, IPin* receivePin);

    // What the pins read.
    bool PrerollMarking() const { return m_prerollMarking; }
    bool StopRequested() const;
    CCritSec* SeekingLock() { return &m_seekLock; }
    TsDemuxOutputPin*& SeekingPin() { return m_pSeekingPin; }
    int64_t Duration() const { return m_duration; }
    int64_t StartPosition() const { return m_startPosition; }
    int64_t StopPosition() const { return m_stopPosition.load(); }
    double Rate() const { return m_rate.load(); }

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

    // Stops, flushes and restarts the reader around a change of the start position.
    template <class Change>
    void Reposition(Change change);
    void CreateOutputQueues();
    void StartReader();
    // Sets the stop event and joins the reader (unless called on it).
    void StopReader();
    // StopReader, with the connected pins flushed around it and their queues deleted.
    void FlushAndStopReader();
    // The pins, created once by the family's first load.
    void SetPins(TsDemuxOutputPin* video, TsDemuxOutputPin* audio, TsDemuxOutputPin* meta);
    TsDemuxOutputPin* Pin(PinIndex i) const { return m_pins[i]; }

    // Reads count bytes at a position counted from the first packet; the bytes read, 0 on failure
    // (*failed then tells a failed read from the end of the file). Keeps LastReadShort and
    // LastReadFailed as ReadFileBytes does.
    int32_t ReadAt(int64_t position, BYTE* buffer, int32_t count, bool* failed = nullptr);
    // After the file was read or moved other than through ReadAt.
    void ForgetFilePosition() { m_filePosition = -1; }
    // 90 kHz ticks of index frames, rounded down.
    int64_t FrameTicks(int64_t index) const { return m_frameTicksDen ? index * m_frameTicksNum / m_frameTicksDen : 0; }
    void ApplyLocation(const TsGopLocation& where, bool takeFrameIndex);

    CCritSec m_filterLock;
    CCritSec m_seekLock;
    CCritSec m_fileLock;   // one seek and read at a time: the GOP index reads while the reader runs
    HANDLE m_file = INVALID_HANDLE_VALUE;
    int64_t m_filePosition = -1;   // where the file stands after the last ReadAt (reading on needs no seek)
    std::atomic<bool> m_stopping{false};   // mirrors the stop event for the per-packet test
    TsPacketLayout m_layout;

    // Positions.
    int64_t m_startPosition = 0;
    std::atomic<int64_t> m_stopPosition{std::numeric_limits<int64_t>::max()};
    int64_t m_duration = 0;
    std::atomic<double> m_rate{1.0};
    std::atomic<int64_t> m_stopPts{std::numeric_limits<int64_t>::max()};
    std::atomic<int64_t> m_stopGopPosition{std::numeric_limits<int64_t>::max()};
    std::atomic<int32_t> m_stopFrameIndex{0};
    std::atomic<int64_t> m_chunkBase{0};   // the chunk the reader parses
    TsDemuxOutputPin* m_pSeekingPin = nullptr;
    bool m_prerollMarking = false;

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
    TsDemuxOutputPin* m_pins[PinSlots] = {};
    int m_pinCount = 0;
};

template <class Change>
void TsDemultiplexor::Reposition(Change change)
{
    FILTER_STATE state;
    {
        CAutoLock lock(&m_filterLock);
        state = m_State;
    }
    if (state != State_Stopped)
        FlushAndStopReader();
    if (m_pins[VideoPin])
        change();
    {
        CAutoLock lock(&m_filterLock);
        state = m_State;
    }
    if (state != State_Stopped) {
        CreateOutputQueues();
        StartReader();
    }
}
