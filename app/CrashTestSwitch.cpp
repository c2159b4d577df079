/*
 * Raises a chosen fault on request, so that the crash handling can be tried on a real one. The
 * value of an environment variable picks the branch, and an unset, empty or unknown value returns
 * without effect.
 */
#include "app/CrashTestSwitch.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Read through a volatile, so the compiler cannot see the null and turn the write into a trap.
int* volatile g_nowhere = nullptr;
void (*volatile g_jump)() = nullptr;

[[gnu::noinline]] void FaultHere() { *g_nowhere = 1; }

} // namespace

void RunCrashTestSwitch()
{
    const char* request = std::getenv("KOBU_TEST_CRASH");
    if (!request || !*request)
        return;
    if (std::strcmp(request, "program") == 0) {
        FaultHere();
        return;
    }
    if (std::strcmp(request, "nowhere") == 0) {
        g_jump();
        return;
    }
    constexpr char kLibrary[] = "library:";
    // The length leaves out the terminator, so only the 8-character prefix is compared and the
    // library's path starts at offset 8.
    if (std::strncmp(request, kLibrary, sizeof kLibrary - 1) == 0) {
        void* library = dlopen(request + sizeof kLibrary - 1, RTLD_NOW | RTLD_LOCAL);
        if (!library) {
            // A library that does not load is reported on stderr and causes no fault.
            std::fprintf(stderr, "kobuplayer: crash test library not loaded: %s\n", dlerror());
            return;
        }
        if (auto probe = reinterpret_cast<void (*)()>(dlsym(library, "KobuCrashProbe")))
            probe();
    }
}
