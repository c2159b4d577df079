/*
 * Turns each DV frame into two heap records, one with the packs and one with just the number and
 * flag, and queues them in step under one critical section. Takers drain the two queues
 * independently, oldest first, and own what they take. Flush, which the destructor also runs,
 * closes the buffer for good, since nothing sets m_active again.
 */
#include "core/videofile/MetaBuffer.h"

#include "dshow/base/Interfaces.h"

#include <cstring>
#include <memory>
#include <new>

namespace {

// Only the first ten sequences are read, as for a 525/60 frame.
constexpr int kSequencesRead = 10;

class Lock {
public:
    explicit Lock(CRITICAL_SECTION& cs) : m_cs(cs) { EnterCriticalSection(&m_cs); }
    ~Lock() { LeaveCriticalSection(&m_cs); }
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;

private:
    CRITICAL_SECTION& m_cs;
};

} // namespace

CMetaBuffer::CMetaBuffer()
{
    InitializeCriticalSection(&m_lock);
}

CMetaBuffer::~CMetaBuffer()
{
    Flush();
    DeleteCriticalSection(&m_lock);
}

void CMetaBuffer::Add(IMediaSample* sample, int64_t frameNumber, uint8_t flag)
{
    if (!sample)
        return;
    BYTE* data = nullptr;
    if (FAILED(sample->GetPointer(&data)) || !data)
        return;
    const LONG length = sample->GetActualDataLength();
    Add(data, length > 0 ? static_cast<size_t>(length) : 0, frameNumber, flag);
}

void CMetaBuffer::Add(const BYTE* frame, size_t length, int64_t frameNumber, uint8_t flag)
{
    {
        // Spares the work below once flushed. The lock is dropped while the packs are gathered so
        // that takers are not held up, which is why m_active is tested again before queueing.
        Lock lock(m_lock);
        if (!m_active)
            return;
    }
    std::unique_ptr<metaBufferEntry> entry(new (std::nothrow) metaBufferEntry);
    std::unique_ptr<frameNumBufferEntry> number(new (std::nothrow) frameNumBufferEntry);
    if (!entry || !number)
        return;
    std::memset(entry.get(), 0xFF, sizeof *entry);
    entry->frameNumber = frameNumber;
    entry->flag = flag;
    number->frameNumber = frameNumber;
    number->flag = flag;
    // Whole sequences only: a short sample never makes us read past its end.
    GatherDvPacks(entry->packs, frame, length, kSequencesRead);

    Lock lock(m_lock);
    if (!m_active)
        return;
    try {
        m_entries.push_back(entry.get());
        // Both queues gain a record or neither does: if the second push throws, the first is
        // undone and the unique_ptrs still free both records.
        try {
            m_frameNumbers.push_back(number.get());
        } catch (...) {
            m_entries.pop_back();
            throw;
        }
    } catch (const std::bad_alloc&) {
        return;
    }
    // From here the queues own the records.
    entry.release();
    number.release();
}

metaBufferEntry* CMetaBuffer::TakeEntry()
{
    Lock lock(m_lock);
    if (m_entries.empty())
        return nullptr;
    metaBufferEntry* e = m_entries.front();
    m_entries.pop_front();
    return e;
}

frameNumBufferEntry* CMetaBuffer::TakeFrameNumber()
{
    Lock lock(m_lock);
    if (m_frameNumbers.empty())
        return nullptr;
    frameNumBufferEntry* e = m_frameNumbers.front();
    m_frameNumbers.pop_front();
    return e;
}

void CMetaBuffer::Flush()
{
    Lock lock(m_lock);
    m_active = false;
    for (metaBufferEntry* e : m_entries)
        delete e;
    for (frameNumBufferEntry* e : m_frameNumbers)
        delete e;
    m_entries.clear();
    m_frameNumbers.clear();
}
