#pragma once
// What the tests of the program-stream burn-ins share: recordings made by ffmpeg with a camera
// record in front of every picture group, and the overlay AVI graph built and run without a clock
// to its end.

#include "core/testsupport/OverlayAviChecks.h"
#include "fixtures/PsWriter.h"
#include "mpegps/PSAlphaTrans.h"
#include "mpegps/PSAviBurnGraph.h"

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace pstest {

using testsupport::Composite;
using testsupport::FrameChecksums;
using testsupport::OverCheckerboard;
using testsupport::OverlayFrame;
using testsupport::ProbedFrames;
using testsupport::ProbeStream;

// The record of picture group n: 14:30 on 15 July 2010 plus n seconds, f/1.8, 1/60, GPS at 35° n'
// north, 139° east, 12.5 m.
fixtures::AriRecordValues BurnRecordOfGop(int gop);

struct BurnClip {
    std::filesystem::path path;
    std::vector<fixtures::PsRecordPlacement> records;
    bool made = false;
};
// The plan's recording with the records, saved as name in the tests' folder (cached per name).
const BurnClip& RecordedClip(const std::string& name, const fixtures::PsClipPlan& plan);

struct OverlayAviJob {
    std::string compressor = "KOBU FFV1 Lossless Video Compressor";
    bool audio = false;
    bool decodeAc3 = true;
    bool crop = false;
    std::function<void(CPSAviBurnGraph&)> setUp;       // before Build
    std::function<void(CPSAviBurnGraph&)> beforeRun;   // after Build (a range ...)
    std::function<void(CPSAviBurnGraph&)> afterRun;    // after Stop, before the graph goes
};

struct OverlayAviResult {
    HRESULT build = E_FAIL;
    std::string error;
    LONG end = 0;   // the end event's code, 0 when none came
    int64_t lost = 0;
    int32_t width = 0, height = 0;
};

OverlayAviResult RunOverlayAvi(const std::filesystem::path& clip, const std::filesystem::path& output,
                               const OverlayAviJob& job);

// The files of the folder whose names hold the text (the AVIs written beside their output).
std::vector<std::filesystem::path> FilesNamed(const std::filesystem::path& folder, const std::string& text);

} // namespace pstest
