// DV playback as the main window plays a DV AVI: CDVPlayerGraph (AVI demultiplexer, DV splitter,
// DV decoder into the video renderer, the sound to the audio renderer, the camera data through the
// panel filter to the panel renderer), the renderers drawing off screen without a window.
//
//   bench_dv_play [FILE] [--folder=DIR] [--minutes=N] [--seconds=S] [--renderer=K]
//       plays at normal speed (the graph's clock) for S seconds of video (default: the whole file);
//       prints the processor time per second of video and the frames drawn late or dropped
//   bench_dv_play --no-clock [FILE] ...
//       the same graph without a clock, as fast as it goes; prints frames per second
//
// Without FILE a PAL DV AVI of type 1 of N minutes (default 10) is made. Peer of --no-clock
// (bench/run pairs them): ffmpeg -i FILE -f null -

#include "BenchInput.h"
#include "DvBenchFile.h"
#include "core/graph/RendererSetup.h"
#include "core/videofile/VideoFile.h"
#include "dv/DVPlayerGraph.h"
#include "dshow/renderers/VideoRenderer.h"
#include "win32/ProcessorAffinity.h"
#include "win32/Messages.h"

#include "com/ComPtr.h"

#include <QGuiApplication>

#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

namespace fs = std::filesystem;

namespace {

HWND OffscreenWindow()
{
    WNDCLASSEX wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = DefWindowProc;
    wc.lpszClassName = "KobuDvPlayBench";
    RegisterClassEx(&wc);
    return CreateWindowEx(0, "KobuDvPlayBench", "", WS_CHILD, 0, 0, 720, 576, HWND_MESSAGE, nullptr, nullptr, nullptr);
}

double ProcessorSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Waits for the end of the stream (or an error); false on an error.
bool WaitForEnd(CDVPlayerGraph& player, std::chrono::steady_clock::time_point deadline)
{
    while (std::chrono::steady_clock::now() < deadline) {
        LONG code = 0;
        LONG_PTR parameter = 0;
        if (player.GetNotifyEvent(&code, &parameter))
            return code == EC_COMPLETE;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    benchinput::CommandLine args;
    if (!args.Parse(argc, argv, 1, {"--folder", "--minutes", "--seconds", "--renderer", "--no-clock"},
                    "bench_dv_play [--no-clock] [--seconds=S] [--renderer=K] [--folder=DIR] [--minutes=N] [FILE]"))
        return 2;
    const double minutes = args.Number("--minutes", 10), seconds = args.Number("--seconds", 0);
    const bool noClock = args.Has("--no-clock");
    const int renderer = int(args.Number("--renderer", RendererEvr));
    // The panel draws its text with the application's fonts.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QGuiApplication app(argc, argv);
    const auto frames = int64_t(minutes * 60 * 25);
    const fs::path file = benchinput::GivenOrMade(args.file, args.Text("--folder"), "dv_play_bench.avi",
                                                  [&](const fs::path& p) { return dvbench::MakeDvAvi(p, frames); });
    if (file.empty())
        return 1;
    int32_t type = 0;
    {
        CVideoFile probe;
        if (!probe.Open(file.c_str(), false, nullptr, &type)) {
            std::fprintf(stderr, "cannot open %s\n", file.c_str());
            return 1;
        }
    }

    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    int exitCode = 0;
    {
        CDVPlayerGraph player;
        player.m_hVideoWnd = player.m_hPanelWnd = OffscreenWindow();
        if (FAILED(player.Build(file.c_str(), type, renderer, 0, 1, 1, 90, 0, false, 700, 100))) {
            std::fprintf(stderr, "%s\n", player.LastError().c_str());
            return 1;
        }
        int64_t frames = 0;
        player.GetFrameCount(&frames);
        const double total = double(frames) * double(player.FrameDuration()) / 1e7;
        const double played = seconds > 0 && seconds < total ? seconds : total;
        if (noClock) {
            CComQIPtr<IMediaFilter> filter(player.Graph());
            filter->SetSyncSource(nullptr);
        } else if (played < total) {
            CComQIPtr<IMediaSeeking> seeking(player.Graph());
            LONGLONG stop = LONGLONG(played * 1e7);
            seeking->SetPositions(nullptr, AM_SEEKING_NoPositioning, &stop, AM_SEEKING_AbsolutePositioning);
        }
        const double cpu0 = ProcessorSeconds();
        const auto start = std::chrono::steady_clock::now();
        if (FAILED(player.Run())) {
            std::fprintf(stderr, "%s\n", player.LastError().c_str());
            return 1;
        }
        const bool ended = WaitForEnd(player, start + std::chrono::seconds(int64_t(played * 2) + 60));
        const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        const double cpu = ProcessorSeconds() - cpu0;
        player.Stop();
        CComQIPtr<IQualProp> quality(player.VideoRenderer());
        int drawn = 0, dropped = 0, average = 0, deviation = 0;
        if (quality) {
            quality->get_FramesDrawn(&drawn);
            quality->get_FramesDroppedInRenderer(&dropped);
            quality->get_AvgSyncOffset(&average);
            quality->get_DevSyncOffset(&deviation);
        }
        int late = 0;
        if (auto* kobu = dynamic_cast<CKobuVideoRenderer*>(player.VideoRenderer()))
            late = kobu->LateFrames();
        if (noClock) {
            std::printf("%lld frames in %.3f s: %.0f frames/s, %.2f processor s\n", static_cast<long long>(frames),
                        wall, double(frames) / wall, cpu);
        } else {
            std::printf("%.1f s of video in %.1f s on %d cores: %.3f processor s per second of video (%.1f %% of one "
                        "core); frames drawn %d, late %d, dropped %d; sync offset %d ms (deviation %d ms)\n",
                        played, wall, KobuAffinityProcessorCount(), cpu / played, 100.0 * cpu / played, drawn, late,
                        dropped, average, deviation);
        }
        exitCode = ended ? 0 : 1;
    }
    CoUninitialize();
    return exitCode;
}
