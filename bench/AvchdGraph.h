#pragma once
// The AVCHD demultiplexer's graph the benchmarks run: the demultiplexer with null renderers on the
// chosen pins (or another renderer on the camera-data pin), no reference clock, played to the end.

#include "DemuxBench.h"
#include "avchd/AvcDemultiplexor.h"
#include "com/ComPtr.h"
#include "dshow/base/DShow.h"
#include "fixtures/AvchdClipWriter.h"

#include <cstdio>

namespace avchdbench {

using demuxbench::PeakMegabytes;

// Writes a clip for a benchmark and tells what it holds; the exit code of --make.
inline int MakeClip(const fixtures::AvchdClipPlan& plan, const char* path)
{
    std::string error;
    const auto clip = fixtures::WriteAvchdClip(plan, path, &error);
    if (!clip) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    std::printf("%s: %.0f MB, %zu frames\n", path, double(clip->streamBytes) / 1048576.0, clip->units.size());
    return 0;
}

// Plays the clip through the graph; false (with the reason on stderr) when it cannot.
inline bool PlayThrough(const char* path, const bool connect[3], IBaseFilter* metaRenderer = nullptr)
{
    auto* demux = new AVCDemultiplexor();
    CComPtr<IBaseFilter> demuxRef(demux);
    const int32_t reason = demux->Load(path);
    if (reason != AvcLoaded) {
        std::fprintf(stderr, "Could not load AVC file (reason %d)\n", reason);
        return false;
    }
    return demuxbench::PlayDemultiplexor(demux, "AVC Demultiplexor", connect, metaRenderer);
}

} // namespace avchdbench
