#pragma once
// The camera data of one AVCHD frame as the panel and the burn-in filters read it: the tag table of
// a "Meta" sample, the frame's recording date from the date source in force, and the record that
// carries a frame's data through a FrameMetaMap (the burn-in program's grabber and the still-image
// layer build it; the layer filter reads it).

#include "avchd/AvcMetaSample.h"
#include "core/videofile/FrameMetaMap.h"
#include "win32/WinTypes.h"

#include <cstdint>

// The tag table of a sample of length bytes: its list's entries as far as the length holds them.
void ReadAvcSampleTags(const BYTE* sample, int32_t length, MetaTagTable* tags);

// The line period (seconds) of shutter values for a frame duration (100 ns), HD or SD.
double AvcLinePeriod(int64_t frameDuration, bool hd);

// Where a frame's date comes from and how it is corrected.
struct AvcDateSettings {
    int32_t mode = 2;            // DateSourceMode
    bool sourceValid = true;     // the source could be read (modes 5, 7, 8)
    int64_t base = 0;            // FILETIME of stream time 0 for modes 5, 7, 8 and a given time stamp
    bool baseGiven = false;      // the user's new time stamp: base + elapsed, whatever the mode
    bool adjust = false;
    int32_t adjustment[6] = {};  // years, months, days, hours, minutes, seconds
    // Enables the adjustment only when an offset is not 0.
    void SetAdjustment(bool enable, const int32_t offsets[6]);
};

// The recording date and time of a frame with its 90 kHz time and camera tags: the given time
// stamp plus the elapsed time; the playlist's date or the file's (in local time) plus the elapsed
// time; else the camera's own (tags 0x18 and 0x19). Then the adjustment. False when there is none.
bool AvcRecordingDate(const AvcDateSettings& settings, int64_t pts90k, const MetaTagTable& tags, SYSTEMTIME* date);

// The slots of an AvcFrameRecord: the tags the overlays read, in this order.
constexpr BYTE kAvcRecordTags[34] = {0x13, 0x14, 0x18, 0x19, 0x70, 0x71, 0x73, 0x7F, 0xA1, 0xB0, 0xB1, 0xB2,
                                     0xB3, 0xB4, 0xB5, 0xB6, 0xB7, 0xB8, 0xB9, 0xBA, 0xBB, 0xBC, 0xBD, 0xC1,
                                     0xC2, 0xC3, 0xC4, 0xCA, 0xCB, 0xCC, 0xE0, 0xE4, 0xE5, 0xE6};

// What a record holds for the overlays.
struct AvcRecordFields {
    int64_t time = 0;          // the map's key: stream time (100 ns); a still's 90 kHz time
    int64_t frameNumber = 0;
    int64_t position = -1;     // compared with the range end
    int64_t pts90k = 0;        // the date's base in modes 5, 7, 8
    int32_t pictureType = 0;   // 0 I, 1 P, 2 B
};
// A record of the fields and the table's entries of the record's tags (absent ones 0xFF).
void BuildAvcFrameRecord(const AvcRecordFields& fields, const MetaTagTable& tags, AvcFrameRecord* record);
// The fields and the tag table (every other tag absent) of a record.
void ReadAvcFrameRecord(const AvcFrameRecord& record, AvcRecordFields* fields, MetaTagTable* tags);
