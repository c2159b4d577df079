// CKOBUDlg: the end of a worker-thread tool (WM_MODIFY_COMPLETE, wParam non-zero: failed): the
// first occupied slot's tool is ended, its output kept or removed and the outcome reported.

#include "app/KOBUDlg.h"

#include "core/window/ProgressWnd.h"

LRESULT CKOBUDlg::OnModifyComplete(WPARAM wParam, LPARAM)
{
    if (EndModify(wParam))
        return 0;
    if (m_tools[int32_t(ProgressToolSlot::Export)]) {
        const bool failed = wParam != 0;
        if (!failed && m_pProgressWnd)
            m_pProgressWnd->SetPos(100);
        StopProgressTimer();
        DeleteProgressWindow();
        EndExport(failed);
        return 0;
    }
    if (m_tools[int32_t(ProgressToolSlot::AspectFix)]) {
        const bool failed = wParam != 0;
        if (!failed && m_pProgressWnd)
            m_pProgressWnd->SetPos(100);
        StopProgressTimer();
        DeleteProgressWindow();
        EndAspectFix(failed);
    }
    return 0;
}
