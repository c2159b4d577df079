// CKOBUDlg: Tools > Direct File Processing: the three burn-in commands applied to the open DV file
// itself. The player lets go of the file, the engine writes a new version beside it that takes its
// place only when complete, and the completion reopens the file and rebuilds the player.

#include "app/KOBUDlg.h"

#include "core/text/StatusText.h"
#include "families/FamilyTable.h"

#include <cstdio>

void CKOBUDlg::OnDirectBurnInTimeStamp() { BurnInDirect(true, false); }
void CKOBUDlg::OnDirectBurnInNewTimeStamp() { BurnInDirect(true, true); }
void CKOBUDlg::OnDirectBurnInMetadata() { BurnInDirect(false, false); }

void CKOBUDlg::BurnInDirect(bool timeStamp, bool newTimeStamp)
{
    if (!FileTypeCan(m_nFileType, kCanDvModify))
        return;
    const char* menu = !timeStamp      ? "Tools>Burn-In\u00A0Metadata"
                       : newTimeStamp ? "Tools>Burn-In\u00A0New\u00A0Time\u00A0Stamp"
                                      : "Tools>Burn-In\u00A0Time\u00A0Stamp";
    char warning[1536];
    std::snprintf(warning, sizeof warning,
                  "WARNING: You are about to make changes to the media file that you have open in KOBU Pro. No output "
                  "file will be created because the changes are made directly to the input file. This can be useful "
                  "if you are very short of disk space, but it is more risky!\n\nIf you proceed then the operation "
                  "can NOT be undone. Also there is a risk that a power/hardware glitch may leave the file in a "
                  "corrupt state.\n\nIt is safer instead to use the menu %s which will create a separate output file "
                  "and leave the input file unchanged.\n\nAre you SURE you wish to make changes to the INPUT file ?",
                  menu);
    if (MessageBox(warning, "Make Direct Changes to Input File ?", MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) !=
        IDYES) {
        MessageBox("Operation Cancelled", "Cancelled", MB_ICONHAND);
        return;
    }
    int64_t baseTime = 0;
    if (newTimeStamp && !AskNewTimeStamp(baseTime))
        return;
    if (!ConfirmBurnInSettings(timeStamp, true))
        return;
    const uint32_t items = BurnInItems(timeStamp);
    char text[1536];
    std::snprintf(text, sizeof text,
                  timeStamp ? "Burning-in Timestamp to the input File ...\n%s" : "Burning-in the input file ...\n%s",
                  m_szFilePath.c_str());
    if ((items & 0x30u) && !ConfirmAdjustedDateTime())
        return;
    if (!CheckLogoFileNameSet(nullptr))
        return;

    // Its new version takes the file's place: a file the user may not replace is refused first.
    if (!KobuMayReplaceFile(m_szFilePath.c_str())) {
        ShowLastErrorBox(m_hWnd, "Unable to Write to input file");
        return;
    }
    SuspendDvPlayer();
    if (!m_file.Reopen(m_szFilePath.c_str(), true)) {
        ShowLastErrorBox(m_hWnd, "Unable to Write to input file");
        RestoreDvPlayer();
        return;
    }
    if (!StartDvBurnIn(std::string(), items, baseTime, timeStamp ? "Time Stamping" : "Burning-in", text))
        RestoreDvPlayer();
}

void CKOBUDlg::RestoreDvPlayer()
{
    PumpPaintMessages();
    CWaitCursor wait;
    if (m_file.Reopen(m_szFilePath.c_str(), false))
        RebuildDvPlayer();
}
