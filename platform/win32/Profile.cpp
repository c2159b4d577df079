// The application object's registry key, profile functions and recent-file list.

#include "win32/Profile.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <unistd.h>

namespace {

// The store's answer, kept as the thread's last error when it refused.
bool Succeeded(LONG status)
{
    // A successful status leaves the thread's last error as it was, so an older error can still be
    // there after a call that worked.
    if (status != ERROR_SUCCESS)
        SetLastError(static_cast<DWORD>(status));
    return status == ERROR_SUCCESS;
}

// Holds the first application object constructed and is null when none is registered. The
// constructor and destructor change it only by compare-and-exchange, so a second object neither
// replaces the first nor clears it.
std::atomic<CWinApp*> g_app{nullptr};

const char kRecentSection[] = "Recent File List";
const char kRecentEntry[] = "File%d";
const char kPreviewSection[] = "Settings";
const char kPreviewEntry[] = "PreviewPages";

std::string ExecutableStem()
{
    // The link names the running binary whatever argv[0] says. stem() drops the directory and the
    // last extension, so "/opt/x/tool.bin" gives "tool"; if the link can't be read, the name is
    // "app".
    std::error_code ec;
    const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::string("app") : exe.stem().string();
}

std::string AbsolutePath(const char* path)
{
    // Normalising is purely textual: "/a/b/../c.txt" becomes "/a/c.txt" without looking at the
    // disk, so the file need not exist and symbolic links are not resolved. If no absolute path
    // can be formed, the input comes back unchanged.
    std::error_code ec;
    std::filesystem::path p = std::filesystem::absolute(path, ec);
    if (ec)
        return path;
    return p.lexically_normal().string();
}

// Shared by the thread and application classes without a lock. Each hook is tested before it is
// called, so an unset one just gives the default behaviour.
KobuFrameworkHooks g_hooks;

// Calls a handler of a message map entry by its signature; FALSE when it declines the command.
BOOL CallCommandHandler(CCmdTarget* target, const AFX_MSGMAP_ENTRY& e, UINT nID, int nCode, void* pExtra)
{
    // Entries keep their handler under one common member-pointer type, so nSig alone decides which
    // arguments are passed. A map entry whose nSig doesn't match its handler's real signature
    // would call it with the wrong arguments.
    switch (e.nSig) {
    case AfxSigCmd_v:
        (target->*e.pfn)();
        return TRUE;
    case AfxSigCmd_b:
        // The handler's own result is passed on, so it can return FALSE to leave the command
        // unhandled; the void forms count as handled.
        return (target->*KobuPmsgAs<BOOL (CCmdTarget::*)()>(e.pfn))();
    case AfxSigCmd_RANGE:
        (target->*KobuPmsgAs<void (CCmdTarget::*)(UINT)>(e.pfn))(nID);
        return TRUE;
    case AfxSigCmd_EX:
        return (target->*KobuPmsgAs<BOOL (CCmdTarget::*)(UINT)>(e.pfn))(nID);
    case AfxSigCmdUI:
        (target->*KobuPmsgAs<void (CCmdTarget::*)(CCmdUI*)>(e.pfn))(static_cast<CCmdUI*>(pExtra));
        return TRUE;
    case AfxSigCmdUI_RANGE:
        (target->*KobuPmsgAs<void (CCmdTarget::*)(CCmdUI*, UINT)>(e.pfn))(static_cast<CCmdUI*>(pExtra), nID);
        return TRUE;
    // For the notify signatures pExtra must point to an AFX_NOTIFY, which is unpacked here into
    // the header and the result slot; it is read without a null test.
    case AfxSigNotify_v: {
        auto* n = static_cast<AFX_NOTIFY*>(pExtra);
        (target->*KobuPmsgAs<void (CCmdTarget::*)(NMHDR*, LRESULT*)>(e.pfn))(n->pNMHDR, n->pResult);
        return TRUE;
    }
    case AfxSigNotify_b: {
        auto* n = static_cast<AFX_NOTIFY*>(pExtra);
        return (target->*KobuPmsgAs<BOOL (CCmdTarget::*)(NMHDR*, LRESULT*)>(e.pfn))(n->pNMHDR, n->pResult);
    }
    case AfxSigNotify_RANGE: {
        auto* n = static_cast<AFX_NOTIFY*>(pExtra);
        (target->*KobuPmsgAs<void (CCmdTarget::*)(UINT, NMHDR*, LRESULT*)>(e.pfn))(nID, n->pNMHDR, n->pResult);
        return TRUE;
    }
    case AfxSigNotify_EX: {
        auto* n = static_cast<AFX_NOTIFY*>(pExtra);
        return (target->*KobuPmsgAs<BOOL (CCmdTarget::*)(UINT, NMHDR*, LRESULT*)>(e.pfn))(nID, n->pNMHDR, n->pResult);
    }
    default:
        (void)nCode;
        // An unknown signature counts as declined, and its handler is not called.
        return FALSE;
    }
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Run-time classes, command targets and the thread object

const CRuntimeClass CObject::classCObject = {"CObject", sizeof(CObject), 0xFFFF, nullptr, nullptr};

const CRuntimeClass* CObject::GetRuntimeClass() const { return &classCObject; }

BOOL CObject::IsKindOf(const CRuntimeClass* pClass) const
{
    // GetRuntimeClass gives the description of the object's class, and the walk up the base
    // classes starts there.
    const CRuntimeClass* mine = GetRuntimeClass();
    return mine && mine->IsDerivedFrom(pClass);
}

BOOL CRuntimeClass::IsDerivedFrom(const CRuntimeClass* pBaseClass) const
{
    // Descriptions are compared by address, so each class needs exactly one static CRuntimeClass.
    // The walk starts at the class itself, which therefore counts as derived from itself.
    for (const CRuntimeClass* c = this; c; c = c->m_pBaseClass)
        if (c == pBaseClass)
            return TRUE;
    return FALSE;
}

// Classes registered without a factory function, such as the ones described in this file, yield
// null here.
CObject* CRuntimeClass::CreateObject() const { return m_pfnCreateObject ? m_pfnCreateObject() : nullptr; }

const CRuntimeClass CCmdTarget::classCCmdTarget = {"CCmdTarget", sizeof(CCmdTarget), 0xFFFF, nullptr,
                                                   &CObject::classCObject};
const CRuntimeClass* CCmdTarget::GetRuntimeClass() const { return &classCCmdTarget; }

const AFX_MSGMAP* CCmdTarget::GetThisMessageMap()
{
    // The root of every map chain that reaches CCmdTarget: it has no handlers, just the end
    // marker, and its null base getter stops the search in OnCmdMsg.
    static const AFX_MSGMAP_ENTRY entries[] = {{0, 0, 0, 0, AfxSig_end, nullptr}};
    static const AFX_MSGMAP map = {nullptr, &entries[0]};
    return &map;
}

const AFX_MSGMAP* CCmdTarget::GetMessageMap() const { return GetThisMessageMap(); }

BOOL CCmdTarget::OnCmdMsg(UINT nID, int nCode, void* pExtra, AFX_CMDHANDLERINFO* pHandlerInfo)
{
    UINT message = WM_COMMAND;
    UINT code = static_cast<UINT>(nCode);
    // The update code is compared whole, before any splitting. Other codes carry the message in
    // the high word and the notification code in the low word; a plain command with nCode 0 has a
    // zero high word and is looked up as WM_COMMAND with code 0.
    if (code != CN_UPDATE_COMMAND_UI) {
        message = HIWORD(code);
        code = LOWORD(code);
        if (message == 0)
            message = WM_COMMAND;
    }
    // The search runs from the object's own map towards the base classes, so an entry in a derived
    // class hides a matching one further up.
    for (const AFX_MSGMAP* map = GetMessageMap(); map; map = map->pfnGetBaseMap ? map->pfnGetBaseMap() : nullptr) {
        for (const AFX_MSGMAP_ENTRY* e = map->lpEntries; e && e->nSig != AfxSig_end; ++e) {
            // An entry covers the inclusive range nID to nLastID; an entry for a single command
            // has to hold the same ID in both.
            if (e->nMessage != message || e->nCode != code || nID < e->nID || nID > e->nLastID)
                continue;
            // With pHandlerInfo the caller is only asking who would handle the command: target and
            // handler are filled in and nothing is run.
            if (pHandlerInfo) {
                pHandlerInfo->pTarget = this;
                pHandlerInfo->pmf = e->pfn;
                return TRUE;
            }
            // The first match settles the matter. If its handler declines, FALSE goes back to the
            // caller and no later entry or base map is tried.
            return CallCommandHandler(this, *e, nID, nCode, pExtra);
        }
        if (!map->pfnGetBaseMap)
            break;
    }
    return FALSE;
}

void CCmdTarget::BeginWaitCursor()
{
    // Calls nest through the application's counter, so each one needs a matching EndWaitCursor.
    // Without an application object nothing happens.
    if (CWinApp* app = AfxGetApp())
        app->DoWaitCursor(1);
}

void CCmdTarget::EndWaitCursor()
{
    if (CWinApp* app = AfxGetApp())
        app->DoWaitCursor(-1);
}

void CCmdTarget::RestoreWaitCursor()
{
    if (CWinApp* app = AfxGetApp())
        app->DoWaitCursor(0);
}

const CRuntimeClass CWinThread::classCWinThread = {"CWinThread", sizeof(CWinThread), 0xFFFF, nullptr,
                                                   &CCmdTarget::classCCmdTarget};
const CRuntimeClass* CWinThread::GetRuntimeClass() const { return &classCWinThread; }

CWinThread::CWinThread() : m_nThreadID(GetCurrentThreadId()) {}

CWinThread::~CWinThread() = default;

BOOL CWinThread::InitInstance() { return FALSE; }

// Run calls this after GetMessage has taken WM_QUIT, so m_msgCur still holds that message and its
// wParam is the exit code given to PostQuitMessage.
int CWinThread::ExitInstance() { return static_cast<int>(m_msgCur.wParam); }

// The active window takes precedence; the main window is used only while no active one is set.
CWnd* CWinThread::GetMainWnd() { return m_pActiveWnd ? m_pActiveWnd : m_pMainWnd; }

BOOL CWinThread::PreTranslateMessage(MSG* pMsg)
{
    return g_hooks.preTranslate ? g_hooks.preTranslate(this, pMsg) : FALSE;
}

BOOL CWinThread::PumpMessage()
{
    // GetMessage blocks until a message arrives and returns zero for WM_QUIT, which is what makes
    // Run leave its loop.
    if (!GetMessage(&m_msgCur, nullptr, 0, 0))
        return FALSE;
    // A message that PreTranslateMessage claims is finished, and is neither translated nor
    // dispatched.
    if (!PreTranslateMessage(&m_msgCur)) {
        TranslateMessage(&m_msgCur);
        DispatchMessage(&m_msgCur);
    }
    return TRUE;
}

BOOL CWinThread::OnIdle(LONG lCount) { return g_hooks.idle ? g_hooks.idle(this, lCount) : FALSE; }

BOOL CWinThread::IsIdleMessage(MSG* pMsg)
{
    // These messages don't restart idle work. Otherwise every mouse move or timer tick would set
    // off a full round of OnIdle calls again.
    return pMsg->message != WM_MOUSEMOVE && pMsg->message != WM_TIMER && pMsg->message != WM_NULL;
}

int CWinThread::Run()
{
    // Idle work is due at the start, so OnIdle runs before the first message if the queue is
    // empty.
    BOOL idle = TRUE;
    LONG idleCount = 0;
    MSG peek;
    for (;;) {
        // While the queue stays empty OnIdle is called with 0, 1, 2 and so on until it returns
        // FALSE. PM_NOREMOVE leaves an arriving message in place for PumpMessage.
        while (idle && !PeekMessage(&peek, nullptr, 0, 0, PM_NOREMOVE))
            if (!OnIdle(idleCount++))
                idle = FALSE;
        // Waiting messages are drained before idle work is considered again. When idle work is
        // done and the queue is empty, PumpMessage blocks here, so the loop doesn't spin.
        do {
            if (!PumpMessage())
                return ExitInstance();
            if (IsIdleMessage(&m_msgCur)) {
                idle = TRUE;
                idleCount = 0;
            }
        } while (PeekMessage(&peek, nullptr, 0, 0, PM_NOREMOVE));
    }
}

// Replaces the whole set at once; a hook left unset in the argument is switched off, not kept from
// before.
void KobuSetFrameworkHooks(const KobuFrameworkHooks& hooks) { g_hooks = hooks; }

// The application object serves as the thread object, so this is null while no application is
// registered.
CWinThread* AfxGetThread() { return AfxGetApp(); }

// ---------------------------------------------------------------------------------------------
// CRecentFileList

CRecentFileList::CRecentFileList(UINT nStart, LPCTSTR lpszSection, LPCTSTR lpszEntryFormat, int nSize,
                                 int nMaxDispLen)
    : m_nSize(std::max(nSize, 0)), m_arrNames(static_cast<size_t>(std::max(nSize, 0))),
      m_strSectionName(lpszSection), m_strEntryFormat(lpszEntryFormat), m_nStart(nStart),
      m_nMaxDisplayLength(nMaxDispLen)
{
}

CRecentFileList::~CRecentFileList() = default;

// at() checks the index and throws std::out_of_range; a negative index becomes a huge size_t and
// throws as well.
CString& CRecentFileList::operator[](int nIndex) { return m_arrNames.at(static_cast<size_t>(nIndex)); }

const CString& CRecentFileList::operator[](int nIndex) const { return m_arrNames.at(static_cast<size_t>(nIndex)); }

CString CRecentFileList::EntryName(int nIndex) const
{
    CString entry;
    // Slots count from 0 but stored names from 1, so with the format "File%d" slot 0 is stored as
    // "File1".
    entry.Format(m_strEntryFormat, nIndex + 1);
    return entry;
}

void CRecentFileList::Add(LPCTSTR lpszPathName)
{
    if (!lpszPathName || !*lpszPathName || m_nSize == 0)
        return;
    // The path is made absolute into a separate string before any slot moves, so the comparison
    // below sees one spelling per path and the argument may even point into this list.
    const CString path(AbsolutePath(lpszPathName));
    // Paths are compared exactly: names that differ in case are different files here.
    int found = m_nSize - 1;
    // If the path is not found, found stays at the last slot and the oldest name falls out. With
    // A, B, C, D, adding C gives C, A, B, D, while adding E gives E, A, B, C.
    for (int i = 0; i < m_nSize; ++i)
        if (m_arrNames[static_cast<size_t>(i)].Compare(path) == 0) {
            found = i;
            break;
        }
    // Runs from the back so that each name is copied before its slot is overwritten.
    for (int i = found; i > 0; --i)
        m_arrNames[static_cast<size_t>(i)] = m_arrNames[static_cast<size_t>(i - 1)];
    m_arrNames[0] = path;
}

void CRecentFileList::Remove(int nIndex)
{
    if (nIndex < 0 || nIndex >= m_nSize)
        return;
    // Later names move up one place and the last slot is emptied, so the list keeps its size:
    // removing slot 0 from A, B, C leaves B, C and an empty slot.
    for (int i = nIndex; i < m_nSize - 1; ++i)
        m_arrNames[static_cast<size_t>(i)] = m_arrNames[static_cast<size_t>(i + 1)];
    m_arrNames[static_cast<size_t>(m_nSize - 1)].Empty();
}

void CRecentFileList::ReadList()
{
    // Every slot is overwritten, with an empty name where nothing is stored or no application
    // exists, so names added before this call are lost.
    CWinApp* app = AfxGetApp();
    for (int i = 0; i < m_nSize; ++i)
        m_arrNames[static_cast<size_t>(i)] =
            app ? app->GetProfileString(m_strSectionName, EntryName(i), "") : CString();
}

void CRecentFileList::WriteList()
{
    CWinApp* app = AfxGetApp();
    if (!app)
        return;
    for (int i = 0; i < m_nSize; ++i) {
        const CString entry = EntryName(i);
        const CString& name = m_arrNames[static_cast<size_t>(i)];
        // The stored value is read first so that only changed slots are written. An empty slot
        // deletes its value only if there is one, because deleting a missing value would be
        // reported as an error.
        const CString stored = app->GetProfileString(m_strSectionName, entry, "");
        if (name.IsEmpty()) {
            if (!stored.IsEmpty())
                app->WriteProfileString(m_strSectionName, entry, nullptr);
        } else if (stored.Compare(name) != 0) {
            app->WriteProfileString(m_strSectionName, entry, name);
        }
    }
}

BOOL CRecentFileList::GetDisplayName(CString& strName, int nIndex, LPCTSTR lpszCurDir, int nCurDir,
                                     BOOL bAtLeastName) const
{
    if (nIndex < 0 || nIndex >= m_nSize || m_arrNames[static_cast<size_t>(nIndex)].IsEmpty())
        return FALSE;
    std::string path = m_arrNames[static_cast<size_t>(nIndex)].StdString();
    if (lpszCurDir && nCurDir > 0) {
        std::string dir(lpszCurDir, static_cast<size_t>(nCurDir));
        // The trailing slash makes the match end at a directory boundary: "/home/u" shortens
        // "/home/u/a.txt" to "a.txt" but leaves "/home/user2/a.txt" alone.
        if (!dir.empty() && dir.back() != '/')
            dir += '/';
        if (path.size() > dir.size() && path.compare(0, dir.size(), dir) == 0)
            path = path.substr(dir.size());
    }
    // A display length of zero or less means no limit, and the path is then never shortened.
    const size_t max = m_nMaxDisplayLength > 0 ? static_cast<size_t>(m_nMaxDisplayLength) : path.size();
    if (path.size() > max) {
        const size_t slash = path.rfind('/');
        const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
        // For an absolute path the search skips the leading slash, so the first part of
        // "/home/u/docs/report.txt" is "/home" and not an empty string.
        const size_t firstEnd = path.find('/', path[0] == '/' ? 1 : 0);
        const std::string first = firstEnd == std::string::npos ? std::string() : path.substr(0, firstEnd);
        // The 5 is the length of "/.../". With a limit of 20, "/home/u/docs/report.txt" needs 5 +
        // 5 + 10 = 20 and becomes "/home/.../report.txt"; with 12 only "report.txt" is left; with
        // 6 it is cut to "report" unless bAtLeastName asks for the full name. Requiring firstEnd <
        // slash avoids an ellipsis where no directory was left out.
        if (!first.empty() && first.size() + 5 + name.size() <= max && firstEnd < slash)
            path = first + "/.../" + name;
        else if (bAtLeastName || name.size() <= max)
            path = name;
        else
            path = name.substr(0, max);
    }
    strName = CString(path);
    return TRUE;
}

// ---------------------------------------------------------------------------------------------
// CWinApp

const CRuntimeClass CWinApp::classCWinApp = {"CWinApp", sizeof(CWinApp), 0xFFFF, nullptr, &CWinThread::classCWinThread};
const CRuntimeClass* CWinApp::GetRuntimeClass() const { return &classCWinApp; }

// The update handler is tied to the first recent-file ID only, while the open handler covers the
// whole range and can decline an ID.
BEGIN_MESSAGE_MAP(CWinApp, CWinThread)
    ON_COMMAND(ID_APP_EXIT, &CWinApp::OnAppExit)
    ON_UPDATE_COMMAND_UI(ID_FILE_MRU_FILE1, &CWinApp::OnUpdateRecentFileMenu)
    ON_COMMAND_EX_RANGE(ID_FILE_MRU_FILE1, ID_FILE_MRU_FILE16, &CWinApp::OnOpenRecentFile)
END_MESSAGE_MAP()

void CWinApp::OnAppExit()
{
    // Exit only asks the main window to close; no quit message is posted here. Without a window,
    // or without the hook that finds its handle, the command does nothing.
    HWND main = g_hooks.windowOf ? g_hooks.windowOf(GetMainWnd()) : nullptr;
    if (main)
        SendMessage(main, WM_CLOSE, 0, 0);
}

void CWinApp::OnUpdateRecentFileMenu(CCmdUI* pCmdUI)
{
    if (m_pRecentFileList && g_hooks.updateRecentFileMenu)
        g_hooks.updateRecentFileMenu(m_pRecentFileList, pCmdUI);
}

BOOL CWinApp::OnOpenRecentFile(UINT nID)
{
    // IDs beyond the list's size are declined: a list of 4 accepts the first four IDs of the range
    // and returns FALSE for the fifth.
    if (!m_pRecentFileList || nID < ID_FILE_MRU_FILE1 || nID >= ID_FILE_MRU_FILE1 + static_cast<UINT>(m_pRecentFileList->GetSize()))
        return FALSE;
    const int index = static_cast<int>(nID - ID_FILE_MRU_FILE1);
    // An empty slot counts as handled, though there is nothing to open.
    if ((*m_pRecentFileList)[index].IsEmpty())
        return TRUE;
    // A copy, because opening a document may add it to the list and move the slots while the path
    // is still in use.
    const CString path = (*m_pRecentFileList)[index];
    if (!OpenDocumentFile(path))
        m_pRecentFileList->Remove(index);
    return TRUE;
}

BOOL CWinApp::InitInstance() { return TRUE; }

int CWinApp::ExitInstance()
{
    // The recent files and preview setting are saved here and not in the destructor, so an
    // override that doesn't call this version loses them.
    SaveStdProfileSettings();
    return CWinThread::ExitInstance();
}

CDocument* CWinApp::OpenDocumentFile(LPCTSTR) { return nullptr; }

void CWinApp::OnHelp()
{
    // The help hook takes over completely; the main window gets WM_COMMANDHELP only when no hook
    // is set.
    if (g_hooks.help) {
        g_hooks.help();
        return;
    }
    HWND main = g_hooks.windowOf ? g_hooks.windowOf(GetMainWnd()) : nullptr;
    if (main)
        SendMessage(main, WM_COMMANDHELP, 0, 0);
}

void CWinApp::DoWaitCursor(int nCode)
{
    const int before = m_nWaitCursorCount;
    if (nCode > 0)
        ++m_nWaitCursorCount;
    else if (nCode < 0 && m_nWaitCursorCount > 0)
        --m_nWaitCursorCount;
    // The hook is called only when the count leaves or reaches zero. Two nested begins and ends
    // take it through 1, 2, 1, 0, which switches the cursor on once and off once; a surplus end
    // stays at 0 and calls nothing.
    if (g_hooks.waitCursor && (before == 0) != (m_nWaitCursorCount == 0))
        g_hooks.waitCursor(m_nWaitCursorCount > 0);
}

CWinApp::CWinApp(LPCTSTR lpszAppName)
{
    // Must come before SetAppName, which falls back to m_exeName when the given name is null or
    // empty.
    m_exeName = ExecutableStem();
    m_pszExeName = m_exeName.c_str();
    SetAppName(lpszAppName);
    CWinApp* expected = nullptr;
    g_app.compare_exchange_strong(expected, this);
}

CWinApp::~CWinApp()
{
    delete m_pRecentFileList;
    m_pRecentFileList = nullptr;
    // Clears the global pointer only if this object is the registered one.
    CWinApp* expected = this;
    g_app.compare_exchange_strong(expected, nullptr);
}

void CWinApp::SetAppName(LPCTSTR lpszAppName)
{
    m_appName = lpszAppName && *lpszAppName ? lpszAppName : m_exeName;
    // Points into m_appName's buffer, so it has to be set again after each assignment to that
    // string.
    m_pszAppName = m_appName.c_str();
}

void CWinApp::SetRegistryKey(LPCTSTR lpszRegistryKey)
{
    if (!lpszRegistryKey)
        return;
    m_registryKey = lpszRegistryKey;
    m_pszRegistryKey = m_registryKey.c_str();
    // The application name is copied at this moment, so a later SetAppName doesn't move the
    // settings to another key; set the name first.
    m_profileName = m_pszAppName ? m_pszAppName : m_appName;
    m_pszProfileName = m_profileName.c_str();
}

HKEY CWinApp::GetAppRegistryKey()
{
    // Until SetRegistryKey has been called with a non-empty name there is no key, so profile reads
    // give their defaults and writes return FALSE.
    if (!m_pszRegistryKey || !*m_pszRegistryKey || !m_pszProfileName)
        return nullptr;
    const std::string path = std::string("Software\\") + m_pszRegistryKey + "\\" + m_pszProfileName;
    HKEY key = nullptr;
    // Creates the key if it is missing, so even a read leaves "Software\Vendor\Tool" behind for
    // key "Vendor" and application "Tool". The caller owns the returned handle and must close it.
    if (!Succeeded(RegCreateKeyEx(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                                  KEY_WRITE | KEY_READ, nullptr, &key, nullptr)))
        return nullptr;
    return key;
}

HKEY CWinApp::GetSectionKey(LPCTSTR lpszSection)
{
    if (!lpszSection)
        return nullptr;
    HKEY app = GetAppRegistryKey();
    if (!app)
        return nullptr;
    HKEY section = nullptr;
    if (!Succeeded(RegCreateKeyEx(app, lpszSection, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_WRITE | KEY_READ,
                                  nullptr, &section, nullptr)))
        section = nullptr;
    // The section handle doesn't depend on the parent's, so the parent is closed on both outcomes
    // and the caller has just one handle to close.
    RegCloseKey(app);
    return section;
}

UINT CWinApp::GetProfileInt(LPCTSTR lpszSection, LPCTSTR lpszEntry, int nDefault)
{
    HKEY key = GetSectionKey(lpszSection);
    if (!key)
        return static_cast<UINT>(nDefault);
    DWORD value = 0, type = 0, size = sizeof value;
    const LONG r = RegQueryValueEx(key, lpszEntry, nullptr, &type, reinterpret_cast<BYTE*>(&value), &size);
    RegCloseKey(key);
    // Only a four-byte REG_DWORD is accepted; a number stored as text gives the default. A
    // negative value comes back as its unsigned equivalent, -1 as 4294967295, and regains its sign
    // when cast to int.
    if (r == ERROR_SUCCESS && type == REG_DWORD && size == sizeof value)
        return value;
    return static_cast<UINT>(nDefault);
}

CString CWinApp::GetProfileString(LPCTSTR lpszSection, LPCTSTR lpszEntry, LPCTSTR lpszDefault)
{
    const CString fallback(lpszDefault ? lpszDefault : "");
    HKEY key = GetSectionKey(lpszSection);
    if (!key)
        return fallback;
    DWORD type = 0, size = 0;
    // The first query fetches only type and size, the second the text. If the value grows in
    // between, the second one fails and the fallback is returned.
    LONG r = RegQueryValueEx(key, lpszEntry, nullptr, &type, nullptr, &size);
    std::string text;
    if (r == ERROR_SUCCESS && (type == REG_SZ || type == REG_EXPAND_SZ)) {
        text.resize(size);
        r = RegQueryValueEx(key, lpszEntry, nullptr, &type, reinterpret_cast<BYTE*>(text.data()), &size);
        text.resize(std::min<size_t>(size, text.size()));
    }
    RegCloseKey(key);
    if (r != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ))
        return fallback;
    // Cuts at the first NUL, which drops the stored terminator: the four bytes of "abc" and its
    // NUL give "abc". Text stored without a terminator is kept whole.
    return CString(text.substr(0, text.find('\0')));
}

BOOL CWinApp::GetProfileBinary(LPCTSTR lpszSection, LPCTSTR lpszEntry, LPBYTE* ppData, UINT* pBytes)
{
    // Both outputs are cleared before anything can fail, so after FALSE the caller sees null and
    // 0. On success the caller owns the array and must release it with delete[].
    if (!ppData || !pBytes)
        return FALSE;
    *ppData = nullptr;
    *pBytes = 0;
    HKEY key = GetSectionKey(lpszSection);
    if (!key)
        return FALSE;
    DWORD type = 0, size = 0;
    LONG r = RegQueryValueEx(key, lpszEntry, nullptr, &type, nullptr, &size);
    BYTE* data = nullptr;
    if (r == ERROR_SUCCESS && type == REG_BINARY) {
        // An empty value still gets one byte, so success always comes with a non-null pointer,
        // even when *pBytes is 0.
        data = new BYTE[size ? size : 1];
        // Another process may have rewritten the value between the two reads.
        r = RegQueryValueEx(key, lpszEntry, nullptr, &type, data, &size);
    }
    RegCloseKey(key);
    if (r != ERROR_SUCCESS || type != REG_BINARY) {
        delete[] data;
        return FALSE;
    }
    *ppData = data;
    *pBytes = size;
    return TRUE;
}

BOOL CWinApp::WriteProfileInt(LPCTSTR lpszSection, LPCTSTR lpszEntry, int nValue)
{
    HKEY key = GetSectionKey(lpszSection);
    if (!key)
        return FALSE;
    const DWORD value = static_cast<DWORD>(nValue);
    const LONG r = RegSetValueEx(key, lpszEntry, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
    RegCloseKey(key);
    // The status is turned into the last error only after the key is closed, so closing can't
    // overwrite the reason for a refused write.
    return Succeeded(r);
}

BOOL CWinApp::WriteProfileString(LPCTSTR lpszSection, LPCTSTR lpszEntry, LPCTSTR lpszValue)
{
    // Null arguments select what is removed: a null entry deletes the whole section, a null value
    // deletes one entry. A null section is refused first, because the section delete works
    // directly under the application's own key.
    if (!lpszSection)
        return FALSE;
    if (!lpszEntry) {
        HKEY app = GetAppRegistryKey();
        if (!app)
            return FALSE;
        const BOOL deleted = DelRegTree(app, lpszSection);
        RegCloseKey(app);
        return deleted;
    }
    HKEY key = GetSectionKey(lpszSection);
    if (!key)
        return FALSE;
    LONG r;
    if (!lpszValue) {
        // Deleting an entry that doesn't exist is reported as a failure, so the caller gets FALSE.
        r = RegDeleteValue(key, lpszEntry);
    } else {
        // The size includes the terminating NUL, as REG_SZ data should: "abc" is written as 4
        // bytes.
        r = RegSetValueEx(key, lpszEntry, 0, REG_SZ, reinterpret_cast<const BYTE*>(lpszValue),
                          static_cast<DWORD>(std::strlen(lpszValue) + 1));
    }
    RegCloseKey(key);
    return Succeeded(r);
}

BOOL CWinApp::WriteProfileBinary(LPCTSTR lpszSection, LPCTSTR lpszEntry, LPBYTE pData, UINT nBytes)
{
    // A null pointer is accepted for an empty value, but not together with a byte count.
    if (!pData && nBytes)
        return FALSE;
    HKEY key = GetSectionKey(lpszSection);
    if (!key)
        return FALSE;
    const LONG r = RegSetValueEx(key, lpszEntry, 0, REG_BINARY, pData, nBytes);
    RegCloseKey(key);
    return Succeeded(r);
}

void CWinApp::LoadStdProfileSettings(UINT nMaxMRU)
{
    // Capped at the maximum and then rebuilt from the registry, so a repeated call drops unsaved
    // names. Call it after SetRegistryKey, or the list starts empty. With 0 there is no list at
    // all, which is why its users test the pointer.
    nMaxMRU = std::min<UINT>(nMaxMRU, _AFX_MRU_MAX_COUNT);
    delete m_pRecentFileList;
    m_pRecentFileList = nullptr;
    if (nMaxMRU != 0) {
        m_pRecentFileList = new CRecentFileList(0, kRecentSection, kRecentEntry, static_cast<int>(nMaxMRU));
        m_pRecentFileList->ReadList();
    }
    m_nNumPreviewPages = GetProfileInt(kPreviewSection, kPreviewEntry, 0);
}

void CWinApp::SaveStdProfileSettings()
{
    if (m_pRecentFileList)
        m_pRecentFileList->WriteList();
    if (m_nNumPreviewPages != 0)
        WriteProfileInt(kPreviewSection, kPreviewEntry, static_cast<int>(m_nNumPreviewPages));
}

void CWinApp::AddToRecentFileList(LPCTSTR lpszPathName)
{
    if (m_pRecentFileList)
        m_pRecentFileList->Add(lpszPathName);
}

BOOL CWinApp::DelRegTree(HKEY hParentKey, const CString& strKeyName)
{
    return RegDeleteTree(hParentKey, strKeyName) == ERROR_SUCCESS;
}

CWinApp* AfxGetApp() { return g_app.load(); }

LPCTSTR AfxGetAppName()
{
    // The returned pointer belongs to the application object and lasts only until the next
    // SetAppName or the object's destruction.
    CWinApp* app = AfxGetApp();
    return app ? app->m_pszAppName : nullptr;
}
