/*
 * Lets the user store or remove the map token. Setting one runs through the disclaimer, the token
 * dialog, a validity check, the encoding and the profile write, and each step is reached only if
 * the one before it succeeded. The message box callbacks get no object pointer, so the owner
 * window and the hook handle are passed to them in static members that are set only while the
 * disclaimer is open.
 */
#include "options/OptAddonsDisplayMap.h"

#include "core/window/HelpPages.h"
#include "options/MapTokenRecord.h"
#include "options/SetMapToken.h"
#include "resources/OptAddonsDisplayMapIds.h"
#include "win32/MessageBox.h"

#include <string>

namespace {

constexpr char kOptionsSection[] = "Options";
constexpr char kTokenEntry[] = "AoM";
constexpr DWORD kDisplayMapHelpTopic = 1008;

constexpr char kExplanation[] =
    "To use the Display Map add-on you need your own account with Mapbox, which you can create on their web "
    "site. The account provides you with your own Mapbox Public Access Token. To configure Display Map to use "
    "your Access Token, click the \"Set Mapbox Access Token\" button below. Display Map will not work until you "
    "have entered your Access Token here.\n\n"
    "You can also click the \"Clear Tokens\" button to remove any previously stored access tokens.";

constexpr char kDisclaimer[] =
    "Disclaimer: We are not responsible for any fees which you may be charged by Mapbox for map images that are "
    "displayed in KOBU Pro. When you sign up for a Mapbox account, the contract is between Mapbox and yourself, and "
    "you alone are responsible for complying with their terms and conditions and the payment of any fees to them. "
    "Before you decide whether to set up a Mapbox account, be sure to check their Terms and Conditions on their web "
    "site, and details of what fees you are charged if you exceed your free quota. For further details, click the "
    "Help button below.\n\nClick the Agree button only if you understand and agree with the above disclaimer.";

void DeleteStoredToken()
{
    // A null value makes WriteProfileString remove the entry itself, so that no empty text is left
    // behind.
    if (CWinApp* app = AfxGetApp())
        app->WriteProfileString(kOptionsSection, kTokenEntry, nullptr);
}

} // namespace

HWND COptAddonsDisplayMap::s_disclaimerOwner = nullptr;

IMPLEMENT_DYNAMIC(COptAddonsDisplayMap, CPropertyPage)

BEGIN_MESSAGE_MAP(COptAddonsDisplayMap, CPropertyPage)
    ON_BN_CLICKED(IDC_DISPLAY_MAP_SET_TOKEN, &COptAddonsDisplayMap::OnSetToken)
    ON_BN_CLICKED(IDC_DISPLAY_MAP_CLEAR_TOKENS, &COptAddonsDisplayMap::OnClearTokens)
    ON_MESSAGE(WM_COMMANDHELP, &COptAddonsDisplayMap::OnCommandHelp)
END_MESSAGE_MAP()

COptAddonsDisplayMap::COptAddonsDisplayMap() : CPropertyPage(IDD_OPT_ADDONS_DISPLAY_MAP) {}

COptAddonsDisplayMap::~COptAddonsDisplayMap() = default;

void COptAddonsDisplayMap::DoDataExchange(CDataExchange* pDX)
{
    CPropertyPage::DoDataExchange(pDX);
    DDX_Control(pDX, IDC_DISPLAY_MAP_COMMENT, m_comment);
}

BOOL COptAddonsDisplayMap::OnInitDialog()
{
    // The base call runs DoDataExchange, which attaches m_comment; the text can be set only after
    // it.
    CPropertyPage::OnInitDialog();
    m_comment.SetWindowText(kExplanation);
    return TRUE;
}

// Called by the message box when its Help button is pressed. The context id is the one
// ShowDisclaimer put into the box parameters, kDisplayMapHelpTopic.
void COptAddonsDisplayMap::DisclaimerHelp(LPHELPINFO info)
{
    if (info)
        ShowHelpTopic(s_disclaimerOwner, static_cast<DWORD>(info->dwContextId));
}

HHOOK COptAddonsDisplayMap::s_disclaimerHook = nullptr;

// Runs for window activations in this thread while the hook is set. The buttons exist by the time
// the box is activated, so their captions can be replaced; their ids stay IDYES and IDNO, which is
// why the answer is still compared with IDYES.
LRESULT COptAddonsDisplayMap::DisclaimerHook(int code, WPARAM wParam, LPARAM lParam)
{
    if (code == HCBT_ACTIVATE) {
        HWND box = reinterpret_cast<HWND>(wParam);
        ::SetDlgItemText(box, IDYES, "Agree");
        ::SetDlgItemText(box, IDNO, "Disagree");
        // Zero lets the activation go on; any other value would prevent it.
        return 0;
    }
    return CallNextHookEx(s_disclaimerHook, code, wParam, lParam);
}

int COptAddonsDisplayMap::ShowDisclaimer()
{
    MSGBOXPARAMS params{};
    params.cbSize = sizeof params;
    params.hwndOwner = m_hWnd;
    params.lpszText = kDisclaimer;
    params.lpszCaption = "Disclaimer";
    // MB_DEFBUTTON2 makes the second button, Disagree, the default, so pressing Enter at once does
    // not agree.
    params.dwStyle = MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2 | MB_HELP;
    params.dwContextHelpId = kDisplayMapHelpTopic;
    params.lpfnMsgBoxCallback = DisclaimerHelp;
    // Must be set before the box opens, as DisclaimerHelp can be called at any time while it is
    // shown.
    s_disclaimerOwner = m_hWnd;
    // Yes and No become Agree and Disagree when the box is activated.
    s_disclaimerHook = SetWindowsHookEx(WH_CBT, DisclaimerHook, nullptr, GetCurrentThreadId());
    const int answer = MessageBoxIndirect(&params);
    // The box is modal, so it is closed by now. Removing the hook at once keeps later message
    // boxes from having their Yes and No renamed. If the hook could not be set, the box shows Yes
    // and No and the answer works the same.
    if (s_disclaimerHook)
        UnhookWindowsHookEx(s_disclaimerHook);
    s_disclaimerHook = nullptr;
    s_disclaimerOwner = nullptr;
    return answer;
}

void COptAddonsDisplayMap::OnSetToken()
{
    // Any answer but IDYES, including the 0 of a box that could not be shown, also removes a token
    // stored earlier, so none stays in use without agreement.
    if (ShowDisclaimer() != IDYES) {
        DeleteStoredToken();
        return;
    }
    CSetMapToken dialog(this);
    // Cancelling here, unlike disagreeing above, leaves an earlier token in place.
    if (dialog.DoModal() != IDOK)
        return;
    const std::string token = dialog.GetToken().GetString();
    if (!MapTokenLooksValid(token)) {
        MessageBox("The Access Token seems to be invalid.", "Invalid Token", MB_ICONSTOP | MB_OK);
        return;
    }
    // The record is bound to the current user's name, so it has to be decoded with the same
    // MapTokenUserName bytes.
    const std::string record = EncodeMapTokenRecord(token, MapTokenUserName());
    // Empty text means that the cipher could not be set up or gave no bytes. Nothing is written
    // and an earlier record stays.
    if (record.empty()) {
        MessageBox("Randomizer failed.", "Error", MB_ICONSTOP | MB_OK);
        return;
    }
    CWinApp* app = AfxGetApp();
    if (!app || !app->WriteProfileString(kOptionsSection, kTokenEntry, record.c_str())) {
        // Saying it was stored when it was not would leave Display Map failing without a reason.
        MessageBox("The Access Token could not be stored.", "Error", MB_ICONSTOP | MB_OK);
        return;
    }
    MessageBox("The Access Token has been stored.", "Token Stored", MB_ICONINFORMATION | MB_OK);
}

// Needs neither the disclaimer nor a confirmation; the entry is removed before the message
// appears.
void COptAddonsDisplayMap::OnClearTokens()
{
    DeleteStoredToken();
    MessageBox("The Access Tokens have been cleared.", "Tokens Cleared", MB_ICONINFORMATION | MB_OK);
}

LRESULT COptAddonsDisplayMap::OnCommandHelp(WPARAM, LPARAM)
{
    // TRUE below marks the help request as handled.
    ShowHelpPage(m_hWnd, "options_display_map.html");
    return TRUE;
}
