// The AVCHD loader, the overlay AVI and the sound extraction on every hostile file of
// core/testsupport/HostileInputs.h.

#include "avchd/AVCAudioGraph.h"
#include "avchd/AVCAviBurnGraph.h"
#include "avchd/AVCMetaExport.h"
#include "avchd/AvcDemultiplexor.h"
#include "core/codecs/MFTAudioDecoderFilter.h"
#include "win32/Kernel.h"
#include "com/ComPtr.h"
#include "core/export/testsupport/ExportTestOwner.h"
#include "core/testsupport/HostileInputs.h"
#include "fixtures/AvchdClipWriter.h"

#include <chrono>
#include <string>

namespace {

// A run that goes on longer is stopped as insane, a little before the harness's own alarm.
constexpr std::chrono::seconds kRunSeconds(testsupport::kHostileSecondsAllowed - 4);

namespace fs = std::filesystem;
using testsupport::HostileReader;
using testsupport::Insane;
using testsupport::MaximizeFieldAfter;

// Returns false if the writer fails, so a reader is not judged on a file that was never completed.
bool WriteClip(const fs::path& path)
{
    fixtures::AvchdClipPlan plan;
    plan.video = fixtures::AvchdVideo::Small;
    plan.frames = 36;
    plan.mdpm = fixtures::DefaultCameraTable();
    return fixtures::WriteAvchdClip(plan, path).has_value();
}

// Returns true if the file was accepted and false if it was refused. Both are valid outcomes for a
// damaged file; only figures that no file of this size could give are reported as insane.
bool LoadClip(const fs::path& path)
{
    auto* demux = new AVCDemultiplexor();
    // Holds a reference for the whole function, so the early return releases the filter too.
    CComPtr<IBaseFilter> ref(demux);
    if (demux->Load(path.c_str()) != AvcLoaded)
        return false;
    const auto size = static_cast<int64_t>(fs::file_size(path));
    if (demux->ClipLength() < 0 || demux->LastGopPosition() < 0 || demux->LastGopPosition() > size)
        Insane("last GOP at " + std::to_string(demux->LastGopPosition()) + " in a file of " + std::to_string(size));
    // A frame needs at least one 188-byte packet, which bounds the count by the file size: 1880
    // bytes allow 11 at most.
    if (demux->LastGopFrameCount() < 0 || demux->LastGopFrameCount() > size / 188 + 1)
        Insane("last GOP of " + std::to_string(demux->LastGopFrameCount()) + " frames");
    int32_t width = 0, height = 0, ax = 0, ay = 0, rn = 0, rd = 0, interlace = 0;
    return SUCCEEDED(demux->GetStreamInfo(&width, &height, &ax, &ay, &rn, &rd, &interlace));
}

// Runs a built graph to its end: true when it completed, false when it failed; a graph that runs
// on for seconds is stopped and reported insane.
template <class Graph>
bool RunToItsEnd(Graph& graph, const fs::path& output)
{
    if (FAILED(graph.Run()))
        return false;
    const auto deadline = std::chrono::steady_clock::now() + kRunSeconds;
    LONG code = 0;
    LONG_PTR param = 0;
    // Polls for the event that ends the run, with a short sleep between tries, so that the
    // deadline is checked even when the graph never reports anything.
    while (!graph.GetEvent(&code, &param)) {
        if (std::chrono::steady_clock::now() > deadline)
            Insane("the graph ran on for " + std::to_string(kRunSeconds.count()) + " s");
        Sleep(5);
    }
    // The graph is stopped before the output is looked for, whichever event ended the loop.
    graph.Stop();
    if (code == EC_COMPLETE && !fs::exists(output))
        Insane("a completed run left no output");
    return code == EC_COMPLETE;
}

bool WriteOverlayAvi(const fs::path& path)
{
    const fs::path output = path.parent_path() / "overlay.avi";
    CAVCAviBurnGraph graph;
    graph.m_itemMask = 0x77FF;
    // A refused clip is a normal result, but a failed build must not leave a file behind. The
    // comma expression reports that and still yields false.
    if (FAILED(graph.Build(path.c_str(), output.c_str(), CLSID_MFTAudioDecoderFilter, "", "Uncompressed", true,
                           true, false)))
        return fs::exists(output) ? (Insane("a failed build left its output"), false) : false;
    return RunToItsEnd(graph, output);
}

bool ExtractSound(const fs::path& path)
{
    const fs::path output = path.parent_path() / "sound.ac3";
    CAVCAudioGraph graph;
    // The same rule as for the overlay AVI: failure is allowed, a leftover output is not.
    if (FAILED(graph.Build(path.c_str(), output.c_str())))
        return fs::exists(output) ? (Insane("a failed build left its output"), false) : false;
    return RunToItsEnd(graph, output);
}

// A clip the export takes: its first read needs 376,000 bytes.
bool WriteExportClip(const fs::path& path)
{
    fixtures::AvchdClipPlan plan;
    plan.video = fixtures::AvchdVideo::Small;
    plan.frames = 36;
    // The null packets alone give 36 * 60 * 188 = 406,080 bytes, which is above the size the first
    // read needs.
    plan.nullPacketsPerFrame = 60;
    plan.mdpm = fixtures::DefaultCameraTable();
    return fixtures::WriteAvchdClip(plan, path).has_value();
}

// Every kind of export of the file.
bool ExportClip(const fs::path& path)
{
    // The callback makes a fresh worker for each mode it is asked for, and null tells the caller
    // that the file could not be opened.
    return exporttest::ExportEveryKind(
        [&](int mode) -> std::unique_ptr<CMetaExportWorker> {
            auto e = std::make_unique<CAVCMetaExport>();
            e->mode = mode;
            e->writeHeader = true;
            if (!e->Open(path.c_str()))
                return nullptr;
            return e;
        },
        path);
}

// Each row pairs a clip writer with one way of reading the clip. The same field is damaged for all
// four, so they differ in the consumer and, for the export, in the size of the clip.
std::vector<HostileReader> AvchdReaders()
{
    // The length of the first video PES packet.
    auto firstVideoLength = [](std::vector<uint8_t>& f) {
        // The explicit length 4 is needed because the literal starts with zero bytes and would
        // otherwise make an empty string. The two-byte PES length follows directly after this
        // start code.
        MaximizeFieldAfter(f, std::string("\x00\x00\x01\xE0", 4), 4, 2);
    };
    return {
        {"AvchdClip", "00001.MTS", WriteClip, firstVideoLength, LoadClip},
        {"AvchdOverlayAvi", "00002.MTS", WriteClip, firstVideoLength, WriteOverlayAvi},
        {"AvchdSound", "00003.MTS", WriteClip, firstVideoLength, ExtractSound},
        {"AvchdExport", "00001.MTS", WriteExportClip, firstVideoLength, ExportClip},
    };
}

} // namespace

KOBU_HOSTILE_INPUT_TESTS(AvchdHostileInputs, AvchdReaders);
