// The HDV player built with the installed MPEG-2 decoder, off screen: 1080i and 720p clips play to
// the end in every renderer configuration, a seek shows ffmpeg's picture with the panel on the same
// frame, the date source resolves, renderer resets and changes keep playing, and the failures a
// build reports.

#include "HdvPlayerSupport.h"

#include "core/camera/AvcDateSource.h"
#include "core/camera/DvCameraCells.h"
#include "core/export/testsupport/ExportTestOwner.h"
#include "codecs/CodecIds.h"
#include "core/testsupport/PlayerTestSupport.h"
#include "dshow/base/Guids.h"
#include "fixtures/Tools.h"
#include "hdv/M2TMetaExport.h"
#include "hdv/M2TPlayGraph.h"
#include "hdv/M2TVideoMetaTrans.h"
#include "hdv/M2TVideoMetaTrans720.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace fs = std::filesystem;
using namespace hdvtest;
using fixtures::HdvFormat;
using testsupport::HiddenPlayerWindow;

namespace {

// Builds whole playback graphs through Player and checks them by what they report and show:
// events, the displayed picture, the stream clock and the panel's metadata. The parameterised test
// takes each format and renderer pair from RunCases, while the others build a new Player for each
// case. Options such as the date source and the audio flag are set before Build; pausing, seeking
// and stepping come after it. Pictures and panel data are polled, since they arrive while the
// graph runs on its own threads. Expected pictures come from ffmpeg, and tests that need it are
// skipped where it is missing.
const fixtures::HdvClip& PlayClip(HdvFormat format)
{
    return format == HdvFormat::Hdv720p ? Clip("play-720", Plan720()) : Clip("play-1080", Plan1080());
}

struct RunCase {
    HdvFormat format;
    int32_t renderer;
};

// Crosses both formats with the renderer numbers from RendererVmr7Windowless to RendererEvr. A
// renderer added between those two is covered without a change here; one numbered outside them is
// not.
std::vector<RunCase> RunCases()
{
    std::vector<RunCase> cases;
    for (const HdvFormat f : {HdvFormat::Hdv1080i, HdvFormat::Hdv720p})
        for (int32_t r = RendererVmr7Windowless; r <= RendererEvr; ++r)
            cases.push_back({f, r});
    return cases;
}

class HdvPlayGraph : public testing::TestWithParam<RunCase> {};

} // namespace

TEST_P(HdvPlayGraph, PlaysToTheEndOnce)
{
    if (!HaveFfmpeg())
        GTEST_SKIP() << "ffmpeg missing";
    const RunCase& c = GetParam();
    const fixtures::HdvClip& clip = PlayClip(c.format);
    Player p;
    ASSERT_EQ(S_OK, p.Build(clip, c.renderer)) << p.graph.LastError();
    EXPECT_EQ(c.renderer, p.graph.RendererType());
    EXPECT_TRUE(p.graph.HasRenderer());
    const bool hd720 = c.format == HdvFormat::Hdv720p;
    // Comparing with the flag checks both directions: the demultiplexer and panel of the clip's
    // format exist, and those of the other format do not.
    EXPECT_EQ(hd720, p.graph.Demultiplexer720() != nullptr);
    EXPECT_EQ(hd720, p.graph.Panel720() != nullptr);
    EXPECT_EQ(!hd720, p.graph.Demultiplexer1080() != nullptr);
    EXPECT_EQ(!hd720, p.graph.Panel1080() != nullptr);
    // The duration is a count of stream bytes, not a time.
    EXPECT_EQ(clip.streamBytes, p.graph.Duration());
    // Comparing the whole list means that a second EC_COMPLETE, or another event in the list, also
    // fails.
    EXPECT_EQ(std::vector<LONG>{EC_COMPLETE}, testsupport::RunPlayerToEnd(p.graph));
}

INSTANTIATE_TEST_SUITE_P(Clips, HdvPlayGraph, testing::ValuesIn(RunCases()),
                         [](const testing::TestParamInfo<RunCase>& i) {
                             // gtest needs a unique name for each case, so both the format and the
                             // renderer number go into it.
                             return std::string(i.param.format == HdvFormat::Hdv720p ? "hdv720" : "hdv1080") +
                                    "_renderer" + std::to_string(i.param.renderer);
                         });

TEST(HdvPlaySeekGraph, ASeekShowsFfmpegsPictureAndThePanelItsFrame)
{
    if (!HaveFfmpeg())
        GTEST_SKIP() << "ffmpeg missing";
    for (const HdvFormat format : {HdvFormat::Hdv1080i, HdvFormat::Hdv720p}) {
        SCOPED_TRACE(format == HdvFormat::Hdv720p ? "720p" : "1080");
        const fixtures::HdvClip& clip = PlayClip(format);
        Player p;
        ASSERT_EQ(S_OK, p.Build(clip, RendererVmr9Windowless)) << p.graph.LastError();
        ASSERT_EQ(S_OK, p.graph.Pause());
        // The fifth frame of the second GOP.
        const fixtures::HdvPicture* second = nullptr;
        // Finds the first GOP start after the one that opens the file, so that the seek really has
        // to leave the beginning.
        for (const auto& picture : clip.pictures)
            if (picture.gopStart && picture.decodeIndex > 0 && !second)
                second = &picture;
        ASSERT_TRUE(second);
        ASSERT_EQ(S_OK, p.graph.SetStartPosition(second->position, 4));
        const size_t shownFrame = size_t(second->displayIndex + 4);
        const int width = format == HdvFormat::Hdv720p ? 1280 : 1440, height = format == HdvFormat::Hdv720p ? 720 : 1080;
        const QImage reference = testsupport::FfmpegFrame(clip.path, shownFrame, width, height);
        ASSERT_FALSE(reference.isNull());
        double psnr = 0;
        // The renderer may still show an earlier picture just after the seek, so a poor match is
        // tried again, with up to 250 pauses of 20 ms. A missing image counts as 0 and is retried
        // too.
        for (int i = 0; i < 250 && psnr < 40.0; ++i) {
            const QImage shown = testsupport::WaitForImage(p.graph);
            psnr = shown.isNull() ? 0 : testsupport::Psnr(shown, reference);
            if (psnr < 40.0)
                Sleep(20);
        }
        EXPECT_GE(psnr, 40.0);
        // The stream clock of the start frame.
        EXPECT_EQ(p.graph.GetStreamTime(), int64_t(shownFrame) * clip.frameTicks * 1000 / 9);
        if (format == HdvFormat::Hdv1080i) {
            // The 1080 panel's first frame after the seek is the frame shown.
            M2TMetaHeader header{};
            // The panel gets its sample on the streaming side, independently of the picture. This
            // waits up to 2 seconds for it, and the check after the loop reports a timeout.
            for (int i = 0; i < 100 && header.streamTime != second->pts + 4 * clip.frameTicks; ++i) {
                Sleep(20);
                p.graph.Panel1080()->GetCurrentMetadata(&header, nullptr, nullptr, nullptr, nullptr, nullptr);
            }
            EXPECT_EQ(header.streamTime, second->pts + 4 * clip.frameTicks);
        }
        // Stepping on and back returns to the frame.
        EXPECT_EQ(S_OK, p.graph.StepFrame(true));
        int32_t frame = -1;
        // The frame number is an offset from the start position set above, so one step on from 4
        // gives 5, not an index into the file.
        p.graph.GetStartPosition(nullptr, &frame);
        EXPECT_EQ(frame, 5);
        EXPECT_EQ(S_OK, p.graph.StepFrame(false));
        p.graph.GetStartPosition(nullptr, &frame);
        EXPECT_EQ(frame, 4);
        p.graph.Stop();
    }
}

TEST(HdvPlaySeekGraph, RenderersAreResetAndChangedWhileTheFileStaysOpen)
{
    if (!HaveFfmpeg())
        GTEST_SKIP() << "ffmpeg missing";
    const fixtures::HdvClip& clip = PlayClip(HdvFormat::Hdv1080i);
    Player p;
    ASSERT_EQ(S_OK, p.Build(clip, RendererVmr9Windowless)) << p.graph.LastError();
    ASSERT_EQ(S_OK, p.graph.Pause());
    ASSERT_EQ(S_OK, p.graph.ResetMetaRenderer()) << p.graph.LastError();
    // The renderer is replaced on the graph already built, with no second Build. The later Pause,
    // picture and run to the end therefore all test the changed graph.
    ASSERT_EQ(S_OK, p.graph.ChangeRenderer(RendererEvr)) << p.graph.LastError();
    EXPECT_EQ(RendererEvr, p.graph.RendererType());
    ASSERT_EQ(S_OK, p.graph.Pause());
    EXPECT_FALSE(testsupport::WaitForImage(p.graph).isNull());
    EXPECT_EQ(std::vector<LONG>{EC_COMPLETE}, testsupport::RunPlayerToEnd(p.graph));
}

// A tape whose capture starts inside a recording's second GOP, two B pictures shown before its I
// picture: in a closed GOP they decode and are its first frames; in an open one they refer to a GOP
// the tape lacks and no decoder shows them. Stepped through its first GOP from its first frame, and
// back to it as Stop does, the player's frame n is ffmpeg's picture n with the time code of the CSV
// export's row n.
TEST(HdvLeadingPicturesGraph, ThePlayersFrameNIsTheCsvRowN)
{
    if (!HaveFfmpeg())
        GTEST_SKIP() << "ffmpeg missing";
    for (const bool closed : {true, false}) {
        SCOPED_TRACE(closed ? "closed GOP" : "open GOP");
        fixtures::HdvClipPlan plan = Plan1080();
        plan.gop = 12;
        plan.cutInGop = true;
        plan.cutGopClosed = closed;
        const fixtures::HdvClip& clip = Clip(closed ? "leading-closed" : "leading-open", plan);
        const std::vector<QImage> pictures = testsupport::FfmpegFrames(clip.path, 1440, 1080);
        const std::vector<int64_t> pts = testsupport::FfprobeFramePts(clip.path);
        // The closed GOP yields two more pictures than the open one, namely the two B pictures
        // shown before the first I.
        ASSERT_EQ(pictures.size(), closed ? 26u : 24u);
        ASSERT_EQ(pts.size(), pictures.size());

        const auto o = exporttest::OpenAndRunExport<CM2TMetaExport>(
            clip.path, [](CM2TMetaExport& e) { e.mode = ExportCsvEveryFrame; },
            fixtures::ScratchDir("HdvLeadingCsv") / (closed ? "closed.csv" : "open.csv"));
        ASSERT_TRUE(o.completed && !o.failed) << o.kind;
        const std::vector<std::string> rows = exporttest::TextLines(o.text);
        // One row for each picture means the export has no heading line, so rows, pts and pictures
        // share the index n.
        ASSERT_EQ(rows.size(), pictures.size());

        Player p;
        ASSERT_EQ(S_OK, p.Build(clip, RendererVmr9Windowless)) << p.graph.LastError();
        ASSERT_EQ(S_OK, p.graph.Pause());
        // The GOP has 12 frames, so the last one to step to is frame 11. An ASSERT inside this
        // lambda leaves only the lambda, so it ends the checks of one frame and not the test.
        EXPECT_TRUE(testsupport::StepToAndBack(p.graph, plan.gop - 1, [&](int n) {
            SCOPED_TRACE("frame " + std::to_string(n));
            M2TMetaHeader header{};
            DvPackTable main{}, frame{};
            // One call fills the header and both tables, so once the header has the wanted stream
            // time the time code belongs to the same frame. The wait gives up after 150 pauses of
            // 20 ms, 3 seconds.
            for (int i = 0; i < 150 && header.streamTime != pts[size_t(n)]; ++i) {
                p.graph.Panel1080()->GetCurrentMetadata(&header, &main, &frame, nullptr, nullptr, nullptr);
                if (header.streamTime != pts[size_t(n)])
                    Sleep(20);
            }
            EXPECT_EQ(header.streamTime, pts[size_t(n)]);
            // The frame's own table takes precedence, and the main table supplies the time code
            // only when the frame has none.
            const BYTE* timecode = frame.Has(DvPackTimecode) ? frame.Find(DvPackTimecode) : main.Find(DvPackTimecode);
            const std::vector<std::string> f = exporttest::Fields(rows[size_t(n)]);
            ASSERT_GE(f.size(), 2u);
            EXPECT_EQ(f[0], std::to_string(n));
            EXPECT_EQ(f[1], DvTimecodeCell(timecode, false, false)) << "the time code the panel shows";
            // The panel and the video renderer are separate paths, so the right metadata does not
            // yet mean that the right picture is showing.
            EXPECT_GE(testsupport::WaitForPicture(p.graph, pictures[size_t(n)]), 40.0);
        }));
        p.graph.Stop();
    }
}

TEST(HdvPlayGraphBuild, DateSourcesAndWhatTheGraphHolds)
{
    if (!HaveFfmpeg())
        GTEST_SKIP() << "ffmpeg missing";
    const fixtures::HdvClip& clip = PlayClip(HdvFormat::Hdv1080i);
    struct Case {
        const char* what;
        int32_t mode;
        bool valid;
    };
    // A source that HDV does not have keeps its mode number and is reported as not valid; the
    // build still succeeds.
    const Case cases[] = {
        {"camera date", 2, true},   {"creation time", 7, true}, {"last-write time", 8, true},
        {"playlist (none for HDV)", 5, false}, {"automatic (none for HDV)", 9, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Player p;
        p.graph.SetDateSource(c.mode);
        ASSERT_EQ(S_OK, p.Build(clip)) << p.graph.LastError();
        int32_t mode = 0;
        // The starting values are deliberately wrong, so an output that GetDateSource leaves
        // untouched fails the checks.
        bool valid = !c.valid;
        int64_t date = -1;
        p.graph.GetDateSource(&mode, &valid, &date);
        EXPECT_EQ(mode, c.mode);
        EXPECT_EQ(valid, c.valid);
        EXPECT_EQ(p.graph.Panel1080()->DateSourceMode(), c.mode);
        if (c.mode == 8) {
            // The recording ends when the file was last written.
            int64_t written = 0;
            ASSERT_TRUE(ReadClipLastWriteTime(clip.path.c_str(), &written));
            // The factor 1000 / 9 turns 90 kHz ticks into units of 100 ns: 3600 ticks, one frame
            // at 25 frames a second, become 400000. Taking the span off the last-write time gives
            // the start of the recording.
            EXPECT_EQ(date, written - p.graph.PtsSpan() * 1000 / 9);
        }
        if (c.mode == 2) {
            EXPECT_EQ(date, 0);
        }
    }
    // Without sound no audio decoder; with it the MPEG audio decoder under its name.
    for (const bool sound : {false, true}) {
        Player p;
        p.graph.m_wantAudio = sound;
        ASSERT_EQ(S_OK, p.Build(clip)) << p.graph.LastError();
        // Declared after the player, these references are released before the player is destroyed.
        CComPtr<IBaseFilter> decoder, panel, reader;
        EXPECT_EQ(sound, SUCCEEDED(p.graph.Graph()->FindFilterByName("Audio Decoder", &decoder)));
        EXPECT_TRUE(SUCCEEDED(p.graph.Graph()->FindFilterByName("M2T Metadata", &panel)));
        EXPECT_TRUE(SUCCEEDED(p.graph.Graph()->FindFilterByName("M2T Reader", &reader)));
    }
}

TEST(HdvPlayGraphBuild, FailuresLeaveTheirText)
{
    const fs::path dir = fixtures::ScratchDir("HdvPlayFailures");
    // These clips are synthetic and the builds are meant to fail, so this test does not ask for
    // ffmpeg. The plan pads the file to 48128 bytes, 256 packets of 188, and then cuts 1 byte.
    auto tiny = SyntheticPlan();
    tiny.frames = 4;
    tiny.syntheticPictureBytes = 2000;
    tiny.padTo = 48128;
    tiny.cutBytes = 1;
    const auto shortFile = fixtures::WriteHdvClip(tiny, dir / "short.m2t");
    ASSERT_TRUE(shortFile);
    const auto synthetic = fixtures::WriteHdvClip(SyntheticPlan(), dir / "synthetic.m2t");
    ASSERT_TRUE(synthetic);
    constexpr CLSID kUnknown{0x12345678, 0x1234, 0x1234, {1, 2, 3, 4, 5, 6, 7, 8}};
    struct Case {
        const char* what;
        const fixtures::HdvClip* clip;
        bool hd720;
        CLSID decoder;
        const char* text;
    };
    // The same short file goes through both formats, and the text must name the right one. The
    // unknown decoder is paired with a file that loads, so that the build gets as far as creating
    // the decoder.
    const Case cases[] = {
        {"a file too short", &*shortFile, false, CLSID_KobuMpeg2VideoDecoder, "Could not load M2T file (reason 2)"},
        {"a 720p file too short", &*shortFile, true, CLSID_KobuMpeg2VideoDecoder,
         "Could not load M2T720 file (reason 2)"},
        {"a decoder no longer there", &*synthetic, false, kUnknown, "Could not load the third-party MPEG-2 video decoder"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Player p;
        // The graph's own Build is called here so that the decoder's CLSID can be chosen, which is
        // why the format flag is set by hand.
        p.graph.m_is720 = c.hd720;
        EXPECT_TRUE(FAILED(p.graph.Build(c.clip->path.c_str(), RendererVmr9Windowless, c.decoder,
                                         "KOBU MPEG-2 Video Decoder", 700, 100)));
        // Finding the text at position 0 makes this a prefix test, so the message may go on with
        // further detail.
        EXPECT_EQ(p.graph.LastError().rfind(c.text, 0), 0u) << p.graph.LastError();
    }
    Player none;
    // With neither picture nor sound wanted, even a clip that loads must be refused.
    none.graph.m_wantVideo = none.graph.m_wantAudio = false;
    EXPECT_EQ(E_FAIL, none.Build(*synthetic));
}
