/*
 * Fills the dialog's rich edit control with RTF built when the dialog opens, and opens links
 * clicked in it. OnInitDialog lets the base class attach m_text through DoDataExchange, then
 * streams in the result of MakeAboutText, which puts the bitness and the QuickSync probe's answers
 * into a constant template. A click on a link comes back through the message map to OnLinkNotify,
 * which passes the link's text to the shell.
 */
#include "app/AboutDlg.h"

#include "core/codecs/QuickSyncProbe.h"
#include "resources/ResourceIds.h"
#include "resources/VersionInfo.h"
#include "shell/ShellApi.h"
#include "ui/RichEdit.h"
#include "win32/HostSystem.h"

#include <cstdio>
#include <string>

namespace {

// Bold 12-point name, then the version, copyright and address lines. The version line ends at
// "\par Copy": the bitness and the QuickSync state are put in there.
constexpr char kAboutText[] =
    "{\\rtf1\\uc1\\deff0{\\fonttbl{\\f0\\fswiss\\fcharset0 Segoe UI;}}\\viewkind4\\pard\\sa80\\b\\f0\\fs24 "
    "KOBU Pro 7\\b0\\fs18\\par Version " KOBU_VERSION_TEXT "\\par Copyright \\'a9 2024 the KOBU developers"
    "\\sa0\\par \\par " KOBU_WEB_ADDRESS " }";

} // namespace

BEGIN_MESSAGE_MAP(CAboutDlg, CDialog)
    ON_NOTIFY(EN_LINK, IDC_ABOUT_TEXT, &CAboutDlg::OnLinkNotify)
    ON_WM_PAINT()
END_MESSAGE_MAP()

CAboutDlg::CAboutDlg() : CDialog(IDD_ABOUTBOX) {}

void CAboutDlg::DoDataExchange(CDataExchange* pDX)
{
    CDialog::DoDataExchange(pDX);
    DDX_Control(pDX, IDC_ABOUT_TEXT, m_text);
}

// The checks run from least to most knowledge: a failed probe gives F whatever the other arguments
// hold, and a negative implementation gives X. After that only the low byte counts, so 0x102 is
// treated as 2 and gives Y, or y when partial. The CPU matters only for a low byte of 1 without
// partial.
char CAboutDlg::QuickSyncLetter(HRESULT result, int32_t implementation, bool intelCpu, bool partial)
{
    if (FAILED(result))
        return 'F';
    if (implementation < 0)
        return 'X';
    switch (implementation & 0xFF) {
    case 0: return 'U';
    case 1: return partial ? 'n' : intelCpu ? 'N' : 'Z';
    default: return partial ? 'y' : 'Y';
    }
}

CString CAboutDlg::MakeAboutText()
{
    CString text(kAboutText);
    // The program's own word size: a build for a 64-bit system is a 64-bit program.
    text.Replace("\\par Copy", (" (" + std::to_string(KobuProgramBits()) + " bit)\\par Copy").c_str());
    bool intel = false;
    bool partial = false;
    // These starting values are printed for whatever the probe leaves unset.
    int32_t major = -1;
    int32_t minor = -1;
    int32_t status = 0;
    int32_t implementation = -1;
    const HRESULT hr = QueryQuickSyncSupport(&intel, &major, &minor, &status, &implementation, &partial);
    char line[96];
    std::snprintf(line, sizeof line, " bit), QuickSync: %c/%d/%d.%d/%d", QuickSyncLetter(hr, implementation, intel, partial),
                  implementation, major, minor, status);
    // This must follow the bitness step, which puts the " bit)" searched for here into the text.
    // The new piece starts with the same characters, so the line reads, for example, "(64 bit),
    // QuickSync: Y/2/1.30/0".
    text.Replace(" bit)", line);
    return text;
}

BOOL CAboutDlg::OnInitDialog()
{
    // The base call runs the data exchange that attaches m_text, so it comes before any use of the
    // control.
    CDialog::OnInitDialog();
    // Without ENM_LINK in the mask the control sends no EN_LINK, and OnLinkNotify would not run.
    m_text.SetEventMask(m_text.GetEventMask() | ENM_LINK);
    m_text.SendMessage(EM_AUTOURLDETECT, TRUE, 0);
    m_text.SetRTF(MakeAboutText());
    return TRUE;
}

void CAboutDlg::OnLinkNotify(NMHDR* pNMHDR, LRESULT* pResult)
{
    *pResult = 0;
    const auto* link = reinterpret_cast<const ENLINK*>(pNMHDR);
    if (link->msg == WM_LBUTTONDOWN) {
        // The notification carries only a character range, so the link's text is read by selecting
        // that range; the user's own selection is then put back.
        CHARRANGE saved;
        m_text.GetSel(saved);
        CHARRANGE range = link->chrg;
        m_text.SetSel(range);
        const CString url = m_text.GetSelText();
        m_text.SetSel(saved);
        ShellExecute(m_hWnd, "open", url, nullptr, nullptr, SW_SHOWNORMAL);
        *pResult = 1;
    } else if (link->msg == WM_LBUTTONUP) {
        *pResult = 1;
    }
}

void CAboutDlg::OnPaint()
{
    // Constructing and destroying the paint context validates the window; without it WM_PAINT
    // would keep coming.
    CPaintDC dc(this);
}
