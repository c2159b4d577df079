#pragma once
// The File > Properties pages of a file type: a family's description names them, the properties
// sheet makes them. Each is the stream's own page; the Geotagging page follows it where noted, when
// the stream's GPS reader finds a fix.

#include <cstdint>

enum class FilePropertyPages : uint8_t {
    DvFile,         // the DV file page, read from the open file model
    DvMovie,        // DV in a movie
    HdvStream,      // the tape's transport stream, 1080 or 720p
    AvchdStream,    // with Geotagging, whose camera values the stream's page shows too
    PsStream,       // with Geotagging
    Mp4Movie,       // with Geotagging, from the movie or the GPS logs beside it
};

// The pages of one file type.
struct TypePropertyPages {
    int32_t type;   // VideoFileType
    FilePropertyPages pages;
};
