// The HDV metadata exports (1080 and 720p): a table row for each frame ffprobe counts, with the time
// code, date and time the clip's camera table wrote; the scene-change selection; subtitles ffprobe
// reads; a GPS track refused; a cancel mid-walk; and the tape left as it was.

#include "HdvTestSupport.h"

#include "core/export/MetaCsvLayout.h"
#include "core/export/testsupport/ExportChecks.h"
#include "core/export/testsupport/ExportRowChecks.h"
#include "core/export/testsupport/ExportRunChecks.h"
#include "core/export/testsupport/ExportTestOwner.h"
#include "fixtures/Tools.h"
#include "hdv/M2TMetaExport.h"
#include "hdv/M2TMetaExport720.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

namespace {

namespace fs = std::filesystem;

// One clip to export. The name becomes part of the clip's key and of the output names, so it must
// be unique; hd720 chooses the exporter class in RunExport.
struct Tape {
    const char* name;
    fixtures::HdvClipPlan plan;
    bool hd720;
};

std::vector<Tape> Tapes()
{
    // A capture that starts inside a recording's closed GOP: the B pictures its I picture shows
    // after are its first frames.
    fixtures::HdvClipPlan cut = hdvtest::Plan1080(25, 1);
    cut.gop = 12;
    cut.cutInGop = true;
    // The order matters: the scene and deletion tests take entry 0, the plain 25-frame tape.
    return {{"hdv1080-25", hdvtest::Plan1080(25, 1), false},
            {"hdv1080-2997", hdvtest::Plan1080(30000, 1001), false},
            {"hdv720", hdvtest::Plan720(), true},
            {"hdv1080-cut", cut, false}};
}

// With -count_frames ffprobe reads the whole stream and counts, so the number doesn't come from
// the exporter or the plan. atoll stops at the first character that is no digit. A failed run
// gives -1, which the every-frame test catches with its check for more than 0.
int64_t FfprobeFrames(const fs::path& file)
{
    const auto r = fixtures::RunProgram({"ffprobe", "-v", "error", "-count_frames", "-select_streams", "v:0",
                                         "-show_entries", "stream=nb_read_frames", "-of", "csv=p=0", file.string()});
    return r.exitCode == 0 ? std::atoll(r.out.c_str()) : -1;
}

// The callback takes the 1080 class, and the 720p exporter is handed to it as that base, so one
// lambda sets up both. The output goes to a scratch folder of its own, away from the tape.
exporttest::ExportOutcome RunExport(const Tape& tape, const fs::path& clip, const std::function<void(CM2TMetaExport&)>& set,
                              const std::string& output)
{
    const fs::path out = fixtures::ScratchDir("M2TMetaExport") / output;
    if (tape.hd720)
        return exporttest::OpenAndRunExport<CM2TMetaExport720>(
            clip, [&](CM2TMetaExport720& e) { set(e); }, out);
    return exporttest::OpenAndRunExport<CM2TMetaExport>(clip, set, out);
}

std::string Timecode(const fixtures::DvTimecode& tc)
{
    char text[16];
    // Drop-frame codes have a semicolon before the frames, as in 00:01:00;02; others have a colon.
    // Two-digit fields take 11 characters and the ending zero.
    std::snprintf(text, sizeof text, tc.drop ? "%02d:%02d:%02d;%02d" : "%02d:%02d:%02d:%02d", tc.hours, tc.minutes,
                  tc.seconds, tc.frames);
    return text;
}

} // namespace

// Checks the table against two independent sources: ffprobe for the number of rows and the clip's
// camera table for what each row says. It runs on the cut tape as well, where row 0 must already
// be the first picture shown.
TEST(M2TMetaExport, EveryFrameFfprobeCountsGetsTheCameraTimeCodeDateAndTime)
{
    if (!hdvtest::HaveFfmpeg())
        GTEST_SKIP() << "ffmpeg and ffprobe are needed to make and count the tapes";
    for (const Tape& tape : Tapes()) {
        SCOPED_TRACE(tape.name);
        const auto& clip = hdvtest::Clip(std::string("export-") + tape.name, tape.plan);
        // Taken before the export opens the tape, to compare with the state at the end.
        const auto before = exporttest::TakeSnapshot(clip.path);
        const auto o = RunExport(tape, clip.path, [](CM2TMetaExport& e) {
            e.mode = ExportCsvEveryFrame;
            e.writeHeader = true;
            e.dateSource = 2;
        }, std::string(tape.name) + ".csv");
        ASSERT_TRUE(o.completed && !o.failed) << o.kind;
        const auto lines = exporttest::TextLines(o.text);
        const int64_t frames = FfprobeFrames(clip.path);
        ASSERT_GT(frames, 0);
        // One line more than the frames, for the header. It is an ASSERT because the loop below
        // indexes lines by frame number.
        ASSERT_EQ(int64_t(lines.size()), frames + 1) << o.text;
        // TextLines returns lines without their ends, while the header constant includes its own.
        EXPECT_EQ(lines[0] + "\r\n", kMetaCsvHeader);
        exporttest::ExpectColumnsHoldTheirKinds(o.text, {"File progress", "Rec Date", "Rec Time"});
        for (int64_t n = 0; n < frames; ++n) {
            const auto cells = exporttest::Fields(lines[size_t(n + 1)]);
            // Must stop the test on a short row, since cells up to index 13 are read below.
            ASSERT_EQ(cells.size(), 21u) << lines[size_t(n + 1)];
            const fixtures::HdvCameraValues v = clip.camera(int(n));
            EXPECT_EQ(cells[0], std::to_string(n));
            // The time code column is compared on the 1080 tapes only; date and time are compared
            // on every tape.
            if (!tape.hd720) {
                EXPECT_EQ(cells[1], Timecode(v.timecode)) << "frame " << n;
            }
            char date[16], time[16];
            std::snprintf(date, sizeof date, "%04d-%02d-%02d", v.year, v.month, v.day);
            std::snprintf(time, sizeof time, "%02d:%02d:%02d", v.hour, v.minute, v.second);
            EXPECT_EQ(cells[3], date) << "frame " << n;
            EXPECT_EQ(cells[4], time) << "frame " << n;
            EXPECT_EQ(cells[13], "");   // no GPS on tape
        }
        // The last progress report must have reached the total, not stopped just short of it.
        EXPECT_EQ(o.progress.back(), o.total);
        EXPECT_EQ(exporttest::TakeSnapshot(clip.path), before);
    }
}

TEST(M2TMetaExport, TheSceneSelectionWritesTheFirstFrameAndEachGainChange)
{
    if (!hdvtest::HaveFfmpeg())
        GTEST_SKIP() << "ffmpeg is needed to make the tape";
    const Tape tape = Tapes()[0];
    const auto& clip = hdvtest::Clip(std::string("export-") + tape.name, tape.plan);
    const auto o = RunExport(tape, clip.path, [](CM2TMetaExport& e) {
        e.mode = ExportCsvSceneChange;
        e.sceneMask = ExportChange::Gain;
    }, "gain.csv");
    ASSERT_TRUE(o.completed && !o.failed) << o.kind;
    const int64_t frames = FfprobeFrames(clip.path);
    // The expected rows come from the camera table alone: frame 0, then each frame whose gain
    // differs from the one before. Gains of 0, 0, 3, 3, 0 would give rows 0, 2 and 4. No header is
    // requested, so the first line must be frame 0.
    std::vector<std::string> expected{"0"};
    for (int n = 1; n < frames; ++n)
        if (clip.camera(n).gain != clip.camera(n - 1).gain)
            expected.push_back(std::to_string(n));
    std::vector<std::string> written;
    for (const auto& line : exporttest::TextLines(o.text))
        written.push_back(exporttest::Fields(line).at(0));
    EXPECT_EQ(written, expected);
}

TEST(M2TMetaExport, SubtitlesAreReadByFfprobeAndAGpsTrackIsRefused)
{
    if (!hdvtest::HaveFfmpeg())
        GTEST_SKIP() << "ffmpeg is needed to make the tapes";
    for (const Tape& tape : Tapes()) {
        SCOPED_TRACE(tape.name);
        const auto& clip = hdvtest::Clip(std::string("export-") + tape.name, tape.plan);
        const auto o = RunExport(tape, clip.path, [](CM2TMetaExport& e) {
            e.mode = ExportSubtitles;
            e.dateSource = 2;
        }, std::string(tape.name) + ".srt");
        ASSERT_TRUE(o.completed && !o.failed) << o.kind;
        const fs::path srt = fixtures::ScratchDir("M2TMetaExportCues") / (std::string(tape.name) + ".srt");
        // Written to a file of its own for ffprobe; the unnamed stream closes it before
        // FfprobeCues runs.
        std::ofstream(srt, std::ios::binary) << o.text;
        std::string error;
        const auto cues = exporttest::FfprobeCues(srt, &error);
        ASSERT_FALSE(cues.empty()) << error;
        // A cue a recorded second; the last ends one frame after the last frame.
        const int64_t frames = FfprobeFrames(clip.path);
        // 49 frames at 25 per second give 1.96 s, and at 30000/1001 about 1.635 s. Subtitle times
        // have whole milliseconds, hence the tolerance of 0.002.
        const double length = double(frames) * tape.plan.rateDen / tape.plan.rateNum;
        EXPECT_NEAR(cues.back().end, length, 0.002);
        // The length is cut to whole seconds, so 1.96 s asks for at least one cue. More are fine,
        // as a recorded second may change partway through a clip second.
        EXPECT_GE(cues.size(), size_t(length));

        // The refusal must come before the export starts and name the format as the reason; both
        // exporter classes are covered by the loop.
        const auto refused = RunExport(tape, clip.path, [](CM2TMetaExport& e) { e.mode = ExportGpsTrack; }, "none.gpx");
        EXPECT_FALSE(refused.started);
        EXPECT_EQ(refused.kind, ExportErrorFormat);
    }
}

TEST(M2TMetaExport, DeletingItMidWalkStopsItAndTheOwnerRemovesTheOutput)
{
    if (!hdvtest::HaveFfmpeg())
        GTEST_SKIP() << "ffmpeg is needed to make the tape";
    const Tape tape = Tapes()[0];
    const auto& clip = hdvtest::Clip(std::string("export-") + tape.name, tape.plan);
    // The helper deletes the export and does the checking; this test supplies the opener, the tape
    // and the mode that writes a row for every frame.
    exporttest::ExpectDeletingMidWalkStopsAtOnce(exporttest::Opener<CM2TMetaExport>(clip.path), clip.path,
                                                 {ExportCsvEveryFrame}, 0);
}
