#pragma once
// A 1080p AVCHD clip with camera data for the burn-in benchmarks: some pictures encoded once and
// repeated, time stamps running on, so the reader and decoder see a whole clip of the length asked
// without encoding all of it.

#include "fixtures/AvchdClipWriter.h"

#include <cstdio>
#include <filesystem>
#include <string>

namespace benchclip {

// frames pictures at 29.97 (GOPs of 15), repeat times over.
inline bool MakeAvchd1080p(const std::filesystem::path& path, int frames, int repeat)
{
    fixtures::AvchdClipPlan plan;
    plan.video = fixtures::AvchdVideo::Progressive1080p;
    plan.frames = frames;
    plan.gop = 15;
    plan.qp = 26;
    plan.repeat = repeat;
    plan.mdpm = fixtures::DefaultCameraTable();
    std::string error;
    if (!fixtures::WriteAvchdClip(plan, path, &error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return false;
    }
    return true;
}

} // namespace benchclip
