/*
 * A bounded ring passes DV frames, markers and an end entry between two threads. Queue waits on
 * m_hFree, fills the slot at m_write and releases m_hFilled; Pop and Skip wait on m_hFilled, empty
 * the slot at m_read and release m_hFree; Peek takes a filled unit and gives it back. The waits
 * happen outside m_lock, which guards the indices, slots and flags. Init has to succeed before
 * entries can pass, and taking a marker or an end closes the pop side until ResetPop.
 */
#include "capture/split/DVFrameQueue.h"

#include "capture/split/DvFramePacks.h"
#include "core/camera/DvPackTable.h"
#include "dshow/filters/DvDif.h"

#include <cstring>
#include <new>

namespace {

constexpr DWORD kSpinCount = 0x80000000;

class Locked {
public:
    explicit Locked(CRITICAL_SECTION* cs) : m_cs(cs) { EnterCriticalSection(m_cs); }
    ~Locked() { LeaveCriticalSection(m_cs); }
    Locked(const Locked&) = delete;
    Locked& operator=(const Locked&) = delete;

private:
    CRITICAL_SECTION* m_cs;
};

} // namespace

CDVFrameQueue::CDVFrameQueue() = default;

CDVFrameQueue::~CDVFrameQueue()
{
    FreeBuffers();
    // Init may not have run, and deleting a critical section that was never initialised is
    // undefined.
    if (m_lockReady)
        DeleteCriticalSection(&m_lock);
}

// Accepts a shorter ring than asked for: with count 8 and the sixth allocation failing, five slots
// are used. A count of zero or less allocates nothing and takes the failure path.
bool CDVFrameQueue::Init(int count)
{
    m_frameSize = kBufferBytes;
    m_sequences = 12;
    m_write = m_read = 0;
    if (!m_lockReady) {
        if (!InitializeCriticalSectionAndSpinCount(&m_lock, kSpinCount))
            return false;
        m_lockReady = true;
    }
    if (count > kMaxSlots)
        count = kMaxSlots;
    int allocated = 0;
    while (allocated < count) {
        m_buffers[allocated] = new (std::nothrow) BYTE[kBufferBytes];
        if (!m_buffers[allocated])
            break;
        ++allocated;
    }
    if (allocated >= 4) {
        m_slotCount = allocated;
        // Both semaphores have room for one unit more than there are slots, which AbortPush or
        // AbortPop adds. With 8 slots all free an abort brings the count to 9, the maximum;
        // without the spare that release would fail.
        m_hFree = CreateSemaphore(nullptr, allocated, allocated + 1, nullptr);
        if (m_hFree)
            m_hFilled = CreateSemaphore(nullptr, 0, allocated + 1, nullptr);
        if (m_hFree && m_hFilled) {
            m_videoSource = m_videoControl = 0xFFFFFFFF;
            return true;
        }
    } else {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    }
    // Closing handles and freeing memory can change the last error, so the cause is saved and put
    // back.
    const DWORD error = GetLastError();
    m_slotCount = allocated;
    FreeBuffers();
    SetLastError(error);
    return false;
}

// Takes no lock, so no thread may be inside or waiting in another method. Afterwards the slot
// count of 0 makes Queue, Pop, Skip and Peek return before they use the closed handles.
void CDVFrameQueue::FreeBuffers()
{
    for (BYTE*& buffer : m_buffers) {
        delete[] buffer;
        buffer = nullptr;
    }
    for (IMediaSample*& held : m_held) {
        if (held)
            held->Release();
        held = nullptr;
    }
    if (m_hFree)
        CloseHandle(m_hFree);
    if (m_hFilled)
        CloseHandle(m_hFilled);
    m_hFree = m_hFilled = nullptr;
    m_slotCount = 0;
}

void CDVFrameQueue::SetFormat(int frameSize, LONGLONG frameDuration)
{
    Locked lock(&m_lock);
    // The fallback keeps the copy in Queue within a slot. A frame of 144000 bytes gives 12
    // sequences, one of 120000 gives 10.
    m_frameSize = frameSize >= 1 && frameSize <= kBufferBytes ? frameSize : kBufferBytes;
    m_sequences = m_frameSize / kDvSequenceBytes;
    m_frameDuration = frameDuration;
    if (m_sequences == 12) {
        m_videoSource = 0xFF20FFFF;
        m_videoControl = 0xFFFD8003;
    } else {
        m_videoSource = 0xFF00FFFF;
        m_videoControl = 0xFFFC8003;
    }
}

bool CDVFrameQueue::Push(const BYTE* frame, size_t size, DVQueueEntryKind kind, BYTE flag)
{
    return Queue(frame, size, kind, flag, nullptr);
}

bool CDVFrameQueue::Push(IMediaSample* sample)
{
    BYTE* data = nullptr;
    if (!sample || FAILED(sample->GetPointer(&data)))
        return false;
    const LONG length = sample->GetActualDataLength();
    return Queue(data, length > 0 ? static_cast<size_t>(length) : 0, DVQueueFrame, 0, sample);
}

bool CDVFrameQueue::Queue(const BYTE* frame, size_t size, DVQueueEntryKind kind, BYTE flag, IMediaSample* held)
{
    {
        Locked lock(&m_lock);
        if (!m_pushEnabled || m_slotCount == 0)
            return false;
        if (kind == DVQueueFrame && (!frame || size != static_cast<size_t>(m_frameSize)))
            return false;
    }
    // Waiting with the lock held would deadlock, as Pop needs the lock before it can give a slot
    // back.
    WaitForSingleObject(m_hFree, INFINITE);
    {
        Locked lock(&m_lock);
        // With 3 units free an abort makes 4 and this wait brings it back to 3, so nothing is
        // released here. The push side then stays closed until ReopenPush.
        if (m_abortPush || !m_pushEnabled) {
            // The wait took the unit the abort gave.
            m_abortPush = false;
            m_pushEnabled = false;
            return false;
        }
        const int slot = m_write;
        m_flags[slot] = 0;
        m_kinds[slot] = kind;
        m_frames[slot] = m_buffers[slot];
        if (kind == DVQueueEnd) {
            m_pushEnabled = false;
        } else if (kind == DVQueueFrame && held) {
            // This reference keeps the memory behind m_frames[slot] alive while the entry is
            // queued.
            held->AddRef();
            m_held[slot] = held;
            m_frames[slot] = frame;
        } else if (kind == DVQueueFrame) {
            std::memcpy(m_buffers[slot], frame, static_cast<size_t>(m_frameSize));
        } else {
            m_flags[slot] = flag;
        }
        ++m_fill;
        m_write = (m_write + 1) % m_slotCount;
    }
    // Counted after the slot is complete, so a consumer that wakes finds a whole entry.
    ReleaseSemaphore(m_hFilled, 1, nullptr);
    return true;
}

// The caller holds m_lock and has used up a filled unit. The queue's reference passes to the
// caller; the result is null for a copied frame, a marker, or a sample that Pop has handed over.
IMediaSample* CDVFrameQueue::Advance()
{
    IMediaSample* held = m_held[m_read];
    m_held[m_read] = nullptr;
    m_read = (m_read + 1) % m_slotCount;
    --m_fill;
    return held;
}

// Returns DVQueueEnd for a closed or aborted pop side too, leaving m_lastKind and m_endReached as
// they were, so the result alone does not prove that the end entry was taken.
int CDVFrameQueue::Pop(BYTE* destination, IMediaSample** handedOver)
{
    if (handedOver)
        *handedOver = nullptr;
    {
        Locked lock(&m_lock);
        if (!m_popEnabled || m_slotCount == 0)
            return DVQueueEnd;
    }
    WaitForSingleObject(m_hFilled, INFINITE);
    int kind = DVQueueEnd;
    IMediaSample* held = nullptr;
    const BYTE* copyFrom = nullptr;
    size_t bytes = 0;
    {
        Locked lock(&m_lock);
        if (m_abortPop) {
            m_abortPop = false;
            m_popEnabled = false;
            return DVQueueEnd;
        }
        const int slot = m_read;
        kind = m_kinds[slot];
        m_lastKind = kind;
        m_lastFlag = m_flags[slot];
        m_endReached = false;
        if (kind == DVQueueFrame) {
            const BYTE* frame = m_frames[slot];
            // Of the first valid time-code pack of every subcode block, the last is kept.
            for (int s = 0; s < m_sequences; ++s)
                for (int b = 0; b < 2; ++b)
                    for (int k = 0; k < 6; ++k) {
                        const BYTE* pack = frame + size_t(s) * kDvSequenceBytes + DvSubcodePackOffset(6 * b + k);
                        if (pack[0] == DvPackTimecode && IsValidTimePack(pack)) {
                            std::memcpy(m_lastTimecode, pack, 5);
                            break;
                        }
                    }
            // Clearing m_held makes Advance return null, so the reference handed over is not
            // released again below.
            if (handedOver && m_held[slot]) {
                *handedOver = m_held[slot];
                m_held[slot] = nullptr;
            } else if (destination) {
                copyFrom = frame;
            }
        } else if (kind == DVQueueNewFileMarker) {
            // Popping stops at the file boundary, so the consumer of this file cannot run into the
            // frames of the next.
            m_popEnabled = false;
        } else {
            m_endReached = true;
            m_popEnabled = false;
        }
        bytes = static_cast<size_t>(m_frameSize);
        held = Advance();
    }
    // The slot is not written again before the free count is given back, so it is read unlocked.
    if (copyFrom)
        std::memcpy(destination, copyFrom, bytes);
    // Released after the copy, since copyFrom may point into this sample's memory.
    if (held)
        held->Release();
    // Given back last: an earlier release would let Queue overwrite the slot during the copy.
    ReleaseSemaphore(m_hFree, 1, nullptr);
    return kind;
}

// Takes the head as Pop does, but copies nothing, leaves m_lastTimecode alone and does not clear
// m_endReached for a frame.
void CDVFrameQueue::Skip()
{
    {
        Locked lock(&m_lock);
        if (!m_popEnabled || m_slotCount == 0)
            return;
    }
    WaitForSingleObject(m_hFilled, INFINITE);
    IMediaSample* held = nullptr;
    {
        Locked lock(&m_lock);
        if (m_abortPop) {
            m_abortPop = false;
            m_popEnabled = false;
            return;
        }
        const int slot = m_read;
        m_lastKind = m_kinds[slot];
        m_lastFlag = m_flags[slot];
        if (m_lastKind == DVQueueNewFileMarker) {
            m_popEnabled = false;
        } else if (m_lastKind == DVQueueEnd) {
            m_endReached = true;
            m_popEnabled = false;
        }
        held = Advance();
    }
    if (held)
        held->Release();
    ReleaseSemaphore(m_hFree, 1, nullptr);
}

// Withdraws an abort that no waiter has used up; the caller holds m_lock. Left in place, the extra
// filled unit would let a later Pop read a slot without an entry.
void CDVFrameQueue::TakeBackAbort()
{
    if (m_abortPop) {
        WaitForSingleObject(m_hFilled, 0);
        m_abortPop = false;
    }
}

void CDVFrameQueue::ResetPop()
{
    Locked lock(&m_lock);
    TakeBackAbort();
    m_popEnabled = true;
}

// The flag is set before the unit is released, so the producer it wakes sees it. A repeated call
// does nothing while the first is pending, which keeps the count within the one spare unit.
void CDVFrameQueue::AbortPush()
{
    {
        Locked lock(&m_lock);
        if (m_slotCount == 0 || m_abortPush)
            return;
        m_abortPush = true;
    }
    ReleaseSemaphore(m_hFree, 1, nullptr);
}

void CDVFrameQueue::AbortPop()
{
    {
        Locked lock(&m_lock);
        if (m_slotCount == 0 || m_abortPop)
            return;
        m_abortPop = true;
    }
    ReleaseSemaphore(m_hFilled, 1, nullptr);
}

void CDVFrameQueue::ReopenPush()
{
    Locked lock(&m_lock);
    if (m_abortPush) {
        WaitForSingleObject(m_hFree, 0);
        m_abortPush = false;
    }
    m_pushEnabled = true;
    m_endReached = false;
}

// Takes a filled unit to be sure of a head entry, lets read look at it under the lock, then puts
// the unit back so the entry stays first. The frame pointer holds only inside read, and waitResult
// is written only if the wait took place.
template <class Read>
bool CDVFrameQueue::Peek(DWORD timeout, DWORD* waitResult, Read read)
{
    {
        Locked lock(&m_lock);
        if (!m_popEnabled || m_slotCount == 0)
            return false;
    }
    const DWORD wait = WaitForSingleObject(m_hFilled, timeout);
    if (waitResult)
        *waitResult = wait;
    if (wait != WAIT_OBJECT_0)
        return false;
    {
        Locked lock(&m_lock);
        // The unit taken was the abort's, so it is not put back.
        if (m_abortPop) {
            m_abortPop = false;
            m_popEnabled = false;
            return false;
        }
        read(m_kinds[m_read], m_flags[m_read], m_frames[m_read]);
    }
    ReleaseSemaphore(m_hFilled, 1, nullptr);
    return true;
}

// Returns 0 also when popping is closed or was aborted, with kind and flag untouched. A caller
// tells the cases apart by presetting kind to a value such as -1.
DWORD CDVFrameQueue::PeekKind(int* kind, BYTE* flag, DWORD timeout)
{
    DWORD wait = WAIT_OBJECT_0;
    Peek(timeout, &wait, [&](int k, BYTE f, const BYTE*) {
        if (kind)
            *kind = k;
        if (flag)
            *flag = f;
    });
    return wait == WAIT_OBJECT_0 ? 0 : wait;
}

void CDVFrameQueue::PeekTimecode(int* hours, int* minutes, int* seconds, int* frames, bool* dropFrame, BYTE* flag)
{
    *hours = *minutes = *seconds = *frames = -1;
    *dropFrame = false;
    Peek(INFINITE, nullptr, [&](int kind, BYTE f, const BYTE* frame) {
        if (flag)
            *flag = f;
        if (kind != DVQueueFrame)
            return;
        // The drop-frame bit counts only at a rate of 60; otherwise dropFrame stays false.
        const int rate = DvFieldRate(frame, m_sequences);
        const BYTE* pack = FindTimecodePack(frame, m_sequences);
        if (!pack)
            return;
        ReadTimecodePack(pack, hours, minutes, seconds, frames);
        *dropFrame = rate == 60 && (pack[1] & 0x40) != 0;
    });
}

void CDVFrameQueue::PeekRecordingDateTime(int* year, int* month, int* day, int* hours, int* minutes, int* seconds)
{
    *year = *month = *day = *hours = *minutes = *seconds = -1;
    Peek(INFINITE, nullptr, [&](int kind, BYTE, const BYTE* frame) {
        if (kind != DVQueueFrame)
            return;
        const DvRecordingDateTime dt = FindRecordingDateTime(frame, m_sequences);
        if (!dt.Valid())
            return;
        *year = dt.year;
        *month = dt.month;
        *day = dt.day;
        *hours = dt.hours;
        *minutes = dt.minutes;
        *seconds = dt.seconds;
    });
}

bool CDVFrameQueue::PeekUserBits(BYTE bits[4])
{
    bool found = false;
    Peek(INFINITE, nullptr, [&](int kind, BYTE, const BYTE* frame) {
        if (kind != DVQueueFrame)
            return;
        if (const BYTE* pack = FindUserBitsPack(frame, m_sequences)) {
            std::memcpy(bits, pack + 1, 4);
            found = true;
        }
    });
    return found;
}

// A missing audio pack gives 0xFFFFFFFF. Video values are remembered between calls, so a frame
// without those packs reports the last ones seen or the defaults from SetFormat.
void CDVFrameQueue::PeekDvInfo(DVINFO* info)
{
    *info = DVINFO{0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, {0, 0}};
    const bool read = Peek(INFINITE, nullptr, [&](int kind, BYTE, const BYTE* frame) {
        if (kind != DVQueueFrame)
            return;
        // With 12 sequences the first audio block is sought in sequences 0 to 5 and the second in
        // 6 to 11.
        const int half = m_sequences / 2;
        auto value = [](const BYTE* pack, DWORD fallback) { return pack ? dvdif::PackDword(pack) : fallback; };
        info->dwDVAAuxSrc = value(FindAauxPack(frame, 0, half, DvPackAauxSource), 0xFFFFFFFF);
        info->dwDVAAuxCtl = value(FindAauxPack(frame, 0, half, DvPackAauxSourceControl), 0xFFFFFFFF);
        info->dwDVAAuxSrc1 = value(FindAauxPack(frame, half, m_sequences, DvPackAauxSource), 0xFFFFFFFF);
        info->dwDVAAuxCtl1 = value(FindAauxPack(frame, half, m_sequences, DvPackAauxSourceControl), 0xFFFFFFFF);
        if (const BYTE* p = FindVauxPack(frame, m_sequences, DvPackVauxSource))
            m_videoSource = dvdif::PackDword(p);
        if (const BYTE* p = FindVauxPack(frame, m_sequences, DvPackVauxSourceControl))
            m_videoControl = dvdif::PackDword(p);
        info->dwDVVAuxSrc = m_videoSource;
        info->dwDVVAuxCtl = m_videoControl;
    });
    (void)read;
}

void CDVFrameQueue::GetLastPopped(int* kind, BYTE* flag)
{
    Locked lock(&m_lock);
    if (kind)
        *kind = m_lastKind;
    if (flag)
        *flag = m_lastFlag;
}

bool CDVFrameQueue::IsEndReached()
{
    Locked lock(&m_lock);
    return m_endReached;
}

void CDVFrameQueue::GetLastTimecodePack(BYTE pack[5])
{
    Locked lock(&m_lock);
    std::memcpy(pack, m_lastTimecode, 5);
}

int CDVFrameQueue::FillCount()
{
    // Before Init there is no lock to enter.
    if (!m_lockReady)
        return 0;
    Locked lock(&m_lock);
    return m_fill;
}

int CDVFrameQueue::FrameSize()
{
    Locked lock(&m_lock);
    return m_frameSize;
}

LONGLONG CDVFrameQueue::FrameDuration()
{
    Locked lock(&m_lock);
    return m_frameDuration;
}
