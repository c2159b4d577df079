// Tools > Options and the writer of every option value.

#include "KOBUDlg.h"

#include "OptionsChange.h"
#include "OptionsHandOver.h"
#include "options/OptionsPageSet.h"
#include "options/OptionsSheet.h"

namespace {

OpenGraphKind OpenGraphOf(const CKOBUDlg& dlg)
{
    if (dlg.m_pDvGraph) return OpenGraphKind::Dv;
    if (dlg.m_pHdvGraph) return OpenGraphKind::Hdv;
    if (dlg.m_pAvchdGraph) return OpenGraphKind::Avchd;
    if (dlg.m_pPsGraph) return OpenGraphKind::MpegPs;
    if (dlg.m_pMp4Graph) return OpenGraphKind::Mp4;
    return OpenGraphKind::None;
}

} // namespace

void CKOBUDlg::OnOptions()
{
    m_bOptionsOpen = 1;
    {
        COptionsSheet sheet("Options");
        COptionsPages pages(PageSetFor(OptionsOpener::MainOptions));
        pages.Prepare(sheet);
        HandOptionsToPages(m_options, OptionsHandOverContext{m_nRenderers}, pages);
        if (sheet.DoModal() == IDOK)
            TakeBackOptions(pages);
    }
    m_bOptionsOpen = 0;
}

OptionsChange CKOBUDlg::TakeBackOptions(const COptionsPages& pages)
{
    COptionValues next = m_options;
    TakeOptionsFromPages(pages, next);
    const OptionsChange change = DecideOptionsChange(OpenGraphOf(*this), m_options, next);
    m_options = next;
    SaveOptions();
    return change;
}

void CKOBUDlg::SaveOptions()
{
    if (m_nOsMode == 0) {
        m_options.BurnAviResize = false;
        m_options.BurnMpgResize = false;
    }
    SaveOptionValues(GetSafeHwnd(), m_options);
}
