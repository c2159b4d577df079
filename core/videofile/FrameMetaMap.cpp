#include "core/videofile/FrameMetaMap.h"

#include <iterator>

FrameMetaMap::~FrameMetaMap() { Clear(); }

void FrameMetaMap::Add(const AvcFrameRecord* record)
{
    if (!record)
        return;
    std::lock_guard<std::mutex> guard(m_lock);
    if (!m_enabled || m_entries.count(record->streamTime))
        return;
    m_entries.emplace(record->streamTime, std::make_unique<AvcFrameRecord>(*record));
}

bool FrameMetaMap::Lookup(uint64_t time, const AvcFrameRecord** record)
{
    std::lock_guard<std::mutex> guard(m_lock);
    if (!m_enabled || m_entries.empty())
        return false;
    const auto after = m_entries.lower_bound(time + 1000);
    if (after == m_entries.begin())
        return false;
    const auto found = std::prev(after);
    m_entries.erase(m_entries.begin(), found);
    if (record)
        *record = found->second.get();
    return true;
}

void FrameMetaMap::Clear()
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_enabled = 0;
    m_entries.clear();
}

size_t FrameMetaMap::Size()
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_entries.size();
}
