// Last error, handle values and the per-process table behind them.

#include "win32/KernelInternal.h"

#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <unordered_map>

namespace kobu::kernel {

namespace {

// Ties handles to file descriptors and to the shared records that hold their extra state. A handle
// decodes to a kind and a descriptor, and the descriptor is the key into one table guarded by one
// mutex. Duplicated handles have their own descriptors but point to the same record, which lives
// until its last reference goes. Closing therefore has to pass through CloseFd, which removes the
// table entry and the descriptor together.
std::mutex& TableLock()
{
    static std::mutex m;
    return m;
}

std::unordered_map<int, std::shared_ptr<Record>>& Table()
{
    // Allocated once and never deleted, so the table can still be used while static objects are
    // destroyed at exit.
    static auto* t = new std::unordered_map<int, std::shared_ptr<Record>>;
    return *t;
}

} // namespace

void SetRecord(int fd, std::shared_ptr<Record> record)
{
    std::lock_guard<std::mutex> g(TableLock());
    if (record)
        Table()[fd] = std::move(record);
    else
        Table().erase(fd);
}

// Returns a counted reference, so the record stays valid for the caller even if another thread
// closes the descriptor meanwhile.
std::shared_ptr<Record> GetRecord(int fd)
{
    std::lock_guard<std::mutex> g(TableLock());
    auto it = Table().find(fd);
    return it == Table().end() ? nullptr : it->second;
}

void CloseFd(int fd)
{
    // Declared outside the inner block so that it outlives the lock guard.
    std::shared_ptr<Record> dropped;
    {
        std::lock_guard<std::mutex> g(TableLock());
        // The entry must go before the descriptor is closed. Once closed, the number can be reused
        // by another thread, and a late erase would remove that thread's new record.
        auto it = Table().find(fd);
        if (it != Table().end()) {
            dropped = std::move(it->second);
            Table().erase(it);
        }
        ::close(fd);
    }
    // The record's own clean-up (deleting a file, closing a duplicate) runs outside the lock.
}

int DupFd(int fd, bool inheritable)
{
    // The minimum of 3 keeps copies off the standard streams' numbers, even if one of those is
    // closed.
    const int copy = ::fcntl(fd, inheritable ? F_DUPFD : F_DUPFD_CLOEXEC, 3);
    return copy;
}

MutexRecord::~MutexRecord()
{
    if (signalFd >= 0)
        ::close(signalFd);
}

} // namespace kobu::kernel

using namespace kobu::kernel;

int KobuHandleFd(HANDLE h)
{
    Kind kind;
    int fd;
    return DecodeHandle(h, &kind, &fd) ? fd : -1;
}

BOOL CloseHandle(HANDLE h)
{
    Kind kind;
    int fd;
    if (!DecodeHandle(h, &kind, &fd)) {
        // Pseudo handles own no descriptor, so closing one succeeds and does nothing.
        const uintptr_t v = reinterpret_cast<uintptr_t>(h);
        if (v == kCurrentProcessPseudo || v == kCurrentThreadPseudo)
            return TRUE;
        return Fail(ERROR_INVALID_HANDLE);
    }
    // CloseFd reports no result, so a descriptor that is already closed has to be detected here.
    if (::fcntl(fd, F_GETFD) < 0)
        return Fail(ERROR_INVALID_HANDLE);
    CloseFd(fd);
    return TRUE;
}

BOOL GetHandleInformation(HANDLE h, LPDWORD flags)
{
    Kind kind;
    int fd;
    if (!DecodeHandle(h, &kind, &fd) || !flags)
        return Fail(ERROR_INVALID_HANDLE);
    const int f = ::fcntl(fd, F_GETFD);
    if (f < 0)
        return Fail(ERROR_INVALID_HANDLE);
    *flags = (f & FD_CLOEXEC) ? 0 : HANDLE_FLAG_INHERIT;
    return TRUE;
}

BOOL SetHandleInformation(HANDLE h, DWORD mask, DWORD flags)
{
    Kind kind;
    int fd;
    if (!DecodeHandle(h, &kind, &fd))
        return Fail(ERROR_INVALID_HANDLE);
    int f = ::fcntl(fd, F_GETFD);
    if (f < 0)
        return Fail(ERROR_INVALID_HANDLE);
    // Inheritance is the inverse of FD_CLOEXEC. Without the flag in mask, nothing changes and the
    // call still succeeds.
    if (mask & HANDLE_FLAG_INHERIT) {
        if (flags & HANDLE_FLAG_INHERIT)
            f &= ~FD_CLOEXEC;
        else
            f |= FD_CLOEXEC;
        if (::fcntl(fd, F_SETFD, f) < 0)
            return FailErrno();
    }
    return TRUE;
}

namespace {

bool IsCurrentProcess(HANDLE h)
{
    if (reinterpret_cast<uintptr_t>(h) == kCurrentProcessPseudo)
        return true;
    return GetProcessId(h) == static_cast<DWORD>(::getpid());
}

} // namespace

BOOL DuplicateHandle(HANDLE sourceProcess, HANDLE source, HANDLE targetProcess, LPHANDLE target,
                     DWORD /*desiredAccess*/, BOOL inheritHandle, DWORD options)
{
    if (!IsCurrentProcess(sourceProcess) || !IsCurrentProcess(targetProcess))
        return Fail(ERROR_NOT_SUPPORTED);
    // Pseudo values hold no descriptor to copy, so they are turned into real handles before the
    // general path.
    const uintptr_t v = reinterpret_cast<uintptr_t>(source);
    if (v == kCurrentProcessPseudo) {
        if (!target)
            return Fail(ERROR_INVALID_PARAMETER);
        HANDLE h = OpenProcess(PROCESS_ALL_ACCESS, inheritHandle, static_cast<DWORD>(::getpid()));
        if (!h)
            return FALSE;
        *target = h;
        return TRUE;
    }
    if (v == kCurrentThreadPseudo) {
        if (!target)
            return Fail(ERROR_INVALID_PARAMETER);
        auto record = CurrentThreadRecord();
        const int fd = DupFd(record->endFd, inheritHandle);
        if (fd < 0)
            return FailErrno();
        SetRecord(fd, record);
        *target = MakeHandle(Kind::Thread, fd);
        return TRUE;
    }
    Kind kind;
    int fd;
    // Search handles are refused, so a search position is never shared between two handles.
    if (!DecodeHandle(source, &kind, &fd) || kind == Kind::Find)
        return Fail(ERROR_INVALID_HANDLE);
    // A null target makes no copy, which still allows a call that only closes the source.
    if (target) {
        const int copy = DupFd(fd, inheritHandle);
        if (copy < 0)
            return FailErrno();
        if (auto record = GetRecord(fd))
            SetRecord(copy, record);
        *target = MakeHandle(kind, copy);
    }
    // Comes after the copy is registered, so the shared record keeps a reference and its clean-up
    // doesn't run early.
    if (options & DUPLICATE_CLOSE_SOURCE)
        CloseHandle(source);
    return TRUE;
}
