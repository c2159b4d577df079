// The MP4/MOV overlay AVI against the hostile files of core/testsupport/HostileInputs.h.

#include "Mp4TestSupport.h"

#include "codecs/CodecIds.h"
#include "core/codecs/MFTAudioDecoderFilter.h"
#include "core/testsupport/HostileInputs.h"
#include "mp4/MP4AviBurnGraph.h"
#include "win32/Kernel.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

namespace {

namespace fs = std::filesystem;

bool Overlay(const fs::path& path, bool decode)
{
    CMP4AviBurnGraph graph;
    graph.m_itemMask = 0xF877FF;
    graph.m_dateSource = 3;
    int32_t code = 0;
    if (FAILED(graph.Build(path.c_str(), (path.string() + ".avi").c_str(), CLSID_KobuAacAudioDecoder, "AAC",
                           CLSID_MFTAudioDecoderFilter, "MFT Trans", "Uncompressed", true, decode, false, &code)))
        return false;
    if (FAILED(graph.Run()))
        return false;
    LONG end = 0;
    // Given up a little before the harness's own alarm, as a run without an end.
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::seconds(testsupport::kHostileSecondsAllowed - 4);
    while (!end && std::chrono::steady_clock::now() < deadline) {
        LONG code = 0;
        LONG_PTR param = 0;
        if (graph.GetEvent(&code, &param))
            end = code;
        else
            Sleep(10);
    }
    graph.Stop();
    return end == EC_COMPLETE;
}

std::vector<testsupport::HostileReader> Mp4OverlayReaders()
{
    auto copy = [](const char* name) {
        return [name](const fs::path& path) {
            const auto clip = mp4play::Clip(name);
            std::error_code ec;
            return clip && fs::copy_file(*clip, path, fs::copy_options::overwrite_existing, ec) && !ec;
        };
    };
    // The sample count of the first sample size table.
    auto count = [](std::vector<uint8_t>& f) { testsupport::MaximizeFieldAfter(f, "stsz", 12, 4); };
    return {
        {"Mp4OverlayAviStored", "clip.mp4", copy("h264-aac-2997"), count,
         [](const fs::path& p) { return Overlay(p, false); }},
        {"Mp4OverlayAviDecoded", "clip.mov", copy("mpeg4-pcm"), count,
         [](const fs::path& p) { return Overlay(p, true); }},
    };
}

} // namespace

KOBU_HOSTILE_INPUT_TESTS(Mp4OverlayHostileInputs, Mp4OverlayReaders);
