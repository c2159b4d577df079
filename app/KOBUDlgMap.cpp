// CKOBUDlg and the map window: the opened recording and its panel's GPS fixes go to the window
// while it exists, and the window tells when it goes.

#include "app/KOBUDlg.h"

#include "app/ExportSettingsHandOver.h"
#include "avchd/AVCPlayGraph.h"
#include "mp4/MP4PlayGraph.h"
#include "mpegps/PSPlayGraph.h"
#include "mpegps/PSVideoMetaTrans.h"
#include "propsmap/MapDialog.h"

namespace {

// The panel of the open graph posts its fixes to the window (none: it stops).
void FeedPanelFixes(CAVCPlayGraph* avchd, CPSPlayGraph* ps, CMP4PlayGraph* mp4, HWND window)
{
    if (avchd && avchd->Panel())
        avchd->Panel()->SetNotifyWindow(window);
    else if (ps && ps->Panel())
        ps->Panel()->SetNotifyWindow(window);
    else if (mp4 && mp4->Panel())
        mp4->Panel()->SetNotifyWindow(window);
}

} // namespace

void CKOBUDlg::HandFileToMap()
{
    if (!m_pMapDlg || !MapGraphOpen())
        return;
    // Only an MP4/MOV file can hold a single location.
    m_pMapDlg->ShowVideoFile(m_szFilePath.c_str(), m_nFileType, m_bHasGps != 0,
                             m_pMp4Graph && m_bGpsLocationOnly);
    FeedPanelFixes(m_pAvchdGraph, m_pPsGraph, m_pMp4Graph, m_pMapDlg->GetSafeHwnd());
}

void CKOBUDlg::DetachMapWindow()
{
    FeedPanelFixes(m_pAvchdGraph, m_pPsGraph, m_pMp4Graph, nullptr);
    m_pMapDlg = nullptr;
}

void CKOBUDlg::OpenBrowserMap(CWnd*)
{
    OnBrowserMap();
}

MetaExportSettings CKOBUDlg::TrackExportSettings(int32_t family)
{
    return MetaExportSettingsFromOptions(m_options, MetaExportKind::GpsTrack, family);
}
