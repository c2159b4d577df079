/*
 * Hook procedures for the Windows file dialogs: they centre the dialog and, for splitting and
 * capturing, handle an extra reel name field. The name travels through two globals: g_strReelName
 * fills the field when the dialog opens, and g_strChosenReelName holds the trimmed entry once a
 * file is accepted. After a cancel it still has its earlier value.
 */
#include "app/common/FileDialogHooks.h"

#include "resources/ResourceIds.h"

CString g_strReelName;
CString g_strChosenReelName;

namespace {

constexpr int kReelNameLength = 38;

} // namespace

void CenterWindowInWorkArea(HWND hwnd)
{
    RECT rc;
    if (!GetWindowRect(hwnd, &rc))
        return;
    const int w = rc.right - rc.left, h = rc.bottom - rc.top;
    const int sx = GetSystemMetrics(SM_CXSCREEN), sy = GetSystemMetrics(SM_CYSCREEN);
    HDC dc = GetDC(hwnd);
    const int hx = GetDeviceCaps(dc, HORZRES), hy = GetDeviceCaps(dc, VERTRES);
    ReleaseDC(hwnd, dc);
    // On a screen 1920 wide, a window of 800 goes to 560; one of 2000 would get -40 and is put at
    // 0, so its left edge stays visible.
    int x = (sx - w) / 2;
    if (x < 0)
        x = 0;
    else if (x + w > hx)
        x = hx - w;
    int y = (sy - h) / 2;
    if (y < 0)
        y = 0;
    else if (y + h > hy)
        y = hy - h;
    SetWindowPos(hwnd, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
}

UINT_PTR CALLBACK FileDialogCenterHook(HWND hdlg, UINT uiMsg, WPARAM, LPARAM lParam)
{
    // The hook receives a child dialog; its parent is the file dialog itself.
    if (uiMsg == WM_NOTIFY && reinterpret_cast<NMHDR*>(lParam)->code == CDN_INITDONE)
        CenterWindowInWorkArea(GetParent(hdlg));
    return 0;
}

namespace {

UINT_PTR ReelNameDialogHook(HWND hdlg, UINT uiMsg, LPARAM lParam, const char* okLabel)
{
    if (uiMsg != WM_NOTIFY)
        return 0;
    switch (reinterpret_cast<NMHDR*>(lParam)->code) {
    case CDN_INITDONE:
        CenterWindowInWorkArea(GetParent(hdlg));
        SetDlgItemText(hdlg, IDC_REEL_NAME, g_strReelName);
        SendDlgItemMessage(hdlg, IDC_REEL_NAME, EM_LIMITTEXT, kReelNameLength, 0);
        SendMessage(GetParent(hdlg), CDM_SETCONTROLTEXT, IDOK, reinterpret_cast<LPARAM>(okLabel));
        break;
    case CDN_FILEOK: {
        // One byte more than the field's limit, for the terminating null.
        char text[kReelNameLength + 1] = {};
        GetDlgItemText(hdlg, IDC_REEL_NAME, text, sizeof text);
        CString reel(text);
        reel.Trim();
        g_strChosenReelName = reel;
        break;
    }
    default:
        break;
    }
    // Zero leaves the message to the dialog's default handling, so CDN_FILEOK accepts the file.
    return 0;
}

} // namespace

UINT_PTR CALLBACK SplitFileDialogHook(HWND hdlg, UINT uiMsg, WPARAM, LPARAM lParam)
{
    return ReelNameDialogHook(hdlg, uiMsg, lParam, "&Split");
}

UINT_PTR CALLBACK CaptureFileDialogHook(HWND hdlg, UINT uiMsg, WPARAM, LPARAM lParam)
{
    return ReelNameDialogHook(hdlg, uiMsg, lParam, "&Set File");
}
