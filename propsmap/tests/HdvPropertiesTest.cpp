// The HDV page on 1080 and 720p transport streams: ffprobe's view of picture, rate, duration and
// sound; the camera's zone and the editing application's packet from the fixture's table.

#include "PropsTestSupport.h"
#include "fixtures/FileContents.h"
#include "propsmap/FilePropM2T.h"
#include "propsmap/PropertyTexts.h"

#include "core/videofile/VideoFile.h"
#include "fixtures/HdvClipWriter.h"
#include "fixtures/Tools.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>

using namespace fixtures;
using propstest::Row;

namespace {

// The editing application's private packet (PID 0x1FFD): frames, start time code and reel.
Bytes PrivatePacket(uint32_t frames, const std::string& timecode, const std::string& reel)
{
    // One transport stream packet is 188 bytes. The zero fill also ends the two texts copied in
    // below.
    Bytes p(188, 0);
    // The sync byte, then the PID split over two bytes: the low five bits of 0x1F and the whole of
    // 0xFD make 0x1FFD. The 0x10 marks a packet with payload and no adaptation field.
    p[0] = 0x47;
    p[1] = 0x1F;
    p[2] = 0xFD;
    p[3] = 0x10;
    // The count is stored high byte first: 1234567 is 0x0012D687 and gives 00 12 D6 87.
    p[12] = uint8_t(frames >> 24);
    p[13] = uint8_t(frames >> 16);
    p[14] = uint8_t(frames >> 8);
    p[15] = uint8_t(frames);
    // Lengths are not checked here, so callers must keep to the layout: 56 bytes for the time code
    // before the reel starts at 72, and 116 for the reel up to the end of the packet.
    std::memcpy(p.data() + 16, timecode.data(), timecode.size());
    std::memcpy(p.data() + 72, reel.data(), reel.size());
    return p;
}

// The file with bytes put in front of it.
std::filesystem::path Prepended(const std::filesystem::path& path, const Bytes& front)
{
    // The front should be a whole number of 188-byte packets, or the packets behind it lose their
    // alignment. The original file is left as it was; the result lies next to it with "front-"
    // before its name.
    Bytes all(front);
    const auto rest = fixtures::FileContents<Bytes>(path);
    all.insert(all.end(), rest.begin(), rest.end());
    const auto out = path.parent_path() / ("front-" + path.filename().string());
    // The temporary stream closes at the end of this statement, so the file is complete when its
    // path is returned.
    std::ofstream(out, std::ios::binary).write(reinterpret_cast<const char*>(all.data()), std::streamsize(all.size()));
    return out;
}

} // namespace

TEST(HdvProperties, PageAgreesWithFfprobeAndTheCameraTable)
{
    propstest::UserLocale locale;
    struct Case {
        const char* name;
        HdvFormat format;
        int rateNum;
        uint16_t pcrPid;
        int32_t family;
        const char* subtype;
        const char* profile;
        const char* frameType;
        const char* sourceRate;   // from the camera's item; empty without one
        const char* zone;
    };
    // Both clips get a camera table, but only the 1080i page is expected to show a source frame
    // rate.
    const Case cases[] = {
        {"1080i", HdvFormat::Hdv1080i, 25, 0x134, VideoFileHdv1080, "HDV2", "Main@High-1440", "Interlaced", "25.0000",
         "+09:30\n"},
        {"720p", HdvFormat::Hdv720p, 50, 0xFFF, VideoFileHdv720, "HDV1", "Main@High-1440", "Progressive", "",
         "+09:30\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HdvClipPlan plan;
        plan.format = c.format;
        plan.rateNum = c.rateNum;
        plan.frames = 60;
        plan.pcrPid = c.pcrPid;
        // Has to follow the assignment of the rate, because the table is made from it.
        plan.camera = DefaultHdvCameraTable(plan.rateNum, plan.rateDen);
        std::string error;
        const auto clip = WriteHdvClip(plan, ScratchDir("props-hdv") / (std::string(c.name) + ".m2t"), &error);
        ASSERT_TRUE(clip) << error;
        // The packet stands first in the file. Page and ffprobe both read this longer file, so
        // sizes and durations refer to the same bytes.
        const auto path = Prepended(clip->path, PrivatePacket(1234567, "00:01:02:03", "Reel 7"));
        propstest::ReadHandle handle(path);
        const PropertyRows rows = HdvPropertyRows(handle.Get(), c.family);
        const auto probe = propstest::FfprobeFile(path);

        EXPECT_EQ(Row(rows, "Type:"), "MPEG-2 transport stream");
        EXPECT_EQ(Row(rows, "Subtype:"), c.subtype);
        EXPECT_EQ(Row(rows, "Profile/Level:"), c.profile);
        EXPECT_EQ(Row(rows, "Size:"), SizeText(std::filesystem::file_size(path)));
        // One second of tolerance, as the page's duration is a text turned back into seconds while
        // ffprobe gives a fraction.
        EXPECT_LE(std::fabs(double(propstest::DurationSeconds(Row(rows, "Duration:"))) - probe.Duration()), 1.0);
        EXPECT_NEAR(std::atof(Row(rows, "Frame rate:").c_str()), propstest::Ratio(probe.Video("r_frame_rate")), 0.001);
        EXPECT_EQ(Row(rows, "Source frame rate:"), c.sourceRate);
        EXPECT_EQ(Row(rows, "Frame type:"), c.frameType);
        EXPECT_EQ(Row(rows, "Video size:"), probe.Video("width") + " x " + probe.Video("height"));
        EXPECT_EQ(Row(rows, "Display aspect ratio:"), "16 x 9");
        EXPECT_EQ(Row(rows, "Audio format:"), "MPEG-1 Layer 2");
        EXPECT_EQ(Row(rows, "Audio sampling:"), SamplingText(std::stoi(probe.Audio("sample_rate"))));
        // ffprobe reports bits per second; the division drops the remainder, so 384000 becomes
        // "384 kbps".
        EXPECT_EQ(Row(rows, "Audio bit rate:"), std::to_string(std::stoi(probe.Audio("bit_rate")) / 1000) + " kbps");
        EXPECT_EQ(Row(rows, "Channels:"), probe.Audio("channels"));
        EXPECT_EQ(Row(rows, "Time zone:"), c.zone);
        EXPECT_EQ(Row(rows, "Prem Start timecode:"), "00:01:02:03");
        EXPECT_EQ(Row(rows, "Prem Reel:"), "Reel 7");
        // The number comes from the private packet and has nothing to do with the 60 frames of the
        // clip. Seven digits bring in both thousands separators.
        EXPECT_EQ(Row(rows, "Prem Number of frames:"), "1,234,567");
    }
}

// The plan names no clock PID and has no sound, so the rows that depend on them stay empty while
// the picture size is still found.
TEST(HdvProperties, WithoutClockPacketsThereIsNoDurationAndWithoutSyncNoValues)
{
    propstest::UserLocale locale;
    HdvClipPlan plan;
    plan.frames = 31;
    plan.audio = false;
    plan.syntheticPictureBytes = 4000;
    plan.camera = DefaultHdvCameraTable(plan.rateNum, plan.rateDen);
    std::string error;
    const auto clip = WriteHdvClip(plan, ScratchDir("props-hdv-noclock") / "clip.m2t", &error);
    ASSERT_TRUE(clip) << error;
    propstest::ReadHandle handle(clip->path);
    const PropertyRows rows = HdvPropertyRows(handle.Get(), VideoFileHdv1080);
    EXPECT_EQ(Row(rows, "Video size:"), "1440 x 1080");
    EXPECT_EQ(Row(rows, "Duration:"), "");
    EXPECT_EQ(Row(rows, "Audio format:"), "");
    // Nothing was put in front of this clip, so there is no editing packet to read.
    EXPECT_EQ(Row(rows, "Prem Number of frames:"), "");

    const auto noise = ScratchDir("props-hdv-noise") / "noise.m2t";
    // No byte equals the sync value 0x47, so no packet start can be found anywhere. The labels are
    // still returned, without values.
    std::ofstream(noise, std::ios::binary) << std::string(200000, '\x11');
    propstest::ReadHandle noiseHandle(noise);
    for (const PropertyRow& row : HdvPropertyRows(noiseHandle.Get(), VideoFileHdv1080))
        EXPECT_EQ(row.value, "") << row.label;
}
