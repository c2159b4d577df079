/*
 * Puts a real CBatchDialog on screen for a test and swaps its surroundings for recorders. Options,
 * answers and records sit in the fixture's FakeBatchHost, so a test sets them there before START
 * and reads the records there afterwards. Open must come before the helpers that touch the window,
 * and profile values the window reads on opening must be written before Open. To steer a run, a
 * test sets the dialog's worker, starts a ScriptedJob from it and keeps the JobScript to move the
 * job along while WaitFor pumps messages.
 */
#pragma once
// The batch window under test: a host standing in for the main window, a window whose worker the
// test chooses, jobs the test drives, and helpers that wait for the run to end.

#include "app/common/OptionValues.h"
#include "batch/BatchDialog.h"
#include "batch/BatchDvGraphJob.h"
#include "batch/BatchHost.h"
#include "core/testsupport/DvTestSupport.h"
#include "fixtures/FileSizeLimit.h"
#include "fixtures/Tools.h"
#include "resources/BatchDialogIds.h"
#include "ui/UiTest.h"
#include "win32/MessageBox.h"
#include "win32/Profile.h"
#include "win32/Registry.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace batchtest {

namespace fs = std::filesystem;

class FakeBatchHost : public IBatchHost {
public:
    COptionValues& BatchOptions() override { return options; }
    void SaveBatchOptions() override { ++saves; }
    bool IsOptionsSheetOpen() const override { return optionsOpen; }
    // Adds one entry to each of three vectors, so the same index in sheets, timeStamp and nonDv
    // belongs to the same call. Answering false plays a user who cancels the sheet.
    bool RunBatchOptionsSheet(OptionsOpener opener, const OptionsPageSetContext& context, HWND) override
    {
        sheets.push_back(opener);
        timeStamp.push_back(context.timeStamp);
        nonDv.push_back(context.batchHasNonDv);
        return sheetAnswer;
    }
    void ChooseBatchDefaultDecoders() override { ++defaultDecoderCalls; }
    bool CheckMpeg2Decoder(HWND) override { return Checked("MPEG-2"); }
    bool CheckAvcDecoder(HWND) override { return Checked("AVC"); }
    bool CheckHevcDecoder(HWND) override { return Checked("HEVC"); }
    bool CheckMpeg4Decoder(HWND) override { return Checked("MPEG-4"); }
    bool CheckAc3Decoder(HWND) override { return Checked("AC-3"); }
    bool CheckAacDecoder(HWND) override { return Checked("AAC"); }
    bool CheckBatchLogoFile(HWND) override { return logoChosen; }
    void SetBatchSceneThreshold(uint32_t) override {}
    void SetBatchTaskbarProgress(uint64_t completed) override { taskbar.push_back(completed); }
    bool FatalExceptionRaised() const override { return false; }
    void BatchWindowClosed() override { closed = true; }

    COptionValues options;
    bool optionsOpen = false;
    bool sheetAnswer = true;
    bool decodersChosen = true;
    bool logoChosen = true;
    std::vector<std::string> decoderChecks;   // in the order they were asked
    int saves = 0;
    int defaultDecoderCalls = 0;
    std::vector<OptionsOpener> sheets;
    std::vector<bool> timeStamp;
    std::vector<bool> nonDv;
    std::vector<uint64_t> taskbar;
    bool closed = false;

private:
    // Notes the decoder before answering, so a refused check shows up in decoderChecks too. One
    // flag answers for all six decoders.
    bool Checked(const char* decoder)
    {
        decoderChecks.push_back(decoder);
        return decodersChosen;
    }
};

// What a test's job reports; the test changes it while the run goes on.
struct JobScript {
    CBatchJob::Kind kind = CBatchJob::Kind::Graph;
    bool running = true;
    int64_t position = 0;
    bool ended = false;
    bool succeeded = true;
    std::string text = "Conversion complete";
    bool retry = false;
    int stops = 0;
};

// Keeps no state of its own. The dialog owns the job, but the script is shared, so a test can
// still read stops after the job is gone.
class ScriptedJob : public CBatchJob {
public:
    explicit ScriptedJob(std::shared_ptr<JobScript> script) : m_script(std::move(script)) {}
    Kind GetKind() const override { return m_script->kind; }
    bool IsRunning() override { return m_script->running; }
    bool GetPosition(int64_t& position, bool& inWeightUnits) override
    {
        position = m_script->position;
        inWeightUnits = false;
        return true;
    }
    bool TestEnded(bool& succeeded, std::string& text) override
    {
        if (!m_script->ended)
            return false;
        succeeded = m_script->succeeded;
        text = m_script->text;
        return true;
    }
    // Counts the request and changes nothing else; a test that wants the job to end after it must
    // change the script itself.
    void Stop() override { ++m_script->stops; }
    std::string TimeOutText() const override { return "ERROR: Timed out waiting for the burn-in"; }
    bool AsksForRetry() const override { return m_script->retry; }

private:
    std::shared_ptr<JobScript> m_script;
};

class TestBatchDialog : public CBatchDialog {
public:
    using CBatchDialog::CBatchDialog;
    using CBatchDialog::StartJobTimer;

    // Called for each file instead of the operation's worker when set.
    std::function<void(TestBatchDialog&, int32_t type)> worker;
    int helpShown = 0;

    // The qualified call goes past the override below, so a worker function can use it to start
    // the real worker without calling itself again.
    void RealWorker(int32_t type) { CBatchDialog::StartWorker(type, 0); }

    // Leaves a running job of the script, writing an output file of a few bytes.
    void StartScriptedJob(std::shared_ptr<JobScript> script, int64_t total, int64_t scale)
    {
        m_strOutputPath = MakeBatchOutputPath() + ".out";
        std::ofstream(m_strOutputPath) << "partial";
        m_job = std::make_unique<ScriptedJob>(std::move(script));
        m_nProgressTotal = total;
        m_nProgressScale = scale;
        StartJobTimer();
        m_bJobRunning = true;
    }

protected:
    void StartWorker(int32_t type, uint32_t codec) override
    {
        if (worker)
            worker(*this, type);
        else
            CBatchDialog::StartWorker(type, codec);
    }
    void ShowHelp() override { ++helpShown; }
};

inline std::string ItemText(HWND dlg, int id)
{
    // Room for 100000 characters and the terminating null; longer text is cut off without notice.
    // The returned length leaves out the null, so an empty control gives an empty string.
    std::string text(100001, '\0');
    text.resize(GetDlgItemText(dlg, id, text.data(), static_cast<int>(text.size())));
    return text;
}

inline std::string ReadText(const fs::path& path)
{
    // Binary mode keeps the "\r\n" pairs that ReadLog searches for. A file that cannot be opened
    // yields an empty string.
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// A log with its long entries joined again: the log breaks an entry past 120 columns at a space
// into "\r\n> ", so where a path falls depends on how deep the build folder lies.
inline std::string ReadLog(const fs::path& path)
{
    std::string text = ReadText(path);
    // The four characters of a break shrink to one space, and ++at steps past it: "saved to\r\n>
    // out" becomes "saved to out".
    for (size_t at = 0; (at = text.find("\r\n> ", at)) != std::string::npos; ++at)
        text.replace(at, 4, " ");
    return text;
}

// The entries of a log text, each with the lines the log broke it into ("\r\n> ") joined by line
// breaks again.
inline std::vector<std::string> LogEntries(const std::string& log)
{
    std::vector<std::string> entries;
    std::istringstream lines(log);
    for (std::string line; std::getline(lines, line);) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        // A continuation joins the entry before it, so "ERROR: a\r\n> b\r\nDone" gives "ERROR:
        // a\nb" and "Done". With no entry before it, the line is kept as an entry of its own,
        // marker included.
        if (line.rfind("> ", 0) == 0 && !entries.empty())
            entries.back() += "\n" + line.substr(2);
        else
            entries.push_back(line);
    }
    return entries;
}

// The entries that report a failure of a file.
inline std::vector<std::string> FailureEntries(const std::string& log)
{
    std::vector<std::string> failures;
    for (const std::string& entry : LogEntries(log))
        if (entry.rfind("ERROR: ", 0) == 0 || entry.rfind("File skipped", 0) == 0)
            failures.push_back(entry);
    return failures;
}

class BatchWindowFixture : public testing::Test {
protected:
    void SetUp() override
    {
        // Messages left from an earlier test are handled first, so that whatever they record is
        // wiped by the two calls below.
        KobuUiPump();
        KobuClearUiTestRecords();
        KobuClearRecordedMessageBoxes();
        RegDeleteTree(HKEY_CURRENT_USER, "Software\\KOBU");
        app = std::make_unique<CWinApp>("KOBU Pro 7");
        app->SetRegistryKey("KOBU");
        dir = fixtures::ScratchDir(testing::UnitTest::GetInstance()->current_test_info()->name());
        out = dir / "out";
        fs::create_directories(out);
    }
    void TearDown() override
    {
        // host.closed is tested before dlg is followed, so a dialog that has reported its closing
        // is not touched again.
        if (dlg && !host.closed && IsWindow(dlg->m_hWnd)) {
            if (dlg->IsRunning()) {
                dlg->SendMessage(WM_COMMAND, MAKEWPARAM(IDC_BATCH_ABORT, BN_CLICKED));
                WaitIdle();
            }
            dlg->DestroyWindow();
        }
        KobuUiPump();
        app.reset();
        RegDeleteTree(HKEY_CURRENT_USER, "Software\\KOBU");
    }

    void Open()
    {
        dlg = new TestBatchDialog(&host);
        // Set before Create, so that the window already has the test's options while it
        // initialises. A failed ASSERT below leaves Open but not the calling test.
        dlg->m_pOptions = &host.options;
        ASSERT_TRUE(dlg->Create(CBatchDialog::kDialogId, nullptr));
        dlg->ShowWindow(SW_SHOW);
        KobuUiPump();
    }

    fs::path Dv(const std::string& name, fixtures::DvContainer container)
    {
        const fs::path path = dir / name;
        // EXPECT rather than ASSERT, because ASSERT cannot be used in a function that returns a
        // value.
        EXPECT_TRUE(dvtest::WriteBlankDv(path, container, fixtures::DvAviIndex::Idx1));
        return path;
    }

    void Drop(const std::vector<std::string>& paths)
    {
        KobuTestDropFiles(dlg->m_lstFiles.m_hWnd, paths, POINT{20, 20});
        KobuUiPump();
    }

    void SelectOperation(const char* text)
    {
        const int i = dlg->m_cboOperation.FindStringExact(-1, text);
        ASSERT_NE(i, CB_ERR) << text;
        // SetCurSel sends no CBN_SELCHANGE, so a handler for that notification does not run here.
        dlg->m_cboOperation.SetCurSel(i);
    }

    void SetFolder(const fs::path& folder)
    {
        dlg->m_strOutputFolder = folder.string();
        dlg->m_edtFolder.SetWindowText(folder.string().c_str());
    }

    // SendMessage returns after the handler, so refusals and their boxes are already recorded when
    // Start returns; a run that did start needs WaitIdle.
    void Start() { dlg->SendMessage(WM_COMMAND, MAKEWPARAM(IDC_BATCH_START, BN_CLICKED)); }

    bool WaitFor(const std::function<bool()>& done, int seconds = 30)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        // The condition comes first, so one that already holds succeeds without pumping. The
        // deadline is looked at between pumps, so one slow pump can overrun it.
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            KobuUiPump();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return true;
    }
    bool WaitIdle(int seconds = 30)
    {
        return WaitFor([&] { return !dlg->IsRunning(); }, seconds);
    }

    std::string Log() { return ItemText(dlg->m_hWnd, IDC_BATCH_LOG); }

    std::vector<std::string> BoxTexts()
    {
        std::vector<std::string> texts;
        for (const auto& box : KobuRecordedMessageBoxes())
            texts.push_back(box.text);
        return texts;
    }

    std::unique_ptr<CWinApp> app;
    FakeBatchHost host;
    TestBatchDialog* dlg = nullptr;
    fs::path dir, out;
};

} // namespace batchtest
