/*
 * An ordered map under one mutex that passes frame records between threads: Add stores a copy,
 * Lookup returns a pointer to a stored record and drops the older ones. The pointer is used after
 * the lock is released, so it holds only until a later Lookup or Clear erases that record.
 */
#include "hdv/M2TFrameMetaMap.h"

M2TFrameMetaMap::~M2TFrameMetaMap() { Clear(); }

void M2TFrameMetaMap::SetEnabled(bool on)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_enabled = on ? 1 : 0;
}

void M2TFrameMetaMap::SetDateSourceMode(int32_t mode)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_dateSourceMode = mode;
}

void M2TFrameMetaMap::Add(int64_t time, const M2TFrameMeta& record)
{
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_enabled && !m_entries.count(time))
        m_entries.emplace(time, std::make_unique<M2TFrameMeta>(record));
}

bool M2TFrameMetaMap::Lookup(int64_t time, const M2TFrameMeta** record)
{
    std::lock_guard<std::mutex> guard(m_lock);
    if (!m_enabled || m_entries.empty())
        return false;
    // Outside mode 2 a time of 5000 searches from 4000, and a time up to 1000 searches from 0.
    if (m_dateSourceMode != kM2TEmbeddedDateMode)
        time = time > 1000 ? time - 1000 : 0;
    const auto found = m_entries.lower_bound(time);
    if (found == m_entries.end())
        return false;
    // The record found is not erased, so asking again for the same time finds it again.
    m_entries.erase(m_entries.begin(), found);
    if (record)
        *record = found->second.get();
    return true;
}

void M2TFrameMetaMap::Clear()
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_enabled = 0;
    m_entries.clear();
}

size_t M2TFrameMetaMap::Size()
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_entries.size();
}
