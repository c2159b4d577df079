/*
 * Prepares recordings with a known camera record per picture group and drives the overlay AVI
 * graph over them. RecordedClip makes the clip with ffmpeg, inserts the records from
 * BurnRecordOfGop and saves it; RunOverlayAvi then builds, runs and sums up the graph, calling the
 * job's hooks between the steps. Clips are cached for the whole process, behind a lock.
 */
#include "PsBurnTestSupport.h"

#include "PsTestSupport.h"
#include "core/codecs/MFTAudioDecoderFilter.h"
#include "fixtures/Tools.h"
#include "core/testsupport/OverlayAviRun.h"

#include <map>
#include <mutex>

namespace pstest {

// Group 75 gets minute 31, second 15 and latitude 35° 15' 30.5", so a burnt-in text can be traced
// to its group.
fixtures::AriRecordValues BurnRecordOfGop(int gop)
{
    fixtures::AriRecordValues v;
    v.second = gop % 60;
    v.minute = 30 + gop / 60;
    v.iris = 180;
    v.shutterValue = 60;
    v.gps = true;
    v.latitude[0] = {35, 1};
    v.latitude[1] = {uint16_t(gop % 60), 1};
    v.latitude[2] = {305, 10};
    v.longitude[0] = {139, 1};
    v.longitude[1] = {45, 1};
    v.longitude[2] = {0, 1};
    v.altitude = {125, 10};
    v.speed = {30, 1};
    v.direction = {90, 1};
    return v;
}

// The name alone is the key: a second call with another plan gets the first clip. A failed clip is
// tried again. References stay valid because a map does not move its elements.
const BurnClip& RecordedClip(const std::string& name, const fixtures::PsClipPlan& plan)
{
    static std::mutex lock;
    static std::map<std::string, BurnClip> clips;
    std::lock_guard<std::mutex> guard(lock);
    BurnClip& clip = clips[name];
    if (clip.made)
        return clip;
    std::string error;
    const auto made = fixtures::PsClip(plan, &error);
    if (!made) {
        ADD_FAILURE() << "ffmpeg: " << error;
        return clip;
    }
    const fixtures::PsBytes bytes = fixtures::InsertCameraRecords(
        fixtures::LoadBytes(*made), [](int gop) { return std::optional<fixtures::AriRecordValues>(BurnRecordOfGop(gop)); },
        &clip.records);
    clip.path = SaveStream("PsBurn-" + name, "MOV001.MOD", bytes);
    clip.made = !clip.path.empty();
    return clip;
}

OverlayAviResult RunOverlayAvi(const std::filesystem::path& clip, const std::filesystem::path& output,
                               const OverlayAviJob& job)
{
    OverlayAviResult r;
    CPSAviBurnGraph graph;
    // Set before setUp, so a job can override it.
    graph.m_dateSource = 2;
    if (job.setUp)
        job.setUp(graph);
    r.build = graph.Build(clip.c_str(), output.c_str(), CLSID_MFTAudioDecoderFilter, "MFT Trans",
                          job.compressor.c_str(), job.audio, job.decodeAc3, job.crop);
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

std::vector<std::filesystem::path> FilesNamed(const std::filesystem::path& folder, const std::string& text)
{
    std::vector<std::filesystem::path> found;
    // With the error code, a missing folder gives an empty list instead of an exception.
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec))
        if (entry.path().filename().string().find(text) != std::string::npos)
            found.push_back(entry.path());
    return found;
}

} // namespace pstest
