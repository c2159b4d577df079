#pragma once
// The kind of file a burn-in writes ("BurnFType"): one code for the Output page, the main window,
// its burn-in job and the burn-in program.

#include <cstdint>

enum BurnInOutputType : int32_t {
    BurnOutAvi = 0,
    BurnOutWmv = 1,
    BurnOutMpg = 2,
    BurnOutMpgDvd = 3,
    BurnOutMp4Mpeg2 = 4,
    BurnOutMp4H264 = 5,
    BurnOutMp4Hevc = 6,
    BurnOutMp4Cineform = 7,
    BurnOutAviCineform = 8,
};
