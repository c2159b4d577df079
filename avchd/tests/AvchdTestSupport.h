#pragma once
// What the AVCHD demultiplexer's tests share: clips written by the fixture kit into the test's own
// folder, a renderer that records every sample it receives, a graph of the demultiplexer and
// three recorders run without a clock, and ffprobe's view of a clip.

#include "avchd/AvcDemultiplexor.h"
#include "com/ComPtr.h"
#include "core/testsupport/DemuxTestGraph.h"
#include "dshow/base/DShow.h"
#include "fixtures/AvchdClipWriter.h"

#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace avchdtest {

using testsupport::Captured;
using testsupport::FfprobeFramePts;
using testsupport::SampleSink;

// The demultiplexer in a graph with a recorder on each of the chosen pins.
class DemuxGraph : public testsupport::DemuxTestGraph {
public:
    // videoClsid: the class id the video recorder answers (a decoder the demultiplexer knows).
    explicit DemuxGraph(bool video = true, bool audio = true, bool meta = true, const CLSID& videoClsid = GUID_NULL)
        : DemuxGraph(new AVCDemultiplexor(), video, audio, meta, videoClsid)
    {
    }

    // Loads the clip and connects the recorders; the load reason.
    int32_t Load(const std::filesystem::path& path, bool pcmOutput = false);

    AVCDemultiplexor* demux;

private:
    DemuxGraph(AVCDemultiplexor* d, bool video, bool audio, bool meta, const CLSID& videoClsid)
        : DemuxTestGraph(d, video, audio, meta, videoClsid), demux(d)
    {
    }
};

// Whether ffmpeg and ffprobe are there to make and judge clips.
bool HaveFfmpeg();

// The clip written into the test's own folder (ffmpeg's pictures are cached between runs).
const fixtures::AvchdClip& Clip(const std::string& name, const fixtures::AvchdClipPlan& plan);

// The meta samples as records: raw PTS and the list of each.
struct MetaRecord {
    REFERENCE_TIME time = 0;
    int64_t rawPts = 0;
    int64_t position = 0;
    int32_t pictureType = 0;
    int32_t picturesSinceI = 0;
    int32_t pastStop = 0;
    std::vector<fixtures::MdpmEntry> entries;
};
std::vector<MetaRecord> MetaRecords(const std::vector<Captured>& samples);

// The raw PTS of the first camera record at or after the start frame (time 0 on): the frame the
// run starts with. -1 when there is none.
int64_t FirstShownPts(const std::vector<MetaRecord>& records);

// The ffmpeg clips of each picture structure and packet layout the tests play.
struct ClipCase {
    const char* name;
    fixtures::AvchdVideo video;
    int packetSize;
    size_t junk;
    int bFrames;
    bool openGop;
};
inline const ClipCase kFfmpegClips[] = {
    {"mbaff192", fixtures::AvchdVideo::Mbaff1080i, 192, 0, 2, false},
    {"fields188", fixtures::AvchdVideo::Fields1080i, 188, 0, 2, false},
    {"progressive192junk", fixtures::AvchdVideo::Progressive1080p, 192, 150, 0, false},
    {"hdv1440open188junk", fixtures::AvchdVideo::Mbaff1440x1080i, 188, 100, 2, true},
};
// The clip of a case, with the default camera table.
const fixtures::AvchdClip& Clip(const ClipCase& c);

// A plan of a small clip that loads quickly.
fixtures::AvchdClipPlan SmallPlan(int packetSize = 192);

// Streams of stand-in access units (delimiter, parameter sets, camera data and a slice of filler
// bytes) for what the loader and the GOP index read without decoding.
enum class SyntheticAudio { None, Ac3, Lpcm6Channels, Ac3BeforeVideoOnly };
struct SyntheticPlan {
    int packetSize = 188;
    int gops = 3;
    int gopFrames = 15;
    int bFrames = 0;                 // B pictures after each reference
    int unitBytes = 3000;            // elementary-stream bytes of each access unit
    bool sequenceHeader = true;      // SPS and PPS in every I unit
    bool sequenceAfterSlice = false; // ... but behind its slice
    bool delimiters = true;
    SyntheticAudio audio = SyntheticAudio::Ac3;
    int64_t firstPts = 90000;
    // Elementary-stream bytes of unit n (decoding order) when set, else unitBytes.
    std::function<int(int)> bytesOf;
    std::function<std::vector<fixtures::MdpmEntry>(int)> mdpm;   // by decoding order
};
struct SyntheticUnit {
    int64_t position = 0;
    int64_t pts = 0;
    int type = 0;
    int display = 0;
};
std::vector<SyntheticUnit> WriteSynthetic(const SyntheticPlan& plan, const std::filesystem::path& path);

} // namespace avchdtest
