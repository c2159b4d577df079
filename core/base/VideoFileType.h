#pragma once
// The type of a camcorder file as the file model finds it: the one code every layer names a
// recording's family by, and the job kind a burn-in job block stores (so it lives at the bottom).

#include <cstdint>

enum VideoFileType : int32_t {
    VideoFileNone = 0,
    VideoFileDvAvi1 = 1,
    VideoFileDvAvi2 = 2,
    VideoFileRawDv = 3,
    VideoFileHdv1080 = 4,
    VideoFileHdv720 = 5,
    VideoFileAvchd = 6,
    VideoFileMpeg2Ps = 7,
    VideoFileMp4 = 8,
    VideoFileDvMov = 9,
};
