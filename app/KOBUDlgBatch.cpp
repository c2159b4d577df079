// File > Batch Processing and what the batch window asks of the main window.

#include "app/KOBUDlg.h"

#include "app/CrashHandler.h"
#include "app/OptionsHandOver.h"
#include "batch/BatchDialog.h"
#include "options/OptBurn.h"
#include "options/OptBurnUser.h"
#include "options/OptionsPageSet.h"
#include "options/OptionsSheet.h"

// Opens the batch window and answers what that window asks of the main window: shared option
// values, an options sheet of its own, decoder and logo checks, taskbar progress. A non-null
// m_pBatchDlg means the window exists, so a second command only brings it to the front;
// BatchWindowClosed clears the pointer again. Both windows work on the one m_options, so a change
// confirmed in the batch sheet also holds for the main window and is saved at once.
void CKOBUDlg::OnBatchProcess()
{
    if (m_pBatchDlg) {
        m_pBatchDlg->SetActiveWindow();
        m_pBatchDlg->SetForegroundWindow();
        return;
    }
    m_pBatchDlg = new CBatchDialog(this, this);
    m_pBatchDlg->m_pOptions = &m_options;
    if (!m_pBatchDlg->Create(CBatchDialog::kDialogId, CWnd::GetDesktopWindow())) {
        delete m_pBatchDlg;
        m_pBatchDlg = nullptr;
        return;
    }
    m_pBatchDlg->ShowWindow(SW_SHOW);
}

COptionValues& CKOBUDlg::BatchOptions() { return m_options; }

void CKOBUDlg::SaveBatchOptions() { SaveOptions(); }

bool CKOBUDlg::IsOptionsSheetOpen() const { return m_bOptionsOpen != 0; }

// False means the sheet was not confirmed. True means OK was pressed, even if the values were then
// dropped because the main window's sheet is open; IsOptionsSheetOpen tells the two apart.
bool CKOBUDlg::RunBatchOptionsSheet(OptionsOpener opener, const OptionsPageSetContext& context, HWND owner)
{
    const OptionsPageSet set = PageSetFor(opener, context);
    COptionsSheet sheet(set.caption, CWnd::FromHandle(owner));
    COptionsPages pages(set);
    pages.Prepare(sheet);
    HandOptionsToPages(m_options, OptionsHandOverContext{m_nRenderers}, pages);
    if (context.timeStamp) {
        if (auto* burn = pages.Get<COptBurn>(OptionsPage::Burn))
            burn->m_timeStampMode = 1;
        if (auto* user = pages.Get<COptBurnUser>(OptionsPage::BurnUser))
            user->m_timeStampMode = 1;
    }
    if (sheet.DoModal() != IDOK)
        return false;
    // Tools > Options opened meanwhile owns the values; the batch tells the user.
    if (m_bOptionsOpen)
        return true;
    // Starts from the current values, so whatever the pages don't write back stays as it was.
    COptionValues next = m_options;
    TakeOptionsFromPages(pages, next);
    // A time stamp run has its own fixed items, so the user's metadata selection is put back.
    if (context.timeStamp)
        next.BurnItem = m_options.BurnItem;
    // Compared before m_options is overwritten; afterwards the two would be equal.
    const bool sceneChanged = next.SceneDetect != m_options.SceneDetect;
    m_options = next;
    if (sceneChanged)
        SetBatchSceneThreshold(static_cast<uint32_t>(next.SceneDetect));
    SaveOptions();
    return true;
}

void CKOBUDlg::ChooseBatchDefaultDecoders() { ChooseDefaultDecoders(); }

bool CKOBUDlg::CheckMpeg2Decoder(HWND owner) { return CheckMpeg2DecoderSelected(owner); }
bool CKOBUDlg::CheckAvcDecoder(HWND owner) { return CheckAvcDecoderSelected(owner); }
bool CKOBUDlg::CheckHevcDecoder(HWND owner) { return CheckHevcDecoderSelected(owner); }
bool CKOBUDlg::CheckMpeg4Decoder(HWND owner) { return CheckMpeg4DecoderSelected(owner); }
bool CKOBUDlg::CheckAc3Decoder(HWND owner) { return CheckAc3DecoderSelected(owner); }
bool CKOBUDlg::CheckAacDecoder(HWND owner) { return CheckAacDecoderSelected(owner); }

// Tests only that a path was given when the logo item is ticked; the file itself is not opened
// here.
bool CKOBUDlg::CheckBatchLogoFile(HWND owner)
{
    if (!m_options.BurnLogoIFlag || !m_options.BurnLogoPath.IsEmpty())
        return true;
    MessageBoxWithHelp(1011, owner,
                       "The \"Logo image\" item is selected for burn-in, but a \"Logo image file\" has not yet been "
                       "provided.\r\n\r\nIf you wish to include a logo image in the burn-in, you must select your own "
                       "logo image file in Tools>Options>Burn-In>Appearance",
                       "No logo image file name", MB_ICONERROR);
    return false;
}

// Changes the stored option and the open file's mask together so that they agree, but does not
// save; the caller does that.
void CKOBUDlg::SetBatchSceneThreshold(uint32_t mask)
{
    m_options.SceneDetect = static_cast<int32_t>(mask);
    m_file.SetSceneMask(mask);
}

// The total is fixed at 100, so the batch must pass a percentage.
void CKOBUDlg::SetBatchTaskbarProgress(uint64_t completed)
{
    if (m_pTaskbarList)
        m_pTaskbarList->SetProgressValue(m_hWnd, completed, 100);
}

bool CKOBUDlg::FatalExceptionRaised() const { return g_bCrashFlag != 0; }

// Only forgets the pointer. Without this call the next OnBatchProcess would try to activate a
// window that is gone.
void CKOBUDlg::BatchWindowClosed() { m_pBatchDlg = nullptr; }
