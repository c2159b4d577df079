// kobubi-32 driven by a test that plays the main program: the early exit codes, every failure
// state, cancels at each checkpoint, the go time-out, a whole job with the tests' burner drawing
// into real frames, and crashes with their record and dump.

#include "JobParent.h"

#include "burnin/BurnInProgram.h"
#include "hdv/HdvDemultiplexor.h"

#include "win32/Kernel.h"

#include <gtest/gtest.h>

#include <QImage>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>

#include "fixtures/EndedProcess.h"
#include "fixtures/Tools.h"

using burnintest::JobParent;
namespace fs = std::filesystem;

namespace {

// Points the burn-in program at the tests' burner and gives each test a scratch directory named
// after it. Both settings travel through the environment, so they must be in place before a job is
// started.
class BurnInProgramIntegration : public ::testing::Test {
protected:
    void SetUp() override
    {
        setenv(kBurnerLibraryVariable, burnintest::TestBurnerPath().c_str(), 1);
        m_dir = fixtures::ScratchDir(::testing::UnitTest::GetInstance()->current_test_info()->name());
        // The crash test looks for its dump in this same directory, so the profile folder is moved
        // here and the user's own is left alone.
        setenv("USERPROFILE", m_dir.c_str(), 1);
    }
    // Removes the override so that a later test in this process does not inherit the tests'
    // burner.
    void TearDown() override { unsetenv(kBurnerLibraryVariable); }

    fs::path m_dir;
};

// Polls every 5 ms, up to 4000 times, so it gives up after about 20 s and returns false instead of
// hanging the test.
bool WaitForFile(const fs::path& path)
{
    for (int i = 0; i < 4000; ++i) {
        if (fs::exists(path))
            return true;
        Sleep(5);
    }
    return false;
}

// Runs kobubi-32 with the arguments after its name; its exit code.
DWORD RunProgram(const std::string& arguments)
{
    const std::string program = burnintest::BurnInProgramPath();
    // CreateProcess takes a writable command line, hence a std::string passed by data() and not a
    // literal. The program's own path is quoted so that a space in it does not split it into two
    // arguments.
    std::string line = KobuQuoteArgument(program) + (arguments.empty() ? "" : " " + arguments);
    STARTUPINFO startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    if (!CreateProcess(program.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info))
        return STILL_ACTIVE;
    // STILL_ACTIVE is the answer both when the program cannot be started and when it still runs
    // after 20 s, so a comparison with an expected exit code fails in either case.
    DWORD code = STILL_ACTIVE;
    if (WaitForSingleObject(info.hProcess, 20000) == WAIT_OBJECT_0)
        GetExitCodeProcess(info.hProcess, &code);
    CloseHandle(info.hProcess);
    CloseHandle(info.hThread);
    return code;
}

TEST_F(BurnInProgramIntegration, CommandLinesThatAreNotAJobEndWithTheArgumentCode)
{
    // The arguments are joined to the line unquoted, so a case controls its own splitting: the
    // escaped quotes pass one empty argument, which differs from the word alone. The twenty nines
    // exceed the 64-bit range and must be refused as a number, not wrapped into one.
    const struct {
        const char* name;
        const char* arguments;
    } cases[] = {
        {"nothing", ""},
        {"an unknown option", "--help"},
        {"the word alone", "task"},
        {"a number that is not one", "task 12ab"},
        {"an empty number", "task \"\""},
        {"a number out of range", "task 99999999999999999999"},
        {"one argument too many", "task 5 6"},
        {"another word", "job 5"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DWORD{kBurnInExitArguments}, RunProgram(c.arguments)) << c.name;
}

// Well-formed numbers that name no job of the main program end with the mapping's code, and say so
// on standard error as every other bad command line does.
TEST_F(BurnInProgramIntegration, NumbersThatNameNoJobAreTold)
{
    const std::string program = burnintest::BurnInProgramPath();
    // The split between the two codes is whether the text parses as a number. Signs and zero
    // parse, and 9223372036854775807 is the largest signed 64-bit value, so these get as far as
    // looking for a job; "12ab" does not.
    const std::vector<std::pair<std::vector<std::string>, int>> lines = {
        {{"task", "12"}, kBurnInExitJobMapping},
        {{"task", "-1"}, kBurnInExitJobMapping},
        {{"task", "0"}, kBurnInExitJobMapping},
        {{"task", "+5"}, kBurnInExitJobMapping},
        {{"task", "9223372036854775807"}, kBurnInExitJobMapping},
        {{"task", "12ab"}, kBurnInExitArguments},
        {{"--help"}, kBurnInExitArguments},
    };
    for (const auto& [arguments, code] : lines) {
        std::vector<std::string> argv = {program};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        SCOPED_TRACE(arguments.back());
        const fixtures::ProgramResult r = fixtures::RunProgram(argv);
        EXPECT_EQ(r.exitCode, code);
        EXPECT_TRUE(r.out.empty()) << r.out;
        // rfind with position 0 can match only at the start, so this checks that the message
        // begins with the program's name.
        EXPECT_EQ(r.err.rfind("kobubi-32: ", 0), 0u) << r.err;
        // The message has to repeat the offending argument, which is the last one in each of these
        // lines.
        EXPECT_NE(r.err.find(arguments.back()), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("\"kobubi-32 task N\""), std::string::npos) << r.err;
        if (code == kBurnInExitJobMapping) {
            EXPECT_NE(r.err.find("no job has the number"), std::string::npos) << r.err;
        }
    }
}

TEST_F(BurnInProgramIntegration, EarlyFailuresEndWithTheirCodesAndWriteNothing)
{
    // The handle of a process that has already ended.
    const PROCESS_INFORMATION ended = fixtures::EndedProcess(true);
    ASSERT_NE(nullptr, ended.hProcess);

    // Each damage is applied to the job block before the program starts, since that is where the
    // program reads it. The go event serves as a live handle of the wrong kind: the program has to
    // notice that it is no process or mapping, not merely that a handle is dead.
    const struct {
        const char* name;
        DWORD code;
        std::function<void(JobParent&)> damage;
    } cases[] = {
        {"header word", kBurnInExitHeader, [](JobParent& p) { p.Job().zero = 1; }},
        {"version 2", kBurnInExitVersion, [](JobParent& p) { p.Job().version = 2; }},
        {"parent not a process", kBurnInExitParentQuery,
         [](JobParent& p) { p.Job().parentProcess = p.Job().goEvent; }},
        {"parent ended", kBurnInExitParentGone,
         [&](JobParent& p) { p.Job().parentProcess = BurnInHandleWord(ended.hProcess); }},
        {"status not a mapping", kBurnInExitStatusMapping,
         [](JobParent& p) { p.Job().statusMapping = p.Job().goEvent; }},
    };
    for (const auto& c : cases) {
        JobParent parent(VideoFileAvchd, "testburn:frames=2");
        c.damage(parent);
        ASSERT_TRUE(parent.Start()) << c.name;
        EXPECT_EQ(c.code, parent.WaitExit(20000)) << c.name;
        // State 0 shows that the program left before it reported a first state; the exit code is
        // then the only sign of what went wrong.
        EXPECT_EQ(0, parent.Status().state) << c.name;
        EXPECT_EQ(0u, parent.Status().exceptionCode) << c.name;
    }
    // Closed only after the loop, because the "parent ended" case hands this handle to its job.
    CloseHandle(ended.hProcess);
    CloseHandle(ended.hThread);

    JobParent parent(VideoFileAvchd, "testburn:frames=2");
    ASSERT_TRUE(parent.StartWithNumber(0));  // low half 0 ^ mask: no handle at all
    EXPECT_EQ(DWORD{kBurnInExitJobMapping}, parent.WaitExit(20000));
}

TEST_F(BurnInProgramIntegration, ParentCheckAnswersEveryOutcome)
{
    // The arguments are whether the query succeeded, its error, and the parent's exit code. Only a
    // successful query that answers STILL_ACTIVE gives 0 and lets the job go on; an exit code of 0
    // counts as an ended parent, and a denied query is told apart from other errors.
    EXPECT_EQ(0, ParentCheckExitCode(true, 0, STILL_ACTIVE));
    EXPECT_EQ(7, ParentCheckExitCode(true, 0, 0));
    EXPECT_EQ(5, ParentCheckExitCode(false, ERROR_ACCESS_DENIED, 0));
    EXPECT_EQ(6, ParentCheckExitCode(false, ERROR_INVALID_HANDLE, 0));
}

TEST_F(BurnInProgramIntegration, FailedJobsExitWithTheStateTheyReached)
{
    const fs::path folder = m_dir / "a folder";
    fs::create_directories(folder);
    // One row for each place a job can fail. The state reached must appear both as the exit code
    // and in the status block, together with the HRESULT and the exact text. A null setup means
    // the script alone causes the failure; the others spoil the job block or the environment
    // before the start.
    const struct {
        const char* name;
        int32_t kind;
        const char* script;
        std::function<void(JobParent&)> setup;
        int32_t state;
        HRESULT hr;
        std::string text;
    } cases[] = {
        {"job kind 3", 3, "testburn:", nullptr, kBurnInStateStarting, E_UNEXPECTED, ""},
        {"the HDV burner's own reader", VideoFileHdv1080, "testburn:",
         [](JobParent&) { unsetenv(kBurnerLibraryVariable); }, kBurnInStateBuilding, E_FAIL,
         HdvLoadFailureText("M2T", HdvCannotOpen)},
        {"logo is a folder", VideoFileHdv1080, "testburn:",
         [&](JobParent& p) {
             // The path exists but names a directory, so this reaches the check for a regular file
             // and not the one for a path that is not there.
             p.Job().logoOn = 1;
             p.SetString(kJobStringLogoPath, folder.string());
         },
         kBurnInStateSettings, E_FAIL,
         "Could not open/read logo image file - the pathname supplied is not a file\r\n\r\n" + folder.string()},
        {"build fails", VideoFileMpeg2Ps, "testburn:fail=build", nullptr, kBurnInStateBuilding, E_FAIL,
         "Test burner: the graph could not be built"},
        {"built event broken", VideoFileMp4, "testburn:",
         [](JobParent& p) { p.Job().builtEvent = p.Job().statusMapping; }, kBurnInStateBuilt,
         HRESULT_FROM_WIN32(ERROR_INVALID_HANDLE), "Failed to set build event"},
        {"graph will not run", VideoFileAvchd, "testburn:fail=run", nullptr, kBurnInStateStartingRun, E_FAIL,
         "Could not run filter graph"},
        {"file cannot be finished", VideoFileMp4, "testburn:fail=stop", nullptr, kBurnInStateRunning,
         HRESULT_FROM_WIN32(ERROR_DISK_FULL), "Could not stop graph"},
    };
    for (const auto& c : cases) {
        // Set again for each row, because the row for the HDV burner's own reader unsets it and
        // the rows after it need the tests' burner.
        setenv(kBurnerLibraryVariable, burnintest::TestBurnerPath().c_str(), 1);
        JobParent parent(c.kind, c.script);
        if (c.setup)
            c.setup(parent);
        EXPECT_EQ(static_cast<DWORD>(c.state), parent.RunToEnd()) << c.name;
        EXPECT_EQ(c.state, parent.Status().state) << c.name;
        EXPECT_EQ(c.hr, parent.Status().hresult) << c.name;
        EXPECT_EQ(c.text, parent.ErrorText()) << c.name;
        EXPECT_EQ(0, parent.Status().crashed) << c.name;
        // The offset still has its 0xCD fill, so a job that fails in an orderly way has not
        // touched the crash record. The crash test expects the opposite.
        EXPECT_EQ(0xCDCDCDCDCDCDCDCDull, parent.Status().exceptionOffset) << c.name;
    }
}

TEST_F(BurnInProgramIntegration, AWholeJobDrawsEveryFrameAndReportsItsResults)
{
    // The script's last field is a path, and the burner leaves its final frame there as an image
    // for the pixel check below.
    const fs::path output = m_dir / "last-frame.png";
    JobParent parent(VideoFileAvchd, "testburn:frames=48;encoder=1", output.string());
    parent.Job().customTextOn = 1;
    parent.SetString(kJobStringCustomText, "Burned in by kobubi-32");
    parent.Job().BurnRotT = 3;
    parent.Job().MsMTS = 5;
    ASSERT_TRUE(parent.Start());
    ASSERT_TRUE(parent.WaitFor(parent.built(), 20000));
    // A reference into the shared block, not a copy: the same name shows the build results now and
    // the final results after the program has exited.
    BurnInStatusBlock& st = parent.Status();
    // The build results are there before the built event.
    EXPECT_EQ(48, st.totalLength);
    EXPECT_EQ(400000, st.frameDuration);
    EXPECT_EQ(1, st.videoCodecFamily);
    EXPECT_EQ(3, st.audioType);
    EXPECT_EQ(180, st.outputRotation);
    EXPECT_EQ(5, st.metadataSource);
    EXPECT_EQ(7, st.encoderInfo);
    EXPECT_EQ(1, st.encoderInfoFlag);
    // Go is given only after the build results are checked, so the values above cannot come from
    // the run.
    parent.Go();
    ASSERT_TRUE(parent.WaitFor(parent.running(), 20000));
    EXPECT_EQ(DWORD{kBurnInStateComplete}, parent.WaitExit(20000));

    EXPECT_EQ(kBurnInStateComplete, st.state);
    EXPECT_EQ(S_OK, st.hresult);
    EXPECT_EQ(48, st.position);
    EXPECT_EQ(kBurnInCompleted, st.completionEvent);
    EXPECT_EQ(16, st.aspectX);
    EXPECT_EQ(9, st.aspectY);
    EXPECT_EQ(0, st.interlacedSource);
    EXPECT_EQ(0, st.crashed);
    // A successful job reports the encoder's information, once.
    EXPECT_EQ("\r\nEncoder info: test encoder", parent.ErrorText());

    QImage frame(QString::fromStdString(output.string()));
    ASSERT_FALSE(frame.isNull());
    ASSERT_EQ(320, frame.width());
    // Counts pixels brighter than 200 in a 304 x 54 area near the top left, 16416 pixels in all.
    // More than 200 of them must be bright, which proves that text was drawn without depending on
    // the exact shape of the glyphs.
    int bright = 0;
    for (int y = 8; y < 62; ++y)
        for (int x = 8; x < 312; ++x)
            bright += qGray(frame.pixel(x, y)) > 200;
    EXPECT_GT(bright, 200) << "the text drawn into the frame";
    const fs::path shots = fs::path(burnintest::ProgramFolder()).parent_path() / "screenshots";
    fs::create_directories(shots);
    // Overwriting lets the test be repeated; without it copy_file fails on the picture left by the
    // run before.
    fs::copy_file(output, shots / "burnin-test-burner-frame.png", fs::copy_options::overwrite_existing);
}

TEST_F(BurnInProgramIntegration, TheOverlayFiltersFailureEventEndsTheRun)
{
    // The overlay fails at frame 10 of 400. The job still ends in the complete state, because the
    // graph was run and stopped in order; the failure shows only in the completion event and its
    // parameter.
    JobParent parent(VideoFileAvchd, "testburn:frames=400;delay=2;fail=overlay;at=10");
    EXPECT_EQ(DWORD{kBurnInStateComplete}, parent.RunToEnd());
    EXPECT_EQ(kBurnInOverlayFailed, parent.Status().completionEvent);
    EXPECT_EQ(77, parent.Status().completionParam);
}

TEST_F(BurnInProgramIntegration, ALongErrorTextIsCutAt2048Characters)
{
    // The burner's text runs through the alphabet over and over, so the loop proves that the first
    // 2048 of the 3000 characters are kept in place. The last one kept, index 2047, is 't' (2047 %
    // 26 = 19).
    JobParent parent(VideoFileAvchd, "testburn:fail=build;textlen=3000");
    EXPECT_EQ(DWORD{kBurnInStateBuilding}, parent.RunToEnd());
    const std::string text = parent.ErrorText();
    ASSERT_EQ(2048u, text.size());
    for (size_t i = 0; i < text.size(); ++i)
        ASSERT_EQ(static_cast<char>('a' + i % 26), text[i]) << i;
}

TEST_F(BurnInProgramIntegration, ALongSideFileNameKeepsItsEnd)
{
    // Error texts lose their end, but file names lose their beginning. Of 300 characters the last
    // 256 stay, from index 44 on, and with the three dots in front they make 259.
    JobParent parent(VideoFileAvchd, "testburn:frames=2;sidelen=300");
    EXPECT_EQ(DWORD{kBurnInStateComplete}, parent.RunToEnd());
    const std::u16string name(SharedText(parent.Status().metadataSourceFile));
    ASSERT_EQ(259u, name.size());
    EXPECT_EQ(u"...", name.substr(0, 3));
    std::u16string full;
    for (int i = 0; i < 300; ++i)
        full.push_back(static_cast<char16_t>(u'A' + i % 26));
    EXPECT_EQ(full.substr(44), name.substr(3));
}

// --- Cancels ---------------------------------------------------------------------------------

TEST_F(BurnInProgramIntegration, ACancelBeforeTheBuildEndsAtState12)
{
    // The cancel is set before the program starts, so its first checkpoint finds it. A total
    // length of 0 shows that the build never delivered results.
    JobParent parent(VideoFileAvchd, "testburn:frames=10");
    parent.Cancel();
    EXPECT_EQ(DWORD{kBurnInStateBuilding}, parent.RunToEnd());
    EXPECT_EQ(E_FAIL, parent.Status().hresult);
    EXPECT_EQ(0, parent.Status().totalLength) << "no build results";
}

TEST_F(BurnInProgramIntegration, ACancelDuringTheBuildIsSeenRightAfterIt)
{
    // The gate makes the timing certain. The burner creates "gate.waiting" once it is inside the
    // build and holds until the gate file appears, so the cancel surely falls within the build and
    // is seen only when the build returns.
    const fs::path gate = m_dir / "gate";
    JobParent parent(VideoFileAvchd, "testburn:frames=10;hold=" + gate.string());
    ASSERT_TRUE(parent.Start());
    ASSERT_TRUE(WaitForFile(gate.string() + ".waiting"));
    parent.Cancel();
    std::ofstream(gate).put('x');
    EXPECT_EQ(DWORD{kBurnInStateBuilding}, parent.WaitExit(20000));
    EXPECT_EQ(E_FAIL, parent.Status().hresult);
    // A zero wait only asks whether the event is set: a cancelled build must not announce itself
    // as built.
    EXPECT_FALSE(parent.WaitFor(parent.built(), 0));
}

TEST_F(BurnInProgramIntegration, ACancelAsTheGraphIsBuiltEndsBeforeTheRun)
{
    JobParent parent(VideoFileAvchd, "testburn:frames=10");
    ASSERT_TRUE(parent.Start());
    ASSERT_TRUE(parent.WaitFor(parent.built(), 20000));
    parent.Cancel();
    const DWORD code = parent.WaitExit(20000);
    // The progress thread's checkpoint or the wait for go, whichever the cancel reaches first.
    EXPECT_TRUE(code == DWORD{kBurnInStateProgress} || code == DWORD{kBurnInStateWaitingGo}) << code;
    EXPECT_EQ(static_cast<int32_t>(code), parent.Status().state);
    EXPECT_EQ(E_FAIL, parent.Status().hresult);
    // Whichever checkpoint saw the cancel, the graph must not have been started.
    EXPECT_FALSE(parent.WaitFor(parent.running(), 0));
}

TEST_F(BurnInProgramIntegration, ACancelWhileWaitingForGoWakesTheDriver)
{
    JobParent parent(VideoFileAvchd, "testburn:frames=10");
    ASSERT_TRUE(parent.Start());
    // Waits for the state and not for the built event, so that the program has passed its earlier
    // checkpoints and the cancel has to interrupt the wait for go itself.
    ASSERT_TRUE(parent.WaitForState(kBurnInStateWaitingGo, 20000));
    const ULONGLONG before = GetTickCount64();
    parent.Cancel();
    EXPECT_EQ(DWORD{kBurnInStateWaitingGo}, parent.WaitExit(20000));
    // Without go the wait runs out after about 10 s, so an end within 5 s can come only from the
    // cancel.
    EXPECT_LT(GetTickCount64() - before, 5000u) << "not the go time-out";
    EXPECT_EQ(E_FAIL, parent.Status().hresult);
}

TEST_F(BurnInProgramIntegration, ACancelDuringTheRunStopsTheGraphAndCompletes)
{
    JobParent parent(VideoFileAvchd, "testburn:frames=2000;delay=5");
    ASSERT_TRUE(parent.Start());
    ASSERT_TRUE(parent.WaitFor(parent.built(), 20000));
    parent.Go();
    ASSERT_TRUE(parent.WaitFor(parent.running(), 20000));
    // The running event alone does not prove that frames flow. Waiting for the position to move
    // makes the cancel hit a graph in the middle of its work.
    while (LoadShared(parent.Status().position) == 0)
        Sleep(20);
    parent.Cancel();
    // Unlike a cancel before the run, which ends with E_FAIL, this one counts as a completed job
    // with S_OK; only the completion event says that it was aborted.
    EXPECT_EQ(DWORD{kBurnInStateComplete}, parent.WaitExit(20000));
    EXPECT_EQ(kBurnInAborted, parent.Status().completionEvent);
    EXPECT_EQ(S_OK, parent.Status().hresult);
    EXPECT_LT(parent.Status().framesLost, 1);
}

TEST_F(BurnInProgramIntegration, ProgressRisesWhileTheGraphRuns)
{
    JobParent parent(VideoFileAvchd, "testburn:frames=200;delay=5");
    ASSERT_TRUE(parent.Start());
    ASSERT_TRUE(parent.WaitFor(parent.built(), 20000));
    parent.Go();
    ASSERT_TRUE(parent.WaitFor(parent.running(), 20000));
    int64_t last = 0;
    int rises = 0;
    // The wait is also the sampling clock: it times out every 100 ms while the program lives and
    // ends the loop as soon as the process exits.
    while (WaitForSingleObject(parent.process(), 100) == WAIT_TIMEOUT) {
        const int64_t now = LoadShared(parent.Status().position);
        EXPECT_GE(now, last) << "never decreases";
        EXPECT_LE(now, 200);
        rises += now > last;
        last = now;
    }
    // Two rises are enough, since samples 100 ms apart see only some of the steps. The exact end
    // is checked afterwards, in the position left in the block.
    EXPECT_GE(rises, 2);
    EXPECT_EQ(200, parent.Status().position);
}

// Takes 10 s: the go event's time-out is the behaviour under test.
TEST_F(BurnInProgramIntegration, WithoutGoTheGraphRunsAfterTheTimeOut)
{
    JobParent parent(VideoFileAvchd, "testburn:frames=5");
    ASSERT_TRUE(parent.Start());
    ASSERT_TRUE(parent.WaitFor(parent.built(), 20000));
    // The two waits bracket the time-out: the graph must not run in the first 9 s after the build
    // and must run within the 6 s that follow.
    EXPECT_FALSE(parent.WaitFor(parent.running(), 9000));
    EXPECT_TRUE(parent.WaitFor(parent.running(), 6000));
    EXPECT_EQ(DWORD{kBurnInStateComplete}, parent.WaitExit(20000));
    EXPECT_EQ(kBurnInCompleted, parent.Status().completionEvent);
}

// --- The main program ends ----------------------------------------------------------------------

// A stand-in parent process that the test ends at will.
struct StandInParent {
    // Holds the process and thread handles; the destructor ends the process before it closes them.
    PROCESS_INFORMATION info{};
    StandInParent()
    {
        // The process handle is made inheritable because the job block passes it on as a handle
        // word, which means something in the burn-in program only if that program inherits the
        // handle.
        SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
        STARTUPINFO startup{};
        startup.cb = sizeof startup;
        // Sleeps far longer than a test needs, yet ends by itself should the test process die
        // before the destructor runs.
        std::string line = "/bin/sleep 60";
        CreateProcess("/bin/sleep", line.data(), &inherit, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info);
    }
    ~StandInParent()
    {
        // A test may have called End already; the second call's results are not looked at.
        End();
        CloseHandle(info.hProcess);
        CloseHandle(info.hThread);
    }
    void End()
    {
        TerminateProcess(info.hProcess, 1);
        // Termination is only requested by the call above. Waiting here means that the parent is
        // really gone, and its handle signalled, when End returns.
        WaitForSingleObject(info.hProcess, 5000);
    }
};

TEST_F(BurnInProgramIntegration, AParentThatEndsBeforeGoFailsTheJob)
{
    StandInParent stand;
    JobParent parent(VideoFileAvchd, "testburn:frames=10");
    parent.Job().parentProcess = BurnInHandleWord(stand.info.hProcess);
    ASSERT_TRUE(parent.Start());
    // The program has to be waiting for go, so that the parent's end is noticed in that wait and
    // the exit code is that state.
    ASSERT_TRUE(parent.WaitForState(kBurnInStateWaitingGo, 20000));
    stand.End();
    EXPECT_EQ(DWORD{kBurnInStateWaitingGo}, parent.WaitExit(20000));
    EXPECT_EQ(E_FAIL, parent.Status().hresult);
    EXPECT_FALSE(parent.WaitFor(parent.running(), 0));
}

TEST_F(BurnInProgramIntegration, AParentThatEndsDuringTheRunFailsTheJob)
{
    StandInParent stand;
    JobParent parent(VideoFileAvchd, "testburn:frames=5000;delay=5");
    parent.Job().parentProcess = BurnInHandleWord(stand.info.hProcess);
    ASSERT_TRUE(parent.Start());
    ASSERT_TRUE(parent.WaitFor(parent.built(), 20000));
    parent.Go();
    ASSERT_TRUE(parent.WaitFor(parent.running(), 20000));
    stand.End();
    // A lost parent is a failure: the job ends in the running state with E_FAIL, where a cancel at
    // the same point completes with S_OK.
    EXPECT_EQ(DWORD{kBurnInStateRunning}, parent.WaitExit(20000));
    EXPECT_EQ(E_FAIL, parent.Status().hresult);
}

TEST_F(BurnInProgramIntegration, AKilledParentLeavesNoBurnInProgramBehind)
{
    // Orphans of the killed parent become ours, so their end can be seen and collected.
    ASSERT_EQ(0, prctl(PR_SET_CHILD_SUBREAPER, 1));
    const fs::path pidFile = m_dir / "child.pid";
    // The helper plays the main program in a process of its own, because the parent is to be
    // killed outright and the test must survive that. It reports its child's process id through
    // the file.
    const std::string helper = burnintest::ProgramFolder() + "/kobu_burnin_testparent";
    std::string line = KobuQuoteArgument(helper) + " " + KobuQuoteArgument(pidFile.string()) +
                       " testburn:frames=100000;delay=5";
    STARTUPINFO startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    ASSERT_TRUE(CreateProcess(helper.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info));
    pid_t child = 0;
    for (int i = 0; i < 2000 && !child; ++i) {
        std::ifstream in(pidFile);
        // The file may not exist yet or may still be empty; a failed read leaves child at 0 and
        // the loop tries again, for about 20 s.
        if (!(in >> child))
            Sleep(10);
    }
    ASSERT_GT(child, 0);
    // Signal 0 delivers nothing and only asks whether the process exists, so the test knows that
    // there was a child to lose its parent.
    ASSERT_EQ(0, kill(child, 0));

    TerminateProcess(info.hProcess, 9);  // SIGKILL
    // The helper has to be gone before the next loop: until then the child is not ours, and
    // waitpid would answer -1 at once.
    WaitForSingleObject(info.hProcess, 5000);
    int status = 0;
    pid_t got = 0;
    for (int i = 0; i < 1000 && got == 0; ++i) {
        // Returns 0 while the child still runs and its id once it has ended, which also collects
        // it. Any answer but 0 ends the loop, and the comparison below tells an error from the
        // child's end.
        got = waitpid(child, &status, WNOHANG);
        if (got == 0)
            Sleep(10);
    }
    ASSERT_EQ(child, got) << "the burn-in program still runs";
    // The program must have left by its own exit, with the state it had reached, and not have been
    // killed by a signal.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(kBurnInStateRunning, WEXITSTATUS(status));
    EXPECT_EQ(-1, kill(child, 0));
    CloseHandle(info.hProcess);
    CloseHandle(info.hThread);
}

// --- Crashes -------------------------------------------------------------------------------------

TEST_F(BurnInProgramIntegration, ACrashIsRecordedAndDumped)
{
    const struct {
        const char* name;
        const char* script;
    } cases[] = {
        {"in a streaming thread", "testburn:frames=50;crash=stream;at=20"},
        {"in the build", "testburn:crash=build"},
    };
    for (const auto& c : cases) {
        const fs::path dump = m_dir / "kobu-pros-7.5.10-32.mdmp";
        // Both cases use the same dump name, so the old file is removed; otherwise the second case
        // could pass on the dump of the first.
        fs::remove(dump);
        JobParent parent(VideoFileAvchd, c.script);
        // A crash replaces the state as the exit code: the process ends with the exception code
        // itself, which the status block repeats.
        EXPECT_EQ(EXCEPTION_ACCESS_VIOLATION, parent.RunToEnd()) << c.name;
        const BurnInStatusBlock& st = parent.Status();
        EXPECT_EQ(1, st.crashed) << c.name;
        EXPECT_EQ(EXCEPTION_ACCESS_VIOLATION, st.exceptionCode) << c.name;
        EXPECT_NE(0xCDCDCDCDCDCDCDCDull, st.exceptionOffset) << c.name;
        // The bound is 64 MiB, 67108864 bytes. A relative offset fits below it, while an absolute
        // address in a 64-bit process would normally be far larger.
        EXPECT_LT(st.exceptionOffset, 64ull << 20) << "an offset inside the module";
        // The error text names the module in which the crash happened, here the tests' burner and
        // not the program that loaded it.
        EXPECT_EQ("libkobu_test_burner.so", parent.ErrorText()) << c.name;
        std::ifstream in(dump, std::ios::binary);
        // Zeroed first, so that a dump that cannot be opened fails the comparison instead of
        // comparing leftover bytes.
        char magic[4] = {};
        in.read(magic, 4);
        EXPECT_EQ(std::string("MDMP"), std::string(magic, 4)) << c.name;
        EXPECT_GT(fs::file_size(dump), 1000u) << c.name;
    }
}

} // namespace
