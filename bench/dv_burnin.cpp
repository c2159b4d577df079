// The DV burn-in as a command for bench/run-dv-burnin, paired there with ffmpeg drawing text and
// encoding DV again:
//
//   bench_dv_burnin burn FILE OUT         burns date, time and time code into every frame of the DV
//                                         AVI, into the new file OUT; prints frames per second
//
// Peer: ffmpeg -i FILE -vf drawtext=... -c:v dvvideo -c:a copy OUT.avi   (see bench/run-dv-burnin).
// The input comes from bench_dv_sources make.

#include "dv/DVBurnInGraph.h"
#include "dv/DvBurnInOverlay.h"

#include "win32/Kernel.h"

#include <QGuiApplication>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

namespace {

int Burn(const char* path, const char* out)
{
    CDVBurnInGraph graph;
    graph.Overlay().SetItems((1u << DvSlotTimecode) | (1u << DvSlotRecTime) | (1u << DvSlotRecDate), false);
    graph.Overlay().SetOpacity(100, 0, 0, false);
    // The clips bench_dv_sources makes carry no recording date: frame 0 is given one.
    SYSTEMTIME base{2021, 5, 4, 6, 7, 8, 9, 0};
    FILETIME ft{};
    SystemTimeToFileTime(&base, &ft);
    graph.Overlay().SetBaseTime(int64_t{ft.dwHighDateTime} << 32 | ft.dwLowDateTime);
    if (FAILED(graph.Build(path, out, nullptr))) {
        std::fprintf(stderr, "%s\n", graph.GetErrorText().c_str());
        return 1;
    }
    graph.SetFrameRange(-1, -1);
    const auto start = std::chrono::steady_clock::now();
    if (FAILED(graph.Run()))
        return 1;
    LONG code = 0;
    LONG_PTR param = 0;
    while (!graph.CheckCompletion(&code, &param))
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    graph.Stop();
    const auto frames = graph.GetFrameCount();
    std::printf("%lld frames in %.3f s: %.0f frames/s\n", static_cast<long long>(frames), seconds,
                double(frames) / seconds);
    return code == EC_COMPLETE ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    const std::string command = argc > 1 ? argv[1] : "";
    if (command == "burn" && argc >= 4) {
        // The overlay draws its text with the application's fonts.
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
        QGuiApplication app(argc, argv);
        return Burn(argv[2], argv[3]);
    }
    std::fprintf(stderr, "usage: %s burn FILE OUT\n", argv[0]);
    return 2;
}
