// CKOBUDlg: Play > Next Scene and Previous Scene on DV files: the first use scans the file for
// scene changes under a "Processing" window (a cancel keeps the position), draws a tick on the seek
// slider for each scene and jumps to the next or the previous one.

#include "app/KOBUDlg.h"

#include "core/text/StatusText.h"
#include "core/window/ProgressWnd.h"
#include "dv/DVPlayerGraph.h"
#include "families/FamilyTable.h"

void CKOBUDlg::OnNextScene() { StepScene(true); }
void CKOBUDlg::OnPreviousScene() { StepScene(false); }

void CKOBUDlg::StepScene(bool forward)
{
    const bool dv = FileTypeCan(m_nFileType, kCanDvFrames);
    CDVPlayerGraph* player = DvPlayer();
    if (!dv || !player || !player->HasRenderer() || !m_bGraphReady)
        return;
    OAFilterState state = State_Paused;
    const bool wasRunning = ReadGraphState(&state) && state == State_Running;
    if (wasRunning)
        Pause();
    if (!m_file.GetFileHandle()) {
        if (!m_file.Open(m_szFilePath.c_str(), false) || !m_file.BuildFrameIndex()) {
            // The file model's record says why an index failed; never the system's text for "no error".
            const DWORD error = ::GetLastError();
            const std::string record = m_file.GetFailureText();
            const std::string why = error != 0 || record.empty() ? FailureReasonText(error) : record;
            MessageBox(("Unable to index the AVI file\n\n" + why).c_str(), "Error!", MB_ICONERROR);
        }
    }
    bool scanned = m_file.IsScanDone();
    if (!scanned) {
        m_pProgressWnd = new CProgressWnd(this, "Processing");
        m_pProgressWnd->BeginModal();
        m_pProgressWnd->SetRange(0, 100);
        m_pProgressWnd->SetText("Scanning for scene changes ...");
        scanned = m_file.ScanWithProgress(m_pProgressWnd);
        DeleteProgressWindow();
        if (scanned)
            UpdateSceneTicks();
    }
    player = DvPlayer();
    if (scanned && player) {
        int64_t frame = 0, target = 0;
        if (SUCCEEDED(player->GetCurrentFrame(&frame)) &&
            (forward ? m_file.GetNextSceneStart(frame, &target) : m_file.GetPrevSceneStart(frame, &target))) {
            player->SeekFrame(target);
            m_sldSeek.SetPosition(target);
        }
    }
    if (wasRunning)
        Play();
}

void CKOBUDlg::UpdateSceneTicks()
{
    const int64_t frames = m_file.GetFrameCount();
    m_sldSeek.ClearTics();
    if (frames > 0) {
        for (int64_t scene : m_file.GetSceneSet())
            m_sldSeek.SetTic(int(scene * 65535 / frames));
    }
    m_sldSeek.Invalidate();
}
