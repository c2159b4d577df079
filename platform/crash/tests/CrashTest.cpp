// The unhandled-exception filter's lock, module information for an address, and the minidump.

#include "crash/DbgHelp.h"
#include "crash/ExceptionFilter.h"
#include "fixtures/FileContents.h"
#include "win32/Kernel.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

// Checks the crash support through its Win32-style calls: the lock on the top-level filter, the
// lookup of a module by address, and a minidump that is written to a temporary file and parsed
// back by offset. FirstFilter serves both as a filter and as an address known to lie in the test
// program. No exception is raised; the dump describes a made-up one. Nothing here undoes the
// filter lock, so a later test in the same process can't count on swapping filters.
LONG FirstFilter(EXCEPTION_POINTERS*) { return EXCEPTION_CONTINUE_SEARCH; }
// Only its address matters: the tests compare the pointers that come back.
LONG SecondFilter(EXCEPTION_POINTERS*) { return EXCEPTION_CONTINUE_SEARCH; }

TEST(CrashTest, ALockedFilterStaysInForce)
{
    // The result is left unchecked because it depends on what was installed before the test.
    SetUnhandledExceptionFilter(FirstFilter);
    EXPECT_EQ(&FirstFilter, SetUnhandledExceptionFilter(SecondFilter));
    EXPECT_EQ(&SecondFilter, SetUnhandledExceptionFilter(FirstFilter));
    KobuLockUnhandledExceptionFilter();
    // A locked call still returns the filter in force. That the next calls return FirstFilter
    // again shows SecondFilter was not put in place here.
    EXPECT_EQ(&FirstFilter, SetUnhandledExceptionFilter(SecondFilter));
    // Also when a library finds the function by name.
    using SetProc = LPTOP_LEVEL_EXCEPTION_FILTER (*)(LPTOP_LEVEL_EXCEPTION_FILTER);
    auto set = reinterpret_cast<SetProc>(GetProcAddress(LoadLibrary("kernel32.dll"), "SetUnhandledExceptionFilter"));
    ASSERT_NE(nullptr, set);
    EXPECT_EQ(&FirstFilter, set(SecondFilter));
    EXPECT_EQ(&FirstFilter, SetUnhandledExceptionFilter(nullptr));
}

TEST(CrashTest, ModuleInformationNamesTheModuleThatHoldsTheAddress)
{
    const HANDLE self = GetCurrentProcess();
    ASSERT_TRUE(SymInitialize(self, nullptr, TRUE));
    // A second initialisation for the same process is refused; SymCleanup at the end pairs with
    // the first.
    EXPECT_FALSE(SymInitialize(self, nullptr, TRUE));
    EXPECT_EQ(DWORD{ERROR_INVALID_PARAMETER}, GetLastError()) << "already initialised";

    IMAGEHLP_MODULE64 module{};
    module.SizeOfStruct = sizeof module;
    const auto address = reinterpret_cast<DWORD64>(&FirstFilter);
    ASSERT_TRUE(SymGetModuleInfo64(self, address, &module));
    // The module covers a half-open range: the base belongs to it, base plus size does not.
    EXPECT_LE(module.BaseOfImage, address);
    EXPECT_LT(address, module.BaseOfImage + module.ImageSize);
    char program[4096];
    const DWORD n = GetModuleFileName(nullptr, program, sizeof program);
    EXPECT_EQ(std::string(program, n), module.ImageName);

    // The older, shorter structure is answered too; a smaller one is refused. getpid, because the
    // sanitizers replace strlen and the like with their own.
    IMAGEHLP_MODULE64 old{};
    // SizeOfStruct tells the callee which layout the caller has, so it is set before the call.
    old.SizeOfStruct = kImageHlpModule64V1Size;
    ASSERT_TRUE(SymGetModuleInfo64(self, reinterpret_cast<DWORD64>(&::getpid), &old));
    EXPECT_NE(nullptr, std::strstr(old.ImageName, "libc"));
    EXPECT_EQ(0, old.LoadedPdbName[0]);
    old.SizeOfStruct = 8;
    EXPECT_FALSE(SymGetModuleInfo64(self, address, &old));
    EXPECT_EQ(DWORD{ERROR_INVALID_PARAMETER}, GetLastError());
    module.SizeOfStruct = sizeof module;
    // Address 16 lies in no module, which must give a different error from a bad structure size.
    EXPECT_FALSE(SymGetModuleInfo64(self, 16, &module));
    EXPECT_EQ(DWORD{ERROR_MOD_NOT_FOUND}, GetLastError());
    EXPECT_TRUE(SymCleanup(self));
}

// Copies the bytes out because an offset in the dump need not be aligned for a uint32_t. It does
// no bounds check of its own.
uint32_t Word(const std::vector<char>& d, size_t at)
{
    uint32_t v = 0;
    std::memcpy(&v, d.data() + at, 4);
    return v;
}

TEST(CrashTest, AMinidumpHoldsTheExceptionTheThreadAndTheModules)
{
    // The process id keeps test programs running at the same time from sharing a file.
    const std::filesystem::path path = std::filesystem::temp_directory_path() /
                                       ("kobu-dump-" + std::to_string(GetCurrentProcessId()) + ".mdmp");
    const HANDLE file = CreateFile(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, file);
    EXCEPTION_RECORD record{};
    record.ExceptionCode = EXCEPTION_ACCESS_VIOLATION;
    record.ExceptionAddress = reinterpret_cast<PVOID>(&FirstFilter);
    record.NumberParameters = 2;
    record.ExceptionInformation[1] = 0x10;
    volatile char here = 0;
    CONTEXT context{};
    // The address of a local gives the writer a real stack position on this thread, so there is
    // stack memory to copy; the thread check below relies on it.
    context.Rsp = reinterpret_cast<DWORD64>(&here);
    context.Rip = reinterpret_cast<DWORD64>(&FirstFilter);
    EXCEPTION_POINTERS pointers{&record, &context};
    MINIDUMP_EXCEPTION_INFORMATION info{GetCurrentThreadId(), &pointers, FALSE};

    // Found by name, as a program that loads the library at run time would do; decltype keeps the
    // pointer type in step with the declaration.
    auto write = reinterpret_cast<decltype(&MiniDumpWriteDump)>(
        GetProcAddress(LoadLibrary("DBGHELP.DLL"), "MiniDumpWriteDump"));
    ASSERT_NE(nullptr, write);
    ASSERT_TRUE(write(GetCurrentProcess(), GetCurrentProcessId(), file, MiniDumpNormal, &info, nullptr, nullptr));
    // Closed before the file is read back and removed.
    CloseHandle(file);

    const std::vector<char> d = fixtures::FileContents<std::vector<char>>(path);
    std::filesystem::remove(path);
    ASSERT_GT(d.size(), 32u);
    EXPECT_EQ(kMiniDumpSignature, Word(d, 0));
    const uint32_t streams = Word(d, 8);
    const uint32_t directory = Word(d, 12);
    ASSERT_EQ(4u, streams);
    bool sawException = false, sawModules = false, sawThread = false;
    // A directory entry is 12 bytes: type, size, then the offset of the data. Entry 2 thus has its
    // type at directory + 24 and its offset at directory + 32.
    for (uint32_t i = 0; i < streams; ++i) {
        const uint32_t type = Word(d, directory + 12 * i);
        const uint32_t rva = Word(d, directory + 12 * i + 8);
        ASSERT_LT(rva, d.size());
        if (type == kMiniDumpExceptionStream) {
            sawException = true;
            EXPECT_EQ(GetCurrentThreadId(), Word(d, rva));
            // The exception stream starts with the thread id and four bytes of alignment, so the
            // code is at 8.
            EXPECT_EQ(EXCEPTION_ACCESS_VIOLATION, Word(d, rva + 8));
        } else if (type == kMiniDumpModuleListStream) {
            sawModules = Word(d, rva) > 2;
        } else if (type == kMiniDumpThreadListStream) {
            // After the 4-byte count comes the first thread, whose stack size is 32 bytes in.
            sawThread = Word(d, rva) == 1 && Word(d, rva + 4 + 32) > 0;  // some stack was read
        }
    }
    // Without these flags a stream that is absent would pass the loop unnoticed.
    EXPECT_TRUE(sawException);
    EXPECT_TRUE(sawModules);
    EXPECT_TRUE(sawThread);
}

} // namespace
