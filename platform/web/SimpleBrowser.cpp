/*
 * Hosts a browser control in a child window and passes its news to the parent window. Create makes
 * the host, then the control inside it, then hooks the view's events to closures that call the
 * virtual On... methods; by default these fill a record and send it through SendEvent as
 * WM_NOTIFY. m_ready rises only when a load ends well and falls when another begins, and
 * CallScript depends on it. The closures hold this, so they are unhooked before the host goes.
 */
#include "web/SimpleBrowser.h"

#include "web/WebBrowserControl.h"
#include "web/WebScriptCall.h"


BEGIN_MESSAGE_MAP(SimpleBrowser, CWnd)
    ON_WM_SIZE()
    ON_WM_DESTROY()
END_MESSAGE_MAP()

SimpleBrowser::SimpleBrowser() = default;

// The window must go here, while the object is still a SimpleBrowser: once the base destructor
// runs, OnDestroy can no longer be reached.
SimpleBrowser::~SimpleBrowser() { Destroy(); }

void SimpleBrowser::Destroy()
{
    // OnDestroy leaves m_control set, so when the parent has already destroyed the windows the
    // handle is stale; IsWindow guards against that.
    if (m_control && ::IsWindow(m_control))
        SetWebBrowserEvents(m_control, {});
    m_control = nullptr;
    m_ready = false;
    if (m_hWnd)
        DestroyWindow();
}

bool SimpleBrowser::Create(const RECT& rect, CWnd* parent)
{
    RegisterWebBrowserClass();
    const LPCTSTR hostClass = AfxRegisterWndClass(CS_HREDRAW | CS_VREDRAW);
    if (!CWnd::Create(hostClass, nullptr, WS_CHILD | WS_VISIBLE, rect, parent, kHostId))
        return false;
    CRect client;
    GetClientRect(&client);
    m_control = ::CreateWindowEx(0, kWebBrowserClass, "", WS_CHILD | WS_VISIBLE | WS_TABSTOP, 0, 0, client.Width(),
                                 client.Height(), m_hWnd, reinterpret_cast<HMENU>(UINT_PTR(kControlId)), nullptr,
                                 nullptr);
    // The control's window can exist without a view, when the web engine module did not load; that
    // counts as failure too, and both windows are taken down.
    if (!m_control || !WebBrowserView(m_control)) {
        if (m_control)
            ::DestroyWindow(m_control);
        m_control = nullptr;
        DestroyWindow();
        return false;
    }
    WebBrowserEvents events;
    // The two sides have opposite senses: a parent that answers 1 makes OnBeforeNavigate2 true and
    // this closure false, which cancels; an answer of 0 lets the navigation go on.
    events.beforeNavigate = [this](const std::string& url) { return !OnBeforeNavigate2(url); };
    events.loadStarted = [this] {
        m_ready = false;
        OnDownloadBegin();
    };
    events.progress = [this](int percent) { OnProgressChange(percent, 100); };
    // The parent hears DownloadComplete, then NavigateComplete only for a good load, then
    // DocumentComplete in either case. m_ready is set before NavigateComplete is sent, so a parent
    // may already call CallScript while handling it.
    events.loadFinished = [this](bool ok, const std::string& url) {
        OnDownloadComplete();
        if (ok) {
            m_ready = true;
            OnNavigateComplete2(url);
        }
        OnDocumentComplete(url);
    };
    events.titleChanged = [this](const std::string& title) { OnTitleChange(title); };
    events.statusText = [this](const std::string& text) { OnStatusTextChange(text); };
    SetWebBrowserEvents(m_control, std::move(events));
    Navigate("about:blank");
    return true;
}

bool SimpleBrowser::CreateInPlaceOf(CWnd* dialog)
{
    CWnd* placeholder = dialog ? dialog->GetDlgItem(kHostId) : nullptr;
    if (!placeholder)
        return false;
    CRect place;
    placeholder->GetWindowRect(&place);
    dialog->ScreenToClient(&place);
    // The host takes the same id, kHostId, so the placeholder goes first and GetDlgItem then finds
    // the host. Its rectangle has to be read before this.
    placeholder->DestroyWindow();
    return Create(place, dialog);
}

void SimpleBrowser::Navigate(const char* url)
{
    // Cleared at once and not only at loadStarted, so that no script call reaches the old page in
    // between.
    m_ready = false;
    if (KobuWebView* view = WebBrowserView(m_control))
        view->Navigate(url ? url : "");
}

bool SimpleBrowser::CallScript(const char* function, const std::vector<std::string>& arguments, std::string* result)
{
    KobuWebView* view = WebBrowserView(m_control);
    if (!m_ready || !view || !function)
        return false;
    const auto value = RunScriptCall(view, function, arguments);
    if (!value)
        return false;
    if (result)
        *result = *value;
    return true;
}

BOOL SimpleBrowser::PreTranslateMessage(MSG* msg)
{
    if (m_control && (msg->message == WM_RBUTTONDOWN || msg->message == WM_RBUTTONDBLCLK))
        return TRUE;
    return CWnd::PreTranslateMessage(msg);
}

void SimpleBrowser::OnSize(UINT type, int cx, int cy)
{
    CWnd::OnSize(type, cx, cy);
    if (m_control)
        ::MoveWindow(m_control, 0, 0, cx, cy, TRUE);
}

void SimpleBrowser::OnDestroy()
{
    // The control's news must not reach a host that is going.
    if (m_control && ::IsWindow(m_control))
        SetWebBrowserEvents(m_control, {});
    m_ready = false;
    CWnd::OnDestroy();
}

// SendMessage returns only after the parent has handled the record, so callers may keep it on
// their stack. Without a parent the answer is 0, which cancels nothing.
LRESULT SimpleBrowser::SendEvent(UINT code, SimpleBrowserEvent& record)
{
    CWnd* parent = GetParent();
    if (!parent)
        return 0;
    record.hdr.hwndFrom = m_hWnd;
    record.hdr.idFrom = kHostId;
    record.hdr.code = code;
    return parent->SendMessage(WM_NOTIFY, kHostId, reinterpret_cast<LPARAM>(&record));
}

bool SimpleBrowser::OnBeforeNavigate2(const std::string& url)
{
    SimpleBrowserEvent record;
    record.url = url;
    return SendEvent(SimpleBrowserBeforeNavigate, record) != 0;
}

void SimpleBrowser::OnDocumentComplete(const std::string& url)
{
    SimpleBrowserEvent record;
    record.url = url;
    SendEvent(SimpleBrowserDocumentComplete, record);
}

void SimpleBrowser::OnDownloadBegin()
{
    SimpleBrowserEvent record;
    SendEvent(SimpleBrowserDownloadBegin, record);
}

void SimpleBrowser::OnProgressChange(LONG progress, LONG progressMax)
{
    SimpleBrowserEvent record;
    record.progress = progress;
    record.progressMax = progressMax;
    SendEvent(SimpleBrowserProgressChange, record);
}

void SimpleBrowser::OnDownloadComplete()
{
    SimpleBrowserEvent record;
    SendEvent(SimpleBrowserDownloadComplete, record);
}

void SimpleBrowser::OnNavigateComplete2(const std::string& url)
{
    SimpleBrowserEvent record;
    record.url = url;
    SendEvent(SimpleBrowserNavigateComplete, record);
}

void SimpleBrowser::OnStatusTextChange(const std::string& text)
{
    SimpleBrowserEvent record;
    record.text = text;
    SendEvent(SimpleBrowserStatusTextChange, record);
}

void SimpleBrowser::OnTitleChange(const std::string& text)
{
    SimpleBrowserEvent record;
    record.text = text;
    SendEvent(SimpleBrowserTitleChange, record);
}

// Print calls this before the header and footer enter the page, and the teardown after they are
// removed; a print that ends before its prepare step sends neither.
void SimpleBrowser::OnPrintTemplateInstantiation()
{
    SimpleBrowserEvent record;
    SendEvent(SimpleBrowserPrintTemplateInstantiation, record);
}

void SimpleBrowser::OnPrintTemplateTeardown()
{
    SimpleBrowserEvent record;
    SendEvent(SimpleBrowserPrintTemplateTeardown, record);
}
