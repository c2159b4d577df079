// The AVCHD page and its Geotagging page: 188- and 192-byte packets, AC-3 and LPCM sound against
// ffprobe; camera, zone and GPS against the MDPM table the fixture wrote.

#include "PropsTestSupport.h"
#include "propsmap/AvcGpsReader.h"
#include "propsmap/FilePropAVC.h"
#include "propsmap/FilePropAVCGPS.h"
#include "propsmap/PropertyTexts.h"

#include "core/base/ValueHelpers.h"
#include "core/text/Printf.h"
#include "fixtures/AvchdClipWriter.h"
#include "fixtures/MdpmWriter.h"
#include "fixtures/Tools.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>

using namespace fixtures;
using propstest::Row;

namespace {

// The file is named after the case, so cases do not overwrite each other, and 400,000 bytes lie
// well above the 48,128 the page reads first. A failure is only recorded here, so callers must
// assert on the result.
std::optional<AvchdClip> Clip(const char* name, AvchdClipPlan plan)
{
    plan.minimumBytes = 400000;
    std::string error;
    auto clip = WriteAvchdClip(plan, ScratchDir("props-avchd") / (std::string(name) + ".mts"), &error);
    EXPECT_TRUE(clip) << error;
    return clip;
}

// The coordinate as the fixture wrote it: whole degrees and minutes, seconds in hundredths.
std::string Coordinate(double value, char positive, char negative)
{
    const double a = std::fabs(value);
    const int degrees = int(a);
    const int minutes = int((a - degrees) * 60);
    // For 33.8568 the steps give 33 degrees, 51.408 so 51 minutes, and 0.408 * 60 = 24.48 seconds,
    // printed as 24.5.
    const double seconds = std::lround(((a - degrees) * 60 - minutes) * 60 * 100) / 100.0;
    return Printf("%d\xC2\xB0 %d' %.1f\" %c", degrees, minutes, seconds, value < 0 ? negative : positive);
}

} // namespace

// Writes one clip per case and compares the page's rows with what ffprobe and MediaInfo say of the
// same file; camera and zone are compared with fixed texts.
TEST(AvchdProperties, PageAgreesWithFfprobeAndTheCameraTable)
{
    propstest::UserLocale locale;
    struct Case {
        const char* name;
        AvchdVideo video;
        AvchdAudio audio;
        int packetSize;
        const char* frameType;
        const char* format;
        // The row that sizes the sound differs: bit rate for AC-3, bits per sample for LPCM.
        const char* sizeLabel;
        const char* channels;
    };
    // Between them the cases cover both packet sizes, both sound formats and a coded width of
    // 1440.
    const Case cases[] = {
        {"1080i AC-3 192", AvchdVideo::Mbaff1080i, AvchdAudio::Ac3, 192, "Interlaced", "AC-3", "Audio bit rate:",
         "2 (L, R)"},
        {"1080p LPCM 188", AvchdVideo::Progressive1080p, AvchdAudio::Lpcm, 188, "Progressive", "LPCM",
         "Bits per sample:", "2"},
        {"1440 LPCM 5.1", AvchdVideo::Mbaff1440x1080i, AvchdAudio::Lpcm6Channels, 192, "Interlaced", "LPCM",
         "Bits per sample:", "6"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AvchdClipPlan plan;
        plan.video = c.video;
        plan.audio = c.audio;
        plan.packetSize = c.packetSize;
        plan.mdpm = DefaultCameraTable();
        const auto clip = Clip(c.name, plan);
        ASSERT_TRUE(clip);
        propstest::ReadHandle handle(clip->path);
        AvcGpsReading gps;
        // The camera shown in the rows comes from this reading, so it has to run before they are
        // built.
        ASSERT_TRUE(ReadAvcGps(handle.Get(), false, &gps));
        const PropertyRows rows = AvchdPropertyRows(handle.Get(), gps.camera);
        const auto probe = propstest::FfprobeFile(clip->path);

        EXPECT_EQ(Row(rows, "Type:"), "BDAV MPEG-2 transport stream");
        EXPECT_EQ(Row(rows, "Subtype:"), "AVCHD");
        // Only the start of the row is compared, since ffprobe's profile field does not carry the
        // level.
        EXPECT_EQ(Row(rows, "Profile/Level:").substr(0, probe.Video("profile").size()), probe.Video("profile"));
        EXPECT_EQ(Row(rows, "Size:"), SizeText(std::filesystem::file_size(clip->path)));
        const int64_t seconds = propstest::DurationSeconds(Row(rows, "Duration:"));
        // The row is parsed to whole seconds, so a difference of up to one second is allowed.
        EXPECT_LE(std::fabs(double(seconds) - probe.Duration()), 1.0);
        const auto [low, high] = propstest::BitRateRange(clip->path, probe);
        EXPECT_GE(std::atof(Row(rows, "Bitrate:").c_str()), low) << Row(rows, "Bitrate:");
        EXPECT_LE(std::atof(Row(rows, "Bitrate:").c_str()), high) << Row(rows, "Bitrate:");
        // ffprobe gives a ratio such as 30000/1001, which the row can only show as a rounded
        // decimal.
        EXPECT_NEAR(std::atof(Row(rows, "Frame rate:").c_str()), propstest::Ratio(probe.Video("r_frame_rate")), 0.001);
        EXPECT_EQ(Row(rows, "Frame type:"), c.frameType);
        EXPECT_EQ(Row(rows, "Video size:"), probe.Video("width") + " x " + probe.Video("height"));
        // This also holds for 1440 x 1080, whose samples are wider than square.
        EXPECT_EQ(Row(rows, "Display aspect ratio:"), "16 x 9");
        EXPECT_EQ(Row(rows, "Audio format:"), c.format);
        EXPECT_EQ(Row(rows, "Audio sampling:"), SamplingText(std::stoi(probe.Audio("sample_rate"))));
        // ffprobe counts bits per second, so 384000 would be expected as "384 kbps"; LPCM is
        // checked by its bit depth instead.
        if (c.audio == AvchdAudio::Ac3)
            EXPECT_EQ(Row(rows, c.sizeLabel), std::to_string(std::stoi(probe.Audio("bit_rate")) / 1000) + " kbps");
        else
            EXPECT_EQ(Row(rows, c.sizeLabel), propstest::MediaInfo(clip->path, "Audio", "BitDepth"));
        EXPECT_EQ(Row(rows, "Channels:"), c.channels);
        // The first character is enough to match ffprobe's count: "2 (L, R)" starts with 2.
        EXPECT_EQ(Row(rows, "Channels:").substr(0, 1), probe.Audio("channels"));
        EXPECT_EQ(Row(rows, "Time zone:"), "+01:00\n");
        EXPECT_EQ(Row(rows, "Camera:"), "Sony");
    }
}

// Sends known values through the page class itself: ReadGps takes them from the clip, then
// ProbeRows turns them into texts.
TEST(AvchdProperties, GeotaggingPageShowsTheFirstFixOfTheTable)
{
    propstest::UserLocale locale;
    AvchdClipPlan plan;
    plan.video = AvchdVideo::Small;
    plan.audio = AvchdAudio::None;
    CameraValues start;
    start.gps = MdpmGps{-33.8568, 151.2153, -12.5, 36.0, 275.5};
    start.hour = 13, start.minute = 5, start.second = 7;
    // Each entry is a tag and four bytes. The time fields are 16-bit fractions, so 0x02EE over 100
    // is 750 / 100 = 7.5 seconds; the date is text spread over three entries, "2014", ":07:" and
    // "21".
    start.extra = {{0xBB, 0, 13, 0, 1}, {0xBC, 0, 5, 0, 1}, {0xBD, 0x02, 0xEE, 0, 100},  // 7.50 s
                   {0xCA, '2', '0', '1', '4'}, {0xCB, ':', '0', '7', ':'}, {0xCC, '2', '1', 0, 0}};
    // The table is built anew for each frame, counted on from start at 30000/1001 frames a second.
    plan.mdpm = [start](int frame) { return MdpmEntries(CameraValuesAt(start, frame, 30000, 1001)); };
    const auto clip = Clip("gps", plan);
    ASSERT_TRUE(clip);
    propstest::ReadHandle handle(clip->path);

    CFilePropAVCGPS page;
    page.m_hFile = handle.Get();
    // Format 3 is expected as year-month-day, and the twelve-hour setting turns hour 13 into 01
    // PM.
    page.m_dateFormat = 3;
    page.m_twelveHour = true;
    ASSERT_TRUE(page.ReadGps());
    const PropertyRows rows = page.ProbeRows();
    EXPECT_EQ(Row(rows, "Latitude:"), Coordinate(-33.8568, 'N', 'S'));
    EXPECT_EQ(Row(rows, "Longitude:"), Coordinate(151.2153, 'E', 'W'));
    EXPECT_EQ(Row(rows, "Speed:"), "36.0 km/h");
    EXPECT_EQ(Row(rows, "Track:"), "275.5\xC2\xB0 true");
    // The fix above gives no image direction, so this row must be blank.
    EXPECT_EQ(Row(rows, "Image Direction:"), "");
    EXPECT_EQ(Row(rows, "GPS Time:"), "01:05:07.500 PM UTC");
    EXPECT_EQ(Row(rows, "GPS Date:"), "2014-07-21");
    EXPECT_EQ(page.Camera().maker, 0x0108);
}

// A missing GPS block and a version other than 2.2 must both make ReadAvcGps return false, while
// the camera and zone it read still reach the rows.
TEST(AvchdProperties, WithoutVersionTwoTwoNoGeotaggingButTheCamera)
{
    propstest::UserLocale locale;
    struct Case {
        const char* name;
        bool gps;
        MdpmEntry version;
    };
    const Case cases[] = {
        {"no GPS block", false, {0xB0, 2, 2, 0, 0}},
        {"version 2.3", true, {0xB0, 2, 3, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AvchdClipPlan plan;
        plan.video = AvchdVideo::Small;
        plan.audio = AvchdAudio::None;
        CameraValues start;
        if (c.gps)
            start.gps = MdpmGps{47.3769, 8.5417, 408, 12.5, 45};
        start.make = 0x1011;
        // -570 minutes are -(9 * 60 + 30), expected as -09:30.
        start.zoneMinutes = -570;
        start.extra = {c.version};
        if (!c.gps)
            start.extra.clear();
        plan.mdpm = [start](int frame) { return MdpmEntries(CameraValuesAt(start, frame, 30000, 1001)); };
        const auto clip = Clip(c.name, plan);
        ASSERT_TRUE(clip);
        propstest::ReadHandle handle(clip->path);
        AvcGpsReading gps;
        EXPECT_FALSE(ReadAvcGps(handle.Get(), false, &gps));
        const PropertyRows rows = AvchdPropertyRows(handle.Get(), gps.camera);
        EXPECT_EQ(Row(rows, "Camera:"), "Canon");
        EXPECT_EQ(Row(rows, "Time zone:"), "-09:30\n");
    }
}

TEST(AvchdProperties, ShortOrDamagedStreamsKeepTheirLabels)
{
    propstest::UserLocale locale;
    const auto sample = SamplePath("exiftool-M2TS.mts");
    if (sample.empty())
        GTEST_SKIP() << "the shared samples folder is absent";
    // 1,344 bytes, under the 48,128 the page reads first: labels only, and no Geotagging.
    propstest::ReadHandle handle(sample);
    AvcGpsReading gps;
    EXPECT_FALSE(ReadAvcGps(handle.Get(), false, &gps));
    // The rows are built even though the reading failed.
    const PropertyRows rows = AvchdPropertyRows(handle.Get(), gps.camera);
    // The page keeps its twelve labels, each with an empty value, rather than dropping rows.
    EXPECT_EQ(rows.size(), 12u);
    for (const PropertyRow& row : rows)
        EXPECT_EQ(row.value, "") << row.label;
}
