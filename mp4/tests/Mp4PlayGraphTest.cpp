// The MP4/MOV player as the main window builds it: every fixture plays to its end off screen, seeks
// and steps land on the frames asked for, rotated clips are shown upright, missing decoders are
// named, a renderer change keeps the decoder in use, a file cut short counts only the frames it
// holds, and a windowed renderer shows DV and HDV widths at 16:9.

#include "Mp4PlayerSupport.h"
#include "Mp4TestSupport.h"

#include "codecs/CodecIds.h"
#include "core/codecs/MakerCodecInterfaces.h"
#include "core/graph/PlayerRenderers.h"
#include "core/testsupport/PlayerTestSupport.h"
#include "dshow/base/Errors.h"
#include "fixtures/Tools.h"
#include "mp4/Mpeg4Demultiplexor.h"
#include "ui/UiTest.h"

#include <gtest/gtest.h>

#include <QTransform>

#include <algorithm>

using namespace mp4play;

// Durations are in 100-ns units, so 400000 is 25 frames a second. Near rates can share a code, as
// 417083 and 416667 do, and 333500, which lies 167 from both 333333 and 333667, must go to code 4.
// A rate that fits no code gives 0; the last value, 2 to the power 32, checks that a duration too
// big for 32 bits does so too.
TEST(Mp4PlayGraphUnit, FrameRateCodesAndPanelWidths)
{
    const std::pair<int64_t, int32_t> codes[] = {{333667, 4}, {333333, 3}, {333500, 4}, {166750, 8}, {417083, 1},
                                                 {416667, 1}, {400000, 2}, {200000, 6}, {208542, 5}, {166667, 7},
                                                 {250000, 0}, {int64_t(1) << 32, 0}};
    for (const auto& [duration, code] : codes)
        EXPECT_EQ(CMP4PlayGraph::FrameRateCodeOf(duration), code) << duration;
    // The second argument matters as well as the width: 720 is kept with 2 but becomes 640 with 1
    // or 3. A width of 160 is raised to 640, and 1920 with 5 comes down to 800.
    EXPECT_EQ(CMP4PlayGraph::PanelWidthFor(720, 2), 720);
    EXPECT_EQ(CMP4PlayGraph::PanelWidthFor(720, 1), 640);
    EXPECT_EQ(CMP4PlayGraph::PanelWidthFor(720, 3), 640);
    EXPECT_EQ(CMP4PlayGraph::PanelWidthFor(1920, 5), 800);
    EXPECT_EQ(CMP4PlayGraph::PanelWidthFor(760, 2), 760);
    EXPECT_EQ(CMP4PlayGraph::PanelWidthFor(160, 2), 640);
}

TEST(Mp4PlayGraph, EveryFixturePlaysToItsEndOnce)
{
    std::vector<std::filesystem::path> files;
    // A clip that cannot be provided is left out of the list instead of failing the test; the
    // rotated clip and the sample file are handled the same way.
    for (const char* name : {"h264-aac-2997", "h264-23976", "h264-50", "h264-5994", "hevc-ac3", "mpeg4-pcm",
                             "mpeg2-aac", "two-mono", "edit-delay", "video-only"})
        if (auto p = Clip(name))
            files.push_back(*p);
    if (auto r = RotatedClip(180))
        files.push_back(*r);
    if (auto a = fixtures::SamplePath("android-with-gps.mp4"); !a.empty())
        files.push_back(a);
    for (const auto& path : files) {
        SCOPED_TRACE(path.filename().string());
        // Each file gets its own player, so its graph is gone before the next one is built.
        Player p;
        ASSERT_EQ(p.Build(path), S_OK) << p.graph.LastError();
        ASSERT_EQ(p.graph.Pause(), S_OK) << p.graph.LastError();
        const auto codes = p.RunToEnd();
        // Exactly one completion event is wanted: none would mean that the end was not reached,
        // and more than one that it was signalled twice.
        EXPECT_EQ(std::count(codes.begin(), codes.end(), EC_COMPLETE), 1);
        EXPECT_EQ(std::count(codes.begin(), codes.end(), EC_ERRORABORT), 0);
    }
}

// Each case takes one decoder out of the installed set and plays a clip that needs it. Build must
// fail with the code of that decoder and leave LastError empty, so a caller has to look at the
// code to tell the user what is missing.
TEST(Mp4PlayGraph, MissingDecodersAreNamed)
{
    struct Case {
        const char* clip;
        void (*drop)(DecoderSet&);
        int32_t missing;
    };
    const Case cases[] = {
        {"mpeg4-pcm", [](DecoderSet& d) { d.mpeg4 = {}; }, MissingMpeg4},
        {"h264-aac-2997", [](DecoderSet& d) { d.aac = {}; }, MissingAac},
        {"hevc-ac3", [](DecoderSet& d) { d.ac3 = {}; }, MissingAc3},
        {"mpeg2-aac", [](DecoderSet& d) { d.mpeg2 = {}; }, MissingMpeg2},
    };
    for (const auto& c : cases) {
        auto path = Clip(c.clip);
        ASSERT_TRUE(path);
        // A copy for each case, so that the decoder dropped here is back for the next one.
        DecoderSet d = InstalledDecoders();
        c.drop(d);
        Player p;
        int32_t missing = 0;
        EXPECT_EQ(p.Build(*path, 2, d, &missing), E_FAIL) << c.clip;
        EXPECT_EQ(missing, c.missing) << c.clip;
        EXPECT_EQ(p.graph.LastError(), "") << c.clip;
    }
    // PCM needs no decoder at all.
    auto pcm = Clip("mpeg4-pcm");
    DecoderSet d = InstalledDecoders();
    // Both audio decoders are taken away while the MPEG-4 one stays, so only the sound track is
    // put to the test.
    d.aac = d.ac3 = {};
    Player p;
    EXPECT_EQ(p.Build(*pcm, 2, d), S_OK) << p.graph.LastError();
}

TEST(Mp4PlayGraph, ASeekShowsTheFrameFfmpegDecodes)
{
    for (const char* name : {"h264-aac-2997", "hevc-ac3", "mpeg2-aac"}) {
        SCOPED_TRACE(name);
        auto path = Clip(name);
        ASSERT_TRUE(path);
        Player p;
        ASSERT_EQ(p.Build(*path), S_OK) << p.graph.LastError();
        ASSERT_EQ(p.graph.Pause(), S_OK);
        int64_t count = 0;
        p.graph.GetFrameCount(&count);
        // Two frames inside the clip and the very last one, where a seek could run past the end.
        for (int64_t k : {int64_t(9), int64_t(17), count - 1}) {
            SCOPED_TRACE(k);
            ASSERT_EQ(p.graph.SeekToFrame(k), S_OK);
            ASSERT_EQ(p.graph.Pause(), S_OK);
            int64_t frame = -1;
            ASSERT_EQ(p.graph.GetFramePosition(&frame), S_OK);
            EXPECT_EQ(frame, k);
            const QImage shown = p.CurrentImage();
            ASSERT_FALSE(shown.isNull());
            // The reference is decoded at the size of the shown picture, because the two must
            // match pixel for pixel. The 40 dB limit leaves room for small differences in decoding
            // and colour conversion.
            const QImage theirs = testsupport::FfmpegFrame(*path, size_t(k), shown.width(), shown.height());
            EXPECT_GE(testsupport::Psnr(shown, theirs), 40.0);
            // The panel shows the frame that covers the seek.
            Mp4MetaSample sample{};
            SYSTEMTIME date{};
            bool exposure = false;
            Mp4ExposureValues values;
            ASSERT_TRUE(p.graph.GetCurrentMetadata(&sample, &date, &exposure, &values));
            EXPECT_EQ(sample.frameNumber, k);
        }
    }
}

// One second is stepped as a whole number of frames, the rate rounded to the nearest: 23.976 steps
// 24 and 29.97 steps 30. Stepping back by one second must use the same count, so that it returns
// exactly to frame 0.
TEST(Mp4PlayGraph, StepsBySecondsCountFramesAtEveryRate)
{
    struct Case {
        const char* clip;
        int64_t framesPerSecond;   // what one second steps
    };
    const Case cases[] = {{"h264-24", 24}, {"h264-23976", 24}, {"h264-48", 48}, {"h264-25-long", 25}, {"h264-aac-2997", 30}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.clip);
        auto path = Clip(c.clip);
        ASSERT_TRUE(path);
        Player p;
        ASSERT_EQ(p.Build(*path), S_OK) << p.graph.LastError();
        ASSERT_EQ(p.graph.Pause(), S_OK);
        ASSERT_EQ(p.graph.StepSeconds(1), S_OK);
        ASSERT_EQ(p.graph.Pause(), S_OK);
        // Starts at -1 so that a failed GetFramePosition cannot pass for a right answer. In the
        // second reading the variable still holds the first result, which is not 0 either.
        int64_t frame = -1;
        p.graph.GetFramePosition(&frame);
        EXPECT_EQ(frame, c.framesPerSecond);
        ASSERT_EQ(p.graph.StepSeconds(-1), S_OK);
        ASSERT_EQ(p.graph.Pause(), S_OK);
        p.graph.GetFramePosition(&frame);
        EXPECT_EQ(frame, 0);
    }
}

TEST(Mp4PlayGraph, RotatedClipsAreShownUpright)
{
    for (int degrees : {90, 180, 270}) {
        SCOPED_TRACE(degrees);
        auto path = RotatedClip(degrees);
        ASSERT_TRUE(path);
        Player p;
        ASSERT_EQ(p.Build(*path, RendererEvr), S_OK) << p.graph.LastError();
        EXPECT_TRUE(p.graph.CustomPresenterUsed());
        ASSERT_EQ(p.graph.Pause(), S_OK);
        ASSERT_EQ(p.graph.SeekToFrame(5), S_OK);
        ASSERT_EQ(p.graph.Pause(), S_OK);
        const QImage shown = p.CurrentImage();
        ASSERT_FALSE(shown.isNull());
        // A quarter turn swaps the sides; a half turn keeps them.
        const bool turned = degrees != 180;
        EXPECT_EQ(shown.width() < shown.height(), turned);
        // ffmpeg's picture turned the way its own player turns it (its frames turned as RGB, as ours are).
        const int w = turned ? shown.height() : shown.width(), h = turned ? shown.width() : shown.height();
        const QImage upright = testsupport::FfmpegFrame(*path, 5, shown.width(), shown.height(), true);
        // Two references are used. This one is the unturned frame rotated here and is compared
        // closely; the other, turned by ffmpeg itself, only has to agree on which way is up, so
        // its limit is lower.
        const QImage theirs = testsupport::FfmpegFrame(*path, 5, w, h).transformed(QTransform().rotate(degrees));
        EXPECT_GE(testsupport::Psnr(shown, theirs), 40.0);
        EXPECT_GE(testsupport::Psnr(upright, theirs), 25.0);   // the same way up as ffmpeg's player
        if (degrees == 90)
            shown.save(QString::fromStdString(KobuScreenshotPath("mp4-rotated-90.png")));
    }
}

// The decoder is handed over only to Build, and ChangeRenderer gets no decoder set. The CLSID
// check at the end shows that the graph remembered the choice and did not fall back to another
// MPEG-2 decoder.
TEST(Mp4PlayGraph, ARendererChangeKeepsTheDecoderInUse)
{
    auto path = Clip("mpeg2-aac");
    ASSERT_TRUE(path);
    DecoderSet d = InstalledDecoders();
    d.mpeg2 = {CLSID_QsvMpeg2Decoder, "Intel QuickSync MPEG-2"};
    Player p;
    // Whether this decoder connects depends on the machine, so a failed build skips the test.
    if (p.Build(*path, 2, d) != S_OK)
        GTEST_SKIP() << "QuickSync MPEG-2 decoder not connectable here: " << p.graph.LastError();
    ASSERT_TRUE(p.graph.QuickSync());
    ASSERT_EQ(p.graph.ChangeRenderer(RendererEvr, false), S_OK) << p.graph.LastError();
    CComPtr<IBaseFilter> decoder;
    // The decoder is looked up by its name in the graph, so the test relies on the player adding
    // it as "Video Decoder".
    ASSERT_EQ(p.graph.Graph()->FindFilterByName("Video Decoder", &decoder), S_OK);
    CLSID clsid{};
    decoder->GetClassID(&clsid);
    EXPECT_EQ(clsid, CLSID_QsvMpeg2Decoder);
    EXPECT_EQ(p.graph.VideoRendererKind(), RendererEvr);
}

TEST(Mp4PlayGraph, AWindowedRendererShowsDvAndHdvWidthsWide)
{
    // Width and height of the pictures, and the display width under the windowed and the windowless VMR-9.
    const struct {
        // For 720 x 480 the windowed width is 480 x 16 / 9 = 853, rounded down, while windowless
        // keeps 720. 640 x 360 is already 16:9, so both renderers must leave it alone.
        int width, height;
        LONG windowed, windowless;
    } sizes[] = {{720, 480, 853, 720}, {640, 360, 640, 640}};
    for (const auto& s : sizes) {
        const std::string size = std::to_string(s.width) + "x" + std::to_string(s.height);
        SCOPED_TRACE(size);
        // The clip is made on the spot: 0.4 s at 25 frames a second, or 10 frames.
        const auto path = fixtures::FfmpegClip(
            {"-f", "lavfi", "-i", "testsrc2=size=" + size + ":rate=25:duration=0.4", "-c:v", "libx264", "-pix_fmt",
             "yuv420p"},
            "mp4");
        ASSERT_TRUE(path);
        for (const auto& [renderer, width] : {std::pair{RendererVmr9Windowed, s.windowed},
                                              std::pair{RendererVmr9Windowless, s.windowless}}) {
            Player p;
            ASSERT_EQ(p.Build(*path, renderer), S_OK) << p.graph.LastError();
            LONG w = 0, h = 0;
            ASSERT_EQ(p.graph.GetDisplaySize(&w, &h), S_OK);
            EXPECT_EQ(w, width) << "renderer " << renderer;
            EXPECT_EQ(h, s.height);
        }
    }
}

TEST(Mp4PlayGraph, AFileCutShortCountsOnlyTheFramesItHolds)
{
    // The fast-start layout keeps the index at the front of the file, so it survives the cut and
    // still lists frames whose data is gone.
    auto whole = Clip("h264-25-faststart");
    ASSERT_TRUE(whole);
    const auto cut = fixtures::ScratchDir("mp4-cut-short") / "cut.mp4";
    // The cut is made on a copy, which leaves the shared clip whole; a copy from an earlier run is
    // overwritten.
    std::filesystem::copy_file(*whole, cut, std::filesystem::copy_options::overwrite_existing);
    std::filesystem::resize_file(cut, std::filesystem::file_size(cut) / 2);

    // What ffmpeg reads of the same bytes: a frame cut through may or may not decode.
    const auto probe = fixtures::RunProgram({"ffprobe", "-v", "error", "-count_frames", "-select_streams", "v:0",
                                             "-show_entries", "stream=nb_read_frames", "-of", "csv=p=0", cut.string()});
    // Checked before the output is parsed, because stoll throws on text without a number.
    ASSERT_EQ(probe.exitCode, 0) << probe.err;
    const int64_t theirs = std::stoll(probe.out);

    Player p;
    ASSERT_EQ(p.Build(cut), S_OK) << p.graph.LastError();
    int64_t frames = 0;
    p.graph.GetFrameCount(&frames);
    EXPECT_LT(frames, 50);
    // One frame of difference is allowed for the frame that the cut runs through.
    EXPECT_NEAR(frames, theirs, 1);
    ASSERT_EQ(p.graph.Pause(), S_OK);
    const auto codes = p.RunToEnd();
    // The missing half must end playback normally, with one completion and no abort.
    EXPECT_EQ(std::count(codes.begin(), codes.end(), EC_COMPLETE), 1);
    EXPECT_EQ(std::count(codes.begin(), codes.end(), EC_ERRORABORT), 0);
}
