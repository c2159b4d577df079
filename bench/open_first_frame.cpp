// Time from the main window's open command (the message a recent file or the command line sends)
// to the first frame on screen: the player's video renderer holds the file's first picture.
//
//   bench_open_first_frame [--runs=N] [FILE]      N opens of FILE (default 10); prints each, then
//                                                 min / median / max in milliseconds
//   bench_open_first_frame make dv|avchd FOLDER   writes the input (a DV AVI of type 1 of about
//                                                 1 GB, or a 1080i AVCHD clip of 20 s) and prints
//                                                 "input: PATH"
//
// Without FILE the DV AVI is made in build/bench (once) and its path printed as "input: PATH".
// Runs on Qt's offscreen platform with a configuration folder of its own. Its peer in bench/run is
// ffmpeg decoding the file's first frame: ffmpeg -v error -i FILE -frames:v 1 -f null -

#include "app/KOBUApp.h"
#include "app/KOBUDlg.h"
#include "fixtures/AvchdClipWriter.h"
#include "fixtures/DvFileWriter.h"
#include "ui/UiTest.h"
#include "core/graph/PlayGraph.h"

#include <QApplication>
#include <QThread>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

fs::path MakeDv(const fs::path& folder)
{
    const fs::path path = folder / "open_first_frame.avi";
    if (fs::exists(path))
        return path;
    std::string error;
    const auto clip = fixtures::FfmpegDvClip(fixtures::DvSystem::Pal, 2.0, "2021-05-06T07:08:09Z", "01:02:03:04",
                                             false, &error);
    if (!clip) {
        std::fprintf(stderr, "ffmpeg: %s\n", error.c_str());
        return {};
    }
    const auto frames = fixtures::ReadDvFrames(*clip, fixtures::DvSystem::Pal);
    fixtures::DvFileOptions options;
    options.container = fixtures::DvContainer::Avi1;
    options.index = fixtures::DvAviIndex::OpenDml;
    const int64_t count = int64_t(1024) * 1024 * 1024 / 144000;
    if (frames.empty() ||
        !fixtures::WriteDvFile(
            path, fixtures::DvSystem::Pal, count,
            [&](int64_t n, std::vector<uint8_t>& frame) { frame = frames[size_t(n) % frames.size()]; }, options,
            &error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return {};
    }
    return path;
}

fs::path MakeAvchd(const fs::path& folder)
{
    const fs::path path = folder / "open_first_frame.mts";
    if (fs::exists(path))
        return path;
    fixtures::AvchdClipPlan plan;
    plan.frames = 60;
    plan.gop = 15;
    plan.repeat = 10;   // 600 pictures: 20 s of 1080i
    plan.mdpm = fixtures::DefaultCameraTable();
    std::string error;
    if (!fixtures::WriteAvchdClip(plan, path, &error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return {};
    }
    return path;
}

bool FirstFrameShown(CKOBUDlg& dlg)
{
    BITMAPINFOHEADER header{};
    BYTE* image = nullptr;
    HRESULT hr = E_FAIL;
    if (CPlayGraph* player = dlg.Player())
        hr = player->GetCurrentImage(&header, &image);
    if (SUCCEEDED(hr) && image) {
        CoTaskMemFree(image);
        return true;
    }
    return false;
}

int Measure(const std::string& file, int runs)
{
    CKOBUApp app;
    app.SetAppName("KOBU Pro 7");
    app.SetRegistryKey("KOBU");
    std::vector<double> times;
    int failures = 0;
    {
        CKOBUDlg dlg;
        app.m_pMainWnd = &dlg;
        KobuOnNextModal([&](HWND) {
            for (int i = 0; i < runs; ++i) {
                const auto start = Clock::now();
                dlg.SendMessage(WM_OPEN_PATH, 0, reinterpret_cast<LPARAM>(file.c_str()));
                bool shown = false;
                while (!(shown = FirstFrameShown(dlg)) && Clock::now() - start < std::chrono::seconds(10)) {
                    KobuUiPump(1);
                    QThread::usleep(200);
                }
                const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
                if (!shown) {
                    ++failures;
                    std::fprintf(stderr, "run %d: no frame after %.0f ms\n", i + 1, ms);
                } else {
                    times.push_back(ms);
                    std::printf("run %d: %.1f ms\n", i + 1, ms);
                }
                dlg.OnFileClose();
            }
            dlg.EndDialog(IDOK);
        });
        dlg.DoModal();
        app.m_pMainWnd = nullptr;
    }
    if (times.empty())
        return 1;
    std::sort(times.begin(), times.end());
    std::printf("open to first frame, %zu runs: min %.1f ms, median %.1f ms, max %.1f ms\n", times.size(), times.front(),
                times[times.size() / 2], times.back());
    return failures ? 1 : 0;
}

fs::path BenchFolder(const char* argv0)
{
    // The program lives in build/bench.
    return fs::absolute(fs::path(argv0)).parent_path();
}

} // namespace

int main(int argc, char** argv)
{
    int runs = 10;
    std::string file;
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() == 3 && args[0] == "make") {
        const fs::path made = args[1] == "avchd" ? MakeAvchd(args[2]) : MakeDv(args[2]);
        if (made.empty())
            return 1;
        std::printf("input: %s\n", made.c_str());
        return 0;
    }
    for (const std::string& a : args) {
        if (a.rfind("--runs=", 0) == 0)
            runs = std::max(1, std::atoi(a.c_str() + 7));
        else
            file = a;
    }
    if (file.empty()) {
        const fs::path made = MakeDv(BenchFolder(argv[0]));
        if (made.empty())
            return 1;
        file = made.string();
        std::printf("input: %s\n", file.c_str());
    }
    const std::string config = (fs::temp_directory_path() / ("kobu-open-bench-" + std::to_string(getpid()))).string();
    fs::create_directories(config);
    setenv("KOBU_CONFIG_DIR", config.c_str(), 1);
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    int result;
    {
        QApplication qt(argc, argv);
        result = Measure(file, runs);
    }
    fs::remove_all(config);
    return result;
}
