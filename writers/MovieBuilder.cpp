/*
 * Collects the tracks of a movie and writes their queued chunks into media data boxes, earliest
 * start first. CheckQueues does this while the inputs run, Stop ends it, and FlushAtStop then
 * writes what is left; both writers go through WriteChunk, which puts the file type box ahead of
 * the first media data. The write lock guards tracks and output, while a lock of its own guards
 * the bit rates from which the interleaving period is derived.
 */
#include "writers/MovieBuilder.h"

#include "writers/TypeHandlerFactory.h"

namespace Mpeg4MuxNamespace {

MovieBuilder::MovieBuilder(AtomWriter* output) : m_output(output)
{
    GetLocalTime(&m_localTime);
    m_timeZoneResult = GetTimeZoneInformation(&m_timeZone);
    QueryPerformanceCounter(&m_counterAtStart);
}

MovieBuilder::~MovieBuilder()
{
    // Closes a media data box that WriteMovieBox has not already closed and released.
    if (m_mediaData)
        m_mediaData->Close();
}

std::shared_ptr<TrackBuilder> MovieBuilder::MakeTrack(const AM_MEDIA_TYPE& mt, bool noteSamples)
{
    std::unique_ptr<TypeHandler> handler = MakeTypeHandler(mt);
    if (!handler)
        return nullptr;
    // The number given to the track is its index in m_tracks, so size and push_back must stay
    // under one lock.
    CAutoLock lock(&m_writeLock);
    auto track = std::make_shared<TrackBuilder>(this, int(m_tracks.size()), std::move(handler), noteSamples);
    m_tracks.push_back(track);
    return track;
}

REFERENCE_TIME MovieBuilder::InterleavePeriod()
{
    // Not the write lock, so a track can ask without waiting for a chunk being written.
    CAutoLock lock(&m_rateLock);
    return m_interleavePeriod;
}

void MovieBuilder::OfferBitRate(int track, uint32_t bitsPerSecond)
{
    CAutoLock lock(&m_rateLock);
    if (track < 0)
        return;
    if (m_peakRates.size() <= size_t(track))
        m_peakRates.resize(size_t(track) + 1, 0);
    // Only a new peak changes anything. This also turns away a rate of 0, so the sum below is
    // never zero.
    if (bitsPerSecond <= m_peakRates[size_t(track)])
        return;
    m_peakRates[size_t(track)] = bitsPerSecond;
    uint64_t sum = 0;
    for (uint32_t rate : m_peakRates)
        sum += rate;
    // One interleaving cycle across all tracks then holds about 3,276,800 bits.
    const REFERENCE_TIME period = REFERENCE_TIME(32768000000000ULL / sum);
    if (period < m_interleavePeriod)
        m_interleavePeriod = period;
}

// Each round picks the earliest queued chunk; on equal starts the track created first wins.
bool MovieBuilder::CheckQueues()
{
    CAutoLock lock(&m_writeLock);
    for (;;) {
        if (m_stopped)
            return false;
        TrackBuilder* candidate = nullptr;
        REFERENCE_TIME earliest = 0;
        bool waiting = false, emptyEnded = false, anyQueued = false;
        for (const auto& track : m_tracks) {
            REFERENCE_TIME start;
            bool ended;
            if (track->FirstQueuedStart(start, ended)) {
                anyQueued = true;
                if (!candidate || start < earliest) {
                    candidate = track.get();
                    earliest = start;
                }
            } else if (ended) {
                emptyEnded = true;
            } else {
                waiting = true;
            }
        }
        if (!anyQueued)
            return !waiting;
        // A track with nothing queued may still deliver an earlier chunk, so writing waits for it,
        // unless another track has ended and is empty.
        if (waiting && !emptyEnded)
            return false;
        WriteChunk(*candidate);
    }
}

void MovieBuilder::Stop()
{
    // Waits for a CheckQueues in progress; later calls then write nothing.
    CAutoLock lock(&m_writeLock);
    m_stopped = true;
}

// Ignores m_stopped and does not wait for empty tracks. A failed chunk does not stop the rest, and
// the first error is returned.
HRESULT MovieBuilder::FlushAtStop()
{
    CAutoLock lock(&m_writeLock);
    HRESULT result = S_OK;
    for (;;) {
        TrackBuilder* candidate = nullptr;
        REFERENCE_TIME earliest = 0;
        for (const auto& track : m_tracks) {
            REFERENCE_TIME start;
            bool ended;
            if (track->FirstQueuedStart(start, ended) && (!candidate || start < earliest)) {
                candidate = track.get();
                earliest = start;
            }
        }
        if (!candidate)
            return result;
        HRESULT hr = WriteChunk(*candidate);
        if (FAILED(hr) && SUCCEEDED(result))
            result = hr;
    }
}

REFERENCE_TIME MovieBuilder::LastWrittenTime()
{
    CAutoLock lock(&m_writeLock);
    if (m_tracks.empty())
        return -1;
    REFERENCE_TIME smallest = MAX_TIME;
    for (const auto& track : m_tracks) {
        const REFERENCE_TIME end = track->LastChunkEnd();
        if (end < smallest)
            smallest = end;
    }
    return smallest;
}

HRESULT MovieBuilder::WriteFileType()
{
    bool quickTime = false;
    // One track that needs it decides the brand for the file. Tracks made after the first chunk
    // come too late to count.
    for (const auto& track : m_tracks)
        quickTime = quickTime || track->Handler()->NeedsQuickTimeBrand();
    BYTE ftyp[24];
    PutBE32(ftyp, 24);
    PutBE32(ftyp + 4, FourCC("ftyp"));
    PutBE32(ftyp + 8, quickTime ? FourCC("qt  ") : FourCC("mp42"));
    PutBE32(ftyp + 12, quickTime ? 0x20040600 : 0);
    PutBE32(ftyp + 16, FourCC("mp42"));
    PutBE32(ftyp + 20, FourCC("isom"));
    // Set before the outcome is known, so a failed write is not tried again.
    m_fileTypeWritten = true;
    return m_output->WriteEnd(ftyp, sizeof(ftyp));
}

HRESULT MovieBuilder::WriteChunk(TrackBuilder& track)
{
    HRESULT result = S_OK;
    // Checked before the chunk is added, so a box can pass the limit by up to one chunk. Callers
    // hold the write lock.
    if (m_mediaData && m_mediaData->CurrentSize() > kMediaDataLimit) {
        result = m_mediaData->Close();
        m_mediaData.reset();
    }
    if (!m_mediaData) {
        if (!m_fileTypeWritten) {
            HRESULT hr = WriteFileType();
            if (FAILED(hr) && SUCCEEDED(result))
                result = hr;
        }
        m_mediaData = std::make_unique<Atom>(m_output, FourCC("mdat"));
    }
    HRESULT hr = track.WriteFirstChunk(*m_mediaData);
    return SUCCEEDED(result) ? hr : result;
}

} // namespace Mpeg4MuxNamespace
