/*
 * Handles a fault that nothing else caught: it finds the module that holds the faulting address,
 * reports module, version, code and offset, and then writes a dump. The report goes to a separate
 * program through a quoted command line; if that line does not fit or the program does not start,
 * a message box shows the same fields. The dump comes last and does not depend on the symbol
 * lookup having worked. Two flags are shared between entries: one tells the rest of the program of
 * the crash, the other keeps later entries from repeating the work.
 */
#include "app/CrashHandler.h"

#include "core/base/FileHelpers.h"
#include "core/base/ModuleVersion.h"
#include "crash/DbgHelp.h"
#include "resources/CrashReportText.h"
#include "resources/VersionInfo.h"
#include "win32/Kernel.h"
#include "win32/MessageBox.h"
#include "win32/WinError.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

volatile BYTE g_bCrashFlag = 0;

namespace {

// Cleared by the first entry of the filter and not set again, so the report and dump steps are not
// repeated.
volatile BYTE g_bFirstEntry = 1;

constexpr size_t kPathChars = 4096;

// Appends the argument as the platform's command lines quote it: in double quotes, a quote as \",
// and backslashes doubled where a quote follows them.
bool AppendQuoted(char* out, size_t size, size_t& used, const char* argument)
{
    // Keeps one byte back for the terminator and writes it after each character, so the buffer is
    // a valid string even when the text stops fitting.
    auto put = [&](char c) {
        if (used + 1 >= size)
            return false;
        out[used++] = c;
        out[used] = '\0';
        return true;
    };
    if (used > 0 && !put(' '))
        return false;
    if (!put('"'))
        return false;
    size_t slashes = 0;
    for (const char* p = argument; *p; ++p) {
        if (*p == '\\') {
            ++slashes;
            continue;
        }
        // Backslashes are held back until the next character is known. One backslash before a
        // quote becomes 1 * 2 + 1 = 3 backslashes and the quote, while before a letter it stays
        // single.
        const size_t copies = *p == '"' ? slashes * 2 + 1 : slashes;
        for (size_t i = 0; i < copies; ++i)
            if (!put('\\'))
                return false;
        slashes = 0;
        if (!put(*p))
            return false;
    }
    // Trailing backslashes stand before the closing quote, so they are doubled; otherwise the last
    // would escape it. An argument ending in one backslash ends in two.
    for (size_t i = 0; i < slashes * 2; ++i)
        if (!put('\\'))
            return false;
    return put('"');
}

void ShowOwnReport(const char* module, const char* version, DWORD code, uint64_t offset)
{
    char fields[1024];
    std::snprintf(fields, sizeof fields, kCrashHandlerFields, module, version, code,
                  static_cast<unsigned long long>(offset));
    char text[sizeof kCrashExplanation + sizeof fields];
    std::snprintf(text, sizeof text, "%s%s", kCrashExplanation, fields);
    ::MessageBox(nullptr, text, kCrashHandlerCaption, MB_ICONERROR);
}

// Starts the report program beside the running program; false when it cannot be started.
bool StartReportProgram(const char* commandLine)
{
    char path[kPathChars + 16];
    const DWORD n = GetModuleFileName(nullptr, path, kPathChars);
    // A result of kPathChars or more means the path was cut off, and a shortened path would name
    // the wrong folder.
    if (n == 0 || n >= kPathChars)
        return false;
    char* slash = std::strrchr(path, '/');
    if (!slash)
        return false;
    std::strcpy(slash + 1, "ekobu");
    // CreateProcess takes a writable command line, so it gets a copy instead of the caller's
    // constant text.
    char line[1024];
    std::snprintf(line, sizeof line, "%s", commandLine);
    STARTUPINFO si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    if (!CreateProcess(path, line, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi))
        return false;
    // Closing the handles does not end the report program; it runs on while this process goes on
    // to the dump.
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    return true;
}

void WriteNote(HANDLE file, const char* note)
{
    WriteFileBytes(file, note, static_cast<DWORD>(std::strlen(note)));
}

void WriteDump(EXCEPTION_POINTERS* pointers)
{
    char path[kPathChars + 64];
    const DWORD n = GetEnvironmentVariable("USERPROFILE", path, kPathChars);
    if (n == 0 || n >= kPathChars)
        return;
    // The file name is written straight after the n characters of the home folder; the length
    // check above leaves at least 64 bytes for it.
    std::snprintf(path + n, sizeof path - n, "/kobu-pro-%s-32.mdmp", KOBU_VERSION_TEXT);
    HMODULE dbghelp = LoadLibrary("DBGHELP.DLL");
    HANDLE file = CreateFile(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return;
    // The file is opened before this check so that a missing library or function leaves a note in
    // it instead of a dump.
    if (!dbghelp) {
        WriteNote(file, "Failed to load DBGHELP.DLL\r\n");
        CloseHandle(file);
        return;
    }
    using DumpFunction = decltype(&MiniDumpWriteDump);
    auto dump = reinterpret_cast<DumpFunction>(GetProcAddress(dbghelp, "MiniDumpWriteDump"));
    if (!dump) {
        WriteNote(file, "Failed to find MiniDumpWriteDump in DBGHELP.DLL\r\n");
        CloseHandle(file);
        return;
    }
    MINIDUMP_EXCEPTION_INFORMATION info{};
    info.ThreadId = GetCurrentThreadId();
    info.ExceptionPointers = pointers;
    // FALSE because the exception pointers belong to this process's own address space.
    info.ClientPointers = FALSE;
    dump(GetCurrentProcess(), GetCurrentProcessId(), file, MiniDumpNormal, &info, nullptr, nullptr);
    CloseHandle(file);
}

} // namespace

bool FormatCrashReportCommandLine(char* out, size_t size, const char* moduleName, const char* version, DWORD code,
                                  uint64_t offset)
{
    if (!out || size == 0)
        return false;
    // The output starts empty and is emptied again on failure, so a caller never sees a partly
    // built command line.
    out[0] = '\0';
    char codeText[16];
    char offsetText[24];
    // Padding keeps the code at eight digits: 5 becomes "00000005", while an offset of 0x1234 is
    // written as "1234".
    std::snprintf(codeText, sizeof codeText, "%08x", code);
    std::snprintf(offsetText, sizeof offsetText, "%llx", static_cast<unsigned long long>(offset));
    size_t used = 0;
    for (const char* argument : {"e", "32", moduleName, version, static_cast<const char*>(codeText),
                                 static_cast<const char*>(offsetText)})
        if (!AppendQuoted(out, size, used, argument)) {
            out[0] = '\0';
            return false;
        }
    return true;
}

LONG AppUnhandledExceptionFilter(EXCEPTION_POINTERS* pointers)
{
    g_bCrashFlag = 1;
    if (!g_bFirstEntry) {
        // The wait gives the entry that is already reporting time to finish before this one
        // returns and the process may end.
        Sleep(4000);
        return EXCEPTION_CONTINUE_SEARCH;
    }
    g_bFirstEntry = 0;

    HANDLE process = GetCurrentProcess();
    // ERROR_INVALID_PARAMETER is accepted because SymInitialize can fail this way when the process
    // has already been initialised.
    const bool symbols = SymInitialize(process, nullptr, TRUE) || GetLastError() == ERROR_INVALID_PARAMETER;
    if (symbols && pointers && pointers->ExceptionRecord) {
        const EXCEPTION_RECORD& record = *pointers->ExceptionRecord;
        const auto address = static_cast<DWORD64>(reinterpret_cast<uintptr_t>(record.ExceptionAddress));
        IMAGEHLP_MODULE64 module{};
        module.SizeOfStruct = sizeof module;
        bool found = SymGetModuleInfo64(process, address, &module);
        // An older DbgHelp rejects the structure's full size, so the query is repeated with the
        // size of its first version.
        if (!found && GetLastError() == ERROR_INVALID_PARAMETER) {
            module.SizeOfStruct = kImageHlpModule64V1Size;
            found = SymGetModuleInfo64(process, address, &module);
        }
        // A fault outside every module (a jump into nowhere) is still reported and dumped.
        const char* name = found ? GetFileNamePart(module.ImageName) : kUnknownModule;
        // The offset stays the same wherever the module is loaded: address 0x401234 in a module
        // based at 0x400000 gives 0x1234. Without a module the raw address is reported.
        const uint64_t offset = found ? address - module.BaseOfImage : address;
        char version[40] = "?";
        uint16_t major = 0, minor = 0, build = 0, revision = 0;
        if (found && GetModuleFileVersion(module.ImageName, &major, &minor, &build, &revision))
            std::snprintf(version, sizeof version, "%d.%d.%d.%d", major, minor, build, revision);
        char commandLine[1024];
        if (!FormatCrashReportCommandLine(commandLine, sizeof commandLine, name, version, record.ExceptionCode, offset) ||
            !StartReportProgram(commandLine))
            ShowOwnReport(name, version, record.ExceptionCode, offset);
        SymCleanup(process);
    }
    WriteDump(pointers);
    return EXCEPTION_CONTINUE_SEARCH;
}
