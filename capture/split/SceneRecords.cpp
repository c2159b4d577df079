/*
 * Hands scene records from one thread to another through a mutex-guarded queue: Open appends at
 * the back, FrameWritten updates the back, and Take removes from the front.
 */
#include "capture/split/SceneRecords.h"

#include "capture/split/SplitNaming.h"

std::string SceneTimecode::LogText() const { return LogTimecodeText(hours, minutes, seconds, frames, drop); }

void CSceneRecords::Open(int64_t startFrame)
{
    std::lock_guard<std::mutex> guard(m_lock);
    SceneRecord record;
    record.startFrame = startFrame;
    m_records.push_back(record);
}

void CSceneRecords::FrameWritten(const SceneTimecode& timecode)
{
    std::lock_guard<std::mutex> guard(m_lock);
    // A frame that comes before any Open still gets a record, with start frame 0.
    if (m_records.empty())
        m_records.emplace_back();
    SceneRecord& r = m_records.back();
    if (r.written++ == 0)
        r.first = timecode;
    r.last = timecode;
}

bool CSceneRecords::Take(SceneRecord* record)
{
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_records.empty())
        return false;
    *record = m_records.front();
    m_records.pop_front();
    return true;
}

// Leaves the written count alone and does nothing when no record is queued.
void CSceneRecords::SetLastOfNewest(const SceneTimecode& timecode)
{
    std::lock_guard<std::mutex> guard(m_lock);
    if (!m_records.empty())
        m_records.back().last = timecode;
}

void CSceneRecords::Clear()
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_records.clear();
}
