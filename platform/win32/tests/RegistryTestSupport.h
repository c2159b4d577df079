#pragma once
// A fresh configuration folder per test, and running a piece of a test in a child process.

#include "fixtures/ConfigFolder.h"

#include <functional>
#include <sys/wait.h>
#include <unistd.h>

namespace regtest {

using fixtures::ConfigFolder;

// Runs fn in a forked child and returns its exit code (-1 when it did not exit normally).
inline int RunInChild(const std::function<int()>& fn)
{
    const pid_t pid = fork();
    if (pid == 0)
        _exit(fn());
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

} // namespace regtest
