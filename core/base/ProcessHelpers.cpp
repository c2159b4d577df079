/*
 * Reads the system version, guards calls into foreign code against aborts and faults, and words
 * the reason why QuickSync is unavailable. CallWithAbortGuard installs the signal handlers, marks
 * a return point for the current thread and runs the call; a handler that finds this point jumps
 * to it, and otherwise hands the signal to the action that was there before. The handlers are
 * process-wide and counted by depth, while the return point belongs to one thread.
 * CheckQuickSyncCpu gathers the processor data and FormatQuickSyncCpuText turns them into text.
 */
#include "core/base/ProcessHelpers.h"

#include "win32/Kernel.h"

#include <csetjmp>
#include <csignal>
#include <cstring>
#include <iterator>
#include <mutex>

WindowsVersionRecord WindowsVersion;
std::atomic<int32_t> AbortFaultCount{0};

namespace {

// The return point of the innermost guard on this thread, null outside one. Being per thread, it
// lets the shared handlers tell a guarded thread from the others.
thread_local sigjmp_buf* t_abortJump = nullptr;

std::mutex g_guardLock;
int g_guardDepth = 0;
struct sigaction g_previousAbortAction;

// Faults a guarded call may raise in code of another maker; they end that call like an abort,
// without being counted.
constexpr int kFaultSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL};
struct sigaction g_previousFaultActions[std::size(kFaultSignals)];

void OnFaultSignal(int signalNumber)
{
    if (t_abortJump)
        siglongjmp(*t_abortJump, 1);
    // A fault outside a guarded call goes to the handler that was there before (the crash handler).
    for (size_t i = 0; i < std::size(kFaultSignals); ++i)
        if (kFaultSignals[i] == signalNumber)
            sigaction(signalNumber, &g_previousFaultActions[i], nullptr);
    // The previous action is back in place and SA_NODEFER leaves the signal unblocked, so it is
    // delivered at once.
    raise(signalNumber);
}

void InstallAbortHandler()
{
    std::lock_guard<std::mutex> guard(g_guardLock);
    // Only the first guard installs. A second one would save the guard's own handlers as the
    // previous actions, and a signal from outside a guard would then come back to them for ever.
    if (g_guardDepth++ == 0) {
        struct sigaction action {};
        action.sa_handler = OnAbortSignal;
        sigemptyset(&action.sa_mask);
        sigaction(SIGABRT, &action, &g_previousAbortAction);
        struct sigaction fault {};
        fault.sa_handler = OnFaultSignal;
        // SA_ONSTACK uses the thread's alternate signal stack if it has one, which handling a
        // stack overflow needs.
        fault.sa_flags = SA_ONSTACK | SA_NODEFER;
        sigemptyset(&fault.sa_mask);
        for (size_t i = 0; i < std::size(kFaultSignals); ++i)
            sigaction(kFaultSignals[i], &fault, &g_previousFaultActions[i]);
    }
}

void RemoveAbortHandler()
{
    std::lock_guard<std::mutex> guard(g_guardLock);
    // The last guard to end puts the old actions back; until then guards on other threads still
    // rely on the handlers.
    if (--g_guardDepth == 0) {
        sigaction(SIGABRT, &g_previousAbortAction, nullptr);
        for (size_t i = 0; i < std::size(kFaultSignals); ++i)
            sigaction(kFaultSignals[i], &g_previousFaultActions[i], nullptr);
    }
}

std::string Trim(const std::string& s)
{
    const char* ws = " \t\r\n\v\f";
    const size_t b = s.find_first_not_of(ws);
    if (b == std::string::npos)
        return {};
    return s.substr(b, s.find_last_not_of(ws) - b + 1);
}

const char* GenerationSuffix(uint32_t signature)
{
    // The mask drops the stepping in the low four bits, among others: 0x306A9 becomes 0x306A0, the
    // Ivy Bridge case.
    switch (signature & 0x0FFF3FF0u) {
    case 0x206A0:
    case 0x206D0: return " (2nd generation Sandy Bridge)";
    case 0x306A0: return " (3nd generation Ivy Bridge)";
    case 0x306C0:
    case 0x40660: return " (4th generation Haswell)";
    case 0x306D0:
    case 0x40670: return " (5th generation Broadwell)";
    case 0x506E0: return " (6th generation Skylake)";
    default: return nullptr;
    }
}

constexpr char kDriverAdvice[] =
    "Please also make sure that the newest graphics driver for the Intel graphics of your CPU is installed. "
    "You can download it from the driver download pages of Intel's web site.\n\n";
constexpr char kDatabaseAdvice[] =
    "You can check whether your exact processor supports QuickSync by looking it up in Intel's processor "
    "database on Intel's web site. If \"Intel Quick Sync Video\" is not listed among the processor's "
    "features, it does not support QuickSync hardware acceleration.";
constexpr char kDefinitiveCheck[] =
    "For a definitive answer, look up your exact processor in Intel's processor database on Intel's web "
    "site and check whether \"Intel Quick Sync Video\" is listed among its features.";

} // namespace

// Jumps out rather than returning, because abort() ends the process once its handler comes back.
void OnAbortSignal(int signalNumber)
{
    if (t_abortJump) {
        AbortFaultCount.fetch_add(1, std::memory_order_relaxed);
        siglongjmp(*t_abortJump, 1);
    }
    // Not inside a guarded call: the abort goes on as it would have without the guard.
    sigaction(signalNumber, &g_previousAbortAction, nullptr);
    raise(signalNumber);
}

HRESULT CallWithAbortGuard(const std::function<HRESULT()>& call, int32_t* total)
{
    AbortFaultCount.store(0);
    InstallAbortHandler();
    // Kept so that a guard inside another gives the outer one its return point back.
    sigjmp_buf* const outer = t_abortJump;
    sigjmp_buf jump;
    // Set after sigsetjmp and read after the jump back.
    volatile HRESULT hr = E_FAIL;
    // The 1 saves the signal mask as well: without it SIGABRT would stay blocked after the jump
    // out of its handler. The return point is published only once the buffer is filled.
    if (sigsetjmp(jump, 1) == 0) {
        t_abortJump = &jump;
        try {
            hr = call ? call() : E_POINTER;
        } catch (...) {
            hr = E_FAIL;
        }
    } else {
        hr = E_FAIL;
    }
    t_abortJump = outer;
    RemoveAbortHandler();
    if (total)
        *total += AbortFaultCount.load();
    return hr;
}

// Chooses between four texts: another vendor, an Intel CPU with a blank brand string, one of a
// listed generation and one of no listed generation. Only the last two name the processor.
std::string FormatQuickSyncCpuText(const std::string& vendor, const std::string& brand, uint32_t signature)
{
    if (vendor != "GenuineIntel")
        return "This computer does not have an Intel CPU.\n\nOnly specific Intel CPU's have support for their "
               "QuickSync hardware acceleration. Video playback and tools will therefore not be hardware "
               "accelerated on this computer.";
    std::string name = Trim(brand);
    if (name.empty())
        return "The Intel CPU in this computer does not support QuickSync hardware acceleration. Only specific "
               "Intel CPU's have support for QuickSync hardware acceleration. Video playback and tools will "
               "therefore not be hardware accelerated on this computer.";
    const char* suffix = GenerationSuffix(signature);
    if (suffix)
        name += suffix;
    std::string text = "The Intel CPU in this computer is:\n\n" + name + "\n\n";
    if (suffix) {
        text += "Most Intel 2nd Generation (Sandy Bridge) and later processors support QuickSync hardware "
                "acceleration, but it can not be activated on your CPU.\n\nVideo playback and tools will "
                "therefore not be hardware accelerated on this computer.\n\nSome PCs are also equipped with a "
                "discrete graphics adaptor and control panel software that allows you to choose an \"affinity\" "
                "setting which dictates whether each application must use the Intel QuickSync adaptor or the "
                "discrete graphics adaptor. If the affinity is set to the discrete graphics adaptor then "
                "QuickSync hardware acceleration will not be available. You should therefore make sure that any "
                "affinity setting for KOBU Pro is set to Intel QuickSync.\n\n";
        text += kDriverAdvice;
        text += kDatabaseAdvice;
    } else {
        text += "This CPU does not seem to support QuickSync hardware acceleration. Only specific Intel CPU's "
                "have support for QuickSync hardware acceleration. Video playback and tools will therefore not "
                "be hardware accelerated on this computer.\n\n";
        text += kDefinitiveCheck;
    }
    return text;
}

std::string CheckQuickSyncCpu()
{
    int r[4] = {};
    // Leaf 0 gives the vendor in the order EBX, EDX, ECX, hence r[1], r[3], r[2]; the 13th byte
    // stays 0 as the terminator.
    __cpuid(r, 0);
    char vendor[13] = {};
    std::memcpy(vendor, &r[1], 4);
    std::memcpy(vendor + 4, &r[3], 4);
    std::memcpy(vendor + 8, &r[2], 4);
    __cpuid(r, 1);
    const uint32_t signature = static_cast<uint32_t>(r[0]);
    char brand[64] = {};
    // Leaf 0x80000000 tells the highest extended leaf; the brand needs three of them from
    // 0x80000002, 16 bytes each. These 48 bytes leave the rest of the 64 at zero, so the text is
    // terminated. Without those leaves the brand stays empty.
    __cpuid(r, static_cast<int>(0x80000000u));
    if (static_cast<uint32_t>(r[0]) >= 0x80000004u)
        for (int leaf = 0; leaf < 3; ++leaf) {
            __cpuid(r, static_cast<int>(0x80000002u) + leaf);
            std::memcpy(brand + 16 * leaf, r, 16);
        }
    return FormatQuickSyncCpuText(vendor, brand, signature);
}

bool QueryWindowsVersion()
{
    WindowsVersion = {};
    HMODULE ntdll = GetModuleHandle("ntdll.dll");
    using RtlGetVersionFunction = NTSTATUS (*)(PRTL_OSVERSIONINFOW);
    auto query = ntdll ? reinterpret_cast<RtlGetVersionFunction>(GetProcAddress(ntdll, "RtlGetVersion")) : nullptr;
    if (!query)
        return false;
    RTL_OSVERSIONINFOEXW info{};
    // The size has to be set before the query: it says that the longer structure is passed, the
    // one with wProductType.
    info.dwOSVersionInfoSize = sizeof info;
    if (query(reinterpret_cast<PRTL_OSVERSIONINFOW>(&info)) != STATUS_SUCCESS)
        return false;
    WindowsVersion.major = info.dwMajorVersion;
    WindowsVersion.minor = info.dwMinorVersion;
    WindowsVersion.build = info.dwBuildNumber;
    WindowsVersion.productType = info.wProductType;
    return true;
}
