#include "capture/CaptureDialog.h"

void CCaptureDialog::SetMute(int muted)
{
    if (muted == m_bMuted)
        return;
    m_bMuted = muted;
    if (m_hWnd)
        InvalidateRect(nullptr, FALSE);
}
