// The DV AVI splitter as a command, whole process: a DV AVI cut at its time-code breaks into one
// file per scene.
//
//   bench_dv_split [FILE] [--out=DIR] [--folder=DIR] [--megabytes=N]
//       splits FILE into DIR (default: FILE.split), emptied first; prints MB/s and the files made
//
// Without FILE a PAL DV AVI of type 2 of about N MB (default 2048) is made, a scene every 30 s (its
// time code jumps by an hour). Peers (bench/run pairs them): cat FILE > OUT; ffmpeg's segment muxer
// every 30 s.

#include "BenchInput.h"
#include "DvBenchFile.h"
#include "capture/split/DVSplitter.h"
#include "fixtures/DvFrameWriter.h"

#include "win32/Messages.h"

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr int kSceneFrames = 750;   // 30 s of PAL
constexpr UINT kNotice = WM_APP + 6;

CDVSplitter* g_splitter = nullptr;
bool g_finished = false;
HRESULT g_result = S_OK;

LRESULT CALLBACK NoticeProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == kNotice && g_splitter && !g_finished) {
        bool finished = false;
        const HRESULT hr = g_splitter->OnGraphNotify(lParam, &finished);
        if (FAILED(hr))
            g_result = hr;
        g_finished = finished;
        return 0;
    }
    return DefWindowProc(hwnd, message, wParam, lParam);
}

bool MakeInput(const fs::path& path, int64_t frames)
{
    std::string error;
    const auto pictures = dvbench::ClipFrames("01:00:00:00");
    if (pictures.empty())
        return false;
    const auto frameOf = [&](int64_t n, std::vector<uint8_t>& frame) {
        frame = pictures[size_t(n) % pictures.size()];
        const int64_t scene = n / kSceneFrames;
        fixtures::WriteDvPacks(frame.data(), fixtures::RecordingFrame(fixtures::DvSystem::Pal, n % kSceneFrames,
                                                                      {int(scene % 24), 0, 0, 0}, 2021, 5, 6,
                                                                      int(scene % 24), 0, 0));
    };
    fixtures::DvFileOptions options;
    options.container = fixtures::DvContainer::Avi2;
    options.index = fixtures::DvAviIndex::OpenDml;
    if (!fixtures::WriteDvFile(path, fixtures::DvSystem::Pal, frames, frameOf, options, &error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    benchinput::CommandLine args;
    if (!args.Parse(argc, argv, 1, {"--out", "--folder", "--megabytes"},
                    "bench_dv_split [--out=DIR] [--folder=DIR] [--megabytes=N] [FILE]"))
        return 2;
    const double megabytes = args.Number("--megabytes", 2048);
    const auto frames = int64_t(megabytes * 1024 * 1024 / 144000);
    const fs::path file = benchinput::GivenOrMade(args.file, args.Text("--folder"), "dv_split_bench.avi",
                                                  [&](const fs::path& p) { return MakeInput(p, frames); });
    if (file.empty())
        return 1;
    const fs::path out = args.Text("--out", file.string() + ".split");
    std::error_code ec;
    fs::remove_all(out, ec);
    fs::create_directories(out, ec);

    WNDCLASS wc{};
    wc.lpfnWndProc = NoticeProc;
    wc.lpszClassName = "KobuSplitBench";
    RegisterClass(&wc);
    HWND window = CreateWindow("KobuSplitBench", "", 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);

    const auto start = std::chrono::steady_clock::now();
    CDVSplitter splitter;
    g_splitter = &splitter;
    splitter.SetOptions(1, 1, 1, 0, 90);
    splitter.m_hNotifyWnd = window;
    splitter.m_uNotifyMsg = kNotice;
    HRESULT hr = splitter.Split(file.c_str(), (out / "clip.avi").c_str());
    if (SUCCEEDED(hr))
        hr = splitter.Run();
    while (SUCCEEDED(hr) && !g_finished && SUCCEEDED(g_result)) {
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 100, QS_ALLINPUT);
        MSG msg;
        while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE))
            DispatchMessage(&msg);
    }
    if (SUCCEEDED(hr))
        hr = g_result;
    if (FAILED(hr)) {
        std::fprintf(stderr, "split failed (0x%08x): %s\n", unsigned(hr), splitter.m_szError);
        return 1;
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double mb = double(fs::file_size(file)) / (1024.0 * 1024.0);
    std::printf("%.0f MB in %.3f s: %.0f MB/s, %zu files\n", mb, seconds, mb / seconds,
                splitter.GetOutputFiles().size());
    g_splitter = nullptr;
    DestroyWindow(window);
    return 0;
}
