/*
 * Ties check boxes to bits of m_sceneMask through one table: opening the page ticks the box of
 * each set bit, and OK rebuilds the mask from the ticked boxes. KnownBits reads the same table, so
 * a new row reaches all three places.
 */
#include "options/OptSceneDetect.h"

#include "core/window/HelpPages.h"
#include "resources/OptSceneDetectIds.h"

namespace {

struct SceneBox {
    UINT id;
    uint32_t mask;
};

constexpr SceneBox kBoxes[] = {
    {IDC_SCENE_TIMECODE, 0x1},        {IDC_SCENE_USERBITS, 0x2},      {IDC_SCENE_RECDATE, 0x10},
    {IDC_SCENE_SHUTTER, 0x40},        {IDC_SCENE_IRIS, 0x80},         {IDC_SCENE_STABILIZER, 0x100},
    {IDC_SCENE_GAIN, 0x200},          {IDC_SCENE_AEMODE, 0x400},      {IDC_SCENE_WHITEBALANCE, 0x1000},
    {IDC_SCENE_FOCUS, 0x4000},        {IDC_SCENE_AUDIOFREQ, 0x8000},  {IDC_SCENE_AUDIOLOCK, 0x10000},
    {IDC_SCENE_TAPEINDEX, 0x20000},   {IDC_SCENE_DROPPED, 0x40000},
};

} // namespace

BEGIN_MESSAGE_MAP(COptSceneDetect, CPropertyPage)
    ON_MESSAGE(WM_COMMANDHELP, &COptSceneDetect::OnCommandHelp)
END_MESSAGE_MAP()

COptSceneDetect::COptSceneDetect() : CPropertyPage(IDD_OPT_SCENE_DETECT) {}

uint32_t COptSceneDetect::KnownBits()
{
    // The present rows combine to 0x7D7D3, which leaves out 0x4, 0x8 and 0x20, for example.
    uint32_t bits = 0;
    for (const SceneBox& b : kBoxes)
        bits |= b.mask;
    return bits;
}

BOOL COptSceneDetect::OnInitDialog()
{
    m_created = true;
    CPropertyPage::OnInitDialog();
    for (const SceneBox& b : kBoxes)
        CheckDlgButton(static_cast<int>(b.id), (m_sceneMask & b.mask) ? BST_CHECKED : BST_UNCHECKED);
    return TRUE;
}

void COptSceneDetect::OnOK()
{
    if (m_created) {
        // Starts from zero rather than from the old mask. An incoming 0x15 ticks the boxes for 0x1
        // and 0x10, and OK returns 0x11 because 0x4 has no box.
        uint32_t mask = 0;
        for (const SceneBox& b : kBoxes)
            if (IsDlgButtonChecked(static_cast<int>(b.id)) == BST_CHECKED)
                mask |= b.mask;
        m_sceneMask = mask;
    }
    CPropertyPage::OnOK();
}

LRESULT COptSceneDetect::OnCommandHelp(WPARAM, LPARAM)
{
    ShowHelpPage(m_hWnd, "options_scenes.html");
    return TRUE;
}
