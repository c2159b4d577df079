/*
 * Takes a pasted Mapbox access token in a modal box and hands it on without whitespace. Paste
 * replaces whatever the edit box holds; OK copies the stripped text into m_token before closing,
 * because the edit control is gone once DoModal returns. Cancel skips that copy, so the token
 * stays empty. The Help button and F1 both open the same help page.
 */
#include "options/SetMapToken.h"

#include "core/window/HelpPages.h"
#include "resources/SetMapTokenIds.h"

namespace {
constexpr const char* kHelpPage = "options_display_map.html";
}

BEGIN_MESSAGE_MAP(CSetMapToken, CDialog)
    ON_BN_CLICKED(IDC_MAP_TOKEN_PASTE, &CSetMapToken::OnPaste)
    ON_BN_CLICKED(IDHELP, &CSetMapToken::OnHelpButton)
    ON_WM_HELPINFO()
END_MESSAGE_MAP()

CString StripTokenWhitespace(const CString& text)
{
    std::string out;
    for (char c : std::string(text))
        if (c != ' ' && c != '\r' && c != '\n' && c != '\t')
            out += c;
    return CString(out.c_str());
}

CSetMapToken::CSetMapToken(CWnd* pParent) : CDialog(IDD_SET_MAP_TOKEN, pParent) {}

void CSetMapToken::DoDataExchange(CDataExchange* pDX)
{
    CDialog::DoDataExchange(pDX);
    DDX_Control(pDX, IDC_MAP_TOKEN_COMMENT, m_comment);
    DDX_Control(pDX, IDC_MAP_TOKEN_EDIT, m_edit);
    DDX_Control(pDX, IDOK, m_ok);
}

BOOL CSetMapToken::OnInitDialog()
{
    CDialog::OnInitDialog();
    m_comment.SetWindowText(
        "Click the Paste button to paste your Mapbox Access Token into the box below. Your token will be used to "
        "display map images in the Display Map add-on. Please ensure that the token is exactly correct - an "
        "invalid token will result in 'pink' error tiles being displayed on the map.");
    return TRUE;
}

void CSetMapToken::OnPaste()
{
    // With all the text selected, the paste overwrites it instead of landing at the caret.
    m_edit.SetSel(0, -1);
    m_edit.SendMessage(EM_SCROLLCARET);
    m_edit.Paste();
}

void CSetMapToken::OnOK()
{
    CString text;
    m_edit.GetWindowText(text);
    // The result may be empty; OK closes the box all the same.
    m_token = StripTokenWhitespace(text);
    EndDialog(IDOK);
}

void CSetMapToken::OnHelpButton() { ShowHelpPage(m_hWnd, kHelpPage); }

BOOL CSetMapToken::OnHelpInfo(HELPINFO* info)
{
    if (info && info->iContextType == HELPINFO_WINDOW)
        ShowHelpPage(m_hWnd, kHelpPage);
    return TRUE;
}
