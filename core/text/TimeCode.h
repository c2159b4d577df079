#pragma once
// Time-code arithmetic keyed by the FrameRateType code, with SMPTE drop-frame counting for
// 29.97 and 59.94 frames per second.

#include <cstdint>

enum FrameRateType : int32_t {
    FrameRate24 = 1,
    FrameRate25 = 2,
    FrameRate30 = 3,
    FrameRate2997Drop = 4,
    FrameRate48 = 5,
    FrameRate50 = 6,
    FrameRate60 = 7,
    FrameRate5994Drop = 8,
};

// Frames in 24 hours at the code (a code outside 1..8 counts as 29.97 drop-frame).
int64_t FramesPerDay(int32_t code);

int64_t TimecodeToFrames(int32_t hours, int32_t minutes, int32_t seconds, int32_t frames, int32_t code);
int64_t SecondsToFrames(int32_t seconds, int32_t code);
int64_t FramesToSeconds(int32_t code, int64_t count);

// The count is wrapped into one day first.
void FramesToTimecode(int32_t code, int64_t count, int32_t& hours, int32_t& minutes, int32_t& seconds,
                      int32_t& frames);
void FramesToTimecodeByFps(int32_t fps, bool drop, int64_t count, int32_t& hours, int32_t& minutes,
                           int32_t& seconds, int32_t& frames);

// The conversions of an open video file at its own rate (codes 1 to 4 only; the outputs are left
// alone for any other code), without the wrap into one day.
void FramesToTimecodeOfFile(int32_t code, int64_t count, int32_t& hours, int32_t& minutes, int32_t& seconds,
                            int32_t& frames);

// One frame on at the file's frame rate (25 or 30), skipping the drop-frame labels at code 4.
void IncrementTimecodeOfFile(int32_t frameRate, int32_t code, int32_t& hours, int32_t& minutes,
                             int32_t& seconds, int32_t& frames);
