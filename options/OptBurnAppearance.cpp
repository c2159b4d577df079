/*
 * Runs the options page for the look of burned-in text: font, locale, date and time formats,
 * custom text and logo. The opener's setters store values in members, OnInitDialog copies them
 * into the controls, and OnOK copies the controls back. In between, change handlers redraw the
 * previews through a time formatter, a file name template and one shared preview font. Some
 * members, such as the font face and the locale, change as soon as the user picks something, while
 * a browsed logo path waits in a working copy until OK. The m_created flag keeps handlers and OnOK
 * away from controls that have not been set up.
 */
#include "options/OptBurnAppearance.h"

#include "options/PageFieldCheck.h"

#include "core/picture/StillImage.h"
#include "core/text/StatusText.h"
#include "core/window/HelpPages.h"
#include "resources/OptBurnAppearanceIds.h"
#include "ui/CommDlg.h"
#include "win32/Kernel.h"
#include "win32/Locale.h"
#include "win32/MessageBox.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

namespace {

// Shown in a control left out of the list below, so this explanation stays readable while the
// fixed layout greys the rest.
constexpr const char* kComment =
    "These controls allow you to set the font and height of the Burned-in text, and also the locale and format "
    "of the Rec Date and Rec Time items. To use these controls you must have selected the \"Advanced\" Text "
    "Layout in the \"Burn-in\" options, otherwise the text will have a fixed size and format.";

// Every control of the page but the comment.
constexpr UINT kAdvancedControls[] = {
    IDC_BAPP_FONT,         IDC_BAPP_HEIGHT_LABEL,  IDC_BAPP_HEIGHT,       IDC_BAPP_HEIGHT_SPIN,
    IDC_BAPP_HEIGHT_PERCENT, IDC_BAPP_BOLD,        IDC_BAPP_ITALIC,       IDC_BAPP_LOCALE_LABEL,
    IDC_BAPP_LOCALE,       IDC_BAPP_CUSTOM_DATE,   IDC_BAPP_DATE_FORMAT,  IDC_BAPP_DATE_PREVIEW,
    IDC_BAPP_CUSTOM_TIME,  IDC_BAPP_TIME_FORMAT,   IDC_BAPP_TIME_PREVIEW, IDC_BAPP_TEXT_LABEL,
    IDC_BAPP_TEXT,         IDC_BAPP_TEXT_PREVIEW,  IDC_BAPP_LOGO_LABEL,   IDC_BAPP_LOGO_PATH,
    IDC_BAPP_LOGO_BROWSE,  IDC_BAPP_LOGO_TR_LABEL, IDC_BAPP_LOGO_TR,      IDC_BAPP_LOGO_TR_SPIN,
    IDC_BAPP_LOGO_TR_PERCENT, IDC_BAPP_LOGO_H_LABEL, IDC_BAPP_LOGO_H,     IDC_BAPP_LOGO_H_SPIN,
    IDC_BAPP_LOGO_H_PERCENT,
};

constexpr size_t kMaxLogoPath = 260;
// Counts the terminator, so a preview holds up to 255 characters.
constexpr int kPreviewChars = 256;

// The locale list that EnumLocaleProc fills; set just before the enumeration.
CComboBox* s_enumList = nullptr;

// Adds one locale to the list, keyed by its identifier. The callback has no user parameter, hence
// the static list pointer. Returning TRUE keeps the enumeration going, even past a locale that was
// skipped.
BOOL EnumLocaleProc(LPSTR localeString)
{
    // The identifier arrives as hexadecimal text and its last four digits are parsed: "00000409"
    // gives "0409", which is 0x409.
    const size_t len = std::strlen(localeString);
    const char* tail = localeString + (len > 4 ? len - 4 : 0);
    const LCID lcid = static_cast<LCID>(std::strtoul(tail, nullptr, 16));
    char name[128];
    // A locale whose language name cannot be read is left out of the list.
    if (GetLocaleInfo(lcid, LOCALE_SLANGUAGE, name, static_cast<int>(sizeof name)) > 0) {
        const int item = s_enumList->AddString(name);
        // The item data must go to the index AddString returned, because a sorted list may not put
        // the entry last. A negative index means nothing was added.
        if (item >= 0)
            s_enumList->SetItemData(item, lcid);
    }
    return TRUE;
}

// Returns minutes to add to UTC to get local time. Windows defines the bias the other way round
// (UTC = local + bias), so the sum is negated: a bias of -60 with a daylight bias of -60 gives
// +120.
int PreviewUtcOffsetMinutes()
{
    TIME_ZONE_INFORMATION tz{};
    switch (GetTimeZoneInformation(&tz)) {
    case TIME_ZONE_ID_STANDARD: return -(tz.Bias + tz.StandardBias);
    case TIME_ZONE_ID_DAYLIGHT: return -(tz.Bias + tz.DaylightBias);
    default: return -tz.Bias;  // no daylight rules: the zone's own bias
    }
}

int32_t TenthsOf(double value) { return static_cast<int32_t>(std::trunc(std::max(1.0, value) * 10.0 + 0.5)); }

// Each text begins with " - " because OnBrowse appends it straight to its message.
std::string LogoFailureReason(DWORD error)
{
    switch (error) {
    case 1: return " - unknown error returned from image reader";
    case 161: return " - no file pathname was supplied";
    case 222: return " - the file type is not a supported png, gif, jpg or tif file";
    case 267: return " - the pathname supplied is not a file";
    default: return " - " + GetLastErrorText();
    }
}

} // namespace

// While this is null, BrowseForLogoFile goes directly to the classic dialog.
COptBurnAppearance::LogoChooser COptBurnAppearance::s_logoChooser = nullptr;

// The null entry means the page cannot be created dynamically by class, and 0xFFFF marks it as not
// serializable. The base link is what runtime type checks follow.
const CRuntimeClass COptBurnAppearance::classCOptBurnAppearance = {
    "COptBurnAppearance", sizeof(COptBurnAppearance), 0xFFFF, nullptr, &CPropertyPage::classCPropertyPage};
const CRuntimeClass* COptBurnAppearance::GetRuntimeClass() const { return &classCOptBurnAppearance; }

// The height fields have no handler here because the previews are drawn at the size of their own
// controls, whatever height is set.
BEGIN_MESSAGE_MAP(COptBurnAppearance, CPropertyPage)
    ON_MESSAGE(WM_COMMANDHELP, &COptBurnAppearance::OnCommandHelp)
    ON_EN_CHANGE(IDC_BAPP_DATE_FORMAT, &COptBurnAppearance::OnDateFormatChange)
    ON_EN_CHANGE(IDC_BAPP_TIME_FORMAT, &COptBurnAppearance::OnTimeFormatChange)
    ON_EN_CHANGE(IDC_BAPP_TEXT, &COptBurnAppearance::OnTextChange)
    ON_CBN_SELCHANGE(IDC_BAPP_LOCALE, &COptBurnAppearance::OnLocaleChange)
    ON_CBN_SELCHANGE(IDC_BAPP_FONT, &COptBurnAppearance::OnFontChange)
    ON_BN_CLICKED(IDC_BAPP_BOLD, &COptBurnAppearance::OnStyleClicked)
    ON_BN_CLICKED(IDC_BAPP_ITALIC, &COptBurnAppearance::OnStyleClicked)
    ON_BN_CLICKED(IDC_BAPP_CUSTOM_DATE, &COptBurnAppearance::OnCustomDate)
    ON_BN_CLICKED(IDC_BAPP_CUSTOM_TIME, &COptBurnAppearance::OnCustomTime)
    ON_BN_CLICKED(IDC_BAPP_LOGO_BROWSE, &COptBurnAppearance::OnBrowse)
END_MESSAGE_MAP()

COptBurnAppearance::COptBurnAppearance() : CPropertyPage(IDD_OPT_BURN_APPEARANCE), m_lcid(GetUserDefaultLCID()) {}

COptBurnAppearance::~COptBurnAppearance() = default;

// May be called before the page has a window. The flag is then just stored, and OnInitDialog
// applies it.
void COptBurnAppearance::SetAdvancedLayout(BOOL advanced)
{
    m_advanced = advanced ? 1 : 0;
    if (m_hWnd) {
        if (advanced)
            EnableAdvancedControls();
        else
            DisableAdvancedControls();
    }
}

// The format and preview fields also depend on their custom check boxes, so switching to the
// advanced layout does not enable a format that is turned off.
void COptBurnAppearance::EnableAdvancedControls()
{
    for (UINT id : kAdvancedControls) {
        bool on = true;
        if (id == IDC_BAPP_DATE_FORMAT || id == IDC_BAPP_DATE_PREVIEW)
            on = m_customDateOn != 0;
        else if (id == IDC_BAPP_TIME_FORMAT || id == IDC_BAPP_TIME_PREVIEW)
            on = m_customTimeOn != 0;
        // The pointer is used unchecked, so an identifier added to the table must also exist in
        // the dialog template.
        GetDlgItem(id)->EnableWindow(on);
    }
}

void COptBurnAppearance::DisableAdvancedControls()
{
    for (UINT id : kAdvancedControls)
        GetDlgItem(id)->EnableWindow(FALSE);
}

// Height is in tenths of a percent, so 50 means 5.0. In the style, bit 1 is bold and bit 2 is
// italic; other bits are dropped. Call it before the page is created, since the controls are
// loaded once in OnInitDialog. This and GetFont hide the CWnd functions of the same names.
void COptBurnAppearance::SetFont(LPCTSTR face, int32_t height, int32_t style)
{
    m_face = face ? face : "";
    m_height = height;
    m_style = style & 3;
}

void COptBurnAppearance::SetCustomText(LPCTSTR text) { m_customText = text ? text : ""; }

void COptBurnAppearance::SetExamplePath(LPCTSTR path) { m_examplePath = path ? path : ""; }

// Transparency is capped at 99, so 150 is stored as 99. Height is in tenths of a percent and is
// stored as given.
void COptBurnAppearance::SetLogo(LPCTSTR path, uint32_t transparency, int32_t height)
{
    m_logoPath = path ? path : "";
    m_logoTransparency = std::min<uint32_t>(transparency, 99);
    m_logoHeight = height;
}

// Meant to be read after OK: the face follows the font list immediately, whereas height and style
// are updated in OnOK.
void COptBurnAppearance::GetFont(CString* face, int32_t* height, int32_t* style) const
{
    *face = m_face;
    *height = m_height;
    *style = m_style;
}

void COptBurnAppearance::GetLogo(CString* path, uint32_t* transparency, int32_t* height) const
{
    *path = m_logoPath;
    *transparency = m_logoTransparency;
    *height = m_logoHeight;
}

// Attaches the control wrappers and moves no values; those are loaded in OnInitDialog and saved in
// OnOK. The font list is missing here because OnInitDialog subclasses it itself.
void COptBurnAppearance::DoDataExchange(CDataExchange* pDX)
{
    CPropertyPage::DoDataExchange(pDX);
    DDX_Control(pDX, IDC_BAPP_LOCALE, m_localeList);
    DDX_Control(pDX, IDC_BAPP_HEIGHT_SPIN, m_heightSpin);
    DDX_Control(pDX, IDC_BAPP_LOGO_H_SPIN, m_logoHeightSpin);
    DDX_Control(pDX, IDC_BAPP_LOGO_TR_SPIN, m_logoTransparencySpin);
}

BOOL COptBurnAppearance::OnInitDialog()
{
    // Set before the edits are filled, because SetDlgItemText raises a change notification and the
    // handlers ignore it while the flag is false. The formatter and template are prepared next so
    // that those first previews have what they need.
    m_created = true;
    m_formatter.Names().Load(m_lcid);
    m_formatter.SetUtcOffset(PreviewUtcOffsetMinutes());
    m_template.SetPath(m_examplePath);

    m_fontList.SubclassDlgItem(IDC_BAPP_FONT, this);
    // This is the combo's own m_style, unrelated to the page's bold and italic bits.
    m_fontList.m_style = CFontPreviewCombo::NAME_GUI_FONT;
    m_fontList.FillFontList();
    CPropertyPage::OnInitDialog();

    CRect heightEdit;
    GetDlgItem(IDC_BAPP_HEIGHT)->GetClientRect(&heightEdit);
    // Index -1 addresses the combo's selection field, which is given the height of the
    // neighbouring edit's client area.
    m_fontList.SetItemHeight(-1, static_cast<UINT>(heightEdit.Height()));
    // If the stored face is not found, the first entry is selected, but m_face keeps the stored
    // name until the user picks a font or presses OK.
    const int face = m_fontList.FindString(-1, m_face);
    m_fontList.SetCurSel(face >= 0 ? face : 0);

    CheckDlgButton(IDC_BAPP_BOLD, (m_style & 1) ? BST_CHECKED : BST_UNCHECKED);
    CheckDlgButton(IDC_BAPP_ITALIC, (m_style & 2) ? BST_CHECKED : BST_UNCHECKED);
    // Four characters are enough for the largest value, "30.0".
    static_cast<CEdit*>(GetDlgItem(IDC_BAPP_HEIGHT))->SetLimitText(4);
    SetDlgItemText(IDC_BAPP_COMMENT, kComment);

    // One fixed decimal matches the stored tenths: 50 is shown as 5.0.
    m_heightSpin.m_nDecimals = 1;
    m_heightSpin.m_bTrimTrailingZeros = FALSE;
    m_heightSpin.SetRangeAndDelta(1.0, 30.0, 0.1);
    m_heightSpin.SetValue(m_height / 10.0);

    if (m_localeList.GetCount() == 0) {
        // The pointer is needed just during the call, as the enumeration runs its callback before
        // returning.
        s_enumList = &m_localeList;
        EnumSystemLocales(EnumLocaleProc, LCID_SUPPORTED);
        s_enumList = nullptr;
    }
    // Fallback for a locale that is not in the list; the loop replaces it when a match is found.
    m_localeList.SetCurSel(0);
    for (int i = 0; i < m_localeList.GetCount(); ++i) {
        if (static_cast<LCID>(m_localeList.GetItemData(i)) == m_lcid) {
            m_localeList.SetCurSel(i);
            break;
        }
    }

    CheckDlgButton(IDC_BAPP_CUSTOM_DATE, m_customDateOn ? BST_CHECKED : BST_UNCHECKED);
    CheckDlgButton(IDC_BAPP_CUSTOM_TIME, m_customTimeOn ? BST_CHECKED : BST_UNCHECKED);
    // Filling these three edits also produces the first previews, through their change handlers.
    SetDlgItemText(IDC_BAPP_DATE_FORMAT, m_customDateFormat);
    SetDlgItemText(IDC_BAPP_TIME_FORMAT, m_customTimeFormat);
    SetDlgItemText(IDC_BAPP_TEXT, m_customText);
    // Browsing changes the working copy, so cancelling the sheet leaves m_logoPath as it was.
    m_workingLogoPath = m_logoPath;
    SetDlgItemText(IDC_BAPP_LOGO_PATH, m_workingLogoPath);

    static_cast<CEdit*>(GetDlgItem(IDC_BAPP_LOGO_TR))->SetLimitText(2);
    m_logoTransparencySpin.SetRange(0, 99);
    m_logoTransparencySpin.SetPos(static_cast<int>(m_logoTransparency));
    static_cast<CEdit*>(GetDlgItem(IDC_BAPP_LOGO_H))->SetLimitText(4);
    m_logoHeightSpin.m_nDecimals = 1;
    m_logoHeightSpin.m_bTrimTrailingZeros = FALSE;
    m_logoHeightSpin.SetRangeAndDelta(1.0, 99.9, 0.1);
    m_logoHeightSpin.SetValue(m_logoHeight / 10.0);

    RebuildPreviewFont((m_style & 1) != 0, (m_style & 2) != 0);
    UpdatePreviewReadingOrder();
    // Applies a layout choice that may have been made before the window existed.
    if (m_advanced)
        EnableAdvancedControls();
    else
        DisableAdvancedControls();
    return TRUE;
}

// Builds the font shared by the three previews from the date preview's current font. Bold and
// italic are parameters because m_style is not updated until OK.
void COptBurnAppearance::RebuildPreviewFont(bool bold, bool italic)
{
    CWnd* datePreview = GetDlgItem(IDC_BAPP_DATE_PREVIEW);
    LOGFONT lf{};
    if (CFont* templ = datePreview->GetFont())
        templ->GetLogFont(&lf);
    // After the first call the control's current font is m_previewFont itself, so its description
    // must be copied before DeleteObject below.
    const LOGFONT templLf = lf;
    CRect client;
    datePreview->GetClientRect(&client);
    // A positive height is a cell height, so the text fills the preview field.
    lf.lfHeight = client.Height();
    lf.lfWeight = bold ? 700 : 400;
    lf.lfItalic = italic ? 1 : 0;
    m_previewFont.DeleteObject();
    lstrcpyn(lf.lfFaceName, m_face, LF_FACESIZE);
    // If the chosen face cannot be created, Tahoma is tried, then the face the control had before.
    if (!m_previewFont.CreateFontIndirect(&lf)) {
        lstrcpyn(lf.lfFaceName, "Tahoma", LF_FACESIZE);
        if (!m_previewFont.CreateFontIndirect(&lf)) {
            lstrcpyn(lf.lfFaceName, templLf.lfFaceName, LF_FACESIZE);
            m_previewFont.CreateFontIndirect(&lf);
        }
    }
    // The controls do not own the font, so it must outlive them; that is why it is a member.
    for (UINT id : {IDC_BAPP_DATE_PREVIEW, IDC_BAPP_TIME_PREVIEW, IDC_BAPP_TEXT_PREVIEW})
        GetDlgItem(id)->SetFont(&m_previewFont, TRUE);
}

// Mirrors the date and time previews for right-to-left locales. Bit 27 of the fourth 32-bit word
// is bit 123 of the Unicode subset field, which marks right-to-left layout. If the query fails,
// left-to-right is used.
void COptBurnAppearance::UpdatePreviewReadingOrder()
{
    LOCALESIGNATURE sig{};
    bool rtl = false;
    if (GetLocaleInfo(m_lcid, LOCALE_FONTSIGNATURE, reinterpret_cast<LPSTR>(&sig), sizeof sig / sizeof(char)) > 0)
        rtl = (sig.lsUsb[3] >> 27) & 1;
    for (UINT id : {IDC_BAPP_DATE_PREVIEW, IDC_BAPP_TIME_PREVIEW}) {
        CWnd* preview = GetDlgItem(id);
        const bool now = (preview->GetExStyle() & WS_EX_LAYOUTRTL) != 0;
        if (now != rtl)
            preview->ModifyStyleEx(rtl ? 0 : WS_EX_LAYOUTRTL, rtl ? WS_EX_LAYOUTRTL : 0);
    }
}

// Formats the current local time with the text of the given edit, so date and time previews share
// this path.
void COptBurnAppearance::UpdateTimePreview(UINT editId, UINT previewId)
{
    CString format;
    GetDlgItemText(editId, format);
    const time_t now = time(nullptr);
    struct tm local{};
    localtime_r(&now, &local);
    char out[CTimeFormatter::OutputSize];
    // A preview shows at most 255 characters, as the burned-in text does.
    char* end = m_formatter.Expand(format, &local, out, out + std::min<size_t>(sizeof out - 1, kPreviewChars - 1));
    *end = '\0';
    SetDlgItemText(previewId, out);
}

// Also called directly by OnLocaleChange, since new locale names alter the output without any edit
// being touched.
void COptBurnAppearance::OnDateFormatChange()
{
    if (m_created)
        UpdateTimePreview(IDC_BAPP_DATE_FORMAT, IDC_BAPP_DATE_PREVIEW);
}

void COptBurnAppearance::OnTimeFormatChange()
{
    if (m_created)
        UpdateTimePreview(IDC_BAPP_TIME_FORMAT, IDC_BAPP_TIME_PREVIEW);
}

void COptBurnAppearance::OnTextChange()
{
    if (!m_created)
        return;
    CString text;
    GetDlgItemText(IDC_BAPP_TEXT, text);
    char out[kPreviewChars];
    // The limit leaves the last byte of the buffer for the terminator.
    char* end = m_template.Expand(text, out, out + kPreviewChars - 1);
    *end = '\0';
    SetDlgItemText(IDC_BAPP_TEXT_PREVIEW, out);
}

// Takes effect at once, not at OK. The names must be reloaded before the two previews are redrawn,
// or they would still show the former locale.
void COptBurnAppearance::OnLocaleChange()
{
    // With nothing selected the index is -1, which is raised to the first entry.
    const int sel = std::max(m_localeList.GetCurSel(), 0);
    m_lcid = static_cast<LCID>(m_localeList.GetItemData(sel));
    m_formatter.Names().Load(m_lcid);
    UpdatePreviewReadingOrder();
    OnDateFormatChange();
    OnTimeFormatChange();
}

// The face must be stored first, because the rebuild reads it from m_face.
void COptBurnAppearance::OnFontChange()
{
    m_fontList.GetLBText(std::max(m_fontList.GetCurSel(), 0), m_face);
    OnStyleClicked();
}

void COptBurnAppearance::OnStyleClicked()
{
    RebuildPreviewFont(IsDlgButtonChecked(IDC_BAPP_BOLD) == BST_CHECKED,
                       IsDlgButtonChecked(IDC_BAPP_ITALIC) == BST_CHECKED);
}

// The flag is kept current while the page is open because EnableAdvancedControls reads it when the
// layout is switched.
void COptBurnAppearance::OnCustomDate()
{
    m_customDateOn = IsDlgButtonChecked(IDC_BAPP_CUSTOM_DATE) == BST_CHECKED ? 1 : 0;
    const BOOL on = m_customDateOn && m_advanced;
    GetDlgItem(IDC_BAPP_DATE_FORMAT)->EnableWindow(on);
    GetDlgItem(IDC_BAPP_DATE_PREVIEW)->EnableWindow(on);
}

void COptBurnAppearance::OnCustomTime()
{
    m_customTimeOn = IsDlgButtonChecked(IDC_BAPP_CUSTOM_TIME) == BST_CHECKED ? 1 : 0;
    const BOOL on = m_customTimeOn && m_advanced;
    GetDlgItem(IDC_BAPP_TIME_FORMAT)->EnableWindow(on);
    GetDlgItem(IDC_BAPP_TIME_PREVIEW)->EnableWindow(on);
}

// Takes the current path in and hands the choice back through the same argument. Returns false if
// nothing was chosen.
bool COptBurnAppearance::BrowseForLogoFile(CString& path)
{
    const std::string current(static_cast<LPCTSTR>(path));
    const size_t slash = current.find_last_of("\\/");
    // Reduces the path to its file name: "C:\Logos\a.png" gives "a.png".
    const std::string name = slash == std::string::npos ? current : current.substr(slash + 1);
    bool shown = false;
    bool chosen = false;
    // A successful call ends here even when the user cancelled, so a second dialog does not
    // follow.
    if (s_logoChooser && SUCCEEDED(s_logoChooser(m_hWnd, name.c_str(), path, shown, chosen)))
        return chosen;

    // Descriptions and patterns alternate, separated by nulls. The literal's own terminator
    // supplies the second null that ends the list.
    static const char kFilters[] =
        "All files (*.*)\0*.*\0"
        "All supported image files (*.bmp, *.jpg, *.jpeg, *.gif, *.tif, *.tiff, *.png)\0"
        "*.bmp;*.jpg;*.jpeg;*.gif;*.tif;*.tiff;*.png\0"
        "Bitmap files (*.bmp)\0*.bmp\0"
        "JPEG (*.jpg, *.jpeg)\0*.jpg;*.jpeg\0"
        "GIF (*.gif)\0*.gif\0"
        "TIFF (*.tif, *.tiff)\0*.tif;*.tiff\0"
        "PNG (*.png)\0*.png\0";
    char file[512] = {};
    lstrcpyn(file, name.c_str(), static_cast<int>(sizeof file));
    char title[256] = {};
    OPENFILENAME ofn{};
    ofn.lStructSize = sizeof ofn;
    ofn.hwndOwner = m_hWnd;
    ofn.lpstrFilter = kFilters;
    // Filters count from 1, so this preselects the supported image files.
    ofn.nFilterIndex = 2;
    ofn.lpstrFile = file;
    ofn.nMaxFile = 511;
    ofn.lpstrFileTitle = title;
    ofn.nMaxFileTitle = 255;
    ofn.lpstrTitle = "Select Logo Image File";
    ofn.lpstrDefExt = "png";
    // OFN_NOCHANGEDIR keeps browsing from changing the process's current directory.
    ofn.Flags = OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_NOCHANGEDIR | OFN_HIDEREADONLY | OFN_ENABLESIZING;
    if (!GetOpenFileName(&ofn))
        return false;
    path = file;
    return true;
}

// Works on a copy of the path, so a cancelled, overlong or unreadable choice leaves the working
// path and its field alone.
void COptBurnAppearance::OnBrowse()
{
    CString path = m_workingLogoPath;
    if (!BrowseForLogoFile(path))
        return;
    // The stored value and the renderer hold 260 characters: a longer path is refused, not cut.
    if (path.GetLength() > static_cast<int>(kMaxLogoPath)) {
        const std::string text = "The logo image file's pathname is longer than 260 characters\r\n\r\n" + std::string(path);
        MessageBox(text.c_str(), "Error opening logo image file", MB_OK | MB_ICONERROR);
        return;
    }
    // The image is loaded just to prove that the file can be read, then discarded.
    if (CImage* image = LoadImageFile(path)) {
        delete image;
        m_workingLogoPath = path;
        SetDlgItemText(IDC_BAPP_LOGO_PATH, m_workingLogoPath);
        return;
    }
    // Read straight after the failed load, before building the message can overwrite the error
    // code.
    const DWORD error = GetLastError();
    const std::string text =
        "Could not open/read logo image file" + LogoFailureReason(error) + "\r\n\r\n" + std::string(path);
    MessageBox(text.c_str(), "Error opening logo image file", MB_OK | MB_ICONERROR);
}

// Without the guard, a page that was never shown would read controls that do not exist instead of
// keeping the values it was given.
void COptBurnAppearance::OnOK()
{
    if (m_created) {
        m_fontList.GetLBText(std::max(m_fontList.GetCurSel(), 0), m_face);
        m_height = TenthsOf(m_heightSpin.GetValue());
        m_style = (IsDlgButtonChecked(IDC_BAPP_BOLD) == BST_CHECKED ? 1 : 0) |
                  (IsDlgButtonChecked(IDC_BAPP_ITALIC) == BST_CHECKED ? 2 : 0);
        m_lcid = static_cast<LCID>(m_localeList.GetItemData(std::max(m_localeList.GetCurSel(), 0)));
        m_customDateOn = IsDlgButtonChecked(IDC_BAPP_CUSTOM_DATE) == BST_CHECKED ? 1 : 0;
        m_customTimeOn = IsDlgButtonChecked(IDC_BAPP_CUSTOM_TIME) == BST_CHECKED ? 1 : 0;
        GetDlgItemText(IDC_BAPP_DATE_FORMAT, m_customDateFormat);
        GetDlgItemText(IDC_BAPP_TIME_FORMAT, m_customTimeFormat);
        GetDlgItemText(IDC_BAPP_TEXT, m_customText);
        m_logoPath = m_workingLogoPath;
        // The low word holds the position; the high word reports an error.
        m_logoTransparency = LOWORD(m_logoTransparencySpin.GetPos());
        m_logoHeight = TenthsOf(m_logoHeightSpin.GetValue());
    }
    CPropertyPage::OnOK();
}

// Runs when the user leaves the page or presses OK, before OnOK stores anything, so a bad field
// can hold the page open.
BOOL COptBurnAppearance::OnKillActive()
{
    if (!m_created)
        return CPropertyPage::OnKillActive();
    // Zero lies outside the 1.0 to 30.0 range. Left unchecked, TenthsOf would turn it into 10, a
    // height of 1.0 percent that the user never entered.
    if (m_heightSpin.GetValue() == 0.0)
        return RefuseField(*this, IDC_BAPP_HEIGHT, "Text height must be a percentage in the range 1.0 to 30.0");
    if (!SpinFieldValid(*this, IDC_BAPP_LOGO_TR_SPIN, IDC_BAPP_LOGO_TR))
        return RefuseField(*this, IDC_BAPP_LOGO_TR, "Logo image transparency must be a percentage in the range 0 to 99");
    if (m_logoHeightSpin.GetValue() == 0.0)
        return RefuseField(*this, IDC_BAPP_LOGO_H, "Logo image height must be a percentage in the range 1.0 to 99.9");
    return CPropertyPage::OnKillActive();
}

// TRUE reports the help request as handled.
LRESULT COptBurnAppearance::OnCommandHelp(WPARAM, LPARAM)
{
    ShowHelpPage(m_hWnd, "options_burn-in_appearance.html");
    return TRUE;
}
