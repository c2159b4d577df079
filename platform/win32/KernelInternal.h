#pragma once
// Shared by the kernel's sources: handle values, the per-process table of what a handle value
// cannot carry, and the wait engine. Not for callers outside platform/win32.

#include "win32/Kernel.h"

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

#include <sys/stat.h>
#include <time.h>

namespace kobu::kernel {

enum class Kind : uint32_t {
    None = 0,
    File = 1,
    EventManual = 2,
    EventAuto = 3,
    Semaphore = 4,
    Mutex = 5,
    Thread = 6,
    Process = 7,
    Mapping = 8,
    TimerManual = 9,
    TimerAuto = 10,
    Find = 11,
    Last = Find,
};

constexpr uint32_t kKindShift = 24;
constexpr uint32_t kFdMask = 0x00FFFFFF;

inline HANDLE MakeHandle(Kind kind, int fd)
{
    return reinterpret_cast<HANDLE>(static_cast<uintptr_t>((static_cast<uint32_t>(kind) << kKindShift) |
                                                           (static_cast<uint32_t>(fd) & kFdMask)));
}

// False for NULL, INVALID_HANDLE_VALUE, pseudo handles and values that are no kernel handle.
inline bool DecodeHandle(HANDLE h, Kind* kind, int* fd)
{
    const uintptr_t v = reinterpret_cast<uintptr_t>(h);
    if (v == 0 || v >= (uintptr_t{1} << 30))
        return false;
    const uint32_t k = static_cast<uint32_t>(v >> kKindShift);
    if (k == 0 || k > static_cast<uint32_t>(Kind::Last))
        return false;
    *kind = static_cast<Kind>(k);
    *fd = static_cast<int>(v & kFdMask);
    return true;
}

constexpr uintptr_t kCurrentProcessPseudo = static_cast<uintptr_t>(-1);
constexpr uintptr_t kCurrentThreadPseudo = static_cast<uintptr_t>(-2);

// What a handle value cannot carry; shared by duplicates of the handle.
struct Record {
    virtual ~Record() = default;
};

void SetRecord(int fd, std::shared_ptr<Record> record);
std::shared_ptr<Record> GetRecord(int fd);
template <class T> std::shared_ptr<T> GetRecordAs(int fd) { return std::dynamic_pointer_cast<T>(GetRecord(fd)); }

struct SemaphoreRecord : Record {
    std::mutex lock;
    LONG count = 0;
    LONG maximum = 0x7FFFFFFF;
};

struct MutexRecord : Record {
    std::mutex lock;
    int signalFd = -1; // own duplicate, so a release after the handle was closed still signals
    DWORD owner = 0;
    LONG recursion = 0;
    bool abandoned = false;
    ~MutexRecord() override;
};

struct ThreadRecord : Record {
    std::mutex lock;
    pthread_t thread{};
    bool started = false; // pthread exists (false for records of threads we did not create)
    std::mutex joinLock;  // held while the pthread is joined or cancelled
    bool joined = false;
    DWORD id = 0;
    int endFd = -1;       // eventfd written once the thread has ended
    std::atomic<DWORD> exitCode{STILL_ACTIVE};
    std::atomic<bool> terminated{false};
    DWORD terminateCode = 0;
    DWORD suspendCount = 0;
    int priority = THREAD_PRIORITY_NORMAL;
    std::condition_variable resumed; // the suspended start waits on it
    ~ThreadRecord() override;
};

struct ProcessRecord : Record {
    std::mutex lock;
    pid_t pid = 0;
    bool child = false;
    bool reaped = false;
    DWORD exitCode = STILL_ACTIVE;
    bool terminatedByUs = false;
    DWORD terminateCode = 0;
    ~ProcessRecord() override; // reaps an ended child, so it does not stay a zombie
};

// Shared by a file handle and its duplicates: its clean-up runs when the last one closes.
struct FileRecord : Record {
    std::string deleteOnClose;
    uint64_t shareKey = 0; // entry in the share table, 0 when none
    ~FileRecord() override;
};

// What the file functions and the file searches both tell of an entry: its attributes by its mode
// and name, and its times.
DWORD Attributes(const char* path, const struct stat& st);
FILETIME Ft(const timespec& ts);
FILETIME CreationTime(int dirfd, const char* path, int flags, const struct stat& st);

struct FindRecord : Record {
    std::vector<WIN32_FIND_DATA> entries;
    size_t next = 0;
};

// Gives up the mutexes the calling thread still owns (abandoned), before its handle signals.
void AbandonOwnedMutexes();

// Records for threads not made by CreateThread are created when first asked for.
std::shared_ptr<ThreadRecord> CurrentThreadRecord();

// Joins the pthread behind a thread handle that has signalled its end; nothing for other records.
// A thread's end is signalled only after it let go of its record, so the join waits no longer
// than the thread's own thread-local clean-up.
void JoinEndedThread(const std::shared_ptr<Record>& record);

BOOL Fail(DWORD error);
BOOL FailErrno();

// Closes an fd and forgets its record, under the table lock.
void CloseFd(int fd);
int DupFd(int fd, bool inheritable);

// The wait engine behind every wait function. extraFd, when >= 0, is polled as one more object
// after the handles (it is never consumed); the result for it is WAIT_OBJECT_0 + count.
DWORD WaitHandles(DWORD count, const HANDLE* handles, bool waitAll, DWORD milliseconds, int extraFd);

// Called by the share table when a file handle closes.
void ReleaseShare(uint64_t key);

// Time helpers shared by files and time functions.
FILETIME FileTimeFromUnix(int64_t seconds, int64_t nanoseconds);
void UnixFromFileTime(const FILETIME& ft, int64_t* seconds, int64_t* nanoseconds);

// True when the n bytes are well-formed UTF-8 (no overlong forms, surrogates or values past
// U+10FFFF).
bool IsValidUtf8(const void* p, size_t n);

} // namespace kobu::kernel
