/*
 * Turns one input's samples into chunks and records where their bytes went. AddSample fills a
 * current chunk and moves it to a queue once it is big or long enough; WriteFirstChunk takes
 * chunks off the front, appends their bytes to mdat and enters them in the track's tables. The
 * input side and the movie share the current chunk, the queue and the state flags, so the methods
 * that touch them hold m_lock.
 */
#include "writers/TrackBuilder.h"

#include "writers/Atom.h"
#include "writers/MovieBuilder.h"

namespace Mpeg4MuxNamespace {

TrackBuilder::TrackBuilder(MovieBuilder* movie, int number, std::unique_ptr<TypeHandler> handler, bool noteSamples)
    : m_movie(movie), m_number(number), m_handler(std::move(handler)), m_noteSamples(noteSamples)
{
    // The handler argument has been moved from by now, so the constants are read through
    // m_handler, which must not be null.
    m_timing.SetTimeScale(m_handler->TimeScale());
    m_timing.SetDefaultDuration(m_handler->DefaultSampleDuration());
    if (m_handler->IsVisual())
        m_rotation = movie->Rotation();
}

int64_t TrackBuilder::ChunkDuration(const SampleChunk& chunk) const
{
    if (m_handler->IsSound())
        return chunk.LatestStop() - chunk.EarliestStart();
    int64_t average = m_timing.SamplesSeen() > 3 ? m_timing.AverageDecodeDuration() : 0;
    if (average <= 0) {
        const uint32_t nominal = m_handler->NominalUnitsPerSecond();
        average = nominal ? 10000000 / int64_t(nominal) : 0;
    }
    return int64_t(chunk.Count()) * average;
}

HRESULT TrackBuilder::AddSample(IMediaSample* sample)
{
    HRESULT result = S_OK;
    {
        CAutoLock lock(&m_lock);
        if (m_endOfStream || m_discard) {
            result = VFW_E_WRONG_STATE;
        } else {
            if (!m_current)
                m_current.reset(new SampleChunk(m_handler->UsesFixedSizeUnits()));
            m_current->Add(sample);
            const REFERENCE_TIME period = m_movie->InterleavePeriod();
            const int64_t duration = ChunkDuration(*m_current);
            if (m_current->Bytes() > kChunkBytes || duration > period) {
                if (duration > 0) {
                    // 500,000 bytes over 10,000,000 units (1 s) give 4,000,000 bits a second. The
                    // sum is done in 64 bits and then capped to what the 32-bit argument holds.
                    const uint64_t rate = uint64_t(m_current->Bytes()) * 10000000 / uint64_t(duration) * 8;
                    m_movie->OfferBitRate(m_number, rate > 0xFFFFFFFFu ? 0xFFFFFFFFu : uint32_t(rate));
                }
                m_queue.push_back(std::move(m_current));
            }
        }
    }
    // Called only after m_lock is released: the movie calls back into tracks under its own write
    // lock, so waiting for that lock while holding m_lock could deadlock two threads.
    m_movie->CheckQueues();
    return result;
}

bool TrackBuilder::EndOfStream()
{
    {
        CAutoLock lock(&m_lock);
        m_endOfStream = true;
        // No later sample will close the partial chunk, so it is queued here, before the movie
        // looks at the queues again.
        if (m_current && m_current->Count())
            m_queue.push_back(std::move(m_current));
        m_current.reset();
    }
    return m_movie->CheckQueues();
}

void TrackBuilder::Discard()
{
    CAutoLock lock(&m_lock);
    m_discard = true;
    m_current.reset();
    m_queue.clear();
}

void TrackBuilder::EndDiscard()
{
    CAutoLock lock(&m_lock);
    m_discard = false;
}

// Refuses further samples as Discard does, but keeps what was gathered: the partial chunk joins
// the queue and can still be written.
void TrackBuilder::GoInactive()
{
    CAutoLock lock(&m_lock);
    m_discard = true;
    if (m_current && m_current->Count())
        m_queue.push_back(std::move(m_current));
    m_current.reset();
}

REFERENCE_TIME TrackBuilder::StreamControlStart()
{
    CAutoLock lock(&m_lock);
    return m_streamControlStart;
}

void TrackBuilder::SetStreamControlStart(REFERENCE_TIME start)
{
    CAutoLock lock(&m_lock);
    if (m_streamControlStart == 0 || start < m_streamControlStart)
        m_streamControlStart = start;
}

bool TrackBuilder::FirstQueuedStart(REFERENCE_TIME& start, bool& ended)
{
    CAutoLock lock(&m_lock);
    // Set even when the queue is empty, so the caller can tell a finished track from one still
    // waiting for data.
    ended = m_endOfStream;
    if (m_queue.empty())
        return false;
    start = m_queue.front()->EarliestStart();
    return true;
}

REFERENCE_TIME TrackBuilder::LastChunkEnd()
{
    CAutoLock lock(&m_lock);
    return m_lastChunkEnd;
}

HRESULT TrackBuilder::WriteFirstChunk(Atom& mdat)
{
    CAutoLock lock(&m_lock);
    if (m_queue.empty())
        return S_FALSE;
    // The chunk leaves the queue before it is written, so a failed write is not repeated, and
    // m_lastChunkEnd moves on either way.
    std::unique_ptr<SampleChunk> chunk = std::move(m_queue.front());
    m_queue.pop_front();
    const HRESULT hr = chunk->FixedSizeUnits() ? WriteUnitChunk(mdat, *chunk) : WriteOrdinaryChunk(mdat, *chunk);
    m_lastChunkEnd = chunk->LatestStop();
    return hr;
}

HRESULT TrackBuilder::WriteOrdinaryChunk(Atom& mdat, const SampleChunk& chunk)
{
    // Must be read before the loop appends anything, because it is the position of the chunk's
    // first byte.
    const uint64_t offset = uint64_t(mdat.StartOffset() + mdat.CurrentSize());
    HRESULT result = S_OK;
    uint32_t entered = 0;
    uint32_t carried = 0;  // bytes of samples without times, counted with the next one
    for (IMediaSample* sample : chunk.Samples()) {
        BYTE* data = nullptr;
        sample->GetPointer(&data);
        const LONG length = sample->GetActualDataLength();
        LONG appended = 0;
        HRESULT hr = m_handler->AppendSampleData(mdat, data, length, &appended);
        if (FAILED(hr) && SUCCEEDED(result))
            result = hr;
        if (appended < 0)
            appended = 0;
        REFERENCE_TIME start, stop;
        if (!SampleTimes(sample, start, stop)) {
            // For example, 10 bytes without times followed by a timed sample of 90 bytes become
            // one entry of size 100.
            carried += uint32_t(appended);
            continue;
        }
        bool ok = m_sizes.Enter(carried + uint32_t(appended));
        carried = 0;
        // Standing left of the && makes the call run even after a failed one, so no table misses
        // an entry the others have.
        ok = m_timing.Enter(start, stop) && ok;
        ++m_samplesEntered;
        ok = m_keyFrames.Enter(m_samplesEntered, sample->IsSyncPoint() == S_OK) && ok;
        if (!ok && SUCCEEDED(result))
            result = E_OUTOFMEMORY;
        ++entered;
        if (m_noteSamples)
            mdat.NoteSample(m_number, sample, appended);
    }
    if (!m_chunks.Enter(offset, entered) && SUCCEEDED(result))
        result = E_OUTOFMEMORY;
    return result;
}

HRESULT TrackBuilder::WriteUnitChunk(Atom& mdat, const SampleChunk& chunk)
{
    const uint32_t unit = m_handler->UnitSize() ? m_handler->UnitSize() : 1;
    // Pieces hold whole units: with a unit of 4 bytes the limit is 22050 - 2 = 22048, or 5512
    // units.
    const uint64_t pieceLimit = 22050 - 22050 % unit;
    uint64_t pieceStart = uint64_t(mdat.StartOffset() + mdat.CurrentSize());
    uint64_t pieceBytes = 0;
    HRESULT result = S_OK;
    REFERENCE_TIME firstStart = 0, stop = 0;
    if (!chunk.Samples().empty())
        SampleTimes(chunk.Samples().front(), firstStart, stop);
    auto enterPiece = [&](uint64_t bytes) {
        const uint64_t units = bytes / unit;
        bool ok = m_timing.EnterUnits(units, firstStart);
        ok = m_sizes.EnterRepeated(1, units) && ok;
        ok = m_chunks.Enter(pieceStart, uint32_t(units)) && ok;
        if (!ok && SUCCEEDED(result))
            result = E_OUTOFMEMORY;
        m_samplesEntered += units;
    };
    for (IMediaSample* sample : chunk.Samples()) {
        BYTE* data = nullptr;
        sample->GetPointer(&data);
        const LONG length = sample->GetActualDataLength();
        if (length <= 0)
            continue;
        HRESULT hr = mdat.WriteEnd(data, length);
        if (FAILED(hr) && SUCCEEDED(result))
            result = hr;
        uint64_t remaining = uint64_t(length);
        // Pieces run across sample boundaries. With a limit of 22048, samples of 30,000 and 20,000
        // bytes give two full pieces and a last one of 5904, entered after the loop.
        while (pieceBytes + remaining >= pieceLimit) {
            remaining -= pieceLimit - pieceBytes;
            enterPiece(pieceLimit);
            pieceStart += pieceLimit;
            pieceBytes = 0;
        }
        pieceBytes += remaining;
    }
    if (pieceBytes)
        enterPiece(pieceBytes);
    return result;
}

} // namespace Mpeg4MuxNamespace
