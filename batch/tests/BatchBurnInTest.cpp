// The burn-in operations of DV AVI and DV in MOV run by a batch: each output read back by ffprobe,
// the source unchanged, a failing write leaving no half file.

#include "BatchWindowFixture.h"

#include "codecs/CodecIds.h"
#include "core/testsupport/OverlayAviChecks.h"
#include "fixtures/AvchdClipWriter.h"
#include "fixtures/HdvClipWriter.h"
#include "fixtures/PsWriter.h"

#include <algorithm>
#include <cstdlib>
#include <map>

using namespace batchtest;

// RunLog takes the operation's name as the list shows it and returns the whole log. Open, Drop and
// SetFolder must come first, and options set before the call are read over again.
class BatchBurnInGraph : public BatchWindowFixture {
protected:
    std::string RunLog(const char* op)
    {
        // The options as the main window reads them from an empty registry: the burn-in draws then.
        ReadOptionValues(host.options, 0, 0);
        SelectOperation(op);
        Start();
        EXPECT_TRUE(WaitIdle(120));
        return Log();
    }
};

TEST_F(BatchBurnInGraph, StampsDvAviAndDvInMovIntoNewFiles)
{
    if (!fixtures::HaveProgram("ffprobe"))
        GTEST_SKIP() << "ffprobe absent";
    const fs::path avi = dvtest::Write(dir, "tape.avi", fixtures::DvSystem::Pal,
                                       dvtest::Recording(fixtures::DvSystem::Pal, 12),
                                       dvtest::Options(fixtures::DvContainer::Avi2));
    // These bytes serve twice: the output must differ from them and the source must still equal
    // them after the run.
    const auto before = dvtest::FileBytes(avi);
    std::vector<std::string> paths{avi.string()};
    const fs::path mov = fixtures::SamplePath("dv-ntsc-in-mov-15frames.mov");
    // Without the sample the test goes on with the AVI alone, so the later counts come from
    // paths.size() and not from a fixed 2.
    if (!mov.empty()) {
        fs::copy_file(mov, dir / "camera.mov");
        paths.push_back((dir / "camera.mov").string());
    } else {
        std::cout << "dv-ntsc-in-mov-15frames.mov: samples folder absent, DV in MOV not checked\n";
    }
    Open();
    Drop(paths);
    // A file the list refused would never be processed, so the test stops here instead of failing
    // later on a missing output.
    ASSERT_EQ(dlg->m_lstFiles.GetItemCount(), static_cast<int>(paths.size()));
    SetFolder(out);
    const std::string log = RunLog("Burn-in Time Stamp");
    EXPECT_NE(log.find("Buring-in the Time Stamp ..."), std::string::npos) << log;
    EXPECT_NE(log.find("Burn-in Time Stamp Complete"), std::string::npos) << log;
    // Stopping at "file" matches both "1 file" and "2 files", whichever number of inputs there
    // was.
    EXPECT_NE(log.find(std::to_string(paths.size()) + " file"), std::string::npos) << log;
    EXPECT_NE(log.find("successfully processed, 0 failed"), std::string::npos) << log;
    EXPECT_EQ(dvtest::FfprobeFrames(out / "tape-burn.avi"), 12);
    EXPECT_NE(dvtest::FileBytes(out / "tape-burn.avi"), before) << "the pictures carry the stamp";
    EXPECT_EQ(dvtest::FileBytes(avi), before);
    if (!mov.empty()) {
        EXPECT_EQ(dvtest::FfprobeFrames(out / "camera-burn.mov"), 15);
    }
}

TEST_F(BatchBurnInGraph, AFailingWriteLeavesNoHalfFile)
{
    // 40 PAL frames of 144000 bytes come to 5760000 bytes, well above the limit of 1048576 set
    // below, so the write has to fail partway.
    const fs::path avi = dvtest::Write(dir, "tape.avi", fixtures::DvSystem::Pal,
                                       dvtest::Recording(fixtures::DvSystem::Pal, 40),
                                       dvtest::Options(fixtures::DvContainer::Avi2));
    Open();
    Drop({avi.string()});
    SetFolder(out);
    std::string log;
    {
        // The limit lasts only for this block. The log is declared outside it, so the checks run
        // on the text after the limit is lifted.
        fixtures::FileSizeLimit full(1 << 20);
        log = RunLog("Burn-in Metadata");
    }
    EXPECT_NE(log.find("0 files successfully processed, 1 failed"), std::string::npos) << log;
    EXPECT_FALSE(fs::exists(out / "tape-burn.avi"));
}

// HDV, AVCHD, program-stream and MP4/MOV files go to the real burn-in program, which writes the
// output type the options name; what it cannot burn is skipped and leaves no file.
class BatchBurnInJobIntegration : public BatchBurnInGraph {
protected:
    void SetUp() override
    {
        BatchBurnInGraph::SetUp();
        // A library named in the environment would take the place of the real burner, so the
        // variable is cleared before a job can start.
        unsetenv("KOBU_BURNER_LIBRARY");
        // A skip raised in SetUp keeps the test body from running, so the tests below can use both
        // programs without asking again.
        if (!fixtures::HaveProgram("ffmpeg") || !fixtures::HaveProgram("ffprobe"))
            GTEST_SKIP() << "ffmpeg and ffprobe are needed";
    }
    std::string RunJobs(const std::vector<std::string>& paths)
    {
        Open();
        Drop(paths);
        EXPECT_EQ(dlg->m_lstFiles.GetItemCount(), static_cast<int>(paths.size()));
        SetFolder(out);
        // This fills in all the defaults, so it has to come before the single settings below,
        // which it would otherwise overwrite.
        ReadOptionValues(host.options, 0, 0);
        host.options.BurnTBG = false;
        host.options.BurnFType = 5;   // MP4 with AVC/H.264 video
        host.options.MsM2PS = 4;      // the .MOI file
        host.options.MsMP4 = 3;       // the container's own date
        // The program's own decoders, as a new user's main window chooses them.
        host.options.Mpeg2Guid = CLSID_KobuMpeg2VideoDecoder;
        host.options.AvcVGuid = CLSID_KobuH264VideoDecoder;
        host.options.Ac3AGuid = CLSID_KobuAc3AudioDecoder;
        host.options.AacAGuid = CLSID_KobuAacAudioDecoder;
        SelectOperation("Burn-in Time Stamp");
        Start();
        EXPECT_TRUE(WaitIdle(300));
        return ReadLog(out / "Batch-log.txt");
    }
};

TEST_F(BatchBurnInJobIntegration, EachFamilyIsBurnedIntoAnMp4ThatFfprobeReads)
{
    fixtures::HdvClipPlan hdv;
    // The camera table is built from the plan's own frame rate, so the two agree if the plan's
    // default rate changes.
    hdv.camera = fixtures::DefaultHdvCameraTable(hdv.rateNum, hdv.rateDen);
    ASSERT_TRUE(fixtures::WriteHdvClip(hdv, dir / "tape.m2t"));
    fixtures::AvchdClipPlan avchd;
    avchd.mdpm = fixtures::DefaultCameraTable();
    ASSERT_TRUE(fixtures::WriteAvchdClip(avchd, dir / "clip.mts"));
    fixtures::PsClipPlan ps;
    ps.seconds = 1;
    const auto psClip = fixtures::PsClip(ps);
    ASSERT_TRUE(psClip);
    fs::copy_file(*psClip, dir / "MOV001.MOD");
    // The companion shares the stem MOV001 with the recording. It supplies the date for this file,
    // since RunJobs sets the program-stream date source to the .MOI file.
    fixtures::SaveBytes(dir / "MOV001.MOI", fixtures::BuildMoiFile(2011, 3, 4, 10, 20, 30000));
    // The creation_time tag gives this clip the container date that RunJobs selects for MP4.
    // Without it the burn-in would have no time to draw.
    const auto phone = fixtures::FfmpegClip({"-f", "lavfi", "-i", "testsrc=size=320x240:rate=25:duration=1", "-c:v",
                                             "libx264", "-pix_fmt", "yuv420p", "-metadata",
                                             "creation_time=2020-01-02T03:04:05Z"},
                                            "mp4");
    ASSERT_TRUE(phone);
    fs::copy_file(*phone, dir / "phone.mp4");
    const std::vector<std::string> inputs{(dir / "tape.m2t").string(), (dir / "clip.mts").string(),
                                          (dir / "MOV001.MOD").string(), (dir / "phone.mp4").string()};
    // Filled in the order of the inputs, so before[i] belongs to inputs[i] in the loop at the end.
    std::vector<std::vector<uint8_t>> before;
    for (const auto& path : inputs)
        before.push_back(dvtest::FileBytes(path));
    const std::string log = RunJobs(inputs);
    EXPECT_NE(log.find("4 files successfully processed, 0 failed"), std::string::npos) << log;
    EXPECT_EQ(log.find("ERROR"), std::string::npos) << log;
    // The log names the encoder that wrote the outputs: libx264 leaves its own name in the stream.
    const std::vector<uint8_t> first = dvtest::FileBytes(out / "tape-burn.mp4");
    const std::string x264 = "x264 - core";
    // Which encoder runs depends on the machine, so the test looks for the x264 signature in the
    // first output and then expects the matching encoder line in the log.
    const bool software = std::search(first.begin(), first.end(), x264.begin(), x264.end()) != first.end();
    EXPECT_NE(log.find(software ? "Encoder: libx264 (software)\r\n" : "Encoder: Intel,"), std::string::npos) << log;
    if (software) {
        EXPECT_EQ(log.find("Encoder: Intel"), std::string::npos) << log;
    }
    EXPECT_NE(log.find("Rotation: None (auto)"), std::string::npos) << log;
    for (size_t i = 0; i < inputs.size(); ++i) {
        // The output takes the input's stem, so tape.m2t is expected as tape-burn.mp4. The four
        // stems differ, which keeps the outputs apart.
        const fs::path output = out / (fs::path(inputs[i]).stem().string() + "-burn.mp4");
        SCOPED_TRACE(output.string());
        EXPECT_EQ(dvtest::FileBytes(inputs[i]), before[i]) << "the source is unchanged";
        EXPECT_NE(log.find("Output file: " + output.string()), std::string::npos) << log;
        const std::string probe = testsupport::ProbeStream(output, "v:0", "stream=codec_name,nb_read_frames");
        EXPECT_NE(probe.find("codec_name=h264"), std::string::npos) << probe;
        // A zero count would mean a file that declares an H.264 stream but holds no picture that
        // can be read.
        EXPECT_EQ(probe.find("nb_read_frames=0"), std::string::npos) << probe;
    }
    EXPECT_EQ(log.find("not available"), std::string::npos) << log;
}

TEST_F(BatchBurnInJobIntegration, AFileWithoutMetadataIsSkippedAndLeavesNoOutput)
{
    fixtures::PsClipPlan ps;
    ps.seconds = 1;
    const auto psClip = fixtures::PsClip(ps);
    ASSERT_TRUE(psClip);
    // It is the same kind of clip that burns well in the test above, so the missing companion is
    // what makes the difference here.
    fs::copy_file(*psClip, dir / "nodate.mpg");   // no .MOI beside it
    const std::string log = RunJobs({(dir / "nodate.mpg").string()});
    EXPECT_NE(log.find("File skipped - metadata not found for this MPEG-2 Program Stream file"), std::string::npos)
        << log;
    // A skipped file is counted as failed in the summary, although its log line says skipped.
    EXPECT_NE(log.find("0 files successfully processed, 1 failed"), std::string::npos) << log;
    EXPECT_FALSE(fs::exists(out / "nodate-burn.mp4"));
}

// The run control around the real burn-in program, with the tests' burner: the input path becomes
// its script ("testburn:..."), so a job can stall, crash or run long on purpose.
class BatchBurnInProgramIntegration : public BatchBurnInGraph {
protected:
    void SetUp() override
    {
        BatchBurnInGraph::SetUp();
        // The test burner is expected beside the test executable. Resolving the link to the
        // running program finds it whatever the working directory is.
        const fs::path folder = fs::read_symlink("/proc/self/exe").parent_path();
        setenv("KOBU_BURNER_LIBRARY", (folder / "libkobu_test_burner.so").c_str(), 1);
    }
    void TearDown() override
    {
        BatchBurnInGraph::TearDown();
        // The environment belongs to the whole process, so a variable left set would give the test
        // burner to tests that run later.
        unsetenv("KOBU_BURNER_LIBRARY");
    }
    // Two recordings the batch accepts as AVCHD; each is burned by the script its name maps to.
    void RunScripts(const std::map<std::string, std::string>& scripts, const std::function<void()>& whileRunning = {})
    {
        // Turns the map into the function form below. Capturing it by reference is enough, because
        // the call returns only after the wait for the run is over.
        RunScripts(
            [&](const std::string& stem) {
                const auto script = scripts.find(stem);
                return script == scripts.end() ? std::string() : script->second;
            },
            whileRunning);
    }
    // The same with the script chosen at each start of a file (empty: the recording itself).
    void RunScripts(const std::function<std::string(const std::string& stem)>& scriptOf,
                    const std::function<void()>& whileRunning = {})
    {
        fixtures::AvchdClipPlan avchd;
        avchd.mdpm = fixtures::DefaultCameraTable();
        // The clip has to be a real recording, because the list takes the file in before the
        // worker hook swaps its path for a script.
        ASSERT_TRUE(fixtures::WriteAvchdClip(avchd, dir / "first.mts"));
        fs::copy_file(dir / "first.mts", dir / "second.mts");
        Open();
        Drop({(dir / "first.mts").string(), (dir / "second.mts").string()});
        SetFolder(out);
        ReadOptionValues(host.options, 0, 0);
        host.options.BurnTBG = false;
        host.options.BurnFType = 5;
        // The hook runs at each start of a file, retries included, and changes the input path just
        // before the real worker reads it. The log still names the recording, but the output is
        // named after the script, as in testburn:frames=2-burn.mp4.
        dlg->worker = [&](TestBatchDialog& d, int32_t type) {
            const std::string script = scriptOf(fs::path(d.m_strInputPath).stem().string());
            if (!script.empty())
                d.m_strInputPath = script;
            d.RealWorker(type);
        };
        SelectOperation("Burn-in Metadata");
        Start();
        // The callback runs between the start and the wait, so it can act on a job that is still
        // under way.
        if (whileRunning)
            whileRunning();
        EXPECT_TRUE(WaitIdle(120));
    }
    // What the run left in the output folder besides its log.
    std::vector<std::string> Left()
    {
        // A directory listing has no fixed order, so a caller that expects more than one name must
        // sort the result.
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(out))
            if (entry.path().filename() != "Batch-log.txt")
                names.push_back(entry.path().filename().string());
        return names;
    }
};

TEST_F(BatchBurnInProgramIntegration, AProgramThatEndsAbnormallyFailsItsFileAndTheRunGoesOn)
{
    RunScripts({{"first", "testburn:frames=100;crash=stream;at=3"}, {"second", "testburn:frames=2"}});
    const std::string log = ReadLog(out / "Batch-log.txt");
    // The log is cut where the second file begins. An error or a completion line can then be tied
    // to the file it belongs to.
    const size_t second = log.find("Processing file: " + (dir / "second.mts").string());
    ASSERT_NE(second, std::string::npos) << log;
    const std::string first = log.substr(0, second);
    EXPECT_NE(first.find("ERROR: "), std::string::npos) << first;
    EXPECT_EQ(first.find("Burn-in Complete"), std::string::npos) << first;
    EXPECT_NE(log.find("Burn-in Complete", second), std::string::npos) << log;
    EXPECT_NE(log.find("1 file successfully processed, 1 failed"), std::string::npos) << log;
    // Comparing the whole list shows two things at once: the second file's output is there and the
    // crashed job left nothing.
    EXPECT_EQ(Left(), std::vector<std::string>{"testburn:frames=2-burn.mp4"}) << "only the finished output";
}

// The program ends with the status its encoder reported: a QuickSync encoder's asks for the file
// again, and the second try (here a sound one) lets the run go on.
TEST_F(BatchBurnInProgramIntegration, AQuickSyncEncoderStatusTriesTheFileAgain)
{
    std::map<std::string, int> starts;
    RunScripts([&](const std::string& stem) {
        // The count is raised before it is tested, so it is 1 on the first try, which gets the
        // failing script, and 2 on the retry.
        const int start = ++starts[stem];
        if (stem == "first")
            return std::string(start == 1 ? "testburn:frames=4;status=A0041234;at=1" : "testburn:frames=2");
        return std::string("testburn:frames=3");
    });
    // Only the file that failed is started again: two starts for the first and one for the second.
    EXPECT_EQ(starts, (std::map<std::string, int>{{"first", 2}, {"second", 1}}));
    const std::string log = ReadLog(out / "Batch-log.txt");
    const size_t retry = log.find("Retrying ...");
    ASSERT_NE(retry, std::string::npos) << log;
    EXPECT_EQ(log.find("Retrying ...", retry + 1), std::string::npos) << log;
    // rfind searches backwards from the retry, so the error has to be logged before the new try
    // and not after it.
    EXPECT_NE(log.rfind("ERROR: ", retry), std::string::npos) << log;
    const size_t second = log.find("Processing file: " + (dir / "second.mts").string());
    ASSERT_NE(second, std::string::npos) << log;
    EXPECT_NE(log.find("Burn-in Complete", retry), std::string::npos) << log;
    // Without this check the second file's completion line could pass for that of the retried one.
    EXPECT_LT(log.find("Burn-in Complete", retry), second) << log;
    EXPECT_NE(log.find("2 files successfully processed, 0 failed"), std::string::npos) << log;
    std::vector<std::string> left = Left();
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"testburn:frames=2-burn.mp4", "testburn:frames=3-burn.mp4"}))
        << "the failed try's output is gone";
}

TEST_F(BatchBurnInProgramIntegration, AJobWithoutProgressTimesOutAndEndsTheRun)
{
    // The first frame takes seconds; the ten seconds of timer ticks without a position are sent at once.
    RunScripts({{"first", "testburn:frames=2;delay=5000"}}, [&] {
        // Ticks sent before a job exists could not time it out, so the callback waits for the job
        // first.
        ASSERT_TRUE(WaitFor([&] { return dlg->m_job != nullptr; }, 60));
        // Fifty ticks stand for ten seconds, or 200 ms each. The loop ends early once the job is
        // gone, which is how the time-out shows itself here.
        for (int tick = 0; tick < 50 && dlg->m_job; ++tick)
            dlg->SendMessage(WM_TIMER, 3, 0);
    });
    const std::string log = ReadLog(out / "Batch-log.txt");
    EXPECT_NE(log.find("ERROR: Burn-in timed out - This is probably due to the selected third-party AVC Decoder"),
              std::string::npos)
        << log;
    EXPECT_EQ(log.find("Processing file: " + (dir / "second.mts").string()), std::string::npos)
        << "the time-out ends the run";
    EXPECT_TRUE(Left().empty());
    EXPECT_EQ(dlg->m_job, nullptr);
}

TEST_F(BatchBurnInProgramIntegration, AbortStopsTheRunningProgramAndLeavesNoOutput)
{
    // The frame count is set so high that the program cannot finish before the click reaches it.
    RunScripts({{"first", "testburn:frames=100000;delay=5"}}, [&] {
        // Abort once the program reports frames done.
        ASSERT_TRUE(WaitFor([&] { return dlg->m_nLastFilePosition > 0; }, 60));
        KobuTestClick(dlg->m_btnAbort.m_hWnd);
    });
    const std::string log = ReadLog(out / "Batch-log.txt");
    EXPECT_NE(log.find("Operation ABORTED by user!"), std::string::npos) << log;
    EXPECT_EQ(log.find("Processing file: " + (dir / "second.mts").string()), std::string::npos) << log;
    EXPECT_TRUE(Left().empty());
    EXPECT_EQ(dlg->m_job, nullptr);
}
