// The batch operations that rewrite DV and program-stream files: Modify DV Metadata, Split DV AVI
// File, Fix Premiere Start Timecode and Fix Aspect Ratio, read back by ffprobe and exiftool.

#include "BatchWindowFixture.h"

#include "dv/DVModifyJob.h"
#include "fixtures/PsWriter.h"
#include "fixtures/StepGate.h"
#include "mpegps/PSAspectFixer.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <memory>

using namespace batchtest;

class BatchRewriteGraph : public BatchWindowFixture {
protected:
    fs::path Recording(const std::string& name, int frames, int first = 0)
    {
        return dvtest::Write(dir, name, fixtures::DvSystem::Pal, dvtest::Recording(fixtures::DvSystem::Pal, frames, first),
                             dvtest::Options(fixtures::DvContainer::Avi2));
    }
    std::string RunLog(const char* op)
    {
        SelectOperation(op);
        Start();
        EXPECT_TRUE(WaitIdle(120));
        return Log();
    }
    static std::string Probe(const fs::path& file, const std::string& entry)
    {
        const auto r = fixtures::RunProgram({"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries", entry,
                                             "-of", "csv=p=0", file.string()});
        return r.out.substr(0, r.out.find('\n'));
    }
    // The DV frames of an AVI laid one after another: what exiftool reads the recording date from.
    static fs::path RawStream(const fs::path& avi, const fs::path& raw)
    {
        CVideoFile file;
        EXPECT_TRUE(file.Open(avi.c_str(), false));
        EXPECT_TRUE(file.BuildFrameIndex());
        std::vector<uint8_t> stream;
        std::vector<uint8_t> frame(file.GetFrameSize());
        for (int64_t n = 0; n < file.GetFrameCount(); ++n) {
            EXPECT_TRUE(file.ReadFrame(n, frame.data()));
            stream.insert(stream.end(), frame.begin(), frame.end());
        }
        dvtest::WriteBytes(raw, stream);
        return raw;
    }
    static bool Contains(const fs::path& file, const std::string& text)
    {
        const std::string bytes = ReadText(file);
        return bytes.find(text) != std::string::npos;
    }
    // Starts the run and clicks Abort once the job's worker is parked in the gate. A worker past
    // the point where a stop counts is let go once the batch's timer has seen the click; an
    // earlier one leaves when the batch's stop reaches it. False when the run did not end.
    bool AbortWhileParked(fixtures::StepGate& gate, bool pastCommit)
    {
        Start();
        if (!WaitFor([&] { return gate.Parked(); }))
            return false;
        KobuTestClick(dlg->m_btnAbort.m_hWnd);
        EXPECT_TRUE(dlg->m_bAbortRequested);
        if (pastCommit) {
            const int64_t ticks = dlg->m_nTicks;
            WaitFor([&] { return dlg->m_nTicks >= ticks + 2 || !dlg->IsRunning(); });
            gate.Release();
        }
        return WaitIdle(60);
    }
};

TEST_F(BatchRewriteGraph, ModifiesTheDateIntoANewFileAndTakesItFromTheName)
{
    if (!fixtures::HaveProgram("ffprobe") || !fixtures::HaveProgram("exiftool"))
        GTEST_SKIP() << "ffprobe or exiftool absent";
    const fs::path given = Recording("given.avi", 10);
    const fs::path named = Recording("clip 09-07-15 14.30.05.avi", 10);
    const fs::path unnamed = Recording("clip.avi", 10);
    const auto before = dvtest::FileBytes(given);
    Open();
    Drop({given.string()});
    SetFolder(out);
    host.options.ModDtEnable = true;
    host.options.ModDtMode = 1;
    host.options.ModDtYears = 11, host.options.ModDtMonths = 2, host.options.ModDtDays = 3;
    host.options.ModDtHours = 4, host.options.ModDtMinutes = 5, host.options.ModDtSeconds = 6;
    host.options.ModWideEnable = true;
    host.options.ModWideFlag = 0;
    std::string log = RunLog("Modify DV Metadata");
    EXPECT_NE(log.find("Metadata modification complete"), std::string::npos) << log;
    const fs::path mod = out / "given-mod.avi";
    EXPECT_EQ(Probe(mod, "stream=display_aspect_ratio").substr(0, 4), "16:9");
    EXPECT_EQ(dvtest::FfprobeFrames(mod), 10);
    EXPECT_EQ(dvtest::Exiftool(RawStream(mod, dir / "mod.dv"), "DateTimeOriginal"), "2011:02:03 04:05:06");
    EXPECT_EQ(dvtest::FileBytes(given), before) << "the source is never changed";

    // Mode 3: the start comes from the name; a name without a date is refused.
    dlg->m_lstFiles.DeleteAllItems();
    Drop({named.string(), unnamed.string()});
    host.options.ModDtMode = 3;
    log = RunLog("Modify DV Metadata");
    EXPECT_NE(log.find("ERROR: Input file name does not end with a recognised date/time format"), std::string::npos)
        << log;
    EXPECT_NE(log.find("1 file successfully processed, 1 failed"), std::string::npos) << log;
    EXPECT_FALSE(fs::exists(out / "clip-mod.avi"));
    const fs::path fromName = RawStream(out / "clip 09-07-15 14.30.05-mod.avi", dir / "named.dv");
    EXPECT_EQ(dvtest::Exiftool(fromName, "DateTimeOriginal"), "2009:07:15 14:30:05");
}

TEST_F(BatchRewriteGraph, SplitsAtATimeCodeBreakAndEveryPieceReads)
{
    if (!fixtures::HaveProgram("ffprobe"))
        GTEST_SKIP() << "ffprobe absent";
    dvtest::Frames frames = dvtest::Recording(fixtures::DvSystem::Pal, 20);
    const dvtest::Frames later = dvtest::Recording(fixtures::DvSystem::Pal, 15, 500);
    frames.insert(frames.end(), later.begin(), later.end());
    const fs::path tape = dvtest::Write(dir, "Wedding2009.avi", fixtures::DvSystem::Pal, frames,
                                        dvtest::Options(fixtures::DvContainer::Avi2));
    Open();
    Drop({tape.string()});
    SetFolder(out);
    host.options.SplitTrig = 1;
    host.options.SplitTc = 1;
    host.options.SplitDelay = 0;
    const std::string log = RunLog("Split DV AVI File");
    EXPECT_NE(log.find("Split Complete"), std::string::npos) << log;
    EXPECT_NE(log.find("Output stem: " + (out / "Wedding2009").string()), std::string::npos) << log;
    std::vector<int64_t> pieces;
    for (const auto& entry : fs::directory_iterator(out))
        if (entry.path().extension() == ".avi")
            pieces.push_back(dvtest::FfprobeFrames(entry.path()));
    std::sort(pieces.begin(), pieces.end());
    EXPECT_EQ(pieces, (std::vector<int64_t>{15, 20})) << log;
}

TEST_F(BatchRewriteGraph, FixesThePremiereTimeCodeInPlaceOrSaysWhyNot)
{
    const fs::path coded = Recording("coded.avi", 5, 25 * 75);
    const fs::path blank = dir / "blank.avi";
    ASSERT_TRUE(dvtest::WriteBlankDv(blank, fixtures::DvContainer::Avi2, fixtures::DvAviIndex::Idx1));
    const auto blankBefore = dvtest::FileBytes(blank);
    Open();
    Drop({coded.string(), blank.string()});
    SetFolder(out);
    KobuQueueMessageBoxAnswer(IDYES);   // the warning that the inputs themselves change
    const std::string log = RunLog("Fix Premiere Start Timecode in DV AVI");
    EXPECT_NE(log.find("Fixed"), std::string::npos) << log;
    EXPECT_NE(log.find("WARNING: Timecode not found in DV metadata - Premiere start timecode not fixed"),
              std::string::npos) << log;
    EXPECT_NE(log.find("1 file successfully processed, 1 failed"), std::string::npos) << log;
    // The first frame's time code is 10:01:15:00; the file's time-code list now says so.
    EXPECT_TRUE(Contains(coded, "10:01:15:00"));
    EXPECT_EQ(dvtest::FileBytes(blank), blankBefore);
    if (fixtures::HaveProgram("ffprobe")) {
        EXPECT_EQ(dvtest::FfprobeFrames(coded), 5) << "the fixed file still plays";
    }

    // An Abort clicked while the first file is fixed ends the run after it.
    KobuClearRecordedMessageBoxes();
    dlg->worker = [](TestBatchDialog& d, int32_t type) {
        d.m_bAbortRequested = true;
        d.RealWorker(type);
    };
    KobuQueueMessageBoxAnswer(IDYES);
    const std::string aborted = RunLog("Fix Premiere Start Timecode in DV AVI");
    const size_t fixed = aborted.rfind("Fixed");
    ASSERT_NE(fixed, std::string::npos) << aborted;
    EXPECT_NE(aborted.find("Operation ABORTED by user!", fixed), std::string::npos) << aborted;
    EXPECT_EQ(aborted.find("Processing file: " + blank.string(), fixed), std::string::npos) << aborted;
    EXPECT_EQ(BoxTexts().back().substr(0, 17), "Operation Aborted");
}

// A file cut inside its last frame gets no list inside that frame, and a read-only file (root's
// too) is not written: each keeps every byte and the log says why.
TEST_F(BatchRewriteGraph, ThePremiereFixRefusesACutOrReadOnlyFile)
{
    const fs::path cut = Recording("cut.avi", 5, 25 * 75);
    auto bytes = dvtest::FileBytes(cut);
    bytes.resize(bytes.size() - 100000);   // the index and 70-odd kilobytes of the last frame
    dvtest::WriteBytes(cut, bytes);
    const fs::path locked = Recording("locked.avi", 5, 25 * 75);
    const auto lockedBefore = dvtest::FileBytes(locked);
    fs::permissions(locked, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    Open();
    Drop({cut.string(), locked.string()});
    SetFolder(out);
    KobuQueueMessageBoxAnswer(IDYES);
    const std::string log = RunLog("Fix Premiere Start Timecode in DV AVI");
    EXPECT_NE(log.find("ERROR: The file is cut short inside its last chunk - Premiere start timecode not fixed"),
              std::string::npos) << log;
    EXPECT_NE(log.find(std::string("ERROR: Failed to open input file - ") + std::strerror(EACCES)), std::string::npos)
        << log;
    EXPECT_EQ(log.find("Fixed"), std::string::npos) << log;
    EXPECT_EQ(dvtest::FileBytes(cut), bytes);
    EXPECT_EQ(dvtest::FileBytes(locked), lockedBefore);
    EXPECT_EQ(fs::status(locked).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
}

TEST_F(BatchRewriteGraph, FixesTheAspectRatioIntoACopyNamedForIt)
{
    if (!fixtures::HaveProgram("ffmpeg"))
        GTEST_SKIP() << "ffmpeg absent";
    fixtures::PsClipPlan plan;
    plan.seconds = 1;
    const auto clip = fixtures::PsClip(plan);
    ASSERT_TRUE(clip);
    fs::copy_file(*clip, dir / "Holiday.MOD");
    const auto before = dvtest::FileBytes(dir / "Holiday.MOD");
    Open();
    Drop({(dir / "Holiday.MOD").string()});
    SetFolder(out);
    KobuOnNextModal([](HWND hwnd) { KobuTestClick(GetDlgItem(hwnd, IDOK)); });
    const std::string log = RunLog("Fix Aspect Ratio of MOD/MPEG-2 PS files");
    EXPECT_NE(log.find("Fixing aspect ratio to 16x9 ..."), std::string::npos) << log;
    EXPECT_NE(log.find("Fix aspect ratio complete"), std::string::npos) << log;
    EXPECT_EQ(Probe(out / "Holiday-16x9.MOD", "stream=display_aspect_ratio").substr(0, 4), "16:9");
    EXPECT_EQ(dvtest::FileBytes(dir / "Holiday.MOD"), before);
}

// Abort clicked while the fixed copy has just taken its name: the copy stays whole and the log says
// the file was fixed, then that the run was aborted.
TEST_F(BatchRewriteGraph, AnAbortAfterTheAspectFixIsCommittedKeepsTheFixedFile)
{
    if (!fixtures::HaveProgram("ffmpeg") || !fixtures::HaveProgram("ffprobe"))
        GTEST_SKIP() << "ffmpeg or ffprobe absent";
    fixtures::PsClipPlan plan;
    plan.seconds = 1;
    const auto clip = fixtures::PsClip(plan);
    ASSERT_TRUE(clip);
    fs::copy_file(*clip, dir / "Holiday.MOD");
    const auto before = dvtest::FileBytes(dir / "Holiday.MOD");
    auto gate = std::make_shared<fixtures::StepGate>();
    Open();
    // The worker waits just after its commit until the click has been seen by the batch's timer.
    dlg->m_aspectFixStep = [gate](int64_t step) {
        if (step == CPSAspectFixer::kAfterCommit)
            gate->Park();
    };
    Drop({(dir / "Holiday.MOD").string()});
    SetFolder(out);
    KobuOnNextModal([](HWND hwnd) { KobuTestClick(GetDlgItem(hwnd, IDOK)); });
    SelectOperation("Fix Aspect Ratio of MOD/MPEG-2 PS files");
    ASSERT_TRUE(AbortWhileParked(*gate, true)) << Log();
    const std::string log = Log();
    const size_t complete = log.find("Fix aspect ratio complete");
    ASSERT_NE(complete, std::string::npos) << log;
    EXPECT_NE(log.find("Operation ABORTED by user!", complete), std::string::npos) << log;
    EXPECT_EQ(log.find("ERROR"), std::string::npos) << log;
    const fs::path fixed = out / "Holiday-16x9.MOD";
    ASSERT_TRUE(fs::exists(fixed)) << log;
    EXPECT_EQ(fs::file_size(fixed), before.size());
    EXPECT_EQ(Probe(fixed, "stream=display_aspect_ratio").substr(0, 4), "16:9");
    const auto decoded = fixtures::RunProgram({"ffmpeg", "-v", "error", "-i", fixed.string(), "-f", "null", "-"});
    EXPECT_EQ(decoded.out + decoded.err, "") << "the fixed copy decodes without an error";
    EXPECT_EQ(dvtest::FileBytes(dir / "Holiday.MOD"), before);
    EXPECT_NE(ReadLog(out / "Batch-log.txt").find("1 file successfully processed"), std::string::npos);
    ASSERT_FALSE(BoxTexts().empty());
    EXPECT_NE(BoxTexts().back().find("files that may have been successfully processed"), std::string::npos);
}

// Abort clicked while the metadata rewrite stands at a given step of its end: in time (the last
// frame written, just before the new file counts as written) there is no output and no success;
// too late (the new file is complete) the file stays whole and the log says it was modified.
TEST_F(BatchRewriteGraph, AnAbortAtTheEndOfAMetadataRewriteKeepsWhatTheLogSays)
{
    if (!fixtures::HaveProgram("ffprobe"))
        GTEST_SKIP() << "ffprobe absent";
    struct Row {
        const char* name;
        int64_t step;
        bool inTime;
    };
    constexpr int kFrames = 10;
    const Row rows[] = {
        {"last frame written", kFrames, true},
        {"before the commit", CDVModifyJob::kBeforeCommit, true},
        {"after the commit", CDVModifyJob::kAfterCommit, false},
    };
    const fs::path given = Recording("given.avi", kFrames);
    const auto before = dvtest::FileBytes(given);
    const fs::path mod = out / "given-mod.avi";
    host.options.ModWideEnable = true;
    host.options.ModWideFlag = 0;
    Open();
    Drop({given.string()});
    SetFolder(out);
    SelectOperation("Modify DV Metadata");
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        fs::remove(mod);
        KobuClearRecordedMessageBoxes();
        dlg->m_lstFiles.SetCheck(0, TRUE);
        auto gate = std::make_shared<fixtures::StepGate>();
        auto stopTaken = std::make_shared<std::atomic<bool>>(false);
        // The worker waits at the row's step: in time until the batch's stop reaches it, too late
        // until the click has been seen by the batch's timer.
        dlg->m_modifyStep = [gate, stopTaken, row](const CDVModifyJob& job, int64_t step) {
            if (step != row.step)
                return;
            if (row.inTime)
                gate->Park([&job] { return job.StopTaken(); });
            else
                gate->Park();
            *stopTaken = job.StopTaken();
        };
        ASSERT_TRUE(AbortWhileParked(*gate, !row.inTime)) << Log();
        dlg->m_modifyStep = nullptr;
        const std::string log = Log();
        const size_t last = log.rfind("Processing file: ");
        ASSERT_NE(last, std::string::npos) << log;
        const std::string run = log.substr(last);
        EXPECT_NE(run.find("Operation ABORTED by user!"), std::string::npos) << run;
        EXPECT_EQ(run.find("ERROR"), std::string::npos) << run;
        EXPECT_EQ(dvtest::FileBytes(given), before) << "the source is never changed";
        EXPECT_EQ(stopTaken->load(), row.inTime);
        ASSERT_FALSE(BoxTexts().empty());
        if (row.inTime) {
            EXPECT_EQ(run.find("Metadata modification complete"), std::string::npos) << run;
            EXPECT_FALSE(fs::exists(mod)) << "a stopped rewrite leaves no output";
            EXPECT_EQ(BoxTexts().back(), "Operation Aborted");
        } else {
            const size_t complete = run.find("Metadata modification complete");
            ASSERT_NE(complete, std::string::npos) << run;
            EXPECT_NE(run.find("Operation ABORTED by user!", complete), std::string::npos) << run;
            ASSERT_TRUE(fs::exists(mod)) << run;
            EXPECT_EQ(dvtest::FfprobeFrames(mod), kFrames);
            EXPECT_EQ(Probe(mod, "stream=display_aspect_ratio").substr(0, 4), "16:9");
            EXPECT_NE(BoxTexts().back().find("files that may have been successfully processed"), std::string::npos);
        }
    }
}
