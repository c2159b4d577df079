// CKOBUDlg: a popup of the main menu about to open, and the hidden Engineering Settings item that
// support asks users to reach with Shift held.

#include "app/KOBUDlg.h"

#include "app/EngineeringSettings.h"
#include "resources/ResourceIds.h"

namespace {

// The Tools submenu: the popup of the menu bar that holds Tools > Options.
CMenu* ToolsMenu(CMenu& bar)
{
    for (UINT i = 0; i < bar.GetMenuItemCount(); ++i)
        if (CMenu* sub = bar.GetSubMenu(int(i)))
            for (UINT j = 0; j < sub->GetMenuItemCount(); ++j)
                if (sub->GetMenuItemID(int(j)) == ID_TOOLS_OPTIONS)
                    return sub;
    return nullptr;
}

} // namespace

void CKOBUDlg::OnInitMenuPopup(CMenu* popup, UINT, BOOL)
{
    UpdateMenuCommandUI(popup);
    if (GetKeyState(VK_SHIFT) >= 0) {
        m_menu.DeleteMenu(ID_TOOLS_ENGINEERING_SETTINGS, MF_BYCOMMAND);
        return;
    }
    if (CMenu* tools = ToolsMenu(m_menu)) {
        const UINT count = tools->GetMenuItemCount();
        if (count == 0 || tools->GetMenuItemID(int(count - 1)) != ID_TOOLS_ENGINEERING_SETTINGS)
            tools->AppendMenu(MF_STRING, ID_TOOLS_ENGINEERING_SETTINGS, "Engineering Settings...");
    }
}

void CKOBUDlg::UpdateMenuCommandUI(CMenu* menu)
{
    if (!menu)
        return;
    CCmdUI state;
    state.m_pMenu = menu;
    state.m_nIndexMax = menu->GetMenuItemCount();
    for (state.m_nIndex = 0; state.m_nIndex < state.m_nIndexMax; ++state.m_nIndex) {
        if (CMenu* sub = menu->GetSubMenu(int(state.m_nIndex))) {
            UpdateMenuCommandUI(sub);
            continue;
        }
        state.m_nID = menu->GetMenuItemID(int(state.m_nIndex));
        if (state.m_nID != 0)
            state.DoUpdate(this, FALSE);
    }
}

void CKOBUDlg::OnEngineeringSettings()
{
    CEngineeringSettings dialog(this);
    dialog.DoModal();
}
