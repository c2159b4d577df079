// Processes: posix_spawn, pidfds, exit codes and the command-line rules of the platform.

#include "win32/KernelInternal.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

// Starts, opens, ends and queries processes under the Win32 call names, with a Linux pidfd behind
// the handles it makes. CreateProcess splits the command line, resolves the program to a path,
// spawns it and ties a ProcessRecord to the new pidfd. The later calls get back to that record
// through ProcessOf; its lock guards the exit state, which Reap fills in the first time it sees
// that the process has ended. TerminateProcess leaves its exit code in the record for Reap to
// report, because a killed process has no exit code of its own.
extern char** environ;

namespace kobu::kernel {

namespace {

// With this id type waitid takes a pidfd in place of a pid, so Reap cannot hit a stranger that was
// given a recycled pid.
constexpr idtype_t kPidfdIdType = static_cast<idtype_t>(3); // P_PIDFD

// Returns -1 with errno set on failure. The kernel makes the descriptor close-on-exec, which is
// why callers clear that flag when the handle is to be inherited.
int PidfdOpen(pid_t pid) { return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)); }

// The signal goes to the process behind the descriptor, even if its pid number has been reused
// since.
int PidfdSignal(int fd, int sig) { return static_cast<int>(::syscall(SYS_pidfd_send_signal, fd, sig, nullptr, 0)); }

// The platform's exit code for a process ended by a signal.
DWORD CodeForSignal(int sig)
{
    switch (sig) {
    case SIGSEGV: return 0xC0000005u;  // access violation
    case SIGILL: return 0xC000001Du;   // illegal instruction
    case SIGFPE: return 0xC0000094u;   // integer divide by zero
    case SIGBUS: return 0xC0000006u;   // in-page error
    case SIGABRT: return 3u;           // abort()
    case SIGINT:
    case SIGTERM:
    case SIGHUP: return 0xC000013Au;   // ended by the user
    // Seen when the kill did not come through this record's TerminateProcess; Reap prefers the
    // code given there.
    case SIGKILL: return 1u;
    // Other signals keep their number in the low bits: SIGPIPE, 13, gives 0xC000000D.
    default: return 0xC0000000u | static_cast<DWORD>(sig);
    }
}

bool Exists(const std::string& path)
{
    struct stat st;
    // A folder of the same name is no match. Execute permission is not tested here, so a file that
    // cannot be run shows up as an error from posix_spawn.
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool EndsWithExe(const std::string& s)
{
    // Without this test the subtraction below would wrap for a short name and substr would throw.
    if (s.size() < 4)
        return false;
    std::string tail = s.substr(s.size() - 4);
    // Lowers ASCII letters by hand, so the result does not depend on the locale: "Tool.EXE"
    // matches too.
    for (char& c : tail)
        c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
    return tail == ".exe";
}

// Tries the name, and the name without ".exe": programs here have no extension.
bool Candidate(const std::string& path, std::string* out)
{
    // The exact name wins over the shortened one, and out is left untouched when neither exists.
    if (Exists(path)) {
        *out = path;
        return true;
    }
    if (EndsWithExe(path) && Exists(path.substr(0, path.size() - 4))) {
        *out = path.substr(0, path.size() - 4);
        return true;
    }
    return false;
}

std::string ProgramFolder()
{
    char buf[4096];
    const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    // readlink writes no terminating zero, so the string below is built from the returned length;
    // failure falls back to the current folder.
    if (n <= 0)
        return ".";
    std::string p(buf, static_cast<size_t>(n));
    // "/opt/app/tool" gives "/opt/app". "/tool" gives an empty string, which still works because
    // callers append "/" and the name.
    return p.substr(0, p.find_last_of('/'));
}

bool ResolveProgram(const std::string& name, bool search, std::string* out)
{
    // A name with a slash is a path already and is not looked up in other folders.
    if (name.find('/') != std::string::npos)
        return Candidate(name, out);
    if (!search) // an application name: the current folder, then the program's own folder
        return Candidate("./" + name, out) || Candidate(ProgramFolder() + "/" + name, out);
    // The program's own folder comes before the current one here, the reverse of the order for an
    // application name; PATH is the last resort.
    if (Candidate(ProgramFolder() + "/" + name, out) || Candidate("./" + name, out))
        return true;
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "/usr/bin:/bin";
    size_t i = 0;
    // The bound is inclusive so that the scan ends by way of the last entry: there j becomes the
    // size and i one more than it. With "/a:/b", i takes the values 0, 3 and 6.
    while (i <= dirs.size()) {
        size_t j = dirs.find(':', i);
        if (j == std::string::npos)
            j = dirs.size();
        const std::string dir = dirs.substr(i, j - i);
        // An empty entry stands for the current folder by Unix custom, and that was tried above.
        if (!dir.empty() && Candidate(dir + "/" + name, out))
            return true;
        i = j + 1;
    }
    return false;
}

std::vector<std::string> EnvironmentBlock(LPVOID block, bool unicode)
{
    // The block is a run of zero-terminated strings closed by an empty one. The caller must supply
    // that end mark, as no length is passed that could stop the loops.
    std::vector<std::string> env;
    if (unicode) {
        const auto* p = static_cast<const WCHAR*>(block);
        while (*p) {
            const std::string s = KobuUtf16ToUtf8(p);
            env.push_back(s);
            // The step is counted in the UTF-16 source, since the converted string may have a
            // different length.
            while (*p)
                ++p;
            ++p;
        }
    } else {
        const auto* p = static_cast<const char*>(block);
        while (*p) {
            env.emplace_back(p);
            p += std::strlen(p) + 1;
        }
    }
    return env;
}

std::shared_ptr<ProcessRecord> ProcessOf(HANDLE h, int* fdOut)
{
    Kind kind;
    int fd;
    // Thread handles from CreateProcess pass this test as well, because they are made with
    // Kind::Process.
    if (!DecodeHandle(h, &kind, &fd) || kind != Kind::Process)
        return nullptr;
    *fdOut = fd;
    if (auto r = GetRecordAs<ProcessRecord>(fd))
        return r;
    // A handle received from another process: a record without the child's exit status.
    auto r = std::make_shared<ProcessRecord>();
    // Only a parent can collect an exit status, so this sends Reap to its poll branch.
    r->child = false;
    char path[64];
    std::snprintf(path, sizeof path, "/proc/self/fdinfo/%d", fd);
    if (FILE* f = std::fopen(path, "re")) {
        char line[256];
        int pid = 0;
        // The kernel lists the pid of a pidfd in its fdinfo entry. If the entry cannot be opened,
        // the record keeps its default pid.
        while (std::fgets(line, sizeof line, f))
            if (std::sscanf(line, "Pid: %d", &pid) == 1)
                break;
        std::fclose(f);
        r->pid = pid;
    }
    // Stored so that later calls find the same record, and with it a code left by
    // TerminateProcess.
    SetRecord(fd, r);
    return r;
}

// Collects the exit status of a child that has ended; false while it runs.
bool Reap(ProcessRecord& r, int fd)
{
    // The caller holds r.lock. Two threads collecting at once would leave the loser with ECHILD,
    // and it would then report 0 in place of the real code.
    if (r.reaped)
        return true;
    if (r.child) {
        // Must start zeroed: with WNOHANG, waitid also succeeds when nothing has ended, and a zero
        // si_pid is what tells the two cases apart.
        siginfo_t info{};
        if (::waitid(kPidfdIdType, static_cast<id_t>(fd), &info, WEXITED | WNOHANG) == 0) {
            if (info.si_pid == 0)
                return false;
            r.reaped = true;
            // Tested before terminatedByUs, so a child that exited with 5 just before the kill
            // arrived still reports 5.
            if (info.si_code == CLD_EXITED)
                r.exitCode = static_cast<DWORD>(info.si_status);
            else if (r.terminatedByUs)
                r.exitCode = r.terminateCode;
            else
                r.exitCode = CodeForSignal(info.si_status);
            return true;
        }
        if (errno != ECHILD)
            return false;
        r.child = false; // reaped elsewhere or not ours: only the end can be seen
    }
    // A pidfd becomes readable when its process ends, but it carries no exit status. The code is
    // therefore 0 unless this record was used to end the process.
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 0) > 0 && (p.revents & POLLIN)) {
        r.reaped = true;
        r.exitCode = r.terminatedByUs ? r.terminateCode : 0;
        return true;
    }
    return false;
}

} // namespace

ProcessRecord::~ProcessRecord()
{
    // Collects a child that has ended but whose exit code nobody asked for, so it does not stay a
    // zombie. WNOHANG keeps the destructor from blocking on one that still runs.
    if (child && !reaped) {
        siginfo_t info{};
        ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG);
    }
}

} // namespace kobu::kernel

using namespace kobu::kernel;

// Undoes what KobuQuoteArgument does for the arguments after the program name. A blank line gives
// an empty list.
std::vector<std::string> KobuSplitCommandLine(std::string_view line)
{
    std::vector<std::string> args;
    size_t i = 0;
    const size_t n = line.size();
    auto isBlank = [](char c) { return c == ' ' || c == '\t'; };
    while (i < n && isBlank(line[i]))
        ++i;
    if (i >= n)
        return args;
    // The program name: quoted up to the next quote, else up to a blank; no escapes.
    std::string first;
    if (line[i] == '"') {
        ++i;
        while (i < n && line[i] != '"')
            first += line[i++];
        if (i < n)
            ++i;
    } else {
        while (i < n && !isBlank(line[i]))
            first += line[i++];
    }
    args.push_back(first);
    for (;;) {
        while (i < n && isBlank(line[i]))
            ++i;
        if (i >= n)
            break;
        std::string arg;
        bool quoted = false;
        while (i < n && (quoted || !isBlank(line[i]))) {
            if (line[i] == '\\') {
                size_t slashes = 0;
                while (i < n && line[i] == '\\') {
                    ++slashes;
                    ++i;
                }
                if (i < n && line[i] == '"') {
                    // Backslashes are special only in front of a quote, where two stand for one.
                    // Three and a quote give one backslash and a literal quote; two and a quote
                    // give one backslash, and the quote is left for the next pass to open or close
                    // quoting.
                    arg.append(slashes / 2, '\\');
                    if (slashes % 2) {
                        arg += '"';
                        ++i;
                    }
                } else {
                    arg.append(slashes, '\\');
                }
            } else if (line[i] == '"') {
                // Inside quotes a doubled quote is one literal quote and the quoting goes on.
                if (quoted && i + 1 < n && line[i + 1] == '"') {
                    arg += '"';
                    i += 2;
                } else {
                    quoted = !quoted;
                    ++i;
                }
            } else {
                arg += line[i++];
            }
        }
        // Also reached for a bare pair of quotes, which is how an empty argument survives.
        args.push_back(arg);
    }
    return args;
}

std::string KobuQuoteArgument(std::string_view a)
{
    // Backslashes alone need no quoting, as the splitter takes them literally unless a quote
    // follows. An empty argument must be quoted or it would vanish.
    if (!a.empty() && a.find_first_of(" \t\"") == std::string_view::npos)
        return std::string(a);
    std::string out = "\"";
    size_t slashes = 0;
    for (char c : a) {
        if (c == '\\') {
            ++slashes;
            continue;
        }
        if (c == '"') {
            // Doubles the waiting backslashes and adds one to escape the quote: a\"b becomes
            // "a\\\"b".
            out.append(slashes * 2 + 1, '\\');
        } else {
            out.append(slashes, '\\');
        }
        slashes = 0;
        out += c;
    }
    out.append(slashes * 2, '\\');
    out += '"';
    return out;
}

BOOL CreateProcess(LPCTSTR applicationName, LPTSTR commandLine, LPSECURITY_ATTRIBUTES processAttributes,
                   LPSECURITY_ATTRIBUTES /*threadAttributes*/, BOOL inheritHandles, DWORD creationFlags,
                   LPVOID environment, LPCTSTR currentDirectory, LPSTARTUPINFO startupInfo,
                   LPPROCESS_INFORMATION processInformation)
{
    if (!processInformation || (!applicationName && !commandLine))
        return Fail(ERROR_INVALID_PARAMETER);
    std::vector<std::string> args = KobuSplitCommandLine(commandLine ? commandLine : "");
    std::string program;
    if (applicationName) {
        // With an application name the command line supplies just the arguments, and its first
        // word need not match the program that is run.
        if (!ResolveProgram(applicationName, false, &program))
            return Fail(ERROR_FILE_NOT_FOUND);
        if (args.empty())
            args.push_back(applicationName);
    } else {
        if (args.empty() || !ResolveProgram(args[0], true, &program))
            return Fail(ERROR_FILE_NOT_FOUND);
    }
    // Holds pointers into the strings of args, so args must not change from here until the spawn.
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    std::vector<std::string> envStrings;
    std::vector<char*> envp;
    char** env = environ;
    if (environment) {
        envStrings = EnvironmentBlock(environment, creationFlags & CREATE_UNICODE_ENVIRONMENT);
        for (auto& e : envStrings)
            envp.push_back(e.data());
        // An empty block thus gives the child an empty environment, whereas a null one passes on
        // ours.
        envp.push_back(nullptr);
        env = envp.data();
    }

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (startupInfo && (startupInfo->dwFlags & STARTF_USESTDHANDLES)) {
        const HANDLE std[3] = {startupInfo->hStdInput, startupInfo->hStdOutput, startupInfo->hStdError};
        for (int i = 0; i < 3; ++i) {
            Kind kind;
            int fd;
            if (DecodeHandle(std[i], &kind, &fd))
                posix_spawn_file_actions_adddup2(&actions, fd, i);
        }
    }
    // Added after the dup2 actions because file actions run in order: the standard handles must be
    // in place at 0 to 2 before their sources are closed.
    if (!inheritHandles)
        posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    if (currentDirectory && *currentDirectory)
        posix_spawn_file_actions_addchdir_np(&actions, currentDirectory);

    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    // A child would otherwise start with this thread's blocked signals and with any signals this
    // process ignores.
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &all);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    pid_t pid = 0;
    const int err = ::posix_spawn(&pid, program.c_str(), &actions, &attr, argv.data(), env);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    // ENOENT can come from the chdir action as well as from the program. As the program was found
    // above, the folder is blamed when one was given.
    if (err != 0)
        return Fail(err == ENOENT && currentDirectory ? ERROR_DIRECTORY : KobuWin32ErrorFromErrno(err));

    const bool inherit = processAttributes && processAttributes->bInheritHandle;
    const int fd = PidfdOpen(pid);
    // Without a pidfd there is no handle to return, so the child is ended and collected rather
    // than left running unseen.
    if (fd < 0) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        return FailErrno();
    }
    if (inherit)
        ::fcntl(fd, F_SETFD, 0);
    // A second descriptor lets the caller close hProcess and hThread separately. Both lead to the
    // same record, so waiting on either means waiting for the process.
    const int threadFd = DupFd(fd, false);
    auto r = std::make_shared<ProcessRecord>();
    r->pid = pid;
    r->child = true;
    SetRecord(fd, r);
    if (threadFd >= 0)
        SetRecord(threadFd, r);
    processInformation->hProcess = MakeHandle(Kind::Process, fd);
    processInformation->hThread = threadFd >= 0 ? MakeHandle(Kind::Process, threadFd) : nullptr;
    processInformation->dwProcessId = static_cast<DWORD>(pid);
    // On Linux the first thread's id equals the process id.
    processInformation->dwThreadId = static_cast<DWORD>(pid);
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

BOOL GetExitCodeProcess(HANDLE process, LPDWORD exitCode)
{
    if (!exitCode)
        return Fail(ERROR_INVALID_PARAMETER);
    if (reinterpret_cast<uintptr_t>(process) == kCurrentProcessPseudo) {
        *exitCode = STILL_ACTIVE;
        return TRUE;
    }
    int fd;
    auto r = ProcessOf(process, &fd);
    if (!r || ::fcntl(fd, F_GETFD) < 0)
        return Fail(ERROR_INVALID_HANDLE);
    // Reap changes the record and relies on this lock.
    std::lock_guard<std::mutex> g(r->lock);
    *exitCode = Reap(*r, fd) ? r->exitCode : STILL_ACTIVE;
    return TRUE;
}

BOOL TerminateProcess(HANDLE process, UINT exitCode)
{
    // Does not return, since ExitProcess ends in _exit.
    if (reinterpret_cast<uintptr_t>(process) == kCurrentProcessPseudo)
        ExitProcess(exitCode);
    int fd;
    auto r = ProcessOf(process, &fd);
    if (!r)
        return Fail(ERROR_INVALID_HANDLE);
    std::lock_guard<std::mutex> g(r->lock);
    // An ended process is refused the same way whether this record has seen the end already or the
    // kernel reports ESRCH below.
    if (r->reaped)
        return Fail(ERROR_ACCESS_DENIED);
    if (PidfdSignal(fd, SIGKILL) != 0)
        return Fail(errno == ESRCH ? ERROR_ACCESS_DENIED : KobuWin32ErrorFromErrno(errno));
    // The first call decides: ending with 5 and then with 9 reports 5.
    if (!r->terminatedByUs) {
        r->terminatedByUs = true;
        r->terminateCode = exitCode;
    }
    return TRUE;
}

HANDLE OpenProcess(DWORD /*desiredAccess*/, BOOL inheritHandle, DWORD processId)
{
    const int fd = PidfdOpen(static_cast<pid_t>(processId));
    if (fd < 0)
        return Fail(errno == ESRCH ? ERROR_INVALID_PARAMETER : KobuWin32ErrorFromErrno(errno)), nullptr;
    if (inheritHandle)
        ::fcntl(fd, F_SETFD, 0);
    auto r = std::make_shared<ProcessRecord>();
    r->pid = static_cast<pid_t>(processId);
    r->child = false; // never reap what another part of the program started
    SetRecord(fd, r);
    SetLastError(ERROR_SUCCESS);
    return MakeHandle(Kind::Process, fd);
}

HANDLE GetCurrentProcess() { return reinterpret_cast<HANDLE>(kCurrentProcessPseudo); }

DWORD GetCurrentProcessId() { return static_cast<DWORD>(::getpid()); }

DWORD GetProcessId(HANDLE process)
{
    if (reinterpret_cast<uintptr_t>(process) == kCurrentProcessPseudo)
        return GetCurrentProcessId();
    int fd;
    auto r = ProcessOf(process, &fd);
    if (!r)
        return Fail(ERROR_INVALID_HANDLE), 0;
    return static_cast<DWORD>(r->pid);
}

void ExitProcess(UINT exitCode)
{
    // _exit skips exit handlers and static destructors and flushes no streams, so buffered output
    // would be lost without this.
    std::fflush(nullptr);
    ::_exit(static_cast<int>(exitCode));
}

BOOL IsWow64Process(HANDLE /*process*/, PBOOL wow64Process)
{
    // The answer is FALSE for whatever handle is passed; the handle is not looked at.
    if (!wow64Process)
        return Fail(ERROR_INVALID_PARAMETER);
    *wow64Process = FALSE;
    return TRUE;
}
