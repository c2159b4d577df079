// The sound extraction of MP4/MOV clips (the graph and the graph-less dump) against the hostile
// files of core/testsupport/HostileInputs.h.

#include "Mp4TestSupport.h"

#include "core/base/FileHelpers.h"
#include "core/testsupport/HostileInputs.h"
#include "mp4/MP4AudioGraph.h"
#include "mp4/MP4RawAudioJob.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

namespace {

namespace fs = std::filesystem;

// True only for a dump that ran to its end without an error. A refusal or a failure is an
// acceptable answer to a damaged file; numbers that cannot be right are reported through Insane.
bool Dump(const fs::path& path)
{
    CMP4RawAudioJob job;
    if (!job.Open(path.c_str()))
        return false;
    const fs::path output = path.string() + ".out";
    // The output handle has to be in place before Start.
    job.outputFile = CreateWriteFile(output.c_str());
    if (!job.outputFile || !job.Start())
        return false;
    while (job.IsRunning())
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    if (job.GetProgress() > job.GetProgressTotal())
        testsupport::Insane("sample " + std::to_string(job.GetProgress()) + " of " +
                            std::to_string(job.GetProgressTotal()));
    // A file cannot hold the data of more non-empty samples than it has bytes, so a larger total
    // was taken from a damaged count unchecked.
    if (job.GetProgressTotal() > int64_t(fs::file_size(path)))
        testsupport::Insane(std::to_string(job.GetProgressTotal()) + " samples in a file of " +
                            std::to_string(fs::file_size(path)) + " bytes");
    return job.GetErrorKind() == ExportErrorNone;
}

bool Extract(const fs::path& path)
{
    CMP4AudioGraph graph;
    if (FAILED(graph.Build(path.c_str(), (path.string() + ".out").c_str())))
        return false;
    if (FAILED(graph.Run()))
        return false;
    LONG end = 0;
    // At most 200 waits of 20 ms, about four seconds. If no final event comes, the end stays 0 and
    // the clip counts as not read.
    for (int waited = 0; waited < 200 && !end; ++waited) {
        LONG code = 0;
        LONG_PTR p1 = 0, p2 = 0;
        if (graph.MediaEvent()->GetEvent(&code, &p1, &p2, 20) != S_OK)
            continue;
        graph.MediaEvent()->FreeEventParams(code, p1, p2);
        if (code == EC_COMPLETE || code == EC_ERRORABORT || code == EC_USERABORT)
            end = code;
    }
    graph.Stop();
    return end == EC_COMPLETE;
}

std::vector<testsupport::HostileReader> Mp4AudioReaders()
{
    auto copy = [](const char* name) {
        // The error-code form of the copy returns a failure instead of throwing, so a missing clip
        // or a failed copy both come back as false.
        return [name](const fs::path& path) {
            const auto clip = mp4play::Clip(name);
            std::error_code ec;
            return clip && fs::copy_file(*clip, path, fs::copy_options::overwrite_existing, ec) && !ec;
        };
    };
    // The sample count of the first sample size table.
    auto count = [](std::vector<uint8_t>& f) { testsupport::MaximizeFieldAfter(f, "stsz", 12, 4); };
    return {
        {"Mp4AacDump", "clip.mp4", copy("mpeg2-aac"), count, Dump},
        {"Mp4Ac3Dump", "clip.mp4", copy("hevc-ac3"), count, Dump},
        {"Mp4AacExtraction", "clip.mp4", copy("mpeg2-aac"), count, Extract},
        {"Mp4PcmExtraction", "clip.mov", copy("mpeg4-pcm"), count, Extract},
    };
}

} // namespace

KOBU_HOSTILE_INPUT_TESTS(Mp4AudioHostileInputs, Mp4AudioReaders);
