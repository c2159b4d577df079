#pragma once
// What the HDV demultiplexers' tests share: clips written by the fixture kit into the test's own
// folder (ffmpeg's or stand-in pictures), either demultiplexer in a graph with a recorder on each
// chosen pin run without a clock, and the Meta pin's samples read back.

#include "core/testsupport/DemuxTestGraph.h"
#include "fixtures/HdvClipWriter.h"
#include "hdv/M2TDemultiplexor.h"
#include "hdv/M2TDemultiplexor720.h"

#include <filesystem>
#include <string>
#include <vector>

namespace hdvtest {

using testsupport::Captured;
using testsupport::SampleSink;

// Whether ffmpeg and ffprobe are there to make and judge clips.
bool HaveFfmpeg();

// The clip written into the tests' folder once per name.
const fixtures::HdvClip& Clip(const std::string& name, const fixtures::HdvClipPlan& plan);
// The plans most tests use: two seconds of 1080i at 25 (or 29.97) frames or of 720p at 59.94,
// the default camera table.
fixtures::HdvClipPlan Plan1080(int rateNum = 25, int rateDen = 1);
fixtures::HdvClipPlan Plan720(int rateNum = 60000, int rateDen = 1001);
// Stand-in pictures of the plan's format (no ffmpeg).
fixtures::HdvClipPlan SyntheticPlan(fixtures::HdvFormat format = fixtures::HdvFormat::Hdv1080i);

// The demultiplexer of the format, loaded, in a graph with a recorder on each chosen pin.
class DemuxGraph : public testsupport::DemuxTestGraph {
public:
    explicit DemuxGraph(fixtures::HdvFormat format, bool video = true, bool audio = true, bool meta = true,
                        const CLSID& videoClsid = GUID_NULL)
        : DemuxGraph(format == fixtures::HdvFormat::Hdv720p ? static_cast<HdvDemultiplexor*>(new M2TDemultiplexor720())
                                                            : static_cast<HdvDemultiplexor*>(new M2TDemultiplexor()),
                     video, audio, meta, videoClsid)
    {
    }
    // Loads the file and connects the recorders; the load reason.
    int32_t Load(const std::filesystem::path& path);

    HdvDemultiplexor* demux;

private:
    DemuxGraph(HdvDemultiplexor* d, bool video, bool audio, bool meta, const CLSID& videoClsid)
        : DemuxTestGraph(d, video, audio, meta, videoClsid), demux(d)
    {
    }
};

// A Meta-pin sample read back: its time, header and payload.
struct MetaRecord {
    REFERENCE_TIME time = 0;
    M2TMetaHeader header{};
    std::vector<BYTE> payload;
};
std::vector<MetaRecord> MetaRecords(const std::vector<Captured>& samples);

// The 90 kHz PTS of a sample time of a run that started at the demultiplexer's start frame.
int64_t PtsOfTime(const HdvDemultiplexor& demux, REFERENCE_TIME time);

// The MPEG audio frames of the clip as ffmpeg copies them out.
std::string StreamFrames(const std::filesystem::path& clip);
// ffmpeg's s16le decode of MPEG audio frames (kept under the name in the tests' folder).
std::string Decode(const std::string& frames, const std::string& name);
// The bytes of one frame of the stream.
size_t FrameSize(const std::string& frames);
// The first of the run of the stream's frames whose decode the samples are (tried first at guess,
// else at the run that ends with the stream); -1 for none.
int SpanOf(const std::string& frames, const std::string& samples, const std::string& name, int guess = -1);

} // namespace hdvtest
