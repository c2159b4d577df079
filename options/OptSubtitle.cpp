#include "options/OptSubtitle.h"

#include "core/window/HelpPages.h"
#include "resources/OptSubtitleIds.h"

IMPLEMENT_DYNAMIC(COptSubtitle, CPropertyPage)

BEGIN_MESSAGE_MAP(COptSubtitle, CPropertyPage)
    ON_MESSAGE(WM_COMMANDHELP, &COptSubtitle::OnCommandHelp)
END_MESSAGE_MAP()

COptSubtitle::COptSubtitle() : CPropertyPage(IDD_OPT_SUBTITLE) {}

COptSubtitle::~COptSubtitle() = default;

void COptSubtitle::DoDataExchange(CDataExchange* pDX) { CPropertyPage::DoDataExchange(pDX); }

BOOL COptSubtitle::OnInitDialog()
{
    m_initialised = TRUE;
    CPropertyPage::OnInitDialog();
    const int button = m_subtitleFormat >= 0 && m_subtitleFormat <= 5 ? IDC_SUBTITLE_ALL_METADATA + m_subtitleFormat
                                                                       : IDC_SUBTITLE_TIME_THEN_DATE;
    CheckRadioButton(IDC_SUBTITLE_ALL_METADATA, IDC_SUBTITLE_WITH_GEOTAGGING, button);
    return TRUE;
}

void COptSubtitle::OnOK()
{
    if (!m_initialised)
        return;
    m_subtitleFormat = IsDlgButtonChecked(IDC_SUBTITLE_ALL_METADATA)      ? 0
                       : IsDlgButtonChecked(IDC_SUBTITLE_DATE_ABOVE_TIME) ? 1
                       : IsDlgButtonChecked(IDC_SUBTITLE_TIME_ABOVE_DATE) ? 2
                       : IsDlgButtonChecked(IDC_SUBTITLE_DATE_THEN_TIME)  ? 3
                       : IsDlgButtonChecked(IDC_SUBTITLE_TIME_THEN_DATE)  ? 4
                                                                          : 5;
}

LRESULT COptSubtitle::OnCommandHelp(WPARAM, LPARAM)
{
    ShowHelpPage(m_hWnd, "options_export_subtitles.html");
    return TRUE;
}
