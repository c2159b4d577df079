// Threads: pthreads whose handles are eventfds signalled when the thread has ended.

#include "win32/KernelInternal.h"

#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace kobu::kernel {

namespace {

// Threads run as pthreads, each described by a shared ThreadRecord, and their end is announced by
// a write to an eventfd. CreateThread hands a StartBlock to Trampoline, waits until the worker has
// published its id and ties the record to the new handle. Trampoline sits out a suspended start,
// runs the routine and goes through Finish on a return, on ExitThread and on cancellation. A
// thread started elsewhere gets a record from CurrentThreadRecord on first use, and
// ForeignThreadEnd completes it when that thread goes away.
thread_local DWORD t_threadId = 0;
thread_local std::shared_ptr<ThreadRecord> t_record;
thread_local DWORD t_exitThreadCode = 0;

void Signal(int fd)
{
    // The count is shared by all duplicates of the eventfd, so one write makes each of them
    // readable. An interrupted write is repeated, as waiters would otherwise miss the end.
    uint64_t one = 1;
    while (::write(fd, &one, sizeof one) < 0 && errno == EINTR) {
    }
}

// Ends the record of a thread we did not create when the thread goes away.
struct ForeignThreadEnd {
    std::shared_ptr<ThreadRecord> record;
    ~ForeignThreadEnd()
    {
        if (!record)
            return;
        AbandonOwnedMutexes();
        DWORD expected = STILL_ACTIVE;
        // Stores 0 only while the code is still STILL_ACTIVE, so a code set by ExitThread is kept.
        record->exitCode.compare_exchange_strong(expected, 0);
        Signal(record->endFd);
    }
};
thread_local ForeignThreadEnd t_foreignEnd;

struct StartBlock {
    std::shared_ptr<ThreadRecord> record;
    int signalFd = -1; // the worker's own duplicate of the end eventfd
    LPTHREAD_START_ROUTINE start = nullptr;
    LPVOID parameter = nullptr;
};

// The worker lets go of its record before it signals its end: whoever waits for that end then
// holds the last reference and joins, so the worker's thread-local clean-up never runs after the
// process has torn down what it uses.
void Finish(std::unique_ptr<StartBlock>& block, std::shared_ptr<ThreadRecord>& r, DWORD code)
{
    int old;
    // With cancellation off, a late TerminateThread cannot unwind the thread halfway through these
    // steps.
    pthread_setcancelstate(PTHREAD_CANCEL_DISABLE, &old);
    AbandonOwnedMutexes();
    r->exitCode.store(code);
    // Copied out before the block that holds it is freed. The record's endFd could not be used for
    // the signal, since dropping r may close it.
    const int fd = block->signalFd;
    t_record.reset();
    r.reset();
    block.reset();
    Signal(fd);
    ::close(fd);
}

void* Trampoline(void* arg)
{
    std::unique_ptr<StartBlock> block(static_cast<StartBlock*>(arg));
    std::shared_ptr<ThreadRecord> r = block->record;
    DWORD code = 0;
    try {
        {
            // CreateThread holds this lock until it starts waiting for the id, so by now it has
            // set the record's thread and started fields.
            std::unique_lock<std::mutex> g(r->lock);
            r->id = static_cast<DWORD>(::syscall(SYS_gettid));
            t_threadId = r->id;
            r->resumed.notify_all();
            r->resumed.wait(g, [&] { return r->suspendCount == 0; });
        }
        t_record = r;
        if (r->terminated) {
            Finish(block, r, r->terminateCode);
            return nullptr;
        }
        code = block->start(block->parameter);
    } catch (...) {
        // Thread cancellation and ExitThread unwind as an exception; anything else ends the process.
        Finish(block, r, r->terminated ? r->terminateCode : t_exitThreadCode);
        // glibc carries out pthread_exit and cancellation as a forced unwind and aborts the
        // process if a handler swallows it, so it has to be rethrown.
        throw;
    }
    Finish(block, r, code);
    return nullptr;
}

std::shared_ptr<ThreadRecord> RecordOf(HANDLE h, int* fdOut = nullptr)
{
    // The pseudo-handle means whichever thread uses it and has no descriptor, so *fdOut keeps the
    // caller's value.
    if (reinterpret_cast<uintptr_t>(h) == kCurrentThreadPseudo)
        return CurrentThreadRecord();
    Kind kind;
    int fd;
    if (!DecodeHandle(h, &kind, &fd) || kind != Kind::Thread)
        return nullptr;
    if (fdOut)
        *fdOut = fd;
    return GetRecordAs<ThreadRecord>(fd);
}

} // namespace

ThreadRecord::~ThreadRecord()
{
    // Only a worker whose handles were all closed while it ran drops its own last reference.
    if (started && !joined) {
        // A thread cannot join itself, so here it detaches and its resources are freed when it
        // exits.
        if (pthread_equal(thread, pthread_self()))
            pthread_detach(thread);
        else
            pthread_join(thread, nullptr);
    }
    if (endFd >= 0)
        ::close(endFd);
}

void JoinEndedThread(const std::shared_ptr<Record>& record)
{
    auto r = std::dynamic_pointer_cast<ThreadRecord>(record);
    if (!r || !r->started)
        return;
    // Several waiters may see the end at once. The lock lets one of them join while the rest find
    // joined set, as joining a pthread twice is undefined.
    std::lock_guard<std::mutex> g(r->joinLock);
    if (r->joined || pthread_equal(r->thread, pthread_self()))
        return;
    pthread_join(r->thread, nullptr);
    r->joined = true;
}

std::shared_ptr<ThreadRecord> CurrentThreadRecord()
{
    if (t_record)
        return t_record;
    // The calling thread did not come from CreateThread. started is not set, so this file neither
    // joins nor cancels it, and t_foreignEnd signals its end from a thread-local destructor.
    auto r = std::make_shared<ThreadRecord>();
    r->id = GetCurrentThreadId();
    r->endFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    r->thread = pthread_self();
    t_record = r;
    t_foreignEnd.record = r;
    return r;
}

} // namespace kobu::kernel

using namespace kobu::kernel;

DWORD GetCurrentThreadId()
{
    if (t_threadId == 0)
        t_threadId = static_cast<DWORD>(::syscall(SYS_gettid));
    return t_threadId;
}

HANDLE GetCurrentThread()
{
    return reinterpret_cast<HANDLE>(kCurrentThreadPseudo);
}

HANDLE CreateThread(LPSECURITY_ATTRIBUTES sa, SIZE_T stackSize, LPTHREAD_START_ROUTINE start, LPVOID parameter,
                    DWORD creationFlags, LPDWORD threadId)
{
    if (!start)
        return Fail(ERROR_INVALID_PARAMETER), nullptr;
    auto r = std::make_shared<ThreadRecord>();
    // Three descriptors share this eventfd: endFd belongs to the record, handleFd to the returned
    // handle and signalFd to the worker, which closes it in Finish. The failure paths close the
    // duplicates made so far, and endFd goes with the record.
    r->endFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (r->endFd < 0)
        return FailErrno(), nullptr;
    const int handleFd = DupFd(r->endFd, sa && sa->bInheritHandle);
    if (handleFd < 0)
        return FailErrno(), nullptr;
    const int signalFd = DupFd(r->endFd, false);
    if (signalFd < 0) {
        FailErrno();
        ::close(handleFd);
        return nullptr;
    }
    r->suspendCount = (creationFlags & CREATE_SUSPENDED) ? 1 : 0;

    pthread_attr_t attr;
    pthread_attr_init(&attr);
    if (stackSize > 0) {
        const size_t minimum = static_cast<size_t>(PTHREAD_STACK_MIN);
        const size_t size = stackSize < minimum ? minimum : stackSize;
        // Rounds up to a multiple of 4096: 70000 becomes 73728. A stackSize of 0 keeps the
        // default.
        pthread_attr_setstacksize(&attr, (size + 4095) & ~size_t{4095});
    }
    auto* block = new StartBlock{r, signalFd, start, parameter};
    // Taken before the thread exists, which holds the worker at its first lock until the fields
    // below are written.
    std::unique_lock<std::mutex> g(r->lock);
    const int err = pthread_create(&r->thread, &attr, Trampoline, block);
    pthread_attr_destroy(&attr);
    if (err != 0) {
        g.unlock();
        delete block;
        ::close(signalFd);
        ::close(handleFd);
        return Fail(KobuWin32ErrorFromErrno(err)), nullptr;
    }
    r->started = true;
    // The worker sets its id before it waits for a resume, so this wait also ends for
    // CREATE_SUSPENDED.
    r->resumed.wait(g, [&] { return r->id != 0; });
    const DWORD id = r->id;
    g.unlock();
    SetRecord(handleFd, r);
    if (threadId)
        *threadId = id;
    SetLastError(ERROR_SUCCESS);
    return MakeHandle(Kind::Thread, handleFd);
}

DWORD ResumeThread(HANDLE thread)
{
    auto r = RecordOf(thread);
    if (!r)
        return Fail(ERROR_INVALID_HANDLE), static_cast<DWORD>(-1);
    std::lock_guard<std::mutex> g(r->lock);
    // The result is the count before the call: 1 for a thread that this call releases, 0 for one
    // that was not suspended.
    const DWORD previous = r->suspendCount;
    if (previous > 0 && --r->suspendCount == 0)
        r->resumed.notify_all();
    return previous;
}

void ExitThread(DWORD exitCode)
{
    // A worker's code reaches Finish through this variable, read by the handler in Trampoline. A
    // foreign thread has no such handler, so its code goes straight into its record.
    t_exitThreadCode = exitCode;
    if (!t_record || !t_record->started) {
        auto r = CurrentThreadRecord();
        r->exitCode.store(exitCode);
    }
    pthread_exit(nullptr);
}

BOOL TerminateThread(HANDLE thread, DWORD exitCode)
{
    auto r = RecordOf(thread);
    if (!r)
        return Fail(ERROR_INVALID_HANDLE);
    // ExitThread does not return, so a thread that ends itself takes none of the steps below.
    if (r->id == GetCurrentThreadId())
        ExitThread(exitCode);
    // A thread that has already ended counts as success and keeps its first exit code.
    if (r->exitCode.load() != STILL_ACTIVE)
        return TRUE;
    if (!r->started)
        return Fail(ERROR_ACCESS_DENIED);
    {
        std::lock_guard<std::mutex> g(r->lock);
        r->terminateCode = exitCode;
        r->terminated = true;
        // A thread still waiting for its resume is let go, to be cancelled in that wait.
        r->suspendCount = 0;
        r->resumed.notify_all();
    }
    // A joined pthread's id may already name another thread.
    std::lock_guard<std::mutex> g(r->joinLock);
    if (!r->joined)
        pthread_cancel(r->thread);
    return TRUE;
}

BOOL GetExitCodeThread(HANDLE thread, LPDWORD exitCode)
{
    if (!exitCode)
        return Fail(ERROR_INVALID_PARAMETER);
    int fd = -1;
    auto r = RecordOf(thread, &fd);
    if (r) {
        // The code counts once the end is signalled, as for a wait; then the thread is joined too.
        pollfd p{r->endFd, POLLIN, 0};
        const bool ended = ::poll(&p, 1, 0) > 0 && (p.revents & POLLIN);
        if (ended)
            JoinEndedThread(r);
        *exitCode = ended ? r->exitCode.load() : STILL_ACTIVE;
        return TRUE;
    }
    // The handle names a thread but has no record in this process. Its descriptor still shows
    // whether the thread has ended, and 0 is reported as the code.
    if (fd < 0)
        return Fail(ERROR_INVALID_HANDLE);
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 0) < 0 || (p.revents & POLLNVAL))
        return Fail(ERROR_INVALID_HANDLE);
    *exitCode = (p.revents & POLLIN) ? 0 : STILL_ACTIVE;
    return TRUE;
}

DWORD GetThreadId(HANDLE thread)
{
    auto r = RecordOf(thread);
    if (!r)
        return Fail(ERROR_INVALID_HANDLE), 0;
    return r->id;
}

BOOL SetThreadPriority(HANDLE thread, int priority)
{
    auto r = RecordOf(thread);
    if (!r)
        return Fail(ERROR_INVALID_HANDLE);
    if (priority < THREAD_PRIORITY_IDLE || priority > THREAD_PRIORITY_TIME_CRITICAL)
        return Fail(ERROR_INVALID_PARAMETER);
    std::lock_guard<std::mutex> g(r->lock);
    // The value is kept for GetThreadPriority; no scheduling call is made here.
    r->priority = priority;
    return TRUE;
}

int GetThreadPriority(HANDLE thread)
{
    auto r = RecordOf(thread);
    if (!r)
        return Fail(ERROR_INVALID_HANDLE), THREAD_PRIORITY_ERROR_RETURN;
    std::lock_guard<std::mutex> g(r->lock);
    return r->priority;
}
