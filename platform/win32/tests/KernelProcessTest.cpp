/*
 * Starts a helper program as a child process and checks what passes between it and the test:
 * inherited handles, shared memory, events, the working folder and exit codes. The helper is found
 * beside the test binary, and the first word after its name chooses what it does. Handles travel
 * as decimal numbers on its command line, so they mean something there only if they were made
 * inheritable and the start allows inheritance. A test starts the child, waits on its process
 * handle, reads the exit code and closes both handles. The last test needs no child and covers
 * views of a file.
 */
#include "win32/Kernel.h"

#include "fixtures/Tools.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

// The folder comes from the running binary's own path, so the result does not depend on the
// working folder. The name carries no .exe suffix, which ExeSuffixIsDroppedWhenNeeded relies on
// when it adds one.
std::string ChildPath()
{
    char self[MAX_PATH];
    const DWORD n = GetModuleFileName(nullptr, self, MAX_PATH);
    EXPECT_GT(n, 0u);
    return std::filesystem::path(self).parent_path() / "kobu_win32_testchild";
}

// Goes through a signed 64-bit integer, so INVALID_HANDLE_VALUE would read as -1 and the child can
// turn the text back into the same value.
std::string Value(HANDLE h) { return KobuFormat("%I64d", static_cast<long long>(reinterpret_cast<intptr_t>(h))); }

// On success the caller owns the two handles in pi and must hand them to Close. The arguments are
// appended as they are, so a caller quotes its own parts where needed.
bool Start(const std::string& args, PROCESS_INFORMATION* pi, BOOL inherit = TRUE, const char* folder = nullptr)
{
    std::string line = KobuQuoteArgument(ChildPath()) + " " + args;
    STARTUPINFO si{};
    si.cb = sizeof si;
    // With no application name given, the program is taken from the first argument of the line, so
    // the path is quoted above to survive spaces. The call wants a writable buffer, hence data()
    // on a local string.
    return CreateProcess(nullptr, line.data(), nullptr, nullptr, inherit, 0, nullptr, folder, &si, pi);
}

// Does not wait: a process that is still running gives STILL_ACTIVE, so wait on the handle first
// to get the final code.
DWORD ExitCode(HANDLE process)
{
    DWORD code = 0;
    EXPECT_TRUE(GetExitCodeProcess(process, &code));
    return code;
}

void Close(PROCESS_INFORMATION& pi)
{
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
}

TEST(KernelProcess, ChildUsesInheritedMappingAndEvents)
{
    SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
    HANDLE mapping = CreateFileMapping(INVALID_HANDLE_VALUE, &sa, PAGE_READWRITE, 0, 4792, nullptr);
    ASSERT_NE(mapping, nullptr);
    auto* view = static_cast<char*>(MapViewOfFile(mapping, FILE_MAP_ALL_ACCESS, 0, 0, 0));
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view[0], 0); // page-file mappings start zero-filled
    // Manual-reset events stay signalled once the child has set them, so the order in which it
    // does so does not matter to the wait below.
    HANDLE events[3];
    for (HANDLE& e : events)
        e = CreateEvent(&sa, TRUE, FALSE, nullptr);
    HANDLE go = CreateEvent(&sa, TRUE, FALSE, nullptr);
    // Made without security attributes and so not inheritable. Its number is sent all the same,
    // and the child reports through view[100] whether it could use it.
    HANDLE local = CreateEvent(nullptr, TRUE, FALSE, nullptr);
    HANDLE parent = nullptr;
    // GetCurrentProcess gives a pseudo handle that would mean the child itself if used there.
    // Duplicating it yields a real, inheritable handle to this process, limited to waiting and
    // querying.
    ASSERT_TRUE(DuplicateHandle(GetCurrentProcess(), GetCurrentProcess(), GetCurrentProcess(), &parent,
                                SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, TRUE, 0));

    PROCESS_INFORMATION pi{};
    ASSERT_TRUE(Start("map " + Value(mapping) + " " + Value(events[0]) + " " + Value(events[1]) + " " +
                          Value(events[2]) + " " + Value(go) + " " + Value(local) + " " + Value(parent),
                      &pi))
        << GetLastError();
    EXPECT_NE(pi.dwProcessId, 0u);
    EXPECT_EQ(GetProcessId(pi.hProcess), pi.dwProcessId);

    // The view is read only after all three events are set, as they are what tells the parent that
    // the child has got that far.
    ASSERT_EQ(WaitForMultipleObjects(3, events, TRUE, 10000), WAIT_OBJECT_0);
    EXPECT_STREQ(view, "hello from the child");
    EXPECT_EQ(view[100], 'n') << "a handle without inheritance reached the child";
    EXPECT_EQ(view[101], 'y') << "the child could not see its parent running";
    EXPECT_EQ(ExitCode(pi.hProcess), STILL_ACTIVE);
    EXPECT_EQ(WaitForSingleObject(pi.hProcess, 0), static_cast<DWORD>(WAIT_TIMEOUT));
    // Neither object is signalled yet, so the wait must time out. WAIT_OBJECT_0 here would mean
    // that the child had ended before it was told to.
    const HANDLE endOrGo[2] = {pi.hProcess, go};
    EXPECT_EQ(WaitForMultipleObjects(2, endOrGo, FALSE, 20), static_cast<DWORD>(WAIT_TIMEOUT));

    ASSERT_TRUE(SetEvent(go));
    EXPECT_EQ(WaitForSingleObject(pi.hProcess, 10000), WAIT_OBJECT_0);
    EXPECT_EQ(ExitCode(pi.hProcess), 7u);
    EXPECT_EQ(ExitCode(pi.hThread), 7u); // the second handle is the same process
    EXPECT_FALSE(TerminateProcess(pi.hProcess, 1)); // already ended

    Close(pi);
    UnmapViewOfFile(view);
    for (HANDLE h : {events[0], events[1], events[2], go, local, parent, mapping})
        CloseHandle(h);
}

TEST(KernelProcess, TerminateProcessGivesTheChosenExitCode)
{
    PROCESS_INFORMATION pi{};
    ASSERT_TRUE(Start("sleep", &pi));
    // Timing out here shows that the child is running, so the code read after the wait below comes
    // from TerminateProcess and not from an ending of its own.
    EXPECT_EQ(WaitForSingleObject(pi.hProcess, 20), static_cast<DWORD>(WAIT_TIMEOUT));
    EXPECT_EQ(ExitCode(pi.hProcess), STILL_ACTIVE);
    ASSERT_TRUE(TerminateProcess(pi.hProcess, 170));
    EXPECT_EQ(WaitForSingleObject(pi.hProcess, 10000), WAIT_OBJECT_0);
    EXPECT_EQ(ExitCode(pi.hProcess), 170u);
    Close(pi);
}

TEST(KernelProcess, ExitCodesFolderAndInheritanceTable)
{
    const std::string folder = fixtures::ScratchDir("win32-process-cwd").string();
    SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
    HANDLE mapping = CreateFileMapping(INVALID_HANDLE_VALUE, &sa, PAGE_READWRITE, 0, 4096, nullptr);
    // The map command is given seven numbers in the first test. These six fill the places after
    // the mapping, so the argument count is the same.
    const std::string unused = " 1 2 3 4 5 6";
    // Only the low eight bits of an exit code come back, so exit 300 is expected as 300 & 0xFF =
    // 44. The cwd case passes the folder both as an argument and as the child's working folder.
    struct Case {
        std::string args;
        BOOL inherit;
        const char* folder;
        DWORD code;
    } cases[] = {
        {"exit 0", TRUE, nullptr, 0},
        {"exit 20", TRUE, nullptr, 20},
        {"exit 300", TRUE, nullptr, 300 & 0xFF},
        {"cwd " + KobuQuoteArgument(folder), FALSE, folder.c_str(), 0},
        {"map " + Value(mapping) + unused, FALSE, nullptr, 2}, // not inherited: the child cannot map it
    };
    for (const Case& c : cases) {
        PROCESS_INFORMATION pi{};
        ASSERT_TRUE(Start(c.args, &pi, c.inherit, c.folder)) << c.args;
        EXPECT_EQ(WaitForSingleObject(pi.hProcess, 10000), WAIT_OBJECT_0) << c.args;
        EXPECT_EQ(ExitCode(pi.hProcess), c.code) << c.args;
        Close(pi);
    }
    CloseHandle(mapping);

    PROCESS_INFORMATION pi{};
    char line[] = "no-such-kobu-program.exe";
    STARTUPINFO si{};
    // A program that cannot be found makes the call itself fail. No child exists then, and pi
    // holds nothing to close.
    EXPECT_FALSE(CreateProcess(nullptr, line, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

TEST(KernelProcess, ExeSuffixIsDroppedWhenNeeded)
{
    std::string line = KobuQuoteArgument(ChildPath() + ".exe") + " exit 5";
    STARTUPINFO si{};
    PROCESS_INFORMATION pi{};
    ASSERT_TRUE(CreateProcess(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi));
    EXPECT_EQ(WaitForSingleObject(pi.hProcess, 10000), WAIT_OBJECT_0);
    EXPECT_EQ(ExitCode(pi.hProcess), 5u);
    Close(pi);

    // An application name without a folder is found beside the running program.
    char args[] = "child exit 6";
    // The working folder is a different one, so the helper cannot be found through it. The first
    // word of args is only the name the child sees for itself.
    ASSERT_TRUE(CreateProcess("kobu_win32_testchild.exe", args, nullptr, nullptr, FALSE, 0, nullptr,
                              fixtures::ScratchDir("win32-process-elsewhere").c_str(), &si, &pi));
    EXPECT_EQ(WaitForSingleObject(pi.hProcess, 10000), WAIT_OBJECT_0);
    EXPECT_EQ(ExitCode(pi.hProcess), 6u);
    Close(pi);
}

TEST(KernelProcess, OwnProcessHandles)
{
    HANDLE self = OpenProcess(SYNCHRONIZE, FALSE, GetCurrentProcessId());
    ASSERT_NE(self, nullptr);
    EXPECT_EQ(GetProcessId(self), GetCurrentProcessId());
    EXPECT_EQ(ExitCode(self), STILL_ACTIVE);
    EXPECT_EQ(WaitForSingleObject(self, 0), static_cast<DWORD>(WAIT_TIMEOUT));
    CloseHandle(self);
    EXPECT_EQ(ExitCode(GetCurrentProcess()), STILL_ACTIVE);
    // A process id this high is expected to be unused. Failure is reported as null here, not as
    // INVALID_HANDLE_VALUE.
    EXPECT_EQ(OpenProcess(SYNCHRONIZE, FALSE, 0x7FFFFFF0u), nullptr);
}

TEST(KernelMapping, FileBackedViews)
{
    const std::string path = fixtures::ScratchDir("win32-mapping").string() + "/m.bin";
    HANDLE f = CreateFile(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(f, INVALID_HANDLE_VALUE);
    // A size of 0 asks for the file's current size, which leaves nothing to map while the file is
    // empty.
    EXPECT_EQ(CreateFileMapping(f, nullptr, PAGE_READONLY, 0, 0, nullptr), nullptr); // empty file
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_INVALID));
    HANDLE m = CreateFileMapping(f, nullptr, PAGE_READWRITE, 0, 8192, nullptr);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(GetFileSize(f, nullptr), 8192u); // grown to the mapping size
    // Maps 16 bytes from offset 4096, which is accepted, while the offset of 100 further down is
    // refused for its alignment.
    auto* p = static_cast<char*>(MapViewOfFile(m, FILE_MAP_WRITE, 0, 4096, 16));
    ASSERT_NE(p, nullptr);
    std::memcpy(p, "mapped", 6);
    EXPECT_TRUE(FlushViewOfFile(p, 0));
    EXPECT_TRUE(UnmapViewOfFile(p));
    // The first call already released the view, so the address no longer names one.
    EXPECT_FALSE(UnmapViewOfFile(p));
    EXPECT_EQ(MapViewOfFile(m, FILE_MAP_READ, 0, 100, 0), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MAPPED_ALIGNMENT));
    CloseHandle(m);
    char buf[6];
    DWORD n;
    // Reading at 4096 through the file handle shows that the view's offset was a file offset and
    // that the write reached the file.
    SetFilePointer(f, 4096, nullptr, FILE_BEGIN);
    ASSERT_TRUE(ReadFile(f, buf, 6, &n, nullptr));
    EXPECT_EQ(std::string(buf, 6), "mapped");
    CloseHandle(f);
}

} // namespace
