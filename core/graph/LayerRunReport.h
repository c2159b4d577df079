#pragma once
// What a layer filter keeps of a run for the writers' metadata: the first frame it saw (its record
// and its date, each when that frame had one) and the first GPS fix.

#include "win32/WinTypes.h"

#include <cstdint>

// 100 ns since 1601 of a date; 0 for what is not one.
int64_t FileTimeOfDate(const SYSTEMTIME& date);

// The first GPS fix a run drew.
struct LayerGpsFix {
    bool taken = false;
    double latitude = 400.0, longitude = 400.0;   // degrees; 400 for none
    double altitude = -1e9;                        // metres; -1e9 for none
    int64_t time = 0;                              // FILETIME; 0 for none
};

template <class Record>
class CLayerFirstFrame {
public:
    // The first frame drawn with a record counts (its record and date, date null for none); until one
    // comes, the first frame without. The metadata branch can fill the map a frame late on a loaded
    // machine, and a run must not lose its start date for that.
    void Take(const Record* record, const SYSTEMTIME* date)
    {
        if (m_haveRecord || (m_seen && !record))
            return;
        m_seen = true;
        if (record) {
            m_record = *record;
            m_haveRecord = true;
        }
        if (date) {
            m_date = *date;
            m_haveDate = true;
        }
    }
    bool Seen() const { return m_seen; }
    bool HasRecord() const { return m_haveRecord; }
    bool HasDate() const { return m_haveDate; }
    const Record& RecordSeen() const { return m_record; }
    // False (out untouched) without one.
    bool GetRecord(Record* out) const
    {
        if (m_haveRecord && out)
            *out = m_record;
        return m_haveRecord;
    }
    bool GetDate(SYSTEMTIME* out) const
    {
        if (m_haveDate && out)
            *out = m_date;
        return m_haveDate;
    }
    // The date as FILETIME; 0 without one.
    int64_t FileTime() const { return m_haveDate ? FileTimeOfDate(m_date) : 0; }

private:
    bool m_seen = false, m_haveRecord = false, m_haveDate = false;
    Record m_record{};
    SYSTEMTIME m_date{};
};
