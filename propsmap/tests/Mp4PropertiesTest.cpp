// The MP4/MOV page and its Geotagging page: ffmpeg's clips of every codec against ffprobe, the
// movie's zone and camera, and the first fix of each GPS source against exiftool.

#include "PropsTestSupport.h"
#include "propsmap/FilePropMP4.h"
#include "propsmap/FilePropMP4GPS.h"
#include "propsmap/PropertyTexts.h"

#include "core/camera/GpsFixValues.h"
#include "core/testsupport/MetaTestSupport.h"
#include "core/testsupport/Mp4TestFixtures.h"
#include "core/text/Printf.h"
#include "fixtures/GpsFixtures.h"
#include "fixtures/Mp4BoxWriter.h"
#include "fixtures/Tools.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>

using namespace fixtures;
using propstest::Row;

namespace {

// Arguments for a test picture that ffmpeg generates itself, without an input file. With the
// defaults it has 1.2 x 25 = 30 frames.
std::vector<std::string> Video(const std::string& size, const std::string& seconds = "1.2", const std::string& rate = "25")
{
    return {"-f", "lavfi", "-i", "testsrc2=size=" + size + ":rate=" + rate + ":duration=" + seconds};
}

std::vector<std::string> Sine(const std::string& seconds = "1.2")
{
    return {"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000:duration=" + seconds};
}

// Keeps the order of the parts, which matters to ffmpeg: inputs come first, and the codec options
// after them apply to the output.
std::vector<std::string> Cat(std::initializer_list<std::vector<std::string>> parts)
{
    std::vector<std::string> all;
    for (const auto& p : parts)
        all.insert(all.end(), p.begin(), p.end());
    return all;
}

// The page's text of a coordinate that exiftool gives in decimal degrees.
std::string CoordinateOf(double degrees, char positive, char negative)
{
    GpsFixValues fix;
    // GpsFixValues counts in seconds of arc: 51.416889 degrees become about 185100.8.
    fix.latitude = degrees * 3600;
    fix.latitudeValid = true;
    // Longitudes go through the latitude field as well, since only the degrees, minutes and
    // seconds are wanted. The last character, the hemisphere's letter, is cut off below and
    // replaced by the caller's: -0.080611 with E and W ends in W.
    const std::string text = Mp4GpsPageValues(fix, 2, false).latitude;
    return text.substr(0, text.size() - 1) + (degrees >= 0 ? positive : negative);
}

// The first value of a tag of exiftool -ee (several lines when the file has a track of fixes); the
// fallback where exiftool reads none.
double FirstExifValue(const std::filesystem::path& path, const std::string& tag, double fallback)
{
    // The options make exiftool read embedded tracks (-ee), print signed decimal numbers (-n) and
    // give bare values without tag names (-s3), so a line can go straight to atof.
    const auto r = RunProgram({"exiftool", "-ee", "-n", "-s3", "-" + tag, path.string()});
    return OutputLines(r.out).empty() ? fallback : std::atof(OutputLines(r.out).front().c_str());
}

Mp4MovieSpec Placeholder()
{
    Mp4MovieSpec plan;
    plan.quickTime = true;
    plan.timeScale = 600;
    plan.creationTime = 3483853950;   // 2014-05-24
    plan.tracks.push_back(PlaceholderVideoTrack(30));
    return plan;
}

} // namespace

TEST(Mp4Properties, PageAgreesWithFfprobe)
{
    propstest::UserLocale locale;
    struct Case {
        const char* name;
        std::vector<std::string> args;
        const char* extension;
        const char* codec;
        const char* aspect;
        const char* rotation;
        const char* audio;
    };
    const std::vector<Case> cases = {
        {"h264 1080 aac", Cat({Video("1920x1080"), Sine(), {"-c:v", "libx264", "-preset", "ultrafast", "-c:a", "aac"}}),
         "mp4", "H.264/AVC", "16 x 9", "0 deg", "AAC"},
        {"h264 640x360 ac3", Cat({Video("640x360"), Sine(), {"-c:v", "libx264", "-preset", "ultrafast", "-c:a", "ac3"}}),
         "mp4", "H.264/AVC", "16 x 9", "0 deg", "AC-3"},
        {"hevc pcm", Cat({Video("320x180"), Sine(), {"-c:v", "libx265", "-x265-params", "log-level=error", "-tag:v",
                                                      "hvc1", "-c:a", "pcm_s16le"}}),
         "mov", "H.265/HEVC", "16 x 9", "0 deg", "LPCM"},
        {"mpeg4", Cat({Video("320x240"), {"-c:v", "mpeg4"}}), "mp4", "MPEG-4 Part 2", "4 x 3", "0 deg", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string error;
        // An empty result means that the clip could not be made; the assertion then shows the
        // error text.
        const auto path = FfmpegClip(c.args, c.extension, &error);
        ASSERT_TRUE(path) << error;
        propstest::ReadHandle handle(*path);
        const PropertyRows rows = Mp4PropertyRows(handle.Get());
        const auto probe = propstest::FfprobeFile(*path);

        EXPECT_EQ(Row(rows, "Type:"), "MP4");
        EXPECT_EQ(Row(rows, "Subtype:"), c.codec);
        EXPECT_EQ(Row(rows, "Size:"), SizeText(std::filesystem::file_size(*path)));
        // A second of slack allows for a page that rounds: 1 shown for a clip of 1.2 seconds
        // passes.
        EXPECT_LE(std::fabs(double(propstest::DurationSeconds(Row(rows, "Duration:"))) - probe.Duration()), 1.0);
        EXPECT_EQ(Row(rows, "Number of frames:"), probe.Video("nb_frames"));
        // ffprobe gives the rate as a fraction such as 25/1, which Ratio turns into a number; atof
        // stops at whatever follows the page's number.
        EXPECT_NEAR(std::atof(Row(rows, "Frame rate:").c_str()), propstest::Ratio(probe.Video("avg_frame_rate")), 0.01);
        EXPECT_EQ(Row(rows, "Video size:"), probe.Video("width") + " x " + probe.Video("height"));
        EXPECT_EQ(Row(rows, "Display aspect ratio:"), c.aspect);
        EXPECT_EQ(Row(rows, "Rotation:"), c.rotation);
        EXPECT_EQ(Row(rows, "Audio format:"), c.audio);
        // The clip without sound has no audio stream for ffprobe to describe, and std::stoi throws
        // on a text without a number, so the comparisons below are left out.
        if (std::string(c.audio).empty()) {
            EXPECT_EQ(Row(rows, "Channels:"), "");
            continue;
        }
        EXPECT_EQ(Row(rows, "Audio sampling:"), SamplingText(std::stoi(probe.Audio("sample_rate"))));
        // Only the first character is compared, which is enough for channel counts of one digit.
        EXPECT_EQ(Row(rows, "Channels:").substr(0, 1), probe.Audio("channels"));
        if (std::string(c.audio) == "LPCM") {
            EXPECT_EQ(Row(rows, "Bits per sample:"), probe.Audio("bits_per_sample"));
        } else {
            const double kbps = std::atof(Row(rows, "Audio bit rate:").c_str());
            // The tolerance is a tenth of the page's figure: with 128 kbps shown, ffprobe may say
            // anything from 115.2 to 140.8.
            EXPECT_NEAR(kbps, std::stoi(probe.Audio("bit_rate")) / 1000.0, kbps * 0.1);
        }
    }
}

TEST(Mp4Properties, RotationOfTheTrackMatrix)
{
    std::string error;
    const auto path = mp4test::WriterClipByName("bw-rotation", &error);
    ASSERT_TRUE(path) << error;
    propstest::ReadHandle handle(*path);
    // These output settings leave out section headers and key names, so the first line is the bare
    // angle.
    const auto r = RunProgram({"ffprobe", "-v", "error", "-select_streams", "v", "-show_entries",
                               "stream_side_data=rotation", "-of", "default=nw=1:nk=1", path->string()});
    ASSERT_FALSE(OutputLines(r.out).empty());
    // ffprobe counts the turn the other way round.
    EXPECT_EQ(Row(Mp4PropertyRows(handle.Get()), "Rotation:"), std::to_string(-std::stoi(OutputLines(r.out)[0])) + " deg");
}

TEST(Mp4Properties, AspectOfPixelShapes)
{
    EXPECT_EQ(Mp4DisplayAspectText(1920, 1080, 1, 1), "16 x 9");
    // The shape is width times pixel width over height times pixel height: 720 x 16 / (576 x 11)
    // is 1.818, not quite 16/9 = 1.778. The function has to choose the nearby common shape, not
    // demand an exact match.
    EXPECT_EQ(Mp4DisplayAspectText(720, 576, 16, 11), "16 x 9");
    // Here 720 x 10 / (480 x 11) gives 1.364, again near 4/3 and not equal to it.
    EXPECT_EQ(Mp4DisplayAspectText(720, 480, 10, 11), "4 x 3");
    EXPECT_EQ(Mp4DisplayAspectText(1440, 1080, 4, 3), "16 x 9");
    // A pixel shape of 0 to 0 must count as square and not lead to a division by zero.
    EXPECT_EQ(Mp4DisplayAspectText(640, 480, 0, 0), "4 x 3");
}

TEST(Mp4Properties, ZoneAndCameraOfTheMovie)
{
    propstest::UserLocale locale;
    Mp4MovieSpec plan = Placeholder();
    // The first literal is split after \xA9 because d and a are hexadecimal digits and would be
    // read as part of the escape; the m of the other two names is not one.
    plan.extraMoovBoxes.push_back(Mp4Box("udta")
                                      .Add(QuickTimeTextItem("\xA9" "day", "2014-05-06T12:34:56-0530"))
                                      .Add(QuickTimeTextItem("\xA9mak", "Canon"))
                                      .Add(QuickTimeTextItem("\xA9mod", "Canon EOS R5")));
    const auto path = metatest::WriteMovie("props-mp4", "zone.mov", plan);
    propstest::ReadHandle handle(path);
    const PropertyRows rows = Mp4PropertyRows(handle.Get());
    // The zone comes from the end of the date text, -0530, and gains a colon.
    EXPECT_EQ(Row(rows, "Time zone:"), "-05:30");
    // The row holds the model's text alone, without the maker's item in front of it.
    EXPECT_EQ(Row(rows, "Camera:"), "Canon EOS R5");

    const auto plain = metatest::WriteMovie("props-mp4", "plain.mov", Placeholder());
    propstest::ReadHandle other(plain);
    // Without the date item no zone is known. The creation time alone must not produce one.
    EXPECT_EQ(Row(Mp4PropertyRows(other.Get()), "Time zone:"), "");

    // A file that is no movie: the first fourteen labels only.
    const auto junk = ScratchDir("props-mp4-junk") / "junk.mp4";
    std::ofstream(junk, std::ios::binary) << std::string(5000, 'x');
    propstest::ReadHandle junkHandle(junk);
    const PropertyRows labels = Mp4PropertyRows(junkHandle.Get());
    EXPECT_EQ(labels.size(), 14u);
    for (const PropertyRow& row : labels)
        EXPECT_EQ(row.value, "") << row.label;
}

TEST(Mp4Properties, GeotaggingPageOfEachSourceAgreesWithExiftool)
{
    propstest::UserLocale locale;
    if (!metatest::HaveExifTool())
        GTEST_SKIP() << "exiftool is not installed";
    GpsPoint p;
    p.latitude = 51.416889, p.longitude = -0.080611, p.altitude = 35.5;
    p.speed = 10, p.course = 123.4;
    p.year = 2021, p.month = 6, p.day = 15, p.hour = 10, p.minute = 20, p.second = 30;
    // A second fix, 0.001 degrees further north (3.6 seconds of arc) and a second later. Sources
    // that hold both must show the first, and a page that took the second would differ visibly.
    GpsPoint q = p;
    q.latitude += 0.001, q.second += 1;
    struct Case {
        const char* name;
        std::function<void(Mp4MovieSpec&)> add;
    };
    RtmdSpec rtmd;
    rtmd.point = p;
    // The functions hold p, q and rtmd by reference, so these must live until the loop ends. The
    // location case writes coordinates rounded to four decimals; exiftool reads the same rounded
    // text, so the comparison still holds.
    const std::vector<Case> cases = {
        {"location", [](Mp4MovieSpec& m) { m.extraMoovBoxes.push_back(Mp4Box("udta").Add(QuickTimeTextItem("\xA9xyz", "+51.4169-000.0806+035.500/"))); }},
        {"nmea", [&](Mp4MovieSpec& m) { m.tracks.push_back(MetadataTrack("text", "text", {TextSample(NmeaRmc(p) + "\r\n" + NmeaGga(p)), TextSample(NmeaRmc(q))})); }},
        {"rtmd", [&](Mp4MovieSpec& m) { m.tracks.push_back(MetadataTrack("meta", "rtmd", {RtmdSample(rtmd)})); }},
        {"gpmf", [&](Mp4MovieSpec& m) {
             GpmfGps g;
             // The time of p, written as year, month, day, hour, minute and second: 2021-06-15
             // 10:20:30.
             g.gpsu = "210615102030.000";
             g.entries = {Gps5Entry(p), Gps5Entry(q)};
             m.tracks.push_back(MetadataTrack("meta", "gpmd", {GpmfSample(g)}));
         }},
        {"camm", [&](Mp4MovieSpec& m) { m.tracks.push_back(MetadataTrack("camm", "camm", {CammGpsPacket(p, 1623752430, 0, 0), CammGpsPacket(q, 1623752431, 0, 0)})); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh movie for each case, so the page finds one GPS source and cannot fall back on
        // another.
        Mp4MovieSpec plan = Placeholder();
        c.add(plan);
        const auto path = metatest::WriteMovie("props-mp4-gps", std::string(c.name) + ".mov", plan);
        propstest::ReadHandle handle(path);
        CFilePropMP4GPS page;
        // The order is fixed: the file is set, then the fix is read, then the rows are asked for.
        page.SetFile(handle.Get(), path.c_str());
        ASSERT_TRUE(page.ReadGps());
        const PropertyRows rows = page.ProbeRows();
        // exiftool reads no fix of the fixture's real-time metadata: there the point written counts.
        EXPECT_EQ(Row(rows, "Latitude:"), CoordinateOf(FirstExifValue(path, "GPSLatitude", p.latitude), 'N', 'S'));
        EXPECT_EQ(Row(rows, "Longitude:"), CoordinateOf(FirstExifValue(path, "GPSLongitude", p.longitude), 'E', 'W'));
        // Row answers "(no row)" for a label that is absent, unlike the empty text of a row
        // without a value. Fixes from the movie itself must not bring up the log's row.
        EXPECT_EQ(Row(rows, "GPS log file:"), "(no row)");
    }
}

TEST(Mp4Properties, GeotaggingPageOfAGpsLogNamesTheLog)
{
    propstest::UserLocale locale;
    const auto dir = ScratchDir("props-mp4-log");
    Mp4MovieSpec plan;
    // The same moment as the log's first fix and the time given to SonyGpsLog below, so movie and
    // log belong together.
    plan.creationTime = 3482212350;   // 2014-05-06 09:12:30
    plan.tracks.push_back(PlaceholderVideoTrack(60));
    const std::array<uint8_t, 16> sony{0x55, 0x53, 0x4D, 0x54, 0x21, 0xD2, 0x4F, 0xCE,
                                       0xBB, 0x88, 0x69, 0x5C, 0xFA, 0xC9, 0xC7, 0x40};
    plan.extraMoovBoxes.push_back(Mp4Box::Uuid(sony).Zeros(4).Str("MTDT").Zeros(4).U32(11).Zeros(4).I16(540));
    WriteMovie(dir / "C0001.MP4", plan);
    GpsPoint first;
    first.latitude = 35.6586, first.longitude = 139.7454, first.altitude = 12;
    first.year = 2014, first.month = 5, first.day = 6, first.hour = 9, first.minute = 12, first.second = 30;
    GpsPoint second = first;
    // Far enough from the first fix that taking the wrong one would show in the latitude.
    second.latitude = 36, second.second = 31;
    // The log lies in the movie's folder and its path is never handed to the page, which has to
    // find it by itself.
    std::ofstream(dir / "14050601.log", std::ios::binary) << SonyGpsLog("20140506091230", {first, second});

    propstest::ReadHandle handle(dir / "C0001.MP4");
    CFilePropMP4GPS page;
    page.SetFile(handle.Get(), (dir / "C0001.MP4").c_str());
    // Set before the rows are built; with this value the date row reads year, month, day.
    page.m_dateFormat = 3;
    ASSERT_TRUE(page.ReadGps());
    const PropertyRows rows = page.ProbeRows();
    EXPECT_EQ(Row(rows, "Latitude:"), CoordinateOf(35.6586, 'N', 'S'));
    EXPECT_EQ(Row(rows, "Longitude:"), CoordinateOf(139.7454, 'E', 'W'));
    EXPECT_EQ(Row(rows, "GPS Date:"), "2014-05-06");
    EXPECT_EQ(Row(rows, "GPS log file:"), (dir / "14050601.log").string());
    // The row before the last is a blank one. With fewer than two rows the unsigned subtraction
    // would wrap round to a huge index.
    EXPECT_EQ(rows[rows.size() - 2].label, "");
}

TEST(Mp4Properties, RealRecordingWithLocation)
{
    propstest::UserLocale locale;
    const auto path = SamplePath("android-with-gps.mp4");
    if (path.empty())
        GTEST_SKIP() << "the shared samples folder is absent";
    propstest::ReadHandle handle(path);
    CFilePropMP4GPS page;
    page.SetFile(handle.Get(), path.c_str());
    ASSERT_TRUE(page.ReadGps());
    const PropertyRows rows = page.ProbeRows();
    // \xC2\xB0 is the degree sign in UTF-8. 51 degrees, 25 minutes and 0.8 seconds are about
    // 51.41689 degrees.
    EXPECT_EQ(Row(rows, "Latitude:"), "51\xC2\xB0 25' 0.8\" N");
    EXPECT_EQ(Row(rows, "Longitude:"), "0\xC2\xB0 4' 50.2\" W");
    const PropertyRows main = Mp4PropertyRows(handle.Get());
    EXPECT_EQ(Row(main, "Type:"), "MP4");
    // 242,752 / 1024 is 237.06, shown as 237; the exact count follows in brackets.
    EXPECT_EQ(Row(main, "Size:"), "237 KiB (242,752 bytes)");
}
