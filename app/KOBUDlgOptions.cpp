// Tools > Options and the writer of every option value.

#include "KOBUDlg.h"

#include "OptionsChange.h"
#include "OptionsHandOver.h"
#include "options/OptionsPageSet.h"
#include "options/OptionsSheet.h"

namespace {

// The open player's file type; none without a player.
int32_t OpenGraphOf(const CKOBUDlg& dlg) { return dlg.GraphOpen() ? dlg.m_nFileType : VideoFileNone; }

} // namespace

void CKOBUDlg::OnOptions()
{
    // The flag covers the whole life of the sheet and its pages: the inner block destroys both
    // before the flag is cleared.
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

// Shows the pages that belong to one tool and returns true only after OK. The values then go
// straight into m_options and are saved without DecideOptionsChange, so the open player is neither
// rebuilt nor recued here. On cancel m_options keeps its values.
bool CKOBUDlg::ConfirmSettings(OptionsOpener opener)
{
    const OptionsPageSet set = PageSetFor(opener);
    COptionsSheet sheet(set.caption);
    COptionsPages pages(set);
    pages.Prepare(sheet);
    HandOptionsToPages(m_options, OptionsHandOverContext{m_nRenderers}, pages);
    if (sheet.DoModal() != IDOK)
        return false;
    TakeOptionsFromPages(pages, m_options);
    SaveOptions();
    return true;
}

OptionsChange CKOBUDlg::TakeBackOptions(const COptionsPages& pages)
{
    // The pages write into a copy, because the decision below needs the old and the new values
    // side by side.
    COptionValues next = m_options;
    TakeOptionsFromPages(pages, next);
    const OptionsChange change = DecideOptionsChange(OpenGraphOf(*this), m_options, next);
    // Compared before m_options is overwritten; afterwards the two would be equal and a new mask
    // would never reach the file.
    if (next.SceneDetect != m_options.SceneDetect)
        m_file.SetSceneMask(static_cast<uint32_t>(next.SceneDetect));
    const int32_t previousRenderer = m_options.Renderer;
    m_options = next;
    m_file.SetCenturyPivot(m_options.CentThresh);
    m_file.SetTimeShift(m_options.MsTAdj, m_options.MsTAdjYe, m_options.MsTAdjMo, m_options.MsTAdjDa,
                        m_options.MsTAdjHo, m_options.MsTAdjMi, m_options.MsTAdjSe);
    // Comes before the save because a failed renderer change puts previousRenderer back into
    // m_options, and that restored value is the one to store.
    ApplyOptionsChange(change, previousRenderer);
    SaveOptions();
    return change;
}

void CKOBUDlg::ApplyOptionsChange(const OptionsChange& change, int32_t previousRenderer)
{
    if (change.rebuildDvGraph && DvPlayer()) {
        CWaitCursor wait;
        SuspendDvPlayer();
        RebuildDvPlayer();
    }
    // A renderer change takes precedence over a recue: with both set only ChangeRenderer runs,
    // even when it fails.
    if (change.changeRenderer) {
        CWaitCursor wait;
        if (!ChangeRenderer(m_options.Renderer)) {
            m_options.Renderer = previousRenderer;
            MessageBox("The selected renderer and the third-party video decoder could not find a mutually agreeable "
                       "media type. This effectively means that the renderer and the video decoder are not able to "
                       "work together.\n\nThe renderer has therefore been set back to the original selection in "
                       "Tools>Options>Rendering.",
                       "Failed to change renderer", MB_ICONEXCLAMATION);
        }
    } else if (change.recue) {
        CWaitCursor wait;
        ApplyDisplayOptions();
    }
}

void CKOBUDlg::SaveOptions()
{
    // Clears both flags in m_options itself, not in a copy, so the running program and the stored
    // values agree.
    if (m_nOsMode == 0) {
        m_options.BurnAviResize = false;
        m_options.BurnMpgResize = false;
    }
    SaveOptionValues(GetSafeHwnd(), m_options);
}
