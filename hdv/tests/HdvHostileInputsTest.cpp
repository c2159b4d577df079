// The HDV loaders (1080 and 720p), the sound extraction, the overlay AVI and the metadata exports on every hostile file
// of core/testsupport/HostileInputs.h.

#include "HdvTestSupport.h"

#include "com/ComPtr.h"
#include "core/base/VideoFileType.h"
#include "core/export/testsupport/ExportTestOwner.h"
#include "core/testsupport/HostileInputs.h"
#include "fixtures/HdvClipWriter.h"
#include "hdv/HdvItemTexts.h"
#include "hdv/M2TAudioGraph.h"
#include "hdv/M2TAviBurnGraph.h"
#include "hdv/M2TDemultiplexor.h"
#include "hdv/M2TDemultiplexor720.h"
#include "hdv/M2TMetaExport720.h"
#include "win32/Kernel.h"

#include <chrono>
#include <string>

namespace {

// A run that goes on longer is stopped as insane, a little before the harness's own alarm.
constexpr std::chrono::seconds kRunSeconds(testsupport::kHostileSecondsAllowed - 4);

namespace fs = std::filesystem;
using testsupport::HostileReader;
using testsupport::Insane;
using testsupport::MaximizeFieldAfter;

// Stand-in pictures and sound: what is read here is never decoded.
bool WriteClip(const fs::path& path, fixtures::HdvFormat format)
{
    fixtures::HdvClipPlan plan = hdvtest::SyntheticPlan(format);
    plan.frames = 31;
    return fixtures::WriteHdvClip(plan, path).has_value();
}

bool Write1080(const fs::path& path) { return WriteClip(path, fixtures::HdvFormat::Hdv1080i); }
bool Write720(const fs::path& path) { return WriteClip(path, fixtures::HdvFormat::Hdv720p); }

bool LoadClip(const fs::path& path, bool is720)
{
    HdvDemultiplexor* demux = is720 ? static_cast<HdvDemultiplexor*>(new M2TDemultiplexor720())
                                    : static_cast<HdvDemultiplexor*>(new M2TDemultiplexor());
    CComPtr<IBaseFilter> ref(demux);
    int32_t reason = -1;
    demux->Load(path.c_str(), &reason);
    if (reason != HdvLoaded)
        return false;
    const auto size = static_cast<int64_t>(fs::file_size(path));
    if (demux->ClipLength() < 0 || demux->ClipLength() > size)
        Insane("a clip of " + std::to_string(demux->ClipLength()) + " bytes in a file of " + std::to_string(size));
    if (demux->LastGopPosition() < 0 || demux->LastGopPosition() > size)
        Insane("last GOP at " + std::to_string(demux->LastGopPosition()) + " in a file of " + std::to_string(size));
    if (demux->LastGopFrameCount() < 0 || demux->LastGopFrameCount() > size / 188 + 1)
        Insane("last GOP of " + std::to_string(demux->LastGopFrameCount()) + " frames");
    return true;
}

// Runs the extraction to its end: true when it completed; one that runs on for seconds is insane.
bool ExtractSound(const fs::path& path, bool is720)
{
    const fs::path output = path.parent_path() / "sound.wav";
    CM2TAudioGraph graph;
    if (FAILED(graph.Build(path.c_str(), output.c_str(), is720 ? VideoFileHdv720 : VideoFileHdv1080)))
        return fs::exists(output) ? (Insane("a failed build left its output"), false) : false;
    if (FAILED(graph.Run()))
        return false;
    const auto deadline = std::chrono::steady_clock::now() + kRunSeconds;
    LONG code = 0;
    LONG_PTR param = 0;
    while (!graph.GetEvent(&code, &param)) {
        if (std::chrono::steady_clock::now() > deadline)
            Insane("the graph ran on for " + std::to_string(kRunSeconds.count()) + " s");
        Sleep(5);
    }
    graph.Stop();
    if (code == EC_COMPLETE && !fs::exists(output))
        Insane("a completed run left no output");
    return code == EC_COMPLETE;
}

// Runs the overlay AVI to its end, as ExtractSound does: two items read from the packs, the overlay
// cut to them and written uncompressed, so that the frames cost little even in a sanitizer build.
bool BurnOverlay(const fs::path& path, bool is720)
{
    const fs::path output = path.parent_path() / "overlay.avi";
    CM2TAviBurnGraph graph;
    graph.m_itemMask = (1u << HdvItemTimecode) | (1u << HdvItemRecDate);
    if (FAILED(graph.Build(path.c_str(), output.c_str(), "Uncompressed", is720, true, true)))
        return false;
    if (FAILED(graph.Run()))
        return false;
    const auto deadline = std::chrono::steady_clock::now() + kRunSeconds;
    LONG code = 0;
    LONG_PTR param = 0;
    while (!graph.GetEvent(&code, &param)) {
        if (std::chrono::steady_clock::now() > deadline)
            Insane("the overlay ran on for " + std::to_string(kRunSeconds.count()) + " s");
        Sleep(5);
    }
    graph.Stop();
    if (code == EC_COMPLETE && !fs::exists(output))
        Insane("a completed overlay left no output");
    return code == EC_COMPLETE;
}

// Every kind of export of the tape; a tape has no GPS, so the track's turn takes the change table.
bool ExportTape(const fs::path& path, bool is720)
{
    return exporttest::ExportEveryKind(
        [&](int mode) -> std::unique_ptr<CMetaExportWorker> {
            std::unique_ptr<CM2TMetaExport> e =
                is720 ? std::make_unique<CM2TMetaExport720>() : std::make_unique<CM2TMetaExport>();
            e->mode = mode == ExportGpsTrack ? ExportCsvAnyChange : mode;
            e->writeHeader = true;
            if (!e->Open(path.c_str()))
                return nullptr;
            return e;
        },
        path);
}

std::vector<HostileReader> HdvReaders()
{
    // The length of the first video PES packet.
    auto firstVideoLength = [](std::vector<uint8_t>& f) {
        MaximizeFieldAfter(f, std::string("\x00\x00\x01\xE0", 4), 4, 2);
    };
    return {
        {"Hdv1080Clip", "clip.m2t", Write1080, firstVideoLength, [](const fs::path& p) { return LoadClip(p, false); }},
        {"Hdv720Clip", "clip.m2t", Write720, firstVideoLength, [](const fs::path& p) { return LoadClip(p, true); }},
        {"Hdv1080Sound", "clip.m2t", Write1080, firstVideoLength,
         [](const fs::path& p) { return ExtractSound(p, false); }},
        {"Hdv720Sound", "clip.m2t", Write720, firstVideoLength, [](const fs::path& p) { return ExtractSound(p, true); }},
        {"Hdv1080Overlay", "clip.m2t", Write1080, firstVideoLength,
         [](const fs::path& p) { return BurnOverlay(p, false); }},
        {"Hdv720Overlay", "clip.m2t", Write720, firstVideoLength, [](const fs::path& p) { return BurnOverlay(p, true); }},
        {"Hdv1080Export", "clip.m2t", Write1080, firstVideoLength, [](const fs::path& p) { return ExportTape(p, false); }},
        {"Hdv720Export", "clip.m2t", Write720, firstVideoLength, [](const fs::path& p) { return ExportTape(p, true); }},
    };
}

} // namespace

KOBU_HOSTILE_INPUT_TESTS(HdvHostileInputs, HdvReaders);
