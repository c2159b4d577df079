#pragma once
// The program's last handler of faults: it names the faulting module, has the crash report
// program show the report, and writes a dump into the user's home folder
// ("kobu-pro-<version>-32.mdmp", a text report: crash/DbgHelp.h). It works in a damaged process:
// fixed buffers on its own stack, and its steps run once.

#include "crash/ExceptionFilter.h"

#include <cstddef>
#include <cstdint>

// Set on every entry of the filter; timers that see it stop.
extern volatile BYTE g_bCrashFlag;

// Installed at start-up with SetUnhandledExceptionFilter. The first entry reports and dumps; a
// later one (another thread) waits 4 s for it. Always EXCEPTION_CONTINUE_SEARCH.
LONG AppUnhandledExceptionFilter(EXCEPTION_POINTERS* pointers);

// The crash report program's command line, "e 32 <module> <version> <code> <offset>" with every
// argument quoted by the platform's rules, so names with blanks or quotes arrive whole. The code
// is 8 lower-case hexadecimal digits, the offset hexadecimal without leading zeros. False when it
// does not fit.
bool FormatCrashReportCommandLine(char* out, size_t size, const char* moduleName, const char* version, DWORD code,
                                  uint64_t offset);

// The module name reported when the faulting address lies in no loaded module.
inline constexpr char kUnknownModule[] = "unknown module";
