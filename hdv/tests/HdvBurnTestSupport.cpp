/*
 * Builds an overlay AVI graph for a clip, runs it to its end and gathers what the tests check into
 * one result. The job's hooks run in a fixed order: before Build, between Build and the run, and
 * after the run while the graph still exists. A failed Build returns early with its code and error
 * text.
 */
#include "HdvBurnTestSupport.h"

#include "fixtures/Tools.h"
#include "core/testsupport/OverlayAviRun.h"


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
    // Read after beforeRun, since a range set there decides the duration.
    graph.GetDuration(&r.duration);
    r.width = graph.Alpha()->OverlayWidth();
    r.height = graph.Alpha()->OverlayHeight();
    r.end = testsupport::RunOverlayAviToEnd(graph, &r.progress);
    r.lost = graph.GetLostFrames();
    if (job.afterRun)
        job.afterRun(graph);
    return r;
}

std::string Md5(const std::filesystem::path& path)
{
    const auto r = fixtures::RunProgram({"md5sum", path.string()});
    // md5sum prints its 32 hex digits first, then the file name; empty output gives an empty
    // string.
    return r.out.substr(0, 32);
}

} // namespace hdvtest
