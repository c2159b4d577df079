#pragma once
// CDVFrameQueue: hands whole DV frames, new-file markers and the end of a run from the thread that
// reads them (a splitter's reading graph, a capture device's graph) to the push source of the graph
// that writes the current file. A ring of preallocated frame buffers guarded by a free-slot and a
// filled-slot semaphore and one lock; both sides block, and either can be released from another
// thread. The writing side also looks at the head entry without taking it, to name and type the
// next file. A frame is either copied into its slot or, from a sample, held there uncopied.

#include "dshow/base/Interfaces.h"
#include "dshow/base/MediaTypes.h"
#include "win32/Kernel.h"

#include <cstdint>

enum DVQueueEntryKind : int32_t {
    DVQueueFrame = 0,
    DVQueueNewFileMarker = 1,   // flag 1: the time code went back (a new tape)
    DVQueueEnd = 2,
};

class CDVFrameQueue {
public:
    static constexpr int kMaxSlots = 300;
    static constexpr int kBufferBytes = 144000;
    static constexpr DWORD kPeekTimeout = 30000;

    CDVFrameQueue();
    ~CDVFrameQueue();
    CDVFrameQueue(const CDVFrameQueue&) = delete;
    CDVFrameQueue& operator=(const CDVFrameQueue&) = delete;

    // Allocates up to count buffers; false (nothing kept, the last error set) with three or fewer.
    bool Init(int count);
    void FreeBuffers();
    // The run's frame size (1..144000, else 144000) and frame duration (100 ns).
    void SetFormat(int frameSize, LONGLONG frameDuration);

    // Queues a frame (exactly the run's frame size: anything else is refused, never read past its
    // end), a marker with its flag, or the end. False when nothing was queued.
    bool Push(const BYTE* frame, size_t size, DVQueueEntryKind kind, BYTE flag = 0);
    // Queues the frame of a sample, by the same rule, without copying it: the sample is held until
    // its frame is taken or skipped, or the buffers are freed.
    bool Push(IMediaSample* sample);
    // Takes the head entry; a frame is copied into destination (the frame size), or, with held
    // given and the frame held from a sample, that sample is handed over (its reference) instead.
    // 2 when popping is disabled or was aborted.
    int Pop(BYTE* destination, IMediaSample** held = nullptr);
    void Skip();
    void ResetPop();
    void AbortPush();
    void AbortPop();
    // Reopens the push side for a new run after its end was taken.
    void ReopenPush();

    // The head entry, not taken. PeekKind waits at most the peek time-out and gives the wait's
    // code (WAIT_TIMEOUT) without a kind when nothing came.
    DWORD PeekKind(int* kind, BYTE* flag) { return PeekKind(kind, flag, m_peekTimeout); }
    // The same with a wait of its own.
    DWORD PeekKind(int* kind, BYTE* flag, DWORD timeout);
    void PeekTimecode(int* hours, int* minutes, int* seconds, int* frames, bool* dropFrame, BYTE* flag);
    void PeekRecordingDateTime(int* year, int* month, int* day, int* hours, int* minutes, int* seconds);
    bool PeekUserBits(BYTE bits[4]);
    void PeekDvInfo(DVINFO* info);

    void GetLastPopped(int* kind, BYTE* flag);
    bool IsEndReached();
    // The time-code pack (id and four bytes) of the last frame popped; id 0xFF before any.
    void GetLastTimecodePack(BYTE pack[5]);

    int SlotCount() const { return m_slotCount; }
    int FillCount();
    int FrameSize();
    LONGLONG FrameDuration();
    // For tests: a shorter wait of PeekKind.
    void SetPeekTimeout(DWORD ms) { m_peekTimeout = ms; }
    DWORD PeekTimeout() const { return m_peekTimeout; }

private:
    // The head slot under the lock for a peek: false when popping is disabled or was aborted.
    template <class Read>
    bool Peek(DWORD timeout, DWORD* waitResult, Read read);
    void TakeBackAbort();
    // Steps past the head slot; the sample it held is given back to the caller to release unlocked.
    IMediaSample* Advance();
    bool Queue(const BYTE* frame, size_t size, DVQueueEntryKind kind, BYTE flag, IMediaSample* held);

    CRITICAL_SECTION m_lock{};
    HANDLE m_hFree = nullptr;
    HANDLE m_hFilled = nullptr;
    int32_t m_kinds[kMaxSlots] = {};
    BYTE* m_buffers[kMaxSlots] = {};
    const BYTE* m_frames[kMaxSlots] = {};  // the slot's frame: its buffer or the held sample's
    IMediaSample* m_held[kMaxSlots] = {};
    BYTE m_flags[kMaxSlots] = {};
    int32_t m_lastKind = 0;
    BYTE m_lastFlag = 0;
    BYTE m_lastTimecode[5] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    int32_t m_write = 0;
    int32_t m_read = 0;
    int32_t m_frameSize = kBufferBytes;
    int32_t m_sequences = 12;
    LONGLONG m_frameDuration = 0;
    int32_t m_slotCount = 0;
    bool m_pushEnabled = true;
    bool m_popEnabled = true;
    bool m_abortPush = false;
    bool m_abortPop = false;
    bool m_endReached = false;
    bool m_lockReady = false;
    int32_t m_fill = 0;
    DWORD m_videoSource = 0xFFFFFFFF;
    DWORD m_videoControl = 0xFFFFFFFF;
    DWORD m_peekTimeout = kPeekTimeout;
};
