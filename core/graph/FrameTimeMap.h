#pragma once
// Which byte position of a player's file each panel frame stands for, by the stream time the frame
// goes to its renderer with: the panel filters ask it which frame is on screen. The owner guards it
// with its own lock.

#include "dshow/base/DShow.h"

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <map>

class CFrameTimeMap {
public:
    void Add(REFERENCE_TIME start, int64_t position) { m_entries[start] = position; }
    void Clear() { m_entries.clear(); }
    size_t Size() const { return m_entries.size(); }

    // The position of the newest start at or before time; false when the map is empty or the time
    // lies before its first start.
    bool At(REFERENCE_TIME time, int64_t* position) const
    {
        if (m_entries.empty() || time < m_entries.begin()->first)
            return false;
        *position = std::prev(m_entries.upper_bound(time))->second;
        return true;
    }
    // As At, then forgets the starts more than keep before the one found (all before it when keep
    // is 0).
    bool TakeAt(REFERENCE_TIME time, int64_t* position, REFERENCE_TIME keep)
    {
        if (m_entries.empty() || time < m_entries.begin()->first)
            return false;
        const auto found = std::prev(m_entries.upper_bound(time));
        *position = found->second;
        if (found->first > keep)
            m_entries.erase(m_entries.begin(), m_entries.lower_bound(found->first - keep));
        return true;
    }

private:
    std::map<REFERENCE_TIME, int64_t> m_entries;
};
