// A child program for the process tests: it is given handle values on its command line and uses
// them as the system's helper programs do.
//
//   map <mapping> <event1> <event2> <event3> <go> <notInherited> <parent>
//       maps the mapping, writes into it, sets the three events, waits for go, exits with 7
//   sleep        waits forever
//   cwd <folder> exits 0 when its working folder is the given one, else 1
//   exit <code>  exits with the code

#include "win32/Kernel.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

namespace {

HANDLE Arg(const char* s) { return reinterpret_cast<HANDLE>(static_cast<intptr_t>(std::strtoll(s, nullptr, 10))); }

int Map(int argc, char** argv)
{
    if (argc < 9)
        return 1;
    auto* view = static_cast<char*>(MapViewOfFile(Arg(argv[2]), FILE_MAP_ALL_ACCESS, 0, 0, 0));
    if (!view)
        return 2;
    std::strcpy(view, "hello from the child");
    view[100] = SetEvent(Arg(argv[7])) ? 'y' : 'n'; // a handle that was not inheritable
    DWORD parentCode = 0;
    view[101] = GetExitCodeProcess(Arg(argv[8]), &parentCode) && parentCode == STILL_ACTIVE ? 'y' : 'n';
    for (int i = 3; i <= 5; ++i)
        if (!SetEvent(Arg(argv[i])))
            return 3;
    if (WaitForSingleObject(Arg(argv[6]), 10000) != WAIT_OBJECT_0)
        return 4;
    UnmapViewOfFile(view);
    return 7;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2)
        return 100;
    const std::string mode = argv[1];
    if (mode == "map")
        return Map(argc, argv);
    if (mode == "sleep") {
        for (;;)
            Sleep(1000);
    }
    if (mode == "cwd" && argc >= 3) {
        char here[4096];
        return getcwd(here, sizeof here) && std::strcmp(here, argv[2]) == 0 ? 0 : 1;
    }
    if (mode == "exit" && argc >= 3)
        ExitProcess(static_cast<UINT>(std::strtoul(argv[2], nullptr, 10)));
    return 101;
}
