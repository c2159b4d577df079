// Program streams that ffmpeg made, with camera records put in front of every GOP: the reader's
// pictures, time stamps, GOP counts and payloads agree with what ffmpeg and ffprobe read, and every
// picture carries the record of its table.

#include "PsTestSupport.h"

#include "fixtures/Tools.h"
#include "mpegps/AriDataRecord.h"
#include "mpegps/PSDemuxOutputPin.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <sstream>

using namespace fixtures;
using namespace pstest;

namespace {

struct ClipCase {
    const char* name;
    PsClipPlan plan;
    int32_t aspectX, aspectY;   // display aspect
};

const ClipCase kClips[] = {
    {"pal43ac3", {720, 576, "25", "4:3", "ac3"}, 4, 3},
    {"ntsc169mp2", {720, 480, "30000/1001", "16:9", "mp2"}, 16, 9},
    {"pal169lpcm", {720, 576, "25", "16:9", "pcm_dvd"}, 16, 9},
    {"ntsc43lpcm", {720, 480, "30000/1001", "4:3", "pcm_dvd"}, 4, 3},
};

void PrintTo(const ClipCase& c, std::ostream* os) { *os << c.name; }

AriRecordValues RecordOfGop(int gop)
{
    AriRecordValues v;
    v.minute = gop / 60;
    v.second = gop % 60;
    v.iris = uint16_t(160 + gop);
    v.gain = int8_t(gop - 3);
    v.gps = gop % 2 == 1;
    v.latitude[0] = {35, 1};
    v.latitude[1] = {uint16_t(gop), 1};
    v.latitude[2] = {0, 1};
    v.longitude[0] = {139, 1};
    v.longitude[1] = {0, 1};
    v.longitude[2] = {0, 1};
    return v;
}

// ffmpeg's program-stream writer stamps only the first picture that starts in a packet, so a clip may
// hold a picture without a time stamp (which one follows the encoder's thread count).
constexpr int64_t kNoPts = INT64_MIN;

struct Probed {
    std::vector<int64_t> pts;     // kNoPts where ffprobe has none
    std::vector<int> gopFrames;   // frames from each I picture to the next, display order
};

Probed ProbeFrames(const std::filesystem::path& path)
{
    Probed p;
    const ProgramResult r = RunProgram({"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                                        "frame=pts,pict_type", "-of", "csv=p=0", path.string()});
    std::istringstream in(r.out);
    std::string line;
    while (std::getline(in, line)) {
        const size_t comma = line.find(',');
        if (comma == std::string::npos)
            continue;
        const std::string pts = line.substr(0, comma);
        p.pts.push_back(pts == "N/A" ? kNoPts : std::stoll(pts));
        if (line.substr(comma + 1, 1) == "I")
            p.gopFrames.push_back(0);
        if (!p.gopFrames.empty())
            ++p.gopFrames.back();
    }
    return p;
}

std::vector<BYTE> FfmpegCopy(const std::filesystem::path& path, const std::vector<std::string>& output)
{
    const std::filesystem::path out = path.parent_path() / "copy.out";
    std::vector<std::string> args = {"ffmpeg", "-v", "error", "-y", "-i", path.string()};
    args.insert(args.end(), output.begin(), output.end());
    args.push_back(out.string());
    if (RunProgram(args).exitCode != 0)
        return {};
    return LoadBytes(out);
}

class PsFfmpegStreamGraph : public testing::TestWithParam<ClipCase> {};

TEST_P(PsFfmpegStreamGraph, AgreesWithFfmpegAndCarriesTheRecords)
{
    const ClipCase& c = GetParam();
    if (!HaveProgram("ffmpeg") || !HaveProgram("ffprobe"))
        GTEST_SKIP() << "no ffmpeg";
    std::string error;
    const auto clip = PsClip(c.plan, &error);
    ASSERT_TRUE(clip) << error;
    std::vector<PsRecordPlacement> placed;
    const PsBytes bytes = InsertCameraRecords(LoadBytes(*clip), RecordOfGop, &placed);
    const auto path = SaveStream(std::string("ps-ffmpeg-") + c.name, "clip.MOD", bytes);
    ASSERT_GE(placed.size(), size_t(3));

    DemuxGraph g;
    ASSERT_EQ(PsLoaded, g.Load(path));
    PSDemultiplexor& d = *g.demux;
    EXPECT_TRUE(d.HasCameraRecords());

    // The video type carries the sequence header and the display aspect.
    const CMediaType& type = d.Pin(PSDemultiplexor::VideoPin)->OutputType();
    const auto* info = reinterpret_cast<const MPEG2VIDEOINFO*>(type.Format());
    EXPECT_EQ(DWORD(c.aspectX), info->hdr.dwPictAspectRatioX);
    EXPECT_EQ(DWORD(c.aspectY), info->hdr.dwPictAspectRatioY);
    EXPECT_EQ(d.VideoParams().header.size(), info->cbSequenceHeader);
    EXPECT_EQ(c.plan.width, info->hdr.bmiHeader.biWidth);

    // GOP frame counts as ffprobe counts them (the last GOP one less).
    const Probed probed = ProbeFrames(path);
    ASSERT_EQ(probed.gopFrames.size(), placed.size());
    std::vector<int> counts;
    for (size_t k = 0; k < placed.size(); ++k) {
        PsGopInfo gop;
        counts.push_back(d.ScanGop(placed[k].position + 2048, &gop));
    }
    for (size_t k = 0; k + 1 < counts.size(); ++k)
        EXPECT_EQ(probed.gopFrames[k], counts[k]) << "GOP " << k;
    EXPECT_EQ(probed.gopFrames.back() - 1, d.LastGopFrameCount());

    g.Run();
    // One Meta sample per picture, in display order, with ffprobe's time stamps.
    const std::vector<MetaRecord> meta = MetaRecords(g.sinks[2]->Samples());
    ASSERT_EQ(probed.pts.size(), meta.size());
    int iPictures = 0;
    for (size_t i = 0; i < meta.size(); ++i) {
        if (probed.pts[i] != kNoPts)
            EXPECT_EQ(probed.pts[i], meta[i].streamPts) << i;
        // A B picture shown before an I picture follows it in the stream, behind the camera-record
        // pack in front of the I picture: it takes the record of the next anchor picture's GOP.
        size_t anchor = i;
        while (anchor + 1 < meta.size() && meta[anchor].pictureType == 3)
            ++anchor;
        int gop = -1;
        for (size_t j = 0; j <= anchor; ++j)
            gop += meta[j].pictureType == 1;
        iPictures += meta[i].pictureType == 1;
        ASSERT_EQ(247, meta[i].recordLength) << i;
        EXPECT_EQ(BuildAriRecord(RecordOfGop(gop)), PsBytes(meta[i].record.begin(), meta[i].record.end())) << i;
    }
    EXPECT_EQ(int(placed.size()), iPictures);

    // The payloads are the elementary streams ffmpeg copies out.
    const std::vector<BYTE> video = Joined(g.sinks[0]->Samples());
    EXPECT_EQ(FfmpegCopy(path, {"-map", "0:v", "-c", "copy", "-f", "mpeg2video"}), video);
    const std::vector<BYTE> audio = Joined(g.sinks[1]->Samples());
    const std::string codec = c.plan.audio;
    std::vector<BYTE> expected;
    if (codec == "ac3")
        expected = FfmpegCopy(path, {"-map", "0:a", "-c", "copy", "-f", "ac3"});
    else if (codec == "mp2")
        expected = FfmpegCopy(path, {"-map", "0:a", "-c", "copy", "-f", "mp2"});
    else
        expected = FfmpegCopy(path, {"-map", "0:a", "-c:a", "pcm_s16be", "-f", "s16be"});
    ASSERT_FALSE(expected.empty());
    // The reader's audio starts with the first video picture; ffmpeg's with the stream.
    ASSERT_LE(audio.size(), expected.size());
    EXPECT_TRUE(std::equal(audio.begin(), audio.end(), expected.end() - ptrdiff_t(audio.size())));
    EXPECT_GT(audio.size(), expected.size() * 3 / 4);
}

INSTANTIATE_TEST_SUITE_P(Clips, PsFfmpegStreamGraph, testing::ValuesIn(kClips),
                         [](const testing::TestParamInfo<ClipCase>& i) { return std::string(i.param.name); });

} // namespace
