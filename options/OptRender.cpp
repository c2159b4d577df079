/*
 * Turns the renderer, rotation and aspect ratio members into button states when the page opens and
 * back into member values on OK. Each time the page becomes active it tests whether madVR can be
 * created, shows the result in the caption of the rotation box and keeps it in m_madVrDetected.
 * Ticking that box then raises a warning if madVR was found and the opener has set
 * m_quickSyncChosen. The wording of the warning depends on whether the LAV video decoder is
 * registered.
 */
#include "options/OptRender.h"

#include "core/base/RegistryQueries.h"
#include "core/window/HelpPages.h"
#include "decoders/DecoderSelectDialog.h"
#include "dshow/base/DShow.h"
#include "resources/OptRenderIds.h"
#include "shell/ShellApi.h"

#include <string>

const char kLavFiltersDownloadUrl[] = "https://github.com/Nevcairiel/LAVFilters/releases";

namespace {

constexpr CLSID kMadVrRenderer{0xE1A8B82A, 0x32CE, 0x4B0D, {0xBE, 0x0D, 0xAA, 0x68, 0xC7, 0x72, 0xE4, 0x23}};
constexpr char kLavVideoKey[] = "CLSID\\{EE30215D-164F-4A92-A4EB-9D4C13390F9F}";
constexpr DWORD kVideoDecodersHelpTopic = 1007;

constexpr char kMadVrWarning[] =
    "There is a known issue on SOME computers when using the madVR renderer with the Intel video decoders.\r\n\r\n"
    "You have an Intel video decoder selected in Tools>Options>Video\u00A0Decoders. So when you are playing portrait "
    "video files, if you notice any erratic behaviour, freezing, or distorted image, then we recommend that you "
    "change the selected AVC/H.264 and MPEG-2 video decoders in Tools>Options>Video\u00A0Decoders to the \"LAV Video "
    "Decoder\" which works better with the madVR renderer.";

// Begins with an empty line because it is appended to kMadVrWarning, and ends with the question
// that the Yes and No buttons answer.
constexpr char kLavOffer[] =
    "\r\n\r\nThe \"LAV Video Decoder\" is included in the third-party \"LAV Filters\" package, a popular and well "
    "respected set of decoders that can be installed on your computer and works well with most video software "
    "including KOBU Pro. For more information, click the Help button below.\r\n\r\nIf you do wish to install LAV "
    "Filters, click the Yes button below which will open your default web browser and display its web site where you "
    "can read about and download it if you wish. We have no connection to that third-party software, so "
    "installation is entirely at your own risk - as with ANY software that you download from the internet, ensure "
    "that you virus-scan it before installing it.\r\n\r\nDo you wish to go to the LAV Filters web site ?";

constexpr char kMadVrWarningCaption[] = "Warning: madVR used with Intel video decoders";

// Judges by registration alone: the decoder's class key must be readable and have a non-empty
// default value. The decoder itself is not loaded.
bool LavVideoInstalled()
{
    std::string name;
    return SUCCEEDED(ReadRegDefaultValue(kLavVideoKey, name)) && !name.empty();
}

} // namespace

IMPLEMENT_DYNAMIC(COptRender, CPropertyPage)

BEGIN_MESSAGE_MAP(COptRender, CPropertyPage)
    ON_BN_CLICKED(IDC_RENDER_FORCE_RATIO, &COptRender::OnForceRatio)
    ON_BN_CLICKED(IDC_RENDER_ROTATION, &COptRender::OnRotation)
    ON_MESSAGE(WM_COMMANDHELP, &COptRender::OnCommandHelp)
END_MESSAGE_MAP()

COptRender::COptRender() : CPropertyPage(IDD_OPT_RENDER) {}

COptRender::~COptRender() = default;

void COptRender::DoDataExchange(CDataExchange* pDX) { CPropertyPage::DoDataExchange(pDX); }

BOOL COptRender::OnInitDialog()
{
    // Tells OnOK that the controls exist and may be read.
    m_initialised = TRUE;
    CPropertyPage::OnInitDialog();

    // A value outside 1 to 4 selects EVR. A stored 0, for example, shows as EVR and comes back
    // from OnOK as 5.
    const int button = m_renderer == 1   ? IDC_RENDER_VMR7_WINDOWLESS
                       : m_renderer == 2 ? IDC_RENDER_VMR9_WINDOWLESS
                       : m_renderer == 3 ? IDC_RENDER_VMR7_WINDOWED
                       : m_renderer == 4 ? IDC_RENDER_VMR9_WINDOWED
                                         : IDC_RENDER_EVR;
    CheckRadioButton(IDC_RENDER_VMR9_WINDOWLESS, IDC_RENDER_EVR, button);
    // The opener supplies the availability of these renderers through the members; only madVR is
    // tested by the page itself.
    if (!m_vmr7Available) {
        GetDlgItem(IDC_RENDER_VMR7_WINDOWLESS)->EnableWindow(FALSE);
        GetDlgItem(IDC_RENDER_VMR7_WINDOWED)->EnableWindow(FALSE);
    }
    if (!m_vmr9Available) {
        GetDlgItem(IDC_RENDER_VMR9_WINDOWLESS)->EnableWindow(FALSE);
        GetDlgItem(IDC_RENDER_VMR9_WINDOWED)->EnableWindow(FALSE);
    }
    if (!m_evrAvailable)
        GetDlgItem(IDC_RENDER_EVR)->EnableWindow(FALSE);

    CheckDlgButton(IDC_RENDER_ROTATION, m_rotationRenderer ? BST_CHECKED : BST_UNCHECKED);
    // Keeps the plain caption from the dialog template. OnSetActive runs later and builds its text
    // from this copy, so the status line does not pile up when the user returns to the page.
    GetDlgItemText(IDC_RENDER_ROTATION, m_rotationCaption);

    // The ratio buttons lie inside the renderers' id range: set them after the renderer choice.
    CheckDlgButton(IDC_RENDER_FORCE_RATIO, m_forceRatio ? BST_CHECKED : BST_UNCHECKED);
    // Any value other than 2 shows as 4:3, matching OnOK, which writes either 2 or 1.
    CheckDlgButton(IDC_RENDER_RATIO_16_9, m_forcedRatio == 2 ? BST_CHECKED : BST_UNCHECKED);
    CheckDlgButton(IDC_RENDER_RATIO_4_3, m_forcedRatio == 2 ? BST_UNCHECKED : BST_CHECKED);
    EnableRatioButtons(m_forceRatio);
    return TRUE;
}

// Greys the buttons without clearing them, so the chosen ratio survives switching the forcing off
// and on again.
void COptRender::EnableRatioButtons(BOOL enable)
{
    GetDlgItem(IDC_RENDER_RATIO_16_9)->EnableWindow(enable);
    GetDlgItem(IDC_RENDER_RATIO_4_3)->EnableWindow(enable);
}

BOOL COptRender::OnSetActive()
{
    IBaseFilter* madVr = nullptr;
    // Creating the filter shows that it really loads, which a registry entry alone would not. COM
    // must be initialised on this thread, otherwise the call fails and madVR counts as not
    // detected.
    const HRESULT hr = CoCreateInstance(kMadVrRenderer, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                                        reinterpret_cast<void**>(&madVr));
    m_madVrDetected = SUCCEEDED(hr) && madVr;
    // Only the yes or no result is kept, so the test instance is released at once.
    if (madVr)
        madVr->Release();
    SetDlgItemText(IDC_RENDER_ROTATION, m_rotationCaption +
                                            (m_madVrDetected ? "\r\n(renderer: madVR)" : "\r\n(none detected, setting ignored)"));
    return CPropertyPage::OnSetActive();
}

void COptRender::OnForceRatio() { EnableRatioButtons(IsDlgButtonChecked(IDC_RENDER_FORCE_RATIO) == BST_CHECKED); }

// Warns only at the moment the box becomes ticked, and the box stays ticked whatever the user
// answers. It relies on m_madVrDetected from the last OnSetActive.
void COptRender::OnRotation()
{
    if (IsDlgButtonChecked(IDC_RENDER_ROTATION) != BST_CHECKED || !m_madVrDetected || !m_quickSyncChosen)
        return;
    // With the decoder already registered, advice to select it is enough and no download is
    // offered.
    if (LavVideoInstalled()) {
        MessageBox(kMadVrWarning, kMadVrWarningCaption, MB_ICONEXCLAMATION | MB_OK);
        return;
    }
    const std::string text = std::string(kMadVrWarning) + kLavOffer;
    // No is the default button, so pressing Enter by habit does not open the browser.
    if (ShowDecoderMessage(this, kVideoDecodersHelpTopic, text.c_str(), kMadVrWarningCaption,
                           MB_ICONEXCLAMATION | MB_YESNO | MB_DEFBUTTON2) == IDYES)
        ShellExecute(m_hWnd, "open", kLavFiltersDownloadUrl, nullptr, nullptr, SW_SHOWNORMAL);
}

void COptRender::OnOK()
{
    // Without controls to read, the members keep the values the opener gave them.
    if (!m_initialised)
        return;
    // These codes must match the mapping in OnInitDialog. EVR is the remaining case and needs no
    // test.
    m_renderer = IsDlgButtonChecked(IDC_RENDER_VMR7_WINDOWLESS)   ? 1
                 : IsDlgButtonChecked(IDC_RENDER_VMR9_WINDOWLESS) ? 2
                 : IsDlgButtonChecked(IDC_RENDER_VMR7_WINDOWED)   ? 3
                 : IsDlgButtonChecked(IDC_RENDER_VMR9_WINDOWED)   ? 4
                                                                  : 5;
    m_rotationRenderer = IsDlgButtonChecked(IDC_RENDER_ROTATION) == BST_CHECKED;
    m_forceRatio = IsDlgButtonChecked(IDC_RENDER_FORCE_RATIO) == BST_CHECKED;
    // Stored even when the ratio is not forced, so m_forceRatio has to be consulted before this
    // value is used.
    m_forcedRatio = IsDlgButtonChecked(IDC_RENDER_RATIO_16_9) == BST_CHECKED ? 2 : 1;
}

LRESULT COptRender::OnCommandHelp(WPARAM, LPARAM)
{
    ShowHelpPage(m_hWnd, "options_rendering.html");
    return TRUE;
}
