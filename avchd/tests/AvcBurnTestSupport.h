#pragma once
// What the tests of the AVCHD burn-ins share: the overlay AVI graph built and run without a clock
// to its end, and ffmpeg's checks of the AVI.

#include "avchd/AVCAlphaTrans.h"
#include "avchd/AVCAviBurnGraph.h"
#include "core/codecs/MFTAudioDecoderFilter.h"
#include "core/testsupport/OverlayAviChecks.h"
#include "fixtures/AvchdClipWriter.h"

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace avchdtest {

struct OverlayAviJob {
    std::string compressor = "KOBU FFV1 Lossless Video Compressor";
    bool audio = false;
    bool audioAsPcm = true;
    bool crop = false;
    // Settings of the graph before Build (positions, items, levels ...).
    std::function<void(CAVCAviBurnGraph&)> setUp;
    // After Build, before Run (a range ...).
    std::function<void(CAVCAviBurnGraph&)> beforeRun;
    // After the run, before the graph goes.
    std::function<void(CAVCAviBurnGraph&)> afterRun;
};

struct OverlayAviResult {
    HRESULT build = E_FAIL;
    std::string error;
    LONG end = 0;          // the end event's code, 0 when none came
    int64_t lost = 0;
    int32_t width = 0, height = 0;   // of the overlay
};

// Builds the graph for the clip into output and runs it to its end.
OverlayAviResult RunOverlayAvi(const std::filesystem::path& clip, const std::filesystem::path& output,
                               const OverlayAviJob& job);

using testsupport::Composite;
using testsupport::FrameChecksums;
using testsupport::OverlayFrame;
using testsupport::ProbeStream;

} // namespace avchdtest
