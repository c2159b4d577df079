// File > Capture DV and what the capture window asks of the main window.

#include "app/KOBUDlg.h"

#include "capture/CaptureDialog.h"

// Opens a single capture window and serves what it asks of the main window: volume, mute, saving
// options and notice of its closing. m_pCaptureDlg is non-null while that window exists, so a
// second command only brings it forward. CaptureWindowClosed must clear the pointer, or the
// command would use a dead window.
void CKOBUDlg::OnCaptureDv()
{
    if (m_pCaptureDlg) {
        m_pCaptureDlg->SetActiveWindow();
        m_pCaptureDlg->SetForegroundWindow();
        return;
    }
    m_pCaptureDlg = new CCaptureDialog(this, this);
    m_pCaptureDlg->m_pOptions = &m_options;
    m_pCaptureDlg->m_bMuted = m_bMuted;
    m_pCaptureDlg->SetVolumeRange(m_nVolumeMin, m_nVolumeMax, m_sldVolume.GetPos());
    if (!m_pCaptureDlg->Create(CCaptureDialog::kDialogId, CWnd::GetDesktopWindow())) {
        delete m_pCaptureDlg;
        m_pCaptureDlg = nullptr;
        return;
    }
    m_pCaptureDlg->ShowWindow(SW_SHOW);
}

void CKOBUDlg::SetCaptureVolume(int position)
{
    // A disabled slider means the request is dropped, leaving slider and mixer unchanged together.
    if (!m_sldVolume.IsWindowEnabled())
        return;
    m_sldVolume.SetPos(position);
    SetMixerVolume(static_cast<DWORD>(position));
}

void CKOBUDlg::SetCaptureMute(int muted)
{
    if (!m_btnMute.IsWindowEnabled())
        return;
    m_bMuted = muted;
    m_btnMute.SetLit(m_bMuted);
    m_btnMute.Invalidate(FALSE);
    SetMixerMute(static_cast<DWORD>(m_bMuted));
}

void CKOBUDlg::SaveCaptureOptions() { SaveOptions(); }

void CKOBUDlg::CaptureWindowClosed() { m_pCaptureDlg = nullptr; }
