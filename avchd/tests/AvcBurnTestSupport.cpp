/*
 * Takes one overlay AVI job from settings to result, calling the job's hooks between the stages of
 * the graph. A failed Build ends it early, with the later result fields left at their defaults.
 */
#include "AvcBurnTestSupport.h"

#include "avchd/AVCAlphaTrans.h"
#include "core/testsupport/OverlayAviRun.h"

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
    // Taken before the early return, so that a failed build still reports its reason.
    r.error = graph.LastError();
    if (FAILED(r.build))
        return r;
    if (job.beforeRun)
        job.beforeRun(graph);
    r.width = graph.Alpha()->OverlayWidth();
    r.height = graph.Alpha()->OverlayHeight();
    r.end = testsupport::RunOverlayAviToEnd(graph);
    r.lost = graph.GetLostFrames();
    if (job.afterRun)
        job.afterRun(graph);
    return r;
}

} // namespace avchdtest
