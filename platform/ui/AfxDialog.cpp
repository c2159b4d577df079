// CDialog (modal and modeless, from the dialog tables of resources/) and the dialog data exchange.

#include "ui/AfxWin.h"
#include "ui/UiInternal.h"

#include <cerrno>
#include <cfloat>
#include <cstdlib>
#include <cstring>
#include <string>

namespace kobu::afx {
// While UpdateData runs, the notifications of the dialog's controls reach no handler.
HWND& LockoutNotifyWindow()
{
    // One slot for each thread. UpdateData sets it to its own window and puts the previous value
    // back, so an exchange started inside another leaves the outer one's window in place.
    thread_local HWND window = nullptr;
    return window;
}
} // namespace kobu::afx

// ---------------------------------------------------------------------------------------------
// Dialog windows

namespace {

// Set while a modeless dialog is made: such a window (the capture window) places itself, from its
// stored placement wherever that is; only modal ones and the main window are centred.
thread_local bool t_placesItself = false;

// A dialog that its initialisation left hidden and where the template put it, and that is modal
// (its owner disabled) or has no owner, opens centred over its owner, or on the screen.
void CentreAfterInit(HWND hWnd, const RECT& before)
{
    const auto style = static_cast<DWORD>(::GetWindowLong(hWnd, GWL_STYLE));
    // DoModal clears WS_VISIBLE in its template copy, so a visible window here was shown by its
    // own initialisation and is left where it is.
    if (t_placesItself || (style & (WS_VISIBLE | WS_CHILD)))
        return;
    RECT now;
    ::GetWindowRect(hWnd, &now);
    // A changed corner means OnInitDialog placed the window itself, and centring would undo that.
    if (now.left != before.left || now.top != before.top)
        return;
    HWND owner = ::GetWindow(hWnd, GW_OWNER);
    // DoModal disables the owner before it makes the dialog, so an enabled owner tells that this
    // one is not modal.
    if (owner && ::IsWindowEnabled(owner))
        return;
    CWnd::FromHandle(hWnd)->CenterWindow();
}

} // namespace

// The procedure given to every dialog made by CreateDlgIndirect. It acts on WM_INITDIALOG alone
// and answers FALSE to the rest, which leaves them to the system's default dialog handling.
INT_PTR AfxDlgProc(HWND hWnd, UINT message, WPARAM, LPARAM)
{
    if (message == WM_INITDIALOG) {
        auto* dlg = dynamic_cast<CDialog*>(CWnd::FromHandlePermanent(hWnd));
        if (!dlg)
            return TRUE;
        // Taken before OnInitDialog, so that CentreAfterInit can tell whether the handler moved
        // the window.
        RECT before;
        ::GetWindowRect(hWnd, &before);
        const BOOL focus = dlg->OnInitDialog();
        // OnInitDialog may have destroyed the window.
        if (::IsWindow(hWnd))
            CentreAfterInit(hWnd, before);
        // TRUE lets the system put the focus on the default control; FALSE means the handler has
        // set it.
        return focus;
    }
    return FALSE;
}

BOOL CWnd::CreateDlgIndirect(const KobuDialogTemplate* lpDialogTemplate, CWnd* pParentWnd)
{
    if (!lpDialogTemplate)
        return FALSE;
    // WM_INITDIALOG arrives while the create call is still running, and AfxDlgProc looks the
    // object up by its handle. The hook ties this object to the window early enough for that.
    AfxHookWindowCreate(this);
    HWND hWnd = ::CreateDialogIndirectParam(AfxGetInstanceHandle(), lpDialogTemplate, pParentWnd->GetSafeHwnd(),
                                            &AfxDlgProc, 0);
    // False here means that no window took up the hook. No destruction will follow to trigger
    // PostNcDestroy, so it is called directly.
    if (!AfxUnhookWindowCreate())
        PostNcDestroy();
    // The call can fail after the window was attached to this object; what is left of it is
    // removed.
    if (!hWnd && ::IsWindow(m_hWnd))
        DestroyWindow();
    return hWnd != nullptr;
}

// Runs DoDataExchange in one direction: TRUE moves control contents into the members, FALSE the
// members into the controls. A field that is refused throws CUserException, which ends the
// exchange at that point and makes the result FALSE. Fields handled earlier in the same pass keep
// their new values.
BOOL CWnd::UpdateData(BOOL bSaveAndValidate)
{
    CDataExchange dx(this, bSaveAndValidate);
    HWND& lockout = kobu::afx::LockoutNotifyWindow();
    const HWND saved = lockout;
    lockout = m_hWnd;
    BOOL ok = FALSE;
    try {
        DoDataExchange(&dx);
        ok = TRUE;
    } catch (CUserException* e) {
        // MFC exceptions are thrown as pointers to heap objects and are released with Delete. The
        // user has already seen the message by now when a DDX or DDV check refused the input.
        e->Delete();
    }
    lockout = saved;
    return ok;
}

void CWnd::DoDataExchange(CDataExchange*) {}

void AfxThrowUserException() { throw new CUserException; }

CDialog::CDialog() = default;

CDialog::CDialog(UINT nIDTemplate, CWnd* pParentWnd)
    : m_lpszTemplateName(MAKEINTRESOURCE(nIDTemplate)), m_pParentWnd(pParentWnd), m_nIDHelp(nIDTemplate)
{
}

CDialog::CDialog(LPCTSTR lpszTemplateName, CWnd* pParentWnd) : m_lpszTemplateName(lpszTemplateName), m_pParentWnd(pParentWnd)
{
    // A numeric template name doubles as the help id. A text name leaves m_nIDHelp at its initial
    // value.
    if (IS_INTRESOURCE(lpszTemplateName))
        m_nIDHelp = static_cast<UINT>(reinterpret_cast<UINT_PTR>(lpszTemplateName));
}

const KobuDialogTemplate* CDialog::Template() const
{
    // A template set directly wins over the name, so after Create or InitModalIndirect has stored
    // one, DoModal uses it without a lookup.
    if (m_lpDialogTemplate)
        return m_lpDialogTemplate;
    return m_lpszTemplateName ? KobuFindDialog(m_lpszTemplateName) : nullptr;
}

BOOL CDialog::Create(UINT nIDTemplate, CWnd* pParentWnd) { return Create(MAKEINTRESOURCE(nIDTemplate), pParentWnd); }

BOOL CDialog::Create(LPCTSTR lpszTemplateName, CWnd* pParentWnd)
{
    m_lpszTemplateName = lpszTemplateName;
    // A help id that is already set is kept.
    if (IS_INTRESOURCE(lpszTemplateName) && m_nIDHelp == 0)
        m_nIDHelp = static_cast<UINT>(reinterpret_cast<UINT_PTR>(lpszTemplateName));
    // An unknown name gives a null template, which CreateDlgIndirect turns into FALSE.
    return CreateIndirect(KobuFindDialog(lpszTemplateName), pParentWnd);
}

BOOL CDialog::CreateIndirect(const KobuDialogTemplate* lpDialogTemplate, CWnd* pParentWnd)
{
    if (!pParentWnd)
        pParentWnd = AfxGetMainWnd();
    m_lpDialogTemplate = lpDialogTemplate;
    // The former value comes back afterwards, because a dialog can make another one from its
    // OnInitDialog and the outer creation is then still running.
    const bool outer = t_placesItself;
    t_placesItself = true;
    const BOOL made = CreateDlgIndirect(lpDialogTemplate, pParentWnd);
    t_placesItself = outer;
    return made;
}

BOOL CDialog::InitModalIndirect(const KobuDialogTemplate* lpDialogTemplate, CWnd* pParentWnd)
{
    // Only the pointer is stored, so the template must live until DoModal has used it.
    m_lpDialogTemplate = lpDialogTemplate;
    m_pParentWnd = pParentWnd;
    return TRUE;
}

// Finds the window that DoModal will disable. The search ends at a top-level window, since
// disabling a child alone would leave the rest of its frame open to input.
HWND CDialog::PreModal()
{
    AfxUnhookWindowCreate();
    HWND owner = m_pParentWnd->GetSafeHwnd();
    const bool explicitOwner = owner != nullptr;
    if (!owner)
        owner = AfxGetMainWnd()->GetSafeHwnd();
    if (owner)
        owner = ::GetAncestor(owner, GA_ROOT);
    // With no parent given, the popup last used over the main window becomes the owner, so the new
    // dialog opens above it and not behind it.
    if (owner && !explicitOwner)
        owner = ::GetLastActivePopup(owner);
    m_hWndTop = owner;
    return owner;
}

void CDialog::PostModal()
{
    AfxUnhookWindowCreate();
    Detach();
    m_hWndTop = nullptr;
}

// Modal behaviour is built from a modeless creation and a message loop of its own: disable the
// owner, create hidden, loop until EndDialog, hide, enable the owner, then destroy. The result is
// -1 if there is no template or the window cannot be made.
INT_PTR CDialog::DoModal()
{
    const KobuDialogTemplate* t = Template();
    if (!t)
        return -1;
    // The template may be shared, so the style is changed in a copy. The window stays hidden until
    // the loop shows it once idle, which gives CentreAfterInit the chance to move it unseen.
    KobuDialogTemplate hidden = *t;
    hidden.style &= ~WS_VISIBLE;
    HWND hWndParent = PreModal();
    bool enableParent = false;
    if (hWndParent && hWndParent != ::GetDesktopWindow() && ::IsWindowEnabled(hWndParent)) {
        ::EnableWindow(hWndParent, FALSE);
        // Noted only when this call did the disabling. An owner that was already disabled, by an
        // outer modal dialog for example, stays disabled afterwards.
        enableParent = true;
    }
    m_nModalResult = -1;
    // Set before the creation, because OnInitDialog may already call EndDialog. That clears the
    // flag, and the loop below is then skipped.
    m_nFlags |= WF_CONTINUEMODAL;
    const bool outer = t_placesItself;
    // A modal dialog opened while a modeless one is being made must still be centred.
    t_placesItself = false;
    const BOOL made = CreateDlgIndirect(&hidden, CWnd::FromHandle(hWndParent));
    t_placesItself = outer;
    if (made) {
        if (m_nFlags & WF_CONTINUEMODAL)
            RunModalLoop(MLF_SHOWONIDLE);
        if (m_hWnd)
            ::SetWindowPos(m_hWnd, nullptr, 0, 0, 0, 0, SWP_HIDEWINDOW | SWP_NOSIZE | SWP_NOMOVE | SWP_NOACTIVATE | SWP_NOZORDER);
    }
    m_nFlags &= ~WF_CONTINUEMODAL;
    // The owner is enabled before the dialog is destroyed. In the other order Windows finds the
    // owner disabled when the active dialog goes, and activates some other window.
    if (enableParent && ::IsWindow(hWndParent))
        ::EnableWindow(hWndParent, TRUE);
    // Activation returns to the owner only if the dialog held it or nobody does; another active
    // window of this thread keeps it.
    if (hWndParent && ::IsWindow(hWndParent) && (!m_hWnd || ::GetActiveWindow() == m_hWnd || !::GetActiveWindow()))
        ::SetActiveWindow(hWndParent);
    if (m_hWnd)
        DestroyWindow();
    PostModal();
    return m_nModalResult;
}

void CDialog::EndDialog(int nResult)
{
    // Ends the loop in DoModal and records the result. It also covers a call from OnInitDialog,
    // when the loop has not begun and only WF_CONTINUEMODAL is set.
    if (m_nFlags & (WF_MODALLOOP | WF_CONTINUEMODAL))
        EndModalLoop(nResult);
    ::EndDialog(m_hWnd, nResult);
}

// Loads the controls from the members. If that fails, for instance because DDX_Control found no
// control, the dialog ends with -1 instead of opening half filled. An override should call this
// first if it needs controls attached by DDX_Control.
BOOL CDialog::OnInitDialog()
{
    if (!UpdateData(FALSE)) {
        EndDialog(-1);
        return FALSE;
    }
    return TRUE;
}

// Refused input leaves the dialog open, with the focus where CDataExchange::Fail put it. OnCancel
// makes no exchange, so the members keep their values.
void CDialog::OnOK()
{
    if (!UpdateData(TRUE))
        return;
    EndDialog(IDOK);
}

void CDialog::OnCancel() { EndDialog(IDCANCEL); }

// Default hands the message on to the dialog's own procedure, and so to AfxDlgProc, which calls
// OnInitDialog.
LRESULT CDialog::HandleInitDialog(WPARAM, LPARAM) { return Default(); }

LRESULT CDialog::OnCommandHelp(WPARAM, LPARAM) { return FALSE; }

BOOL CDialog::PreTranslateMessage(MSG* pMsg)
{
    if (CWnd::PreTranslateMessage(pMsg))
        return TRUE;
    // Escape in a multiline edit is turned into the Cancel command here, before IsDialogMessage
    // passes the key to the edit.
    if (pMsg->message == WM_KEYDOWN && (pMsg->wParam == VK_ESCAPE || pMsg->wParam == VK_CANCEL) &&
        (::GetWindowLong(pMsg->hwnd, GWL_STYLE) & ES_MULTILINE)) {
        char cls[16] = {};
        ::GetClassName(pMsg->hwnd, cls, sizeof cls);
        // The style bit alone is not enough, since its meaning depends on the window class: 4 is
        // ES_MULTILINE for an edit but BS_RADIOBUTTON for a button.
        if (std::strcmp(cls, "Edit") == 0) {
            HWND cancel = ::GetDlgItem(m_hWnd, IDCANCEL);
            // A disabled Cancel button blocks the shortcut; a dialog with no such button still
            // gets the command.
            if (!cancel || ::IsWindowEnabled(cancel)) {
                SendMessage(WM_COMMAND, IDCANCEL, 0);
                return TRUE;
            }
        }
    }
    // Only keyboard and mouse messages go to IsDialogMessage. Others get FALSE and are dispatched
    // in the normal way.
    const bool input = (pMsg->message >= WM_KEYFIRST && pMsg->message <= WM_KEYLAST) ||
                       (pMsg->message >= WM_MOUSEFIRST && pMsg->message <= WM_MOUSELAST);
    if (!input || !m_hWnd)
        return FALSE;
    return ::IsDialogMessage(m_hWnd, pMsg);
}

BOOL CDialog::OnCmdMsg(UINT nID, int nCode, void* pExtra, AFX_CMDHANDLERINFO* pHandlerInfo)
{
    if (CWnd::OnCmdMsg(nID, nCode, pExtra, pHandlerInfo))
        return TRUE;
    // CN_UPDATE_COMMAND_UI is -1 seen as unsigned, so the code is converted before the comparison.
    const auto code = static_cast<UINT>(nCode);
    // Control notifications stop at the dialog. Ids from 0xF000 up are the range of the system
    // commands and are not routed either.
    if ((code != CN_COMMAND && code != CN_UPDATE_COMMAND_UI) || nID == 0 || nID >= 0xF000)
        return FALSE;
    // The last chance of a command goes to the thread (the application).
    if (CWinThread* thread = AfxGetThread())
        return thread->OnCmdMsg(nID, nCode, pExtra, pHandlerInfo);
    return FALSE;
}

BEGIN_MESSAGE_MAP(CDialog, CWnd)
    ON_COMMAND(IDOK, &CDialog::OnOK)
    ON_COMMAND(IDCANCEL, &CDialog::OnCancel)
    ON_MESSAGE(WM_COMMANDHELP, &CDialog::OnCommandHelp)
    ON_MESSAGE(WM_INITDIALOG, &CDialog::HandleInitDialog)
END_MESSAGE_MAP()

const CRuntimeClass CDialog::classCDialog = {"CDialog", sizeof(CDialog), 0xFFFF, nullptr, &CWnd::classCWnd};
const CRuntimeClass* CDialog::GetRuntimeClass() const { return &classCDialog; }

// ---------------------------------------------------------------------------------------------
// Data exchange

HWND CDataExchange::PrepareCtrl(int nIDC)
{
    HWND h = ::GetDlgItem(m_pDlgWnd->GetSafeHwnd(), nIDC);
    // Remembered for Fail and for the DDV checks, which act on the control prepared last. A check
    // must therefore follow the exchange of its own field directly.
    m_idLastControl = h;
    m_bEditLastControl = FALSE;
    return h;
}

HWND CDataExchange::PrepareEditCtrl(int nIDC)
{
    HWND h = PrepareCtrl(nIDC);
    // Must come after PrepareCtrl, which clears the flag.
    m_bEditLastControl = TRUE;
    return h;
}

// Gives up the exchange and does not return: the exception travels to UpdateData. When saving, the
// control at fault first gets the focus, and an edit has its whole text selected so that typing
// replaces it.
void CDataExchange::Fail()
{
    if (m_bSaveAndValidate && m_idLastControl && ::IsWindow(m_idLastControl)) {
        ::SetFocus(m_idLastControl);
        if (m_bEditLastControl)
            ::SendMessage(m_idLastControl, EM_SETSEL, 0, -1);
    }
    AfxThrowUserException();
}

namespace {

std::string TextOf(HWND h)
{
    const int n = ::GetWindowTextLength(h);
    std::string s(static_cast<size_t>(n) + 1, '\0');
    ::GetWindowText(h, s.data(), n + 1);
    // The length reported beforehand may be larger than the text really copied, so the string is
    // cut at its terminator.
    s.resize(std::strlen(s.c_str()));
    return s;
}

// Sets the text only when it differs, so an unchanged control sends no change notification.
void SetTextIfChanged(HWND h, const char* text)
{
    if (TextOf(h) != text)
        ::SetWindowText(h, text);
}

bool OnlySpace(const char* p)
{
    while (*p == ' ' || *p == '\t')
        ++p;
    return *p == 0;
}

// An integer in the whole text (spaces around it allowed).
bool ParseSigned(const std::string& text, long long& value)
{
    const char* p = text.c_str();
    while (*p == ' ' || *p == '\t')
        ++p;
    // Blank text is refused here, so an empty field is an error and not 0.
    if (!*p)
        return false;
    char* end = nullptr;
    // strtoll sets errno on overflow but never clears it, so an old error would otherwise be taken
    // for a new one.
    errno = 0;
    value = std::strtoll(p, &end, 10);
    // The whole text must be used up: " 42 " passes, "42x" and "4 2" do not.
    return end != p && errno == 0 && OnlySpace(end);
}

bool ParseUnsigned(const std::string& text, unsigned long long& value)
{
    const char* p = text.c_str();
    while (*p == ' ' || *p == '\t')
        ++p;
    // strtoull accepts a minus sign and wraps the result, so "-1" would turn into the largest
    // value.
    if (!*p || *p == '-')
        return false;
    char* end = nullptr;
    errno = 0;
    value = std::strtoull(p, &end, 10);
    return end != p && errno == 0 && OnlySpace(end);
}

bool ParseReal(const std::string& text, double& value)
{
    const char* p = text.c_str();
    while (*p == ' ' || *p == '\t')
        ++p;
    if (!*p)
        return false;
    char* end = nullptr;
    value = std::strtod(p, &end);
    // Exponents are accepted too: "1.5e3" gives 1500.
    return end != p && OnlySpace(end);
}

// Shows the message, then lets Fail move the focus and throw. It never returns, and callers rely
// on that to leave their variable untouched.
void FailWith(CDataExchange* pDX, const CString& text)
{
    AfxMessageBox(text, MB_OK | MB_ICONEXCLAMATION);
    pDX->Fail();
}

template <class T>
void TextSigned(CDataExchange* pDX, int nIDC, T& value, long long minValue, long long maxValue, const char* message)
{
    HWND h = pDX->PrepareEditCtrl(nIDC);
    if (pDX->m_bSaveAndValidate) {
        long long v = 0;
        // The range is checked in the wide type, before the cast: "300" for a BYTE is refused
        // here, where the cast alone would store 44.
        if (!ParseSigned(TextOf(h), v) || v < minValue || v > maxValue)
            FailWith(pDX, message);
        value = static_cast<T>(v);
    } else {
        SetTextIfChanged(h, std::to_string(static_cast<long long>(value)).c_str());
    }
}

template <class T>
void TextUnsigned(CDataExchange* pDX, int nIDC, T& value, unsigned long long maxValue, const char* message)
{
    HWND h = pDX->PrepareEditCtrl(nIDC);
    if (pDX->m_bSaveAndValidate) {
        unsigned long long v = 0;
        if (!ParseUnsigned(TextOf(h), v) || v > maxValue)
            FailWith(pDX, message);
        value = static_cast<T>(v);
    } else {
        SetTextIfChanged(h, std::to_string(static_cast<unsigned long long>(value)).c_str());
    }
}

template <class T>
void TextReal(CDataExchange* pDX, int nIDC, T& value, int digits)
{
    HWND h = pDX->PrepareEditCtrl(nIDC);
    if (pDX->m_bSaveAndValidate) {
        double v = 0;
        if (!ParseReal(TextOf(h), v))
            FailWith(pDX, "Please enter a number.");
        value = static_cast<T>(v);
    } else {
        char buffer[64];
        // The callers pass the number of digits their type holds reliably, so a float of 0.1 shows
        // as 0.1 and not as 0.100000001490116.
        std::snprintf(buffer, sizeof buffer, "%.*g", digits, static_cast<double>(value));
        SetTextIfChanged(h, buffer);
    }
}

// The low two bits are a number, not two flags: 1 is simple, 2 drop-down, 3 drop-down list.
bool IsDropList(HWND h) { return (::GetWindowLong(h, GWL_STYLE) & 3) == CBS_DROPDOWNLIST; }

std::string ComboText(HWND h)
{
    // A drop-down list has no edit field, so its text is fetched from the selected item. No
    // selection gives an empty string.
    if (IsDropList(h)) {
        const auto i = ::SendMessage(h, CB_GETCURSEL, 0, 0);
        if (i < 0)
            return std::string();
        const auto n = ::SendMessage(h, CB_GETLBTEXTLEN, static_cast<WPARAM>(i), 0);
        // An error comes back as -1; raising it to 0 still leaves room for the terminator.
        std::string s(static_cast<size_t>(std::max<LRESULT>(n, 0)) + 1, '\0');
        ::SendMessage(h, CB_GETLBTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(s.data()));
        s.resize(std::strlen(s.c_str()));
        return s;
    }
    return TextOf(h);
}

std::string ListText(HWND h)
{
    const auto i = ::SendMessage(h, LB_GETCURSEL, 0, 0);
    if (i < 0)
        return std::string();
    const auto n = ::SendMessage(h, LB_GETTEXTLEN, static_cast<WPARAM>(i), 0);
    std::string s(static_cast<size_t>(std::max<LRESULT>(n, 0)) + 1, '\0');
    ::SendMessage(h, LB_GETTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(s.data()));
    s.resize(std::strlen(s.c_str()));
    return s;
}

} // namespace

void DDX_Control(CDataExchange* pDX, int nIDC, CWnd& rControl)
{
    // UpdateData runs many times but a control is subclassed once, so later passes skip an
    // attached object. A failure throws directly, without Fail, because no input of the user is at
    // fault.
    if (!rControl.m_hWnd) {
        HWND h = pDX->PrepareCtrl(nIDC);
        if (!h || !rControl.SubclassWindow(h))
            AfxThrowUserException();
    }
}

void DDX_Text(CDataExchange* pDX, int nIDC, BYTE& value)
{
    TextSigned(pDX, nIDC, value, 0, 255, "Please enter an integer between 0 and 255.");
}
void DDX_Text(CDataExchange* pDX, int nIDC, short& value)
{
    TextSigned(pDX, nIDC, value, -32768, 32767, "Please enter an integer.");
}
void DDX_Text(CDataExchange* pDX, int nIDC, int& value)
{
    TextSigned(pDX, nIDC, value, INT32_MIN, INT32_MAX, "Please enter an integer.");
}
void DDX_Text(CDataExchange* pDX, int nIDC, UINT& value)
{
    TextUnsigned(pDX, nIDC, value, UINT32_MAX, "Please enter a positive integer.");
}
void DDX_Text(CDataExchange* pDX, int nIDC, long& value)
{
    TextSigned(pDX, nIDC, value, INT64_MIN, INT64_MAX, "Please enter an integer.");
}
void DDX_Text(CDataExchange* pDX, int nIDC, ULONGLONG& value)
{
    // The limit spans the whole type and refuses nothing by itself; a number too large is caught
    // by the errno test in ParseUnsigned.
    TextUnsigned(pDX, nIDC, value, UINT64_MAX, "Please enter a positive integer.");
}
void DDX_Text(CDataExchange* pDX, int nIDC, float& value) { TextReal(pDX, nIDC, value, FLT_DIG); }
void DDX_Text(CDataExchange* pDX, int nIDC, double& value) { TextReal(pDX, nIDC, value, DBL_DIG); }

void DDX_Text(CDataExchange* pDX, int nIDC, CString& value)
{
    HWND h = pDX->PrepareEditCtrl(nIDC);
    if (pDX->m_bSaveAndValidate)
        value = TextOf(h).c_str();
    else
        SetTextIfChanged(h, value);
}

// nMaxLen includes the terminator: with 16, at most 15 characters are stored and the rest is cut
// without a message.
void DDX_Text(CDataExchange* pDX, int nIDC, LPTSTR value, int nMaxLen)
{
    HWND h = pDX->PrepareEditCtrl(nIDC);
    if (pDX->m_bSaveAndValidate)
        ::GetWindowText(h, value, nMaxLen);
    else
        SetTextIfChanged(h, value);
}

void DDX_Check(CDataExchange* pDX, int nIDC, int& value)
{
    HWND h = pDX->PrepareCtrl(nIDC);
    if (pDX->m_bSaveAndValidate) {
        value = static_cast<int>(::SendMessage(h, BM_GETCHECK, 0, 0));
    } else {
        // Valid states are 0 unchecked, 1 checked and 2 indeterminate. Another value is reset in
        // the caller's variable too, not just in the control.
        if (value < 0 || value > 2)
            value = 0;
        ::SendMessage(h, BM_SETCHECK, static_cast<WPARAM>(value), 0);
    }
}

// nIDC is the first button of a group, and value the index of the checked one, or -1 for none. The
// walk follows the window order and stops at the next control with WS_GROUP; the first is handled
// before that test, so its own WS_GROUP does not end the loop.
void DDX_Radio(CDataExchange* pDX, int nIDC, int& value)
{
    HWND h = pDX->PrepareCtrl(nIDC);
    if (!h)
        return;
    if (pDX->m_bSaveAndValidate)
        value = -1;
    int button = 0;
    do {
        // Other controls between the buttons are passed over without being counted: in the row
        // radio, label, radio, the second button has index 1.
        if (::SendMessage(h, WM_GETDLGCODE, 0, 0) & DLGC_RADIOBUTTON) {
            if (pDX->m_bSaveAndValidate) {
                if (::SendMessage(h, BM_GETCHECK, 0, 0) != 0)
                    value = button;
            } else {
                ::SendMessage(h, BM_SETCHECK, button == value, 0);
            }
            ++button;
        }
        h = ::GetWindow(h, GW_HWNDNEXT);
    } while (h && !(::GetWindowLong(h, GWL_STYLE) & WS_GROUP));
}

void DDX_CBIndex(CDataExchange* pDX, int nIDC, int& index)
{
    HWND h = pDX->PrepareCtrl(nIDC);
    // In both directions -1 stands for no selection.
    if (pDX->m_bSaveAndValidate)
        index = static_cast<int>(::SendMessage(h, CB_GETCURSEL, 0, 0));
    else
        ::SendMessage(h, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
}

// Loading selects the first item that begins with the value, whatever the case, so "Red" can
// select "Reddish". DDX_CBStringExact compares whole items instead.
void DDX_CBString(CDataExchange* pDX, int nIDC, CString& value)
{
    HWND h = pDX->PrepareCtrl(nIDC);
    if (pDX->m_bSaveAndValidate) {
        value = ComboText(h).c_str();
    } else if (::SendMessage(h, CB_SELECTSTRING, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(value.GetString())) == CB_ERR) {
        // Without a match, a combo with an edit field shows the text there. A drop-down list
        // cannot, and keeps its selection.
        if (!IsDropList(h))
            SetTextIfChanged(h, value);
    }
}

void DDX_CBStringExact(CDataExchange* pDX, int nIDC, CString& value)
{
    HWND h = pDX->PrepareCtrl(nIDC);
    if (pDX->m_bSaveAndValidate) {
        value = ComboText(h).c_str();
        return;
    }
    // Searching from -1 covers the list from its first item. The match ignores case but must span
    // the whole item.
    const auto i = ::SendMessage(h, CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(value.GetString()));
    if (i != CB_ERR)
        ::SendMessage(h, CB_SETCURSEL, static_cast<WPARAM>(i), 0);
    else if (!IsDropList(h))
        SetTextIfChanged(h, value);
}

void DDX_LBIndex(CDataExchange* pDX, int nIDC, int& index)
{
    HWND h = pDX->PrepareCtrl(nIDC);
    if (pDX->m_bSaveAndValidate)
        index = static_cast<int>(::SendMessage(h, LB_GETCURSEL, 0, 0));
    else
        ::SendMessage(h, LB_SETCURSEL, static_cast<WPARAM>(index), 0);
}

void DDX_LBString(CDataExchange* pDX, int nIDC, CString& value)
{
    HWND h = pDX->PrepareCtrl(nIDC);
    // If no item begins with the value, the selection is cleared, unlike in a combo box.
    if (pDX->m_bSaveAndValidate)
        value = ListText(h).c_str();
    else if (::SendMessage(h, LB_SELECTSTRING, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(value.GetString())) == LB_ERR)
        ::SendMessage(h, LB_SETCURSEL, static_cast<WPARAM>(-1), 0);
}

void DDX_LBStringExact(CDataExchange* pDX, int nIDC, CString& value)
{
    HWND h = pDX->PrepareCtrl(nIDC);
    if (pDX->m_bSaveAndValidate) {
        value = ListText(h).c_str();
        return;
    }
    const auto i = ::SendMessage(h, LB_FINDSTRINGEXACT, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(value.GetString()));
    ::SendMessage(h, LB_SETCURSEL, static_cast<WPARAM>(i == LB_ERR ? -1 : i), 0);
}

// The control pulls a position outside its range back to the nearest end, so the range should be
// set before the value is loaded.
void DDX_Slider(CDataExchange* pDX, int nIDC, int& value)
{
    HWND h = pDX->PrepareCtrl(nIDC);
    if (pDX->m_bSaveAndValidate)
        value = static_cast<int>(::SendMessage(h, TBM_GETPOS, 0, 0));
    else
        ::SendMessage(h, TBM_SETPOS, TRUE, value);
}

void DDX_Scroll(CDataExchange* pDX, int nIDC, int& value)
{
    HWND h = pDX->PrepareCtrl(nIDC);
    if (pDX->m_bSaveAndValidate)
        value = ::GetScrollPos(h, SB_CTL);
    else
        ::SetScrollPos(h, SB_CTL, value, TRUE);
}

namespace {

// Checks only when saving. The exchange has already stored the value by then, so a refused number
// stays in the member although UpdateData returns FALSE. numberFormat must fit T, because snprintf
// cannot check it.
template <class T>
void MinMax(CDataExchange* pDX, T value, T minVal, T maxVal, const char* format, const char* numberFormat)
{
    // Written as a test for being inside the range, so a NaN, which fails both comparisons, is
    // refused.
    if (!pDX->m_bSaveAndValidate || (value >= minVal && value <= maxVal))
        return;
    char a[64], b[64];
    std::snprintf(a, sizeof a, numberFormat, minVal);
    std::snprintf(b, sizeof b, numberFormat, maxVal);
    CString text(format);
    // With limits 1 and 10, a value of 12 gives "Please enter an integer between 1 and 10."
    text.Replace("%1", a);
    text.Replace("%2", b);
    FailWith(pDX, text);
}

} // namespace

void DDV_MinMaxInt(CDataExchange* pDX, int value, int minVal, int maxVal)
{
    MinMax(pDX, value, minVal, maxVal, "Please enter an integer between %1 and %2.", "%d");
}
void DDV_MinMaxUInt(CDataExchange* pDX, UINT value, UINT minVal, UINT maxVal)
{
    MinMax(pDX, value, minVal, maxVal, "Please enter an integer between %1 and %2.", "%u");
}
void DDV_MinMaxLong(CDataExchange* pDX, long value, long minVal, long maxVal)
{
    MinMax(pDX, value, minVal, maxVal, "Please enter an integer between %1 and %2.", "%ld");
}
void DDV_MinMaxDouble(CDataExchange* pDX, const double& value, double minVal, double maxVal)
{
    MinMax(pDX, value, minVal, maxVal, "Please enter a number between %1 and %2.", "%.15g");
}
void DDV_MinMaxFloat(CDataExchange* pDX, const float& value, float minVal, float maxVal)
{
    // Widening to double is exact, so the comparison gives the same result as in float, and %.6g
    // shows no more digits than a float holds.
    MinMax(pDX, static_cast<double>(value), static_cast<double>(minVal), static_cast<double>(maxVal),
           "Please enter a number between %1 and %2.", "%.6g");
}

// Works in both directions: loading limits what can be typed into the edit, saving checks the
// length. The second is still needed, because EM_LIMITTEXT does not shorten text set by the
// program. The limit is sent only after an exchange that used PrepareEditCtrl, so DDX_CBString
// brings none.
void DDV_MaxChars(CDataExchange* pDX, const CString& value, int nChars)
{
    if (pDX->m_bSaveAndValidate) {
        if (value.GetLength() > nChars) {
            CString text("Please enter no more than %1 characters.");
            text.Replace("%1", std::to_string(nChars).c_str());
            FailWith(pDX, text);
        }
    } else if (pDX->m_idLastControl && pDX->m_bEditLastControl) {
        ::SendMessage(pDX->m_idLastControl, EM_LIMITTEXT, static_cast<WPARAM>(nChars), 0);
    }
}
