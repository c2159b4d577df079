#pragma once
// FrameRecordStore: hands per-frame records from the thread that reads them to the thread that draws
// them, matched by stream time. A look-up returns the newest record not later than the wanted time
// (with a tolerance of 1000 units of 100 ns) and frees every older one, so the store stays small
// while frames flow in order. The families keep records of their own layout in it.

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>

template <class Record>
class FrameRecordStore {
public:
    FrameRecordStore() = default;
    ~FrameRecordStore() { Clear(); }
    FrameRecordStore(const FrameRecordStore&) = delete;
    FrameRecordStore& operator=(const FrameRecordStore&) = delete;

    // Keeps the record under the key; a key already present keeps its first record. Nothing is
    // kept once the store is cleared.
    void Insert(uint64_t key, std::unique_ptr<Record> record)
    {
        if (!record)
            return;
        std::lock_guard<std::mutex> guard(m_lock);
        if (m_enabled && !m_entries.count(key))
            m_entries.emplace(key, std::move(record));
    }
    // The newest record whose key is below time + 1000 (compared unsigned), which stays in the store
    // (and may be returned again); every older record is freed. False when there is none.
    bool Lookup(uint64_t time, const Record** record)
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
    // Frees every record and disables the store.
    void Clear()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_enabled = false;
        m_entries.clear();
    }
    size_t Size()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_entries.size();
    }

private:
    std::mutex m_lock;
    bool m_enabled = true;
    std::map<uint64_t, std::unique_ptr<Record>> m_entries;
};
