// A shared library that faults when asked: the crash handling's tests load it from a folder and
// under a file name with blanks.

namespace {
int* volatile g_nowhere = nullptr;
}

extern "C" __attribute__((visibility("default"), noinline)) void KobuCrashProbe()
{
    *g_nowhere = 1;
}
