#include "HdvBurnTestSupport.h"

#include "fixtures/Tools.h"
#include "win32/Kernel.h"

#include <chrono>

namespace hdvtest {

OverlayAviResult RunOverlayAvi(const std::filesystem::path& clip, const std::filesystem::path& output,
                               const OverlayAviJob& job)
{
    OverlayAviResult r;
    CM2TAviBurnGraph graph;
    if (job.setUp)
        job.setUp(graph);
    r.build = graph.Build(clip.c_str(), output.c_str(), job.compressor.c_str(), job.is720, job.audio, job.crop);
    r.error = graph.LastError();
    if (FAILED(r.build))
        return r;
    if (job.beforeRun)
        job.beforeRun(graph);
    graph.GetDuration(&r.duration);
    r.width = graph.Alpha()->OverlayWidth();
    r.height = graph.Alpha()->OverlayHeight();
    if (FAILED(graph.Run()))
        return r;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    LONG code = 0;
    LONG_PTR param = 0;
    while (std::chrono::steady_clock::now() < deadline) {
        int64_t done = 0;
        if (SUCCEEDED(graph.GetProgress(&done)))
            r.progress.push_back(done);
        if (graph.GetEvent(&code, &param)) {
            r.end = code;
            break;
        }
        Sleep(10);
    }
    graph.Stop();
    int64_t done = 0;
    if (SUCCEEDED(graph.GetProgress(&done)))
        r.progress.push_back(done);
    r.lost = graph.GetLostFrames();
    if (job.afterRun)
        job.afterRun(graph);
    return r;
}

int CountFrames(const std::filesystem::path& path)
{
    const std::string probe = ProbeStream(path, "v:0", "stream=nb_read_frames");
    const size_t at = probe.find("nb_read_frames=");
    return at == std::string::npos ? -1 : std::atoi(probe.c_str() + at + 15);
}

std::string Md5(const std::filesystem::path& path)
{
    const auto r = fixtures::RunProgram({"md5sum", path.string()});
    return r.out.substr(0, 32);
}

} // namespace hdvtest
