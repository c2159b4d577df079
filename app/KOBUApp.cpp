#include "app/KOBUApp.h"

#include "app/CrashHandler.h"
#include "app/CrashTestSwitch.h"
#include "app/DecoderPackSettings.h"
#include "app/KOBUDlg.h"
#include "core/base/ProcessHelpers.h"
#include "crash/ExceptionFilter.h"
#include "ui/CommCtrl.h"
#include "win32/Kernel.h"

#include <cstring>

namespace {

constexpr INT_PTR kExitCodeResult = 500;

// The program's own file name, for the lists of other makers' decoders.
const char* ProgramFileName()
{
    static char path[MAX_PATH + 1];
    const DWORD n = GetModuleFileName(nullptr, path, MAX_PATH);
    if (n == 0 || n >= MAX_PATH)
        return "kobuplayer";
    const char* slash = std::strrchr(path, '/');
    return slash ? slash + 1 : path;
}

} // namespace

BEGIN_MESSAGE_MAP(CKOBUApp, CWinApp)
    ON_COMMAND(ID_HELP, &CWinApp::OnHelp)
END_MESSAGE_MAP()

CKOBUApp::CKOBUApp() = default;

void CKOBUApp::PrepareProcess()
{
    QueryWindowsVersion();
    g_bCrashFlag = 0;
    SetUnhandledExceptionFilter(AppUnhandledExceptionFilter);
    // Nothing loaded later (a decoder, a library) may put its own filter in place of this one.
    if (HMODULE kernel = LoadLibrary("kernel32.dll")) {
        if (GetProcAddress(kernel, "SetUnhandledExceptionFilter"))
            KobuLockUnhandledExceptionFilter();
        FreeLibrary(kernel);
    }
    SetErrorMode(SetErrorMode(0) | SEM_FAILCRITICALERRORS);
    _set_abort_behavior(0, _WRITE_ABORT_MSG);
    INITCOMMONCONTROLSEX controls{};
    controls.dwSize = 8;
    controls.dwICC = 0x40FF;
    InitCommonControlsEx(&controls);
    CWinApp::InitInstance();
    AfxEnableControlContainer();
    SetRegistryKey("KOBU");
    LoadStdProfileSettings(6);
    ApplyDecoderPackSettings(ProgramFileName());
}

BOOL CKOBUApp::InitInstance()
{
    PrepareProcess();
    RunCrashTestSwitch();
    {
        CKOBUDlg dlg;
        m_pMainWnd = &dlg;
        const INT_PTR result = dlg.DoModal();
        if (result == kExitCodeResult) {
            m_bExitCodeSet = 1;
            m_nExitCode = static_cast<int>(kExitCodeResult);
        }
        m_pMainWnd = nullptr;
    }
    return FALSE;
}

int CKOBUApp::ExitInstance()
{
    const int code = CWinApp::ExitInstance();
    return m_bExitCodeSet ? m_nExitCode : code;
}

CDocument* CKOBUApp::OpenDocumentFile(LPCTSTR lpszFileName)
{
    if (m_pMainWnd)
        m_pMainWnd->SendMessage(WM_OPEN_PATH, 0, reinterpret_cast<LPARAM>(lpszFileName));
    return reinterpret_cast<CDocument*>(1);
}
