#pragma once
// What the tests of the HDV burn-ins share: the overlay AVI graph built and run without a clock to
// its end (progress read while it runs), and the clips they burn.

#include "HdvTestSupport.h"

#include "core/testsupport/OverlayAviChecks.h"
#include "hdv/M2TAlphaTrans.h"
#include "hdv/M2TAviBurnGraph.h"

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace hdvtest {

using testsupport::Composite;
using testsupport::FrameChecksums;
using testsupport::OverlayFrame;
using testsupport::ProbedFrames;
using testsupport::ProbeStream;

struct OverlayAviJob {
    std::string compressor = "KOBU FFV1 Lossless Video Compressor";
    bool is720 = false;
    bool audio = false;
    bool crop = false;
    // Settings of the graph before Build (positions, items, levels ...).
    std::function<void(CM2TAviBurnGraph&)> setUp;
    // After Build, before Run (a range ...).
    std::function<void(CM2TAviBurnGraph&)> beforeRun;
    // After the run, before the graph goes.
    std::function<void(CM2TAviBurnGraph&)> afterRun;
};

struct OverlayAviResult {
    HRESULT build = E_FAIL;
    std::string error;
    LONG end = 0;                    // the end event's code, 0 when none came
    int64_t lost = 0;
    int32_t width = 0, height = 0;   // of the overlay
    int64_t duration = 0;            // chunks of the range
    std::vector<int64_t> progress;   // as read while it ran, and once at its end
};

// Builds the graph for the clip into output and runs it to its end.
OverlayAviResult RunOverlayAvi(const std::filesystem::path& clip, const std::filesystem::path& output,
                               const OverlayAviJob& job);

std::string Md5(const std::filesystem::path& path);

} // namespace hdvtest
