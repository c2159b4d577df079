// The MP4/MOV overlay AVI: what ffprobe reads of it for clips of each codec, rate and sound, the
// frames of a range, where the alpha lies, the GPS items by date source, the refusals of Build, a
// failing write and a cancelled run (neither leaves a file), and a frame laid over its picture for
// a person to look at.

#include "Mp4TestSupport.h"

#include "codecs/CodecIds.h"
#include "core/codecs/MFTAudioDecoderFilter.h"
#include "core/testsupport/PlayerTestSupport.h"
#include "core/testsupport/SoundTiming.h"
#include "fixtures/FileSizeLimit.h"
#include "fixtures/Tools.h"
#include "mp4/MP4AlphaTrans.h"
#include "mp4/MP4AviBurnGraph.h"
#include "ui/UiTest.h"
#include "win32/Kernel.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <QRegion>

#include <chrono>
#include <cstring>

namespace {

namespace fs = std::filesystem;
using namespace mp4play;

bool HaveFfmpeg() { return fixtures::RunProgram({"ffmpeg", "-version"}).exitCode == 0; }

fs::path OutputOf(const std::string& name)
{
    static const fs::path dir = fixtures::ScratchDir("mp4-overlay-avi");
    return dir / (name + ".avi");
}

struct Job {
    std::string compressor = "Uncompressed";
    bool audio = false, decode = false, crop = false;
    int64_t first = -1, last = -1;   // SetRange when first >= 0
    std::function<void(CMP4AviBurnGraph&)> setUp;
    std::function<void()> afterBuild;
};

struct Result {
    HRESULT build = E_FAIL;
    std::string error;
    int32_t code = 0;
    LONG end = 0;
    int32_t width = 0, height = 0;
    int32_t dateSource = 0;
    POINT places[kOverlayItems] = {};
    int cellWidth = 0, cellHeight = 0, fontHeight = 0;
};

Result RunJob(const fs::path& clip, const fs::path& out, const Job& job)
{
    Result r;
    CMP4AviBurnGraph g;
    if (job.setUp)
        job.setUp(g);
    r.build = g.Build(clip.c_str(), out.c_str(), CLSID_KobuAacAudioDecoder, "AAC", CLSID_MFTAudioDecoderFilter,
                      "MFT Trans", job.compressor.c_str(), job.audio, job.decode, job.crop, &r.code);
    r.error = g.LastError();
    if (FAILED(r.build))
        return r;
    r.dateSource = g.m_dateSource;
    if (job.afterBuild)
        job.afterBuild();
    if (job.first >= 0) {
        EXPECT_EQ(g.SetRange(job.first, job.last), S_OK);
    }
    r.width = g.Alpha()->OverlayWidth();
    r.height = g.Alpha()->OverlayHeight();
    if (FAILED(g.Run()))
        return r;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    LONG code = 0;
    LONG_PTR param = 0;
    while (std::chrono::steady_clock::now() < deadline) {
        if (g.GetEvent(&code, &param)) {
            r.end = code;
            break;
        }
        Sleep(10);
    }
    g.Stop();
    for (int i = 0; i < kOverlayItems; ++i)
        r.places[i] = g.Alpha()->ItemPlace(i);
    r.cellWidth = g.Alpha()->CellWidth();
    r.cellHeight = g.Alpha()->CellHeight();
    r.fontHeight = g.Alpha()->FontHeight();
    return r;
}

std::string Probe(const fs::path& path, const std::string& select, const std::string& entries)
{
    const auto r = fixtures::RunProgram({"ffprobe", "-v", "error", "-count_frames", "-select_streams", select,
                                         "-show_entries", entries, "-of", "compact=p=0", path.string()});
    return r.exitCode == 0 ? r.out.substr(0, r.out.find('\n')) : "ffprobe failed: " + r.err;
}

int FrameCount(const fs::path& path)
{
    const std::string p = Probe(path, "v:0", "stream=nb_read_frames");
    const size_t at = p.find("nb_read_frames=");
    return at == std::string::npos ? -1 : std::atoi(p.c_str() + at + 15);
}

// Frame n of the AVI as top-down bgra with its alpha.
QImage OverlayFrame(const fs::path& avi, int n, int width, int height)
{
    const auto r = fixtures::RunProgram({"ffmpeg", "-v", "error", "-i", avi.string(), "-vf",
                                         "select=eq(n\\," + std::to_string(n) + ")", "-frames:v", "1", "-f",
                                         "rawvideo", "-pix_fmt", "bgra", "-"});
    if (r.exitCode != 0 || r.out.size() != size_t(width) * size_t(height) * 4)
        return {};
    QImage image(width, height, QImage::Format_ARGB32);
    for (int y = 0; y < height; ++y)
        std::memcpy(image.scanLine(y), r.out.data() + size_t(y) * size_t(width) * 4, size_t(width) * 4);
    return image;
}

int OpaquePixels(const QImage& image, QRect inside = QRect())
{
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qAlpha(image.pixel(x, y)) != 0 && (inside.isNull() || inside.contains(x, y)))
                ++n;
    return n;
}

std::string Md5(const fs::path& path) { return fixtures::RunProgram({"md5sum", path.string()}).out.substr(0, 32); }

std::optional<fs::path> GpsClip()
{
    std::vector<fixtures::Bytes> s;
    for (int i = 0; i < 5; ++i) {
        fixtures::GpsPoint p;
        p.latitude = 33.8737 + i * 0.001;
        p.longitude = -118.25 - i * 0.001;
        p.altitude = 120 + i;
        p.speed = 30 + i;
        p.course = 270;
        p.hour = 8, p.minute = 9, p.second = 10 + i;
        s.push_back(fixtures::TextSample(fixtures::NmeaRmc(p) + "\r\n" + fixtures::NmeaGga(p) + "\r\n"));
    }
    return CameraClip("overlay-gps", {fixtures::MetadataTrack("text", "text", s, 1000, 200)});
}

std::optional<fs::path> Clip1088()
{
    std::string error;
    auto clip = fixtures::FfmpegClip({"-f", "lavfi", "-i", "testsrc2=size=1440x1088:rate=25:duration=0.24", "-c:v",
                                      "libx264", "-pix_fmt", "yuv420p", "-preset", "ultrafast", "-g", "4"},
                                     "mp4", &error);
    EXPECT_TRUE(clip) << error;
    return clip;
}

struct ClipCase {
    const char* name;
    const char* storedAudio;   // codec of the sound put in as stored; null: kept out
    const char* decodedAudio;  // codec of the sound decoded; null: not decoded
};

const ClipCase kClips[] = {
    {"h264-aac-2997", "aac", "pcm_s16le"},
    {"hevc-ac3", "ac3", "pcm_s16le"},
    {"mpeg4-pcm", "pcm_s16le", "pcm_s16le"},
    {"mpeg2-aac", "aac", "pcm_s16le"},
    {"h264-23976", nullptr, nullptr},
    {"h264-5994", nullptr, nullptr},
};

class Mp4OverlayAviGraph : public testing::TestWithParam<ClipCase> {};

TEST_P(Mp4OverlayAviGraph, FfprobeReadsTheOverlayAndTheChosenSound)
{
    if (!HaveFfmpeg())
        GTEST_SKIP() << "ffmpeg missing";
    const ClipCase& c = GetParam();
    const auto clip = Clip(c.name);
    ASSERT_TRUE(clip);
    const std::string source = Md5(*clip);
    const int frames = FrameCount(*clip);
    ASSERT_GT(frames, 0);
    struct Variant {
        const char* compressor;
        const char* codec;
        bool audio, decode;
    };
    const Variant variants[] = {{"Uncompressed", "rawvideo", false, false},
                                {"KOBU FFV1 Lossless Video Compressor", "ffv1", c.storedAudio != nullptr, false},
                                {"Uncompressed", "rawvideo", c.decodedAudio != nullptr, true}};
    for (const Variant& v : variants) {
        SCOPED_TRACE(std::string(v.codec) + (v.audio ? (v.decode ? " decoded" : " stored") : ""));
        const fs::path out = OutputOf(std::string(c.name) + v.codec + (v.audio ? "A" : "") + (v.decode ? "D" : ""));
        Job job;
        job.compressor = v.compressor;
        job.audio = v.audio;
        job.decode = v.decode;
        job.setUp = [](CMP4AviBurnGraph& g) { g.m_itemMask = 0x77FF; };
        const Result r = RunJob(*clip, out, job);
        ASSERT_EQ(r.build, S_OK) << r.error;
        EXPECT_EQ(r.end, EC_COMPLETE);
        EXPECT_EQ(Probe(out, "v:0", "stream=codec_name,width,height,pix_fmt,nb_read_frames"),
                  "codec_name=" + std::string(v.codec) + "|width=160|height=120|pix_fmt=bgra|nb_read_frames=" +
                      std::to_string(frames));
        const std::string sound = Probe(out, "a:0", "stream=codec_name");
        if (v.audio)
            EXPECT_EQ(sound, std::string("codec_name=") + (v.decode ? c.decodedAudio : c.storedAudio));
        else
            EXPECT_EQ(sound, "");
        const auto tags = fixtures::RunProgram(
            {"ffprobe", "-v", "error", "-show_entries", "format_tags=KoBu", "-of", "default=nw=1", out.string()});
        EXPECT_EQ(tags.out, "TAG:KoBu=" + std::string(87, '*') + "\n");
        fs::remove(out);
    }
    EXPECT_EQ(Md5(*clip), source);
}

INSTANTIATE_TEST_SUITE_P(Clips, Mp4OverlayAviGraph, testing::ValuesIn(kClips),
                         [](const testing::TestParamInfo<ClipCase>& i) {
                             std::string n = i.param.name;
                             for (char& ch : n)
                                 if (ch == '-')
                                     ch = '_';
                             return n;
                         });

TEST(Mp4OverlayAviBuildGraph, A1088LineSourceGivesA1080LineOverlay)
{
    if (!HaveFfmpeg())
        GTEST_SKIP() << "ffmpeg missing";
    const auto clip = Clip1088();
    ASSERT_TRUE(clip);
    const fs::path out = OutputOf("lines1088");
    Job job;
    job.setUp = [](CMP4AviBurnGraph& g) { g.m_itemMask = 1u << 2; };
    const Result r = RunJob(*clip, out, job);
    ASSERT_EQ(r.build, S_OK) << r.error;
    EXPECT_EQ(r.end, EC_COMPLETE);
    EXPECT_EQ(Probe(out, "v:0", "stream=width,height,nb_read_frames"), "width=1440|height=1080|nb_read_frames=6");
    fs::remove(out);
}

// Stored AAC and MP3 keep their time, whatever byte rate the format declares: each click where the
// source flashes, and the sound as long as the pictures for ffprobe and mediainfo.
TEST(Mp4OverlayAviBuildGraph, StoredSoundKeepsItsTimeWithThePictures)
{
    if (!HaveFfmpeg())
        GTEST_SKIP() << "ffmpeg missing";
    const double frame = 0.04 + 1e-6;  // and the rounding of the printed times
    for (const std::vector<std::string>& coding :
         {std::vector<std::string>{"-c:a", "aac"}, std::vector<std::string>{"-c:a", "libmp3lame", "-q:a", "4"}}) {
        SCOPED_TRACE(coding[1]);
        const auto clip = testsupport::FlashClickClip(coding, ".mp4");
        ASSERT_TRUE(clip);
        const std::vector<double> flashes = testsupport::FlashOnsets(*clip);
        ASSERT_EQ(flashes.size(), 3u);
        const fs::path out = OutputOf("flash-click-" + coding[1]);
        Job job;
        job.audio = true;
        const Result r = RunJob(*clip, out, job);
        ASSERT_EQ(r.build, S_OK) << r.error;
        EXPECT_EQ(r.end, EC_COMPLETE);
        const std::vector<double> clicks = testsupport::ClickOnsets(out);
        ASSERT_EQ(clicks.size(), flashes.size());
        for (size_t i = 0; i < clicks.size(); ++i)
            EXPECT_NEAR(clicks[i], flashes[i], frame) << "click " << i;
        EXPECT_NEAR(testsupport::StreamEnd(out, "a:0"), testsupport::StreamEnd(out, "v:0"), frame) << "ffprobe";
        EXPECT_NEAR(testsupport::MediaInfoDuration(out, "Audio"), testsupport::MediaInfoDuration(out, "Video"), frame)
            << "mediainfo";
        fs::remove(out);
    }
}

TEST(Mp4OverlayAviBuildGraph, ARangeHoldsItsFramesAlsoFromBetweenSyncSamples)
{
    if (!HaveFfmpeg())
        GTEST_SKIP() << "ffmpeg missing";
    const auto clip = Clip("h264-25-long");   // a sync sample every 12 frames
    ASSERT_TRUE(clip);
    struct Range {
        int64_t first, last;
        int frames;
    };
    const int total = FrameCount(*clip);
    ASSERT_GT(total, 50);
    for (const Range range : {Range{0, 9, 10}, Range{5, 20, 16}, Range{12, 12, 1}, Range{50, -1, total - 50}}) {
        SCOPED_TRACE(std::to_string(range.first) + ".." + std::to_string(range.last));
        const fs::path out = OutputOf("range" + std::to_string(range.first));
        Job job;
        job.first = range.first;
        job.last = range.last;
        // The counter as a number: the first frame of the overlay is frame 0 of the range.
        job.setUp = [](CMP4AviBurnGraph& g) {
            g.m_itemMask = 1u << 2;
            g.m_frameProgress = true;
            g.m_positionType = 0;
        };
        const Result r = RunJob(*clip, out, job);
        ASSERT_EQ(r.build, S_OK) << r.error;
        EXPECT_EQ(r.end, EC_COMPLETE);
        EXPECT_EQ(FrameCount(out), range.frames);
        fs::remove(out);
    }
}

TEST(Mp4OverlayAviBuildGraph, AlphaLiesOnlyInTheBoxesOfTheEnabledItems)
{
    if (!HaveFfmpeg())
        GTEST_SKIP() << "ffmpeg missing";
    const auto clip = CameraClip("overlay-alpha", {});
    ASSERT_TRUE(clip);
    const int on[] = {OverlayBitCounter, OverlayBitPictureType, OverlayBitTime, OverlayBitDate};
    uint32_t mask = 0;
    for (int bit : on)
        mask |= 1u << bit;
    for (int layout : {0, 2}) {
        SCOPED_TRACE("layout " + std::to_string(layout));
        const fs::path out = OutputOf("alpha" + std::to_string(layout));
        Job job;
        job.setUp = [&](CMP4AviBurnGraph& g) {
            g.m_itemMask = mask;
            g.m_positionType = layout;
            g.m_dateSource = 3;
        };
        const Result r = RunJob(*clip, out, job);
        ASSERT_EQ(r.build, S_OK) << r.error;
        EXPECT_EQ(r.dateSource, 3);
        const QImage frame = OverlayFrame(out, 3, r.width, r.height);
        ASSERT_FALSE(frame.isNull());
        QRegion boxes;
        for (int bit : on) {
            const POINT at = r.places[OverlayItemOfBit(bit)];
            // Each text's box: its characters and the outline around them.
            const QRect box(int(at.x) - 4, int(at.y) - 4, 12 * r.cellWidth + 8, r.cellHeight + 8);
            EXPECT_GT(OpaquePixels(frame, box), 0) << "item " << bit;
            boxes += box;
        }
        int outside = 0;
        for (int y = 0; y < frame.height(); ++y)
            for (int x = 0; x < frame.width(); ++x)
                if (qAlpha(frame.pixel(x, y)) != 0 && !boxes.contains(QPoint(x, y)))
                    ++outside;
        EXPECT_EQ(outside, 0) << "alpha outside the items' boxes";
        fs::remove(out);
    }
}

TEST(Mp4OverlayAviBuildGraph, GpsItemsShowOnlyWithTheClipsOwnDate)
{
    if (!HaveFfmpeg())
        GTEST_SKIP() << "ffmpeg missing";
    const auto clip = GpsClip();
    ASSERT_TRUE(clip);
    const uint32_t gps = (1u << 19) | (1u << 20) | (1u << 21) | (1u << 22) | (1u << 23);
    struct Case {
        int32_t asked, used;
        bool drawn;
    };
    for (const Case c : {Case{3, 3, true}, Case{7, 7, false}, Case{8, 8, false}, Case{2, 1, false}}) {
        SCOPED_TRACE("date source " + std::to_string(c.asked));
        const fs::path out = OutputOf("gps" + std::to_string(c.asked));
        Job job;
        job.setUp = [&](CMP4AviBurnGraph& g) {
            g.m_itemMask = gps;
            g.m_dateSource = c.asked;
        };
        const Result r = RunJob(*clip, out, job);
        ASSERT_EQ(r.build, S_OK) << r.error;
        EXPECT_EQ(r.dateSource, c.used);
        const QImage frame = OverlayFrame(out, 2, r.width, r.height);
        ASSERT_FALSE(frame.isNull());
        EXPECT_EQ(OpaquePixels(frame) > 0, c.drawn);
        if (c.drawn) {
            // Latitude and longitude lie in the rows above the camera rows.
            const POINT lat = r.places[OverlayItemOfBit(OverlayBitLatitude)];
            EXPECT_GT(OpaquePixels(frame, QRect(int(lat.x) - 4, int(lat.y) - 4, 20 * r.cellWidth, r.cellHeight + 8)),
                      0);
        }
        fs::remove(out);
    }
}

TEST(Mp4OverlayAviBuildGraph, APhoneClipWithItsLocation)
{
    const fs::path clip = fixtures::SamplePath("android-with-gps.mp4");
    if (clip.empty())
        GTEST_SKIP() << "the shared samples folder is absent: android-with-gps.mp4 not tried";
    if (!HaveFfmpeg())
        GTEST_SKIP() << "ffmpeg missing";
    const std::string source = Md5(clip);
    const fs::path out = OutputOf("android");
    Job job;
    job.compressor = "KOBU FFV1 Lossless Video Compressor";
    job.audio = true;
    job.setUp = [](CMP4AviBurnGraph& g) {
        g.m_itemMask = (1u << OverlayBitDate) | (1u << OverlayBitLatitude) | (1u << OverlayBitLongitude);
        g.m_dateSource = 3;
        g.m_decimalDegrees = true;
    };
    const Result r = RunJob(clip, out, job);
    ASSERT_EQ(r.build, S_OK) << r.error;
    EXPECT_EQ(r.end, EC_COMPLETE);
    EXPECT_EQ(r.dateSource, 3);   // the movie's creation time
    EXPECT_EQ(Probe(out, "v:0", "stream=codec_name,width,height,pix_fmt,nb_read_frames"),
              "codec_name=ffv1|width=1920|height=1080|pix_fmt=bgra|nb_read_frames=" + std::to_string(FrameCount(clip)));
    EXPECT_EQ(Probe(out, "a:0", "stream=codec_name"), "codec_name=aac");
    const QImage frame = OverlayFrame(out, 0, 1920, 1080);
    ASSERT_FALSE(frame.isNull());
    for (int bit : {OverlayBitDate, OverlayBitLatitude, OverlayBitLongitude}) {
        const POINT at = r.places[OverlayItemOfBit(bit)];
        EXPECT_GT(OpaquePixels(frame, QRect(int(at.x) - 4, int(at.y) - 4, 16 * r.cellWidth, r.cellHeight + 8)), 0)
            << "item " << bit;
    }
    EXPECT_TRUE(frame.save(QString::fromStdString(KobuScreenshotPath("mp4-overlay-avi-android.png"))));
    fs::remove(out);
    EXPECT_EQ(Md5(clip), source);
}

TEST(Mp4OverlayAviBuildGraph, AFrameLaidOverItsPicture)
{
    if (!HaveFfmpeg())
        GTEST_SKIP() << "ffmpeg missing";
    const auto clip = Clip1088();
    ASSERT_TRUE(clip);
    const fs::path out = OutputOf("look");
    Job job;
    job.compressor = "KOBU FFV1 Lossless Video Compressor";
    job.setUp = [](CMP4AviBurnGraph& g) {
        g.m_itemMask = 0x77FF;
        g.m_dateSource = 7;
        g.SetLevels(100, 40, 30, false);
        g.SetCustomText(true, 0x0550, "Clip @F");
    };
    const Result r = RunJob(*clip, out, job);
    ASSERT_EQ(r.build, S_OK) << r.error;
    const QImage overlay = OverlayFrame(out, 3, 1440, 1080);
    QImage picture = testsupport::FfmpegFrame(*clip, 3, 1440, 1088);
    ASSERT_FALSE(overlay.isNull());
    ASSERT_FALSE(picture.isNull());
    picture = picture.convertToFormat(QImage::Format_RGB32);
    QPainter painter(&picture);
    painter.drawImage(0, 0, overlay);
    painter.end();
    EXPECT_TRUE(picture.save(QString::fromStdString(KobuScreenshotPath("mp4-overlay-avi.png"))));
    EXPECT_TRUE(overlay.save(QString::fromStdString(KobuScreenshotPath("mp4-overlay-avi-alpha.png"))));
    fs::remove(out);
}

TEST(Mp4OverlayAviBuildGraph, RefusalsLeaveNoOutput)
{
    if (!HaveFfmpeg())
        GTEST_SKIP() << "ffmpeg missing";
    const auto clip = Clip("h264-aac-2997");
    ASSERT_TRUE(clip);
    std::string error;
    const auto soundOnly = fixtures::FfmpegClip(
        {"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000:duration=0.5", "-c:a", "aac"}, "m4a", &error);
    ASSERT_TRUE(soundOnly) << error;
    const fs::path dir = fixtures::ScratchDir("mp4-overlay-refusals");
    const fs::path link = dir / "link.mp4";
    fs::create_symlink(*clip, link);
    struct Case {
        const char* name;
        fs::path input, output;
        std::string compressor;
        std::string text;
    };
    const std::string itself = "The output file is the source clip itself. Please choose another output file.";
    const Case cases[] = {
        {"motion jpeg", *clip, dir / "mjpeg.avi", "KOBU Motion JPEG Video Compressor",
         "Your selected AVI Compressor does not support the alpha channel that is necessary for creating "
         "transparent metadata frames:\r\n\r\nName:\tKOBU Motion JPEG Video Compressor\r\n\r\nPlease select "
         "another \"AVI Compressor\" in the Tools>Options>Burn-in>Output menu."},
        {"unknown compressor", *clip, dir / "unknown.avi", "No Such Compressor", "Could not create AVI Compressor"},
        {"no video", *soundOnly, dir / "sound.avi", "Uncompressed", "No video track"},
        {"missing clip", dir / "missing.mp4", dir / "missing.avi", "Uncompressed", "Could not add source filter"},
        {"source itself", *clip, *clip, "Uncompressed", itself},
        {"source through a link", link, *clip, "Uncompressed", itself},
    };
    const std::string source = Md5(*clip);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Job job;
        job.compressor = c.compressor;
        const Result r = RunJob(c.input, c.output, job);
        EXPECT_TRUE(FAILED(r.build));
        EXPECT_EQ(r.error, c.text);
        if (c.output != *clip) {
            EXPECT_FALSE(fs::exists(c.output));
        }
    }
    EXPECT_EQ(Md5(*clip), source);
}

TEST(Mp4OverlayAviBuildGraph, AMissingDecoderIsNamedByItsCode)
{
    const auto aac = Clip("h264-aac-2997");
    const auto ac3 = Clip("hevc-ac3");
    ASSERT_TRUE(aac && ac3);
    struct Case {
        fs::path clip;
        int32_t code;
    };
    for (const Case& c : {Case{*aac, 5}, Case{*ac3, 6}}) {
        CMP4AviBurnGraph g;
        int32_t code = 0;
        EXPECT_EQ(g.Build(c.clip.c_str(), OutputOf("nodecoder").c_str(), GUID_NULL, "", GUID_NULL, "", "Uncompressed",
                          true, true, false, &code),
                  E_FAIL);
        EXPECT_EQ(code, c.code);
        EXPECT_EQ(g.LastError(), "");
        EXPECT_FALSE(fs::exists(OutputOf("nodecoder")));
    }
}

TEST(Mp4OverlayAviBuildGraph, AFailingWriteAbortsAndLeavesNoFile)
{
    if (!HaveFfmpeg())
        GTEST_SKIP() << "ffmpeg missing";
    const auto clip = Clip1088();
    ASSERT_TRUE(clip);
    const fs::path out = OutputOf("full");
    Result r;
    {
        fixtures::FileSizeLimit limit(2 << 20);   // less than one 1440 x 1080 ARGB frame
        r = RunJob(*clip, out, Job{});
    }
    ASSERT_EQ(r.build, S_OK) << r.error;
    EXPECT_EQ(r.end, EC_ERRORABORT);
    EXPECT_FALSE(fs::exists(out));
}

TEST(Mp4OverlayAviBuildGraph, StopMidRunEndsAtOnceAndLeavesNoFile)
{
    if (!HaveFfmpeg())
        GTEST_SKIP() << "ffmpeg missing";
    std::string error;
    const auto clip = fixtures::FfmpegClip({"-f", "lavfi", "-i", "testsrc2=size=640x360:rate=25:duration=40", "-c:v",
                                            "libx264", "-pix_fmt", "yuv420p", "-preset", "ultrafast", "-g", "25"},
                                           "mp4", &error);
    ASSERT_TRUE(clip) << error;
    const std::string source = Md5(*clip);
    const fs::path out = OutputOf("stopped");
    {
        CMP4AviBurnGraph g;
        g.m_itemMask = 0x77FF;
        int32_t code = 0;
        ASSERT_EQ(g.Build(clip->c_str(), out.c_str(), GUID_NULL, "", GUID_NULL, "", "Uncompressed", false, false,
                          false, &code),
                  S_OK)
            << g.LastError();
        ASSERT_TRUE(SUCCEEDED(g.Run()));
        int64_t done = 0;
        for (int i = 0; i < 1000 && done <= 0; ++i) {
            Sleep(10);
            g.GetProgress(&done);
        }
        EXPECT_GT(done, 0);
        EXPECT_LT(done, g.RangeLength());
        EXPECT_TRUE(fs::exists(out));
        const auto started = std::chrono::steady_clock::now();
        EXPECT_EQ(g.Stop(), S_OK);
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(1));
        EXPECT_FALSE(fs::exists(out));
    }
    EXPECT_FALSE(fs::exists(out));
    EXPECT_EQ(Md5(*clip), source);
}

// A clip cut after Build (while the job would read it) ends in an error, leaves no overlay and
// the clip as it was left.
TEST(Mp4OverlayAviBuildGraph, AClipCutAfterBuildFailsAndLeavesNoOverlay)
{
    if (!HaveFfmpeg())
        GTEST_SKIP() << "ffmpeg missing";
    std::string error;
    const auto clip = fixtures::FfmpegClip({"-f", "lavfi", "-i", "testsrc2=size=320x240:rate=25:duration=2", "-c:v",
                                            "mpeg4", "-g", "5", "-movflags", "+faststart"},
                                           "mp4", &error);
    ASSERT_TRUE(clip) << error;
    const fs::path cut = fixtures::ScratchDir("mp4-overlay-cut") / "cut.mp4";
    fs::copy_file(*clip, cut, fs::copy_options::overwrite_existing);
    const auto cutAt = static_cast<uintmax_t>(fs::file_size(cut) * 6 / 10 + 600);
    const fs::path out = OutputOf("cut-after");
    Job job;
    job.setUp = [](CMP4AviBurnGraph& g) { g.m_itemMask = 1u << 2; };
    job.afterBuild = [&] { fs::resize_file(cut, cutAt); };
    const Result r = RunJob(cut, out, job);
    ASSERT_EQ(r.build, S_OK) << r.error;
    EXPECT_EQ(r.end, EC_ERRORABORT);
    EXPECT_FALSE(fs::exists(out));
    EXPECT_EQ(fs::file_size(cut), cutAt);
}

} // namespace
