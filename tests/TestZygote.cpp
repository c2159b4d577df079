#include "TestZygote.h"

#include "ZygoteSocket.h"

#include <dirent.h>
#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <cstdint>
#include <map>

namespace {

struct Request {
    std::vector<std::string> args;
    int fds[3] = {-1, -1, -1};
};

void CloseAll(Request& request)
{
    for (int& fd : request.fds)
        if (fd >= 0) {
            close(fd);
            fd = -1;
        }
}

bool SendInt(int fd, int32_t value) { return send(fd, &value, sizeof value, MSG_NOSIGNAL) == sizeof value; }

// The request of a launcher just connected; false (nothing left open) when it is not a whole one.
bool Receive(int connection, Request& request)
{
    std::vector<char> buffer(zygote::kMaxRequest);
    iovec io{buffer.data(), buffer.size()};
    alignas(cmsghdr) char control[CMSG_SPACE(3 * sizeof(int))];
    msghdr message{};
    message.msg_iov = &io;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    const ssize_t n = recvmsg(connection, &message, MSG_CMSG_CLOEXEC);
    int received = 0;
    if (n > 0)
        for (cmsghdr* c = CMSG_FIRSTHDR(&message); c; c = CMSG_NXTHDR(&message, c)) {
            if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_RIGHTS)
                continue;
            const size_t count = (c->cmsg_len - CMSG_LEN(0)) / sizeof(int);
            for (size_t i = 0; i < count; ++i) {
                int fd;
                std::memcpy(&fd, CMSG_DATA(c) + i * sizeof(int), sizeof fd);
                if (received < 3)
                    request.fds[received++] = fd;
                else
                    close(fd);
            }
        }
    if (n <= 0 || received != 3 || (message.msg_flags & (MSG_TRUNC | MSG_CTRUNC)) || buffer[size_t(n) - 1] != '\0') {
        CloseAll(request);
        return false;
    }
    for (const char* p = buffer.data(); p < buffer.data() + n; p += std::strlen(p) + 1)
        request.args.emplace_back(p);
    return true;
}

// A fork copies only the thread that calls it: a program that started others at its start-up
// cannot be a zygote.
bool SingleThreaded()
{
    DIR* tasks = opendir("/proc/self/task");
    if (!tasks)
        return false;
    int count = 0;
    while (const dirent* e = readdir(tasks))
        if (e->d_name[0] != '.')
            ++count;
    closedir(tasks);
    return count == 1;
}

} // namespace

std::vector<std::string> ServeTestRuns(const std::string& name)
{
    const int listener = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    sockaddr_un address;
    const socklen_t length = zygote::Address(name, address);
    // Another launcher's zygote may have bound the name first: it serves, this one goes.
    if (listener < 0 || bind(listener, reinterpret_cast<sockaddr*>(&address), length) != 0 || listen(listener, 64) != 0)
        _exit(0);
    // Unfit, it still answers, so that the launchers run their tests themselves at once instead of
    // starting zygotes again.
    const bool fit = SingleThreaded();

    sigset_t childSignal, before;
    sigemptyset(&childSignal);
    sigaddset(&childSignal, SIGCHLD);
    sigprocmask(SIG_BLOCK, &childSignal, &before);
    const int childEnds = signalfd(-1, &childSignal, SFD_CLOEXEC | SFD_NONBLOCK);
    if (childEnds < 0)
        _exit(0);

    std::map<pid_t, int> running;   // child → its launcher's connection (-1 once the launcher is gone)
    for (;;) {
        std::vector<pollfd> watched{{listener, POLLIN, 0}, {childEnds, POLLIN, 0}};
        for (const auto& [pid, connection] : running)
            if (connection >= 0)
                watched.push_back({connection, POLLIN, 0});
        const int ready = poll(watched.data(), watched.size(), running.empty() ? zygote::kIdleMilliseconds : -1);
        if (ready == 0)
            _exit(0);
        if (ready < 0) {
            if (errno == EINTR)
                continue;
            _exit(0);
        }

        if (watched[1].revents) {
            signalfd_siginfo info;
            while (read(childEnds, &info, sizeof info) == sizeof info) {
            }
            int status = 0;
            for (pid_t pid; (pid = waitpid(-1, &status, WNOHANG)) > 0;) {
                const auto it = running.find(pid);
                if (it == running.end())
                    continue;
                if (it->second >= 0) {
                    SendInt(it->second, status);
                    close(it->second);
                }
                running.erase(it);
            }
        }

        // A launcher that went away (ctest's time-out kills it) takes its test with it.
        for (size_t i = 2; i < watched.size(); ++i) {
            if (!watched[i].revents)
                continue;
            for (auto& [pid, connection] : running)
                if (connection == watched[i].fd) {
                    kill(-pid, SIGKILL);
                    kill(pid, SIGKILL);
                    close(connection);
                    connection = -1;
                }
        }

        if (!(watched[0].revents & POLLIN))
            continue;
        const int connection = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection < 0)
            continue;
        // The launcher sends its request as soon as it is connected; one that does not is not waited for.
        const timeval wait{5, 0};
        setsockopt(connection, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
        Request request;
        if (!Receive(connection, request)) {
            close(connection);
            continue;
        }
        if (!fit || request.args.empty()) {
            SendInt(connection, 0);
            close(connection);
            CloseAll(request);
            continue;
        }
        const pid_t child = fork();
        if (child == 0) {
            // The test run: the launcher's standard streams, the childEnds as a fresh process has
            // them, none of the zygote's sockets, and a group of its own for whatever it starts.
            setpgid(0, 0);
            for (int i = 0; i < 3; ++i)
                dup2(request.fds[i], i);
            CloseAll(request);
            close(listener);
            close(childEnds);
            close(connection);
            for (const auto& [pid, other] : running)
                if (other >= 0)
                    close(other);
            signal(SIGCHLD, SIG_DFL);
            sigprocmask(SIG_SETMASK, &before, nullptr);
            return request.args;
        }
        CloseAll(request);
        if (child > 0)
            setpgid(child, child);   // the child does the same: whichever comes first
        if (child < 0 || !SendInt(connection, child)) {
            if (child > 0)
                kill(child, SIGKILL);
            if (child < 0)
                SendInt(connection, 0);
            close(connection);
            continue;
        }
        running[child] = connection;
    }
}
