#include "AvcBurnTestSupport.h"

#include "avchd/AVCAlphaTrans.h"
#include "win32/Kernel.h"

#include <chrono>

namespace avchdtest {

OverlayAviResult RunOverlayAvi(const std::filesystem::path& clip, const std::filesystem::path& output,
                               const OverlayAviJob& job)
{
    OverlayAviResult r;
    CAVCAviBurnGraph graph;
    if (job.setUp)
        job.setUp(graph);
    r.build = graph.Build(clip.c_str(), output.c_str(), CLSID_MFTAudioDecoderFilter, "MFT Trans",
                          job.compressor.c_str(), job.audio, job.audioAsPcm, job.crop);
    r.error = graph.LastError();
    if (FAILED(r.build))
        return r;
    if (job.beforeRun)
        job.beforeRun(graph);
    r.width = graph.Alpha()->OverlayWidth();
    r.height = graph.Alpha()->OverlayHeight();
    if (FAILED(graph.Run()))
        return r;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    LONG code = 0;
    LONG_PTR param = 0;
    while (std::chrono::steady_clock::now() < deadline) {
        if (graph.GetEvent(&code, &param)) {
            r.end = code;
            break;
        }
        Sleep(10);
    }
    graph.Stop();
    r.lost = graph.GetLostFrames();
    if (job.afterRun)
        job.afterRun(graph);
    return r;
}

} // namespace avchdtest
