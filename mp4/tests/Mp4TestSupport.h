#pragma once
// What the MP4/MOV family's tests share: the clips they play (ffmpeg-made pictures and sound, box-
// writer metadata tracks), the demultiplexer behind the file source with a recorder on each pin,
// optionally through the installed video decoder, run without a clock; ffprobe's view of the frames.

#include "com/ComPtr.h"
#include "core/testsupport/DemuxTestGraph.h"
#include "fixtures/GpsFixtures.h"
#include "mp4/Mpeg4Demultiplexor.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace mp4play {

// An ffmpeg-made clip of this family's tests by name (see Mp4TestSupport.cpp for the list).
std::optional<std::filesystem::path> Clip(const std::string& name);
std::vector<std::string> ClipNames();

// A camera clip: the H.264 pictures of an ffmpeg clip (25 fps, 1 s, B pictures) with the given
// metadata tracks (and movie boxes) beside them, written box by box into the test's scratch folder.
std::optional<std::filesystem::path> CameraClip(const std::string& name, std::vector<fixtures::Mp4TrackSpec> extra,
                                                std::vector<fixtures::Mp4Box> moovBoxes = {}, int rotation = 0);
// The same pictures with the track turned by 90, 180 or 270 degrees (the track header's matrix).
std::optional<std::filesystem::path> RotatedClip(int degrees);

// The demultiplexer connected to the file; each output pin to a recorder, the video pin through
// the installed decoder of its kind when decode is set.
struct DemuxGraph {
    explicit DemuxGraph(const std::filesystem::path& path, bool decode = false);
    ~DemuxGraph();
    HRESULT built = E_FAIL;
    CComPtr<IGraphBuilder> graph;
    CComPtr<IMediaControl> control;
    CComPtr<IMediaEventEx> events;
    CComPtr<IMediaSeeking> seeking;
    Mpeg4Demultiplexor* demux = nullptr;
    CComPtr<IBaseFilter> demuxRef;
    // One recorder per output pin, in pin order; null for pins left unconnected.
    std::vector<testsupport::SampleSink*> sinks;
    std::vector<CComPtr<IBaseFilter>> sinkRefs;
    testsupport::SampleSink* video = nullptr;
    testsupport::SampleSink* meta = nullptr;
    std::vector<testsupport::SampleSink*> audio;

    // Runs until every recorder has its end of stream; the event codes seen.
    std::vector<LONG> RunToEnd(LONG timeoutMs = 60000);
    void Pause();
    void Stop();
    void ClearRecorders();
};

// ffprobe's video frames: presentation times in 100 ns (best effort), in presentation order.
std::vector<int64_t> FfprobeFrameTimes(const std::filesystem::path& path);
// The 100-ns times of a recorder's samples.
std::vector<int64_t> StartTimes(const std::vector<testsupport::Captured>& samples);
// The Meta pin's records.
std::vector<Mp4MetaSample> MetaSamples(const std::vector<testsupport::Captured>& samples);

} // namespace mp4play
