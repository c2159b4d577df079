#pragma once
// The class library's application object: the base classes every object of the library shares
// (run-time class information, command targets with their message maps, the thread object), the
// application's registry key, the profile functions and the recent-file list. The windows layer
// (ui/AfxWin.h) adds the windows and ties the message loop of the thread object to them.
//
// After SetRegistryKey("Company") the profile values live in HKEY_CURRENT_USER under
// "Software\Company\<profile name>\<section>", the profile name being the application's name.
// Integers are REG_DWORD, strings REG_SZ, byte blocks REG_BINARY. Without a registry key the
// profile functions read their defaults and write nothing.

#include "win32/CString.h"
#include "win32/Messages.h"
#include "win32/Registry.h"

#include <cstring>
#include <string>
#include <vector>

class CWnd;
class CCmdUI;
class CObject;
class CDocument;
struct NMHDR;

// ---------------------------------------------------------------------------------------------
// Run-time class information

struct CRuntimeClass {
    const char* m_lpszClassName;
    int m_nObjectSize;
    UINT m_wSchema;
    CObject* (*m_pfnCreateObject)();
    const CRuntimeClass* m_pBaseClass;

    BOOL IsDerivedFrom(const CRuntimeClass* pBaseClass) const;
    CObject* CreateObject() const;
};

class CObject {
public:
    virtual ~CObject() = default;
    virtual const CRuntimeClass* GetRuntimeClass() const;
    BOOL IsKindOf(const CRuntimeClass* pClass) const;
    static const CRuntimeClass classCObject;

protected:
    CObject() = default;
};

#define RUNTIME_CLASS(class_name) (&class_name::class##class_name)
#define DECLARE_DYNAMIC(class_name)                                     \
public:                                                                 \
    static const CRuntimeClass class##class_name;                      \
    const CRuntimeClass* GetRuntimeClass() const override;
#define DECLARE_DYNCREATE(class_name)                                   \
    DECLARE_DYNAMIC(class_name)                                         \
    static CObject* CreateObject();
#define IMPLEMENT_RUNTIMECLASS(class_name, base_class_name, wSchema, pfnNew) \
    const CRuntimeClass class_name::class##class_name = {#class_name, sizeof(class_name), wSchema, pfnNew, \
                                                         RUNTIME_CLASS(base_class_name)};                 \
    const CRuntimeClass* class_name::GetRuntimeClass() const { return RUNTIME_CLASS(class_name); }
#define IMPLEMENT_DYNAMIC(class_name, base_class_name) \
    IMPLEMENT_RUNTIMECLASS(class_name, base_class_name, 0xFFFF, nullptr)
#define IMPLEMENT_DYNCREATE(class_name, base_class_name)                       \
    CObject* class_name::CreateObject() { return new class_name; }            \
    IMPLEMENT_RUNTIMECLASS(class_name, base_class_name, 0xFFFF, class_name::CreateObject)
#define DYNAMIC_DOWNCAST(class_name, object) (dynamic_cast<class_name*>(static_cast<CObject*>(object)))
#define STATIC_DOWNCAST(class_name, object) (static_cast<class_name*>(object))

// ---------------------------------------------------------------------------------------------
// Message maps
//
// A class lists the messages and commands it handles between BEGIN_MESSAGE_MAP and
// END_MESSAGE_MAP; lookups go from the class's own map through the maps of its bases. Commands
// (WM_COMMAND from menus, accelerators and controls, and WM_NOTIFY) are routed by OnCmdMsg; the
// windows of ui/AfxWin.h dispatch window messages.

class CCmdTarget;
using AFX_PMSG = void (CCmdTarget::*)();

struct AFX_MSGMAP_ENTRY {
    UINT nMessage;     // window message, or WM_COMMAND / WM_NOTIFY (+ WM_REFLECT_BASE when reflected)
    UINT nCode;        // notification code, CN_COMMAND, CN_UPDATE_COMMAND_UI
    UINT nID;          // first control or command id
    UINT nLastID;      // last id of a range
    UINT_PTR nSig;     // the handler's signature (AfxSig), or the registered message's variable
    AFX_PMSG pfn;
};

struct AFX_MSGMAP {
    const AFX_MSGMAP* (*pfnGetBaseMap)();
    const AFX_MSGMAP_ENTRY* lpEntries;
};

// Handler signatures.
enum AfxSig : UINT_PTR {
    AfxSig_end = 0,
    AfxSigCmd_v,          // void ()
    AfxSigCmd_b,          // BOOL ()
    AfxSigCmd_RANGE,      // void (UINT)
    AfxSigCmd_EX,         // BOOL (UINT)
    AfxSigCmdUI,          // void (CCmdUI*)
    AfxSigCmdUI_RANGE,    // void (CCmdUI*, UINT)
    AfxSigNotify_v,       // void (NMHDR*, LRESULT*)
    AfxSigNotify_b,       // BOOL (NMHDR*, LRESULT*)
    AfxSigNotify_RANGE,   // void (UINT, NMHDR*, LRESULT*)
    AfxSigNotify_EX,      // BOOL (UINT, NMHDR*, LRESULT*)
    AfxSig_v_v,           // void ()
    AfxSig_b_v,           // BOOL ()
    AfxSig_i_v,           // int ()
    AfxSig_u_v,           // UINT ()
    AfxSig_l_v,           // LRESULT ()
    AfxSig_h_v,           // HANDLE ()
    AfxSig_l_w_l,         // LRESULT (WPARAM, LPARAM)
    AfxSig_i_s,           // int (void*)
    AfxSig_b_D,           // BOOL (CDC*)
    AfxSig_v_u_ii,        // void (UINT, int, int)
    AfxSig_v_ii,          // void (int, int)
    AfxSig_v_up,          // void (UINT_PTR)
    AfxSig_v_uuW,         // void (UINT, UINT, CScrollBar*)
    AfxSig_v_uu,          // void (UINT, UINT)
    AfxSig_v_u_p,         // void (UINT, CPoint)
    AfxSig_b_u_s_p,       // BOOL (UINT, short, CPoint)
    AfxSig_v_uuu,         // void (UINT, UINT, UINT)
    AfxSig_v_W,           // void (CWnd*)
    AfxSig_b_W_uu,        // BOOL (CWnd*, UINT, UINT)
    AfxSig_h_D_W_u,       // HBRUSH (CDC*, CWnd*, UINT)
    AfxSig_h_D_u,         // HBRUSH (CDC*, UINT)
    AfxSig_v_i_s,         // void (int, void*)
    AfxSig_i_i_s,         // int (int, void*)
    AfxSig_v_u_l,         // void (UINT, LPARAM)
    AfxSig_v_s,           // void (void*)
    AfxSig_v_u_s,         // void (UINT, void*)
    AfxSig_v_W_p,         // void (CWnd*, CPoint)
    AfxSig_v_M_u_b,       // void (CMenu*, UINT, BOOL)
    AfxSig_v_M,           // void (CMenu*)
    AfxSig_v_b_u,         // void (BOOL, UINT)
    AfxSig_v_u_W_b,       // void (UINT, CWnd*, BOOL)
    AfxSig_v_b,           // void (BOOL)
    AfxSig_b_s,           // BOOL (void*)
    AfxSig_b_u_p,         // BOOL (UINT, DWORD_PTR)
    AfxSig_l_p,           // LRESULT (CPoint)
    AfxSig_v_u_cs,        // void (UINT, LPCTSTR)
    AfxSig_b_b,           // BOOL (BOOL)
    AfxSig_b_W_s,         // BOOL (CWnd*, void*)
    AfxSig_i_W_uu,        // int (CWnd*, UINT, UINT)
    AfxSig_v_b_dw,        // void (BOOL, DWORD)
    AfxSig_v_u_v,         // void (UINT) with no more (WM_MOUSELEAVE uses v_v)
};

#define CN_COMMAND 0u
#define CN_UPDATE_COMMAND_UI 0xFFFFFFFFu
#define WM_REFLECT_BASE 0xBC00u
#define WM_COMMANDHELP 0x0365u
#define WM_HELPHITTEST 0x0366u
#define WM_IDLEUPDATECMDUI 0x0363u
#define WM_KICKIDLE 0x036Au
#ifndef ID_HELP
#define ID_HELP 0xE146u
#endif

#define DECLARE_MESSAGE_MAP()                                   \
protected:                                                      \
    static const AFX_MSGMAP* GetThisMessageMap();              \
    const AFX_MSGMAP* GetMessageMap() const override;

#define BEGIN_MESSAGE_MAP(theClass, baseClass)                                                           \
    const AFX_MSGMAP* theClass::GetMessageMap() const { return GetThisMessageMap(); }                     \
    const AFX_MSGMAP* theClass::GetThisMessageMap()                                                       \
    {                                                                                                      \
        using ThisClass [[maybe_unused]] = theClass;                                                                      \
        using TheBaseClass [[maybe_unused]] = baseClass;                                                                  \
        static const AFX_MSGMAP_ENTRY _messageEntries[] = {
#define END_MESSAGE_MAP()                                                                                  \
        {0, 0, 0, 0, AfxSig_end, nullptr}};                                                              \
        static const AFX_MSGMAP messageMap = {&TheBaseClass::GetThisMessageMap, &_messageEntries[0]};     \
        return &messageMap;                                                                                \
    }

// Handlers of every signature are kept as AFX_PMSG and turned back by their signature.
template <class F>
AFX_PMSG KobuPmsg(F f)
{
    static_assert(sizeof(F) == sizeof(AFX_PMSG));
    AFX_PMSG p;
    std::memcpy(&p, &f, sizeof p);
    return p;
}
template <class F>
F KobuPmsgAs(AFX_PMSG p)
{
    static_assert(sizeof(F) == sizeof(AFX_PMSG));
    F f;
    std::memcpy(&f, &p, sizeof f);
    return f;
}
#define KOBU_AFX_PMSG(sig, fn) KobuPmsg<sig>(static_cast<sig>(fn))
// Notification codes are compared as 16-bit values (LVN_ITEMCHANGED is negative).
#define KOBU_CODE(code) static_cast<UINT>(static_cast<WORD>(static_cast<int>(code)))

#define ON_COMMAND(id, memberFxn) \
    {WM_COMMAND, CN_COMMAND, static_cast<UINT>(id), static_cast<UINT>(id), AfxSigCmd_v, KOBU_AFX_PMSG(void (CCmdTarget::*)(), memberFxn)},
#define ON_COMMAND_EX(id, memberFxn) \
    {WM_COMMAND, CN_COMMAND, static_cast<UINT>(id), static_cast<UINT>(id), AfxSigCmd_EX, KOBU_AFX_PMSG(BOOL (CCmdTarget::*)(UINT), memberFxn)},
#define ON_COMMAND_RANGE(id, idLast, memberFxn) \
    {WM_COMMAND, CN_COMMAND, static_cast<UINT>(id), static_cast<UINT>(idLast), AfxSigCmd_RANGE, KOBU_AFX_PMSG(void (CCmdTarget::*)(UINT), memberFxn)},
#define ON_COMMAND_EX_RANGE(id, idLast, memberFxn) \
    {WM_COMMAND, CN_COMMAND, static_cast<UINT>(id), static_cast<UINT>(idLast), AfxSigCmd_EX, KOBU_AFX_PMSG(BOOL (CCmdTarget::*)(UINT), memberFxn)},
#define ON_UPDATE_COMMAND_UI(id, memberFxn) \
    {WM_COMMAND, CN_UPDATE_COMMAND_UI, static_cast<UINT>(id), static_cast<UINT>(id), AfxSigCmdUI, KOBU_AFX_PMSG(void (CCmdTarget::*)(CCmdUI*), memberFxn)},
#define ON_UPDATE_COMMAND_UI_RANGE(id, idLast, memberFxn) \
    {WM_COMMAND, CN_UPDATE_COMMAND_UI, static_cast<UINT>(id), static_cast<UINT>(idLast), AfxSigCmdUI, KOBU_AFX_PMSG(void (CCmdTarget::*)(CCmdUI*), memberFxn)},
#define ON_CONTROL(code, id, memberFxn) \
    {WM_COMMAND, KOBU_CODE(code), static_cast<UINT>(id), static_cast<UINT>(id), AfxSigCmd_v, KOBU_AFX_PMSG(void (CCmdTarget::*)(), memberFxn)},
#define ON_CONTROL_RANGE(code, id, idLast, memberFxn) \
    {WM_COMMAND, KOBU_CODE(code), static_cast<UINT>(id), static_cast<UINT>(idLast), AfxSigCmd_RANGE, KOBU_AFX_PMSG(void (CCmdTarget::*)(UINT), memberFxn)},
#define ON_CONTROL_REFLECT(code, memberFxn) \
    {WM_COMMAND + WM_REFLECT_BASE, KOBU_CODE(code), 0, 0, AfxSigCmd_v, KOBU_AFX_PMSG(void (CCmdTarget::*)(), memberFxn)},
#define ON_CONTROL_REFLECT_EX(code, memberFxn) \
    {WM_COMMAND + WM_REFLECT_BASE, KOBU_CODE(code), 0, 0, AfxSigCmd_b, KOBU_AFX_PMSG(BOOL (CCmdTarget::*)(), memberFxn)},
#define ON_NOTIFY(code, id, memberFxn) \
    {WM_NOTIFY, KOBU_CODE(code), static_cast<UINT>(id), static_cast<UINT>(id), AfxSigNotify_v, KOBU_AFX_PMSG(void (CCmdTarget::*)(NMHDR*, LRESULT*), memberFxn)},
#define ON_NOTIFY_RANGE(code, id, idLast, memberFxn) \
    {WM_NOTIFY, KOBU_CODE(code), static_cast<UINT>(id), static_cast<UINT>(idLast), AfxSigNotify_RANGE, KOBU_AFX_PMSG(void (CCmdTarget::*)(UINT, NMHDR*, LRESULT*), memberFxn)},
#define ON_NOTIFY_EX(code, id, memberFxn) \
    {WM_NOTIFY, KOBU_CODE(code), static_cast<UINT>(id), static_cast<UINT>(id), AfxSigNotify_EX, KOBU_AFX_PMSG(BOOL (CCmdTarget::*)(UINT, NMHDR*, LRESULT*), memberFxn)},
#define ON_NOTIFY_EX_RANGE(code, id, idLast, memberFxn) \
    {WM_NOTIFY, KOBU_CODE(code), static_cast<UINT>(id), static_cast<UINT>(idLast), AfxSigNotify_EX, KOBU_AFX_PMSG(BOOL (CCmdTarget::*)(UINT, NMHDR*, LRESULT*), memberFxn)},
#define ON_NOTIFY_REFLECT(code, memberFxn) \
    {WM_NOTIFY + WM_REFLECT_BASE, KOBU_CODE(code), 0, 0, AfxSigNotify_v, KOBU_AFX_PMSG(void (CCmdTarget::*)(NMHDR*, LRESULT*), memberFxn)},
#define ON_NOTIFY_REFLECT_EX(code, memberFxn) \
    {WM_NOTIFY + WM_REFLECT_BASE, KOBU_CODE(code), 0, 0, AfxSigNotify_b, KOBU_AFX_PMSG(BOOL (CCmdTarget::*)(NMHDR*, LRESULT*), memberFxn)},

// The arguments of a WM_NOTIFY routed through OnCmdMsg.
struct AFX_NOTIFY {
    LRESULT* pResult;
    NMHDR* pNMHDR;
};

// The handler OnCmdMsg found, without calling it.
struct AFX_CMDHANDLERINFO {
    CCmdTarget* pTarget;
    AFX_PMSG pmf;
};

class CCmdTarget : public CObject {
public:
    CCmdTarget() = default;
    // Routes a command (nCode CN_COMMAND, CN_UPDATE_COMMAND_UI, a control notification, or
    // MAKELONG(code, WM_NOTIFY) with an AFX_NOTIFY in pExtra) to the handler of this object's
    // message map; TRUE when one handled it. With pHandlerInfo the handler is only looked up.
    virtual BOOL OnCmdMsg(UINT nID, int nCode, void* pExtra, AFX_CMDHANDLERINFO* pHandlerInfo);
    void BeginWaitCursor();
    void EndWaitCursor();
    void RestoreWaitCursor();
    static const CRuntimeClass classCCmdTarget;
    const CRuntimeClass* GetRuntimeClass() const override;

    static const AFX_MSGMAP* GetThisMessageMap();
    virtual const AFX_MSGMAP* GetMessageMap() const;
};

// The thread object: its message loop (Run), the message pump and the pre-translation of the
// messages it takes from the queue.
class CWinThread : public CCmdTarget {
public:
    CWinThread();
    ~CWinThread() override;

    CWnd* m_pMainWnd = nullptr;
    CWnd* m_pActiveWnd = nullptr;
    BOOL m_bAutoDelete = TRUE;
    HANDLE m_hThread = nullptr;
    DWORD m_nThreadID = 0;
    MSG m_msgCur{};

    virtual BOOL InitInstance();
    virtual int ExitInstance();
    // Pumps messages until WM_QUIT, idling while the queue is empty; returns ExitInstance().
    virtual int Run();
    virtual BOOL PreTranslateMessage(MSG* pMsg);
    // Takes one message (waiting for it), pre-translates and dispatches it; FALSE for WM_QUIT.
    virtual BOOL PumpMessage();
    virtual BOOL OnIdle(LONG lCount);
    virtual BOOL IsIdleMessage(MSG* pMsg);
    virtual CWnd* GetMainWnd();
    static const CRuntimeClass classCWinThread;
    const CRuntimeClass* GetRuntimeClass() const override;
};

// What the windows layer (ui/AfxWin.h) adds to the thread and application objects: the
// pre-translation of a message (walking from its window up to the top-level window), the window
// handle of a window object, and the wait cursor.
class CRecentFileList;
struct KobuFrameworkHooks {
    BOOL (*preTranslate)(CWinThread* thread, MSG* msg) = nullptr;
    HWND (*windowOf)(CWnd* wnd) = nullptr;
    void (*waitCursor)(bool on) = nullptr;
    // The recent-file list's entries in a menu (CRecentFileList::UpdateMenu).
    void (*updateRecentFileMenu)(CRecentFileList* list, CCmdUI* cmdUI) = nullptr;
    // ID_HELP: WM_COMMANDHELP along the windows that track the mouse or have the focus.
    void (*help)() = nullptr;
    // The idle work of the windows (command-UI updates, temporary objects); TRUE wants more.
    BOOL (*idle)(CWinThread* thread, LONG count) = nullptr;
};
void KobuSetFrameworkHooks(const KobuFrameworkHooks& hooks);
CWinThread* AfxGetThread();

#define ID_FILE_MRU_FILE1 0xE110u
#define ID_FILE_MRU_FILE16 0xE11Fu
#define ID_APP_EXIT 0xE141u

#ifndef AFX_IDS_APP_TITLE
#define AFX_IDS_APP_TITLE 0xE000
#endif
#define _AFX_MRU_COUNT 4
#define _AFX_MRU_MAX_COUNT 16
#define AFX_ABBREV_FILENAME_LEN 30

// The most recently used files, most recent first, kept in one profile section as the entries
// made from the entry format ("File%d") numbered from 1.
class CRecentFileList {
public:
    CRecentFileList(UINT nStart, LPCTSTR lpszSection, LPCTSTR lpszEntryFormat, int nSize,
                    int nMaxDispLen = AFX_ABBREV_FILENAME_LEN);
    virtual ~CRecentFileList();

    int GetSize() const { return m_nSize; }
    CString& operator[](int nIndex);
    const CString& operator[](int nIndex) const;

    // Puts the file (as an absolute path) first; a file already on the list moves up; the last
    // one drops off a full list. An empty name changes nothing.
    virtual void Add(LPCTSTR lpszPathName);
    // Removes the entry; the ones after it move up.
    virtual void Remove(int nIndex);
    virtual void ReadList();
    // Writes the entries that are set and removes the others from the section.
    virtual void WriteList();

    // The entry as a menu shows it: relative to the current folder when it lies there, and cut to
    // the display length ("first/.../name"); with bAtLeastName the file name is kept whole.
    // FALSE for an empty entry.
    virtual BOOL GetDisplayName(CString& strName, int nIndex, LPCTSTR lpszCurDir, int nCurDir,
                                BOOL bAtLeastName = TRUE) const;
    // Puts the entries into the menu of the command update in place of its item ("&1 name" ...);
    // an empty list shows the item's original text, disabled. (The windows layer defines it.)
    void UpdateMenu(CCmdUI* pCmdUI);

protected:
    CString EntryName(int nIndex) const;

    int m_nSize;
    std::vector<CString> m_arrNames;
    CString m_strSectionName;
    CString m_strEntryFormat;
    UINT m_nStart;
    int m_nMaxDisplayLength;
    CString m_strOriginal;
};

class CWinApp : public CWinThread {
public:
    // Without a name the application is named after its executable file.
    explicit CWinApp(LPCTSTR lpszAppName = nullptr);
    CWinApp(const CWinApp&) = delete;
    CWinApp& operator=(const CWinApp&) = delete;
    ~CWinApp() override;

    HINSTANCE m_hInstance = nullptr;
    LPTSTR m_lpCmdLine = nullptr;
    int m_nCmdShow = 1;
    int m_nWaitCursorCount = 0;

    BOOL InitInstance() override;
    int ExitInstance() override;
    // The recent-file list's command for the file; the base returns null.
    virtual CDocument* OpenDocumentFile(LPCTSTR lpszFileName);
    // ID_HELP: asks for help (WM_COMMANDHELP) the window that has the mouse captured and its
    // parents, then the window with the focus and its parents, then the main window.
    void OnHelp();
    // ID_APP_EXIT: closes the main window (WM_CLOSE).
    void OnAppExit();
    // The recent-file commands: ID_FILE_MRU_FILE1 + n opens entry n (OpenDocumentFile); an entry
    // that does not open is removed.
    void OnUpdateRecentFileMenu(CCmdUI* pCmdUI);
    BOOL OnOpenRecentFile(UINT nID);
    virtual void DoWaitCursor(int nCode);
    static const CRuntimeClass classCWinApp;
    const CRuntimeClass* GetRuntimeClass() const override;
    static const AFX_MSGMAP* GetThisMessageMap();
    const AFX_MSGMAP* GetMessageMap() const override;

    LPCTSTR m_pszAppName = nullptr;
    LPCTSTR m_pszExeName = nullptr;
    LPCTSTR m_pszProfileName = nullptr;
    LPCTSTR m_pszRegistryKey = nullptr;
    CRecentFileList* m_pRecentFileList = nullptr;
    UINT m_nNumPreviewPages = 0;

    // Profile values go under HKEY_CURRENT_USER\Software\<key>\<application name> from now on.
    void SetRegistryKey(LPCTSTR lpszRegistryKey);
    // Renames the application (and so the profile, when SetRegistryKey follows).
    void SetAppName(LPCTSTR lpszAppName);

    // The application's key and a section's key, created when missing; the caller closes them.
    // Null without a registry key or when the key cannot be made.
    HKEY GetAppRegistryKey();
    HKEY GetSectionKey(LPCTSTR lpszSection);

    // A REG_DWORD of 4 bytes, else nDefault.
    UINT GetProfileInt(LPCTSTR lpszSection, LPCTSTR lpszEntry, int nDefault);
    // A REG_SZ or REG_EXPAND_SZ value (up to its first NUL), else the default (empty for null).
    CString GetProfileString(LPCTSTR lpszSection, LPCTSTR lpszEntry, LPCTSTR lpszDefault = nullptr);
    // A REG_BINARY value copied into new BYTE[] that the caller frees with delete[]; FALSE (with
    // *ppData null and *pBytes 0) when there is none.
    BOOL GetProfileBinary(LPCTSTR lpszSection, LPCTSTR lpszEntry, LPBYTE* ppData, UINT* pBytes);

    BOOL WriteProfileInt(LPCTSTR lpszSection, LPCTSTR lpszEntry, int nValue);
    // A null entry deletes the whole section; a null value deletes the entry.
    BOOL WriteProfileString(LPCTSTR lpszSection, LPCTSTR lpszEntry, LPCTSTR lpszValue);
    BOOL WriteProfileBinary(LPCTSTR lpszSection, LPCTSTR lpszEntry, LPBYTE pData, UINT nBytes);

    // Makes the recent-file list of nMaxMRU entries (none for 0) from the section
    // "Recent File List" and reads "PreviewPages" of the section "Settings".
    void LoadStdProfileSettings(UINT nMaxMRU = _AFX_MRU_COUNT);
    // Writes the recent-file list and the preview page count back.
    void SaveStdProfileSettings();
    virtual void AddToRecentFileList(LPCTSTR lpszPathName);

    // Deletes a key with everything below it.
    BOOL DelRegTree(HKEY hParentKey, const CString& strKeyName);

protected:
    std::string m_appName;
    std::string m_exeName;
    std::string m_profileName;
    std::string m_registryKey;
};

// The one application object constructed (null when there is none).
CWinApp* AfxGetApp();
LPCTSTR AfxGetAppName();
