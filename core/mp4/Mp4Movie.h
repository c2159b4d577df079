#pragma once
// The parsed form of one MP4/MOV file: the movie header, its tracks and every piece of movie-level
// camera metadata (recording date and zone, make, model, software, location, the exposure values of
// an embedded thumbnail, a frame rate kept as text, and the mark of a camera GPS log).

#include "core/mp4/Mp4Atom.h"
#include "core/mp4/Mp4Track.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// Reads an ISO 6709 location ("+37.3318-122.0312+010.000/"): latitude and longitude in seconds of
// arc, altitude in metres. The number of components read: 0, 2 or 3.
int32_t ParseIso6709(const char* text, double* latitude, double* longitude, double* altitude);

// The UTF-8 text of an "ilst" item of the given type; nullopt when absent or of another kind.
std::optional<std::string> ReadIlstText(Mpeg4DemuxNamespace::Atom* ilst, uint32_t itemType);

// The time zone of a movie without one.
constexpr int32_t kMp4NoTimeZone = -1500;

class Mp4Movie {
public:
    // Parses the whole tree below root; never fails: what is missing leaves its field unset.
    explicit Mp4Movie(std::shared_ptr<Mpeg4DemuxNamespace::Atom> root);
    ~Mp4Movie();
    Mp4Movie(const Mp4Movie&) = delete;
    Mp4Movie& operator=(const Mp4Movie&) = delete;

    // Date and zone of an ISO 8601 text ("2014-05-06T12:34:56+02:00"); the zone stays as it was
    // when the text names none.
    void ParseIsoDate(const char* text);
    void ParseMetaBox(Mpeg4DemuxNamespace::Atom* meta);
    void ParseUserData(Mpeg4DemuxNamespace::Atom* udta);
    void ParseTagList(Mpeg4DemuxNamespace::Atom* tags);
    void ParseThumbnailExif(Mpeg4DemuxNamespace::Atom* box, int64_t offset);
    void ParseUuidBox(Mpeg4DemuxNamespace::Atom* uuid);

    const std::shared_ptr<Mpeg4DemuxNamespace::Atom>& Root() const { return root; }

    std::shared_ptr<Mpeg4DemuxNamespace::Atom> root;
    std::vector<std::shared_ptr<Mp4Track>> tracks;
    // Tracks left out because their boxes or tables are broken (a disabled track is not counted).
    int32_t brokenTracks = 0;
    int32_t timeScale = 0;
    int64_t duration = 0;            // time-scale units
    int64_t duration100ns = 0;
    uint64_t creationTime = 0;       // seconds since 1904-01-01 UTC
    uint64_t modificationTime = 0;
    std::optional<std::string> make;
    std::optional<std::string> model;
    std::optional<std::string> software;
    // Seconds since 1904-01-01 of the camera's wall-clock time; 0: none.
    int64_t metadataDate = 0;
    int32_t timeZone = kMp4NoTimeZone;
    bool exifFound = false;
    // Exposure time, f-number, exposure mode, exposure program, gain control, subject distance,
    // white balance, light source (the floats as their bit patterns).
    uint32_t exifValues[8] = {};
    int32_t locationCount = 0;
    double latitude = 0, longitude = 0, altitude = 0;
    double frameRate = 0;
    bool frameRateFound = false;
    bool gpsLogFlag = false;

private:
    void SetIfUnset(std::optional<std::string>& field, const std::string& text);
    // Metadata date from calendar fields of the camera's wall clock.
    void SetDateFields(int64_t year, int64_t month, int64_t day, int64_t hour, int64_t minute, int64_t second);
    void ParseMetaKeys(Mpeg4DemuxNamespace::Atom* meta);
    // A "meta" box that is a full box gets its children scanned after version and flags.
    void ParseNestedMeta(Mpeg4DemuxNamespace::Atom* meta);
    void RecorderProbe();
};
