#pragma once
// What the tests of the AVCHD burn-ins share: the overlay AVI graph built and run without a clock
// to its end, ffmpeg's decode of the AVI's frames (bgra, top-down) and of their checksums, and a
// source frame with its overlay laid over it as a picture to look at.

#include "avchd/AVCAlphaTrans.h"
#include "avchd/AVCAviBurnGraph.h"
#include "core/codecs/MFTAudioDecoderFilter.h"
#include "fixtures/AvchdClipWriter.h"

#include <QImage>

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

// ffprobe's entries of the first video (or audio) stream, "key=value|..." on one line.
std::string ProbeStream(const std::filesystem::path& path, const std::string& select, const std::string& entries);
// The AVI's frame n decoded as top-down bgra (alpha kept); null when it fails.
QImage OverlayFrame(const std::filesystem::path& avi, int n, int width, int height);
// The checksum of every frame (bgra) of the AVI, in order.
std::vector<std::string> FrameChecksums(const std::filesystem::path& avi);
// The clip's frame n decoded, with the overlay laid over it by its alpha.
QImage Composite(const std::filesystem::path& clip, const std::filesystem::path& avi, int n, int width, int height);

// The index in the overlay items' table of the item with the mask bit.
int ItemOfBit(int bit);

} // namespace avchdtest
