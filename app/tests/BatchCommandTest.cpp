// File > Batch Processing from the main window: one batch window, brought forward when asked again.

#include "MainWindowFixture.h"

#include "batch/BatchDialog.h"
#include "resources/ResourceIds.h"

// Drives the batch command through a running main window and follows the pointer it keeps to the
// batch dialog. The first command sets the pointer, a second leaves it as it is, and closing the
// dialog clears it, after which the command can open a new one. While a dialog is open, a close
// request to the main window brings up a message box.
class BatchCommandUi : public MainWindowTest {};

TEST_F(BatchCommandUi, OpensOneBatchWindowAndForgetsItWhenClosed)
{
    ASSERT_TRUE(Run([&](TestMainDlg& dlg) {
        dlg.SendMessage(WM_COMMAND, ID_FILE_BATCH);
        KobuUiPump();
        CBatchDialog* first = dlg.m_pBatchDlg;
        ASSERT_NE(first, nullptr);
        EXPECT_TRUE(IsWindowVisible(first->m_hWnd));
        // The dialog works on the main window's own options object, not on a copy.
        EXPECT_EQ(first->m_pOptions, &dlg.m_options);
        char caption[64] = {};
        GetWindowText(first->m_hWnd, caption, sizeof caption);
        EXPECT_STREQ(caption, "Batch Processing");

        dlg.SendMessage(WM_COMMAND, ID_FILE_BATCH);
        KobuUiPump();
        EXPECT_EQ(dlg.m_pBatchDlg, first) << "a second command brings the first window forward";

        // The main window does not close while the batch window is open.
        KobuClearRecordedMessageBoxes();
        dlg.SendMessage(WM_CLOSE);
        KobuUiPump();
        ASSERT_FALSE(KobuRecordedMessageBoxes().empty());
        EXPECT_EQ(KobuRecordedMessageBoxes()[0].caption, "Batch Processing window is active");

        first->SendMessage(WM_CLOSE);
        KobuUiPump();
        EXPECT_EQ(dlg.m_pBatchDlg, nullptr);
        dlg.SendMessage(WM_COMMAND, ID_FILE_BATCH);
        KobuUiPump();
        ASSERT_NE(dlg.m_pBatchDlg, nullptr);
        dlg.m_pBatchDlg->SendMessage(WM_CLOSE);
        KobuUiPump();
        EXPECT_EQ(dlg.m_pBatchDlg, nullptr);
    }));
}
