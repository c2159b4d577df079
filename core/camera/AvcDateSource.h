#pragma once
// Where a clip's recording date comes from (DateSourceMode): the camera's own date in every frame,
// the AVCHD playlist that lists the clip, or the clip file's times. The sources outside the stream
// give one base date for the first frame; a frame's date is the base plus its elapsed time. Plain
// functions, so that every family that plays or burns in transport streams can share them.

#include "win32/WinTypes.h"

#include <cstdint>
#include <string>

enum DateSourceMode : int32_t {
    DateSourceNone = 1,
    DateSourceEmbedded = 2,
    DateSourceMoi = 4,
    DateSourcePlaylist = 5,
    DateSourceThm = 6,
    DateSourceCreation = 7,
    DateSourceLastWrite = 8,
    DateSourceAutomatic = 9,
};

// The outcome of looking a source up for one clip. Dates are FILETIME values (100 ns since 1601):
// the playlist's local date as written (no zone conversion), the file times in UTC.
struct ClipDateSource {
    int32_t mode = DateSourceEmbedded;   // the requested mode; automatic becomes 2 or 5
    bool valid = false;
    int64_t date = 0;                    // the source's date; 0 for the embedded date
    std::string playlist;                // the playlist that gave the date
};

// The first playlist (*.MPL, any case) in the clip's folder, then in its ../PLAYLIST folder, that
// lists the clip; its recording date and its canonical path (the raw path when that fails).
bool FindPlaylistDate(const char* clipPath, int64_t* date, std::string* playlist);
// The clip file's creation and last-write times (UTC); false when the file cannot be read.
bool ReadClipCreationTime(const char* clipPath, int64_t* date);
bool ReadClipLastWriteTime(const char* clipPath, int64_t* date);

// Looks the requested source up. Embedded is valid when the stream has camera data; playlist and
// file times when they can be read; automatic takes the embedded date when there is one, else the
// playlist, else stays embedded and invalid; any other mode is kept and invalid. For the last-write
// time the recording is taken to end then: the date moves back by lengthTicks (90 kHz) when
// endsAtLastWrite is set.
ClipDateSource LookUpDateSource(const char* clipPath, int32_t requested, bool hasCameraMetadata, int64_t lengthTicks,
                                bool endsAtLastWrite = true);

// The mode the export and burn-in objects use: the looked-up mode, or 1 (none) when it is invalid.
inline int32_t EffectiveDateSourceMode(const ClipDateSource& s) { return s.valid ? s.mode : int32_t(DateSourceNone); }

// The date of a frame elapsed100ns after the base for modes 5, 7 and 8: the file times turned into
// the computer's local time, the playlist's date unchanged. False for other modes or a date the
// calendar cannot hold.
bool SourceFrameDate(int32_t mode, int64_t base, int64_t elapsed100ns, SYSTEMTIME* date);
