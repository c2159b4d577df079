#pragma once
// One track of the movie being written: it gathers its input's samples into chunks, queues full
// chunks for the movie to write, enters every written sample in its tables and writes its 'trak'
// box at the end.

#include "dshow/base/WxUtil.h"
#include "writers/SampleChunk.h"
#include "writers/SampleTables.h"
#include "writers/TimingTable.h"
#include "writers/TypeHandler.h"

#include <deque>
#include <memory>

namespace Mpeg4MuxNamespace {

class Atom;
class MovieBuilder;
struct MovieBoxValues;

class TrackBuilder {
public:
    static constexpr uint32_t kChunkBytes = 409600;

    TrackBuilder(MovieBuilder* movie, int number, std::unique_ptr<TypeHandler> handler, bool noteSamples);
    TrackBuilder(const TrackBuilder&) = delete;
    TrackBuilder& operator=(const TrackBuilder&) = delete;

    // From the input pin.
    HRESULT AddSample(IMediaSample* sample);
    // true when the movie has written everything and every track has ended.
    bool EndOfStream();
    void Discard();
    void EndDiscard();
    void GoInactive();
    REFERENCE_TIME StreamControlStart();
    // Keeps the earliest start time asked for (0 means none).
    void SetStreamControlStart(REFERENCE_TIME start);
    TypeHandler* Handler() const { return m_handler.get(); }
    int Number() const { return m_number; }

    // From the movie, under its write lock.
    // The earliest start of the first queued chunk; false when the queue is empty.
    bool FirstQueuedStart(REFERENCE_TIME& start, bool& ended);
    // Takes the first queued chunk and writes it into mdat.
    HRESULT WriteFirstChunk(Atom& mdat);
    REFERENCE_TIME LastChunkEnd();

    // At Stop, under the movie's write lock.
    TimingTable& Timing() { return m_timing; }
    // Learns the times of the samples held back so far, so the track's start is known.
    void SettleTiming() { m_timing.Analyse(); }
    HRESULT WriteTrackBox(Atom& moov, const MovieBoxValues& movie);

private:
    int64_t ChunkDuration(const SampleChunk& chunk) const;
    HRESULT WriteOrdinaryChunk(Atom& mdat, const SampleChunk& chunk);
    HRESULT WriteUnitChunk(Atom& mdat, const SampleChunk& chunk);
    HRESULT WriteMediaBox(Atom& trak, const MovieBoxValues& movie);
    HRESULT WriteSampleTables(Atom& minf);

    MovieBuilder* m_movie;
    int m_number;
    std::unique_ptr<TypeHandler> m_handler;
    bool m_noteSamples;
    int m_rotation = 0;

    CCritSec m_lock;
    bool m_endOfStream = false;
    bool m_discard = false;
    REFERENCE_TIME m_lastChunkEnd = 0;
    std::unique_ptr<SampleChunk> m_current;
    std::deque<std::unique_ptr<SampleChunk>> m_queue;
    REFERENCE_TIME m_streamControlStart = 0;

    SizeTable m_sizes;
    TimingTable m_timing;
    ChunkTable m_chunks;
    KeyFrameTable m_keyFrames;
    uint64_t m_samplesEntered = 0;
};

} // namespace Mpeg4MuxNamespace
