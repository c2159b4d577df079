// Sound extraction of the HDV, program-stream and MP4 families as a command, whole process, to pair
// with ffmpeg doing the same (bench/run sound-extract):
//
//   bench_sound_extract --kind=hdv|ps|mp4|mp4-dump FILE --out=OUT
//       hdv: the MPEG audio decoded into a WAV    (peer: ffmpeg -map 0:a -c:a pcm_s16le -f wav)
//       ps:  the AC-3 as stored                   (peer: ffmpeg -map 0:a -c copy -f ac3)
//       mp4: the AAC as ADTS                      (peer: ffmpeg -map 0:a -c copy -f adts)
//       mp4-dump: the same through the batch's graph-less dump
//   prints MB/s of the input and the peak memory
//
// The inputs are those of bench_hdv_demux, bench_ps_demux and bench_mp4_demux.

#include "BenchInput.h"
#include "DemuxBench.h"

#include "dshow/base/DShow.h"
#include "core/base/FileHelpers.h"
#include "core/base/VideoFileType.h"
#include "hdv/M2TAudioGraph.h"
#include "mp4/MP4AudioGraph.h"
#include "mp4/MP4RawAudioJob.h"
#include "mpegps/PSAudioGraph.h"

#include <chrono>
#include <cstdio>
#include <thread>

namespace fs = std::filesystem;

namespace {

// Runs a built graph to its end event; the event code.
template <class Graph, class Wait>
LONG RunToEnd(Graph& graph, Wait wait)
{
    if (FAILED(graph.Run()))
        return 0;
    const LONG code = wait();
    graph.Stop();
    return code;
}

template <class Graph>
LONG PollEvents(Graph& graph)
{
    LONG code = 0;
    LONG_PTR param = 0;
    while (!graph.GetEvent(&code, &param))
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    return code;
}

} // namespace

int main(int argc, char** argv)
{
    benchinput::CommandLine args;
    const char* usage = "bench_sound_extract --kind=hdv|ps|mp4|mp4-dump --out=OUT FILE";
    if (!args.Parse(argc, argv, 1, {"--kind", "--out"}, usage))
        return 2;
    const std::string kind = args.Text("--kind"), out = args.Text("--out");
    if (args.file.empty() || out.empty() || (kind != "hdv" && kind != "ps" && kind != "mp4" && kind != "mp4-dump")) {
        std::fprintf(stderr, "usage: %s\n", usage);
        return 2;
    }
    const std::string file = args.file.string();
    const auto start = std::chrono::steady_clock::now();
    LONG code = 0;
    std::string error;
    if (kind == "hdv") {
        CM2TAudioGraph graph;
        if (FAILED(graph.Build(file.c_str(), out.c_str(), VideoFileHdv1080)))
            error = graph.LastError();
        else
            code = RunToEnd(graph, [&] { return PollEvents(graph); });
    } else if (kind == "ps") {
        CPSAudioGraph graph;
        if (FAILED(graph.Build(file.c_str(), out.c_str())))
            error = graph.LastError();
        else
            code = RunToEnd(graph, [&] { return PollEvents(graph); });
    } else if (kind == "mp4-dump") {
        CMP4RawAudioJob job;
        if (!job.Open(file.c_str()) || !(job.outputFile = CreateWriteFile(out.c_str())) || !job.Start()) {
            error = job.LastError().empty() ? "the dump did not start" : job.LastError();
        } else {
            while (job.IsRunning())
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            code = job.GetStatus(nullptr, nullptr) == ExportErrorNone ? EC_COMPLETE : 0;
        }
    } else {
        CMP4AudioGraph graph;
        if (FAILED(graph.Build(file.c_str(), out.c_str())))
            error = graph.LastError();
        else
            code = RunToEnd(graph, [&] {
                LONG c = 0;
                graph.MediaEvent()->WaitForCompletion(INFINITE, &c);
                return c;
            });
    }
    if (!error.empty()) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double mb = double(fs::file_size(args.file)) / 1048576.0;
    std::printf("%.0f MB in %.2f s: %.0f MB/s, peak %.1f MB\n", mb, seconds, mb / seconds,
                demuxbench::PeakMegabytes());
    return code == EC_COMPLETE ? 0 : 1;
}
