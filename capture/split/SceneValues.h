#pragma once
// SceneValues: what the split rules compare between one DV frame and the one before it: time
// code, recording date and time, user bits, the tape-index flag and the audio source pack.

#include "capture/split/DvFramePacks.h"

#include <cstdint>

struct SceneValues {
    int32_t tcHours = -1, tcMinutes = -1, tcSeconds = -1, tcFrames = -1;
    bool tcDropBit = false;             // bit 6 of the time code's frames byte
    DvRecordingDateTime dateTime;       // fields as read (two-digit year)
    bool recordingValid = false;
    int64_t recordingTime = 0;          // seconds, the fields read as UTC; years below 70 are 20yy
    BYTE userBits[4] = {};
    bool userBitsFound = false;
    bool tapeIndex = false;
    BYTE audioSource[5] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

    bool HasTimecode() const { return tcHours >= 0; }
    // Reads every value of a frame of that many DIF sequences.
    void Extract(const BYTE* frame, int sequences);
    // The time code alone (capture reads it before it decides whether a frame counts).
    void ExtractTimecode(const BYTE* frame, int sequences);
};
