// kobubi-32 burning HDV tape transfers (1440x1080 at 25 and 1280x720p at 59.94) as the main program
// starts it: every output type, the status block and date sources, a range, a cancel, progress and
// damaged sources, each output judged by ffprobe, mediainfo and exiftool, and one frame looked at.

#include "BurnedTextReader.h"
#include "FamilyJobs.h"
#include "JobParent.h"

#include "burnin/BurnInProgram.h"
#include "burnin/Burner.h"
#include "core/testsupport/PlayerTestSupport.h"

#include "win32/Kernel.h"

#include <gtest/gtest.h>

#include <QImage>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "fixtures/HdvClipWriter.h"
#include "fixtures/Tools.h"

using namespace burnintest;
namespace fs = std::filesystem;

namespace {

// A tape of the format with the camera's packs on every frame and MPEG audio; minimumBytes repeats
// its pictures, time stamps running on, until the file is that long.
std::optional<fixtures::HdvClip> Tape(const fs::path& path, fixtures::HdvFormat format, int frames = 24,
                                      int64_t minimumBytes = 0)
{
    fixtures::HdvClipPlan plan;
    plan.format = format;
    const bool hd720 = format == fixtures::HdvFormat::Hdv720p;
    plan.rateNum = hd720 ? 60000 : 25;
    plan.rateDen = hd720 ? 1001 : 1;
    plan.frames = frames;
    plan.gop = 12;
    plan.minimumBytes = minimumBytes;
    plan.camera = fixtures::DefaultHdvCameraTable(plan.rateNum, plan.rateDen, hd720);
    std::string error;
    auto clip = fixtures::WriteHdvClip(plan, path, &error);
    EXPECT_TRUE(clip) << error;
    return clip;
}

// A job as the main program starts it for a tape: two-digit years below 90 are this century's.
JobOutcome RunTapeJob(int32_t kind, const fs::path& input, const fs::path& output, int32_t type,
                      const std::function<void(JobParent&)>& setUp = nullptr)
{
    return RunJob(kind, input, output, type, [&](JobParent& p) {
        p.Job().CentThresh = 90;
        if (setUp)
            setUp(p);
    });
}

// The tapes' MPEG-2 does not name its matrix; HD pictures are BT.709, as the burner takes them.
constexpr const char* kHdMatrix = "bt709";

int32_t KindOf(fixtures::HdvFormat format)
{
    return format == fixtures::HdvFormat::Hdv720p ? VideoFileHdv720 : VideoFileHdv1080;
}

class HdvBurnerIntegration : public RealBurnerJobs {};

// Every output type from the tape at its own size (DVD: the size of its rate); MP4 with HEVC refused.
void ExpectEveryTapeOutputType(fixtures::HdvFormat format, int frames, const fs::path& dir)
{
    const bool hd720 = format == fixtures::HdvFormat::Hdv720p;
    const auto clip = Tape(dir / "tape.m2t", format, frames);
    ASSERT_TRUE(clip);
    const int w = hd720 ? 1280 : 1440, h = hd720 ? 720 : 1080;
    ExpectEveryOutputType(KindOf(format), clip->path, ProbeFile(clip->path).frames,
                          EveryOutputTypeOf(w, h, hd720 ? 480 : 576, "16:9"), dir,
                          ItemsReadBack(KindOf(format), clip->path, dir));
    const JobOutcome hevc = RunJob(KindOf(format), clip->path, dir / "hevc.mp4", BurnOutMp4Hevc);
    EXPECT_EQ(hevc.exit, DWORD{kBurnInStateBuilding});
    EXPECT_EQ(hevc.text, "MP4 compressor not supported");
    EXPECT_FALSE(fs::exists(dir / "hevc.mp4"));
}

TEST_F(HdvBurnerIntegration, A1080TapeBurnsIntoEveryOutputType)
{
    ExpectEveryTapeOutputType(fixtures::HdvFormat::Hdv1080i, 24, m_dir);
}

TEST_F(HdvBurnerIntegration, A720pTapeBurnsIntoEveryOutputType)
{
    ExpectEveryTapeOutputType(fixtures::HdvFormat::Hdv720p, 36, m_dir);
}

TEST_F(HdvBurnerIntegration, TheStatusBlockAndTheMp4OutputTellTheTapesSourceAndDate)
{
    for (const auto format : {fixtures::HdvFormat::Hdv1080i, fixtures::HdvFormat::Hdv720p}) {
        const bool hd720 = format == fixtures::HdvFormat::Hdv720p;
        const auto clip = Tape(m_dir / (hd720 ? "status720.m2t" : "status1080.m2t"), format);
        ASSERT_TRUE(clip);
        const int frames = ProbeFile(clip->path).frames;
        const JobOutcome o = RunTapeJob(KindOf(format), clip->path, m_dir / "status.mp4", BurnOutMp4H264,
                                    [](JobParent& p) { p.Job().MsHDV = 2; });
        ASSERT_EQ(o.exit, DWORD{kBurnInStateComplete}) << o.text;
        EXPECT_EQ(o.status.metadataSource, 2);
        EXPECT_TRUE(SharedText(o.status.metadataSourceFile).empty());
        EXPECT_EQ(o.status.videoCodecFamily, 4);
        EXPECT_EQ(o.status.audioType, 2);
        // The 1080 reader's end scan leaves the stream's last pictures out of its last GOP.
        EXPECT_LE(o.status.totalLength, frames);
        EXPECT_GE(o.status.totalLength, frames - 2);
        EXPECT_EQ(o.status.position, o.status.totalLength);
        EXPECT_EQ(o.status.frameDuration, hd720 ? 166833 : 400000);
        EXPECT_EQ(o.status.completionEvent, kBurnInCompleted);
        EXPECT_EQ(o.status.aspectX, 16);
        EXPECT_EQ(o.status.aspectY, 9);
        EXPECT_EQ(o.status.interlacedSource, hd720 ? 0 : 1);
        EXPECT_EQ(o.status.encoderInfo, 1);
        EXPECT_EQ(o.status.encoderInfoFlag, 1);
        EXPECT_NE(o.text.find("Encoder info: "), std::string::npos) << o.text;
        // The tape gives its date and time only: no place, no camera names.
        // A 1080 pack dates the first of the three frames it describes, two before its picture.
        EXPECT_EQ(Exif(o.output, "CreateDate"), hd720 ? "2007:08:14 10:20:30" : "2007:08:14 10:20:29");
        EXPECT_EQ(Exif(o.output, "GPSCoordinates"), "");
        EXPECT_EQ(Exif(o.output, "Make"), "");
        EXPECT_EQ(ProbeFile(o.output).frames, frames);
    }
}

// A 1080 tape's pixels are a third wider than tall: its MP4 outputs say so in the container and in
// the stream itself, so that players show the picture at 16:9, not squeezed to 4:3.
TEST_F(HdvBurnerIntegration, TheMp4OutputsShowTheTapesPictureAt16By9)
{
    struct Case {
        fixtures::HdvFormat format;
        int32_t type;
        const char* pixelAspect;
    };
    const Case cases[] = {{fixtures::HdvFormat::Hdv1080i, BurnOutMp4H264, "4:3"},
                          {fixtures::HdvFormat::Hdv1080i, BurnOutMp4Mpeg2, "4:3"},
                          {fixtures::HdvFormat::Hdv720p, BurnOutMp4H264, "1:1"}};
    for (const Case& c : cases) {
        const bool hd720 = c.format == fixtures::HdvFormat::Hdv720p;
        const std::string name = std::string(hd720 ? "aspect720" : "aspect1080") + "-" + std::to_string(c.type);
        const auto clip = Tape(m_dir / (name + ".m2t"), c.format, 12);
        ASSERT_TRUE(clip);
        const JobOutcome o = RunTapeJob(KindOf(c.format), clip->path, m_dir / (name + ".mp4"), c.type);
        ASSERT_EQ(o.exit, DWORD{kBurnInStateComplete}) << name << ": " << o.text;
        Probe p = ProbeFile(o.output);
        EXPECT_EQ(p.video["display_aspect_ratio"], "16:9") << name;
        EXPECT_EQ(p.video["sample_aspect_ratio"], c.pixelAspect) << name;
        // The stream's own (sequence header or VUI), as a decoder reads it from the first picture.
        const auto frame = fixtures::RunProgram({"ffprobe", "-v", "error", "-select_streams", "v", "-read_intervals",
                                                 "%+#1", "-show_entries", "frame=sample_aspect_ratio", "-of",
                                                 "default=nw=1:nk=1", o.output.string()});
        EXPECT_EQ(frame.out.substr(0, frame.out.find('\n')), c.pixelAspect) << name;
        const auto info = fixtures::RunProgram({"mediainfo", "--Inform=Video;%DisplayAspectRatio%", o.output.string()});
        EXPECT_EQ(info.out.substr(0, 5), "1.778") << name;
    }
}

TEST_F(HdvBurnerIntegration, DateSourcesResolveAsATapeHasThem)
{
    const auto clip = Tape(m_dir / "dates.m2t", fixtures::HdvFormat::Hdv1080i, 12);
    ASSERT_TRUE(clip);
    const struct {
        int32_t asked, resolved;
    } cases[] = {{2, 2}, {7, 7}, {8, 8}, {5, 1}, {4, 1}, {1, 1}};
    for (const auto& c : cases) {
        const JobOutcome o = RunTapeJob(VideoFileHdv1080, clip->path, m_dir / "dates.avi", BurnOutAvi,
                                    [&](JobParent& p) { p.Job().MsHDV = c.asked; });
        ASSERT_EQ(o.exit, DWORD{kBurnInStateComplete}) << c.asked << ": " << o.text;
        EXPECT_EQ(o.status.metadataSource, c.resolved) << c.asked;
    }
}

// How alike two pictures are, in dB.
double Psnr(const QImage& a, const QImage& b)
{
    double error = 0;
    int64_t samples = 0;
    for (int y = 0; y < std::min(a.height(), b.height()); ++y)
        for (int x = 0; x < std::min(a.width(), b.width()); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            for (int d : {qRed(p) - qRed(q), qGreen(p) - qGreen(q), qBlue(p) - qBlue(q)}) {
                error += double(d) * d;
                ++samples;
            }
        }
    return samples && error > 0 ? 10 * std::log10(255.0 * 255.0 * double(samples) / error) : 99;
}

// The source's frame (of the three around index) that the picture is; one ffmpeg run decodes the three.
int WhichFrame(const QImage& picture, const fs::path& source, int index, const fs::path& dir)
{
    const std::string filter = "select=between(n\\," + std::to_string(index - 1) + "\\," + std::to_string(index + 1) +
                               "),scale=in_color_matrix=" + kHdMatrix + ",format=rgb24";
    const auto r = fixtures::RunProgram({"ffmpeg", "-v", "error", "-y", "-noautorotate", "-i", source.string(), "-vf", filter,
                                         "-fps_mode", "passthrough", "-frames:v", "3", "-pix_fmt", "rgb24", "-start_number",
                                         "0", (dir / "candidate%d.png").string()});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    int best = -1;
    double bestPsnr = 0;
    for (int k = index - 1; k <= index + 1; ++k) {
        const fs::path png = dir / ("candidate" + std::to_string(k - index + 1) + ".png");
        const QImage candidate = QImage(QString::fromStdString(png.string())).convertToFormat(QImage::Format_RGB32);
        EXPECT_FALSE(candidate.isNull()) << "frame " << k;
        const double psnr = Psnr(picture, candidate);
        if (psnr > bestPsnr) {
            bestPsnr = psnr;
            best = k;
        }
        fs::remove(png);
    }
    return best;
}

TEST_F(HdvBurnerIntegration, ARangeBurnsFromItsStartFrameToItsEnd)
{
    for (const auto format : {fixtures::HdvFormat::Hdv1080i, fixtures::HdvFormat::Hdv720p}) {
        const bool hd720 = format == fixtures::HdvFormat::Hdv720p;
        const auto clip = Tape(m_dir / (hd720 ? "range720.m2t" : "range1080.m2t"), format, 48);
        ASSERT_TRUE(clip);
        // From the second GOP's start to the third's.
        std::vector<const fixtures::HdvPicture*> gops;
        for (const auto& picture : clip->pictures)
            if (picture.gopStart)
                gops.push_back(&picture);
        ASSERT_GE(gops.size(), 3u);
        const JobOutcome o = RunTapeJob(KindOf(format), clip->path, m_dir / "range.mp4", BurnOutMp4H264, [&](JobParent& p) {
            p.Job().rangeSet = 1;
            p.Job().rangeStartPosition = gops[1]->position;
            p.Job().rangeStartIndex = 0;
            p.Job().rangeEndPosition = gops[2]->position;
            p.Job().rangeEndIndex = 0;
        });
        ASSERT_EQ(o.exit, DWORD{kBurnInStateComplete}) << o.text;
        EXPECT_EQ(o.status.position, o.status.totalLength);
        EXPECT_EQ(ProbeFile(o.output).frames, o.status.totalLength) << (hd720 ? "720p" : "1080");
        // Its first picture is the start frame's and its last the stop frame's.
        const QImage first = DecodedFrame(o.output, 0, m_dir / "range-first.png");
        const QImage last = DecodedFrame(o.output, int(o.status.totalLength) - 1, m_dir / "range-last.png");
        ASSERT_FALSE(first.isNull() || last.isNull());
        EXPECT_EQ(WhichFrame(first, clip->path, gops[1]->displayIndex, m_dir), gops[1]->displayIndex)
            << (hd720 ? "720p" : "1080");
        EXPECT_EQ(WhichFrame(last, clip->path, gops[2]->displayIndex, m_dir), gops[2]->displayIndex)
            << (hd720 ? "720p" : "1080");
    }
}

// A tape that takes a while to burn.
std::optional<fixtures::HdvClip> LongTape(const fs::path& dir)
{
    return Tape(dir / "long.m2t", fixtures::HdvFormat::Hdv1080i, 24, 40 << 20);
}

TEST_F(HdvBurnerIntegration, ProgressRisesInFramesAndACancelEndsTheJobWithinASecond)
{
    const auto clip = LongTape(m_dir);
    ASSERT_TRUE(clip);
    const std::string before = ReadAll(clip->path);
    const fs::path output = m_dir / "cancelled.mp4";
    JobParent parent(VideoFileHdv1080, clip->path.string(), output.string());
    UseOurDecoders(parent);
    WithAudio(parent);
    ASSERT_TRUE(parent.Start());
    ASSERT_TRUE(parent.WaitFor(parent.built(), 60000)) << parent.ErrorText();
    const int64_t total = parent.Status().totalLength;
    EXPECT_GT(total, 100);
    parent.Go();
    ASSERT_TRUE(parent.WaitFor(parent.running(), 60000));
    const std::vector<int64_t> seen = PositionsWhileRunning(parent);
    parent.Cancel();
    const DWORD start = GetTickCount();
    EXPECT_EQ(parent.WaitExit(20000), DWORD{kBurnInStateComplete});
    EXPECT_LT(GetTickCount() - start, 1500u);
    ExpectRisingPositions(seen, total, "1080 tape");
    EXPECT_EQ(parent.Status().completionEvent, kBurnInAborted);
    EXPECT_EQ(parent.Status().hresult, S_OK);
    EXPECT_EQ(ReadAll(clip->path), before);
}

TEST_F(HdvBurnerIntegration, DamagedTapesEndWithTheirTextOrTheFramesTheyHold)
{
    for (const auto format : {fixtures::HdvFormat::Hdv1080i, fixtures::HdvFormat::Hdv720p}) {
        const bool hd720 = format == fixtures::HdvFormat::Hdv720p;
        const std::string name = hd720 ? "t720" : "t1080";
        const auto clip = Tape(m_dir / (name + ".m2t"), format);
        ASSERT_TRUE(clip);
        const std::string whole = ReadAll(clip->path);
        const int frames = ProbeFile(clip->path).frames;

        // A garbled head: the reader's load text.
        std::string garbled = whole;
        for (size_t i = 0; i < 65536 && i < garbled.size(); ++i)
            garbled[i] = char(0xA5 ^ i);
        const fs::path head = m_dir / (name + "-head.m2t");
        std::ofstream(head, std::ios::binary) << garbled;
        const JobOutcome h = RunJob(KindOf(format), head, m_dir / (name + "-head.mp4"), BurnOutMp4H264);
        EXPECT_EQ(h.exit, DWORD{kBurnInStateBuilding}) << name << ": " << h.text;
        EXPECT_EQ(h.text.rfind("Could not load M2T file (reason ", 0), 0u) << name << ": " << h.text;
        EXPECT_EQ(ReadAll(head), garbled);

        // Cut in the middle: the frames it holds.
        const fs::path cut = m_dir / (name + "-cut.m2t");
        std::ofstream(cut, std::ios::binary) << whole.substr(0, whole.size() / 2);
        const JobOutcome c = RunJob(KindOf(format), cut, m_dir / (name + "-cut.mp4"), BurnOutMp4H264);
        ASSERT_EQ(c.exit, DWORD{kBurnInStateComplete}) << name << ": " << c.text;
        const int held = ProbeFile(c.output).frames;
        EXPECT_GT(held, 0) << name;
        EXPECT_LT(held, frames) << name;

        ExpectFlippedBytesNeverCrash(KindOf(format), whole, m_dir, name, ".m2t");
    }
}

TEST_F(HdvBurnerIntegration, TheTapesItemsTextAndLogoAreDrawnAndTheRestLeftAlone)
{
    const fs::path logo = m_dir / "logo.png";
    ASSERT_TRUE(WriteRoundLogo(logo, 96));
    const fs::path shots = fs::path(ProgramFolder()).parent_path() / "screenshots";
    fs::create_directories(shots);
    for (const auto format : {fixtures::HdvFormat::Hdv1080i, fixtures::HdvFormat::Hdv720p}) {
        const bool hd720 = format == fixtures::HdvFormat::Hdv720p;
        const std::string name = hd720 ? "hdv720" : "hdv1080";
        const auto clip = Tape(m_dir / (name + ".m2t"), format);
        ASSERT_TRUE(clip);
        const JobOutcome o = RunTapeJob(KindOf(format), clip->path, m_dir / (name + ".avi"), BurnOutAvi, [&](JobParent& p) {
            DrawItemsTextAndLogo(p, logo, false);
            p.Job().MsHDV = 2;
        });
        ASSERT_EQ(o.exit, DWORD{kBurnInStateComplete}) << name << ": " << o.text;
        const fs::path shot = shots / ("burnin-" + name + "-frame.png");
        const QImage burned = DecodedFrame(o.output, 12, shot);
        const QImage original = DecodedFrame(clip->path, 12, m_dir / (name + "-source.png"), kHdMatrix);
        ASSERT_FALSE(burned.isNull() || original.isNull()) << name;
        const DrawnComparison c = CompareOutsideDrawing(burned, original);
        EXPECT_GT(c.drawnShare, 0.01) << name << ": the items, text and logo are drawn";
        EXPECT_LT(c.drawnShare, 0.5) << name;
        EXPECT_GE(c.psnr, 35.0) << name;
        // The logo's red where the job puts it: right, near the bottom.
        EXPECT_GT(LogoRedPixels(burned), 50) << name;
        if (hd720)
            continue;

        // The AVC encoder takes the rows the layer did not draw on from the decoder's YUY2 and
        // the rest from the drawn RGB: its picture is the AVI's, up to the compression of the
        // fixture's noise.
        const JobOutcome avc = RunTapeJob(KindOf(format), clip->path, m_dir / (name + ".mp4"), BurnOutMp4H264,
                                          [&](JobParent& p) {
                                              DrawItemsTextAndLogo(p, logo, false);
                                              p.Job().MsHDV = 2;
                                          });
        ASSERT_EQ(avc.exit, DWORD{kBurnInStateComplete}) << name << ": " << avc.text;
        const QImage encoded = DecodedFrame(avc.output, 12, shots / ("burnin-" + name + "-avc-frame.png"));
        ASSERT_FALSE(encoded.isNull()) << name;
        // 29 dB here; without the drawn rows (text and logo missing) 18.
        EXPECT_GE(Psnr(encoded, burned), 25.0) << name;
    }
}

} // namespace
