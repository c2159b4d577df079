#pragma once
// The movie being written in one run of the multiplexer: its tracks, the interleaving of their
// chunks into 'mdat' boxes in start-time order, and the file-type and movie boxes.

#include "dshow/base/WxUtil.h"
#include "writers/Atom.h"
#include "writers/TrackBuilder.h"

#include <memory>
#include <string>
#include <vector>

namespace Mpeg4MuxNamespace {

// What SetMetadata gives the movie; the values mean "none" as initialised.
struct MovieMetadata {
    uint64_t creationTime = 0;  // FILETIME
    uint64_t modificationTime = 0;
    int timeZoneMinutes = 1500;
    uint64_t sourceTime = 0;
    double latitude = 400.0;
    double longitude = 400.0;
    double altitude = -1000000000.0;
    int dateSource = 0;
    double timeLapse = 0.0;
    std::string make;
    std::string model;
};

// The movie-wide values the track boxes need.
struct MovieBoxValues {
    int64_t creationSeconds = 0;  // since 1904; 0 when not known
    int64_t modificationSeconds = 0;
    int rotation = 0;
};

// Seconds since 1904 of a FILETIME; 0 for 0 or a time that is not a date.
int64_t Mp4TimeFromFileTime(uint64_t fileTime);
// The creation and modification times of a header at p, 32 or 64 bits each; the bytes written.
size_t PutMovieTimes(BYTE* p, bool large, const MovieBoxValues& values);

class MovieBuilder {
public:
    static constexpr uint32_t kMovieTimeScale = 360000;
    static constexpr LONGLONG kMediaDataLimit = 0x3FFFFFFF;

    // Reads the local time, time zone and performance counter for the maker box.
    explicit MovieBuilder(AtomWriter* output);
    ~MovieBuilder();
    MovieBuilder(const MovieBuilder&) = delete;
    MovieBuilder& operator=(const MovieBuilder&) = delete;

    void SetKeepStartTimes(bool keep) { m_keepStartTimes = keep; }
    void SetMinimumDuration(REFERENCE_TIME duration) { m_minimumDuration = duration; }
    void SetRotation(int degrees) { m_rotation = degrees; }
    void SetTimeLapse(double value) { m_metadata.timeLapse = value; }
    void TakeMetadata(const MovieMetadata& metadata) { m_metadata = metadata; }

    // A track for an input of this type, or null when no handler takes it.
    std::shared_ptr<TrackBuilder> MakeTrack(const AM_MEDIA_TYPE& mt, bool noteSamples);
    // Writes what may be written; true when every track has ended and everything is written.
    bool CheckQueues();
    void Stop();
    // Writes every queued chunk in start-time order.
    HRESULT FlushAtStop();
    // The smallest end time of the last chunk written over all tracks; -1 without tracks.
    REFERENCE_TIME LastWrittenTime();
    // The movie box at the end of the output; *duration is the movie's length.
    HRESULT WriteMovieBox(REFERENCE_TIME* duration);

    // For the tracks.
    REFERENCE_TIME InterleavePeriod();
    void OfferBitRate(int track, uint32_t bitsPerSecond);
    AtomWriter* Output() const { return m_output; }
    int Rotation() const { return m_rotation; }

    // The texts of the user-data boxes, for the movie box and its tests.
    std::string DayText() const;
    std::string LocationText() const;
    std::string MakerText() const;

private:
    HRESULT WriteChunk(TrackBuilder& track);
    HRESULT WriteFileType();
    HRESULT WriteMovieHeader(Atom& moov, int64_t duration, const MovieBoxValues& values);
    HRESULT WriteObjectDescriptor(Atom& moov);
    HRESULT WriteUserData(Atom& moov);

    AtomWriter* m_output;
    SYSTEMTIME m_localTime{};
    TIME_ZONE_INFORMATION m_timeZone{};
    DWORD m_timeZoneResult = 0;
    LARGE_INTEGER m_counterAtStart{};

    bool m_keepStartTimes = false;
    REFERENCE_TIME m_minimumDuration = 0;
    int m_rotation = 0;
    MovieMetadata m_metadata;

    CCritSec m_writeLock;
    bool m_stopped = false;
    bool m_fileTypeWritten = false;
    std::unique_ptr<Atom> m_mediaData;
    std::vector<std::shared_ptr<TrackBuilder>> m_tracks;

    CCritSec m_rateLock;
    std::vector<uint32_t> m_peakRates;
    REFERENCE_TIME m_interleavePeriod = 10000000;
};

} // namespace Mpeg4MuxNamespace
