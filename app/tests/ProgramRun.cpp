/*
 * Starts a child with posix_spawn, gathers its standard error into the result and waits for its
 * end. The environment and argument strings are built first, because the pointer arrays given to
 * the spawn point into them. Then two ways part: with leaveChildren the child writes to a file in
 * memory that is read after waitpid; otherwise a pipe is read, line by line for the callback,
 * until it closes, and the child is waited for after that. A result with started still false means
 * that a pipe or the spawn failed.
 */
#include "ProgramRun.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

extern char** environ;

std::filesystem::path ProgramFolder() { return std::filesystem::read_symlink("/proc/self/exe").parent_path(); }

ProgramRun RunProgramWith(const std::filesystem::path& program, const std::vector<std::string>& args,
                          const std::map<std::string, std::optional<std::string>>& environment,
                          const std::function<bool(const std::string&, int)>& onErrLine, bool leaveChildren)
{
    ProgramRun r;
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        const std::string name = entry.substr(0, entry.find('='));
        // A name in the map is dropped from the inherited entries here, so a changed variable
        // appears once and one of nullopt not at all.
        if (!environment.count(name))
            env.push_back(entry);
    }
    for (const auto& [name, value] : environment)
        if (value)
            env.push_back(name + "=" + *value);
    std::vector<char*> envp;
    // The pointers lead into the strings of env, which must not grow or change from here until the
    // spawn.
    for (auto& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<std::string> argvStrings{program.string()};
    argvStrings.insert(argvStrings.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : argvStrings)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    int in[2];
    int err[2];
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0)
        return r;
    if (leaveChildren) {
        close(err[0]);
        close(err[1]);
        err[0] = memfd_create("stderr", MFD_CLOEXEC);
        err[1] = dup(err[0]);
    }
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, in[0], 0);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&fa, err[1], 2);
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&fa);
    close(in[0]);
    // The parent's copy of the write end has to go: while it is open, the read loop below would
    // not see the end of the pipe.
    close(err[1]);
    if (rc != 0) {
        close(in[1]);
        close(err[0]);
        return r;
    }
    r.started = true;
    if (leaveChildren) {
        close(in[1]);
        int status = 0;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        char buf[4096];
        ssize_t n;
        // The descriptor shares its file offset with the child's standard error, which leaves it
        // after the last byte written. Reading at an explicit offset, the count of bytes already
        // taken, starts at 0 regardless.
        while ((n = pread(err[0], buf, sizeof buf, static_cast<off_t>(r.err.size()))) > 0)
            r.err.append(buf, static_cast<size_t>(n));
        close(err[0]);
        r.exited = WIFEXITED(status);
        r.exitCode = r.exited ? WEXITSTATUS(status) : -1;
        r.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
        return r;
    }
    int stdinFd = in[1];
    // Without a callback nobody writes to the child, so its standard input is at its end from the
    // start.
    if (!onErrLine) {
        close(stdinFd);
        stdinFd = -1;
    }
    std::string pending;
    char buf[4096];
    for (;;) {
        const ssize_t n = read(err[0], buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        r.err.append(buf, static_cast<size_t>(n));
        pending.append(buf, static_cast<size_t>(n));
        size_t eol;
        // A read may hold several lines or part of one; the rest waits in pending. A last line
        // without a newline reaches r.err but not the callback.
        while ((eol = pending.find('\n')) != std::string::npos) {
            const std::string line = pending.substr(0, eol);
            pending.erase(0, eol + 1);
            if (stdinFd >= 0 && !onErrLine(line, stdinFd)) {
                close(stdinFd);
                stdinFd = -1;
            }
        }
    }
    if (stdinFd >= 0)
        close(stdinFd);
    close(err[0]);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    r.exited = WIFEXITED(status);
    r.exitCode = r.exited ? WEXITSTATUS(status) : -1;
    r.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    return r;
}
