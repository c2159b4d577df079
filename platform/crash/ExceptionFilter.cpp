/*
 * Turns fatal POSIX signals into calls of one process-wide exception filter.
 * SetUnhandledExceptionFilter installs OnFault for the signals the first time it gets a non-null
 * filter, and later calls only swap the pointer. OnFault builds the exception record and registers
 * on its own stack, calls the filter and acts on its verdict. The state shared between normal code
 * and the signal handler is the atomic g_filter; g_locked freezes it.
 */
#include "crash/ExceptionFilter.h"

#include "win32/Kernel.h"

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ucontext.h>

namespace {

std::atomic<LPTOP_LEVEL_EXCEPTION_FILTER> g_filter{nullptr};
std::atomic<bool> g_locked{false};
std::atomic<bool> g_installed{false};

// Kept only so that _set_abort_behavior can report the previous flags; the signal handling does
// not read it.
std::atomic<unsigned int> g_abortBehavior{_WRITE_ABORT_MSG | _CALL_REPORTFAULT};

constexpr int kFaultSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};

DWORD CodeForFault(int sig, int code)
{
    switch (sig) {
    case SIGSEGV: return EXCEPTION_ACCESS_VIOLATION;
    case SIGBUS: return EXCEPTION_IN_PAGE_ERROR;
    case SIGILL: return EXCEPTION_ILLEGAL_INSTRUCTION;
    case SIGFPE: return code == FPE_INTDIV ? EXCEPTION_INT_DIVIDE_BY_ZERO : EXCEPTION_FLT_INVALID_OPERATION;
    case SIGABRT: return STATUS_FATAL_APP_EXIT;
    // Other signals get a code made from their number: 31 would give 0xC000001F. None of
    // kFaultSignals reaches this.
    default: return 0xC0000000u | static_cast<DWORD>(sig);
    }
}

void FillContext(const ucontext_t* uc, CONTEXT* c)
{
    // Zeroed first, so registers the processor branch below does not fill, or all of them when uc
    // is null, read as 0.
    std::memset(c, 0, sizeof *c);
    if (!uc)
        return;
#if defined(__x86_64__)
    const greg_t* g = uc->uc_mcontext.gregs;
    c->Rax = static_cast<DWORD64>(g[REG_RAX]);
    c->Rcx = static_cast<DWORD64>(g[REG_RCX]);
    c->Rdx = static_cast<DWORD64>(g[REG_RDX]);
    c->Rbx = static_cast<DWORD64>(g[REG_RBX]);
    c->Rsp = static_cast<DWORD64>(g[REG_RSP]);
    c->Rbp = static_cast<DWORD64>(g[REG_RBP]);
    c->Rsi = static_cast<DWORD64>(g[REG_RSI]);
    c->Rdi = static_cast<DWORD64>(g[REG_RDI]);
    c->R8 = static_cast<DWORD64>(g[REG_R8]);
    c->R9 = static_cast<DWORD64>(g[REG_R9]);
    c->R10 = static_cast<DWORD64>(g[REG_R10]);
    c->R11 = static_cast<DWORD64>(g[REG_R11]);
    c->R12 = static_cast<DWORD64>(g[REG_R12]);
    c->R13 = static_cast<DWORD64>(g[REG_R13]);
    c->R14 = static_cast<DWORD64>(g[REG_R14]);
    c->R15 = static_cast<DWORD64>(g[REG_R15]);
    c->Rip = static_cast<DWORD64>(g[REG_RIP]);
    c->EFlags = static_cast<DWORD>(g[REG_EFL]);
#elif defined(__aarch64__)
    c->Rip = uc->uc_mcontext.pc;
    c->Rsp = uc->uc_mcontext.sp;
    // Register 29 is the frame pointer in the 64-bit Arm calling convention.
    c->Rbp = uc->uc_mcontext.regs[29];
#endif
}

void RestoreDefault(int sig)
{
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    sigaction(sig, &action, nullptr);
}

void OnFault(int sig, siginfo_t* info, void* context)
{
    const auto* uc = static_cast<const ucontext_t*>(context);
    CONTEXT registers;
    FillContext(uc, &registers);
    EXCEPTION_RECORD record{};
    record.ExceptionCode = CodeForFault(sig, info ? info->si_code : 0);
    // Without an instruction pointer the signal's own address is the next best value.
    record.ExceptionAddress = registers.Rip ? reinterpret_cast<PVOID>(registers.Rip) : (info ? info->si_addr : nullptr);
    if (sig == SIGSEGV || sig == SIGBUS) {
        record.NumberParameters = 2;
#if defined(__x86_64__)
        // The page-fault error code: bit 1 for a write, bit 4 for an instruction fetch.
        const greg_t error = uc ? uc->uc_mcontext.gregs[REG_ERR] : 0;
        // The fetch bit is tested first, so it wins over the write bit: an error code of 0x14
        // gives 8, 0x6 gives 1 and 0x4 gives 0.
        record.ExceptionInformation[0] = (error & 0x10) ? 8 : (error & 0x2) ? 1 : 0;
#endif
        record.ExceptionInformation[1] = reinterpret_cast<ULONG_PTR>(info ? info->si_addr : nullptr);
    }
    EXCEPTION_POINTERS pointers{&record, &registers};

    LONG verdict = EXCEPTION_CONTINUE_SEARCH;
    if (LPTOP_LEVEL_EXCEPTION_FILTER filter = g_filter.load())
        verdict = filter(&pointers);
    if (verdict == EXCEPTION_CONTINUE_EXECUTION)
        return;
    // The default action ends the process by the signal: returning re-runs the faulting
    // instruction, which now kills it; a raise covers faults that do not repeat.
    RestoreDefault(sig);
    // Codes of 0 or below mark a signal sent by a process or thread, as abort() does; returning
    // from one would not make it happen again.
    if (info && info->si_code <= 0)
        raise(sig);
}

void InstallHandlers()
{
    // Handlers are installed once and stay installed, even if the filter is later set to null;
    // OnFault then falls through to the default action.
    if (g_installed.exchange(true))
        return;
    // Room for a filter that formats its report and starts a process.
    static char altStack[256 * 1024];
    stack_t ss{};
    ss.ss_sp = altStack;
    ss.ss_size = sizeof altStack;
    sigaltstack(&ss, nullptr);
    for (int sig : kFaultSignals) {
        struct sigaction action {};
        action.sa_sigaction = OnFault;
        // SA_SIGINFO supplies the fault details and registers, SA_ONSTACK selects the alternate
        // stack, and SA_NODEFER leaves the signal unblocked, so the raise in OnFault takes effect
        // at once.
        action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_NODEFER;
        sigemptyset(&action.sa_mask);
        sigaction(sig, &action, nullptr);
    }
}

struct Registration {
    Registration()
    {
        KobuRegisterModuleExport("kernel32.dll", "SetUnhandledExceptionFilter",
                                 reinterpret_cast<void*>(&SetUnhandledExceptionFilter));
    }
} g_registration;

} // namespace

LPTOP_LEVEL_EXCEPTION_FILTER SetUnhandledExceptionFilter(LPTOP_LEVEL_EXCEPTION_FILTER filter)
{
    if (g_locked.load())
        return g_filter.load();
    if (filter)
        InstallHandlers();
    // The handlers go in before the filter is stored; a fault in between finds the earlier filter,
    // or none, and OnFault copes with both.
    return g_filter.exchange(filter);
}

void KobuLockUnhandledExceptionFilter()
{
    g_locked.store(true);
}

unsigned int _set_abort_behavior(unsigned int flags, unsigned int mask)
{
    unsigned int old = g_abortBehavior.load();
    // Only the bits in mask change: from 3, flags 0 with mask 1 stores 2 and returns 3. A failed
    // exchange reloads old, so the new value is worked out again from what another thread stored.
    while (!g_abortBehavior.compare_exchange_weak(old, (old & ~mask) | (flags & mask))) {
    }
    return old;
}
