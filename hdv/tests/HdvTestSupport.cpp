#include "HdvTestSupport.h"

#include "fixtures/Tools.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <mutex>

namespace hdvtest {

bool HaveFfmpeg() { return fixtures::HaveProgram("ffmpeg") && fixtures::HaveProgram("ffprobe"); }

const fixtures::HdvClip& Clip(const std::string& name, const fixtures::HdvClipPlan& plan)
{
    static std::map<std::string, fixtures::HdvClip> clips;
    static std::mutex lock;
    std::lock_guard<std::mutex> guard(lock);
    auto it = clips.find(name);
    if (it != clips.end())
        return it->second;
    static const std::filesystem::path dir = fixtures::ScratchDir("hdv");
    std::string error;
    auto clip = fixtures::WriteHdvClip(plan, dir / (name + ".m2t"), &error);
    if (!clip) {
        ADD_FAILURE() << "clip " << name << ": " << error;
        clip = fixtures::HdvClip{};
    }
    return clips.emplace(name, std::move(*clip)).first->second;
}

fixtures::HdvClipPlan Plan1080(int rateNum, int rateDen)
{
    fixtures::HdvClipPlan plan;
    plan.format = fixtures::HdvFormat::Hdv1080i;
    plan.rateNum = rateNum;
    plan.rateDen = rateDen;
    plan.frames = 49;
    plan.camera = fixtures::DefaultHdvCameraTable(rateNum, rateDen, rateDen == 1001);
    return plan;
}

fixtures::HdvClipPlan Plan720(int rateNum, int rateDen)
{
    fixtures::HdvClipPlan plan;
    plan.format = fixtures::HdvFormat::Hdv720p;
    plan.rateNum = rateNum;
    plan.rateDen = rateDen;
    plan.frames = 61;
    plan.gop = 12;
    plan.camera = fixtures::DefaultHdvCameraTable(rateNum, rateDen, rateDen == 1001);
    return plan;
}

fixtures::HdvClipPlan SyntheticPlan(fixtures::HdvFormat format)
{
    fixtures::HdvClipPlan plan;
    plan.format = format;
    plan.syntheticPictureBytes = 3000;
    plan.frames = 46;
    if (format == fixtures::HdvFormat::Hdv720p) {
        plan.rateNum = 60000;
        plan.rateDen = 1001;
        plan.gop = 12;
    }
    plan.camera = fixtures::DefaultHdvCameraTable(plan.rateNum, plan.rateDen);
    return plan;
}

int32_t DemuxGraph::Load(const std::filesystem::path& path)
{
    int32_t reason = -1;
    demux->Load(path.c_str(), &reason);
    if (reason == HdvLoaded)
        Connect("M2T Reader");
    return reason;
}

std::vector<MetaRecord> MetaRecords(const std::vector<Captured>& samples)
{
    std::vector<MetaRecord> records;
    for (const Captured& c : samples) {
        MetaRecord r;
        r.time = c.start;
        r.header = ReadM2TMetaHeader(c.data.data(), int32_t(c.data.size()));
        if (c.data.size() > size_t(kM2TMetaHeaderBytes))
            r.payload.assign(c.data.begin() + kM2TMetaHeaderBytes, c.data.end());
        records.push_back(std::move(r));
    }
    return records;
}

int64_t PtsOfTime(const HdvDemultiplexor& demux, REFERENCE_TIME time)
{
    // The times were divided down to 100 ns: rounding to the nearest tick undoes it.
    const int64_t ticks = (time * 9 + (time < 0 ? -500 : 500)) / 1000;
    return ticks + int64_t(demux.FrameIndex()) * demux.FrameDuration() + demux.GopFirstPts();
}

} // namespace hdvtest
