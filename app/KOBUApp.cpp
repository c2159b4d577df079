#include "app/KOBUApp.h"

#include "app/CrashHandler.h"
#include "app/CrashTestSwitch.h"
#include "app/DecoderPackSettings.h"
#include "app/KOBUDlg.h"
#include "core/base/ProcessHelpers.h"
#include "core/text/StatusText.h"
#include "crash/ExceptionFilter.h"
#include "ui/CommCtrl.h"
#include "win32/Kernel.h"
#include "win32/MessageBox.h"
#include "win32/Registry.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#ifdef __GLIBC__
#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>
#endif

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

#ifdef __GLIBC__
constexpr size_t kFrameHeapThreshold = size_t(32) << 20;
constexpr size_t kHeapReserve = size_t(256) << 20;
constexpr uintptr_t kHugePage = uintptr_t(2) << 20;

// First touches of fresh memory are most of the time of opening a clip and showing a frame (the
// decoder's frames, the picture, its copies): every thread takes its memory from one heap, reserved
// here at once and given huge pages where the system allows them, so that such memory costs a fault
// per 2 MB instead of one per 4 KB. The reserve is address space: only huge pages touched become
// resident.
void ReserveHugePageHeap()
{
    mallopt(M_ARENA_MAX, 1);
    mallopt(M_TOP_PAD, int(kHeapReserve));
    // A block larger than any free space grows the heap by itself and the pad; freed, the pad
    // stays as the heap's free top.
    void* probe = std::malloc(kFrameHeapThreshold - (size_t(1) << 20));
    if (!probe)
        return;
    const auto from = (reinterpret_cast<uintptr_t>(probe) + kHugePage - 1) & ~(kHugePage - 1);
    std::free(probe);
    const auto to = reinterpret_cast<uintptr_t>(sbrk(0));
    // Only when the block did come from the heap's top (not from a mapping of its own).
    if (to > from && to - from >= kHeapReserve / 2 && to - from <= 2 * kHeapReserve)
        madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);
}
#endif

} // namespace

BEGIN_MESSAGE_MAP(CKOBUApp, CWinApp)
    ON_COMMAND(ID_HELP, &CWinApp::OnHelp)
END_MESSAGE_MAP()

CKOBUApp::CKOBUApp()
{
#ifdef __GLIBC__
    // Frames are megabytes and come and go: kept in the heap when freed, their pages are used again
    // by the next one instead of being handed back and faulted in afresh.
    mallopt(M_MMAP_THRESHOLD, int(kFrameHeapThreshold));
    mallopt(M_TRIM_THRESHOLD, int(2 * kFrameHeapThreshold));
    ReserveHugePageHeap();
#endif
}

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

void CKOBUApp::TellUnusableSettings()
{
    const KobuRegistryStore store = KobuRegistryStoreState(HKEY_CURRENT_USER);
    const std::string file = "\r\n\r\n" + store.path + "\r\n\r\n";
    auto why = [](LONG error) { return TrimTrailingLineBreaks(FormatStatusCode(HRESULT_FROM_WIN32(error))); };
    std::string text;
    if (store.unreadable == ERROR_FILE_TOO_LARGE)
        text = "Your settings cannot be used: the file" + file + "is larger than a settings file can be.";
    else if (store.unreadable != ERROR_SUCCESS)
        text = "Your settings cannot be used: the file" + file + "cannot be read (" + why(store.unreadable) + ").";
    if (!text.empty())
        text += "\r\n\r\nKOBU Pro 7 runs with its default settings and leaves the file as it is, so settings "
                "changed now are not kept. To keep settings again, close KOBU Pro 7 and repair the file, put back "
                "a good copy, or move it away (a new one is then started).";
    else if (store.foreign)
        text = "Your settings cannot be used: the file" + file +
               "is not a settings file of KOBU Pro 7.\r\n\r\nKOBU Pro 7 runs with its default settings. When "
               "settings are next saved, that file is kept beside the new one under a name ending in \".bad\".";
    else if (store.writeFailure != ERROR_SUCCESS)
        text = "Your settings cannot be saved to the file" + file + "(" + why(store.writeFailure) +
               ").\r\n\r\nSettings changed now are not kept. Make sure that the folder can be written to and "
               "that the disk has room.";
    if (!text.empty())
        MessageBox(nullptr, text.c_str(), "KOBU Pro 7", MB_OK | MB_ICONWARNING);
}

BOOL CKOBUApp::InitInstance()
{
    PrepareProcess();
    TellUnusableSettings();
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
