// One file of each family against ffprobe: the page's duration, bit rates and frame rate are the
// values an outside reader finds in the same file, and its numbers read as numbers ("0.88 Mbps").

#include "PropsTestSupport.h"
#include "fixtures/FileContents.h"
#include "propsmap/AvcGpsReader.h"
#include "propsmap/FilePropAVC.h"
#include "propsmap/FilePropAvi.h"
#include "propsmap/FilePropDV25MP4.h"
#include "propsmap/FilePropM2T.h"
#include "propsmap/FilePropMP4.h"
#include "propsmap/FilePropPS.h"

#include "core/videofile/VideoFile.h"
#include "fixtures/AvchdClipWriter.h"
#include "fixtures/DvFileWriter.h"
#include "fixtures/HdvClipWriter.h"
#include "fixtures/MdpmWriter.h"
#include "fixtures/PsWriter.h"
#include "fixtures/Tools.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <functional>
#include <iostream>
#include <regex>

using namespace fixtures;
using propstest::Row;

namespace {

namespace fs = std::filesystem;

// One file to build and one page to read it. make returns an empty path on failure and puts the
// reason in its string; rows opens the path itself, so the file must be complete and closed by
// then.
struct Family {
    const char* name;
    std::function<fs::path(std::string*)> make;
    std::function<PropertyRows(const fs::path&)> rows;
    bool timecodeDuration = false;   // DV pages give the duration as a time code of frames
};

// For pages that take an open handle. The rows are returned by value, so the handle can close here
// as soon as the callback is done.
PropertyRows HandleRows(const fs::path& path, const std::function<PropertyRows(HANDLE)>& rows)
{
    propstest::ReadHandle handle(path);
    return rows(handle.Get());
}

Bytes ReadAll(const fs::path& path)
{
    return fixtures::FileContents<Bytes>(path);
}

// ffmpeg's MP4 of 10 s below 1 Mbit/s, with AAC at 192 kbit/s whose "esds" states 48 kbit/s, as an
// action camera writes it.
fs::path CameraMp4(std::string* error)
{
    // The two rates asked for, 400k and 192k, come to about 0.6 Mbit/s, which makes the page show
    // a value with a zero before the decimal point.
    const auto clip = FfmpegClip({"-f", "lavfi", "-i", "testsrc2=size=320x240:rate=30000/1001:duration=10", "-f",
                                  "lavfi", "-i", "anoisesrc=d=10:r=48000", "-c:v", "libx264", "-preset", "ultrafast",
                                  "-b:v", "400k", "-c:a", "aac", "-b:a", "192k", "-ac", "2"},
                                 "mp4", error);
    if (!clip)
        return {};
    Bytes bytes = ReadAll(*clip);
    const std::string text(bytes.begin(), bytes.end());
    // Looking for the two descriptor bytes from "esds" onward keeps a chance 0x40 0x15 earlier in
    // the file from matching.
    const size_t esds = text.find("esds");
    // The decoder configuration: object 0x40, stream 0x15, buffer (3), maximum (4), average (4).
    const size_t dcd = esds == std::string::npos ? esds : text.find("\x40\x15", esds);
    // The average rate sits at offset 2 + 3 + 4 = 9 and ends before offset 13, so 13 bytes must be
    // there before it is overwritten. The npos test comes first because npos + 13 would wrap to a
    // small number and pass the size test.
    if (dcd == std::string::npos || dcd + 13 > bytes.size()) {
        *error = "no AAC decoder configuration";
        return {};
    }
    // Big-endian, as MP4 stores its numbers: 0xBB80 is 187 * 256 + 128.
    const uint8_t average[4] = {0x00, 0x00, 0xBB, 0x80};   // 48000
    std::copy(std::begin(average), std::end(average), bytes.begin() + std::ptrdiff_t(dcd + 9));
    // The patch replaces four bytes with four, so the offsets stored in the movie still hold. The
    // stream is a temporary that closes at the end of its statement, before the path is handed to
    // a reader.
    const fs::path path = ScratchDir("props-tools") / "GOPR0001.MP4";
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return path;
}

fs::path DvIn(const std::string& container, std::string* error)
{
    // Both containers are filled from the same kind of raw DV clip. For MOV, "-c copy" rewraps the
    // frames without encoding them again. A container name other than "avi" gives MOV, and a
    // failure at either step gives an empty path.
    const auto raw = FfmpegDvClip(DvSystem::Ntsc, 2, "2021-05-06T07:08:09Z", "01:02:03:04", false, error);
    if (!raw)
        return {};
    if (container == "avi")
        return FfmpegDvAvi(*raw, error).value_or(fs::path());
    return FfmpegClip({"-i", raw->string(), "-c", "copy", "-f", "mov"}, "mov", error).value_or(fs::path());
}

// The seconds of "hh:mm:ss:ff" (or ";ff") at the page's frame rate.
double TimecodeSeconds(const std::string& text, double rate)
{
    int h = 0, m = 0, s = 0, f = 0;
    // The separator is matched but not stored, so four conversions is the full count for both ":"
    // and ";". The -1 for other texts is far from a real duration and fails the comparison.
    if (std::sscanf(text.c_str(), "%d:%d:%d%*[:;]%d", &h, &m, &s, &f) != 4)
        return -1;
    // Time codes count whole frames per second, so 29.97 is rounded to 30: "00:00:01:15" is 1 + 15
    // / 30 = 1.5 s.
    return h * 3600 + m * 60 + s + f / std::round(rate);
}

} // namespace

TEST(PropertiesAgreeWithTools, EachFamilysDurationBitRatesAndFrameRate)
{
    // ffmpeg makes some of the clips and ffprobe supplies the expected values, so without either
    // there is nothing to compare and the test is skipped instead of failed.
    if (!HaveProgram("ffprobe") || !HaveProgram("ffmpeg"))
        GTEST_SKIP() << "ffmpeg or ffprobe missing";
    // Keeps the page texts in en_US form for the whole test: the pattern and atof below expect a
    // decimal point, not a comma.
    propstest::UserLocale locale;
    const std::vector<Family> families = {
        {"DV AVI", [](std::string* e) { return DvIn("avi", e); },
         [](const fs::path& p) {
             CVideoFile file;
             EXPECT_NE(file.Open(p.c_str(), false), nullptr);
             return DvFilePropertyRows(&file);
         },
         true},
        {"DV in MOV", [](std::string* e) { return DvIn("mov", e); },
         [](const fs::path& p) { return HandleRows(p, DvMovPropertyRows); }, true},
        {"HDV",
         [](std::string* e) {
             HdvClipPlan plan;
             plan.frames = 60;
             plan.pcrPid = 0x134;   // the clock packets the page times the tape by
             plan.camera = DefaultHdvCameraTable(plan.rateNum, plan.rateDen);
             const auto clip = WriteHdvClip(plan, ScratchDir("props-tools") / "tape.m2t", e);
             return clip ? clip->path : fs::path();
         },
         [](const fs::path& p) {
             return HandleRows(p, [](HANDLE h) { return HdvPropertyRows(h, VideoFileHdv1080); });
         }},
        {"AVCHD",
         [](std::string* e) {
             AvchdClipPlan plan;
             plan.mdpm = DefaultCameraTable();
             const auto clip = WriteAvchdClip(plan, ScratchDir("props-tools") / "00001.MTS", e);
             return clip ? clip->path : fs::path();
         },
         [](const fs::path& p) {
             return HandleRows(p, [](HANDLE h) {
                 // The camera shown on the AVCHD page comes out of the GPS reading, so that reader
                 // has to run on the handle first.
                 AvcGpsReading gps;
                 ReadAvcGps(h, false, &gps);
                 return AvchdPropertyRows(h, gps.camera);
             });
         }},
        {"program stream of 10 s",
         [](std::string* e) {
             PsClipPlan plan;
             plan.seconds = 10;
             plan.videoKbits = 700;
             return PsClip(plan, e).value_or(fs::path());
         },
         [](const fs::path& p) { return HandleRows(p, PsPropertyRows); }},
        {"MP4 with a camera's AAC", CameraMp4, [](const fs::path& p) { return HandleRows(p, Mp4PropertyRows); }},
    };
    // regex_match takes the whole text, so a value without its leading zero (".88 Mbps") or
    // without its unit fails.
    const std::regex number(R"(\d[\d,]*(\.\d+)? (Mbps|kbps))");
    for (const Family& f : families) {
        SCOPED_TRACE(f.name);
        std::string error;
        const fs::path path = f.make(&error);
        // An ASSERT leaves the test function, so a family that can't be built also ends the run
        // for those after it; the trace names which one it was.
        ASSERT_FALSE(path.empty()) << error;
        const PropertyRows rows = f.rows(path);
        const auto probe = propstest::FfprobeFile(path);
        const double seconds = probe.Duration();
        // Probe::Duration gives -1 when ffprobe reports none, which stops here. A clip of half a
        // second or less would also prove little, since a shown 0 would be within the tolerance
        // used below.
        ASSERT_GT(seconds, 0.5);

        std::cout << f.name << ": duration " << Row(rows, "Duration:") << " (ffprobe " << seconds << " s), bit rate "
                  << Row(rows, "Bitrate:") << ", audio " << Row(rows, "Audio bit rate:") << " (ffprobe "
                  << probe.Audio("bit_rate") << "), frame rate " << Row(rows, "Frame rate:") << " (ffprobe "
                  << probe.Video("r_frame_rate") << ")\n";
        // atof stops at the first character that is not part of a number, so a note after the rate
        // does no harm, while "(no row)" reads as 0 and misses the expected rate.
        const double rate = std::atof(Row(rows, "Frame rate:").c_str());
        EXPECT_NEAR(rate, propstest::Ratio(probe.Video("r_frame_rate")), 0.001);
        const std::string duration = Row(rows, "Duration:");
        const double shown = f.timecodeDuration ? TimecodeSeconds(duration, rate)
                                                : double(propstest::DurationSeconds(duration));
        // A time code is exact to a frame, and 0.1 s is about three frames at 29.97. The other
        // pages show whole rounded seconds, which can be half a second off: 10.4 s shows as 10.
        EXPECT_NEAR(shown, seconds, f.timecodeDuration ? 0.1 : 0.51) << duration;
        // Pages without this row are passed over, but a row that is present and empty fails the
        // pattern.
        if (const std::string bitrate = Row(rows, "Bitrate:"); bitrate != "(no row)") {
            EXPECT_TRUE(std::regex_match(bitrate, number)) << bitrate;
            const auto [low, high] = propstest::BitRateRange(path, probe);
            EXPECT_GE(std::atof(bitrate.c_str()), low) << bitrate;
            EXPECT_LE(std::atof(bitrate.c_str()), high) << bitrate;
        }
        // ffprobe gives bits per second and the page kbps, hence the division by 1000; the two may
        // differ by 2 kbps. The check needs a value on both sides.
        if (const std::string audio = Row(rows, "Audio bit rate:"); audio != "(no row)" && !probe.Audio("bit_rate").empty()) {
            EXPECT_TRUE(std::regex_match(audio, number)) << audio;
            EXPECT_NEAR(std::atof(audio.c_str()), std::stod(probe.Audio("bit_rate")) / 1000, 2.0) << audio;
        }
    }
}

// A clip that does not last whole seconds: the overall bit rate is the file's bits over its
// duration, as ffprobe gives it (within a picture's time).
TEST(PropertiesAgreeWithTools, TheBitRateOfAClipOfPartSecondsIsOverItsWholeDuration)
{
    if (!HaveProgram("ffprobe") || !HaveProgram("ffmpeg"))
        GTEST_SKIP() << "ffmpeg or ffprobe missing";
    propstest::UserLocale locale;
    // timecodeDuration keeps its default here, as this test compares bit rates and not the shown
    // duration.
    const std::vector<Family> clips = {
        {"MP4 of 1.44 s",
         [](std::string* e) {
             return FfmpegClip({"-f", "lavfi", "-i", "testsrc2=size=320x240:rate=25:duration=1.44", "-c:v", "libx264",
                                "-preset", "ultrafast", "-b:v", "3M"},
                               "mp4", e)
                 .value_or(fs::path());
         },
         [](const fs::path& p) { return HandleRows(p, Mp4PropertyRows); }},
        {"AVCHD of 44 frames",
         [](std::string* e) {
             AvchdClipPlan plan;
             plan.frames = 44;
             plan.audio = AvchdAudio::None;
             plan.mdpm = DefaultCameraTable();
             const auto clip = WriteAvchdClip(plan, ScratchDir("props-tools") / "00044.MTS", e);
             return clip ? clip->path : fs::path();
         },
         [](const fs::path& p) {
             // Only the bit rate row is compared, so empty camera values will do.
             return HandleRows(p, [](HANDLE h) { return AvchdPropertyRows(h, {}); });
         }},
    };
    for (const Family& c : clips) {
        SCOPED_TRACE(c.name);
        std::string error;
        const fs::path path = c.make(&error);
        ASSERT_FALSE(path.empty()) << error;
        const auto probe = propstest::FfprobeFile(path);
        // std::stod throws on an empty text, so the field must be there and filled before it is
        // converted below.
        ASSERT_FALSE(probe.format.count("bit_rate") == 0 || probe.format.at("bit_rate").empty());
        const double seconds = probe.Duration();
        // With whole seconds, dividing by the rounded duration would give the same rate and the
        // test could not tell the two apart. For 1.44 s the distance to 1 is 0.44, and dividing by
        // 1 s would show a rate 44% too high.
        ASSERT_GT(std::abs(seconds - std::round(seconds)), 0.2) << "the clip lasts whole seconds";
        const double probed = std::stod(probe.format.at("bit_rate")) / 1e6;
        const std::string shown = propstest::Row(c.rows(path), "Bitrate:");
        std::cout << c.name << ": " << shown << " (ffprobe " << probed << " Mb/s over " << seconds << " s)\n";
        const auto [low, high] = propstest::BitRateRange(path, probe);
        // The range is built from the duration of the video stream, ffprobe's own rate from that
        // of the file. If the two disagree, the page's value can't be judged against the range.
        ASSERT_TRUE(probed >= low && probed <= high) << "ffprobe times the clip otherwise";
        EXPECT_GE(std::atof(shown.c_str()), low) << shown;
        EXPECT_LE(std::atof(shown.c_str()), high) << shown;
    }
}

// The display aspect of MPEG-2 pictures is the shape ffprobe gives them: 4:3 and 16:9 by their
// codes, and a picture of square samples as wide as it is coded (848 x 480 is 53:30, not "1 x 1").
TEST(PropertiesAgreeWithTools, TheDisplayAspectOfAProgramStreamIsThePicturesShape)
{
    if (!HaveProgram("ffprobe") || !HaveProgram("ffmpeg"))
        GTEST_SKIP() << "ffmpeg or ffprobe missing";
    struct Case {
        int width, height;
        const char* aspect;
    };
    // 848 x 480 divided by 16 is 53:30, and 704 x 576 divided by 64 is 11:9. The two 720 x 576
    // cases have the same coded size, itself 5:4, so their shape can come only from the aspect
    // code.
    for (const Case& c : {Case{848, 480, "53:30"}, Case{704, 576, "11:9"}, Case{720, 576, "4:3"},
                          Case{720, 576, "16:9"}}) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + " " + c.aspect);
        PsClipPlan plan;
        plan.width = c.width;
        plan.height = c.height;
        plan.aspect = c.aspect;
        plan.seconds = 1;
        plan.audio = "";
        std::string error;
        const auto clip = PsClip(plan, &error);
        ASSERT_TRUE(clip) << error;
        std::string probed = propstest::FfprobeFile(*clip).Video("display_aspect_ratio");
        // Proves that the clip carries the aspect asked for before the page is judged by it, and
        // that there is a colon for the replace below, which would throw without one.
        ASSERT_EQ(probed, c.aspect);
        // The page writes "53 x 30" where ffprobe writes "53:30".
        probed.replace(probed.find(':'), 1, " x ");
        EXPECT_EQ(propstest::Row(HandleRows(*clip, PsPropertyRows), "Display aspect ratio:"), probed);
    }
}
