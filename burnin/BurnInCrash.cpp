// The crash filter: the fault goes into the status block once and a minidump into the user's
// profile folder, then the process ends with the exception's code.

#include "burnin/BurnInProgram.h"

#include "core/base/ModuleVersion.h"
#include "crash/DbgHelp.h"
#include "win32/Kernel.h"

#include <cstring>
#include <string>

namespace {

constexpr char kDumpName[] = "/kobu-pros-7.5.10-32.mdmp";

using MiniDumpProc = BOOL (*)(HANDLE, DWORD, HANDLE, MINIDUMP_TYPE, PMINIDUMP_EXCEPTION_INFORMATION,
                              MINIDUMP_USER_STREAM_INFORMATION*, MINIDUMP_CALLBACK_INFORMATION*);

// The user's profile folder: USERPROFILE where it is set, else the home folder that stands for it.
bool ProfileFolder(std::string* folder)
{
    char buffer[512];
    for (const char* name : {"USERPROFILE", "HOME"}) {
        const DWORD n = GetEnvironmentVariable(name, buffer, sizeof buffer);
        // A result of 0 means unset or empty, and one of the buffer's size or more means the value
        // did not fit; either way the next name is tried.
        if (n > 0 && n < sizeof buffer) {
            *folder = std::string(buffer, n);
            return true;
        }
    }
    return false;
}

void WriteNote(HANDLE file, const char16_t* note)
{
    DWORD written = 0;
    // The length counts UTF-16 units and WriteFile wants bytes, hence the factor 2; the
    // terminating null is not written.
    WriteFile(file, note, static_cast<DWORD>(std::char_traits<char16_t>::length(note) * 2), &written, nullptr);
}

} // namespace

int LockExceptionFilter()
{
    KobuLockUnhandledExceptionFilter();
    return 0;
}

// Works from the cheapest record to the dearest: the status block is filled before the dump is
// tried, so a missing profile folder or a file that cannot be created still leaves the fault on
// record there.
LONG BurnInExceptionFilter(EXCEPTION_POINTERS* exceptionInfo)
{
    g_burnIn.crashed.store(true);
    // The exchange lets one thread through. A later fault, on another thread or inside this
    // filter, waits a second, which gives the first one time to finish, and is then passed on.
    if (!g_burnIn.crashFilterArmed.exchange(false)) {
        Sleep(1000);
        return EXCEPTION_CONTINUE_SEARCH;
    }
    if (!exceptionInfo || !exceptionInfo->ExceptionRecord)
        return EXCEPTION_CONTINUE_SEARCH;
    const EXCEPTION_RECORD& record = *exceptionInfo->ExceptionRecord;

    const HANDLE self = GetCurrentProcess();
    // ERROR_INVALID_PARAMETER is let pass because SymInitialize also reports it when the process
    // already has a symbol session.
    if (!SymInitialize(self, nullptr, TRUE) && GetLastError() != ERROR_INVALID_PARAMETER)
        return EXCEPTION_CONTINUE_SEARCH;
    IMAGEHLP_MODULE64 module{};
    module.SizeOfStruct = sizeof module;
    const DWORD64 address = reinterpret_cast<DWORD64>(record.ExceptionAddress);
    bool found = SymGetModuleInfo64(self, address, &module);
    // A DbgHelp that does not know the full structure size refuses it with this error, so the
    // lookup is repeated once with the smaller first size.
    if (!found && GetLastError() == ERROR_INVALID_PARAMETER) {
        module.SizeOfStruct = kImageHlpModule64V1Size;
        found = SymGetModuleInfo64(self, address, &module);
    }
    if (!found) {
        SymCleanup(self);
        return EXCEPTION_CONTINUE_SEARCH;
    }
    // Relative to the load address, so it stays comparable between runs: a fault at 0x401234 in a
    // module based at 0x400000 gives 0x1234.
    const uint64_t offset = address - module.BaseOfImage;
    uint16_t version[4] = {0, 0, 0, 0};
    GetModuleFileVersion(module.ImageName, &version[0], &version[1], &version[2], &version[3]);

    if (BurnInStatusBlock* st = g_burnIn.statusView) {
        // Just the file name goes into the status block; an image name without a slash is taken
        // whole.
        const char* slash = std::strrchr(module.ImageName, '/');
        SetSharedText(st->errorText, KobuUtf8ToUtf16(slash ? slash + 1 : module.ImageName));
        StoreShared(st->crashed, 1);
        StoreShared(st->exceptionCode, static_cast<uint32_t>(record.ExceptionCode));
        StoreShared(st->exceptionOffset, offset);
        for (int i = 0; i < 4; ++i)
            StoreShared(st->moduleVersion[i], uint32_t{version[i]});
    }
    SymCleanup(self);

    std::string path;
    if (!ProfileFolder(&path))
        return EXCEPTION_CONTINUE_SEARCH;
    path += kDumpName;

    const HMODULE dbghelp = LoadLibrary("DBGHELP.DLL");
    const auto writeDump = dbghelp ? reinterpret_cast<MiniDumpProc>(GetProcAddress(dbghelp, "MiniDumpWriteDump")) : nullptr;
    // CREATE_ALWAYS replaces the dump of an earlier crash. The file is opened even without a
    // usable DbgHelp, as it then takes the note saying so.
    const HANDLE file = CreateFile(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return EXCEPTION_CONTINUE_SEARCH;
    if (!dbghelp) {
        WriteNote(file, u"Failed to load DBGHELP.DLL\r\n");
    } else if (!writeDump) {
        WriteNote(file, u"Failed to find MiniDumpWriteDump in DBGHELP.DLL\r\n");
    } else {
        // FALSE because the exception pointers belong to this same process.
        MINIDUMP_EXCEPTION_INFORMATION info{GetCurrentThreadId(), exceptionInfo, FALSE};
        writeDump(self, GetCurrentProcessId(), file, MiniDumpNormal, &info, nullptr, nullptr);
    }
    CloseHandle(file);
    return EXCEPTION_CONTINUE_SEARCH;
}
