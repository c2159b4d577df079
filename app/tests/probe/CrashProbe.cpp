// A shared library that faults when asked: the crash handling's tests load it from a folder and
// under a file name with blanks.

namespace {
int* volatile g_nowhere = nullptr;
}

// The fault is the point: the undefined-behaviour checks must not report it first.
extern "C" __attribute__((visibility("default"), noinline, no_sanitize("undefined"))) void KobuCrashProbe()
{
    *g_nowhere = 1;
}
