// The progress window: counting, the caption and the remaining time, cancelling by button and
// Escape while modal, a DV scan driving it, and a screenshot.

#include "core/testsupport/DvTestSupport.h"
#include "core/window/ProgressWnd.h"
#include "core/videofile/VideoFile.h"
#include "ui/UiTest.h"
#include "win32/MessageBox.h"

#include <gtest/gtest.h>

namespace {

// The clock of the remaining time, set back by tests.
class CTestProgressWnd : public CProgressWnd {
public:
    using CProgressWnd::CProgressWnd;
    // Moves the start back so that an elapsed time can be tested without waiting. Clearing
    // m_tLastUpdate makes the last update look long past, so the next SetPos writes a new time;
    // with freshUpdate false the 2-second limit still holds.
    void StartedSecondsAgo(int seconds, bool freshUpdate = true)
    {
        m_tStart = time(nullptr) - seconds;
        if (freshUpdate)
            m_tLastUpdate = 0;
    }
    CString TimeText() const
    {
        CString s;
        m_TimeText.GetWindowText(s);
        return s;
    }
    CString Text() const
    {
        CString s;
        m_Text.GetWindowText(s);
        return s;
    }
    HWND CancelButton() const { return m_CancelButton.GetSafeHwnd(); }
    // Asks the control itself, so a position that is stored in the window but never sent to the
    // bar is noticed.
    int BarPos() const { return static_cast<int>(m_wndProgress.SendMessage(PBM_GETPOS)); }
};

// Gives each test a real, enabled top-level window for BeginModal to disable. Whether it is
// enabled tells the tests if the modal state is still on.
class ProgressWndUi : public testing::Test {
protected:
    void SetUp() override
    {
        KobuUiPump();
        // A fatal failure in SetUp keeps the test body from running without an owner.
        ASSERT_TRUE(owner.CreateEx(0, nullptr, "Main window", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 50, 50, 500, 300, nullptr,
                                   nullptr));
        KobuUiPump();
    }
    void TearDown() override { owner.DestroyWindow(); }
    CWnd owner;
};

} // namespace

TEST_F(ProgressWndUi, CountsAndShowsTheRemainingTime)
{
    CTestProgressWnd wnd(&owner, "Progress");
    ASSERT_NE(wnd.GetSafeHwnd(), nullptr);
    ASSERT_TRUE(wnd.BeginModal());
    EXPECT_FALSE(owner.IsWindowEnabled());
    // These bounds must have no effect: with a real range of 1000, position 50 would read 5%
    // instead of the 50% expected below.
    wnd.SetRange(0, 1000, 7);
    wnd.SetText("Scanning %s for scenes", "clip.dv");
    EXPECT_EQ(wnd.Text(), CString("Scanning clip.dv for scenes"));

    wnd.StartedSecondsAgo(10);
    wnd.SetPos(50);
    CString caption;
    wnd.GetWindowText(caption);
    EXPECT_EQ(caption, CString("Progress [50%]"));
    EXPECT_EQ(wnd.BarPos(), 50);
    // Half the work took 10 seconds, so the other half is expected to take 10 * 50 / 50 = 10 more.
    EXPECT_EQ(wnd.TimeText(), CString("10 Seconds Remaining"));

    wnd.StartedSecondsAgo(120);
    // The bar is set to 2, then to 1, so that it jumps instead of animating.
    EXPECT_EQ(wnd.SetPos(1), 2);
    // 120 seconds for 1% leaves 120 * 99 = 11880 seconds, which is 3 hours and 18 whole minutes;
    // the text counts one minute more. The same holds below, where 300 seconds left read as 6
    // minutes.
    EXPECT_EQ(wnd.TimeText(), CString("3 Hours 19 Mins Remaining"));

    wnd.StartedSecondsAgo(300);
    wnd.SetPos(50);
    EXPECT_EQ(wnd.TimeText(), CString("6 Minutes Remaining"));
    // Not again within 2 seconds.
    wnd.StartedSecondsAgo(10, false);
    // A new calculation would give 10 seconds here, so the unchanged text shows that the update
    // was held back.
    wnd.SetPos(50);
    EXPECT_EQ(wnd.TimeText(), CString("6 Minutes Remaining"));

    // At the upper bound the answer is the bound itself, not the previous position 50.
    EXPECT_EQ(wnd.SetPos(100), 100);
    wnd.GetWindowText(caption);
    EXPECT_EQ(caption, CString("Progress [100%]"));
    EXPECT_EQ(wnd.BarPos(), 100);

    std::string long_(600, 'x');
    wnd.SetText("%s", long_.c_str());
    EXPECT_EQ(wnd.Text().GetLength(), 511);

    // The owner is enabled by this call, so it has to come before the check.
    wnd.DestroyWindow();
    EXPECT_TRUE(owner.IsWindowEnabled());
}

TEST_F(ProgressWndUi, EscapeCancelsWhilePumping)
{
    CTestProgressWnd wnd(&owner, "Scanning");
    ASSERT_TRUE(wnd.BeginModal());
    wnd.SetRange(0, 100);
    wnd.SetPos(10);
    KobuUiPump();
    // A pump without any key must leave the flag clear; otherwise the check after Escape would
    // prove nothing.
    wnd.PeekAndPump();
    EXPECT_FALSE(wnd.m_bCancelled);
    KobuTestKey(wnd.GetSafeHwnd(), VK_ESCAPE, false, false, false);
    // At most five rounds, so a lost key fails the test instead of hanging it.
    for (int i = 0; i < 5 && !wnd.m_bCancelled; ++i)
        wnd.PeekAndPump();
    EXPECT_TRUE(wnd.m_bCancelled);
    // Passes whether cancelling destroyed the window or only hid it.
    EXPECT_FALSE(wnd.GetSafeHwnd() && wnd.IsWindowVisible());
    // Cancelling does not end the modal state; the owner stays disabled until DestroyWindow.
    EXPECT_FALSE(owner.IsWindowEnabled());
    KobuUiPump();
    wnd.DestroyWindow();
    EXPECT_TRUE(owner.IsWindowEnabled());
}

TEST_F(ProgressWndUi, TheCancelButtonCancels)
{
    // Made on the heap so that the test can end it with delete and no DestroyWindow call: the
    // destructor alone must enable the owner again.
    auto* wnd = new CTestProgressWnd(&owner, "Converting");
    ASSERT_TRUE(wnd->BeginModal());
    wnd->SetPos(30);
    KobuUiPump();
    KobuTestClick(wnd->CancelButton(), -1, -1, false);
    // PumpMessages handles only keyboard and mouse messages, which is enough for a click to
    // arrive.
    for (int i = 0; i < 5 && !wnd->m_bCancelled; ++i)
        wnd->PumpMessages();
    EXPECT_TRUE(wnd->m_bCancelled);
    delete wnd;
    EXPECT_TRUE(owner.IsWindowEnabled());
}

TEST_F(ProgressWndUi, Screenshot)
{
    CTestProgressWnd wnd(&owner, "Burn-in");
    ASSERT_TRUE(wnd.BeginModal());
    wnd.SetText("Burning the camera data into\n/home/user/Videos/holiday-2011-08-14.avi");
    wnd.StartedSecondsAgo(40);
    wnd.SetPos(37);
    EXPECT_TRUE(KobuSaveWindowScreenshot(wnd.GetSafeHwnd(), KobuScreenshotPath("progress-window.png")));
}

// Runs the same recording twice: once to its end, then with Escape sent before the scan begins.
// The test never moves the bar, so its position and caption come from the scan.
TEST_F(ProgressWndUi, ADvScanRunsToTheEndOrStopsOnEscape)
{
    using namespace dvtest;
    const fs::path dir = fixtures::ScratchDir("ProgressWndScan");
    const fs::path path =
        Write(dir, "scan.dv", fixtures::DvSystem::Pal, Recording(fixtures::DvSystem::Pal, 45), Options(fixtures::DvContainer::Raw));

    {
        // The block destroys the first window before the second is made, so the owner is enabled
        // again and BeginModal has a window to disable.
        CVideoFile file;
        ASSERT_NE(file.Open(path.c_str(), false), nullptr);
        CTestProgressWnd wnd(&owner, "Scanning");
        ASSERT_TRUE(wnd.BeginModal());
        ASSERT_TRUE(file.ScanWithProgress(&wnd));
        EXPECT_TRUE(file.IsScanDone());
        EXPECT_EQ(wnd.BarPos(), 100);
        CString caption;
        wnd.GetWindowText(caption);
        EXPECT_EQ(caption, CString("Scanning [100%]"));
    }

    CVideoFile file;
    ASSERT_NE(file.Open(path.c_str(), false), nullptr);
    CTestProgressWnd wnd(&owner, "Scanning");
    ASSERT_TRUE(wnd.BeginModal());
    KobuUiPump();
    // Cleared just before the scan, so the single box counted below is the one about cancelling.
    KobuClearRecordedMessageBoxes();
    KobuTestKey(wnd.GetSafeHwnd(), VK_ESCAPE, false, false, false);
    EXPECT_FALSE(file.ScanWithProgress(&wnd));
    EXPECT_TRUE(wnd.m_bCancelled);
    EXPECT_EQ(file.GetLastError(), VideoFileCancelled);
    EXPECT_FALSE(file.IsScanDone());
    const auto boxes = KobuRecordedMessageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "Operation Cancelled");
}
