/*
 * Describes the host from uname, with a fallback when the call fails.
 */
#include "win32/HostSystem.h"

#include <sys/utsname.h>

std::string KobuHostSystemText()
{
    struct utsname u{};
    if (uname(&u) != 0)
        return "Linux";
    return std::string(u.sysname) + " " + u.release + " (" + u.machine + ")";
}

int KobuHostSystemBits()
{
    struct utsname u{};
    if (uname(&u) != 0)
        return KobuProgramBits();
    const std::string machine = u.machine;
    // s390x is 64-bit although, unlike aarch64, its name lacks "64".
    return machine.find("64") != std::string::npos || machine == "s390x" ? 64 : 32;
}
