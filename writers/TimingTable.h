#pragma once
// A track's decoding durations ('stts') and composition offsets ('ctts'), derived from the start
// and stop times of its samples. The first ten samples are held back to learn whether the times
// come in presentation order (composition mode) and which frame duration they follow.

#include "writers/BlockList.h"

#include <array>
#include <cstdint>

namespace Mpeg4MuxNamespace {

class Atom;

class TimingTable {
public:
    static constexpr int kAnalysed = 10;
    // 1/70 s: stop times at least this far apart on average are real durations; start times
    // further apart than this are frame durations.
    static constexpr int64_t kLongDuration = 142857;

    void SetTimeScale(uint32_t scale) { m_timeScale = scale; }
    uint32_t TimeScale() const { return m_timeScale; }
    void SetDefaultDuration(int64_t duration) { m_fixedDuration = duration; }
    int64_t FixedDuration() const { return m_fixedDuration; }

    // One sample (stop = start + 1 when it has none).
    bool Enter(int64_t start, int64_t stop);
    // count uncompressed units of duration 1, the first of them starting at start when the track
    // has no entries yet.
    bool EnterUnits(uint64_t count, int64_t start);
    // Learns from the samples held back; nothing when that was done.
    bool Analyse();
    // Before the tables are written: the held-back samples are entered, and in plain mode the
    // last sample's duration (to the end time).
    bool Finish();
    // Moves every time by -offset (100 ns).
    void Shift(int64_t offset);

    HRESULT WriteDurations(Atom& stbl) const;
    HRESULT WriteCompositionOffsets(Atom& stbl) const;

    bool HasSamples() const { return m_seen > 0; }
    bool CompositionMode() const { return m_composition; }
    uint64_t SamplesSeen() const { return m_seen; }
    int64_t FirstStart() const { return m_firstStart; }
    // The latest stop time entered.
    int64_t EndTime() const { return m_endTime; }
    // Average decoding duration of the samples entered in composition mode; 0 when not known.
    int64_t AverageDecodeDuration() const;
    int64_t ToUnits(int64_t time) const;

private:
    struct Runs {
        BlockList pairs{4};
        uint32_t value = 0;
        uint32_t count = 0;
        uint64_t entries = 0;
        bool Add(uint32_t v, uint64_t n = 1);
        HRESULT WriteTo(Atom& box) const;
    };
    static HRESULT WriteRuns(Atom& stbl, DWORD type, const Runs& runs);
    bool EnterPlain(int64_t start);
    bool EnterComposition(int64_t start, int64_t stop);

    uint32_t m_timeScale = 360000;
    Runs m_durations;
    Runs m_offsets;
    int64_t m_firstStart = -1;
    int64_t m_lastStart = 0;
    int64_t m_endTime = 0;
    int64_t m_runningTotal = 0;  // units
    int64_t m_decodeTime = 0;    // 100 ns, composition mode
    uint64_t m_seen = 0;
    uint64_t m_compositionEntered = 0;
    bool m_composition = false;
    bool m_analysed = false;
    bool m_finished = false;
    bool m_units = false;
    std::array<int64_t, kAnalysed> m_heldStart{};
    std::array<int64_t, kAnalysed> m_heldStop{};
    int64_t m_heldSum = 0;
    int64_t m_fixedDuration = 0;
    bool m_useFixedDuration = false;
};

} // namespace Mpeg4MuxNamespace
