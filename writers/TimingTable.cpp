/*
 * Turns sample times into run-length coded durations and composition offsets. Enter holds the
 * first samples back; Analyse then chooses plain or composition mode and feeds them through
 * EnterPlain or EnterComposition, where later samples go directly. EnterUnits bypasses this for
 * fixed-size units. Finish must run before the tables are written, as it enters what is still held
 * back and the last duration of plain mode.
 */
#include "writers/TimingTable.h"

#include "core/mp4/Mp4Atom.h"
#include "writers/Atom.h"

namespace Mpeg4MuxNamespace {

bool TimingTable::Runs::Add(uint32_t v, uint64_t n)
{
    if (!n)
        return true;
    // Only closed runs are in pairs; the current one stays in value and count so that it can grow,
    // but entries already includes it.
    if (count && v != value) {
        if (!pairs.Append(count) || !pairs.Append(value))
            return false;
        count = 0;
    }
    if (!count)
        ++entries;
    value = v;
    while (n) {
        // A run longer than 32 bits is split.
        const uint64_t room = 0xFFFFFFFFu - count;
        const uint64_t take = n < room ? n : room;
        count += uint32_t(take);
        n -= take;
        if (n) {
            if (!pairs.Append(count) || !pairs.Append(value))
                return false;
            count = 0;
            ++entries;
        }
    }
    return true;
}

HRESULT TimingTable::Runs::WriteTo(Atom& box) const
{
    HRESULT result = box.WriteBE32(uint32_t(entries));
    HRESULT hr = pairs.WriteTo(box);
    if (SUCCEEDED(result))
        result = hr;
    // The open run is written from here without being closed, so writing changes nothing.
    if (count) {
        BYTE last[8];
        PutBE32(last, count);
        PutBE32(last + 4, value);
        hr = box.WriteEnd(last, 8);
        if (SUCCEEDED(result))
            result = hr;
    }
    return result;
}

int64_t TimingTable::ToUnits(int64_t time) const { return MulDiv64(time, m_timeScale, 10000000); }

bool TimingTable::Enter(int64_t start, int64_t stop)
{
    m_lastStart = start;
    // With frames in decoding order the last one entered need not be the last one shown.
    m_endTime = (m_seen == 0 || stop > m_endTime) ? stop : m_endTime;
    if (m_seen < uint64_t(kAnalysed)) {
        if (m_seen == 0)
            m_heldSum = 0;
        m_heldStart[m_seen] = start;
        m_heldStop[m_seen] = stop;
        m_heldSum += stop - start;
        ++m_seen;
        return true;
    }
    // The eleventh sample triggers the analysis, which enters the ten held ones before this one.
    bool ok = Analyse();
    ++m_seen;
    ok = (m_composition ? EnterComposition(start, stop) : EnterPlain(start)) && ok;
    return ok;
}

bool TimingTable::EnterUnits(uint64_t count, int64_t start)
{
    m_units = m_analysed = m_finished = true;
    if (m_firstStart < 0 && m_durations.entries == 0)
        m_firstStart = start;
    m_seen += count;
    // Example: 48000 units at a time scale of 48000, starting at 5000000, end at 15000000.
    m_runningTotal += int64_t(count);
    // The end follows the first start, so that a track starting late keeps its length.
    m_endTime = (m_firstStart > 0 ? m_firstStart : 0) + MulDiv64(int64_t(m_seen), 10000000, m_timeScale);
    return m_durations.Add(1, count);
}

bool TimingTable::Analyse()
{
    if (m_analysed || m_seen == 0)
        return true;
    m_analysed = true;
    const size_t held = size_t(m_seen < uint64_t(kAnalysed) ? m_seen : kAnalysed);
    const int64_t average = m_heldSum / int64_t(held);
    const bool longStops = average >= kLongDuration;
    int64_t smallest = -1;
    for (size_t i = 1; i < held; ++i) {
        const int64_t step = m_heldStart[i] - m_heldStart[i - 1];
        // A start that goes back means decoding order. The smallest step above kLongDuration
        // becomes the frame duration; without one the default duration stays.
        if (step < 0)
            m_composition = true;
        else if (step > kLongDuration && (smallest < 0 || step < smallest))
            smallest = step;
    }
    if (smallest > 0)
        m_fixedDuration = smallest;
    m_firstStart = m_heldStart[0];
    m_runningTotal = ToUnits(m_firstStart);
    bool ok = true;
    if (!m_composition) {
        // Starts at 1, because in plain mode each start yields the duration of the sample before
        // it.
        for (size_t i = 1; i < held; ++i)
            ok = EnterPlain(m_heldStart[i]) && ok;
    } else {
        // Short average stops, such as start + 1, say nothing about the frame duration, so the
        // fixed one is used instead.
        m_useFixedDuration = !longStops;
        m_decodeTime = m_firstStart;
        for (size_t i = 0; i < held; ++i)
            ok = EnterComposition(m_heldStart[i], m_heldStop[i]) && ok;
    }
    return ok;
}

bool TimingTable::EnterPlain(int64_t start)
{
    // Measured against the sum of the durations already written, so rounding does not build up.
    int64_t duration = ToUnits(start) - m_runningTotal;
    if (duration < 0)
        duration = 1;
    if (duration > 0xFFFFFFFFLL)
        duration = 0xFFFFFFFFLL;
    m_runningTotal += duration;
    return m_durations.Add(uint32_t(duration));
}

bool TimingTable::EnterComposition(int64_t start, int64_t stop)
{
    // The decoding clock advances by one frame per sample, and the offset is the start less the
    // decoding time before that step. At scale 360000 and 400000 per frame, starts 0 and 1200000
    // give durations of 14400 each and offsets 0 and 43200 - 14400 = 28800.
    m_decodeTime += m_useFixedDuration ? m_fixedDuration : stop - start;
    int64_t duration = ToUnits(m_decodeTime) - m_runningTotal;
    if (duration < 0)
        duration = 1;
    const int64_t offset = ToUnits(start) - m_runningTotal;
    m_runningTotal += duration;
    ++m_compositionEntered;
    const bool ok = m_durations.Add(uint32_t(duration));
    return m_offsets.Add(uint32_t(int32_t(offset))) && ok;
}

bool TimingTable::Finish()
{
    if (m_finished)
        return true;
    bool ok = Analyse();
    m_finished = true;
    // In composition mode each sample already got its duration on entry.
    if (!m_seen || m_composition)
        return ok;
    // Starts 0 and 400000 with an end of 800000 at scale 360000 leave 28800 - 14400 = 14400; at
    // least 1 is entered.
    int64_t last = ToUnits(m_endTime) - m_runningTotal;
    if (last <= 0)
        last = 1;
    if (last > 0xFFFFFFFFLL)
        last = 0xFFFFFFFFLL;
    m_runningTotal += last;
    return m_durations.Add(uint32_t(last)) && ok;
}

void TimingTable::Shift(int64_t offset)
{
    // An empty track keeps -1 as its mark for no first start. Shift after Analyse, which sets the
    // first start and the running total from the held starts.
    if (m_firstStart >= 0 || m_seen)
        m_firstStart -= offset;
    m_lastStart -= offset;
    m_endTime -= offset;
    m_decodeTime -= offset;
    m_runningTotal -= ToUnits(offset);
}

int64_t TimingTable::AverageDecodeDuration() const
{
    if (!m_composition || m_compositionEntered == 0)
        return 0;
    return (m_decodeTime - m_firstStart) / int64_t(m_compositionEntered);
}

HRESULT TimingTable::WriteRuns(Atom& stbl, DWORD type, const Runs& runs)
{
    Atom box(&stbl, type);
    HRESULT result = box.WriteBE32(0);
    HRESULT hr = runs.WriteTo(box);
    if (SUCCEEDED(result))
        result = hr;
    hr = box.Close();
    return SUCCEEDED(result) ? hr : result;
}

HRESULT TimingTable::WriteDurations(Atom& stbl) const { return WriteRuns(stbl, FourCC("stts"), m_durations); }

HRESULT TimingTable::WriteCompositionOffsets(Atom& stbl) const { return WriteRuns(stbl, FourCC("ctts"), m_offsets); }

} // namespace Mpeg4MuxNamespace
