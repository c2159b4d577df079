// The HDV burner on every hostile file of core/testsupport/HostileInputs.h: the readers' packs reach
// its grabber, which must read no further than each sample holds, and the run must end.

#include "burnin/M2TBurner.h"

#include "codecs/CodecIds.h"
#include "core/testsupport/HostileInputs.h"
#include "fixtures/HdvClipWriter.h"
#include "win32/Kernel.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

namespace {

namespace fs = std::filesystem;
using testsupport::HostileReader;
using testsupport::Insane;
using testsupport::MaximizeFieldAfter;

// Stand-in pictures and sound: what matters here is read before any decoding.
bool WriteTape(const fs::path& path, fixtures::HdvFormat format)
{
    fixtures::HdvClipPlan plan;
    plan.format = format;
    plan.syntheticPictureBytes = 3000;
    plan.frames = 24;
    plan.gop = 12;
    if (format == fixtures::HdvFormat::Hdv720p) {
        plan.rateNum = 60000;
        plan.rateDen = 1001;
    }
    plan.camera = fixtures::DefaultHdvCameraTable(plan.rateNum, plan.rateDen);
    return fixtures::WriteHdvClip(plan, path).has_value();
}

// Burns the tape into a small uncompressed AVI with its sound: true when the run completed. A run that
// goes on for seconds is insane, and so is a failed one that leaves its output.
bool BurnTape(const fs::path& path, bool is720)
{
    const fs::path output = path.parent_path() / "burned.avi";
    CM2TBurner burner;
    burner.m_nItemMask = 0x71;
    burner.SetAviOutputSize(true, 320, 180);
    BurnInBuildRequest request;
    request.inputPath = path.string();
    request.outputPath = output.string();
    request.decoders = {{CLSID_KobuMpeg2VideoDecoder, "KOBU MPEG-2 Video Decoder"}};
    request.compressorName = "Uncompressed";
    request.outputType = BurnOutAvi;
    request.includeAudio = true;
    request.decodeAudio = true;
    request.hdv720 = is720;
    if (FAILED(burner.BuildGraph(request)) || FAILED(burner.Run()))
        return false;
    std::mutex lock;
    std::condition_variable ended;
    bool done = false;
    std::atomic<bool> overran{false};
    std::thread watchdog([&] {
        std::unique_lock<std::mutex> l(lock);
        if (!ended.wait_for(l, std::chrono::seconds(2 * testsupport::kHostileSecondsAllowed), [&] { return done; })) {
            overran = true;
            burner.m_bAbort = true;
        }
    });
    long code = 0;
    LONG_PTR param = 0;
    const HRESULT waited = burner.WaitForCompletion(nullptr, &code, &param);
    {
        std::lock_guard<std::mutex> l(lock);
        done = true;
    }
    ended.notify_one();
    watchdog.join();
    if (overran)
        Insane("the burner ran on for " + std::to_string(2 * testsupport::kHostileSecondsAllowed) + " s");
    const bool completed = SUCCEEDED(waited) && code == EC_COMPLETE && SUCCEEDED(burner.Stop());
    if (completed && !fs::exists(output))
        Insane("a completed burn left no output");
    return completed;
}

std::vector<HostileReader> BurnerReaders()
{
    // The length of the first video PES packet.
    auto firstVideoLength = [](std::vector<uint8_t>& f) {
        MaximizeFieldAfter(f, std::string("\x00\x00\x01\xE0", 4), 4, 2);
    };
    return {
        {"Hdv1080Burner", "clip.m2t", [](const fs::path& p) { return WriteTape(p, fixtures::HdvFormat::Hdv1080i); },
         firstVideoLength, [](const fs::path& p) { return BurnTape(p, false); }},
        {"Hdv720Burner", "clip.m2t", [](const fs::path& p) { return WriteTape(p, fixtures::HdvFormat::Hdv720p); },
         firstVideoLength, [](const fs::path& p) { return BurnTape(p, true); }},
    };
}

} // namespace

KOBU_HOSTILE_INPUT_TESTS(BurnerHostileInputs, BurnerReaders);
