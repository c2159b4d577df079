// The program-stream player built with the installed decoders, off screen: every picture layout and
// audio kind plays to the end, a seek shows ffmpeg's picture, the date source resolves, and the
// failures a build reports.

#include "PsExportTestSupport.h"
#include "PsTestSupport.h"

#include "codecs/CodecIds.h"
#include "core/codecs/MFTAudioDecoderFilter.h"
#include "core/testsupport/PlayerTestSupport.h"
#include "core/text/Printf.h"
#include "dshow/base/Errors.h"
#include "fixtures/Tools.h"
#include "mpegps/PSPlayGraph.h"
#include "mpegps/PSVideoMetaTrans.h"
#include "mpegps/PsCompanionDates.h"
#include "mpegps/PsItemTexts.h"
#include "ui/UiTest.h"
#include "win32/Messages.h"

#include <gtest/gtest.h>

#include <QImage>

#include <chrono>
#include <cmath>
#include <cstring>

using namespace fixtures;
using namespace pstest;

namespace {

// Makes short MPEG-2 program streams, plants one camera record in each GOP, and plays them through
// CPSPlayGraph on hidden windows. RecordedClip supplies the file and Player owns the graph with
// its two windows; a test calls Build first, then pauses, seeks, steps or runs to the end. What
// the player shows is judged against ffmpeg's pictures, ffprobe's time stamps and the rows of the
// CSV export. The GOP's number travels in the record's seconds, which ties a shown picture to the
// record that belongs to it. The remaining tests cover failed builds, changes of renderer and the
// choice of the recording date.
struct ClipCase {
    const char* name;
    PsClipPlan plan;
};

const ClipCase kClips[] = {
    {"pal43ac3", {720, 576, "25", "4:3", "ac3"}},
    {"ntsc169mp2", {720, 480, "30000/1001", "16:9", "mp2"}},
    {"pal169lpcm", {720, 576, "25", "16:9", "pcm_dvd"}},
    {"ntsc43ac3", {720, 480, "30000/1001", "4:3", "ac3"}},
};

void PrintTo(const ClipCase& c, std::ostream* os) { *os << c.name; }

// The GOP index is stored as the record's second, so a record read back tells which GOP it came
// from: the second GOP gives 1. A second has room for 0 to 59, so the clips must stay below 60
// GOPs for this to remain unambiguous.
AriRecordValues RecordOfGop(int gop)
{
    AriRecordValues v;
    v.second = gop;
    v.gain = 3;
    return v;
}

// Returns an empty path when the clip cannot be made. A gtest ASSERT cannot be used in a function
// that returns a value, so the failure is recorded here and each caller stops on path.empty().
std::filesystem::path RecordedClip(const ClipCase& c, const std::string& extension = "MOD")
{
    std::string error;
    const auto clip = PsClip(c.plan, &error);
    EXPECT_TRUE(clip) << error;
    if (!clip)
        return {};
    // The clip's name is part of the directory name, so the parameterised cases do not write over
    // each other's clip.MOD.
    return SaveStream(std::string("ps-play-") + c.name, std::string("clip.") + extension,
                      InsertCameraRecords(LoadBytes(*clip), RecordOfGop));
}

using testsupport::CurrentImage;
using testsupport::FfmpegFrame;
using testsupport::HiddenPlayerWindow;
using testsupport::Psnr;

// A player built off screen with the installed MPEG-2 and AC-3 decoders.
struct Player {
    CPSPlayGraph graph;
    // Starts at -1 so that a code written by Build can be told from no report.
    int32_t missing = -1;
    HRESULT built = E_FAIL;

    Player()
    {
        graph.m_hVideoWnd = HiddenPlayerWindow(720, 576);
        graph.m_hPanelWnd = HiddenPlayerWindow(700, 100);
    }
    // The graph has to go before the windows it draws in, yet as a member it would be destroyed
    // only after this body. It is therefore destroyed by hand, and a fresh graph is constructed in
    // its place so that the automatic member destruction still finds a live object. The handles
    // are copied out first because the new graph no longer holds them.
    ~Player()
    {
        HWND video = graph.m_hVideoWnd, panel = graph.m_hPanelWnd;
        graph.~CPSPlayGraph();
        new (&graph) CPSPlayGraph();
        DestroyWindow(video);
        DestroyWindow(panel);
    }

    // The defaults make a complete player; a test replaces one argument to provoke one failure.
    // The panel size of 700 by 100 matches the hidden panel window made in the constructor.
    HRESULT Build(const std::filesystem::path& path, int32_t kind = RendererVmr9Windowless,
                  const CLSID& video = CLSID_KobuMpeg2VideoDecoder, const CLSID& audio = CLSID_MFTAudioDecoderFilter)
    {
        built = graph.Build(path.c_str(), kind, video, "KOBU MPEG-2 Video Decoder", audio, "MFT Trans", 700, 100,
                            &missing);
        return built;
    }
    // Runs without a clock until the graph reports its end; the codes reported.
    std::vector<LONG> RunToEnd() { return testsupport::RunPlayerToEnd(graph); }
};

class PsPlayGraph : public testing::TestWithParam<ClipCase> {};

// Duration and position are counted in bytes of the file here, not in time, which is why both are
// compared with FileSize.
TEST_P(PsPlayGraph, PlaysToTheEndOnce)
{
    const auto path = RecordedClip(GetParam());
    ASSERT_FALSE(path.empty());
    Player p;
    ASSERT_EQ(S_OK, p.Build(path)) << p.graph.LastError();
    EXPECT_EQ(p.graph.Reader()->FileSize(), p.graph.Duration());
    const std::vector<LONG> codes = p.RunToEnd();
    // Comparing the whole list demands exactly one EC_COMPLETE: a second completion, or an error
    // code before it, fails the test.
    EXPECT_EQ(std::vector<LONG>{EC_COMPLETE}, codes);
    int64_t position = 0;
    EXPECT_EQ(S_OK, p.graph.GetCurrentPosition(&position));
    EXPECT_EQ(p.graph.Reader()->FileSize(), position);
}

TEST_P(PsPlayGraph, ASeekShowsFfmpegsPicture)
{
    const ClipCase& c = GetParam();
    const auto path = RecordedClip(c);
    ASSERT_FALSE(path.empty());
    Player p;
    ASSERT_EQ(S_OK, p.Build(path)) << p.graph.LastError();
    PSDemultiplexor* reader = p.graph.Reader();
    ASSERT_EQ(S_OK, p.graph.Pause());
    // The fifth frame of the second GOP.
    PsGopInfo gop;
    // The position after the first GOP is where the second begins, so this locates GOP index 1.
    ASSERT_TRUE(reader->LocateGop(reader->FirstGop().nextPosition, &gop));
    // Frame numbers within a GOP count from 0, so 4 means the fifth frame.
    ASSERT_EQ(S_OK, p.graph.SetStartPosition(gop.startPosition, 4));
    // Paused again once the renderers hold the seek's first picture.
    OAFilterState state;
    // GetState may return a success code such as VFW_S_STATE_INTERMEDIATE while the pause is still
    // under way, so the loop compares with S_OK rather than testing for success. It gives up after
    // 50 tries; the checks on the picture below then decide.
    for (int i = 0; i < 50 && p.graph.GetState(&state) != S_OK; ++i) {
    }
    // The GOP is located again from its own start before the reader is asked for the time of
    // picture 4; gop.iPts is used once more in the stream time expected below.
    reader->LocateGop(gop.startPosition, &gop);
    const int64_t pts = reader->GetGopPictureTime(4);
    const std::vector<int64_t> all = FfprobeFramePts(path);
    // The place of this time stamp in ffprobe's list is the frame number to ask ffmpeg for. The
    // match must be exact, so both sides have to use the same 90 kHz ticks.
    const auto at = std::find(all.begin(), all.end(), pts);
    ASSERT_NE(all.end(), at);
    QImage shown;
    // The renderer may not have a picture yet; up to 100 tries with 20 ms pauses allow it about
    // two seconds.
    for (int i = 0; i < 100 && shown.isNull(); ++i) {
        shown = CurrentImage(p.graph);
        if (shown.isNull())
            Sleep(20);
    }
    ASSERT_FALSE(shown.isNull());
    // The reference is requested at the size of the shown picture, so that the comparison runs
    // pixel against pixel.
    const QImage reference = FfmpegFrame(path, size_t(at - all.begin()), shown.width(), shown.height());
    ASSERT_FALSE(reference.isNull());
    // Two decoders may round differently, so equality is not required. For 8-bit samples 40 dB
    // means a mean squared error of about 6.5 (255 * 255 / 10000), far below what a different
    // picture would give.
    EXPECT_GE(Psnr(shown, reference), 40.0) << c.name;
    shown.save(QString::fromStdString(KobuScreenshotPath(std::string("ps-seek-") + c.name + ".png")));
    // The panel shows the same picture's record and position.
    BYTE header[MetaField::Header];
    BYTE* record = nullptr;
    SYSTEMTIME date{};
    JpegExifValues thm;
    ASSERT_TRUE(p.graph.GetCurrentMetadata(header, &record, &date, &thm));
    ASSERT_NE(nullptr, record);
    // The low six bits of byte 6 hold the second, which RecordOfGop set to the GOP index; 1 is the
    // second GOP.
    EXPECT_EQ(1, record[6] & 0x3F);
    // The record is handed over to the caller, who releases it with free, not delete.
    std::free(record);
    int64_t shownPts;
    // Copied rather than read through a cast pointer, because a byte array does not promise the
    // alignment of an int64_t.
    std::memcpy(&shownPts, header + MetaField::StreamPts, 8);
    EXPECT_EQ(pts, shownPts);
    // Multiplying by 1000 / 9 turns 90 kHz ticks into units of 100 ns. At 25 frames a second a
    // frame lasts 3600 ticks, so four frames give 1,600,000 units, or 160 ms. The frame part and
    // the GOP part are each divided and truncated separately; joining them could shift the result
    // by one unit.
    EXPECT_EQ(4 * reader->FrameTicks() * 1000 / 9 + (gop.iPts - reader->FirstVideoPts()) * 1000 / 9,
              p.graph.GetStreamTime());
    p.graph.Stop();
}

// gtest accepts only letters, digits and underscores in these names, so a new entry in kClips has
// to keep to them.
INSTANTIATE_TEST_SUITE_P(Clips, PsPlayGraph, testing::ValuesIn(kClips),
                         [](const testing::TestParamInfo<ClipCase>& i) { return std::string(i.param.name); });

TEST(PsPlayGraphBuild, MissingDecodersAndFailures)
{
    const auto path = RecordedClip(kClips[0]);
    ASSERT_FALSE(path.empty());
    {
        Player p;
        // A null decoder id is reported through the missing code alone: the error text stays empty
        // and no reader is left behind.
        EXPECT_EQ(E_FAIL, p.Build(path, RendererVmr9Windowless, GUID_NULL));
        EXPECT_EQ(MissingMpeg2, p.missing);
        EXPECT_EQ(nullptr, p.graph.Reader());
        EXPECT_EQ("", p.graph.LastError());
    }
    {
        Player p;
        // This needs a clip with AC-3 sound, which kClips[0] has; another audio kind would not ask
        // for the same decoder.
        EXPECT_EQ(E_FAIL, p.Build(path, RendererVmr9Windowless, CLSID_KobuMpeg2VideoDecoder, GUID_NULL));
        EXPECT_EQ(MissingAc3, p.missing);
    }
    {
        Player p;
        // An id that is set but belongs to no installed filter takes another path than GUID_NULL:
        // the failure is explained in LastError.
        const CLSID unknown = {0x12345678, 0x1234, 0x1234, {1, 2, 3, 4, 5, 6, 7, 8}};
        EXPECT_TRUE(FAILED(p.Build(path, RendererVmr9Windowless, unknown)));
        EXPECT_NE(std::string::npos, p.graph.LastError().find("Could not load the third-party MPEG-2 video decoder"));
    }
    {
        Player p;
        const auto missingFile = path.parent_path() / "missing.MOD";
        EXPECT_EQ(E_FAIL, p.Build(missingFile));
        EXPECT_EQ(PsLoadFailureText(PsLoadCannotOpen), p.graph.LastError());
    }
    {
        Player p;
        // With neither video nor audio wanted, Build fails even though the file and both decoders
        // are in order.
        p.graph.m_wantVideo = p.graph.m_wantAudio = false;
        EXPECT_EQ(E_FAIL, p.Build(path));
    }
}

TEST(PsPlayGraphBuild, EveryRendererKindAndRendererChanges)
{
    const auto path = RecordedClip(kClips[2]);
    ASSERT_FALSE(path.empty());
    for (int32_t kind : {RendererVmr7Windowless, RendererVmr9Windowless, RendererEvr}) {
        Player p;
        ASSERT_EQ(S_OK, p.Build(path, kind)) << kind << " " << p.graph.LastError();
        EXPECT_EQ(kind, p.graph.RendererKindInUse());
        EXPECT_TRUE(p.graph.HasRenderer()) << kind;
        ASSERT_EQ(S_OK, p.graph.Pause());
        EXPECT_EQ(S_OK, p.graph.StepFrame(true));
        EXPECT_EQ(1, p.graph.Reader()->FrameIndex());
        // FrameIndex counts within the GOP: a frame step moves it from 0 to 1, and a GOP step
        // lands on the next GOP's first frame, back at 0.
        EXPECT_EQ(S_OK, p.graph.StepGop(true));
        EXPECT_EQ(0, p.graph.Reader()->FrameIndex());
        // A display change rebuilds what needs it; EVR needs nothing.
        EXPECT_EQ(S_OK, p.graph.ResetMetaRenderer()) << p.graph.LastError();
        // Picks a kind that differs from the current one, so each pass makes a real change.
        const int32_t next = kind == RendererEvr ? RendererVmr9Windowless : RendererEvr;
        EXPECT_EQ(S_OK, p.graph.ChangeRenderer(next)) << p.graph.LastError();
        EXPECT_EQ(next, p.graph.RendererKindInUse());
        // 7 is not a renderer kind. The refusal must leave the graph usable, which the run to the
        // end below confirms.
        EXPECT_EQ(E_FAIL, p.graph.ChangeRenderer(7));
        EXPECT_EQ(std::vector<LONG>{EC_COMPLETE}, p.RunToEnd()) << kind;
    }
}

TEST(PsPlayGraphBuild, DateSources)
{
    // Without records, a ".MOD" recording takes its ".MOI" date; with none of them, the camera's.
    std::string error;
    const auto clip = PsClip(kClips[0].plan, &error);
    ASSERT_TRUE(clip) << error;
    const auto dir = ScratchDir("ps-play-dates");
    // The .MOI file is found by the recording's own name, so the clip is copied to a directory
    // where both can share the stem "clip".
    std::filesystem::copy_file(*clip, dir / "clip.MOD");
    SaveBytes(dir / "clip.MOI", BuildMoiFile(2011, 5, 15, 17, 58, 48000));
    struct Case {
        int32_t mode;
        int32_t resolved;
        bool valid;
    } cases[] = {{PsDateAutomatic, PsDateMoi, true}, {PsDateCamera, PsDateCamera, false},
                 {PsDateLastWrite, PsDateLastWrite, true}, {PsDateCreation, PsDateCreation, true}};
    for (const Case& c : cases) {
        Player p;
        // The source is chosen before Build, and each case uses a new player so that no earlier
        // choice carries over.
        p.graph.SetDateSource(c.mode);
        ASSERT_EQ(S_OK, p.Build(dir / "clip.MOD")) << p.graph.LastError();
        int32_t mode = 0;
        bool valid = false;
        int64_t date = 0;
        p.graph.GetDateSource(&mode, &valid, &date);
        EXPECT_EQ(c.resolved, mode) << c.mode;
        EXPECT_EQ(c.valid, valid) << c.mode;
        if (c.resolved == PsDateLastWrite) {
            FILETIME written;
            ReadFileLastWriteTime((dir / "clip.MOD").c_str(), &written);
            const PSDemultiplexor* r = p.graph.Reader();
            // The file is last written when recording ends, so the expected start is that time
            // less the length of the video. Ten seconds are 900,000 ticks, or 100,000,000 units of
            // 100 ns.
            EXPECT_EQ(FileTimeValue(written) - (r->LastGopLargestPts() - r->FirstVideoPts()) * 1000 / 9, date);
        }
    }
    std::filesystem::remove(dir / "clip.MOI");
    Player none;
    ASSERT_EQ(S_OK, none.Build(dir / "clip.MOD"));
    int32_t mode = 0;
    // Begins as true so that the check for false proves GetDateSource wrote it.
    bool valid = true;
    none.graph.GetDateSource(&mode, &valid, nullptr);
    EXPECT_EQ(PsDateCamera, mode);
    EXPECT_FALSE(valid);
}

// A recording cut inside its second GOP, whose I picture two B pictures shown before it follow:
// in a closed GOP they decode and are its first frames; in an open one they refer to a GOP the file
// lacks and no decoder shows them. Stepped from its first frame, and back to it as Stop does, the
// player's frame n is ffmpeg's picture n with the record of the CSV export's row n.
TEST(PsLeadingPicturesGraph, ThePlayersFrameNIsTheCsvRowN)
{
    for (const bool closed : {true, false}) {
        SCOPED_TRACE(closed ? "closed GOP" : "open GOP");
        std::string error;
        PsClipPlan plan = kClips[0].plan;
        plan.gop = 12;
        const auto cut = PsStreamCutInGop(plan, closed, fixtures::ScratchDir("PsLeadingCut"), &error);
        ASSERT_TRUE(cut) << error;
        const auto path = SaveStream(closed ? "ps-leading-closed" : "ps-leading-open", "clip.MOD",
                                     InsertCameraRecords(*cut, RecordOfGop));
        const std::vector<QImage> pictures = testsupport::FfmpegFrames(path, 720, 576);
        const std::vector<int64_t> pts = FfprobeFramePts(path);
        // The two leading B pictures make the difference: 26 pictures when the closed GOP lets
        // them decode, 24 when they are dropped.
        ASSERT_EQ(pictures.size(), closed ? 26u : 24u);
        ASSERT_EQ(pts.size(), pictures.size());

        const auto o = psexport::RunPsExport(path, nullptr, closed ? "closed.csv" : "open.csv");
        ASSERT_TRUE(o.completed && !o.failed) << o.kind;
        const std::vector<std::string> rows = psexport::TextLines(o.text);
        // Pictures, time stamps and rows must be equally many, since the single index n is used
        // for all three below.
        ASSERT_EQ(rows.size(), pictures.size());

        Player p;
        ASSERT_EQ(S_OK, p.Build(path)) << p.graph.LastError();
        ASSERT_EQ(S_OK, p.graph.Pause());
        EXPECT_TRUE(testsupport::StepToAndBack(p.graph, 15, [&](int n) {
            SCOPED_TRACE("frame " + std::to_string(n));
            BYTE header[MetaField::Header];
            BYTE* record = nullptr;
            SYSTEMTIME date{};
            JpegExifValues thm;
            int64_t shownPts = -1;
            // After a step the panel may still hold the previous frame, so this polls for the
            // expected time stamp, for about three seconds at most. Each try may hand out a new
            // record, so the previous one is freed first; the last one is kept for the checks
            // below.
            for (int i = 0; i < 150 && shownPts != pts[size_t(n)]; ++i) {
                std::free(record);
                record = nullptr;
                if (p.graph.GetCurrentMetadata(header, &record, &date, &thm))
                    std::memcpy(&shownPts, header + MetaField::StreamPts, 8);
                if (shownPts != pts[size_t(n)])
                    Sleep(20);
            }
            EXPECT_EQ(shownPts, pts[size_t(n)]);
            // Inside the lambda a failed ASSERT leaves only this callback, not the whole test.
            ASSERT_NE(nullptr, record);
            const std::vector<std::string> f = psexport::Fields(rows[size_t(n)]);
            ASSERT_GE(f.size(), 5u);
            // Column 4 of the row holds the record's time, whose second is the GOP index; a record
            // taken from the neighbouring GOP would differ by one second.
            EXPECT_EQ(f[4], Printf("14:30:%02d", record[6] & 0x3F)) << "the record the panel shows";
            std::free(record);
            EXPECT_GE(testsupport::WaitForPicture(p.graph, pictures[size_t(n)]), 40.0);
        }));
        p.graph.Stop();
    }
}

} // namespace
