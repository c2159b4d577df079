// Events, semaphores, mutexes, waitable timers, the wait functions and critical sections.

#include "win32/KernelInternal.h"

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <sys/eventfd.h>
#include <sys/timerfd.h>
#include <unistd.h>

namespace kobu::kernel {

namespace {

// Builds the Win32 waitable objects on eventfds and timerfds, so that waiting for several of them
// becomes a poll in which readable means signalled. WaitHandles turns handles into Items and
// passes them to WaitAny or WaitAll; these poll first and then call TryAcquire, which may still
// lose the object to another thread. Semaphores and mutexes also have a record, whose lock keeps
// its fields in step with the descriptor's counter. Mutexes a thread owns are listed per thread,
// so they can be marked abandoned when it ends. Critical sections stand apart and use a recursive
// pthread mutex.
bool Inheritable(LPSECURITY_ATTRIBUTES sa) { return sa && sa->bInheritHandle; }

// For eventfd alone; the timer call has a flag of its own.
int CloexecFlag(LPSECURITY_ATTRIBUTES sa) { return Inheritable(sa) ? 0 : EFD_CLOEXEC; }

// Takes the signal. On a plain eventfd one read clears the whole counter, with EFD_SEMAPHORE it
// takes one, and on a timerfd it takes the expiries so far. False with errno EAGAIN means not
// signalled, which WaitAny and ResetEvent depend on.
bool ReadCounter(int fd)
{
    uint64_t v;
    for (;;) {
        if (::read(fd, &v, sizeof v) == sizeof v)
            return true;
        if (errno != EINTR)
            return false;
    }
}

bool AddCounter(int fd, uint64_t n)
{
    for (;;) {
        if (::write(fd, &n, sizeof n) == sizeof n)
            return true;
        if (errno == EAGAIN)
            return true; // the counter is at its ceiling: signalled already
        if (errno != EINTR)
            return false;
    }
}

// The count of an eventfd we have no record for, from the fd itself.
LONG EventfdCount(int fd)
{
    char path[64];
    std::snprintf(path, sizeof path, "/proc/self/fdinfo/%d", fd);
    FILE* f = std::fopen(path, "re");
    if (!f)
        return 0;
    char line[256];
    unsigned long long count = 0;
    // The kernel prints this count in hexadecimal, so "a" means ten.
    while (std::fgets(line, sizeof line, f))
        if (std::sscanf(line, "eventfd-count: %llx", &count) == 1)
            break;
    std::fclose(f);
    return count > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<LONG>(count);
}

// Makes lookup and creation one step. Two threads could otherwise each create a record for the
// same descriptor and then lock different ones.
std::mutex g_lazyLock;

std::shared_ptr<SemaphoreRecord> SemaphoreOf(int fd)
{
    std::lock_guard<std::mutex> g(g_lazyLock);
    if (auto r = GetRecordAs<SemaphoreRecord>(fd))
        return r;
    auto r = std::make_shared<SemaphoreRecord>();
    r->count = EventfdCount(fd);
    // An eventfd does not hold the maximum the semaphore was created with, so the largest LONG
    // stands in for it.
    r->maximum = 0x7FFFFFFF;
    SetRecord(fd, r);
    return r;
}

std::shared_ptr<MutexRecord> MutexOf(int fd)
{
    std::lock_guard<std::mutex> g(g_lazyLock);
    if (auto r = GetRecordAs<MutexRecord>(fd))
        return r;
    auto r = std::make_shared<MutexRecord>();
    // A descriptor of the record's own lets AbandonOwnedMutexes signal the mutex even after the
    // handle's descriptor has been closed.
    r->signalFd = DupFd(fd, false);
    SetRecord(fd, r);
    return r;
}

struct OwnedMutexes {
    // Weak, so that the list does not keep a mutex record alive by itself.
    std::vector<std::weak_ptr<MutexRecord>> list;
    // Runs at thread exit through t_owned. The list still exists while this body runs, and it is
    // simply empty if the mutexes were abandoned earlier.
    ~OwnedMutexes() { AbandonOwnedMutexes(); }
};
thread_local OwnedMutexes t_owned;

void NoteOwned(const std::shared_ptr<MutexRecord>& m) { t_owned.list.push_back(m); }

void ForgetOwned(const MutexRecord* m)
{
    auto& l = t_owned.list;
    for (auto it = l.begin(); it != l.end(); ++it) {
        auto p = it->lock();
        if (!p || p.get() == m) {
            l.erase(it);
            return;
        }
    }
}

// Abandoned still means the mutex was acquired; Lost means nothing was taken.
enum class Acquire { Ok, Abandoned, Lost };

struct Item {
    Kind kind = Kind::None; // None: an extra fd, only polled
    int fd = -1;            // -1: never signalled (pseudo handles)
    // Its real type follows kind. The static casts below rely on MakeItem having paired the two.
    std::shared_ptr<Record> record;
};

// A mutex this thread holds has a zero counter, so poll does not show it as ready. This test is
// what lets the owner take it again.
bool SelfOwned(const Item& it)
{
    if (it.kind != Kind::Mutex)
        return false;
    auto m = std::static_pointer_cast<MutexRecord>(it.record);
    std::lock_guard<std::mutex> g(m->lock);
    return m->owner == GetCurrentThreadId();
}

Acquire TryAcquire(const Item& it)
{
    switch (it.kind) {
    case Kind::EventAuto:
    case Kind::TimerAuto:
        return ReadCounter(it.fd) ? Acquire::Ok : Acquire::Lost;
    case Kind::Semaphore: {
        auto s = std::static_pointer_cast<SemaphoreRecord>(it.record);
        // Held across the read and the decrement, so ReleaseSemaphore cannot see a count that
        // disagrees with the counter.
        std::lock_guard<std::mutex> g(s->lock);
        if (!ReadCounter(it.fd))
            return Acquire::Lost;
        // The eventfd may be shared with another process whose releases this record does not see,
        // so the count must be kept from going negative.
        if (s->count > 0)
            --s->count;
        return Acquire::Ok;
    }
    case Kind::Mutex: {
        auto m = std::static_pointer_cast<MutexRecord>(it.record);
        std::lock_guard<std::mutex> g(m->lock);
        const DWORD me = GetCurrentThreadId();
        // Entering again leaves the counter alone; as many releases are then needed as there were
        // entries.
        if (m->owner == me) {
            ++m->recursion;
            return Acquire::Ok;
        }
        if (!ReadCounter(it.fd))
            return Acquire::Lost;
        m->owner = me;
        m->recursion = 1;
        NoteOwned(m);
        // Cleared here, so just the first owner after the abandonment is told of it.
        if (m->abandoned) {
            m->abandoned = false;
            return Acquire::Abandoned;
        }
        return Acquire::Ok;
    }
    default:
        // Manual-reset objects, processes, threads, files and the extra descriptor stay signalled,
        // so there is nothing to take.
        return Acquire::Ok;
    }
}

// Undoes one TryAcquire for WaitAll when a later object in the list could not be had.
void GiveBack(const Item& it)
{
    switch (it.kind) {
    case Kind::EventAuto:
        AddCounter(it.fd, 1);
        break;
    case Kind::Semaphore: {
        auto s = std::static_pointer_cast<SemaphoreRecord>(it.record);
        std::lock_guard<std::mutex> g(s->lock);
        AddCounter(it.fd, 1);
        ++s->count;
        break;
    }
    case Kind::Mutex: {
        auto m = std::static_pointer_cast<MutexRecord>(it.record);
        std::lock_guard<std::mutex> g(m->lock);
        // A nested entry just drops one level. The mutex is signalled again only when the wait had
        // been its first entry.
        if (--m->recursion == 0) {
            m->owner = 0;
            ForgetOwned(m.get());
            AddCounter(it.fd, 1);
        }
        break;
    }
    default:
        break; // an expiry of an auto-reset timer cannot be put back
    }
}

using Clock = std::chrono::steady_clock;

struct Deadline {
    bool infinite;
    Clock::time_point end;
    // Uses the steady clock, so setting the system time does not stretch or cut a wait. For
    // INFINITE the end is computed but not consulted.
    explicit Deadline(DWORD ms) : infinite(ms == INFINITE), end(Clock::now() + std::chrono::milliseconds(ms)) {}
    int PollTimeout() const
    {
        if (infinite)
            return -1;
        // Rounded up, so a poll never wakes just before the deadline and spins.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(end - Clock::now()).count();
        if (left <= 0)
            return 0;
        // A wait of 3000000000 ms does not fit poll's int. It is cut to 2147483647, and the loops
        // in WaitAny and WaitAll then sleep again for the rest.
        return left > INT_MAX ? INT_MAX : static_cast<int>(left);
    }
    bool Passed() const { return !infinite && Clock::now() >= end; }
};

bool MakeItem(HANDLE h, Item* item)
{
    const uintptr_t v = reinterpret_cast<uintptr_t>(h);
    // The current process and thread are running while they ask, so they count as unsignalled;
    // poll skips a negative descriptor.
    if (v == kCurrentProcessPseudo || v == kCurrentThreadPseudo) {
        item->kind = Kind::EventManual;
        item->fd = -1;
        return true;
    }
    Kind kind;
    int fd;
    if (!DecodeHandle(h, &kind, &fd) || kind == Kind::Mapping || kind == Kind::Find)
        return false;
    // An event or timer whose descriptor was closed shows as POLLNVAL in the wait itself; sparing
    // the check keeps a zero-time look at a stop event, made once a sample, to one system call.
    const bool polledAlone = kind == Kind::EventManual || kind == Kind::EventAuto || kind == Kind::TimerManual ||
                             kind == Kind::TimerAuto;
    // A semaphore's record goes when its handle is closed, so a live one spares the check.
    std::shared_ptr<SemaphoreRecord> semaphore = kind == Kind::Semaphore ? GetRecordAs<SemaphoreRecord>(fd) : nullptr;
    // Refuses a closed descriptor before the code below creates a record for it.
    if (!polledAlone && !semaphore && ::fcntl(fd, F_GETFD) < 0)
        return false;
    item->kind = kind;
    item->fd = fd;
    if (kind == Kind::Semaphore)
        item->record = semaphore ? std::move(semaphore) : SemaphoreOf(fd);
    else if (kind == Kind::Mutex)
        item->record = MutexOf(fd);
    else if (kind == Kind::Thread)
        item->record = GetRecord(fd);
    return true;
}

DWORD WaitAny(std::vector<Item>& items, DWORD ms)
{
    bool first = true;
    if (items.size() == 1 && (items[0].kind == Kind::Semaphore || items[0].kind == Kind::EventAuto)) {
        // Taking the count is its own test: a signalled object costs one system call, not a
        // poll and a read.
        if (TryAcquire(items[0]) == Acquire::Ok)
            return WAIT_OBJECT_0;
        // Not signalled, so the zero-time poll of the first pass would tell nothing new and is
        // skipped. Other errors fall through to the poll, where a closed descriptor shows as
        // POLLNVAL.
        if (errno == EAGAIN) {
            if (ms == 0)
                return WAIT_TIMEOUT;
            first = false;
        }
    }
    const Deadline deadline(ms);
    std::vector<pollfd> pfds(items.size());
    // A file counts as signalled at once, so it is kept out of the poll and picked by its kind
    // below.
    for (size_t i = 0; i < items.size(); ++i)
        pfds[i] = {items[i].kind == Kind::File ? -1 : items[i].fd, POLLIN, 0};
    for (;;) {
        // Files and mutexes this thread owns are ready without a poll event, so poll must not
        // sleep while one is in the list.
        bool shortcut = false;
        for (const Item& it : items)
            if (it.kind == Kind::File || SelfOwned(it))
                shortcut = true;
        const int timeout = (first || shortcut) ? 0 : deadline.PollTimeout();
        // The results are read even after a poll interrupted by a signal, so they must not hold
        // those of an earlier pass.
        for (auto& p : pfds)
            p.revents = 0;
        const int n = ::poll(pfds.data(), pfds.size(), timeout);
        if (n < 0 && errno != EINTR)
            return SetLastError(KobuWin32ErrorFromErrno(errno)), WAIT_FAILED;
        // Goes in index order, so the lowest ready index wins when several are signalled.
        for (size_t i = 0; i < items.size(); ++i) {
            if (pfds[i].revents & POLLNVAL)
                return SetLastError(ERROR_INVALID_HANDLE), WAIT_FAILED;
            const bool ready = (pfds[i].revents & POLLIN) || items[i].kind == Kind::File || SelfOwned(items[i]);
            if (!ready)
                continue;
            // On Lost another thread was faster, and the search goes on with the next object.
            const Acquire a = TryAcquire(items[i]);
            if (a == Acquire::Ok)
                return WAIT_OBJECT_0 + static_cast<DWORD>(i);
            if (a == Acquire::Abandoned)
                return WAIT_ABANDONED_0 + static_cast<DWORD>(i);
        }
        // Checked after the objects, so one signalled right at the deadline is still reported as
        // acquired.
        if (!first && deadline.Passed())
            return WAIT_TIMEOUT;
        if (first && ms == 0)
            return WAIT_TIMEOUT;
        first = false;
    }
}

DWORD WaitAll(std::vector<Item>& items, DWORD ms)
{
    const Deadline deadline(ms);
    std::vector<pollfd> pfds(items.size());
    // Holds just the objects that were not ready. With a ready one among them poll would return at
    // once and the loop would spin.
    std::vector<pollfd> waiting;
    for (;;) {
        for (size_t i = 0; i < items.size(); ++i)
            pfds[i] = {items[i].kind == Kind::File ? -1 : items[i].fd, POLLIN, 0};
        if (::poll(pfds.data(), pfds.size(), 0) < 0 && errno != EINTR)
            return SetLastError(KobuWin32ErrorFromErrno(errno)), WAIT_FAILED;
        waiting.clear();
        for (size_t i = 0; i < items.size(); ++i) {
            if (pfds[i].revents & POLLNVAL)
                return SetLastError(ERROR_INVALID_HANDLE), WAIT_FAILED;
            const bool ready = (pfds[i].revents & POLLIN) || items[i].kind == Kind::File || SelfOwned(items[i]);
            // A pseudo handle gets here on each pass with descriptor -1, so a wait that includes
            // one ends by timeout or error.
            if (!ready)
                waiting.push_back({items[i].fd, POLLIN, 0});
        }
        // Nothing is taken until every object looks ready, so a waiting thread does not sit on
        // some objects while it lacks others.
        if (waiting.empty()) {
            size_t got = 0;
            int abandoned = -1;
            for (; got < items.size(); ++got) {
                const Acquire a = TryAcquire(items[got]);
                if (a == Acquire::Lost)
                    break;
                if (a == Acquire::Abandoned && abandoned < 0)
                    abandoned = static_cast<int>(got);
            }
            if (got == items.size())
                return abandoned >= 0 ? WAIT_ABANDONED_0 + static_cast<DWORD>(abandoned) : WAIT_OBJECT_0;
            // Returns what was taken, last first. If index 2 was lost, got is 2 and items 1 and 0
            // go back; the lost one is not touched.
            while (got-- > 0)
                GiveBack(items[got]);
            if (deadline.Passed())
                return WAIT_TIMEOUT;
            continue;
        }
        if (deadline.Passed())
            return WAIT_TIMEOUT;
        // Sleep until one of the objects still missing changes; the ready ones are checked again.
        const int n = ::poll(waiting.data(), waiting.size(), deadline.PollTimeout());
        if (n < 0 && errno != EINTR)
            return SetLastError(KobuWin32ErrorFromErrno(errno)), WAIT_FAILED;
    }
}

} // namespace

void AbandonOwnedMutexes()
{
    // Moved out first, so the loop works on its own copy and a second call finds nothing to do.
    auto list = std::move(t_owned.list);
    t_owned.list.clear();
    const DWORD me = GetCurrentThreadId();
    for (auto& w : list) {
        auto m = w.lock();
        if (!m)
            continue;
        std::lock_guard<std::mutex> g(m->lock);
        // An entry can outlast the ownership it was made for, so the owner is checked before the
        // mutex is taken from anyone.
        if (m->owner != me)
            continue;
        m->owner = 0;
        m->recursion = 0;
        // Tells the next thread that acquires it, through TryAcquire, that the protected data may
        // be half changed.
        m->abandoned = true;
        AddCounter(m->signalFd, 1);
    }
}

DWORD WaitHandles(DWORD count, const HANDLE* handles, bool waitAll, DWORD milliseconds, int extraFd)
{
    // No handles at all is allowed only when there is an extra descriptor to wait on.
    if ((count == 0 && extraFd < 0) || count > MAXIMUM_WAIT_OBJECTS || (count && !handles))
        return SetLastError(ERROR_INVALID_PARAMETER), WAIT_FAILED;
    std::vector<Item> items(count);
    for (DWORD i = 0; i < count; ++i)
        if (!MakeItem(handles[i], &items[i]))
            return SetLastError(ERROR_INVALID_HANDLE), WAIT_FAILED;
    if (extraFd >= 0) {
        Item extra;
        extra.kind = Kind::None;
        extra.fd = extraFd;
        // Added last, so its index equals count: for a wait on any object, the result
        // WAIT_OBJECT_0 + count means this descriptor is ready. Its data is left unread for the
        // caller.
        items.push_back(extra);
    }
    const DWORD result = waitAll ? WaitAll(items, milliseconds) : WaitAny(items, milliseconds);
    // A thread whose end satisfied the wait is joined, so it is wholly gone when the wait returns.
    if (waitAll && (result < count || (result >= WAIT_ABANDONED_0 && result < WAIT_ABANDONED_0 + count))) {
        for (DWORD i = 0; i < count; ++i)
            if (items[i].kind == Kind::Thread)
                JoinEndedThread(items[i].record);
    } else if (!waitAll && result < count && items[result].kind == Kind::Thread) {
        // WAIT_OBJECT_0 is 0, so a result below count is an index into the handles; the extra
        // descriptor, at count, falls outside.
        JoinEndedThread(items[result].record);
    }
    return result;
}

} // namespace kobu::kernel

using namespace kobu::kernel;

HANDLE CreateEvent(LPSECURITY_ATTRIBUTES sa, BOOL manualReset, BOOL initialState, LPCTSTR /*name*/)
{
    // Must be non-blocking: ReadCounter would otherwise hang on an unsignalled event where WaitAny
    // and ResetEvent expect EAGAIN.
    const int fd = ::eventfd(initialState ? 1 : 0, EFD_NONBLOCK | CloexecFlag(sa));
    if (fd < 0)
        return FailErrno(), nullptr;
    SetLastError(ERROR_SUCCESS);
    // The handle's kind is all that separates the two sorts of event: TryAcquire reads the counter
    // for the automatic one and leaves the manual one signalled.
    return MakeHandle(manualReset ? Kind::EventManual : Kind::EventAuto, fd);
}

BOOL SetEvent(HANDLE event)
{
    Kind kind;
    int fd;
    if (!DecodeHandle(event, &kind, &fd) || (kind != Kind::EventManual && kind != Kind::EventAuto))
        return Fail(ERROR_INVALID_HANDLE);
    // Sets made before a wait merge: three leave the counter at 3, and the one read of an
    // auto-reset wait clears it, releasing a single waiter.
    return AddCounter(fd, 1) ? TRUE : FailErrno();
}

BOOL ResetEvent(HANDLE event)
{
    Kind kind;
    int fd;
    if (!DecodeHandle(event, &kind, &fd) || (kind != Kind::EventManual && kind != Kind::EventAuto))
        return Fail(ERROR_INVALID_HANDLE);
    // EAGAIN means the event was not set to begin with, which counts as success.
    if (!ReadCounter(fd) && errno != EAGAIN)
        return FailErrno();
    return TRUE;
}

HANDLE CreateSemaphore(LPSECURITY_ATTRIBUTES sa, LONG initialCount, LONG maximumCount, LPCTSTR /*name*/)
{
    if (maximumCount <= 0 || initialCount < 0 || initialCount > maximumCount)
        return Fail(ERROR_INVALID_PARAMETER), nullptr;
    // EFD_SEMAPHORE makes a read take one from the counter; without it the first waiter would take
    // the whole count.
    const int fd = ::eventfd(static_cast<unsigned>(initialCount), EFD_SEMAPHORE | EFD_NONBLOCK | CloexecFlag(sa));
    if (fd < 0)
        return FailErrno(), nullptr;
    auto r = std::make_shared<SemaphoreRecord>();
    r->count = initialCount;
    r->maximum = maximumCount;
    SetRecord(fd, r);
    SetLastError(ERROR_SUCCESS);
    return MakeHandle(Kind::Semaphore, fd);
}

BOOL ReleaseSemaphore(HANDLE semaphore, LONG releaseCount, LPLONG previousCount)
{
    Kind kind;
    int fd;
    if (!DecodeHandle(semaphore, &kind, &fd) || kind != Kind::Semaphore)
        return Fail(ERROR_INVALID_HANDLE);
    auto s = GetRecordAs<SemaphoreRecord>(fd);
    if (!s && ::fcntl(fd, F_GETFD) < 0)
        return Fail(ERROR_INVALID_HANDLE);
    if (releaseCount <= 0)
        return Fail(ERROR_INVALID_PARAMETER);
    // Happens for a semaphore that did not get its record from CreateSemaphore here, such as an
    // inherited one.
    if (!s)
        s = SemaphoreOf(fd);
    std::lock_guard<std::mutex> g(s->lock);
    // Widened to 64 bits because the sum may exceed a LONG. With a count of 3 and a maximum of 5,
    // releasing 3 is refused and nothing changes.
    if (static_cast<int64_t>(s->count) + releaseCount > s->maximum)
        return Fail(ERROR_TOO_MANY_POSTS);
    // Comes before the record is updated, so a failed write leaves the count as it was.
    if (!AddCounter(fd, static_cast<uint64_t>(releaseCount)))
        return FailErrno();
    if (previousCount)
        *previousCount = s->count;
    s->count += releaseCount;
    return TRUE;
}

HANDLE CreateMutex(LPSECURITY_ATTRIBUTES sa, BOOL initialOwner, LPCTSTR /*name*/)
{
    // A counter of 1 means free and 0 means owned, so a mutex created with an owner starts
    // unreadable.
    const int fd = ::eventfd(initialOwner ? 0 : 1, EFD_SEMAPHORE | EFD_NONBLOCK | CloexecFlag(sa));
    if (fd < 0)
        return FailErrno(), nullptr;
    auto r = std::make_shared<MutexRecord>();
    r->signalFd = DupFd(fd, false);
    if (r->signalFd < 0) {
        ::close(fd);
        return FailErrno(), nullptr;
    }
    if (initialOwner) {
        r->owner = GetCurrentThreadId();
        r->recursion = 1;
        // Without this entry the mutex would stay locked for good if its creator ended without
        // releasing it.
        NoteOwned(r);
    }
    SetRecord(fd, r);
    SetLastError(ERROR_SUCCESS);
    return MakeHandle(Kind::Mutex, fd);
}

BOOL ReleaseMutex(HANDLE mutex)
{
    Kind kind;
    int fd;
    if (!DecodeHandle(mutex, &kind, &fd) || kind != Kind::Mutex || ::fcntl(fd, F_GETFD) < 0)
        return Fail(ERROR_INVALID_HANDLE);
    auto m = MutexOf(fd);
    std::lock_guard<std::mutex> g(m->lock);
    // Only the owning thread may release, unlike a semaphore, which any thread may raise.
    if (m->owner != GetCurrentThreadId())
        return Fail(ERROR_NOT_OWNER);
    if (--m->recursion == 0) {
        m->owner = 0;
        ForgetOwned(m.get());
        // Signalled after the owner is cleared and still under the lock, so a woken waiter finds
        // the record in its free state.
        AddCounter(fd, 1);
    }
    return TRUE;
}

HANDLE CreateWaitableTimer(LPSECURITY_ATTRIBUTES sa, BOOL manualReset, LPCTSTR /*name*/)
{
    // The realtime clock is needed because a non-negative due time is a calendar time.
    const int fd = ::timerfd_create(CLOCK_REALTIME, TFD_NONBLOCK | (Inheritable(sa) ? 0 : TFD_CLOEXEC));
    if (fd < 0)
        return FailErrno(), nullptr;
    SetLastError(ERROR_SUCCESS);
    return MakeHandle(manualReset ? Kind::TimerManual : Kind::TimerAuto, fd);
}

BOOL SetWaitableTimer(HANDLE timer, const LARGE_INTEGER* dueTime, LONG period, PTIMERAPCROUTINE completionRoutine,
                      LPVOID /*arg*/, BOOL /*resume*/)
{
    Kind kind;
    int fd;
    if (!DecodeHandle(timer, &kind, &fd) || (kind != Kind::TimerManual && kind != Kind::TimerAuto))
        return Fail(ERROR_INVALID_HANDLE);
    // Completion routines are refused rather than silently dropped.
    if (!dueTime || period < 0 || completionRoutine)
        return Fail(ERROR_INVALID_PARAMETER);
    itimerspec setting{};
    int flags = 0;
    if (dueTime->QuadPart < 0) {
        // A negative due time is relative and counts 100 ns units: -10000000 becomes 1000000000
        // ns, one second from now.
        const int64_t ns = -dueTime->QuadPart * 100;
        setting.it_value.tv_sec = ns / 1000000000;
        setting.it_value.tv_nsec = ns % 1000000000;
    } else {
        // Splits the 64-bit value into the low and high halves of a FILETIME for the conversion to
        // Unix time.
        FILETIME ft{static_cast<DWORD>(dueTime->QuadPart), static_cast<DWORD>(dueTime->QuadPart >> 32)};
        int64_t sec, nsec;
        UnixFromFileTime(ft, &sec, &nsec);
        setting.it_value.tv_sec = sec;
        setting.it_value.tv_nsec = nsec;
        flags = TFD_TIMER_ABSTIME;
    }
    if (setting.it_value.tv_sec == 0 && setting.it_value.tv_nsec == 0)
        setting.it_value.tv_nsec = 1; // zero would disarm: due now
    // The period is in milliseconds: 1500 gives 1 s and 500000000 ns. Zero leaves the interval
    // empty, so the timer fires once.
    setting.it_interval.tv_sec = period / 1000;
    setting.it_interval.tv_nsec = static_cast<long>(period % 1000) * 1000000;
    // Replaces an earlier setting and drops expiries not yet read, so the timer is unsignalled
    // until the new due time.
    if (::timerfd_settime(fd, flags, &setting, nullptr) < 0)
        return FailErrno();
    return TRUE;
}

BOOL CancelWaitableTimer(HANDLE timer)
{
    Kind kind;
    int fd;
    if (!DecodeHandle(timer, &kind, &fd) || (kind != Kind::TimerManual && kind != Kind::TimerAuto))
        return Fail(ERROR_INVALID_HANDLE);
    // An all-zero setting disarms a timerfd.
    itimerspec setting{};
    if (::timerfd_settime(fd, 0, &setting, nullptr) < 0)
        return FailErrno();
    return TRUE;
}

DWORD WaitForSingleObject(HANDLE h, DWORD milliseconds)
{
    return WaitHandles(1, &h, false, milliseconds, -1);
}

DWORD WaitForSingleObjectEx(HANDLE h, DWORD milliseconds, BOOL /*alertable*/)
{
    // The alertable flag has no effect, so the wait ends by the object, the timeout or an error.
    return WaitHandles(1, &h, false, milliseconds, -1);
}

DWORD WaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD milliseconds)
{
    return WaitHandles(count, handles, waitAll, milliseconds, -1);
}

DWORD WaitForMultipleObjectsEx(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD milliseconds, BOOL /*alertable*/)
{
    return WaitHandles(count, handles, waitAll, milliseconds, -1);
}

void Sleep(DWORD milliseconds)
{
    if (milliseconds == 0) {
        ::sched_yield();
        return;
    }
    if (milliseconds == INFINITE) {
        // pause returns after a signal handler has run, hence the loop.
        for (;;)
            ::pause();
    }
    timespec ts{static_cast<time_t>(milliseconds / 1000), static_cast<long>(milliseconds % 1000) * 1000000};
    // The call returns its error instead of setting errno, and on a signal it writes the time left
    // into ts, so the next round sleeps just for the rest.
    while (::clock_nanosleep(CLOCK_MONOTONIC, 0, &ts, &ts) == EINTR) {
    }
}

DWORD SleepEx(DWORD milliseconds, BOOL /*alertable*/)
{
    Sleep(milliseconds);
    // Zero says the full time went by; the sleep is not cut short for anything else.
    return 0;
}

BOOL SwitchToThread()
{
    ::sched_yield();
    // sched_yield does not tell whether another thread ran, so the answer is TRUE either way.
    return TRUE;
}

// ---------------------------------------------------------------------------------------------
// Critical sections

void InitializeCriticalSection(LPCRITICAL_SECTION cs)
{
    pthread_mutexattr_t attr;
    pthread_mutexattr_init(&attr);
    // A thread may enter a section it already holds; with a plain mutex it would block on itself.
    pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
    pthread_mutex_init(&cs->Mutex, &attr);
    pthread_mutexattr_destroy(&attr);
    // Starts one below zero: the first entry makes it 0, a nested one 1, and leaving brings it
    // back to -1.
    cs->LockCount = -1;
    cs->RecursionCount = 0;
    cs->OwningThread = nullptr;
    cs->SpinCount = 0;
}

BOOL InitializeCriticalSectionAndSpinCount(LPCRITICAL_SECTION cs, DWORD spinCount)
{
    InitializeCriticalSection(cs);
    // Keeps the low 24 bits. The value is stored and handed back by SetCriticalSectionSpinCount,
    // but entering does not spin by it.
    cs->SpinCount = spinCount & 0x00FFFFFF;
    return TRUE;
}

BOOL InitializeCriticalSectionEx(LPCRITICAL_SECTION cs, DWORD spinCount, DWORD /*flags*/)
{
    return InitializeCriticalSectionAndSpinCount(cs, spinCount);
}

DWORD SetCriticalSectionSpinCount(LPCRITICAL_SECTION cs, DWORD spinCount)
{
    const DWORD old = static_cast<DWORD>(cs->SpinCount);
    cs->SpinCount = spinCount & 0x00FFFFFF;
    return old;
}

namespace {

void NoteEntered(LPCRITICAL_SECTION cs)
{
    // Called with the mutex held, which is why the recursion count can be a plain increment. The
    // owner is written on the outermost entry alone, and atomically, so a thread looking without
    // the mutex does not see a torn value.
    if (++cs->RecursionCount == 1)
        __atomic_store_n(&cs->OwningThread, reinterpret_cast<HANDLE>(static_cast<uintptr_t>(GetCurrentThreadId())),
                         __ATOMIC_RELAXED);
    __atomic_add_fetch(&cs->LockCount, 1, __ATOMIC_RELAXED);
}

} // namespace

void EnterCriticalSection(LPCRITICAL_SECTION cs)
{
    pthread_mutex_lock(&cs->Mutex);
    NoteEntered(cs);
}

BOOL TryEnterCriticalSection(LPCRITICAL_SECTION cs)
{
    // Succeeds for the thread that already holds the section too, because the mutex is recursive.
    if (pthread_mutex_trylock(&cs->Mutex) != 0)
        return FALSE;
    NoteEntered(cs);
    return TRUE;
}

void LeaveCriticalSection(LPCRITICAL_SECTION cs)
{
    // The fields are updated before the unlock, since right after it another thread may enter and
    // write them. The caller must hold the section.
    __atomic_sub_fetch(&cs->LockCount, 1, __ATOMIC_RELAXED);
    if (--cs->RecursionCount == 0)
        __atomic_store_n(&cs->OwningThread, nullptr, __ATOMIC_RELAXED);
    pthread_mutex_unlock(&cs->Mutex);
}

void DeleteCriticalSection(LPCRITICAL_SECTION cs)
{
    // Nobody may hold the section at this point, and it must be initialised again before further
    // use.
    pthread_mutex_destroy(&cs->Mutex);
}
