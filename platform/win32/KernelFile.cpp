// Files, folders and temporary names over POSIX file descriptors.

#include "win32/KernelInternal.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <map>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

namespace kobu::kernel {

namespace {

// ---- share modes between the handles of this process

struct ShareEntry {
    // Device and inode together identify the file, so handles opened through different paths or
    // hard links still meet in the same check.
    dev_t dev;
    ino_t ino;
    // The access this handle asked for; `share` below holds what it lets the other handles of the
    // process do. Both sides are needed because Conflicts tests them in both directions.
    bool read, write, del;
    DWORD share;
};

// Guards both the map and the key counter below. It is held only for short map work, not across
// the opening or closing of files.
std::mutex g_shareLock;
std::map<uint64_t, ShareEntry> g_shares;
// Keys start at 1, which leaves 0 free to mean "refused" in AddShare and "nothing registered" in a
// FileRecord.
uint64_t g_nextShareKey = 1;

// The test is symmetric: each side's access must be allowed by the other side's share mode. Say a
// is open for writing and shares reading, and b asks to read and shares only reading. The first
// clause passes because a permits readers, but a.write meets a b.share without FILE_SHARE_WRITE,
// so the two conflict.
bool Conflicts(const ShareEntry& a, const ShareEntry& b)
{
    return (b.read && !(a.share & FILE_SHARE_READ)) || (b.write && !(a.share & FILE_SHARE_WRITE)) ||
           (b.del && !(a.share & FILE_SHARE_DELETE)) || (a.read && !(b.share & FILE_SHARE_READ)) ||
           (a.write && !(b.share & FILE_SHARE_WRITE)) || (a.del && !(b.share & FILE_SHARE_DELETE));
}

// Registers an open; 0 when the handles already open refuse it.
uint64_t AddShare(const ShareEntry& e)
{
    // The scan and the insert stay under one lock. Were it released between them, two conflicting
    // opens could both find the table clear and both register.
    std::lock_guard<std::mutex> g(g_shareLock);
    for (const auto& [key, other] : g_shares)
        if (other.dev == e.dev && other.ino == e.ino && Conflicts(other, e))
            return 0;
    const uint64_t key = g_nextShareKey++;
    g_shares.emplace(key, e);
    return key;
}

// True when some handle of this process keeps the file from being deleted or renamed.
bool DeleteRefused(const char* path)
{
    struct stat st;
    if (::stat(path, &st) != 0)
        return false;
    // The lock covers only the scan, so the answer describes the table at that moment. A file with
    // no registered handle, or whose handles all share deletion, is not refused.
    std::lock_guard<std::mutex> g(g_shareLock);
    for (const auto& [key, other] : g_shares)
        if (other.dev == st.st_dev && other.ino == st.st_ino && !(other.share & FILE_SHARE_DELETE))
            return true;
    return false;
}

// GENERIC_ALL is part of all three masks, so it counts as reading, writing and deleting at once.
// FILE_APPEND_DATA counts as writing, both for the open mode and for the share check.
constexpr DWORD kReadBits = GENERIC_READ | GENERIC_ALL | FILE_READ_DATA;
constexpr DWORD kWriteBits = GENERIC_WRITE | GENERIC_ALL | FILE_WRITE_DATA | FILE_APPEND_DATA;
constexpr DWORD kDeleteBits = DELETE | GENERIC_ALL;

// Works on the text alone: "b.txt" gives ".", "/b.txt" gives "/", and "/a/b.txt" gives "/a". The
// second case is separate because cutting at position 0 would leave an empty string.
std::string Parent(const std::string& path)
{
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    if (slash == 0)
        return "/";
    return path.substr(0, slash);
}

// Whether the folder lets this user remove or replace the entry (as the platform's delete right).
bool FolderAllowsRemoval(const std::string& path, const struct stat& st)
{
    // Removing an entry changes the folder, not the file, so the folder must be both writable and
    // searchable. AT_EACCESS tests the effective user, the same one compared with the owners
    // below.
    const std::string parent = Parent(path);
    if (::faccessat(AT_FDCWD, parent.c_str(), W_OK | X_OK, AT_EACCESS) != 0)
        return false;
    struct stat folder;
    if (::stat(parent.c_str(), &folder) != 0)
        return false;
    // A sticky folder (a shared temporary folder) lets only the owners remove an entry.
    const uid_t user = ::geteuid();
    return !(folder.st_mode & S_ISVTX) || user == 0 || user == st.st_uid || user == folder.st_uid;
}

// ENOENT is "file not found" when the folder exists, else "path not found", as on the platform.
DWORD NotFound(const char* path)
{
    struct stat st;
    const std::string parent = Parent(path);
    if (::stat(parent.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
        return ERROR_FILE_NOT_FOUND;
    return ERROR_PATH_NOT_FOUND;
}

// Only ENOENT needs the path, since NotFound has to look at the parent folder to pick between two
// codes. Pass errno as the failing call left it; NotFound makes a stat call of its own.
DWORD PathError(const char* path, int err)
{
    // ENXIO: a FIFO without a reader or a socket, which opening without waiting refuses.
    if (err == ENXIO)
        return ERROR_OPEN_FAILED;
    return err == ENOENT ? NotFound(path) : KobuWin32ErrorFromErrno(err);
}

// Fails both for a handle that does not decode and for one of another kind, so callers report
// ERROR_INVALID_HANDLE in either case. Use *fd only after a true result.
bool FileFd(HANDLE h, int* fd)
{
    Kind kind;
    if (!DecodeHandle(h, &kind, fd))
        return false;
    return kind == Kind::File;
}

// Read/write on a descriptor opened without that access gives EBADF; the platform says access denied.
DWORD IoError(int fd, int err)
{
    // F_GETFL succeeds on any open descriptor whatever its access mode. If it works, EBADF came
    // from the missing read or write access and not from a closed descriptor.
    if (err == EBADF && ::fcntl(fd, F_GETFL) >= 0)
        return ERROR_ACCESS_DENIED;
    return KobuWin32ErrorFromErrno(err);
}

} // namespace

// Derives the attribute bits from the mode and the last part of the path. For "/home/u/.rc" with
// mode 0444 the result is archive, read-only and hidden. Only the owner's write bit decides
// read-only, which matches the bit that SetFileAttributes sets and clears.
DWORD Attributes(const char* path, const struct stat& st)
{
    DWORD a = 0;
    if (S_ISDIR(st.st_mode))
        a |= FILE_ATTRIBUTE_DIRECTORY;
    else
        a |= FILE_ATTRIBUTE_ARCHIVE;
    if (!(st.st_mode & S_IWUSR))
        a |= FILE_ATTRIBUTE_READONLY;
    const char* slash = std::strrchr(path, '/');
    const char* name = slash ? slash + 1 : path;
    // "." and ".." begin with a dot but name folders themselves, so they are not hidden. A path
    // ending in a slash leaves an empty name, which is not hidden either.
    if (name[0] == '.' && std::strcmp(name, ".") != 0 && std::strcmp(name, "..") != 0)
        a |= FILE_ATTRIBUTE_HIDDEN;
    return a;
}

FILETIME Ft(const timespec& ts) { return FileTimeFromUnix(ts.tv_sec, ts.tv_nsec); }

// Takes either a folder descriptor with a path, or an open file with an empty path and
// AT_EMPTY_PATH. statx can succeed without knowing the birth time, so the returned mask is tested
// as well; without one, the modification time stands in.
FILETIME CreationTime(int dirfd, const char* path, int flags, const struct stat& st)
{
    struct statx sx;
    if (::statx(dirfd, path, flags, STATX_BTIME, &sx) == 0 && (sx.stx_mask & STATX_BTIME))
        return FileTimeFromUnix(sx.stx_btime.tv_sec, sx.stx_btime.tv_nsec);
    return Ft(st.st_mtim);
}

namespace {

// The return value tells success from a short buffer. On success it is the length without the
// terminator, otherwise the size needed including it. For "/tmp/" a size of 6 copies and returns
// 5, while a size of 5 copies nothing and returns 6. A null buffer also just asks for the size.
DWORD CopyOut(const std::string& s, DWORD size, LPTSTR buffer)
{
    if (buffer && size > s.size()) {
        std::memcpy(buffer, s.c_str(), s.size() + 1);
        return static_cast<DWORD>(s.size());
    }
    return static_cast<DWORD>(s.size() + 1);
}

// Makes the path absolute and removes empty, "." and ".." parts by text alone, so links are not
// resolved and the file need not exist. "/a/./b//../c/" becomes "/a/c/".
std::string NormalPath(const std::string& in)
{
    std::string path = in;
    if (path.empty() || path[0] != '/') {
        char cwd[PATH_MAX];
        if (!::getcwd(cwd, sizeof cwd))
            cwd[0] = 0;
        path = std::string(cwd) + "/" + path;
    }
    // Noted before the split, which drops empty parts. GetFullPathName relies on the kept slash to
    // see that the path has no file part.
    const bool trailing = path.size() > 1 && path.back() == '/';
    std::vector<std::string> parts;
    size_t i = 0;
    while (i < path.size()) {
        size_t j = path.find('/', i);
        if (j == std::string::npos)
            j = path.size();
        const std::string part = path.substr(i, j - i);
        if (part == "..") {
            // A ".." at the root has nothing to remove and is ignored, so "/../a" becomes "/a".
            if (!parts.empty())
                parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        i = j + 1;
    }
    if (parts.empty())
        return std::string(1, '/');
    std::string out;
    for (const auto& p : parts) {
        out += '/';
        out += p;
    }
    if (trailing)
        out += '/';
    return out;
}

// Copies from the current positions of both descriptors to the end of the input. On false, errno
// still holds the reason, and CopyFile reads it straight after the call.
bool CopyContents(int in, int out)
{
    for (;;) {
        // Null offsets make the kernel advance the descriptors' own positions. If a later round
        // fails with one of the codes below, the read and write loop therefore carries on where
        // this one stopped.
        const ssize_t n = ::copy_file_range(in, nullptr, out, nullptr, 1 << 30, 0);
        if (n == 0)
            return true;
        if (n > 0)
            continue;
        if (errno == EINTR)
            continue;
        // These codes mean that this pair of files or this kernel cannot do the in-kernel copy, so
        // the plain loop takes over. Any other error is a real failure.
        if (errno != EXDEV && errno != ENOSYS && errno != EINVAL && errno != EOPNOTSUPP)
            return false;
        break;
    }
    char buf[65536];
    for (;;) {
        const ssize_t n = ::read(in, buf, sizeof buf);
        if (n == 0)
            return true;
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        // write may accept fewer bytes than offered, so the rest of the block is offered again
        // from `done` until it is used up.
        for (ssize_t done = 0; done < n;) {
            const ssize_t w = ::write(out, buf + done, static_cast<size_t>(n - done));
            if (w < 0) {
                if (errno == EINTR)
                    continue;
                return false;
            }
            done += w;
        }
    }
}

} // namespace

// Ends what CreateFile set up: the share entry goes first, then the file is unlinked if it was
// opened with FILE_FLAG_DELETE_ON_CLOSE. It also runs when CreateFile gives up after making the
// record, which is how the share entry is dropped on that path.
FileRecord::~FileRecord()
{
    if (shareKey)
        ReleaseShare(shareKey);
    if (!deleteOnClose.empty())
        ::unlink(deleteOnClose.c_str());
}

void ReleaseShare(uint64_t key)
{
    std::lock_guard<std::mutex> g(g_shareLock);
    g_shares.erase(key);
}

} // namespace kobu::kernel

using namespace kobu::kernel;

HANDLE CreateFile(LPCTSTR fileName, DWORD desiredAccess, DWORD shareMode, LPSECURITY_ATTRIBUTES sa,
                  DWORD creationDisposition, DWORD flagsAndAttributes, HANDLE /*templateFile*/)
{
    // Failing returns here use the comma operator: Fail records the error, then the value after
    // the comma is returned. A null name and an empty one get different codes.
    if (!fileName)
        return Fail(ERROR_INVALID_PARAMETER), INVALID_HANDLE_VALUE;
    if (!*fileName)
        return Fail(ERROR_PATH_NOT_FOUND), INVALID_HANDLE_VALUE;
    // All three flags may be false, for instance with an access of 0. The file is then opened
    // O_RDONLY, enough for queries such as size and times, and takes no part in the share check.
    const bool read = desiredAccess & kReadBits;
    const bool write = desiredAccess & kWriteBits;
    // O_APPEND forces writes to the end of the file, so it is used only when appending is the sole
    // write right. With GENERIC_WRITE as well, the caller may write at any position.
    const bool appendOnly = (desiredAccess & FILE_APPEND_DATA) &&
                            !(desiredAccess & (GENERIC_WRITE | GENERIC_ALL | FILE_WRITE_DATA));
    // Non-blocking only for the open itself: opening a FIFO must not wait for a writer.
    int flags = O_NOCTTY | O_NONBLOCK | ((sa && sa->bInheritHandle) ? 0 : O_CLOEXEC);
    flags |= write ? (read ? O_RDWR : O_WRONLY) : O_RDONLY;
    if (appendOnly)
        flags |= O_APPEND;
    if (flagsAndAttributes & FILE_FLAG_WRITE_THROUGH)
        flags |= O_DSYNC;
    // The mode matters only if this call creates the file. The new descriptor can still write with
    // 0444, because permissions are checked when an existing file is opened, not on each write.
    const mode_t mode = (flagsAndAttributes & FILE_ATTRIBUTE_READONLY) ? 0444 : 0666;

    // The open itself never passes O_TRUNC. The wish is only noted here and carried out after the
    // type, read-only and share checks, so a refused open leaves the contents intact.
    bool truncate = false;
    bool existed = false;
    bool created = false;
    int fd = -1;
    switch (creationDisposition) {
    case CREATE_NEW:
        fd = ::open(fileName, flags | O_CREAT | O_EXCL, mode);
        if (fd < 0 && errno == EEXIST)
            return Fail(ERROR_FILE_EXISTS), INVALID_HANDLE_VALUE;
        created = fd >= 0;
        break;
    case CREATE_ALWAYS:
    case OPEN_ALWAYS:
        // Opening and creating are separate steps so that the code knows which one happened.
        // Another process may create or delete the file in between, hence the retry. The bound
        // also ends the case of a dangling link, where the plain open gives ENOENT and the
        // exclusive one EEXIST every time.
        for (int attempt = 0; attempt < 8 && fd < 0; ++attempt) {
            fd = ::open(fileName, flags, mode);
            if (fd >= 0) {
                existed = true;
                break;
            }
            // Only a missing file leads on to creation. For any other error errno must reach the
            // PathError call after the switch unchanged.
            if (errno != ENOENT)
                break;
            fd = ::open(fileName, flags | O_CREAT | O_EXCL, mode);
            created = fd >= 0;
            if (fd < 0 && errno != EEXIST)
                break;
        }
        truncate = existed && creationDisposition == CREATE_ALWAYS;
        break;
    case OPEN_EXISTING:
        fd = ::open(fileName, flags);
        existed = true;
        break;
    case TRUNCATE_EXISTING:
        if (!write)
            return Fail(ERROR_INVALID_PARAMETER), INVALID_HANDLE_VALUE;
        fd = ::open(fileName, flags);
        truncate = true;
        break;
    default:
        return Fail(ERROR_INVALID_PARAMETER), INVALID_HANDLE_VALUE;
    }
    if (fd < 0)
        return Fail(PathError(fileName, errno)), INVALID_HANDLE_VALUE;

    // Asks the descriptor and not the name, so the checks below judge the file that was really
    // opened even if the path now leads elsewhere.
    struct stat st;
    if (::fstat(fd, &st) != 0) {
        ::close(fd);
        return FailErrno(), INVALID_HANDLE_VALUE;
    }
    if (S_ISDIR(st.st_mode) && !(flagsAndAttributes & FILE_FLAG_BACKUP_SEMANTICS)) {
        ::close(fd);
        return Fail(ERROR_ACCESS_DENIED), INVALID_HANDLE_VALUE;
    }
    // A FIFO, socket or device would block a reader for ever; writing to one (a full disk's
    // stand-in, a FIFO with a reader) is the writer's choice.
    if (read && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) {
        ::close(fd);
        return Fail(ERROR_OPEN_FAILED), INVALID_HANDLE_VALUE;
    }
    // The read-only attribute keeps every user, the administrator too, from writing the file and
    // from opening it to be deleted; a file made read-only by its own creating open is written.
    if (S_ISREG(st.st_mode) && !created && !(st.st_mode & S_IWUSR) && (write || (desiredAccess & kDeleteBits))) {
        ::close(fd);
        return Fail(ERROR_ACCESS_DENIED), INVALID_HANDLE_VALUE;
    }
    // The right to delete comes from the containing folder, so it is tested apart from the file's
    // own mode. NormalPath removes "." and ".." parts first, so that Parent cuts off a real name.
    // A file this call has just created skips the test.
    if ((desiredAccess & kDeleteBits) && !created && !FolderAllowsRemoval(NormalPath(fileName), st)) {
        ::close(fd);
        return Fail(ERROR_ACCESS_DENIED), INVALID_HANDLE_VALUE;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    auto record = std::make_shared<FileRecord>();
    // An open without read, write or delete access is not registered, so it neither blocks others
    // nor is blocked. Its shareKey is not set here.
    if (read || write || (desiredAccess & kDeleteBits)) {
        const ShareEntry e{st.st_dev, st.st_ino, read, write, (desiredAccess & kDeleteBits) != 0, shareMode};
        record->shareKey = AddShare(e);
        if (!record->shareKey) {
            ::close(fd);
            return Fail(ERROR_SHARING_VIOLATION), INVALID_HANDLE_VALUE;
        }
    }
    // Comes after AddShare, so a sharing violation cannot cost another handle its data. If
    // truncation fails, the local record is destroyed on return and gives its share entry back.
    if (truncate && S_ISREG(st.st_mode) && ::ftruncate(fd, 0) != 0) {
        // Saved because close may overwrite errno.
        const int err = errno;
        ::close(fd);
        return Fail(KobuWin32ErrorFromErrno(err)), INVALID_HANDLE_VALUE;
    }
    if (flagsAndAttributes & FILE_FLAG_SEQUENTIAL_SCAN)
        ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    else if (flagsAndAttributes & FILE_FLAG_RANDOM_ACCESS)
        ::posix_fadvise(fd, 0, 0, POSIX_FADV_RANDOM);
    // Set after the last failing return, so an open that fails does not delete the file when its
    // record is destroyed. The absolute path keeps pointing at the same place if the current
    // directory changes before the close.
    if (flagsAndAttributes & FILE_FLAG_DELETE_ON_CLOSE)
        record->deleteOnClose = NormalPath(fileName);
    SetRecord(fd, record);
    // CREATE_ALWAYS and OPEN_ALWAYS succeed either way, so the last error is the caller's means of
    // telling an opened file from a new one. OPEN_EXISTING also sets `existed` but reports
    // ERROR_SUCCESS.
    const bool reportExisted = existed && (creationDisposition == CREATE_ALWAYS || creationDisposition == OPEN_ALWAYS);
    SetLastError(reportExisted ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
    return MakeHandle(Kind::File, fd);
}

namespace {

// Joins the two halves into one 64-bit offset: OffsetHigh 1 with Offset 0x10 gives 0x100000010.
// The high half is widened before the shift, as shifting a 32-bit value by 32 is undefined.
off_t TransferOffset(const OVERLAPPED* overlapped)
{
    return overlapped ? static_cast<off_t>((uint64_t{overlapped->OffsetHigh} << 32) | overlapped->Offset) : 0;
}

// A finished transfer: the overlapped block tells its size and its event is set.
BOOL TransferDone(LPOVERLAPPED overlapped, DWORD done)
{
    if (overlapped) {
        overlapped->Internal = 0;
        overlapped->InternalHigh = done;
        if (overlapped->hEvent)
            SetEvent(overlapped->hEvent);
    }
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

} // namespace

BOOL ReadFile(HANDLE file, LPVOID buffer, DWORD bytesToRead, LPDWORD bytesRead, LPOVERLAPPED overlapped)
{
    // Cleared first, so that each failing return below leaves a count of 0.
    if (bytesRead)
        *bytesRead = 0;
    int fd;
    if (!FileFd(file, &fd))
        return Fail(ERROR_INVALID_HANDLE);
    if (!buffer && bytesToRead)
        return Fail(ERROR_NOACCESS);
    struct stat st;
    // Regular files are read until the request is filled or the end is reached. Anything else
    // returns after one successful read, since asking a pipe or terminal for more could block
    // although data is already at hand.
    const bool regular = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    const off_t offset = TransferOffset(overlapped);
    DWORD done = 0;
    while (done < bytesToRead) {
        auto* p = static_cast<char*>(buffer) + done;
        // With an overlapped block the offset comes from the block and pread leaves the file
        // position alone; without one, read uses and advances it.
        const ssize_t n = overlapped ? ::pread(fd, p, bytesToRead - done, offset + done) : ::read(fd, p, bytesToRead - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return Fail(IoError(fd, errno));
        }
        done += static_cast<DWORD>(n);
        // The end of the file is not an error: the call succeeds with the bytes gathered so far,
        // possibly 0.
        if (n == 0 || !regular)
            break;
    }
    if (bytesRead)
        *bytesRead = done;
    return TransferDone(overlapped, done);
}

BOOL WriteFile(HANDLE file, LPCVOID buffer, DWORD bytesToWrite, LPDWORD bytesWritten, LPOVERLAPPED overlapped)
{
    if (bytesWritten)
        *bytesWritten = 0;
    int fd;
    if (!FileFd(file, &fd))
        return Fail(ERROR_INVALID_HANDLE);
    if (!buffer && bytesToWrite)
        return Fail(ERROR_NOACCESS);
    const off_t offset = TransferOffset(overlapped);
    DWORD done = 0;
    while (done < bytesToWrite) {
        const auto* p = static_cast<const char*>(buffer) + done;
        const ssize_t n = overlapped ? ::pwrite(fd, p, bytesToWrite - done, offset + done)
                                     : ::write(fd, p, bytesToWrite - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            // A failure may follow partly successful writes, so the caller is told how many bytes
            // were written before the error is returned.
            const int err = errno;
            if (bytesWritten)
                *bytesWritten = done;
            return Fail(IoError(fd, err));
        }
        done += static_cast<DWORD>(n);
    }
    if (bytesWritten)
        *bytesWritten = done;
    return TransferDone(overlapped, done);
}

namespace {

// Shared by both pointer functions. It works out the absolute target first and checks it before
// moving, so a refused seek leaves the position as it was. `limit32` is for callers that have no
// place to receive a high half.
bool Seek(HANDLE file, int64_t distance, DWORD method, int64_t* result, bool limit32)
{
    int fd;
    if (!FileFd(file, &fd))
        return Fail(ERROR_INVALID_HANDLE), false;
    int64_t base;
    switch (method) {
    case FILE_BEGIN:
        base = 0;
        break;
    case FILE_CURRENT:
        base = ::lseek(fd, 0, SEEK_CUR);
        break;
    case FILE_END: {
        struct stat st;
        base = ::fstat(fd, &st) == 0 ? st.st_size : -1;
        break;
    }
    default:
        return Fail(ERROR_INVALID_PARAMETER), false;
    }
    if (base < 0)
        return FailErrno(), false;
    // The distance is signed: from FILE_END with a size of 100, -20 gives 80, and -120 gives -20,
    // which is refused. A target past the end is allowed.
    const int64_t target = base + distance;
    if (target < 0)
        return Fail(ERROR_NEGATIVE_SEEK), false;
    if (limit32 && target > 0xFFFFFFFFll)
        return Fail(ERROR_INVALID_PARAMETER), false;
    if (::lseek(fd, target, SEEK_SET) < 0)
        return FailErrno(), false;
    *result = target;
    return true;
}

} // namespace

DWORD SetFilePointer(HANDLE file, LONG distanceToMove, PLONG distanceToMoveHigh, DWORD moveMethod)
{
    int64_t distance = distanceToMove;
    // With a high half, the low one is only the lower 32 bits and must not be sign-extended, so
    // both pass through unsigned types. High -1 with low -2 joins to 0xFFFFFFFFFFFFFFFE, which is
    // -2. Without a high half, the LONG carries its own sign.
    if (distanceToMoveHigh)
        distance = static_cast<int64_t>((static_cast<uint64_t>(static_cast<uint32_t>(*distanceToMoveHigh)) << 32) |
                                        static_cast<uint32_t>(distanceToMove));
    int64_t position;
    if (!Seek(file, distance, moveMethod, &position, distanceToMoveHigh == nullptr))
        return INVALID_SET_FILE_POINTER;
    if (distanceToMoveHigh)
        *distanceToMoveHigh = static_cast<LONG>(static_cast<uint64_t>(position) >> 32);
    // A valid position may have low 32 bits equal to INVALID_SET_FILE_POINTER. Clearing the last
    // error lets the caller tell that result from a failure.
    SetLastError(ERROR_SUCCESS);
    return static_cast<DWORD>(position);
}

BOOL SetFilePointerEx(HANDLE file, LARGE_INTEGER distanceToMove, PLARGE_INTEGER newFilePointer, DWORD moveMethod)
{
    int64_t position;
    if (!Seek(file, distanceToMove.QuadPart, moveMethod, &position, false))
        return FALSE;
    if (newFilePointer)
        newFilePointer->QuadPart = position;
    return TRUE;
}

BOOL GetFileSizeEx(HANDLE file, PLARGE_INTEGER fileSize)
{
    int fd;
    if (!FileFd(file, &fd))
        return Fail(ERROR_INVALID_HANDLE);
    struct stat st;
    if (::fstat(fd, &st) != 0)
        return FailErrno();
    if (fileSize)
        fileSize->QuadPart = st.st_size;
    return TRUE;
}

DWORD GetFileSize(HANDLE file, LPDWORD fileSizeHigh)
{
    LARGE_INTEGER size;
    if (!GetFileSizeEx(file, &size))
        return INVALID_FILE_SIZE;
    if (fileSizeHigh)
        *fileSizeHigh = static_cast<DWORD>(size.HighPart);
    // As with SetFilePointer, a size whose low half is 0xFFFFFFFF looks like INVALID_FILE_SIZE,
    // and only the last error separates the two.
    SetLastError(ERROR_SUCCESS);
    return size.LowPart;
}

BOOL SetEndOfFile(HANDLE file)
{
    int fd;
    if (!FileFd(file, &fd))
        return Fail(ERROR_INVALID_HANDLE);
    // The new end is the current file position, so callers seek first. A position beyond the old
    // end makes the file longer, and the added part reads as zeros.
    const off_t pos = ::lseek(fd, 0, SEEK_CUR);
    if (pos < 0 || ::ftruncate(fd, pos) != 0)
        return Fail(IoError(fd, errno));
    return TRUE;
}

BOOL FlushFileBuffers(HANDLE file)
{
    int fd;
    if (!FileFd(file, &fd))
        return Fail(ERROR_INVALID_HANDLE);
    // fsync gives EINVAL or EROFS for descriptors that do not support syncing, such as pipes;
    // flushing these counts as done.
    if (::fsync(fd) != 0 && errno != EINVAL && errno != EROFS)
        return FailErrno();
    return TRUE;
}

BOOL GetFileTime(HANDLE file, LPFILETIME creationTime, LPFILETIME lastAccessTime, LPFILETIME lastWriteTime)
{
    int fd;
    if (!FileFd(file, &fd))
        return Fail(ERROR_INVALID_HANDLE);
    struct stat st;
    if (::fstat(fd, &st) != 0)
        return FailErrno();
    if (creationTime)
        *creationTime = CreationTime(fd, "", AT_EMPTY_PATH, st);
    if (lastAccessTime)
        *lastAccessTime = Ft(st.st_atim);
    if (lastWriteTime)
        *lastWriteTime = Ft(st.st_mtim);
    return TRUE;
}

BOOL SetFileTime(HANDLE file, const FILETIME* /*creationTime*/, const FILETIME* lastAccessTime,
                 const FILETIME* lastWriteTime)
{
    int fd;
    if (!FileFd(file, &fd))
        return Fail(ERROR_INVALID_HANDLE);
    timespec ts[2];
    const FILETIME* in[2] = {lastAccessTime, lastWriteTime};
    for (int i = 0; i < 2; ++i) {
        // A null pointer, all ones and all zeros each mean "leave this time alone". UTIME_OMIT
        // tells futimens so for one entry, and the other can still change.
        if (!in[i] || (in[i]->dwLowDateTime == 0xFFFFFFFFu && in[i]->dwHighDateTime == 0xFFFFFFFFu) ||
            (in[i]->dwLowDateTime == 0 && in[i]->dwHighDateTime == 0)) {
            ts[i].tv_sec = 0;
            ts[i].tv_nsec = UTIME_OMIT;
        } else {
            int64_t s, ns;
            UnixFromFileTime(*in[i], &s, &ns);
            ts[i].tv_sec = s;
            ts[i].tv_nsec = ns;
        }
    }
    if (::futimens(fd, ts) != 0)
        return FailErrno();
    return TRUE;
}

DWORD GetFileType(HANDLE file)
{
    int fd;
    if (!FileFd(file, &fd))
        return Fail(ERROR_INVALID_HANDLE), FILE_TYPE_UNKNOWN;
    struct stat st;
    if (::fstat(fd, &st) != 0)
        return FailErrno(), FILE_TYPE_UNKNOWN;
    // FILE_TYPE_UNKNOWN is also a valid answer, so the last error is cleared to set it apart from
    // the failures above.
    SetLastError(ERROR_SUCCESS);
    if (S_ISREG(st.st_mode) || S_ISDIR(st.st_mode) || S_ISBLK(st.st_mode))
        return FILE_TYPE_DISK;
    if (S_ISCHR(st.st_mode))
        return FILE_TYPE_CHAR;
    if (S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode))
        return FILE_TYPE_PIPE;
    return FILE_TYPE_UNKNOWN;
}

HANDLE GetStdHandle(DWORD stdHandle)
{
    switch (stdHandle) {
    case STD_INPUT_HANDLE: return MakeHandle(Kind::File, 0);
    case STD_OUTPUT_HANDLE: return MakeHandle(Kind::File, 1);
    case STD_ERROR_HANDLE: return MakeHandle(Kind::File, 2);
    default: return Fail(ERROR_INVALID_HANDLE), INVALID_HANDLE_VALUE;
    }
}

DWORD GetFileAttributes(LPCTSTR fileName)
{
    if (!fileName)
        return Fail(ERROR_INVALID_PARAMETER), INVALID_FILE_ATTRIBUTES;
    if (!*fileName)
        return Fail(ERROR_PATH_NOT_FOUND), INVALID_FILE_ATTRIBUTES;
    struct stat st;
    if (::stat(fileName, &st) != 0)
        return Fail(PathError(fileName, errno)), INVALID_FILE_ATTRIBUTES;
    return Attributes(fileName, st);
}

BOOL GetFileAttributesEx(LPCTSTR fileName, GET_FILEEX_INFO_LEVELS level, LPVOID info)
{
    if (!fileName || level != GetFileExInfoStandard || !info)
        return Fail(ERROR_INVALID_PARAMETER);
    if (!*fileName)
        return Fail(ERROR_PATH_NOT_FOUND);
    struct stat st;
    if (::stat(fileName, &st) != 0)
        return Fail(PathError(fileName, errno));
    auto* d = static_cast<WIN32_FILE_ATTRIBUTE_DATA*>(info);
    d->dwFileAttributes = Attributes(fileName, st);
    d->ftCreationTime = CreationTime(AT_FDCWD, fileName, 0, st);
    d->ftLastAccessTime = Ft(st.st_atim);
    d->ftLastWriteTime = Ft(st.st_mtim);
    // A folder's st_size is a detail of the file system, so 0 is reported. The size is then split
    // in two: 0x100000005 gives high 1 and low 5.
    const uint64_t size = S_ISDIR(st.st_mode) ? 0 : static_cast<uint64_t>(st.st_size);
    d->nFileSizeHigh = static_cast<DWORD>(size >> 32);
    d->nFileSizeLow = static_cast<DWORD>(size);
    return TRUE;
}

BOOL SetFileAttributes(LPCTSTR fileName, DWORD attributes)
{
    if (!fileName)
        return Fail(ERROR_INVALID_PARAMETER);
    struct stat st;
    if (::stat(fileName, &st) != 0)
        return Fail(PathError(fileName, errno));
    // Only the read-only attribute has an effect. Setting it removes the write bit for owner,
    // group and others; clearing it gives back the owner's alone. Mode 0664 thus becomes 0444 and
    // then 0644.
    mode_t mode = st.st_mode & 07777;
    if (attributes & FILE_ATTRIBUTE_READONLY)
        mode &= ~static_cast<mode_t>(S_IWUSR | S_IWGRP | S_IWOTH);
    else
        mode |= S_IWUSR;
    if (::chmod(fileName, mode) != 0)
        return FailErrno();
    return TRUE;
}

BOOL DeleteFile(LPCTSTR fileName)
{
    if (!fileName)
        return Fail(ERROR_INVALID_PARAMETER);
    struct stat st;
    // lstat looks at the link itself, as unlink does, so a link to a folder is not taken for a
    // folder.
    if (::lstat(fileName, &st) != 0)
        return Fail(PathError(fileName, errno));
    if (S_ISDIR(st.st_mode))
        return Fail(ERROR_ACCESS_DENIED);
    // unlink would not mind the file's own mode, since it needs only rights on the folder. The
    // read-only rule has to be enforced here.
    if (S_ISREG(st.st_mode) && !(st.st_mode & S_IWUSR))
        return Fail(ERROR_ACCESS_DENIED); // read-only attribute
    if (DeleteRefused(fileName))
        return Fail(ERROR_SHARING_VIOLATION);
    if (::unlink(fileName) != 0)
        return Fail(PathError(fileName, errno));
    return TRUE;
}

BOOL MoveFileEx(LPCTSTR existingFileName, LPCTSTR newFileName, DWORD flags)
{
    if (!existingFileName || !newFileName)
        return Fail(ERROR_INVALID_PARAMETER);
    struct stat src;
    if (::lstat(existingFileName, &src) != 0)
        return Fail(PathError(existingFileName, errno));
    if (DeleteRefused(existingFileName))
        return Fail(ERROR_SHARING_VIOLATION);
    struct stat dst;
    const bool targetExists = ::lstat(newFileName, &dst) == 0;
    // Two names for one and the same file skip the replacement checks, as nothing else would be
    // lost.
    if (targetExists && !(src.st_dev == dst.st_dev && src.st_ino == dst.st_ino)) {
        if (!(flags & MOVEFILE_REPLACE_EXISTING))
            return Fail(ERROR_ALREADY_EXISTS);
        if (S_ISDIR(dst.st_mode) || S_ISDIR(src.st_mode))
            return Fail(ERROR_ACCESS_DENIED);
        if (S_ISREG(dst.st_mode) && !(dst.st_mode & S_IWUSR))
            return Fail(ERROR_ACCESS_DENIED); // a read-only file is not replaced
        if (DeleteRefused(newFileName))
            return Fail(ERROR_SHARING_VIOLATION);
    }
    int rc;
    if (flags & MOVEFILE_REPLACE_EXISTING)
        rc = ::rename(existingFileName, newFileName);
    else {
        // RENAME_NOREPLACE lets the kernel refuse an existing target in the same step, covering
        // one that appeared after the lstat above. A file system without support for the flag
        // gives EINVAL, and then the target is looked up again before a plain rename.
        rc = ::renameat2(AT_FDCWD, existingFileName, AT_FDCWD, newFileName, RENAME_NOREPLACE);
        if (rc != 0 && errno == EINVAL) {
            if (::lstat(newFileName, &dst) == 0)
                return Fail(ERROR_ALREADY_EXISTS);
            rc = ::rename(existingFileName, newFileName);
        }
    }
    if (rc == 0)
        return TRUE;
    if (errno == EEXIST)
        return Fail(ERROR_ALREADY_EXISTS);
    // rename cannot cross file systems. With MOVEFILE_COPY_ALLOWED a file is copied and the source
    // unlinked only once the copy has succeeded; folders are not moved this way.
    if (errno == EXDEV && (flags & MOVEFILE_COPY_ALLOWED) && !S_ISDIR(src.st_mode)) {
        if (!CopyFile(existingFileName, newFileName, !(flags & MOVEFILE_REPLACE_EXISTING)))
            return FALSE;
        if (::unlink(existingFileName) != 0)
            return FailErrno();
        return TRUE;
    }
    return Fail(errno == ENOENT ? NotFound(newFileName) : KobuWin32ErrorFromErrno(errno));
}

BOOL MoveFile(LPCTSTR existingFileName, LPCTSTR newFileName)
{
    return MoveFileEx(existingFileName, newFileName, MOVEFILE_COPY_ALLOWED);
}

// Answers whether a file could be replaced without changing anything. It goes through the
// read-only attribute, write access and the folder's rights in turn, leaving the reason for a
// refusal as the last error.
BOOL KobuMayReplaceFile(const char* path)
{
    if (!path || !*path)
        return Fail(path ? ERROR_PATH_NOT_FOUND : ERROR_INVALID_PARAMETER);
    struct stat st;
    if (::lstat(path, &st) != 0)
        return Fail(PathError(path, errno));
    if (S_ISDIR(st.st_mode))
        return Fail(ERROR_ACCESS_DENIED);
    if (S_ISREG(st.st_mode) && !(st.st_mode & S_IWUSR))
        return Fail(ERROR_ACCESS_DENIED); // read-only attribute
    // Links are left out because faccessat would follow them and judge the target, while a
    // replacement affects the link itself.
    if (!S_ISLNK(st.st_mode) && ::faccessat(AT_FDCWD, path, W_OK, AT_EACCESS) != 0)
        return Fail(errno == EROFS ? ERROR_WRITE_PROTECT : ERROR_ACCESS_DENIED);
    if (!FolderAllowsRemoval(NormalPath(path), st))
        return Fail(ERROR_ACCESS_DENIED);
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

// Returns a plain descriptor, not a handle, which the caller must close, or -1 with the last error
// set. O_NONBLOCK keeps the open from waiting on a FIFO; only regular files get through, and the
// flag is then cleared.
int KobuOpenFileForReading(const char* path)
{
    if (!path || !*path)
        return Fail(path ? ERROR_PATH_NOT_FOUND : ERROR_INVALID_PARAMETER), -1;
    const int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return Fail(errno == ENXIO ? ERROR_OPEN_FAILED : KobuWin32ErrorFromErrno(errno)), -1;
    struct stat st;
    if (::fstat(fd, &st) != 0) {
        const int err = errno;
        ::close(fd);
        return Fail(KobuWin32ErrorFromErrno(err)), -1;
    }
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        return Fail(S_ISDIR(st.st_mode) ? ERROR_ACCESS_DENIED : ERROR_OPEN_FAILED), -1;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    SetLastError(ERROR_SUCCESS);
    return fd;
}

BOOL CopyFile(LPCTSTR existingFileName, LPCTSTR newFileName, BOOL failIfExists)
{
    if (!existingFileName || !newFileName)
        return Fail(ERROR_INVALID_PARAMETER);
    const int in = KobuOpenFileForReading(existingFileName);
    if (in < 0) {
        const DWORD error = GetLastError();
        // The opener does not look at the parent folder, so a missing source is refined here into
        // "file" or "path not found".
        return Fail(error == ERROR_FILE_NOT_FOUND ? NotFound(existingFileName) : error);
    }
    struct stat st;
    if (::fstat(in, &st) != 0) {
        ::close(in);
        return Fail(ERROR_ACCESS_DENIED);
    }
    struct stat dst;
    if (::stat(newFileName, &dst) == 0) {
        if (failIfExists) {
            ::close(in);
            return Fail(ERROR_FILE_EXISTS);
        }
        // Must come before the open below: with O_TRUNC, copying a file onto itself would empty
        // the source before a byte was read.
        if (dst.st_dev == st.st_dev && dst.st_ino == st.st_ino) {
            ::close(in);
            return Fail(ERROR_SHARING_VIOLATION);
        }
    }
    // O_EXCL repeats the failIfExists test within the open, so a target created since the stat
    // above is not overwritten. The source's permission bits apply only to a newly created target.
    const int out = ::open(newFileName, O_WRONLY | O_CREAT | O_CLOEXEC | (failIfExists ? O_EXCL : O_TRUNC),
                           st.st_mode & 0777);
    if (out < 0) {
        const int err = errno;
        ::close(in);
        return Fail(err == EEXIST ? ERROR_FILE_EXISTS : PathError(newFileName, err));
    }
    const bool ok = CopyContents(in, out);
    const int err = errno;
    // These times were taken before the copy began to read. They are set after the contents,
    // because each write would move the modification time again.
    timespec times[2] = {st.st_atim, st.st_mtim};
    if (ok)
        ::futimens(out, times);
    ::close(in);
    // close can report a write error that was delayed until then, so its result counts when the
    // copy itself went well.
    if (::close(out) != 0 && ok)
        return FailErrno();
    // A half-written target is removed, and the error saved from the copy is reported.
    if (!ok) {
        ::unlink(newFileName);
        return Fail(KobuWin32ErrorFromErrno(err));
    }
    return TRUE;
}

BOOL CreateDirectory(LPCTSTR pathName, LPSECURITY_ATTRIBUTES /*sa*/)
{
    if (!pathName)
        return Fail(ERROR_INVALID_PARAMETER);
    if (::mkdir(pathName, 0777) != 0) {
        if (errno == EEXIST)
            return Fail(ERROR_ALREADY_EXISTS);
        // mkdir creates only the last part, so ENOENT means that a folder before it is missing.
        // NotFound is not needed here.
        if (errno == ENOENT)
            return Fail(ERROR_PATH_NOT_FOUND);
        return FailErrno();
    }
    return TRUE;
}

BOOL RemoveDirectory(LPCTSTR pathName)
{
    if (!pathName)
        return Fail(ERROR_INVALID_PARAMETER);
    if (::rmdir(pathName) != 0) {
        // Systems may report a folder with entries by either of these codes.
        if (errno == ENOTEMPTY || errno == EEXIST)
            return Fail(ERROR_DIR_NOT_EMPTY);
        if (errno == ENOTDIR)
            return Fail(ERROR_DIRECTORY);
        return Fail(PathError(pathName, errno));
    }
    return TRUE;
}

DWORD GetTempPath(DWORD bufferLength, LPTSTR buffer)
{
    const char* dir = std::getenv("TMPDIR");
    std::string path = (dir && *dir) ? dir : "/tmp";
    // Callers append a file name directly, so the result ends in a slash. The fallback for an
    // unset or empty TMPDIR keeps back() from being called on an empty string.
    if (path.back() != '/')
        path += '/';
    return CopyOut(path, bufferLength, buffer);
}

UINT GetTempFileName(LPCTSTR pathName, LPCTSTR prefixString, UINT unique, LPTSTR tempFileName)
{
    if (!pathName || !tempFileName)
        return Fail(ERROR_INVALID_PARAMETER), 0;
    std::string base = pathName;
    if (!base.empty() && base.back() != '/' && base.back() != '\\')
        base += '/';
    if (prefixString) {
        // Up to three characters (not bytes) of the prefix.
        const char* p = prefixString;
        for (int chars = 0; *p && chars < 3; ++chars) {
            base += *p++;
            // Bytes of the form 10xxxxxx continue a UTF-8 character, so they are copied with its
            // first byte and not counted. The prefix "äbcd" yields "äbc", three characters in four
            // bytes.
            while ((static_cast<unsigned char>(*p) & 0xC0) == 0x80)
                base += *p++;
        }
    }
    // The number is written in hex without padding: folder "/tmp", prefix "abc" and number 0x1A2B
    // give "/tmp/abc1A2B.tmp".
    auto nameFor = [&](UINT n) {
        char hex[16];
        std::snprintf(hex, sizeof hex, "%X", n & 0xFFFF);
        return base + hex + ".tmp";
    };
    unique &= 0xFFFF;
    // A number chosen by the caller only builds the name; no file is created and nothing checks
    // whether one exists. Only the low 16 bits count, so 0x10000 acts like 0.
    if (unique != 0) {
        const std::string name = nameFor(unique);
        // The caller's buffer comes without a size and is taken to hold MAX_PATH characters, so
        // the name and its terminator must fit in that.
        if (name.size() >= MAX_PATH)
            return Fail(ERROR_BUFFER_OVERFLOW), 0;
        std::memcpy(tempFileName, name.c_str(), name.size() + 1);
        return unique;
    }
    UINT n = (GetTickCount() & 0xFFFF);
    for (int tries = 0; tries < 0x10000; ++tries, ++n) {
        // 0 is the return value for failure, so it is skipped when the counter wraps: after 0xFFFF
        // comes 1.
        if ((n & 0xFFFF) == 0)
            n = 1;
        const std::string name = nameFor(n);
        if (name.size() >= MAX_PATH)
            return Fail(ERROR_BUFFER_OVERFLOW), 0;
        // Creating the empty file with O_EXCL reserves the name against other processes. EEXIST
        // moves on to the next number; any other error would repeat for each name and ends the
        // search.
        const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            ::close(fd);
            std::memcpy(tempFileName, name.c_str(), name.size() + 1);
            SetLastError(ERROR_SUCCESS);
            return n & 0xFFFF;
        }
        if (errno != EEXIST)
            return Fail(PathError(name.c_str(), errno)), 0;
    }
    return Fail(ERROR_FILE_EXISTS), 0;
}

DWORD GetFullPathName(LPCTSTR fileName, DWORD bufferLength, LPTSTR buffer, LPTSTR* filePart)
{
    if (!fileName || !*fileName)
        return Fail(ERROR_INVALID_NAME), 0;
    const std::string full = NormalPath(fileName);
    const DWORD r = CopyOut(full, bufferLength, buffer);
    // CopyOut returns at most the length only when it has copied, so otherwise filePart is left
    // untouched. For "/a/b.txt" it points at buffer + 3; a path ending in a slash has no file part
    // and gives null.
    if (filePart && r <= full.size()) {
        const size_t slash = full.find_last_of('/');
        *filePart = (slash + 1 < full.size()) ? buffer + slash + 1 : nullptr;
    }
    return r;
}

DWORD GetCurrentDirectory(DWORD bufferLength, LPTSTR buffer)
{
    char cwd[PATH_MAX];
    if (!::getcwd(cwd, sizeof cwd))
        return FailErrno(), 0;
    // Follows CopyOut's rule: the length when it fits, else the size needed with the terminator.
    return CopyOut(cwd, bufferLength, buffer);
}

BOOL SetCurrentDirectory(LPCTSTR pathName)
{
    if (!pathName)
        return Fail(ERROR_INVALID_PARAMETER);
    // The current directory belongs to the whole process, so this changes how relative paths
    // resolve in every thread, including those passed to NormalPath.
    if (::chdir(pathName) != 0)
        return Fail(errno == ENOTDIR ? ERROR_DIRECTORY : PathError(pathName, errno));
    return TRUE;
}
