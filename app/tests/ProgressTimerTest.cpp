// The progress timer with stand-in tools: the first running tool in slot order is followed, its
// progress becomes the window's percentage, a cancel ends it the way the rule its command hands in
// says, and a burn-in that shows no progress for 10 seconds is given up with its family's text.

#include "MainWindowFixture.h"

#include "core/window/ProgressWnd.h"
#include "dv/DVPlayerGraph.h"
#include "fixtures/Tools.h"

#include <filesystem>
#include <fstream>

namespace {

// Kept apart from the tool because the timer may delete the tool during a tick; the test can still
// read here what became of it.
struct ToolLog {
    bool stopped = false;
    bool deleted = false;
};

// A tool whose readings the test sets by hand through its public fields. It does no work, and its
// ends are told through the log, which must outlive it because the destructor writes there.
class StandInTool : public CProgressTool {
public:
    StandInTool(ToolLog& log, int64_t value, bool running = true) : m_log(log), value(value), running(running) {}
    ~StandInTool() override { m_log.deleted = true; }
    bool IsRunning() const override { return running; }
    // The value is stored first and result is what is returned, so a failing reading still carries
    // a number; the test of failures relies on that.
    HRESULT GetProgress(int64_t* v) override { return *v = value, result; }
    void Stop() override { m_log.stopped = true; }
    int32_t VideoCodec() const override { return codec; }

    ToolLog& m_log;
    int64_t value;
    bool running;
    HRESULT result = S_OK;
    int32_t codec = 0;
};

// Makes the bar's position readable, which the base class does not offer to the tests directly.
class ShownProgress : public CProgressWnd {
public:
    using CProgressWnd::CProgressWnd;
    int Pos() const { return m_nPos; }
};

// Drives the window's timer handler by hand, with a tool and a progress window put in place as a
// command would, so that no real tool has to run and no real time has to pass.
class ProgressTimerTest : public MainWindowTest {
protected:
    // The message is handled before SendMessage returns, so a test can check the outcome at once
    // and counts ticks instead of waiting.
    static void Tick(TestMainDlg& dlg) { dlg.SendMessage(WM_TIMER, kProgressTimerId, 0); }
    // A progress window and the timer, as a tool's command leaves them.
    static ShownProgress* StartTool(TestMainDlg& dlg, uint64_t total)
    {
        // The window is handed to the dialog through m_pProgressWnd. After a cancel or a timeout
        // that member is null, and the pointer returned here must not be used any more.
        auto* wnd = new ShownProgress(&dlg, "Working");
        dlg.m_pProgressWnd = wnd;
        dlg.m_nProgressTotal = total;
        dlg.StartProgressTimer();
        return wnd;
    }
    // A tool as its command puts it: in its kind's slot, with the rule the command hands in.
    static StandInTool* Put(TestMainDlg& dlg, ProgressToolSlot slot, const ProgressToolRule& rule, ToolLog& log,
                            int64_t value)
    {
        auto tool = std::make_unique<StandInTool>(log, value);
        StandInTool* raw = tool.get();
        dlg.PutTool(slot, std::move(tool), rule);
        return raw;
    }
    static ProgressToolRule ExportRule(int32_t family)
    {
        // A family without an export rule fails the expectation here, at the place where the
        // tables of cases are built.
        ProgressToolRule rule;
        EXPECT_TRUE(CKOBUDlg::ExportRuleOf(family, &rule));
        return rule;
    }
};

} // namespace

// Each case makes one tick and compares the bar with a percentage worked out by hand; the rule
// decides the unit of the reading and whether the result is held at 100.
TEST_F(ProgressTimerTest, TheFirstRunningToolsProgressIsShownInPercent)
{
    struct Case {
        const char* name;
        ProgressToolSlot slot;
        ProgressToolRule rule;
        int64_t value;
        uint64_t total;
        int percent;
    };
    using S = ProgressToolSlot;
    // Examples of the units: 512 bytes of 720p are 2 units of 256, which is 50% of 4; for 1080i
    // the reading of 2 is used as it is and gives the same 50%. For the aspect fix 96 / 48 = 2, or
    // 25% of 8. A reading of 300 of 200 would be 150%, and the rule decides whether that shows as
    // 100 or 150.
    const Case cases[] = {
        {"a quarter", S::Convert, kGraphToolRule, 50, 200, 25},
        {"a total of 0 is done", S::AudioExtract, kGraphToolRule, 7, 0, 100},
        {"HDV 720p counts bytes in 256s", S::Export, ExportRule(VideoFileHdv720), 512, 4, 50},
        {"HDV 1080i counts in the total's unit", S::Export, ExportRule(VideoFileHdv1080), 2, 4, 50},
        {"the aspect fix counts in 48s", S::AspectFix, kAspectFixRule, 96, 8, 25},
        {"a burn-in job stops at 100", S::BurnInJob, CKOBUDlg::BurnInJobRule(VideoFileMpeg2Ps), 300, 200, 100},
        {"the MP4 overlay stops at its total", S::Overlay, CKOBUDlg::OverlayRule(VideoFileMp4), 900, 300, 100},
        {"an MP4 job stops at 100", S::BurnInJob, CKOBUDlg::BurnInJobRule(VideoFileMp4), 900, 300, 100},
        {"the AVCHD overlay stops at 100", S::Overlay, CKOBUDlg::OverlayRule(VideoFileAvchd), 300, 200, 100},
        {"the program-stream overlay runs past 100", S::Overlay, CKOBUDlg::OverlayRule(VideoFileMpeg2Ps), 300, 200,
         150},
        {"the HDV overlay runs past 100", S::Overlay, CKOBUDlg::OverlayRule(VideoFileHdv1080), 300, 200, 150},
        {"a rewrite's frame counter", S::Modify, ModifyRule(false), 30, 60, 50},
    };
    ASSERT_TRUE(Run([&](TestMainDlg& dlg) {
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            ShownProgress* wnd = StartTool(dlg, c.total);
            ToolLog idle, log;
            // An earlier slot whose tool is not running is passed over.
            Put(dlg, S::Convert, kGraphToolRule, idle, 1)->running = c.slot == S::Convert;
            // In the Convert case this goes into the slot filled just above: the 25% expected
            // comes from this tool's 50 of 200, not from the 1 of the other.
            Put(dlg, c.slot, c.rule, log, c.value);
            Tick(dlg);
            EXPECT_EQ(wnd->Pos(), c.percent);
            // The count is 1 in every case because StartProgressTimer begins it anew.
            EXPECT_EQ(dlg.m_nProgressTicks, 1u);
            EXPECT_FALSE(log.stopped);
            dlg.StopProgressTimer();
            // The tools have to go before the pass ends: their destructors write to idle and log,
            // which are locals of this pass.
            for (auto& tool : dlg.m_tools)
                tool.reset();
            dlg.DeleteProgressWindow();
        }
    }));
}

// Follows a failing reading, then an in-place rewrite that still reads 0, then a tick with no
// progress window at all.
TEST_F(ProgressTimerTest, AReadingThatFailsOrIsNotYetAFrameMovesNothing)
{
    ASSERT_TRUE(Run([&](TestMainDlg& dlg) {
        ShownProgress* wnd = StartTool(dlg, 100);
        ToolLog log;
        StandInTool* tool = Put(dlg, ProgressToolSlot::Convert, kGraphToolRule, log, 40);
        // The reading still delivers 40 of 100, so a timer that overlooked the error would move
        // the bar to 40.
        tool->result = E_FAIL;
        Tick(dlg);
        EXPECT_EQ(wnd->Pos(), 0);
        // Empties the earlier slot, so that the rewrite put in next is the first running tool.
        dlg.m_tools[0].reset();
        Put(dlg, ProgressToolSlot::Modify, ModifyRule(true), log, 0);
        Tick(dlg);
        EXPECT_EQ(wnd->Pos(), 0);
        // Without a progress window the timer does nothing.
        dlg.DeleteProgressWindow();
        Tick(dlg);
        // Three ticks were sent and two counted: the one without a progress window is left before
        // the counter.
        EXPECT_EQ(dlg.m_nProgressTicks, 2u);
        dlg.StopProgressTimer();
    }));
}

// Cancels one tool of each kind and checks what is left: the tool, the progress window, the timer,
// the two output files and the single message box.
TEST_F(ProgressTimerTest, ACancelEndsTheToolTheWayItsSlotSays)
{
    struct Case {
        const char* name;
        ProgressToolSlot slot;
        ProgressToolRule rule;
        const char* text;
        const char* caption;
        bool outputKept;
        bool secondOutputKept;
        bool ownedByTheWindow;
    };
    using S = ProgressToolSlot;
    // The two columns after the caption say which output survives. Conversions, exports and
    // rewrites to a new file lose the second one, burn-ins to a new file, jobs and overlays the
    // first; splitting, the aspect fix and the edits in place keep both. The last column is the
    // owner of the box, the main window for splitting and the aspect fix alone.
    const Case cases[] = {
        {"a conversion", S::Convert, kGraphToolRule, "Operation Cancelled", "Cancelled", true, false, false},
        {"an export", S::Export, ExportRule(VideoFileMp4), "Operation Cancelled", "Cancelled", true, false, false},
        {"a burn-in to a new file", S::BurnInEngine, BurnInEngineRule(false), "Operation Cancelled", "Cancelled", false,
         true, false},
        {"a burn-in job", S::BurnInJob, CKOBUDlg::BurnInJobRule(VideoFileAvchd), "Operation Cancelled", "Cancelled", false,
         true, false},
        {"an overlay graph", S::Overlay, CKOBUDlg::OverlayRule(VideoFileHdv720), "Operation Cancelled", "Cancelled", false,
         true, false},
        {"splitting", S::Split, kSplitRule, "Operation Cancelled", "Cancelled", true, true, true},
        {"the aspect fix", S::AspectFix, kAspectFixRule, "Operation Cancelled", "Cancelled", true, true, true},
        {"a rewrite to a new file", S::Modify, ModifyRule(false), "Operation Cancelled", "Cancelled", true, false,
         false},
        {"a burn-in in place", S::BurnInEngine, BurnInEngineRule(true), "Burn-in operation halted", "Halted", true, true,
         false},
        {"a rewrite in place", S::Modify, ModifyRule(true), "Modification operation halted", "Halted", true, true,
         false},
    };
    const auto dir = fixtures::ScratchDir("progress-cancel");
    ASSERT_TRUE(Run([&](TestMainDlg& dlg) {
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            dlg.m_szOutputPath = (dir / "out.avi").string();
            dlg.m_szOutputPath2 = (dir / "out2.avi").string();
            // Both files are written anew for each case, so one that is missing after the tick was
            // deleted by this cancel and not by an earlier one.
            std::ofstream(dlg.m_szOutputPath) << "x";
            std::ofstream(dlg.m_szOutputPath2) << "x";
            dlg.m_szFilePath = (dir / "gone.avi").string();   // the edited file cannot be reopened
            KobuClearRecordedMessageBoxes();

            ShownProgress* wnd = StartTool(dlg, 100);
            ToolLog log;
            Put(dlg, c.slot, c.rule, log, 10);
            // Sets the flag by hand in place of a click on the button; the next tick is what acts
            // on it.
            wnd->m_bCancelled = 1;
            Tick(dlg);

            EXPECT_TRUE(log.stopped);
            EXPECT_TRUE(log.deleted);
            EXPECT_FALSE(dlg.m_tools[int32_t(c.slot)]);
            EXPECT_EQ(dlg.m_pProgressWnd, nullptr);
            EXPECT_EQ(dlg.m_nProgressTimer, 0u);
            EXPECT_EQ(std::filesystem::exists(dlg.m_szOutputPath), c.outputKept);
            EXPECT_EQ(std::filesystem::exists(dlg.m_szOutputPath2), c.secondOutputKept);
            EXPECT_EQ(PlayerAs<CDVPlayerGraph>(dlg), nullptr);
            const auto boxes = KobuRecordedMessageBoxes();
            // Stops here when the count is wrong, since the lines below read the first box.
            ASSERT_EQ(boxes.size(), 1u);
            EXPECT_EQ(boxes[0].text, c.text);
            EXPECT_EQ(boxes[0].caption, c.caption);
            EXPECT_EQ(boxes[0].style, UINT(MB_ICONHAND));
            // Comparing the two truth values checks both directions: the box belongs to the main
            // window where the table says so, and does not where it says otherwise.
            EXPECT_EQ(boxes[0].owner == dlg.m_hWnd, c.ownedByTheWindow);
        }
    }));
}

// Ten seconds are 50 ticks, one for each 200 ms. The cases hold the reading at 0 and check both
// sides of that limit, then two tools that must outlast it.
TEST_F(ProgressTimerTest, ABurnInWithoutProgressForTenSecondsIsGivenUp)
{
    const std::string mpeg2 =
        "Burn-in operation timed out.\r\n\r\nThis is probably due to the selected third-party MPEG-2 video decoder "
        "filter being unable to provide the features necessary for burning-in.\r\n\r\nPlease try selecting another "
        "\"MPEG-2 Video Decoder\" in the Tools>Options menu.";
    // The menu path holds a no-break space between "Video" and "Decoders". The texts are compared
    // character for character, so an ordinary space there would fail the case.
    const std::string hevc =
        "Burn-in operation timed out.\r\n\r\nThis is probably due to the selected third-party HEVC/H.265 video "
        "decoder filter being unable to provide the features necessary for burning-in.\r\n\r\nPlease try selecting "
        "another \"HEVC/H.265 Video Decoder\" in the Tools>Options>Video\u00A0Decoders menu.";
    const std::string avc =
        "Burn-in operation timed out.\r\n\r\nThis is probably due to the selected third-party AVC video decoder "
        "filter being unable to provide the features necessary for burning-in.\r\n\r\nPlease try selecting another "
        "\"AVC Video Decoder\" in the Tools>Options menu.";
    struct Case {
        const char* name;
        ProgressToolSlot slot;
        ProgressToolRule rule;
        int32_t codec;
        std::string text;
        DWORD helpId;
    };
    // The job cases expect the long text for their decoder and help topic 1007, the overlay graphs
    // a short text and no help. The short text for HDV has no full stop at its end while the
    // others do, and the comparison holds it to that.
    const Case cases[] = {
        {"an HDV job", ProgressToolSlot::BurnInJob, CKOBUDlg::BurnInJobRule(VideoFileHdv1080), 0, mpeg2, 1007},
        {"a program-stream job", ProgressToolSlot::BurnInJob, CKOBUDlg::BurnInJobRule(VideoFileMpeg2Ps), 0, mpeg2, 1007},
        {"an MP4 job of HEVC", ProgressToolSlot::BurnInJob, CKOBUDlg::BurnInJobRule(VideoFileMp4), 2, hevc, 1007},
        {"an AVCHD job", ProgressToolSlot::BurnInJob, CKOBUDlg::BurnInJobRule(VideoFileAvchd), 1, avc, 1007},
        {"the HDV overlay graph", ProgressToolSlot::Overlay, CKOBUDlg::OverlayRule(VideoFileHdv720), 0,
         "Transparent burn-in operation timed out", 0},
        {"the program-stream overlay graph", ProgressToolSlot::Overlay, CKOBUDlg::OverlayRule(VideoFileMpeg2Ps), 0,
         "Transparent burn-in operation timed out.", 0},
        {"the AVCHD overlay graph", ProgressToolSlot::Overlay, CKOBUDlg::OverlayRule(VideoFileAvchd), 0,
         "Transparent burn-in operation timed out.", 0},
        {"the MP4 overlay graph", ProgressToolSlot::Overlay, CKOBUDlg::OverlayRule(VideoFileMp4), 0,
         "Transparent burn-in operation timed out.", 0},
    };
    const auto dir = fixtures::ScratchDir("progress-watchdog");
    ASSERT_TRUE(Run([&](TestMainDlg& dlg) {
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            dlg.m_szOutputPath = (dir / "out.m2t").string();
            std::ofstream(dlg.m_szOutputPath) << "x";
            KobuClearRecordedMessageBoxes();
            StartTool(dlg, 100);
            ToolLog log;
            // The reading of 0 is what counts as no progress. The codec is what the tool answers
            // when asked; the MP4 job is given 2 here and expects the HEVC text.
            Put(dlg, c.slot, c.rule, log, 0)->codec = c.codec;
            // After 49 ticks, 9.8 seconds, nothing may have happened yet; this pins the limit from
            // below.
            for (int tick = 0; tick < 49; ++tick)
                Tick(dlg);
            EXPECT_FALSE(log.stopped);
            EXPECT_TRUE(KobuRecordedMessageBoxes().empty());
            Tick(dlg);   // the 50th tick
            EXPECT_TRUE(log.stopped);
            EXPECT_TRUE(log.deleted);
            EXPECT_EQ(dlg.m_pProgressWnd, nullptr);
            EXPECT_EQ(dlg.m_nProgressTimer, 0u);
            // A burn-in given up leaves no unfinished output behind.
            EXPECT_FALSE(std::filesystem::exists(dlg.m_szOutputPath));
            const auto boxes = KobuRecordedMessageBoxes();
            ASSERT_EQ(boxes.size(), 1u);
            EXPECT_EQ(boxes[0].text, c.text);
            EXPECT_EQ(boxes[0].caption, "Burn-in operation timed out");
            EXPECT_EQ(boxes[0].helpId, c.helpId);
            // Masked, so that the check asks for the icon and leaves other style bits open.
            EXPECT_EQ(boxes[0].style & MB_ICONHAND, UINT(MB_ICONHAND));
        }

        // A burn-in that has shown progress once, and a tool without a watchdog, are never given up.
        for (ProgressToolSlot slot : {ProgressToolSlot::BurnInJob, ProgressToolSlot::BurnInEngine}) {
            KobuClearRecordedMessageBoxes();
            StartTool(dlg, 100);
            ToolLog log;
            const bool engine = slot == ProgressToolSlot::BurnInEngine;
            // The job starts with a reading of 1, which counts as progress; the engine reads 0
            // from the start, but its rule has no watchdog.
            StandInTool* tool = Put(dlg, slot, engine ? BurnInEngineRule(false) : CKOBUDlg::BurnInJobRule(VideoFileAvchd),
                                    log, engine ? 0 : 1);
            Tick(dlg);
            // Falling back to 0 after the first tick shows that progress seen once is remembered,
            // not judged afresh at each tick.
            tool->value = 0;
            // Sixty further ticks go well past the 50 at which the cases above were given up.
            for (int tick = 0; tick < 60; ++tick)
                Tick(dlg);
            EXPECT_FALSE(log.stopped);
            EXPECT_TRUE(KobuRecordedMessageBoxes().empty());
            dlg.StopProgressTimer();
            // Deletes the tool while the log it writes to still exists.
            dlg.m_tools[int32_t(slot)].reset();
            dlg.DeleteProgressWindow();
        }
    }));
}
