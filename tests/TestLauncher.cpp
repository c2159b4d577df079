// The command ctest runs for each test of a sanitized test program: "kobu_test_launcher <program>
// <arguments>". A zygote of the program forks the run (tests/ZygoteSocket.h says why); the launcher
// starts one when none serves, passes its standard streams on and ends as the run ended. Where no
// zygote can serve, it runs the program itself, as ctest would have.

#include "ZygoteSocket.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

extern char** environ;

namespace {

[[noreturn]] void RunItself(char** run)
{
    execv(run[0], run);
    std::fprintf(stderr, "kobu_test_launcher: cannot run %s: %s\n", run[0], std::strerror(errno));
    _exit(127);
}

uint64_t Hash(uint64_t h, const void* data, size_t size)
{
    for (size_t i = 0; i < size; ++i) {
        h ^= static_cast<const unsigned char*>(data)[i];
        h *= 1099511628211ull;
    }
    return h;
}

// One zygote per program file as built, working folder, environment and user: a child then sees
// what the program started here would. Empty when the program cannot be found.
std::string ZygoteName(const char* program)
{
    struct stat file;
    char real[PATH_MAX], folder[PATH_MAX];
    if (stat(program, &file) != 0 || !realpath(program, real) || !getcwd(folder, sizeof folder))
        return {};
    uint64_t h = 14695981039346656037ull;
    h = Hash(h, real, std::strlen(real) + 1);
    for (const auto value : {uint64_t(file.st_dev), uint64_t(file.st_ino), uint64_t(file.st_size),
                             uint64_t(file.st_mtim.tv_sec), uint64_t(file.st_mtim.tv_nsec), uint64_t(getuid())})
        h = Hash(h, &value, sizeof value);
    h = Hash(h, folder, std::strlen(folder) + 1);
    std::vector<std::string> variables;
    for (char** e = environ; *e; ++e)
        variables.emplace_back(*e);
    std::sort(variables.begin(), variables.end());
    for (const std::string& v : variables)
        h = Hash(h, v.c_str(), v.size() + 1);
    char name[64];
    std::snprintf(name, sizeof name, "kobu-test-zygote-%016llx", static_cast<unsigned long long>(h));
    return name;
}

int Connect(const std::string& name)
{
    const int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    sockaddr_un address;
    const socklen_t length = zygote::Address(name, address);
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), length) == 0)
        return fd;
    close(fd);
    return -1;
}

// Starts the zygote apart from this process (its own session, no streams of ctest's): it outlives
// the launcher that started it.
void StartZygote(const char* program, const std::string& name)
{
    const pid_t starter = fork();
    if (starter == 0) {
        setsid();
        if (fork() != 0)
            _exit(0);
        const int null = open("/dev/null", O_RDWR);
        for (int i = 0; i < 3; ++i)
            dup2(null, i);
        if (null > 2)
            close(null);
        const std::string argument = zygote::kArgument + name;
        execl(program, program, argument.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    if (starter > 0)
        waitpid(starter, nullptr, 0);
}

bool Send(int fd, char** run)
{
    std::string arguments;
    for (char** a = run; *a; ++a) {
        arguments += *a;
        arguments += '\0';
    }
    if (arguments.size() > zygote::kMaxRequest)
        return false;
    iovec io{arguments.data(), arguments.size()};
    const int streams[3] = {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof streams)] = {};
    msghdr message{};
    message.msg_iov = &io;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    cmsghdr* c = CMSG_FIRSTHDR(&message);
    c->cmsg_level = SOL_SOCKET;
    c->cmsg_type = SCM_RIGHTS;
    c->cmsg_len = CMSG_LEN(sizeof streams);
    std::memcpy(CMSG_DATA(c), streams, sizeof streams);
    return sendmsg(fd, &message, MSG_NOSIGNAL) == static_cast<ssize_t>(arguments.size());
}

bool Receive(int fd, int32_t& value)
{
    ssize_t n;
    do
        n = recv(fd, &value, sizeof value, 0);
    while (n < 0 && errno == EINTR);
    return n == sizeof value;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: kobu_test_launcher <test program> [arguments]\n");
        return 2;
    }
    char** run = argv + 1;
    // The listing is made once per program, when ctest starts: the program makes it itself.
    for (int i = 2; i < argc; ++i)
        if (std::strcmp(argv[i], "--gtest_list_tests") == 0)
            RunItself(run);
    const std::string name = ZygoteName(run[0]);
    if (name.empty())
        RunItself(run);

    int fd = Connect(name);
    if (fd < 0) {
        StartZygote(run[0], name);
        // A sanitized program starts in a fraction of a second alone, in seconds on a loaded machine.
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while ((fd = Connect(name)) < 0 && std::chrono::steady_clock::now() < end)
            usleep(2000);
        if (fd < 0)
            RunItself(run);
    }
    // The zygote answers at once; one that does not (stopped, overloaded) is not waited for.
    timeval patience{30, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience);
    int32_t child = 0;
    if (!Send(fd, run) || !Receive(fd, child) || child <= 0) {
        close(fd);
        RunItself(run);
    }
    patience = {0, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience);

    int32_t status = 0;
    if (!Receive(fd, status)) {
        std::fprintf(stderr, "kobu_test_launcher: the zygote of %s ended before its test run (pid %d) did\n", run[0],
                     static_cast<int>(child));
        return 125;
    }
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) {
        // The run's end as ctest would have seen it, without a core of the launcher.
        const int sig = WTERMSIG(status);
        const rlimit none{0, 0};
        setrlimit(RLIMIT_CORE, &none);
        signal(sig, SIG_DFL);
        raise(sig);
        return 128 + sig;
    }
    return 125;
}
