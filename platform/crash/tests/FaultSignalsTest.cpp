// The fault filter over the fatal signals: each signal reaches it with its exception code and the
// process then ends by the signal. Faults run in death tests: a child process of the test program.

#include "crash/ExceptionFilter.h"
#include "win32/Kernel.h"

#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstring>

namespace {

// Causes real faults in child processes and checks two things from outside: the text a filter
// writes to standard error and the way the child ends. The kFaults table pairs each fault with its
// signal and expected text, and one parameterised test runs them all. Separate tests cover a
// locked filter, a filter that resumes, and the abort flags. Filters are installed inside the
// death-test statement, so they take effect in the child and leave the parent's filter alone.
int* volatile g_nowhere = nullptr;
// Volatile forces the load at run time, so the compiler can't work out 100 / 0 in advance.
volatile int g_zero = 0;
volatile int g_sink = 0;

// The faults are the point here: the undefined-behaviour checks must not report them first.
__attribute__((noinline, no_sanitize("undefined"))) void WriteToNowhere() { *g_nowhere = 1; }
// The volatile cast keeps the read in place although its value is dropped.
__attribute__((noinline, no_sanitize("undefined"))) void ReadFromNowhere() { (void)*static_cast<volatile int*>(g_nowhere); }
__attribute__((noinline, no_sanitize("undefined"))) void DivideByZero() { g_sink = 100 / g_zero; }
[[gnu::noinline]] void IllegalInstruction() { __builtin_trap(); }
[[gnu::noinline]] void Abort() { abort(); }

// Past the end of a mapped file.
[[gnu::noinline]] void BusError()
{
    FILE* f = tmpfile();
    const int fd = fileno(f);
    (void)ftruncate(fd, 16);
    // The mapping is two 4096-byte pages over a 16-byte file. Byte 4096 is in the second page,
    // wholly past the end of the file, so touching it gives SIGBUS and not SIGSEGV.
    auto* p = static_cast<volatile char*>(mmap(nullptr, 8192, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0));
    p[4096] = 1;
}

// Writes what it was given to standard error, where the death test reads it.
LONG ReportingFilter(EXCEPTION_POINTERS* p)
{
    char line[256];
    const auto* r = p->ExceptionRecord;
    // A null write prints access=1 data=0, a null read access=0 data=0. at-fault is 1 when the
    // exception address equals the instruction pointer in the context.
    const int n = std::snprintf(line, sizeof line, "code=%08x params=%u access=%lu data=%lx at-fault=%d\n",
                                r->ExceptionCode, r->NumberParameters, static_cast<unsigned long>(r->ExceptionInformation[0]),
                                static_cast<unsigned long>(r->ExceptionInformation[1]),
                                reinterpret_cast<DWORD64>(r->ExceptionAddress) == p->ContextRecord->Rip);
    (void)!write(2, line, static_cast<size_t>(n));
    return EXCEPTION_CONTINUE_SEARCH;
}

// Its text would show up only if the lock had let it replace ReportingFilter.
LONG OtherFilter(EXCEPTION_POINTERS*)
{
    (void)!write(2, "other filter\n", 13);
    return EXCEPTION_CONTINUE_SEARCH;
}

LONG ResumingFilter(EXCEPTION_POINTERS* p)
{
    ReportingFilter(p);
    return EXCEPTION_CONTINUE_EXECUTION;
}

// The expected text is a regular expression searched for in the child's output, hence the ".*"
// that skips access and data.
struct FaultCase {
    const char* name;
    void (*fault)();
    int signal;
    const char* expected;   // on standard error
};

// GoogleTest finds this by argument lookup and prints the name instead of the raw bytes of the
// case.
void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.name; }

const FaultCase kFaults[] = {
    {"NullWrite", WriteToNowhere, SIGSEGV, "code=c0000005 params=2 access=1 data=0 at-fault=1"},
    {"NullRead", ReadFromNowhere, SIGSEGV, "code=c0000005 params=2 access=0 data=0 at-fault=1"},
    {"IntegerDivideByZero", DivideByZero, SIGFPE, "code=c0000094 params=0 .* at-fault=1"},
    {"IllegalInstruction", IllegalInstruction, SIGILL, "code=c000001d params=0 .* at-fault=1"},
    {"Abort", Abort, SIGABRT, "code=40000015 params=0"},
    {"PastTheEndOfAMappedFile", BusError, SIGBUS, "code=c0000006 params=2"},
};

class FaultFilter : public testing::TestWithParam<FaultCase> {
protected:
    // The "threadsafe" style runs the test program anew for the child, so threads alive in the
    // parent don't matter.
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

} // namespace

TEST_P(FaultFilter, SeesTheFaultAndTheProcessEndsByItsSignal)
{
    const FaultCase& c = GetParam();
    EXPECT_EXIT(
        {
            SetUnhandledExceptionFilter(ReportingFilter);
            c.fault();
        },
        testing::KilledBySignal(c.signal), c.expected);
}

// The case name becomes part of the test name, so it must be unique and free of blanks.
INSTANTIATE_TEST_SUITE_P(Signals, FaultFilter, testing::ValuesIn(kFaults), [](const auto& info) { return info.param.name; });

TEST(FaultFilterKept, LaterFiltersChangeNothing)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Exit code 3 marks a wrong return value from the locked call; it fails the expectation, which
    // wants SIGSEGV.
    EXPECT_EXIT(
        {
            SetUnhandledExceptionFilter(ReportingFilter);
            KobuLockUnhandledExceptionFilter();
            if (SetUnhandledExceptionFilter(OtherFilter) != &ReportingFilter)
                _exit(3);
            WriteToNowhere();
        },
        testing::KilledBySignal(SIGSEGV), "code=c0000005");
}

TEST(FaultFilterResume, ContinueExecutionReturnsToTheCode)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Uses raise, since abort would end the process even after the filter returned. Exit code 7 is
    // reachable only if execution goes on after the signal.
    EXPECT_EXIT(
        {
            SetUnhandledExceptionFilter(ResumingFilter);
            raise(SIGABRT);
            _exit(7);
        },
        testing::ExitedWithCode(7), "code=40000015");
}

TEST(AbortBehavior, KeepsTheFlags)
{
    // Only the bits in the mask change and the old flags come back, so a mask of 0 just reads
    // them.
    const unsigned int before = _set_abort_behavior(0, _WRITE_ABORT_MSG);
    EXPECT_EQ(_set_abort_behavior(0, 0) & _WRITE_ABORT_MSG, 0u);
    _set_abort_behavior(before, _WRITE_ABORT_MSG | _CALL_REPORTFAULT);
    EXPECT_EQ(_set_abort_behavior(0, 0), before);
}
