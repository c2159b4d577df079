// File > Capture DV from the main window: one capture window, brought forward when asked again.

#include "MainWindowFixture.h"

#include "capture/CaptureDialog.h"
#include "resources/ResourceIds.h"

// Follows m_pCaptureDlg through one main window: the command sets it, a second command leaves it
// unchanged, closing the main window meanwhile raises a message box, and closing the capture
// window sets it back to null.
class CaptureCommandUi : public MainWindowTest {};

TEST_F(CaptureCommandUi, OpensOneCaptureWindowAndForgetsItWhenClosed)
{
    // Dropped from the test process, so that a value inherited from the calling shell cannot
    // influence the run.
    unsetenv("KOBU_VIRTUAL_DV");
    ASSERT_TRUE(Run([&](TestMainDlg& dlg) {
        dlg.SendMessage(WM_COMMAND, ID_FILE_CAPTURE_DV);
        KobuUiPump();
        CCaptureDialog* first = dlg.m_pCaptureDlg;
        ASSERT_NE(first, nullptr);
        EXPECT_TRUE(IsWindowVisible(first->m_hWnd));
        EXPECT_EQ(first->m_pOptions, &dlg.m_options);
        char caption[64] = {};
        GetWindowText(first->m_hWnd, caption, sizeof caption);
        EXPECT_STREQ(caption, "Capture DV");

        dlg.SendMessage(WM_COMMAND, ID_FILE_CAPTURE_DV);
        KobuUiPump();
        EXPECT_EQ(dlg.m_pCaptureDlg, first) << "a second command brings the first window forward";

        // Emptied first, so that entry 0 below is the box raised by this WM_CLOSE.
        KobuClearRecordedMessageBoxes();
        dlg.SendMessage(WM_CLOSE);
        KobuUiPump();
        ASSERT_FALSE(KobuRecordedMessageBoxes().empty());
        EXPECT_EQ(KobuRecordedMessageBoxes()[0].caption, "Capture window is active");

        first->SendMessage(WM_CLOSE);
        KobuUiPump();
        EXPECT_EQ(dlg.m_pCaptureDlg, nullptr);
    }));
}
