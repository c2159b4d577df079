#pragma once
// The DV AVI the DV benchmarks work on: an ffmpeg clip with pictures, sound and the camera's date and
// time code (two seconds, repeated) written as a PAL DV AVI of type 1 with an OpenDML index.

#include "fixtures/DvFileWriter.h"

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace dvbench {

// The clip's frames (PAL, two seconds); none (with the reason on stderr) when ffmpeg failed.
inline std::vector<std::vector<uint8_t>> ClipFrames(const std::string& timecode)
{
    std::string error;
    const auto clip = fixtures::FfmpegDvClip(fixtures::DvSystem::Pal, 2.0, "2021-05-06T07:08:09Z", timecode, false,
                                             &error);
    const auto pictures = clip ? fixtures::ReadDvFrames(*clip, fixtures::DvSystem::Pal)
                               : std::vector<std::vector<uint8_t>>{};
    if (pictures.empty())
        std::fprintf(stderr, "ffmpeg: %s\n", error.c_str());
    return pictures;
}

// frames of 144,000 bytes; false (with the reason on stderr) when it cannot be written.
inline bool MakeDvAvi(const std::filesystem::path& path, int64_t frames,
                      fixtures::DvContainer container = fixtures::DvContainer::Avi1)
{
    std::string error;
    const auto pictures = ClipFrames("01:02:03:04");
    if (pictures.empty())
        return false;
    fixtures::DvFileOptions options;
    options.container = container;
    options.index = fixtures::DvAviIndex::OpenDml;
    const bool ok = fixtures::WriteDvFile(
        path, fixtures::DvSystem::Pal, frames,
        [&](int64_t n, std::vector<uint8_t>& frame) { frame = pictures[static_cast<size_t>(n) % pictures.size()]; },
        options, &error);
    if (!ok)
        std::fprintf(stderr, "%s\n", error.c_str());
    return ok;
}

}  // namespace dvbench
