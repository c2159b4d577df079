/*
 * Runs the Win32 file calls on real files in scratch folders and checks both the result and the
 * code left in GetLastError, because callers tell cases apart by that code. Handles come from
 * CreateFile and are closed before a path is deleted or opened again in a conflicting way, since
 * an open handle's share mode limits what later calls may do. The error code has to be read before
 * another platform call can replace it. The last test covers paths that are not regular files,
 * which must be refused without waiting.
 */
#include "win32/Kernel.h"

#include "fixtures/Tools.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>

namespace {

// Each test passes a name of its own, so no two of them work in the same folder.
std::string Scratch(const char* name) { return fixtures::ScratchDir(std::string("win32-") + name).string(); }

// The temporary stream is destroyed at the end of the statement, which flushes and closes the file
// before the next call looks at it.
void WriteText(const std::string& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary) << text;
}

TEST(KernelFile, ShortReadAtEndOfFileIsSuccess)
{
    const std::string path = Scratch("read") + "/ten.bin";
    WriteText(path, "0123456789");
    HANDLE f = CreateFile(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                          FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    ASSERT_NE(f, INVALID_HANDLE_VALUE);
    char buf[8];
    DWORD got = 0;
    ASSERT_TRUE(ReadFile(f, buf, 8, &got, nullptr));
    EXPECT_EQ(got, 8u);
    // Ten bytes are read in blocks of eight: the first read gives 8, this one the remaining 2.
    ASSERT_TRUE(ReadFile(f, buf, 8, &got, nullptr));
    EXPECT_EQ(got, 2u);
    EXPECT_EQ(std::string(buf, 2), "89");
    // At the end of the file a read still succeeds, with a count of zero. Loops that read until
    // nothing is left depend on this pair.
    ASSERT_TRUE(ReadFile(f, buf, 8, &got, nullptr));
    EXPECT_EQ(got, 0u);
    ASSERT_TRUE(ReadFile(f, buf, 0, &got, nullptr));
    EXPECT_EQ(got, 0u);
    EXPECT_FALSE(WriteFile(f, "x", 1, &got, nullptr)); // opened for reading only
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    CloseHandle(f);
}

TEST(KernelFile, DispositionsTable)
{
    const std::string dir = Scratch("dispositions");
    const std::string existing = dir + "/existing";
    const std::string missing = dir + "/missing";
    struct Case {
        DWORD disposition;
        bool exists;
        bool opens;
        // Success can carry a code too: CREATE_ALWAYS and OPEN_ALWAYS return a valid handle
        // together with ERROR_ALREADY_EXISTS when the file was there before.
        DWORD error;   // after the call
        // Compared only when the open succeeds. A 3 means that "abc" was kept, a 0 that the file
        // is new or was emptied.
        size_t sizeAfter;
    } cases[] = {
        {CREATE_NEW, true, false, ERROR_FILE_EXISTS, 3},
        {CREATE_NEW, false, true, ERROR_SUCCESS, 0},
        {CREATE_ALWAYS, true, true, ERROR_ALREADY_EXISTS, 0},
        {CREATE_ALWAYS, false, true, ERROR_SUCCESS, 0},
        {OPEN_EXISTING, true, true, ERROR_SUCCESS, 3},
        {OPEN_EXISTING, false, false, ERROR_FILE_NOT_FOUND, 0},
        {OPEN_ALWAYS, true, true, ERROR_ALREADY_EXISTS, 3},
        {OPEN_ALWAYS, false, true, ERROR_SUCCESS, 0},
        {TRUNCATE_EXISTING, true, true, ERROR_SUCCESS, 0},
        {TRUNCATE_EXISTING, false, false, ERROR_FILE_NOT_FOUND, 0},
    };
    for (const Case& c : cases) {
        // Both paths are reset for each row, because an earlier row may have created the missing
        // file or emptied the existing one.
        DeleteFile(existing.c_str());
        DeleteFile(missing.c_str());
        WriteText(existing, "abc");
        const std::string& path = c.exists ? existing : missing;
        HANDLE f = CreateFile(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, c.disposition,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
        // Saved at once, before the checks and the size query can change it.
        const DWORD error = GetLastError();
        EXPECT_EQ(f != INVALID_HANDLE_VALUE, c.opens) << c.disposition << " exists " << c.exists;
        EXPECT_EQ(error, c.error) << c.disposition << " exists " << c.exists;
        if (f != INVALID_HANDLE_VALUE) {
            LARGE_INTEGER size;
            ASSERT_TRUE(GetFileSizeEx(f, &size));
            EXPECT_EQ(static_cast<size_t>(size.QuadPart), c.sizeAfter) << c.disposition;
            CloseHandle(f);
        }
    }
    // A missing folder on the way gives a different code from a missing file in an existing
    // folder.
    EXPECT_EQ(CreateFile((dir + "/no/such/file").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr),
              INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
    // A folder is not opened by a plain CreateFile; it reports access denied, although the path
    // exists.
    EXPECT_EQ(CreateFile(dir.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
}

TEST(KernelFile, SetFilePointerFailureConvention)
{
    const std::string path = Scratch("seek") + "/f";
    HANDLE f = CreateFile(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(f, INVALID_HANDLE_VALUE);
    DWORD written = 0;
    ASSERT_TRUE(WriteFile(f, "hello world", 11, &written, nullptr));
    EXPECT_EQ(written, 11u);

    // The file holds 11 bytes, so five back from the end is 6, and two further on is 8.
    EXPECT_EQ(SetFilePointer(f, -5, nullptr, FILE_END), 6u);
    EXPECT_EQ(SetFilePointer(f, 2, nullptr, FILE_CURRENT), 8u);
    // Before the start: fails, pointer unchanged.
    EXPECT_EQ(SetFilePointer(f, -100, nullptr, FILE_CURRENT), INVALID_SET_FILE_POINTER);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NEGATIVE_SEEK));
    EXPECT_EQ(SetFilePointer(f, 0, nullptr, FILE_CURRENT), 8u);
    // A position whose low part is all ones succeeds, told apart by NO_ERROR.
    LONG high = 0;
    // A stale error is planted so that the NO_ERROR check below proves that the successful call
    // cleared it.
    SetLastError(ERROR_GEN_FAILURE);
    // With a high part given, the low part counts as unsigned: the target is 4294967295, not -1.
    EXPECT_EQ(SetFilePointer(f, static_cast<LONG>(0xFFFFFFFFu), &high, FILE_BEGIN), INVALID_SET_FILE_POINTER);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(NO_ERROR));
    EXPECT_EQ(high, 0);
    high = 1;
    // The position is 1 * 4294967296 + 16 = 4294967312. The low half is returned and the high half
    // is written back through the pointer.
    EXPECT_EQ(SetFilePointer(f, 16, &high, FILE_BEGIN), 16u);
    EXPECT_EQ(high, 1);
    // Without a high part the position must fit in 32 bits.
    EXPECT_EQ(SetFilePointer(f, 0, nullptr, FILE_CURRENT), INVALID_SET_FILE_POINTER);
    EXPECT_NE(GetLastError(), static_cast<DWORD>(NO_ERROR));

    LARGE_INTEGER to, now;
    to.QuadPart = 3;
    // SetEndOfFile cuts at the current position, so the pointer is moved to 3 first and the file
    // shrinks from 11 bytes to 3.
    ASSERT_TRUE(SetFilePointerEx(f, to, &now, FILE_BEGIN));
    EXPECT_EQ(now.QuadPart, 3);
    ASSERT_TRUE(SetEndOfFile(f));
    // Starts at a value other than zero so that the check shows the call wrote it.
    DWORD sizeHigh = 9;
    EXPECT_EQ(GetFileSize(f, &sizeHigh), 3u);
    EXPECT_EQ(sizeHigh, 0u);
    EXPECT_TRUE(FlushFileBuffers(f));
    CloseHandle(f);
}

TEST(KernelFile, ShareModesBetweenHandles)
{
    const std::string path = Scratch("share") + "/f";
    HANDLE w = CreateFile(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(w, INVALID_HANDLE_VALUE);
    // Sharing is checked both ways: the writer lets readers in, and this reader must in turn allow
    // the writing that is already open.
    HANDLE r = CreateFile(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    EXPECT_NE(r, INVALID_HANDLE_VALUE);
    // Refused because the first handle shares reading only; what this call itself offers to share
    // does not help.
    HANDLE w2 = CreateFile(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    EXPECT_EQ(w2, INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
    // Neither open handle shares deletion, so the file cannot be removed until both are closed.
    EXPECT_FALSE(DeleteFile(path.c_str()));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
    CloseHandle(r);
    CloseHandle(w);
    EXPECT_TRUE(DeleteFile(path.c_str()));
}

TEST(KernelFile, AttributesTimesCopyMoveDelete)
{
    const std::string dir = Scratch("attrs");
    const std::string a = dir + "/a.txt";
    WriteText(a, "data");
    EXPECT_EQ(GetFileAttributes(a.c_str()), FILE_ATTRIBUTE_ARCHIVE);
    EXPECT_EQ(GetFileAttributes(dir.c_str()), FILE_ATTRIBUTE_DIRECTORY);
    EXPECT_EQ(GetFileAttributes((dir + "/none").c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));

    // The third field is the day of the week. It is 0 although 15 June 2011 was a Wednesday,
    // because the conversion ignores it.
    SYSTEMTIME st{2011, 6, 0, 15, 12, 30, 45, 0};
    FILETIME ft;
    ASSERT_TRUE(SystemTimeToFileTime(&st, &ft));
    // The right to write attributes is enough to set the times; no access to the data is asked
    // for.
    HANDLE f = CreateFile(a.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(f, INVALID_HANDLE_VALUE);
    // The null arguments leave the creation and access times alone; only the write time is set.
    ASSERT_TRUE(SetFileTime(f, nullptr, nullptr, &ft));
    FILETIME back{};
    ASSERT_TRUE(GetFileTime(f, nullptr, nullptr, &back));
    EXPECT_EQ(CompareFileTime(&ft, &back), 0);
    CloseHandle(f);

    WIN32_FILE_ATTRIBUTE_DATA data;
    ASSERT_TRUE(GetFileAttributesEx(a.c_str(), GetFileExInfoStandard, &data));
    EXPECT_EQ(data.nFileSizeLow, 4u);
    EXPECT_EQ(CompareFileTime(&data.ftLastWriteTime, &ft), 0);

    const std::string b = dir + "/b.txt";
    // TRUE means fail if the target exists, so the same call succeeds once and then reports
    // ERROR_FILE_EXISTS.
    ASSERT_TRUE(CopyFile(a.c_str(), b.c_str(), TRUE));
    EXPECT_FALSE(CopyFile(a.c_str(), b.c_str(), TRUE));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_EXISTS));
    ASSERT_TRUE(GetFileAttributesEx(b.c_str(), GetFileExInfoStandard, &data));
    EXPECT_EQ(CompareFileTime(&data.ftLastWriteTime, &ft), 0); // the copy keeps the write time

    const std::string c = dir + "/c.txt";
    // A plain move does not replace an existing target. The source must survive this failure,
    // since it is moved two steps later.
    EXPECT_FALSE(MoveFile(a.c_str(), b.c_str()));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
    ASSERT_TRUE(MoveFile(a.c_str(), c.c_str()));
    // With the replace flag the move takes the place of b.txt, which leaves b.txt as the only one
    // of the three names.
    ASSERT_TRUE(MoveFileEx(c.c_str(), b.c_str(), MOVEFILE_REPLACE_EXISTING));
    EXPECT_EQ(GetFileAttributes(c.c_str()), INVALID_FILE_ATTRIBUTES);

    // The read-only attribute blocks deletion until it is cleared. On Linux, removing a file
    // depends on the permissions of its folder, so the platform layer has to make this check
    // itself.
    ASSERT_TRUE(SetFileAttributes(b.c_str(), FILE_ATTRIBUTE_READONLY));
    EXPECT_EQ(GetFileAttributes(b.c_str()) & FILE_ATTRIBUTE_READONLY, FILE_ATTRIBUTE_READONLY);
    EXPECT_FALSE(DeleteFile(b.c_str()));
    ASSERT_TRUE(SetFileAttributes(b.c_str(), FILE_ATTRIBUTE_NORMAL));
    EXPECT_TRUE(DeleteFile(b.c_str()));
    EXPECT_FALSE(DeleteFile(b.c_str()));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));

    const std::string sub = dir + "/sub";
    ASSERT_TRUE(CreateDirectory(sub.c_str(), nullptr));
    EXPECT_FALSE(CreateDirectory(sub.c_str(), nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
    // One file inside is enough for RemoveDirectory to refuse; the folder goes only after that
    // file is deleted.
    WriteText(sub + "/x", "");
    EXPECT_FALSE(RemoveDirectory(sub.c_str()));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DIR_NOT_EMPTY));
    DeleteFile((sub + "/x").c_str());
    EXPECT_TRUE(RemoveDirectory(sub.c_str()));
}

TEST(KernelFile, DeleteOnCloseAndTempNames)
{
    char tempDir[MAX_PATH];
    // On success the result is the length without the terminator, so the last character is at n -
    // 1.
    const DWORD n = GetTempPath(MAX_PATH, tempDir);
    ASSERT_GT(n, 0u);
    EXPECT_EQ(tempDir[n - 1], '/');
    // When the buffer is too small the result is the size needed, terminator included, hence n +
    // 1.
    EXPECT_EQ(GetTempPath(1, tempDir), n + 1);

    const std::string dir = Scratch("temp");
    char name[MAX_PATH];
    // A number of 0 makes the call choose one and create the file. Only the first three letters of
    // the prefix are used, so "kobu" becomes "kob".
    const UINT u = GetTempFileName(dir.c_str(), "kobu", 0, name);
    ASSERT_NE(u, 0u);
    EXPECT_EQ(std::string(name).rfind(dir + "/kob", 0), 0u);
    EXPECT_EQ(std::string(name).substr(std::string(name).size() - 4), ".tmp");
    EXPECT_NE(GetFileAttributes(name), INVALID_FILE_ATTRIBUTES); // created
    // A given number is returned unchanged and put into the name in upper-case hex.
    EXPECT_EQ(GetTempFileName(dir.c_str(), "ab", 0x1A2F, name), 0x1A2Fu);
    EXPECT_EQ(std::string(name), dir + "/ab1A2F.tmp");

    const std::string doomed = dir + "/doomed";
    // The file stays visible under its name while the handle is open and disappears when it is
    // closed.
    HANDLE f = CreateFile(doomed.c_str(), GENERIC_WRITE, FILE_SHARE_DELETE, nullptr, CREATE_ALWAYS,
                          FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    ASSERT_NE(f, INVALID_HANDLE_VALUE);
    EXPECT_NE(GetFileAttributes(doomed.c_str()), INVALID_FILE_ATTRIBUTES);
    CloseHandle(f);
    EXPECT_EQ(GetFileAttributes(doomed.c_str()), INVALID_FILE_ATTRIBUTES);
}

// Collects the names into a set, so the order in which the folder lists them does not matter.
std::set<std::string> Find(const std::string& pattern)
{
    std::set<std::string> names;
    WIN32_FIND_DATA d;
    HANDLE h = FindFirstFile(pattern.c_str(), &d);
    // Nothing was opened in this case, so there is no handle to close.
    if (h == INVALID_HANDLE_VALUE)
        return names;
    // FindFirstFile has already filled in the first entry, so it is stored before asking for the
    // next.
    do
        names.insert(d.cFileName);
    while (FindNextFile(h, &d));
    // Shows that the loop stopped because the entries ran out, not because of some other failure.
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_MORE_FILES));
    FindClose(h);
    return names;
}

TEST(KernelFile, FindFirstFilePatterns)
{
    const std::string dir = Scratch("find");
    for (const char* n : {"batch1.log", "batch22.LOG", "batch.txt", "other.log", "README", "a.b.c"})
        WriteText(dir + "/" + n, "x");
    CreateDirectory((dir + "/batchdir").c_str(), nullptr);
    using S = std::set<std::string>;
    // Matching ignores case, so "batch*.log" finds batch22.LOG and "readme" finds README. The
    // question mark stands for one character, which leaves batch22.LOG out of "batch?.log". "*.*"
    // matches every entry, even names without a dot, and includes the two dot folders.
    struct Case {
        const char* pattern;
        S expected;
    } cases[] = {
        {"batch*.log", S{"batch1.log", "batch22.LOG"}},
        {"batch?.log", S{"batch1.log"}},
        {"*.txt", S{"batch.txt"}},
        {"README", S{"README"}},
        {"readme", S{"README"}},
        {"*.c", S{"a.b.c"}},
        {"batch*", S{"batch1.log", "batch22.LOG", "batch.txt", "batchdir"}},
        {"*.*", S{".", "..", "batch1.log", "batch22.LOG", "batch.txt", "other.log", "README", "a.b.c", "batchdir"}},
        {"nothing*", S{}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Find(dir + "/" + c.pattern), c.expected) << c.pattern;

    WIN32_FIND_DATA d;
    EXPECT_EQ(FindFirstFile((dir + "/nothing*").c_str(), &d), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(FindFirstFile((dir + "/nodir/*").c_str(), &d), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
    // Without a wildcard the search returns the folder's own entry, not its contents.
    HANDLE h = FindFirstFile((dir + "/batchdir").c_str(), &d);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    EXPECT_EQ(d.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY, FILE_ATTRIBUTE_DIRECTORY);
    FindClose(h);
    h = FindFirstFile((dir + "/batch1.log").c_str(), &d);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    EXPECT_EQ(d.nFileSizeLow, 1u);
    FindClose(h);
}

TEST(KernelFile, OverlappedOffsetsAndFullPaths)
{
    const std::string path = Scratch("ovl") + "/f";
    HANDLE f = CreateFile(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    OVERLAPPED o{};
    // The offset in the structure decides where the transfer takes place. The handle was opened
    // without the overlapped flag, so the call finishes before it returns.
    o.Offset = 4;
    DWORD n;
    ASSERT_TRUE(WriteFile(f, "tail", 4, &n, &o));
    char buf[8] = {};
    o.Offset = 4;
    // Writing four bytes at offset 4 made the file 8 bytes long, so a read of eight from there
    // gets 4 and still succeeds.
    ASSERT_TRUE(ReadFile(f, buf, 8, &n, &o));
    EXPECT_EQ(n, 4u);
    EXPECT_EQ(std::string(buf, 4), "tail");
    CloseHandle(f);

    char full[MAX_PATH];
    char* part = nullptr;
    // The dot parts are resolved, and part is set to the file name inside full, so it is valid
    // only as long as that buffer.
    ASSERT_GT(GetFullPathName("/a/b/../c/./d.txt", MAX_PATH, full, &part), 0u);
    EXPECT_STREQ(full, "/a/c/d.txt");
    EXPECT_STREQ(part, "d.txt");
}

} // namespace

// Readers of a user's files never wait on something that is not a file: a FIFO without a writer,
// a socket, a device. They fail at once; files and folders open as before.
TEST(KernelFile, OnlyFilesOpenForReadingAndWriting)
{
    const std::filesystem::path dir = Scratch("not-files");
    // A FIFO or socket left by an earlier run would make mkfifo and bind fail.
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    const std::string fifo = (dir / "pipe.avi").string();
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string socketPath = (dir / "socket.avi").string();
    const int sock = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", socketPath.c_str());
    // Binding creates the socket's entry in the folder, which is the path tested below.
    ASSERT_EQ(bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    const std::string file = (dir / "clip.avi").string();
    std::ofstream(file) << "RIFF";

    struct Case {
        const char* name;
        std::string path;
        DWORD access;
        DWORD disposition;
        DWORD error;   // ERROR_SUCCESS: opens
    };
    // An ordinary blocking open of a FIFO waits for the other end, and none is ever opened here,
    // so such an open would show up as a hanging test. The null device is refused for reading but
    // still accepted for writing.
    const Case cases[] = {
        {"fifo read", fifo, GENERIC_READ, OPEN_EXISTING, ERROR_OPEN_FAILED},
        {"fifo write", fifo, GENERIC_WRITE, OPEN_EXISTING, ERROR_OPEN_FAILED},
        {"fifo read and write", fifo, GENERIC_READ | GENERIC_WRITE, OPEN_ALWAYS, ERROR_OPEN_FAILED},
        {"socket", socketPath, GENERIC_READ, OPEN_EXISTING, ERROR_OPEN_FAILED},
        {"device", "/dev/null", GENERIC_READ, OPEN_EXISTING, ERROR_OPEN_FAILED},
        {"device written", "/dev/null", GENERIC_WRITE, OPEN_EXISTING, ERROR_SUCCESS},
        {"file", file, GENERIC_READ, OPEN_EXISTING, ERROR_SUCCESS},
        {"file written", file, GENERIC_READ | GENERIC_WRITE, OPEN_ALWAYS, ERROR_ALREADY_EXISTS},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HANDLE h = CreateFile(c.path.c_str(), c.access, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, c.disposition,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
        const DWORD error = GetLastError();
        EXPECT_EQ(error, c.error);
        // Both codes mean an open handle: OPEN_ALWAYS on an existing file reports
        // ERROR_ALREADY_EXISTS.
        EXPECT_EQ(h != INVALID_HANDLE_VALUE, c.error == ERROR_SUCCESS || c.error == ERROR_ALREADY_EXISTS);
        // Only the two rows for the regular file get this far. Neither disposition empties it, so
        // the four bytes of "RIFF" are there each time.
        if (h != INVALID_HANDLE_VALUE && (c.access & GENERIC_READ)) {
            // Reads block again as a file's do.
            char head[4] = {};
            DWORD got = 0;
            EXPECT_TRUE(ReadFile(h, head, sizeof head, &got, nullptr));
            EXPECT_EQ(got, 4u);
        }
        if (h != INVALID_HANDLE_VALUE)
            CloseHandle(h);
        const bool isFile = c.path == file;
        // Tried for each row, whatever its access and disposition, and only the regular file may
        // pass. The result is a POSIX descriptor, so it is released with close and not
        // CloseHandle.
        const int fd = KobuOpenFileForReading(c.path.c_str());
        EXPECT_EQ(fd >= 0, isFile);
        if (fd >= 0) {
            // A descriptor handed out must not carry the non-blocking flag, or its reads would not
            // behave like those of a plain open.
            EXPECT_EQ(fcntl(fd, F_GETFL) & O_NONBLOCK, 0);
            close(fd);
        } else {
            EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_OPEN_FAILED));
        }
    }
    EXPECT_EQ(KobuOpenFileForReading(dir.c_str()), -1);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    EXPECT_EQ(KobuOpenFileForReading((dir / "missing").c_str()), -1);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    // This frees the descriptor only; the entry in the folder stays until the next run clears it.
    close(sock);
}
