// CKOBUDlg: the player's keyboard and the system menu's About item.
//
// A dialog's keys would only move the focus between its controls; here the accelerator table
// comes first, then a fixed map of transport, image and map keys, each sent as the command of its
// menu item, and every other key goes the dialog's way.

#include "app/KOBUDlg.h"

#include "app/KeyMap.h"
#include "core/graph/PlayGraph.h"
#include "resources/ResourceIds.h"

namespace {

bool Held(int vk) { return ::GetKeyState(vk) < 0; }

} // namespace

BOOL CKOBUDlg::PreTranslateMessage(MSG* pMsg)
{
    CWnd* main = AfxGetMainWnd();
    const HWND mainWindow = main && main->GetSafeHwnd() ? main->GetSafeHwnd() : m_hWnd;
    const bool mainEnabled = ::IsWindowEnabled(mainWindow);

    if (pMsg->message >= WM_KEYFIRST && pMsg->message <= WM_KEYLAST && m_hAccel && mainEnabled &&
        ::TranslateAccelerator(m_hWnd, m_hAccel, pMsg))
        return TRUE;

    switch (pMsg->message) {
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN: {
        if (!mainEnabled)
            return TRUE;
        const UINT vk = static_cast<UINT>(pMsg->wParam);
        const bool ctrl = Held(VK_CONTROL);
        const bool shift = Held(VK_SHIFT);
        const bool turns = Player() && Player()->TurnsPicture();
        if (turns && ctrl && shift && Held(VK_MENU) && (vk == VK_LEFT || vk == VK_RIGHT)) {
            RotateVideo(vk == VK_LEFT ? 270 : 90);
            LayoutControls();
            return TRUE;
        }
        const KeyMapEntry* entry = FindKey(vk, ctrl, shift);
        if (!entry) {
            if (IsMappedKey(vk))
                return TRUE;
            break;
        }
        const bool allowed = entry->condition == KeyCondition::None ||
                             (entry->condition == KeyCondition::GraphReady && GraphReady()) ||
                             (entry->condition == KeyCondition::GraphOpen && GraphOpen()) ||
                             (entry->condition == KeyCondition::GpsPlayerOpen && GpsPlayerOpen());
        if (allowed)
            SendMessage(WM_COMMAND, MAKEWPARAM(entry->command, 0), 0);
        return TRUE;
    }
    case WM_KEYUP:
    case WM_SYSKEYUP:
        if (!mainEnabled || (pMsg->wParam >= VK_LEFT && pMsg->wParam <= VK_DOWN))
            return TRUE;
        break;
    default:
        break;
    }
    return CDialog::PreTranslateMessage(pMsg);
}

void CKOBUDlg::OnSysCommand(UINT nID, LPARAM lParam)
{
    // The About item, and the ids beside it, taken as 16-bit numbers.
    const UINT id = nID & 0xFFFF;
    if (id >= IDM_ABOUTBOX && id <= 0x001F) {
        OnAbout();
        return;
    }
    CDialog::OnSysCommand(nID, lParam);
}
