/*
 * Brings the caller's settings into range, shows them, and reads them back on OK into the same
 * public members. SetGeneralOptions must run before the page is created, because only OnInitDialog
 * copies the members into the controls. The century threshold is checked when the user leaves the
 * page, and the JPEG slider keeps a number beside it up to date while it moves. m_initialised
 * keeps OnOK from reading controls that do not exist.
 */
#include "options/OptGeneral.h"

#include "core/window/HelpPages.h"
#include "options/CheckEditText.h"
#include "resources/OptGeneralIds.h"

#include <algorithm>
#include <cstdio>

IMPLEMENT_DYNAMIC(COptGeneral, CPropertyPage)

BEGIN_MESSAGE_MAP(COptGeneral, CPropertyPage)
    ON_WM_HSCROLL()
    ON_MESSAGE(WM_COMMANDHELP, &COptGeneral::OnCommandHelp)
END_MESSAGE_MAP()

COptGeneral::COptGeneral() : CPropertyPage(IDD_OPT_GENERAL) {}

COptGeneral::~COptGeneral() = default;

// Examples: a date format of 4 becomes 1, a threshold of 1970 becomes 70, and a quality of 120
// becomes 100.
void COptGeneral::SetGeneralOptions(int dateFormat, int centuryThreshold, int timeFormat, int dropNotation,
                                    BOOL frameProgress, BOOL decimalLocations, BOOL imperialDistances,
                                    BOOL showGeotagging, BOOL rememberWindow, int jpegQuality)
{
    m_dateFormat = dateFormat >= 1 && dateFormat <= 3 ? dateFormat : 1;
    // A negative stored threshold would show as 0 and come back changed without the user asking.
    m_centuryThreshold = std::max(centuryThreshold % 100, 0);
    m_time12Hour = timeFormat == 2;
    // The cast turns a negative number into a very large one, so a single comparison catches both
    // sides: -1 and 2 both become 0.
    m_dropNotation = static_cast<unsigned>(dropNotation) > 1 ? 0 : dropNotation;
    // Comparing with 0 gives exactly 0 or 1. Storing the BOOL directly in a BYTE would keep only
    // its low eight bits and turn 256 into FALSE.
    m_frameProgress = frameProgress != 0;
    m_decimalLocations = decimalLocations != 0;
    m_imperialDistances = imperialDistances != 0;
    m_showGeotagging = showGeotagging != 0;
    m_rememberWindow = rememberWindow != 0;
    m_jpegQuality = std::clamp(jpegQuality, 0, 100);
}

void COptGeneral::DoDataExchange(CDataExchange* pDX)
{
    CPropertyPage::DoDataExchange(pDX);
    DDX_Control(pDX, IDC_GEN_CENTURY_EDIT, m_centuryEdit);
    DDX_Control(pDX, IDC_GEN_CENTURY_SPIN, m_centurySpin);
    DDX_Control(pDX, IDC_GEN_JPEG_SLIDER, m_jpegSlider);
    DDX_Control(pDX, IDC_GEN_JPEG_VALUE, m_jpegValue);
}

BOOL COptGeneral::OnInitDialog()
{
    m_initialised = TRUE;
    // The base call runs DoDataExchange, which attaches the control members. Using m_centuryEdit
    // or the others before it would act on no window.
    CPropertyPage::OnInitDialog();

    m_centuryEdit.SetLimitText(2);
    m_centurySpin.SetRange(0, 99);
    m_centurySpin.SetPos(m_centuryThreshold);

    // The button ids of each group must be consecutive, since CheckRadioButton clears the whole
    // range between the first and the last.
    CheckRadioButton(IDC_GEN_DATE_DMY, IDC_GEN_DATE_YMD,
                     m_dateFormat == 2 ? IDC_GEN_DATE_MDY : m_dateFormat == 3 ? IDC_GEN_DATE_YMD : IDC_GEN_DATE_DMY);
    CheckRadioButton(IDC_GEN_DROP_COLONS, IDC_GEN_DROP_SEMICOLONS,
                     m_dropNotation == 1 ? IDC_GEN_DROP_SEMICOLONS : IDC_GEN_DROP_COLONS);

    CheckDlgButton(IDC_GEN_TIME_12H, m_time12Hour ? BST_CHECKED : BST_UNCHECKED);
    CheckDlgButton(IDC_GEN_FRAME_PROGRESS, m_frameProgress ? BST_CHECKED : BST_UNCHECKED);
    CheckDlgButton(IDC_GEN_GEOTAG_SHOW, m_showGeotagging ? BST_CHECKED : BST_UNCHECKED);
    CheckDlgButton(IDC_GEN_GEOTAG_DECIMAL, m_decimalLocations ? BST_CHECKED : BST_UNCHECKED);
    CheckDlgButton(IDC_GEN_GEOTAG_IMPERIAL, m_imperialDistances ? BST_CHECKED : BST_UNCHECKED);
    CheckDlgButton(IDC_GEN_REMEMBER_WINDOW, m_rememberWindow ? BST_CHECKED : BST_UNCHECKED);

    m_jpegSlider.SetRange(0, 100);
    m_jpegSlider.SetPos(m_jpegQuality);
    // A slider does not write its value into its buddy window; it only places it, here with FALSE
    // on the right or below. ShowQuality therefore writes the number, also this first time.
    m_jpegSlider.SetBuddy(&m_jpegValue, FALSE);
    ShowQuality(m_jpegQuality);
    return TRUE;
}

void COptGeneral::ShowQuality(int quality)
{
    // Sixteen characters hold any 32-bit int: the longest, -2147483648, takes eleven and the
    // terminator.
    char text[16];
    std::snprintf(text, sizeof text, "%d", quality);
    m_jpegValue.SetWindowText(text);
}

// Returning FALSE keeps the page active, so the sheet neither changes page nor closes with a bad
// threshold.
BOOL COptGeneral::OnKillActive()
{
    BOOL error = FALSE;
    const int pos = m_centurySpin.GetPos32(&error);
    // A failed read is recorded as 0x10000, a bit above the low word. CheckEditText gets the
    // result by pointer and can change it before the test.
    LRESULT result = error ? 0x10000 : pos;
    CheckEditText(&m_centuryEdit, &result);
    // Any bit above the low 16 means refusal: 45 passes, while 0x10000 and any negative number do
    // not.
    if (result & ~LRESULT{0xFFFF}) {
        ShowBadEditValue(&m_centuryEdit, "Threshold year must be in the range 0 to 99");
        return FALSE;
    }
    return CPropertyPage::OnKillActive();
}

void COptGeneral::OnOK()
{
    if (!m_initialised)
        return;
    // With neither of the two tested buttons checked the format is 3.
    m_dateFormat = IsDlgButtonChecked(IDC_GEN_DATE_MDY) ? 2 : IsDlgButtonChecked(IDC_GEN_DATE_DMY) ? 1 : 3;
    m_dropNotation = IsDlgButtonChecked(IDC_GEN_DROP_COLONS) ? 0 : 1;
    m_centuryThreshold = m_centurySpin.GetPos32();
    m_time12Hour = IsDlgButtonChecked(IDC_GEN_TIME_12H) == BST_CHECKED;
    m_frameProgress = IsDlgButtonChecked(IDC_GEN_FRAME_PROGRESS) == BST_CHECKED;
    m_showGeotagging = IsDlgButtonChecked(IDC_GEN_GEOTAG_SHOW) == BST_CHECKED;
    m_decimalLocations = IsDlgButtonChecked(IDC_GEN_GEOTAG_DECIMAL) == BST_CHECKED;
    m_imperialDistances = IsDlgButtonChecked(IDC_GEN_GEOTAG_IMPERIAL) == BST_CHECKED;
    m_rememberWindow = IsDlgButtonChecked(IDC_GEN_REMEMBER_WINDOW) == BST_CHECKED;
    m_jpegQuality = m_jpegSlider.GetPos();
}

// The slider reports through the scroll message of its parent, with itself as the bar; a window's
// own scroll bar gives null. The position is read from the slider because pos is 0 for
// TB_ENDTRACK. TB_THUMBTRACK covers dragging, and TB_ENDTRACK the end of any movement, including
// by keyboard.
void COptGeneral::OnHScroll(UINT code, UINT pos, CScrollBar* bar)
{
    if (bar && bar->GetDlgCtrlID() == IDC_GEN_JPEG_SLIDER && (code == TB_THUMBTRACK || code == TB_ENDTRACK))
        ShowQuality(m_jpegSlider.GetPos());
    CPropertyPage::OnHScroll(code, pos, bar);
}

LRESULT COptGeneral::OnCommandHelp(WPARAM, LPARAM)
{
    ShowHelpPage(m_hWnd, "options_general.html");
    return TRUE;
}
