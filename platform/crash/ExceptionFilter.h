#pragma once
// The process's unhandled-exception filter over POSIX signals.
//
// SetUnhandledExceptionFilter installs handlers for the fault signals (SIGSEGV, SIGBUS, SIGILL,
// SIGFPE) and for abort() (SIGABRT) on an alternate stack. A fault calls the filter on the faulting thread with an
// EXCEPTION_RECORD whose code is the platform's code for the signal (0xC0000005 for SIGSEGV, ...)
// and whose address is the faulting instruction. When the filter returns EXCEPTION_CONTINUE_SEARCH
// the signal's default action ends the process, so a parent reading its exit code sees that same
// exception code; EXCEPTION_EXECUTE_HANDLER ends it at once with the signal as well;
// EXCEPTION_CONTINUE_EXECUTION returns to the faulting instruction.

#include "win32/WinTypes.h"

#define EXCEPTION_MAXIMUM_PARAMETERS 15
#define EXCEPTION_EXECUTE_HANDLER 1
#define EXCEPTION_CONTINUE_SEARCH 0
#define EXCEPTION_CONTINUE_EXECUTION (-1)

#define EXCEPTION_ACCESS_VIOLATION 0xC0000005u
#define EXCEPTION_IN_PAGE_ERROR 0xC0000006u
#define EXCEPTION_ILLEGAL_INSTRUCTION 0xC000001Du
#define EXCEPTION_INT_DIVIDE_BY_ZERO 0xC0000094u
#define EXCEPTION_FLT_INVALID_OPERATION 0xC0000090u
// abort(): the run-time library's fatal application exit.
#define STATUS_FATAL_APP_EXIT 0x40000015u

struct EXCEPTION_RECORD {
    DWORD ExceptionCode;
    DWORD ExceptionFlags;
    EXCEPTION_RECORD* ExceptionRecord;
    PVOID ExceptionAddress;
    DWORD NumberParameters;
    // Access violations: [0] 0 read, 1 write (where the processor tells), 8 execute; [1] the address.
    ULONG_PTR ExceptionInformation[EXCEPTION_MAXIMUM_PARAMETERS];
};
using PEXCEPTION_RECORD = EXCEPTION_RECORD*;

// The faulting thread's registers that the signal context gives (x86-64 names; other processors
// fill the instruction, stack and frame pointers).
struct CONTEXT {
    DWORD ContextFlags;
    DWORD EFlags;
    DWORD64 Rax, Rcx, Rdx, Rbx, Rsp, Rbp, Rsi, Rdi;
    DWORD64 R8, R9, R10, R11, R12, R13, R14, R15;
    DWORD64 Rip;
};
using PCONTEXT = CONTEXT*;

struct EXCEPTION_POINTERS {
    PEXCEPTION_RECORD ExceptionRecord;
    PCONTEXT ContextRecord;
};
using PEXCEPTION_POINTERS = EXCEPTION_POINTERS*;
using LPEXCEPTION_POINTERS = EXCEPTION_POINTERS*;

using LPTOP_LEVEL_EXCEPTION_FILTER = LONG (*)(EXCEPTION_POINTERS* exceptionInfo);

// Returns the previous filter. After KobuLockUnhandledExceptionFilter it changes nothing and
// returns the filter in force.
LPTOP_LEVEL_EXCEPTION_FILTER SetUnhandledExceptionFilter(LPTOP_LEVEL_EXCEPTION_FILTER filter);
// Keeps the filter in force for the rest of the process: a later SetUnhandledExceptionFilter,
// from any library, is ignored. Also reached as "kernel32.dll"'s SetUnhandledExceptionFilter
// through GetProcAddress, so callers that look it up get the locked one.
void KobuLockUnhandledExceptionFilter();

// The run-time library's abort behaviour: whether abort() writes a message and reports the fault.
// Returns the previous flags. abort() here writes nothing either way.
#define _WRITE_ABORT_MSG 0x1u
#define _CALL_REPORTFAULT 0x2u
unsigned int _set_abort_behavior(unsigned int flags, unsigned int mask);
