#pragma once
// What the test launcher and a test program serving as its zygote share: where the zygote listens
// and what one request holds.
//
// A sanitized test program spends about a fifth of a second starting (loading, relocating, the
// sanitizers' set-up, every static registration), more than most of its tests run. CI starts one
// per test, thousands of times. So the launcher that ctest runs asks a waiting, already started copy
// of the program (the zygote) to fork a child for the test; the child runs the test as a fresh
// process would, from main on, with its own configuration folder, its own QApplication and the
// leak check at its exit. The zygote serves the launchers of one program file, one working folder
// and one environment only, so that a child sees exactly what a process started there would.
//
// A request is one SOCK_SEQPACKET message: the test run's arguments (argv[0] first), each ending
// in a NUL, with the launcher's standard input, output and error attached (SCM_RIGHTS). The zygote
// answers with the child's pid (0: "run it yourself"), and when the child has ended, with its wait
// status; each an int32.

#include <sys/socket.h>
#include <sys/un.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string>

namespace zygote {

// The argument that makes a test program a zygote: "--kobu-zygote=<name>".
constexpr char kArgument[] = "--kobu-zygote=";
// A zygote with nothing to do ends after this long.
constexpr int kIdleMilliseconds = 10000;
// The longest request: the arguments of a test run.
constexpr size_t kMaxRequest = 64 * 1024;

// The zygote's socket address in the abstract namespace: nothing to remove when it ends.
inline socklen_t Address(const std::string& name, sockaddr_un& address)
{
    std::memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    const size_t length = std::min(name.size(), sizeof address.sun_path - 1);
    std::memcpy(address.sun_path + 1, name.data(), length);
    return static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + length);
}

} // namespace zygote
