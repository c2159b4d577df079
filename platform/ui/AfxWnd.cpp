// CWnd: handle maps, creation through the create hook, the window procedure with the message-map
// dispatch, command and notification routing with reflection, modal loops, pre-translation.

#include "ui/AfxWin.h"
#include "ui/UiInternal.h"
#include "ui/Resources.h"
#include "ui/UiTest.h"
#include "win32/Kernel.h"

#include <QApplication>
#include <QCursor>

#include <cstring>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <unordered_map>

namespace kobu::afx {
HWND& LockoutNotifyWindow();
void DeleteTempObjects();
void DeleteTempImageLists();
std::unique_ptr<CWnd> NewTempWindow(HWND hWnd);
} // namespace kobu::afx

namespace {

// Guards g_permanent only and is not recursive, so a method that holds it must not call
// FromHandlePermanent, which takes it again.
std::mutex g_mapLock;
// Maps a window handle to the object attached to it, for all threads. The map does not own the
// objects: Attach enters them and Detach removes them.
std::unordered_map<HWND, CWnd*> g_permanent;

// Temporary objects (FromHandle of a handle no object owns) live until the thread idles.
struct ThreadState {
    // The object whose window is being created on this thread. AfxHookWindowCreate sets it, and
    // whoever attaches the object clears it; if it is still set after creation, no window took the
    // object.
    CWnd* pendingCreate = nullptr;
    // The message the innermost CallWndProc is handling. Default and SendChildNotifyLastMsg read
    // their arguments from here.
    MSG lastMsg{};
    std::unordered_map<HWND, std::unique_ptr<CWnd>> tempWnd;
    // Temporary objects do not own their windows. With the handle cleared first, ~CWnd skips both
    // DestroyWindow and Detach, so the windows live on and the permanent map is not touched.
    ~ThreadState()
    {
        for (auto& [h, w] : tempWnd)
            w->m_hWnd = nullptr;
    }
};

ThreadState& State()
{
    thread_local ThreadState state;
    return state;
}

// Bundles what a reflected WM_CTLCOLOR handler needs into one block, because a message has room
// for only two parameters. ReflectChildNotify fills it and the AfxSig_h_D_u case of OnWndMsg
// unpacks it.
struct AfxCtlColor {
    HWND hWnd;
    HDC hDC;
    UINT nCtlType;
};

// The command-UI state of a command about to run: a disabled command is not run.
class CTestCmdUI : public CCmdUI {
public:
    // Starts as TRUE, so a command without an update handler, or whose handler does not call
    // Enable, still runs.
    BOOL m_bEnabled = TRUE;
    void Enable(BOOL bOn) override
    {
        m_bEnabled = bOn;
        m_bEnableChanged = TRUE;
    }
    // There is no menu item or button behind this object, so check marks, radio marks and text
    // have nowhere to go; OnCommand reads back only m_bEnabled.
    void SetCheck(int) override {}
    void SetRadio(BOOL) override {}
    void SetText(LPCTSTR) override {}
};

LRESULT AfxDefaultWndProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam);

// Attaches before calling PreSubclassWindow, so an override can already use m_hWnd. The previous
// procedure is kept as the default handler unless it is AfxWndProc itself; storing that would make
// DefWindowProc call back into AfxWndProc without end.
void AttachCreated(CWnd* pWnd, HWND hWnd)
{
    pWnd->Attach(hWnd);
    pWnd->PreSubclassWindow();
    auto old = reinterpret_cast<WNDPROC>(SetWindowLongPtr(hWnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&AfxWndProc)));
    if (old != &AfxWndProc)
        pWnd->m_pfnSuper = old;
}

void OnWindowCreated(HWND hWnd, const CREATESTRUCT*)
{
    ThreadState& st = State();
    if (CWnd* p = st.pendingCreate) {
        // Cleared before attaching, because PreSubclassWindow may create further windows, and
        // those must not claim the same object.
        st.pendingCreate = nullptr;
        AttachCreated(p, hWnd);
    }
}

// Windows of the library's own classes attach here when the create hook did not see them
// (message-only windows).
LRESULT AfxDefaultWndProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (!CWnd::FromHandlePermanent(hWnd)) {
        ThreadState& st = State();
        if (CWnd* p = st.pendingCreate) {
            st.pendingCreate = nullptr;
            AttachCreated(p, hWnd);
            // Replacing the window procedure affects only later messages, so the one in hand is
            // passed on explicitly. Without this the new object would miss its first message.
            return AfxWndProc(hWnd, message, wParam, lParam);
        }
    }
    return DefWindowProc(hWnd, message, wParam, lParam);
}

// Gives keyboard navigation to dialogs that have no permanent object. A window with an object gets
// its chance through PreTranslateMessage instead, so it is left out here.
BOOL DefaultPreTranslate(MSG* msg)
{
    if (msg->hwnd && msg->message >= WM_KEYFIRST && msg->message <= WM_KEYLAST) {
        HWND root = GetAncestor(msg->hwnd, GA_ROOT);
        if (root && !CWnd::FromHandlePermanent(root)) {
            // Room for the 6 characters of "#32770" and more. A longer class name is cut to 15
            // characters and still cannot compare equal.
            char cls[16] = {};
            GetClassName(root, cls, sizeof cls);
            if (std::string(cls) == "#32770")
                return IsDialogMessage(root, msg);
        }
    }
    return FALSE;
}

// Offers a message in three steps: to the target window and its parents, then to the main window
// if the walk could not have reached it, then to the plain-dialog handling. TRUE from one step
// ends the search and means the message must not be dispatched.
BOOL ThreadPreTranslate(CWinThread* thread, MSG* pMsg)
{
    CWnd* pMainWnd = thread ? thread->GetMainWnd() : nullptr;
    if (CWnd::WalkPreTranslateTree(pMainWnd->GetSafeHwnd(), pMsg))
        return TRUE;
    if (pMainWnd && pMsg->hwnd) {
        // Modeless windows outside the main window still get its accelerators.
        CWnd* pWnd = CWnd::FromHandle(pMsg->hwnd);
        if (pWnd && pWnd->GetTopLevelParent() != pMainWnd && pMainWnd->PreTranslateMessage(pMsg))
            return TRUE;
    }
    return DefaultPreTranslate(pMsg);
}

// Adapter for the pump hook, which passes only a message: it supplies the current thread.
BOOL PumpPreTranslate(MSG* msg) { return ThreadPreTranslate(AfxGetThread(), msg); }

// A count of 0 or less refreshes the command UI of a visible main window and returns TRUE to ask
// for another pass. From count 1 on it frees the temporary objects and returns FALSE. Pointers
// from FromHandle must therefore not be kept across idle time.
BOOL IdleWork(CWinThread* thread, LONG count)
{
    if (count <= 0) {
        if (CWnd* main = thread->GetMainWnd(); main && main->GetSafeHwnd() && main->IsWindowVisible()) {
            main->SendMessage(WM_IDLEUPDATECMDUI, TRUE);
            main->SendMessageToDescendants(WM_IDLEUPDATECMDUI, TRUE, 0, TRUE, TRUE);
        }
        return TRUE;
    }
    CWnd::DeleteTempMap();
    return FALSE;
}

// Qt keeps override cursors on a stack, so each call with true needs a matching call with false.
// Without widgets or off the GUI thread the call does nothing.
void WaitCursor(bool on)
{
    if (!kobu::ui::HaveWidgets() || !kobu::ui::IsGuiThread())
        return;
    if (on)
        QApplication::setOverrideCursor(Qt::WaitCursor);
    else
        QApplication::restoreOverrideCursor();
}

HWND WindowOf(CWnd* wnd) { return wnd->GetSafeHwnd(); }

void UpdateRecentFileMenu(CRecentFileList* list, CCmdUI* cmdUI) { list->UpdateMenu(cmdUI); }

// Asks the capture window first, then the focus window, climbing from each through its parents
// until one returns nonzero for WM_COMMANDHELP. If none does, the main window is sent the message
// as a last resort and its answer is ignored.
void Help()
{
    for (HWND start : {::GetCapture(), ::GetFocus()})
        for (HWND h = start; h; h = ::GetParent(h))
            if (::SendMessage(h, WM_COMMANDHELP, 0, 0))
                return;
    if (CWnd* main = AfxGetMainWnd(); main && main->GetSafeHwnd())
        main->SendMessage(WM_COMMANDHELP, 0, 0);
}

// The constructor of g_installer runs during static initialisation and connects the functions
// above to the UI layer and the framework, which reach them only through these pointers.
struct Installer {
    Installer()
    {
        kobu::ui::SetFrameworkCreateHook(&OnWindowCreated);
        kobu::ui::SetFrameworkPreTranslate(&PumpPreTranslate);
        KobuFrameworkHooks hooks;
        hooks.preTranslate = &ThreadPreTranslate;
        hooks.windowOf = &WindowOf;
        hooks.waitCursor = &WaitCursor;
        hooks.idle = &IdleWork;
        hooks.updateRecentFileMenu = &UpdateRecentFileMenu;
        hooks.help = &Help;
        KobuSetFrameworkHooks(hooks);
    }
} g_installer;

} // namespace

// ---------------------------------------------------------------------------------------------
// Handle maps

CWnd::operator HWND() const { return this ? m_hWnd : nullptr; }
HWND CWnd::GetSafeHwnd() const { return this ? m_hWnd : nullptr; }

// These four objects are markers recognised by address: SetWindowPos turns &wndTop into HWND_TOP
// and so on. A copy of one is not recognised, and they have no window of their own.
const CWnd CWnd::wndTop;
const CWnd CWnd::wndBottom;
const CWnd CWnd::wndTopMost;
const CWnd CWnd::wndNoTopMost;

CWnd::CWnd() = default;

// Destroys the window only if this object is the one registered for it. The derived parts are
// already gone here, so virtual calls made while the window is torn down, such as PostNcDestroy,
// reach CWnd's versions and not an override.
CWnd::~CWnd()
{
    if (m_hWnd && this != &wndTop && this != &wndBottom && this != &wndTopMost && this != &wndNoTopMost) {
        if (FromHandlePermanent(m_hWnd) == this && ::IsWindow(m_hWnd)) {
            // The object goes first: the window must not reach it any more.
            HWND h = m_hWnd;
            ::DestroyWindow(h);
        }
        // OnNcDestroy normally has cleared the handle by now. It is still set when the object was
        // not the registered owner or the window had already gone, and then only the link is
        // dropped.
        if (m_hWnd)
            Detach();
    }
}

// Returns null for a null handle or a window without an attached object, and does not create one.
// The lock covers the lookup, not the later use of the returned object.
CWnd* CWnd::FromHandlePermanent(HWND hWnd)
{
    if (!hWnd)
        return nullptr;
    std::lock_guard<std::mutex> g(g_mapLock);
    auto it = g_permanent.find(hWnd);
    return it == g_permanent.end() ? nullptr : it->second;
}

// Prefers the attached object and otherwise returns a temporary one from this thread's map,
// creating it on first use. Repeated calls give the same temporary pointer until DeleteTempMap
// runs, so callers must not store it. A null handle gives null.
CWnd* CWnd::FromHandle(HWND hWnd)
{
    if (!hWnd)
        return nullptr;
    if (CWnd* p = FromHandlePermanent(hWnd))
        return p;
    auto& temp = State().tempWnd;
    auto it = temp.find(hWnd);
    if (it != temp.end())
        return it->second.get();
    auto w = kobu::afx::NewTempWindow(hWnd);
    w->m_hWnd = hWnd;
    CWnd* p = w.get();
    temp.emplace(hWnd, std::move(w));
    return p;
}

// Frees this thread's temporary objects, invalidating the pointers FromHandle made for them.
// Handles are cleared first so that the destructors leave the windows alone.
void CWnd::DeleteTempMap()
{
    auto& temp = State().tempWnd;
    for (auto& [h, w] : temp)
        w->m_hWnd = nullptr;
    temp.clear();
    kobu::afx::DeleteTempObjects();
    kobu::afx::DeleteTempImageLists();
}

// Registers this object as the owner of the handle and replaces an earlier entry without asking.
// Callers that must not take over a window check FromHandlePermanent first, as SubclassWindow
// does.
BOOL CWnd::Attach(HWND hWnd)
{
    if (!hWnd)
        return FALSE;
    m_hWnd = hWnd;
    std::lock_guard<std::mutex> g(g_mapLock);
    g_permanent[hWnd] = this;
    return TRUE;
}

// Breaks the link between object and window without destroying the window, and returns the old
// handle, or null if there was none.
HWND CWnd::Detach()
{
    HWND h = m_hWnd;
    if (h) {
        std::lock_guard<std::mutex> g(g_mapLock);
        auto it = g_permanent.find(h);
        // The entry may belong to another object, for example when this one is a temporary
        // wrapper. Erasing it unchecked would cut the real owner off from its messages.
        if (it != g_permanent.end() && it->second == this)
            g_permanent.erase(it);
    }
    m_hWnd = nullptr;
    return h;
}

// Takes over an existing window. It refuses a dead handle and a window that already has an object,
// then attaches, calls PreSubclassWindow and replaces the window procedure, in that order. If the
// replacement fails, the attachment is undone and the result is FALSE.
BOOL CWnd::SubclassWindow(HWND hWnd)
{
    if (!::IsWindow(hWnd) || FromHandlePermanent(hWnd))
        return FALSE;
    if (!Attach(hWnd))
        return FALSE;
    PreSubclassWindow();
    auto old = reinterpret_cast<WNDPROC>(SetWindowLongPtr(hWnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&AfxWndProc)));
    if (!old) {
        Detach();
        return FALSE;
    }
    if (old != &AfxWndProc)
        m_pfnSuper = old;
    return TRUE;
}

BOOL CWnd::SubclassDlgItem(UINT nID, CWnd* pParent)
{
    HWND h = ::GetDlgItem(pParent->GetSafeHwnd(), static_cast<int>(nID));
    return h ? SubclassWindow(h) : FALSE;
}

// The procedure has to be put back before Detach, which clears the m_hWnd needed for it. The
// window itself stays alive and its handle is returned.
HWND CWnd::UnsubclassWindow()
{
    if (m_pfnSuper)
        SetWindowLongPtr(m_hWnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(m_pfnSuper));
    m_pfnSuper = nullptr;
    return Detach();
}

void CWnd::PreSubclassWindow() {}

// The last call an object gets about its window: OnNcDestroy ends with it, and CreateEx calls it
// when no window ever took the object. An override may delete the object, so callers must not
// touch members afterwards.
void CWnd::PostNcDestroy() {}

// Runs before the window exists and may change any field of cs; returning FALSE cancels the
// creation. A null class name is replaced by a registered default class.
BOOL CWnd::PreCreateWindow(CREATESTRUCT& cs)
{
    if (!cs.lpszClass)
        cs.lpszClass = AfxRegisterWndClass(CS_DBLCLKS, ::LoadCursor(nullptr, IDC_ARROW), reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1));
    return TRUE;
}

// ---------------------------------------------------------------------------------------------
// Creation and destruction

void AfxHookWindowCreate(CWnd* pWnd)
{
    kobu::ui::EnsureUi();
    State().pendingCreate = pWnd;
}

// Returns TRUE if a window took the pending object. FALSE means the object is still unattached and
// will get no WM_NCDESTROY, so the caller has to do the final clean-up.
BOOL AfxUnhookWindowCreate()
{
    ThreadState& st = State();
    if (st.pendingCreate) {
        st.pendingCreate = nullptr;
        return FALSE;
    }
    return TRUE;
}

// Builds the class name from the arguments, so equal arguments share one class and it is
// registered only once. The returned pointer stays valid for the life of the program, since the
// set does not move its strings and nothing is erased from it.
LPCTSTR AfxRegisterWndClass(UINT nClassStyle, HCURSOR hCursor, HBRUSH hbrBackground, HICON hIcon)
{
    static std::mutex lock;
    static std::set<std::string> names;
    char name[96];
    std::snprintf(name, sizeof name, "Afx:%x:%p:%p:%p", nClassStyle, static_cast<void*>(hCursor),
                  static_cast<void*>(hbrBackground), static_cast<void*>(hIcon));
    // Held until after RegisterClassEx, so another thread asking for the same class cannot get the
    // name before the class is registered.
    std::lock_guard<std::mutex> g(lock);
    auto [it, added] = names.insert(name);
    if (added) {
        WNDCLASSEX wc{};
        wc.cbSize = sizeof wc;
        wc.style = nClassStyle;
        wc.lpfnWndProc = &AfxDefaultWndProc;
        wc.hCursor = hCursor;
        wc.hbrBackground = hbrBackground;
        wc.hIcon = hIcon;
        wc.lpszClassName = it->c_str();
        RegisterClassEx(&wc);
    }
    return it->c_str();
}

// Creates a child window: WS_CHILD is added and the rectangle becomes a position and a size, so
// (10, 20, 110, 70) gives a 100 by 50 window at (10, 20). The control ID travels in the menu
// argument, as Win32 expects for child windows.
BOOL CWnd::Create(LPCTSTR lpszClassName, LPCTSTR lpszWindowName, DWORD dwStyle, const RECT& rect, CWnd* pParentWnd,
                  UINT nID, void* pContext)
{
    return CreateEx(0, lpszClassName, lpszWindowName, dwStyle | WS_CHILD, rect.left, rect.top, rect.right - rect.left,
                    rect.bottom - rect.top, pParentWnd->GetSafeHwnd(), reinterpret_cast<HMENU>(static_cast<UINT_PTR>(nID)),
                    pContext);
}

BOOL CWnd::CreateEx(DWORD dwExStyle, LPCTSTR lpszClassName, LPCTSTR lpszWindowName, DWORD dwStyle, const RECT& rect,
                    CWnd* pParentWnd, UINT nID, LPVOID lpParam)
{
    return CreateEx(dwExStyle, lpszClassName, lpszWindowName, dwStyle, rect.left, rect.top, rect.right - rect.left,
                    rect.bottom - rect.top, pParentWnd->GetSafeHwnd(), reinterpret_cast<HMENU>(static_cast<UINT_PTR>(nID)),
                    lpParam);
}

BOOL CWnd::CreateEx(DWORD dwExStyle, LPCTSTR lpszClassName, LPCTSTR lpszWindowName, DWORD dwStyle, int x, int y,
                    int nWidth, int nHeight, HWND hWndParent, HMENU nIDorHMenu, LPVOID lpParam)
{
    kobu::ui::EnsureUi();
    // The fields follow the order of CREATESTRUCT, in which height comes before width and y before
    // x.
    CREATESTRUCT cs{lpParam, AfxGetInstanceHandle(), nIDorHMenu, hWndParent, nHeight, nWidth, y, x,
                    static_cast<LONG>(dwStyle), lpszWindowName, lpszClassName, dwExStyle};
    if (!PreCreateWindow(cs)) {
        // No window will be created, so no WM_NCDESTROY will arrive. The object gets its final
        // call here, and nothing of it may be used afterwards.
        PostNcDestroy();
        return FALSE;
    }
    AfxHookWindowCreate(this);
    // All arguments come from cs and not from the parameters, so that the changes made by
    // PreCreateWindow take effect.
    HWND hWnd = ::CreateWindowEx(cs.dwExStyle, cs.lpszClass, cs.lpszName, static_cast<DWORD>(cs.style), cs.x, cs.y, cs.cx,
                                 cs.cy, cs.hwndParent, cs.hMenu, cs.hInstance, cs.lpCreateParams);
    // Covers only the case where no window took the object. If one did and creation failed later,
    // the destruction of that window has its own route through OnNcDestroy.
    if (!AfxUnhookWindowCreate())
        PostNcDestroy();
    if (!hWnd)
        return FALSE;
    // Runs after the unhook, when the object is already attached and can receive messages caused
    // by this step.
    if (kobu::ui::HostedWindow* host = kobu::ui::HostOf(hWnd))
        host->FinishCreation();
    return TRUE;
}

BOOL CWnd::DestroyWindow()
{
    if (!m_hWnd)
        return FALSE;
    // Must be worked out before the window is destroyed, because afterwards the object may no
    // longer exist and m_hWnd cannot be read.
    const bool permanent = FromHandlePermanent(m_hWnd) == this;
    HWND h = m_hWnd;
    const BOOL r = ::DestroyWindow(h);
    // A permanent object may be gone now (PostNcDestroy); anything else is let go of here.
    if (!permanent)
        m_hWnd = nullptr;
    return r;
}

// Ends the link between object and window when WM_NCDESTROY arrives. The order matters: the
// default handling still needs m_hWnd and m_pfnSuper, Detach clears the handle, and PostNcDestroy
// comes last because it may delete the object.
void CWnd::OnNcDestroy()
{
    if (CWinThread* thread = AfxGetThread()) {
        if (thread->m_pMainWnd == this) {
            // Closing the main window ends the application: the quit message makes the message
            // loop stop.
            PostQuitMessage(0);
            thread->m_pMainWnd = nullptr;
        }
        if (thread->m_pActiveWnd == this)
            thread->m_pActiveWnd = nullptr;
    }
    // Remembered so that the old procedure is put back only if the default handling has not
    // changed it. If it has, that newer choice is kept.
    auto proc = reinterpret_cast<WNDPROC>(GetWindowLongPtr(m_hWnd, GWLP_WNDPROC));
    Default();
    if (::IsWindow(m_hWnd) && reinterpret_cast<WNDPROC>(GetWindowLongPtr(m_hWnd, GWLP_WNDPROC)) == proc && m_pfnSuper)
        SetWindowLongPtr(m_hWnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(m_pfnSuper));
    m_pfnSuper = nullptr;
    Detach();
    PostNcDestroy();
}

// ---------------------------------------------------------------------------------------------
// The window procedure

namespace {

// Records the message so that Default and reflection can find its original arguments, then calls
// the virtual WindowProc.
LRESULT CallWndProc(CWnd* pWnd, HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    ThreadState& st = State();
    const MSG saved = st.lastMsg;
    st.lastMsg.hwnd = hWnd;
    st.lastMsg.message = message;
    st.lastMsg.wParam = wParam;
    st.lastMsg.lParam = lParam;
    LRESULT r = pWnd->WindowProc(message, wParam, lParam);
    // Handlers often send further messages, which overwrite the record. Restoring it lets the
    // outer handler's later Default call work on its own message. Only thread state is touched
    // here, because the handler may have deleted pWnd.
    State().lastMsg = saved;
    return r;
}

} // namespace

// Window procedure of the attached windows. A window whose object is already detached, as after
// WM_NCDESTROY, falls through to the system's default handling.
LRESULT AfxWndProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    CWnd* pWnd = CWnd::FromHandlePermanent(hWnd);
    if (!pWnd || pWnd->m_hWnd != hWnd)
        return DefWindowProc(hWnd, message, wParam, lParam);
    return CallWndProc(pWnd, hWnd, message, wParam, lParam);
}

// Returns a pointer to the thread's live record, which changes with the next dispatch. Copy the
// contents to keep them.
const MSG* CWnd::GetCurrentMessage() { return &State().lastMsg; }

// Passes on the message exactly as it arrived, even if the handler has changed its own copies of
// the arguments.
LRESULT CWnd::Default()
{
    const MSG& m = State().lastMsg;
    return DefWindowProc(m.message, m.wParam, m.lParam);
}

// Subclassed controls continue with their former procedure, which holds their real behaviour;
// other windows go to the system default.
LRESULT CWnd::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    if (m_pfnSuper)
        return CallWindowProc(m_pfnSuper, m_hWnd, message, wParam, lParam);
    return ::DefWindowProc(m_hWnd, message, wParam, lParam);
}

LRESULT CWnd::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    LRESULT result = 0;
    if (!OnWndMsg(message, wParam, lParam, &result))
        result = DefWindowProc(message, wParam, lParam);
    return result;
}

namespace {

// Searches from the most derived map to the base, and the first match wins, which is how a derived
// class overrides a handler.
const AFX_MSGMAP_ENTRY* FindEntry(const AFX_MSGMAP* map, UINT message)
{
    for (; map; map = map->pfnGetBaseMap ? map->pfnGetBaseMap() : nullptr) {
        for (const AFX_MSGMAP_ENTRY* e = map->lpEntries; e && e->nSig != AfxSig_end; ++e) {
            if (message >= 0xC000 && message <= 0xFFFF) {
                // The number of a registered message is known only at run time. Such entries carry
                // 0xC000 as their message and, in nSig, the address of the variable holding the
                // real number.
                if (e->nMessage == 0xC000 && *reinterpret_cast<const UINT*>(e->nSig) == message)
                    return e;
            } else if (e->nMessage == message && e->nCode == 0 && e->nID == 0 && e->nLastID == 0) {
                return e;
            }
        }
        if (!map->pfnGetBaseMap)
            break;
    }
    return nullptr;
}

template <class F>
F As(AFX_PMSG p)
{
    return KobuPmsgAs<F>(p);
}

} // namespace

// Looks the message up in the message maps and calls the handler with wParam and lParam unpacked
// to suit its signature. FALSE means unhandled, and WindowProc then runs the default processing.
// WM_COMMAND and WM_NOTIFY do not use this lookup but have their own routing.
BOOL CWnd::OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult)
{
    LRESULT lResult = 0;
    if (message == WM_COMMAND) {
        if (OnCommand(wParam, lParam)) {
            if (pResult)
                *pResult = 1;
            return TRUE;
        }
        return FALSE;
    }
    if (message == WM_NOTIFY) {
        auto* nmhdr = reinterpret_cast<NMHDR*>(lParam);
        if (nmhdr && nmhdr->hwndFrom && OnNotify(wParam, lParam, &lResult)) {
            if (pResult)
                *pResult = lResult;
            return TRUE;
        }
        return FALSE;
    }
    UINT lookup = message;
    UINT ctlType = 0;
    if (message >= WM_CTLCOLORMSGBOX && message <= WM_CTLCOLORSTATIC) {
        lookup = WM_CTLCOLOR;
        // The WM_CTLCOLOR messages are consecutive, so the distance from the first gives the
        // control type. For WM_CTLCOLORSTATIC that is 0x138 - 0x132 = 6.
        ctlType = message - WM_CTLCOLORMSGBOX;
    }
    const AFX_MSGMAP_ENTRY* e = FindEntry(GetMessageMap(), lookup);
    if (!e)
        return FALSE;
    // Handled before the switch because nSig is an address here and not a signature number.
    if (e->nMessage == 0xC000) {
        lResult = (this->*As<LRESULT (CWnd::*)(WPARAM, LPARAM)>(e->pfn))(wParam, lParam);
        if (pResult)
            *pResult = lResult;
        return TRUE;
    }

    // The letters before the last underscores name the result and those after it the arguments;
    // handlers without a result leave lResult at 0.
    switch (e->nSig) {
    case AfxSig_v_v:
        (this->*As<void (CWnd::*)()>(e->pfn))();
        break;
    case AfxSig_b_v:
        lResult = (this->*As<BOOL (CWnd::*)()>(e->pfn))();
        break;
    case AfxSig_i_v:
        lResult = (this->*As<int (CWnd::*)()>(e->pfn))();
        break;
    case AfxSig_u_v:
        lResult = (this->*As<UINT (CWnd::*)()>(e->pfn))();
        break;
    case AfxSig_l_v:
        lResult = (this->*As<LRESULT (CWnd::*)()>(e->pfn))();
        break;
    case AfxSig_h_v:
        lResult = reinterpret_cast<LRESULT>((this->*As<HANDLE (CWnd::*)()>(e->pfn))());
        break;
    case AfxSig_l_w_l:
        lResult = (this->*As<LRESULT (CWnd::*)(WPARAM, LPARAM)>(e->pfn))(wParam, lParam);
        break;
    case AfxSig_i_s:
        lResult = (this->*As<int (CWnd::*)(void*)>(e->pfn))(reinterpret_cast<void*>(lParam));
        break;
    case AfxSig_b_D:
        lResult = (this->*As<BOOL (CWnd::*)(CDC*)>(e->pfn))(CDC::FromHandle(reinterpret_cast<HDC>(wParam)));
        break;
    // The two halves are passed unsigned, unlike in the next case: a low word of 0xFFF6 arrives
    // here as 65526.
    case AfxSig_v_u_ii:
        (this->*As<void (CWnd::*)(UINT, int, int)>(e->pfn))(static_cast<UINT>(wParam), LOWORD(lParam), HIWORD(lParam));
        break;
    // Coordinates may be negative, so the halves are sign-extended: a low word of 0xFFF6 arrives
    // as -10.
    case AfxSig_v_ii:
        (this->*As<void (CWnd::*)(int, int)>(e->pfn))(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam));
        break;
    case AfxSig_v_up:
        (this->*As<void (CWnd::*)(UINT_PTR)>(e->pfn))(static_cast<UINT_PTR>(wParam));
        break;
    // lParam is 0 when the window's own scroll bar sends the message, so the handler then gets a
    // null pointer.
    case AfxSig_v_uuW:
        (this->*As<void (CWnd::*)(UINT, UINT, CScrollBar*)>(e->pfn))(
            LOWORD(wParam), HIWORD(wParam), static_cast<CScrollBar*>(FromHandle(reinterpret_cast<HWND>(lParam))));
        break;
    case AfxSig_v_uu:
        (this->*As<void (CWnd::*)(UINT, UINT)>(e->pfn))(LOWORD(wParam), HIWORD(wParam));
        break;
    case AfxSig_v_u_p:
        (this->*As<void (CWnd::*)(UINT, CPoint)>(e->pfn))(static_cast<UINT>(wParam), CPoint(lParam));
        break;
    // The high word is signed: 0xFF88 becomes -120, one wheel notch towards the user.
    case AfxSig_b_u_s_p:
        lResult = (this->*As<BOOL (CWnd::*)(UINT, short, CPoint)>(e->pfn))(
            LOWORD(wParam), static_cast<short>(HIWORD(wParam)), CPoint(lParam));
        break;
    case AfxSig_v_uuu:
        (this->*As<void (CWnd::*)(UINT, UINT, UINT)>(e->pfn))(static_cast<UINT>(wParam), LOWORD(lParam), HIWORD(lParam));
        break;
    // WM_CAPTURECHANGED names the other window in lParam, while the other messages with this
    // signature use wParam.
    case AfxSig_v_W:
        (this->*As<void (CWnd::*)(CWnd*)>(e->pfn))(
            FromHandle(reinterpret_cast<HWND>(message == WM_CAPTURECHANGED ? lParam : static_cast<LPARAM>(wParam))));
        break;
    case AfxSig_b_W_uu:
        lResult = (this->*As<BOOL (CWnd::*)(CWnd*, UINT, UINT)>(e->pfn))(FromHandle(reinterpret_cast<HWND>(wParam)),
                                                                         LOWORD(lParam), HIWORD(lParam));
        break;
    case AfxSig_h_D_W_u: {
        HBRUSH b = (this->*As<HBRUSH (CWnd::*)(CDC*, CWnd*, UINT)>(e->pfn))(
            CDC::FromHandle(reinterpret_cast<HDC>(wParam)), FromHandle(reinterpret_cast<HWND>(lParam)), ctlType);
        lResult = reinterpret_cast<LRESULT>(b);
        break;
    }
    case AfxSig_h_D_u: {
        auto* ctl = reinterpret_cast<AfxCtlColor*>(lParam);
        HBRUSH b = (this->*As<HBRUSH (CWnd::*)(CDC*, UINT)>(e->pfn))(CDC::FromHandle(ctl->hDC), ctl->nCtlType);
        // A control that returns no brush has not decided the colours. FALSE lets the parent go on
        // to its default handling.
        if (!b)
            return FALSE;
        lResult = reinterpret_cast<LRESULT>(b);
        break;
    }
    case AfxSig_v_i_s:
        (this->*As<void (CWnd::*)(int, void*)>(e->pfn))(static_cast<int>(wParam), reinterpret_cast<void*>(lParam));
        break;
    case AfxSig_i_i_s:
        lResult = (this->*As<int (CWnd::*)(int, void*)>(e->pfn))(static_cast<int>(wParam), reinterpret_cast<void*>(lParam));
        break;
    case AfxSig_v_u_l:
        (this->*As<void (CWnd::*)(UINT, LPARAM)>(e->pfn))(static_cast<UINT>(wParam), lParam);
        break;
    // WM_DROPFILES carries its handle in wParam; the other messages of this form pass a pointer in
    // lParam.
    case AfxSig_v_s:
        (this->*As<void (CWnd::*)(void*)>(e->pfn))(
            reinterpret_cast<void*>(message == WM_DROPFILES ? static_cast<LPARAM>(wParam) : lParam));
        break;
    case AfxSig_v_u_s:
        (this->*As<void (CWnd::*)(UINT, void*)>(e->pfn))(static_cast<UINT>(wParam), reinterpret_cast<void*>(lParam));
        break;
    case AfxSig_v_W_p:
        (this->*As<void (CWnd::*)(CWnd*, CPoint)>(e->pfn))(FromHandle(reinterpret_cast<HWND>(wParam)), CPoint(lParam));
        break;
    case AfxSig_v_M_u_b:
        (this->*As<void (CWnd::*)(CMenu*, UINT, BOOL)>(e->pfn))(CMenu::FromHandle(reinterpret_cast<HMENU>(wParam)),
                                                                 LOWORD(lParam), HIWORD(lParam));
        break;
    case AfxSig_v_M:
        (this->*As<void (CWnd::*)(CMenu*)>(e->pfn))(CMenu::FromHandle(reinterpret_cast<HMENU>(wParam)));
        break;
    case AfxSig_v_b_u:
        (this->*As<void (CWnd::*)(BOOL, UINT)>(e->pfn))(static_cast<BOOL>(wParam), static_cast<UINT>(lParam));
        break;
    case AfxSig_v_u_W_b:
        (this->*As<void (CWnd::*)(UINT, CWnd*, BOOL)>(e->pfn))(LOWORD(wParam), FromHandle(reinterpret_cast<HWND>(lParam)),
                                                                HIWORD(wParam));
        break;
    case AfxSig_v_b:
        (this->*As<void (CWnd::*)(BOOL)>(e->pfn))(static_cast<BOOL>(wParam));
        break;
    case AfxSig_b_s:
        lResult = (this->*As<BOOL (CWnd::*)(void*)>(e->pfn))(reinterpret_cast<void*>(lParam));
        break;
    case AfxSig_b_u_p:
        lResult = (this->*As<BOOL (CWnd::*)(UINT, DWORD_PTR)>(e->pfn))(static_cast<UINT>(wParam), static_cast<DWORD_PTR>(lParam));
        break;
    case AfxSig_l_p:
        lResult = (this->*As<LRESULT (CWnd::*)(CPoint)>(e->pfn))(CPoint(lParam));
        break;
    case AfxSig_v_u_cs:
        (this->*As<void (CWnd::*)(UINT, LPCTSTR)>(e->pfn))(static_cast<UINT>(wParam), reinterpret_cast<LPCTSTR>(lParam));
        break;
    case AfxSig_b_b:
        lResult = (this->*As<BOOL (CWnd::*)(BOOL)>(e->pfn))(static_cast<BOOL>(wParam));
        break;
    case AfxSig_b_W_s:
        lResult = (this->*As<BOOL (CWnd::*)(CWnd*, void*)>(e->pfn))(FromHandle(reinterpret_cast<HWND>(wParam)),
                                                                    reinterpret_cast<void*>(lParam));
        break;
    case AfxSig_i_W_uu:
        lResult = (this->*As<int (CWnd::*)(CWnd*, UINT, UINT)>(e->pfn))(FromHandle(reinterpret_cast<HWND>(wParam)),
                                                                        LOWORD(lParam), HIWORD(lParam));
        break;
    case AfxSig_v_b_dw:
        (this->*As<void (CWnd::*)(BOOL, DWORD)>(e->pfn))(static_cast<BOOL>(wParam), static_cast<DWORD>(lParam));
        break;
    // An unknown signature cannot be called with the right arguments, so the message counts as
    // unhandled.
    default:
        return FALSE;
    }
    if (pResult)
        *pResult = lResult;
    return TRUE;
}

BOOL CWnd::OnCmdMsg(UINT nID, int nCode, void* pExtra, AFX_CMDHANDLERINFO* pHandlerInfo)
{
    return CCmdTarget::OnCmdMsg(nID, nCode, pExtra, pHandlerInfo);
}

// Routes a command by its source. A null lParam means a menu or accelerator; otherwise it is a
// notification from a control, which is offered to the control's own object before this window's
// handlers.
BOOL CWnd::OnCommand(WPARAM wParam, LPARAM lParam)
{
    const UINT nID = LOWORD(wParam);
    HWND hWndCtrl = reinterpret_cast<HWND>(lParam);
    int nCode = HIWORD(wParam);
    if (!hWndCtrl) {
        // Menus and accelerators: a command its update handler disables does not run.
        if (nID == 0)
            return FALSE;
        // Runs the update handler with a test object just before the command, since an accelerator
        // can arrive while the menu state is out of date. A disabled command returns TRUE, so it
        // counts as handled and goes no further.
        CTestCmdUI state;
        state.m_nID = nID;
        OnCmdMsg(nID, static_cast<int>(CN_UPDATE_COMMAND_UI), &state, nullptr);
        if (!state.m_bEnabled)
            return TRUE;
        // Menus send 0 and accelerators 1 in the high word; both are mapped to CN_COMMAND, so one
        // handler serves both.
        nCode = CN_COMMAND;
    } else {
        // While this window is registered as locked out, notifications from its controls are
        // swallowed and reported as handled.
        if (kobu::afx::LockoutNotifyWindow() == m_hWnd)
            return TRUE;
        if (ReflectLastMsg(hWndCtrl))
            return TRUE;
        if (nID == 0)
            return FALSE;
    }
    return OnCmdMsg(nID, nCode, nullptr, nullptr);
}

// The control gets the first chance through reflection. The ID is taken from the sending window,
// not from wParam.
BOOL CWnd::OnNotify(WPARAM, LPARAM lParam, LRESULT* pResult)
{
    auto* pNMHDR = reinterpret_cast<NMHDR*>(lParam);
    HWND hWndCtrl = pNMHDR->hwndFrom;
    const UINT nID = static_cast<UINT>(::GetDlgCtrlID(hWndCtrl));
    const int nCode = static_cast<int>(pNMHDR->code);
    if (ReflectLastMsg(hWndCtrl, pResult))
        return TRUE;
    AFX_NOTIFY notify{pResult, pNMHDR};
    // Packs the notification code into the low word and WM_NOTIFY into the high word, so it cannot
    // be confused with a plain command code. NM_CLICK, which is -2, becomes 0x004EFFFE.
    return OnCmdMsg(nID, static_cast<int>(MAKELONG(nCode, WM_NOTIFY)), &notify, nullptr);
}

// Sends the parent's current message back to the child that caused it. Only an attached object can
// have handlers, so a child without one gives FALSE at once.
BOOL CWnd::ReflectLastMsg(HWND hWndChild, LRESULT* pResult)
{
    CWnd* pWnd = FromHandlePermanent(hWndChild);
    if (!pWnd)
        return FALSE;
    return pWnd->SendChildNotifyLastMsg(pResult);
}

// Takes its arguments from the thread's record, so it is meaningful only while the parent is still
// handling the message to be reflected.
BOOL CWnd::SendChildNotifyLastMsg(LRESULT* pResult)
{
    const MSG& m = State().lastMsg;
    return OnChildNotify(m.message, m.wParam, m.lParam, pResult);
}

BOOL CWnd::OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult)
{
    return ReflectChildNotify(message, wParam, lParam, pResult);
}

// Moves the parent's message into the WM_REFLECT_BASE range and looks it up in this control's own
// maps. The shift keeps a message about the control apart from the same message sent to it by its
// own children.
BOOL CWnd::ReflectChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult)
{
    switch (message) {
    case WM_HSCROLL:
    case WM_VSCROLL:
    case WM_PARENTNOTIFY:
    case WM_DRAWITEM:
    case WM_MEASUREITEM:
    case WM_DELETEITEM:
    case WM_VKEYTOITEM:
    case WM_CHARTOITEM:
    case WM_COMPAREITEM:
        return CWnd::OnWndMsg(WM_REFLECT_BASE + message, wParam, lParam, pResult);
    case WM_COMMAND: {
        const int nCode = HIWORD(wParam);
        // Uses ID 0 because the control is its own target; only the code with the shifted message
        // in its high word identifies the handler.
        if (CWnd::OnCmdMsg(0, static_cast<int>(MAKELONG(nCode, WM_REFLECT_BASE + WM_COMMAND)), nullptr, nullptr)) {
            if (pResult)
                *pResult = 1;
            return TRUE;
        }
        return FALSE;
    }
    case WM_NOTIFY: {
        auto* pNMHDR = reinterpret_cast<NMHDR*>(lParam);
        AFX_NOTIFY notify{pResult, pNMHDR};
        return CWnd::OnCmdMsg(0, static_cast<int>(MAKELONG(static_cast<int>(pNMHDR->code), WM_REFLECT_BASE + WM_NOTIFY)),
                              &notify, nullptr);
    }
    default:
        if (message >= WM_CTLCOLORMSGBOX && message <= WM_CTLCOLORSTATIC) {
            // Lives on the stack, so a handler may use the data only during this call.
            AfxCtlColor ctl{reinterpret_cast<HWND>(lParam), reinterpret_cast<HDC>(wParam), message - WM_CTLCOLORMSGBOX};
            return CWnd::OnWndMsg(WM_REFLECT_BASE + WM_CTLCOLOR, 0, reinterpret_cast<LPARAM>(&ctl), pResult);
        }
        return FALSE;
    }
}

// ---------------------------------------------------------------------------------------------
// The default handling of messages the base class maps

HBRUSH CWnd::OnCtlColor(CDC*, CWnd* pWnd, UINT)
{
    LRESULT r = 0;
    if (pWnd && ReflectLastMsg(pWnd->m_hWnd, &r))
        return reinterpret_cast<HBRUSH>(r);
    return reinterpret_cast<HBRUSH>(Default());
}

void CWnd::OnDrawItem(int, LPDRAWITEMSTRUCT lpDrawItemStruct)
{
    // For a menu item, hwndItem holds a menu handle and not a window, so there is nothing to
    // reflect to.
    if (lpDrawItemStruct->CtlType != ODT_MENU && ReflectLastMsg(lpDrawItemStruct->hwndItem))
        return;
    Default();
}

void CWnd::OnMeasureItem(int nIDCtl, LPMEASUREITEMSTRUCT lpMeasureItemStruct)
{
    if (lpMeasureItemStruct->CtlType != ODT_MENU) {
        // The structure carries no window handle, so the control is found by its ID. Only attached
        // objects are wanted, as others have no handler.
        CWnd* child = GetDescendantWindow(nIDCtl, TRUE);
        if (child && child->SendChildNotifyLastMsg())
            return;
    }
    Default();
}

int CWnd::OnCompareItem(int, LPCOMPAREITEMSTRUCT lpCompareItemStruct)
{
    LRESULT r = 0;
    if (ReflectLastMsg(lpCompareItemStruct->hwndItem, &r))
        return static_cast<int>(r);
    return static_cast<int>(Default());
}

void CWnd::OnDeleteItem(int, LPDELETEITEMSTRUCT lpDeleteItemStruct)
{
    if (ReflectLastMsg(lpDeleteItemStruct->hwndItem))
        return;
    Default();
}

void CWnd::OnHScroll(UINT, UINT, CScrollBar* pScrollBar)
{
    // A null pointer means the window's own scroll bar, which has no child object to reflect to.
    if (pScrollBar && ReflectLastMsg(pScrollBar->m_hWnd))
        return;
    Default();
}

void CWnd::OnVScroll(UINT, UINT, CScrollBar* pScrollBar)
{
    if (pScrollBar && ReflectLastMsg(pScrollBar->m_hWnd))
        return;
    Default();
}

void CWnd::OnParentNotify(UINT message, LPARAM lParam)
{
    // Only for creation and destruction does lParam hold the child's handle; for mouse messages it
    // holds coordinates. The event is in the low word, as the high word may carry the child's ID.
    if ((LOWORD(message) == WM_CREATE || LOWORD(message) == WM_DESTROY) && ReflectLastMsg(reinterpret_cast<HWND>(lParam)))
        return;
    Default();
}

void CWnd::OnInitMenuPopup(CMenu*, UINT, BOOL) { Default(); }

// FALSE means no help was given, so Help goes on to the parent window.
LRESULT CWnd::OnCommandHelp(WPARAM, LPARAM) { return FALSE; }

// The base of the handler search for windows. A derived class that handles WM_NCDESTROY itself
// must still call CWnd::OnNcDestroy, or the object stays in the handle map and does not get
// PostNcDestroy.
BEGIN_MESSAGE_MAP(CWnd, CCmdTarget)
    ON_WM_DRAWITEM()
    ON_WM_MEASUREITEM()
    ON_WM_CTLCOLOR()
    ON_WM_COMPAREITEM()
    ON_WM_DELETEITEM()
    ON_WM_HSCROLL()
    ON_WM_VSCROLL()
    ON_WM_PARENTNOTIFY()
    ON_WM_NCDESTROY()
END_MESSAGE_MAP()

const CRuntimeClass CWnd::classCWnd = {"CWnd", sizeof(CWnd), 0xFFFF, nullptr, &CCmdTarget::classCCmdTarget};
const CRuntimeClass* CWnd::GetRuntimeClass() const { return &classCWnd; }

// ---------------------------------------------------------------------------------------------
// Pre-translation and modal loops

BOOL CWnd::PreTranslateMessage(MSG*) { return FALSE; }

// Offers the message to the attached objects from the target window upwards, including hWndStop.
// With a null hWndStop it goes on to the topmost parent.
BOOL CWnd::WalkPreTranslateTree(HWND hWndStop, MSG* pMsg)
{
    for (HWND h = pMsg->hwnd; h; h = ::GetParent(h)) {
        CWnd* pWnd = FromHandlePermanent(h);
        if (pWnd && pWnd->PreTranslateMessage(pMsg))
            return TRUE;
        // PreTranslateMessage may have destroyed the window, and then its parent can no longer be
        // asked for.
        if (h == hWndStop || !::IsWindow(h))
            break;
    }
    return FALSE;
}

// Pumps messages until EndModalLoop, a quit message or the loss of the window. Only WF_MODALLOOP
// is set here: WF_CONTINUEMODAL must be set beforehand, or the loop ends at once. The object must
// outlive the loop, since m_nModalResult is read even when the window is gone.
int CWnd::RunModalLoop(DWORD dwFlags)
{
    m_nFlags |= WF_MODALLOOP;
    bool shown = (GetStyle() & WS_VISIBLE) != 0;
    bool announced = false;
    if (shown) {
        kobu::ui::NotifyModalStarted(m_hWnd);
        announced = true;
    }
    // Kept separately because m_hWnd is cleared when the window is destroyed.
    HWND self = m_hWnd;
    MSG msg;
    while (ContinueModal()) {
        // With MLF_SHOWONIDLE the window stays hidden until the queue is empty, so it appears once
        // its pending set-up messages are done.
        if (!shown && (dwFlags & MLF_SHOWONIDLE) && !PeekMessage(&msg, nullptr, 0, 0, PM_NOREMOVE)) {
            ShowWindow(SW_SHOWNORMAL);
            UpdateWindow();
            shown = true;
        }
        if (shown && !announced) {
            kobu::ui::NotifyModalStarted(m_hWnd);
            announced = true;
        }
        if (!GetMessage(&msg, nullptr, 0, 0)) {
            // GetMessage has removed the quit message, so it is posted again for the outer loops,
            // which have to end too.
            PostQuitMessage(static_cast<int>(msg.wParam));
            break;
        }
        CWinThread* thread = AfxGetThread();
        const BOOL handled = thread ? thread->PreTranslateMessage(&msg) : ThreadPreTranslate(nullptr, &msg);
        if (!handled) {
            TranslateMessage(&msg);
            DispatchMessage(&msg);
        }
        if (!::IsWindow(self))
            break;
        // An Alt key combination needs a visible window, so it is shown without waiting for the
        // queue to empty.
        if (!shown && (dwFlags & MLF_SHOWONIDLE) && msg.message == WM_SYSKEYDOWN) {
            ShowWindow(SW_SHOWNORMAL);
            shown = true;
        }
    }
    if (::IsWindow(self))
        m_nFlags &= ~(WF_MODALLOOP | WF_CONTINUEMODAL);
    return m_nModalResult;
}

BOOL CWnd::ContinueModal() { return (m_nFlags & WF_CONTINUEMODAL) != 0; }

// Stores the result before clearing the flag. The empty message wakes the loop, which may be
// blocked in GetMessage and would otherwise not notice the change until the next input.
void CWnd::EndModalLoop(int nResult)
{
    m_nModalResult = nResult;
    if (m_nFlags & WF_CONTINUEMODAL) {
        m_nFlags &= ~WF_CONTINUEMODAL;
        PostMessage(WM_NULL);
    }
}

// ---------------------------------------------------------------------------------------------
// Window state and relations

BOOL CWnd::ModifyStyle(HWND hWnd, DWORD dwRemove, DWORD dwAdd, UINT nFlags)
{
    const auto style = static_cast<DWORD>(::GetWindowLong(hWnd, GWL_STYLE));
    const DWORD newStyle = (style & ~dwRemove) | dwAdd;
    if (style == newStyle)
        return FALSE;
    // A WM_STYLECHANGING handler may edit styleNew, so the value written is read back from the
    // structure.
    STYLESTRUCT ss{style, newStyle};
    ::SendMessage(hWnd, WM_STYLECHANGING, GWL_STYLE, reinterpret_cast<LPARAM>(&ss));
    ::SetWindowLong(hWnd, GWL_STYLE, static_cast<LONG>(ss.styleNew));
    ::SendMessage(hWnd, WM_STYLECHANGED, GWL_STYLE, reinterpret_cast<LPARAM>(&ss));
    // Position, size and order stay as they are. The call serves only to apply extra flags such as
    // SWP_FRAMECHANGED, which a changed border or caption needs to become visible.
    if (nFlags)
        ::SetWindowPos(hWnd, nullptr, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE | nFlags);
    return TRUE;
}

// Follows the same steps as ModifyStyle for the extended style; GWL_EXSTYLE in wParam tells the
// handlers which of the two is changing.
BOOL CWnd::ModifyStyleEx(HWND hWnd, DWORD dwRemove, DWORD dwAdd, UINT nFlags)
{
    const auto style = static_cast<DWORD>(::GetWindowLong(hWnd, GWL_EXSTYLE));
    const DWORD newStyle = (style & ~dwRemove) | dwAdd;
    if (style == newStyle)
        return FALSE;
    STYLESTRUCT ss{style, newStyle};
    ::SendMessage(hWnd, WM_STYLECHANGING, static_cast<WPARAM>(GWL_EXSTYLE), reinterpret_cast<LPARAM>(&ss));
    ::SetWindowLong(hWnd, GWL_EXSTYLE, static_cast<LONG>(ss.styleNew));
    ::SendMessage(hWnd, WM_STYLECHANGED, static_cast<WPARAM>(GWL_EXSTYLE), reinterpret_cast<LPARAM>(&ss));
    if (nFlags)
        ::SetWindowPos(hWnd, nullptr, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE | nFlags);
    return TRUE;
}

BOOL CWnd::SetWindowPos(const CWnd* pWndInsertAfter, int x, int y, int cx, int cy, UINT nFlags)
{
    HWND after = nullptr;
    if (pWndInsertAfter == &wndTop)
        after = HWND_TOP;
    else if (pWndInsertAfter == &wndBottom)
        after = HWND_BOTTOM;
    else if (pWndInsertAfter == &wndTopMost)
        after = HWND_TOPMOST;
    else if (pWndInsertAfter == &wndNoTopMost)
        after = HWND_NOTOPMOST;
    else
        after = pWndInsertAfter->GetSafeHwnd();
    return ::SetWindowPos(m_hWnd, after, x, y, cx, cy, nFlags);
}

// Centres on the given window, or else on the parent of a child or the owner of a top-level
// window, and then keeps the result inside the available area.
void CWnd::CenterWindow(CWnd* pAlternateOwner)
{
    const DWORD style = GetStyle();
    HWND hWndCenter = pAlternateOwner->GetSafeHwnd();
    if (!pAlternateOwner) {
        hWndCenter = (style & WS_CHILD) ? ::GetParent(m_hWnd) : ::GetWindow(m_hWnd, GW_OWNER);
        if (hWndCenter) {
            // Lets the parent or owner name another window to centre on; 0 keeps the choice.
            HWND temp = reinterpret_cast<HWND>(::SendMessage(hWndCenter, WM_QUERYCENTERWND, 0, 0));
            if (temp)
                hWndCenter = temp;
        }
    }
    RECT rcDlg;
    GetWindowRect(&rcDlg);
    RECT rcArea, rcCenter;
    if (!(style & WS_CHILD)) {
        if (hWndCenter) {
            const auto centerStyle = static_cast<DWORD>(::GetWindowLong(hWndCenter, GWL_STYLE));
            // A hidden or minimised window gives no useful position, so the monitor's work area is
            // used instead.
            if (!(centerStyle & WS_VISIBLE) || (centerStyle & WS_MINIMIZE))
                hWndCenter = nullptr;
        }
        HMONITOR monitor = MonitorFromWindow(hWndCenter ? hWndCenter : m_hWnd, MONITOR_DEFAULTTONEAREST);
        MONITORINFO mi{};
        mi.cbSize = sizeof mi;
        GetMonitorInfo(monitor, &mi);
        rcArea = mi.rcWork;
        if (hWndCenter)
            ::GetWindowRect(hWndCenter, &rcCenter);
        else
            rcCenter = rcArea;
    } else {
        // A child is placed in the client coordinates of its parent, so the reference rectangle is
        // converted to them as two points.
        HWND parent = ::GetParent(m_hWnd);
        ::GetClientRect(parent, &rcArea);
        ::GetClientRect(hWndCenter ? hWndCenter : parent, &rcCenter);
        ::MapWindowPoints(hWndCenter ? hWndCenter : parent, parent, reinterpret_cast<POINT*>(&rcCenter), 2);
    }
    const int w = rcDlg.right - rcDlg.left, h = rcDlg.bottom - rcDlg.top;
    int left = (rcCenter.left + rcCenter.right) / 2 - w / 2;
    int top = (rcCenter.top + rcCenter.bottom) / 2 - h / 2;
    // Right and bottom are limited before left and top, so a window too large for the area keeps
    // its upper left corner in view. With an area of 0 to 800 and a width of 1000, left goes from
    // -100 to -200 and then to 0.
    if (left + w > rcArea.right)
        left = rcArea.right - w;
    if (left < rcArea.left)
        left = rcArea.left;
    if (top + h > rcArea.bottom)
        top = rcArea.bottom - h;
    if (top < rcArea.top)
        top = rcArea.top;
    ::SetWindowPos(m_hWnd, nullptr, left, top, -1, -1, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void CWnd::GetWindowText(CString& s) const
{
    const int n = ::GetWindowTextLength(m_hWnd);
    // One extra character holds the terminating zero; the string is then copied only up to that
    // zero.
    std::string buffer(static_cast<size_t>(n) + 1, '\0');
    ::GetWindowText(m_hWnd, buffer.data(), n + 1);
    s = buffer.c_str();
}

// A missing control gives an empty string and length 0, the same as an empty control.
int CWnd::GetDlgItemText(int nID, CString& s) const
{
    s.Empty();
    HWND h = ::GetDlgItem(m_hWnd, nID);
    if (h)
        FromHandle(h)->GetWindowText(s);
    return s.GetLength();
}

// Tests every ID in the range, so the group needs consecutive IDs. Returns 0 if none is checked.
int CWnd::GetCheckedRadioButton(int first, int last) const
{
    for (int id = first; id <= last; ++id)
        if (IsDlgButtonChecked(id))
            return id;
    return 0;
}

// Stops at the first window that is not a child, whereas GetTopLevelParent goes on from a popup to
// its owner. The result may be a temporary object.
CWnd* CWnd::GetParentOwner() const
{
    HWND h = m_hWnd;
    while (h && (::GetWindowLong(h, GWL_STYLE) & WS_CHILD))
        h = ::GetParent(h);
    return FromHandle(h);
}

CWnd* CWnd::GetTopLevelParent() const
{
    if (!m_hWnd)
        return nullptr;
    HWND h = m_hWnd, parent;
    while ((parent = ::GetParent(h)) != nullptr)
        h = parent;
    return FromHandle(h);
}

// Searches depth first, testing each child before its own descendants. With bOnlyPerm, a matching
// window without an attached object does not end the search.
CWnd* CWnd::GetDescendantWindow(int nID, BOOL bOnlyPerm) const
{
    for (HWND child = ::GetWindow(m_hWnd, GW_CHILD); child; child = ::GetWindow(child, GW_HWNDNEXT)) {
        if (::GetDlgCtrlID(child) == nID) {
            CWnd* p = bOnlyPerm ? FromHandlePermanent(child) : FromHandle(child);
            if (p)
                return p;
        }
        if (::GetWindow(child, GW_CHILD)) {
            if (CWnd* p = FromHandle(child)->GetDescendantWindow(nID, bOnlyPerm))
                return p;
        }
    }
    return nullptr;
}

void CWnd::SendMessageToDescendants(UINT message, WPARAM wParam, LPARAM lParam, BOOL bDeep, BOOL bOnlyPerm)
{
    for (HWND child = ::GetWindow(m_hWnd, GW_CHILD); child; child = ::GetWindow(child, GW_HWNDNEXT)) {
        if (bOnlyPerm) {
            // Calls the object directly, bypassing the window procedure. A window without an
            // object is skipped, but its descendants are still visited when bDeep is set.
            if (CWnd* p = FromHandlePermanent(child))
                CallWndProc(p, child, message, wParam, lParam);
        } else {
            ::SendMessage(child, message, wParam, lParam);
        }
        // The handler may have destroyed the child, so it is checked before descending.
        if (bDeep && ::IsWindow(child) && ::GetWindow(child, GW_CHILD))
            FromHandle(child)->SendMessageToDescendants(message, wParam, lParam, bDeep, bOnlyPerm);
    }
}

int CWnd::MessageBox(LPCTSTR lpszText, LPCTSTR lpszCaption, UINT nType)
{
    if (!lpszCaption)
        lpszCaption = AfxGetApp() && AfxGetApp()->m_pszAppName ? AfxGetApp()->m_pszAppName : "";
    return ::MessageBox(m_hWnd, lpszText, lpszCaption, nType);
}

// ---------------------------------------------------------------------------------------------
// The application's windows

CWnd* AfxGetMainWnd()
{
    CWinThread* thread = AfxGetThread();
    return thread ? thread->GetMainWnd() : nullptr;
}

HINSTANCE AfxGetInstanceHandle()
{
    CWinApp* app = AfxGetApp();
    return app ? app->m_hInstance : nullptr;
}

HINSTANCE AfxGetResourceHandle() { return AfxGetInstanceHandle(); }

int AfxMessageBox(LPCTSTR lpszText, UINT nType, UINT)
{
    CWnd* main = AfxGetMainWnd();
    HWND owner = main ? main->GetSafeHwnd() : nullptr;
    if (owner) {
        // If a dialog is open over the main window, it becomes the owner, so the box appears above
        // it and blocks the window in use.
        HWND popup = ::GetLastActivePopup(owner);
        if (popup && ::IsWindowEnabled(popup))
            owner = popup;
    }
    LPCTSTR caption = AfxGetApp() && AfxGetApp()->m_pszAppName ? AfxGetApp()->m_pszAppName : "";
    // Chooses an icon only if the caller gave none: MB_YESNO gets the question mark and a plain
    // MB_OK the exclamation mark.
    if (!(nType & MB_ICONMASK)) {
        const UINT kind = nType & MB_TYPEMASK;
        if (kind == MB_OK || kind == MB_OKCANCEL)
            nType |= MB_ICONEXCLAMATION;
        else if (kind == MB_YESNO || kind == MB_YESNOCANCEL)
            nType |= MB_ICONQUESTION;
        else if (kind == MB_ABORTRETRYIGNORE || kind == MB_RETRYCANCEL)
            nType |= MB_ICONEXCLAMATION;
    }
    return ::MessageBox(owner, lpszText, caption, nType);
}

int AfxMessageBox(UINT nIDPrompt, UINT nType, UINT nIDHelp)
{
    char text[1024] = {};
    ::LoadString(nullptr, nIDPrompt, text, sizeof text);
    return AfxMessageBox(text, nType, nIDHelp);
}

void AfxEnableControlContainer() {}

// Counts one wait request up; the destructor counts it down again, so the wait cursor lasts as
// long as the object's scope.
CWaitCursor::CWaitCursor()
{
    if (CWinApp* app = AfxGetApp())
        app->DoWaitCursor(1);
}

CWaitCursor::~CWaitCursor()
{
    if (CWinApp* app = AfxGetApp())
        app->DoWaitCursor(-1);
}

void CWaitCursor::Restore()
{
    if (CWinApp* app = AfxGetApp())
        app->DoWaitCursor(0);
}

// Runs the application from start to exit code and returns -1 if no application object exists.
int AfxWinMain(int argc, char** argv)
{
    std::unique_ptr<QApplication> qapp;
    // Created only if the host has not made one already, and then destroyed on return, after the
    // temporary objects have been freed.
    if (!QCoreApplication::instance())
        qapp = std::make_unique<QApplication>(argc, argv);
    kobu::ui::EnsureUi();
    CWinApp* app = AfxGetApp();
    if (!app)
        return -1;
    // An application made without a name takes the title of its string table.
    if (std::strcmp(app->m_pszAppName, app->m_pszExeName) == 0)
        if (const char* title = KobuFindString(AFX_IDS_APP_TITLE); title && *title)
            app->SetAppName(title);
    // Static because m_lpCmdLine keeps pointing into its buffer after this function returns. The
    // program name in argv[0] is left out.
    static std::string commandLine;
    commandLine.clear();
    for (int i = 1; i < argc; ++i) {
        if (i > 1)
            commandLine += ' ';
        commandLine += KobuQuoteArgument(argv[i]);
    }
    app->m_lpCmdLine = commandLine.data();
    int code;
    // When InitInstance fails, the message loop is skipped, but ExitInstance is still called and
    // gives the exit code.
    if (!app->InitInstance()) {
        if (app->m_pMainWnd)
            app->m_pMainWnd = nullptr;
        code = app->ExitInstance();
    } else {
        code = app->Run();
    }
    CWnd::DeleteTempMap();
    return code;
}
