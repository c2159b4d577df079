// CBurnInJob: the job block it fills, its answers without blocks, its texts, and whole jobs run
// by the real kobubi-32 (with the tests' burner, which draws into real frames).

#include "app/common/BurnInJob.h"

#include "fixtures/EndedProcess.h"
#include "fixtures/Tools.h"
#include "win32/Kernel.h"
#include "win32/Messages.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <signal.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// SetOwner gets these two numbers as the job's end messages. They are adjacent, so the filter from
// kDone to kFailed in EndMessage lets through these two and nothing else.
constexpr UINT kDone = 0x8006;
constexpr UINT kFailed = 0x8007;

std::string Utf8(std::u16string_view s) { return KobuUtf16ToUtf8(s); }

// Reads one string back out of the job block. stringOffset counts char16_t units from the start of
// the string area, while kBurnInJobStringArea is a byte distance from the block's start, hence the
// two casts. The length comes from the string's terminating zero, and the result is a copy that
// doesn't depend on the job.
std::string JobString(const CBurnInJob& job, int index)
{
    const BurnInJobBlock* b = job.JobBlock();
    const auto* area = reinterpret_cast<const char16_t*>(reinterpret_cast<const uint8_t*>(b) + kBurnInJobStringArea);
    return Utf8(area + b->stringOffset[index]);
}

TEST(BurnInJobTest, WithoutJobDataNothingStarts)
{
    CBurnInJob job;
    EXPECT_EQ(E_UNEXPECTED, job.Start());
    EXPECT_EQ("", job.GetErrorText());
    EXPECT_EQ(E_UNEXPECTED, job.RequestStop());
    EXPECT_EQ("", job.GetErrorText());
    EXPECT_EQ(E_UNEXPECTED, job.WaitGraphBuilt());
    EXPECT_EQ(E_UNEXPECTED, job.Run());
    // Starts at 5 so that the 0 below proves the value was written although both calls answer
    // E_NOTIMPL.
    int64_t value = 5;
    EXPECT_EQ(E_NOTIMPL, job.PollProgress(&value));
    EXPECT_EQ(E_NOTIMPL, job.QueryDuration(&value));
    EXPECT_EQ(0, value);
    EXPECT_EQ(1, job.GetFrameDuration());
    EXPECT_FALSE(job.HasFailed());
    EXPECT_FALSE(job.IsDecoderIncompatible());
    BurnInJobResult result;
    EXPECT_FALSE(job.GetResult(&result));
    // Nonzero starting values show that S_OK comes with cleared outputs, not with outputs left
    // alone.
    int32_t info = 3;
    bool flag = true;
    EXPECT_EQ(S_OK, job.GetEncoderInfo(&info, &flag));
    EXPECT_EQ(0, info);
    EXPECT_FALSE(flag);
}

TEST(BurnInJobTest, TheJobBlockCarriesTheOptionsAndTheStrings)
{
    // Nearly every option gets a value of its own, so a field copied into the wrong place in the
    // block shows up as a mismatch.
    COptionValues o;
    o.AvcVGuid = GUID{0xC1659742, 0xBE12, 0x11E1, {0x9B, 0x94, 0x1D, 0xDE, 0x61, 0x88, 0x70, 0x9B}};
    o.AvcVName = "KOBU H.264 Video Decoder";
    o.BurnItem = 0x30;
    o.BurnTB = 80;
    o.BurnCustTFlag = true;
    o.BurnCustT = 0x055A;
    o.BurnCustTT = "Été à Zürich";
    o.BurnLogoIFlag = false;
    o.BurnLogoI = 0x0102;
    o.BurnMp4H264Resize = true;
    o.BurnMp4H264ResizeW = 1280;
    o.BurnMp4H264ResizeH = 720;
    // Indices 0 and 63 check both ends of the copied run of values.
    o.BurnUPV[0] = 7;
    o.BurnUPV[63] = 99;
    // Ends up in slot 5 of MsTAdjOffsets; a negative value also checks that the sign survives the
    // copy.
    o.MsTAdjSe = -30;
    o.BurnFType = 5;
    // Builds a path of 8 + 40 * 26 + 8 = 1056 characters, far beyond the usual 260 of MAX_PATH, so
    // neither a fixed buffer of that size nor a cut-off string would pass.
    std::string longPath = "/videos/";
    for (int i = 0; i < 40; ++i)
        longPath += "a-rather-long-folder-name/";
    longPath += "clip.mts";

    CBurnInJob job;
    ASSERT_EQ(S_OK, job.SetJobData(longPath.c_str(), VideoFileAvchd, "/out/clip-burn.mp4", 0, o));
    // Refers to the job's own memory, so it's valid only as long as the job keeps this block.
    const BurnInJobBlock& b = *job.JobBlock();
    EXPECT_EQ(0u, b.zero);
    EXPECT_EQ(1u, b.version);
    EXPECT_EQ(0u, b.stopFlag);
    EXPECT_EQ(VideoFileAvchd, b.jobKind);
    EXPECT_EQ(0, b.rangeSet);
    // With no range set, both end values are -1, which can't be mistaken for a real position or
    // index 0.
    EXPECT_EQ(-1, b.rangeEndPosition);
    EXPECT_EQ(-1, b.rangeEndIndex);
    EXPECT_EQ(0x30, b.itemMask) << "0 takes BurnItem";
    EXPECT_EQ(0, std::memcmp(&o.AvcVGuid, &b.decoderClsid[kDecoderAvcVideo], sizeof(GUID)));
    EXPECT_EQ(80, b.BurnTB);
    EXPECT_EQ(1, b.customTextOn);
    EXPECT_EQ(0x055A, b.customTextPosition);
    EXPECT_EQ(0, b.logoOn);
    EXPECT_EQ(0x0102, b.logoPosition);
    EXPECT_EQ(1, b.mp4AvcSize.resize);
    EXPECT_EQ(1280, b.mp4AvcSize.width);
    EXPECT_EQ(720, b.mp4AvcSize.height);
    EXPECT_EQ(7, b.BurnUPV[0]);
    EXPECT_EQ(99, b.BurnUPV[63]);
    EXPECT_EQ(-30, b.MsTAdjOffsets[5]);
    EXPECT_EQ(5, b.BurnFType);
    // Handles that the child can use: inheritable kernel objects, sign-extended.
    for (int64_t word : {b.parentProcess, b.statusMapping, b.builtEvent, b.goEvent, b.runningEvent}) {
        EXPECT_GT(word, 0);
        DWORD flags = 0;
        EXPECT_TRUE(GetHandleInformation(BurnInHandleFromWord(word), &flags));
        EXPECT_EQ(HANDLE_FLAG_INHERIT, flags & HANDLE_FLAG_INHERIT);
    }
    EXPECT_EQ("KOBU H.264 Video Decoder", JobString(job, kJobStringAvcName));
    EXPECT_EQ("Été à Zürich", JobString(job, kJobStringCustomText));
    EXPECT_EQ(longPath, JobString(job, kJobStringInputPath));
    EXPECT_EQ("/out/clip-burn.mp4", JobString(job, kJobStringOutputPath));
    EXPECT_EQ(0u, b.stringOffset[0]);
    // The mapping grows with the strings.
    EXPECT_GT(b.stringAreaLength, longPath.size());
    // The caller's own mask wins.
    CBurnInJob masked;
    // The options still hold BurnItem 0x30, so a mask of 0x4 in the block can only come from the
    // argument.
    ASSERT_EQ(S_OK, masked.SetJobData("in", VideoFileMp4, "out", 0x4, o));
    EXPECT_EQ(0x4, masked.JobBlock()->itemMask);
}

TEST(BurnInJobTest, RangeAndBaseTimeChangeTheBlockInPlace)
{
    CBurnInJob job;
    // Set before there is a block: the job has to remember the value and write it when SetJobData
    // creates the block.
    job.SetBaseTime(131000000000000000);
    ASSERT_EQ(S_OK, job.SetJobData("in", VideoFileHdv1080, "out", 0, COptionValues{}));
    // Taken once and read after each later call. SetRange and SetBaseTime must therefore write
    // into the existing block; a newly allocated one would leave this reference behind.
    const BurnInJobBlock& b = *job.JobBlock();
    EXPECT_EQ(1, b.baseTimeSet);
    EXPECT_EQ(131000000000000000, b.baseTime);
    job.SetRange(188000, 3, 9400000, 12);
    EXPECT_EQ(1, b.rangeSet);
    EXPECT_EQ(188000, b.rangeStartPosition);
    EXPECT_EQ(3, b.rangeStartIndex);
    EXPECT_EQ(9400000, b.rangeEndPosition);
    EXPECT_EQ(12, b.rangeEndIndex);
    job.SetBaseTime(0);
    EXPECT_EQ(0, b.baseTimeSet);
    EXPECT_EQ(131000000000000000, b.baseTime) << "the stored value stays";
    // A negative time counts as no base time, just like 0.
    job.SetBaseTime(-1);
    EXPECT_EQ(0, b.baseTimeSet);
}

// --- Jobs run by the real kobubi-32 -----------------------------------------------------------

bool WaitForState(const CBurnInJob& job, int32_t state)
{
    // Polls up to 2000 times with 5 ms between, so it gives up after about 10 seconds. The match
    // is exact: a state the program enters and leaves between two polls is missed. LoadShared is
    // used because another process writes the field.
    for (int i = 0; i < 2000; ++i) {
        if (LoadShared(job.StatusBlock()->state) == state)
            return true;
        Sleep(5);
    }
    return false;
}

// The end messages are taken straight from the queue by EndMessage and aren't dispatched, so this
// procedure has nothing to do for them.
LRESULT OwnerProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    return DefWindowProc(hwnd, message, wParam, lParam);
}

// Runs for each test of the fixture, registering the same class name again. The result of
// RegisterClassEx is not looked at; SetUp keeps the window handle, and TearDown allows for a null
// one.
HWND MakeOwner()
{
    WNDCLASSEX wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = OwnerProc;
    wc.lpszClassName = "KobuBurnInOwner";
    RegisterClassEx(&wc);
    return CreateWindowEx(0, "KobuBurnInOwner", nullptr, 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
}

// Gives each integration test its burner library, a folder and an owner window. A test makes its
// job with MakeJob, drives it through Start, WaitGraphBuilt and Run, and reads the outcome from
// the job or from the message in the owner's queue.
class BurnInJobIntegration : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Found through the running test program, not the current folder, because the library is
        // expected beside it and one test changes the current folder.
        const fs::path folder = fs::read_symlink("/proc/self/exe").parent_path();
        // Must be set before a job starts, since a child process gets its environment at creation.
        setenv("KOBU_BURNER_LIBRARY", (folder / "libkobu_test_burner.so").c_str(), 1);
        m_dir = fixtures::ScratchDir(::testing::UnitTest::GetInstance()->current_test_info()->name());
        m_owner = MakeOwner();
    }
    void TearDown() override
    {
        if (m_owner)
            DestroyWindow(m_owner);
        // The environment belongs to the whole test process, so the setting would otherwise reach
        // tests outside this fixture.
        unsetenv("KOBU_BURNER_LIBRARY");
    }
    // A job of the tests' burner whose input is its script.
    std::unique_ptr<CBurnInJob> MakeJob(const std::string& script, const std::string& output = "")
    {
        COptionValues o;
        o.BurnTB = 100;
        o.BurnFType = 5;
        o.BurnUFN = "Arial";
        auto job = std::make_unique<CBurnInJob>();
        // An ASSERT macro returns without a value and can't be used here, so a failure is recorded
        // and the job is still returned.
        EXPECT_EQ(S_OK, job->SetJobData(script.c_str(), VideoFileAvchd, output.c_str(), 0, o));
        job->SetOwner(m_owner, kDone, kFailed);
        return job;
    }
    // The end message the job posted, 0 when none.
    UINT EndMessage()
    {
        MSG msg;
        // Doesn't wait, and removes what it finds, so a second call reports only a message posted
        // since the first.
        if (PeekMessage(&msg, m_owner, kDone, kFailed, PM_REMOVE))
            return msg.message;
        return 0;
    }

    fs::path m_dir;
    HWND m_owner = nullptr;
};

TEST_F(BurnInJobIntegration, AJobRunsFromAnotherFolderThroughBothHandshakes)
{
    // A program of that name in the current folder must not be the one started.
    const fs::path elsewhere = m_dir / "elsewhere";
    fs::create_directories(elsewhere);
    {
        std::ofstream fake(elsewhere / "kobubi-32");
        fake << "#!/bin/sh\nexit 99\n";
    }
    // Without execute permission the decoy couldn't run at all, and the test would pass for the
    // wrong reason.
    fs::permissions(elsewhere / "kobubi-32", fs::perms::owner_all);
    const fs::path before = fs::current_path();
    fs::current_path(elsewhere);

    const fs::path output = m_dir / "frame.png";
    auto job = MakeJob("testburn:frames=150;delay=4", output.string());
    ASSERT_EQ(S_OK, job->Start());
    // Restored only after Start, because the search for the program is what the decoy is meant to
    // mislead.
    fs::current_path(before);
    ASSERT_EQ(S_OK, job->WaitGraphBuilt()) << job->GetErrorText();
    int64_t duration = 0;
    EXPECT_EQ(S_OK, job->GetDuration(&duration));
    EXPECT_EQ(150, duration);
    EXPECT_EQ(400000, job->GetFrameDuration());
    ASSERT_EQ(S_OK, job->Run()) << job->GetErrorText();

    int64_t position = 0, last = 0;
    int rises = 0;
    UINT end = 0;
    while (!end) {
        Sleep(50);
        // Polling does two jobs: it reads the position and, once the program has ended, posts the
        // end message. EndMessage therefore has to follow a poll, or the loop would never finish.
        ASSERT_EQ(S_OK, job->PollProgress(&position));
        EXPECT_GE(position, last);
        rises += position > last;
        last = position;
        end = EndMessage();
    }
    EXPECT_EQ(kDone, end);
    EXPECT_GE(rises, 2) << "progress seen while running";
    // Every poll after the end posts the message again. The poll that saw the end read the position
    // before it, perhaps while the last frames were still being written; this one reads it after.
    job->PollProgress(&position);
    EXPECT_EQ(kDone, EndMessage());
    EXPECT_EQ(150, position);
    EXPECT_FALSE(job->HasFailed());
    int32_t code = 0, param = -1;
    EXPECT_EQ(1, job->GetCompletion(&code, &param));
    EXPECT_EQ(kBurnInCompleted, code);
    BurnInJobResult result;
    ASSERT_TRUE(job->GetResult(&result));
    EXPECT_EQ(kBurnInStateComplete, result.state);
    EXPECT_EQ(0u, result.crashCode);
    int32_t x = 0, y = 0;
    bool interlaced = true;
    EXPECT_EQ(S_OK, job->GetPlaceholderInfo(&x, &y, &interlaced));
    EXPECT_EQ(16, x);
    EXPECT_EQ(9, y);
    EXPECT_FALSE(interlaced);
    EXPECT_TRUE(fs::exists(output));
}

TEST_F(BurnInJobIntegration, AStopRequestEndsTheRunAsAborted)
{
    // Far too many frames to finish by itself, so the end can only come from the stop request.
    auto job = MakeJob("testburn:frames=100000;delay=5");
    ASSERT_EQ(S_OK, job->Start());
    ASSERT_EQ(S_OK, job->WaitGraphBuilt());
    ASSERT_EQ(S_OK, job->Run());
    ASSERT_EQ(S_OK, job->RequestStop());
    DWORD exitCode = 0;
    // Read with no wait in between, so RequestStop must not return before the process has ended.
    ASSERT_TRUE(GetExitCodeProcess(job->ProcessHandle(), &exitCode));
    // A stopped run still exits with the complete state. Only the completion code, checked below,
    // tells it from a full run.
    EXPECT_EQ(DWORD{kBurnInStateComplete}, exitCode);
    int64_t position = 0;
    job->PollProgress(&position);
    EXPECT_EQ(kDone, EndMessage());
    int32_t code = 0, param = 0;
    job->GetCompletion(&code, &param);
    EXPECT_EQ(kBurnInAborted, code) << "the output is incomplete";
    EXPECT_FALSE(job->HasFailed());
}

TEST_F(BurnInJobIntegration, AKilledBurnInProgramIsAFailure)
{
    auto job = MakeJob("testburn:frames=100000;delay=5");
    ASSERT_EQ(S_OK, job->Start());
    ASSERT_EQ(S_OK, job->WaitGraphBuilt());
    ASSERT_EQ(S_OK, job->Run());
    // Fixes the moment of the kill: the program must have reported the running state, or the state
    // compared at the end would depend on timing.
    ASSERT_TRUE(WaitForState(*job, kBurnInStateRunning));
    ASSERT_EQ(0, kill(static_cast<pid_t>(GetProcessId(job->ProcessHandle())), SIGKILL));
    // The poll below posts the failure message only if the process has already ended.
    WaitForSingleObject(job->ProcessHandle(), 5000);
    int64_t position = 0;
    job->PollProgress(&position);
    EXPECT_EQ(kFailed, EndMessage());
    EXPECT_TRUE(job->HasFailed());
    BurnInJobResult result;
    ASSERT_TRUE(job->GetResult(&result));
    // A killed program can't update its status, so the shared block keeps the last state it wrote.
    EXPECT_EQ(kBurnInStateRunning, result.state);
}

TEST_F(BurnInJobIntegration, ACrashIsAFailureWithItsRecord)
{
    // Set before Start so that the child inherits it; the dump file is then expected in this
    // test's folder.
    setenv("USERPROFILE", m_dir.c_str(), 1);
    auto job = MakeJob("testburn:frames=100;crash=stream;at=3");
    ASSERT_EQ(S_OK, job->Start());
    ASSERT_EQ(S_OK, job->WaitGraphBuilt());
    job->Run();  // the crash may come before or after the running event
    WaitForSingleObject(job->ProcessHandle(), 10000);
    EXPECT_TRUE(job->HasFailed());
    BurnInJobResult result;
    ASSERT_TRUE(job->GetResult(&result));
    // This is the Windows code for an access violation. The error text beside it names the library
    // where the crash happened.
    EXPECT_EQ(0xC0000005u, result.crashCode);
    EXPECT_EQ("libkobu_test_burner.so", result.errorText);
    EXPECT_TRUE(fs::exists(m_dir / "kobu-pros-7.5.10-32.mdmp"));
}

TEST_F(BurnInJobIntegration, AFailedBuildIsReportedWithBothTexts)
{
    auto job = MakeJob("testburn:fail=build");
    ASSERT_EQ(S_OK, job->Start());
    EXPECT_EQ(E_FAIL, job->WaitGraphBuilt());
    // WaitGraphBuilt can return while the process is still shutting down, and the exit checks
    // below need it to be gone.
    WaitForSingleObject(job->ProcessHandle(), 10000);
    EXPECT_EQ("Graph build failure - Test burner: the graph could not be built", job->GetErrorText());
    EXPECT_EQ("Graph build failure - Test burner: the graph could not be built", job->GetErrorText())
        << "asked twice, composed once";
    std::string text;
    // The returned number is the state reached, here still building because the graph was never
    // finished.
    EXPECT_EQ(kBurnInStateBuilding, job->FormatExitError(&text));
    EXPECT_EQ("Graph build failure - Test burner: the graph could not be built", text) << "E_FAIL adds no code";
    EXPECT_FALSE(job->HasFailed()) << "ended with an HRESULT: done, not failed";
}

TEST_F(BurnInJobIntegration, ExitTextsFollowTheExitCode)
{
    // An early exit: the main program "ended" (its handle names a process that has).
    {
        auto job = MakeJob("testburn:frames=2");
        const PROCESS_INFORMATION ended = fixtures::EndedProcess(true);
        ASSERT_NE(nullptr, ended.hProcess);
        // Overwrites the word in the shared block after SetJobData filled it and before Start, so
        // the child finds a parent that is already gone.
        const_cast<BurnInJobBlock*>(job->JobBlock())->parentProcess = BurnInHandleWord(ended.hProcess);
        ASSERT_EQ(S_OK, job->Start());
        EXPECT_EQ(E_FAIL, job->WaitGraphBuilt());
        std::string text;
        EXPECT_EQ(7, job->FormatExitError(&text));
        EXPECT_EQ("Task exited with code 7", text);
        EXPECT_TRUE(job->HasFailed());
        BurnInJobResult result;
        ASSERT_TRUE(job->GetResult(&result));
        EXPECT_EQ(7, result.state) << "an early exit code stands for the state";
        CloseHandle(ended.hProcess);
        CloseHandle(ended.hThread);
    }
    // A job kind the program does not know: its HRESULT in words.
    {
        auto job = MakeJob("testburn:frames=2");
        // Changed directly in the block before Start, so the program itself has to refuse the
        // kind. It does so before building, which is why the state is still starting.
        const_cast<BurnInJobBlock*>(job->JobBlock())->jobKind = 3;
        ASSERT_EQ(S_OK, job->Start());
        EXPECT_EQ(E_FAIL, job->WaitGraphBuilt());
        std::string text;
        EXPECT_EQ(kBurnInStateStarting, job->FormatExitError(&text));
        EXPECT_NE(std::string::npos, text.find("\n\nError code: ")) << text;
        // 0x8000ffff is E_UNEXPECTED. Unlike E_FAIL in the failed build above, it says something
        // specific, so the code is added to the text.
        EXPECT_NE(std::string::npos, text.find("(0x8000ffff)")) << text;
    }
    // A finished job whose HRESULT says E_FAIL without any text.
    {
        auto job = MakeJob("testburn:frames=2");
        ASSERT_EQ(S_OK, job->Start());
        ASSERT_EQ(S_OK, job->WaitGraphBuilt());
        ASSERT_EQ(S_OK, job->Run());
        WaitForSingleObject(job->ProcessHandle(), 10000);
        // Written after the process has ended, so nothing can overwrite it. The run itself left no
        // error text, which leaves only the numbers to report; 0x80004005 is E_FAIL.
        const_cast<BurnInStatusBlock*>(job->StatusBlock())->hresult = E_FAIL;
        std::string text;
        EXPECT_EQ(kBurnInStateComplete, job->FormatExitError(&text));
        EXPECT_EQ("Task exited with unknown error 20 / 0x80004005", text);
    }
}

TEST_F(BurnInJobIntegration, AHungBuildIsEndedAndReported)
{
    // This file is never created, so the build keeps holding for it.
    const fs::path gate = m_dir / "never";
    auto job = MakeJob("testburn:hold=" + gate.string());
    job->SetWaitLimits(300, 300, 300);
    ASSERT_EQ(S_OK, job->Start());
    // Taken now because the job gives up its process handle when it ends the hung program.
    const pid_t pid = static_cast<pid_t>(GetProcessId(job->ProcessHandle()));
    EXPECT_EQ(E_ABORT, job->WaitGraphBuilt());
    EXPECT_EQ("Graph build hung", job->GetErrorText());
    EXPECT_EQ(nullptr, job->ProcessHandle());
    // Signal 0 only asks whether the process exists. One that has ended but hasn't been collected
    // would still answer 0, so -1 shows that both have happened.
    EXPECT_EQ(-1, kill(pid, 0)) << "ended and collected";
    EXPECT_TRUE(job->HasFailed());
}

TEST_F(BurnInJobIntegration, DeletingAJobThatWillNotStopEndsItWithCode170)
{
    const fs::path gate = m_dir / "never";
    auto job = MakeJob("testburn:hold=" + gate.string());
    // Only the last limit is short, so deleting the job doesn't hold up the test.
    job->SetWaitLimits(30000, 20000, 300);
    ASSERT_EQ(S_OK, job->Start());
    // The program sits in its build, where no stop request is seen.
    const HANDLE process = job->ProcessHandle();
    HANDLE watch = nullptr;
    // The job's own handle goes away with the job. This duplicate keeps the process object open so
    // that its exit code can be read afterwards.
    ASSERT_TRUE(DuplicateHandle(GetCurrentProcess(), process, GetCurrentProcess(), &watch, 0, FALSE, DUPLICATE_SAME_ACCESS));
    // Waits up to about 20 seconds for the marker file that shows the build has reached its hold.
    // Deleting the job earlier could catch the program at a point where it still stops by itself.
    for (int i = 0; i < 4000 && !fs::exists(gate.string() + ".waiting"); ++i)
        Sleep(5);
    ASSERT_TRUE(fs::exists(gate.string() + ".waiting"));
    // The destructor must end the program by force here, since the request to stop goes
    // unanswered.
    job.reset();
    ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(watch, 5000));
    DWORD code = 0;
    EXPECT_TRUE(GetExitCodeProcess(watch, &code));
    EXPECT_EQ(kBurnInTerminatedAfterStop, code);
    CloseHandle(watch);
}

} // namespace
