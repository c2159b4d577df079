/*
 * Counts the processors the calling thread may run on, first with a fixed-size set, then with
 * allocated sets that double in size until the kernel accepts one.
 */
#include "win32/ProcessorAffinity.h"

#include <sched.h>
#include <unistd.h>

#include <algorithm>

int KobuAffinityProcessorCount()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof set, &set) == 0)
        return std::max(1, CPU_COUNT(&set));
    // More processors than a cpu_set_t holds: ask with a set large enough.
    const long configured = std::max(1L, ::sysconf(_SC_NPROCESSORS_CONF));
    // With 4096 configured processors the limit is 18432, so sizes 2048, 4096, 8192 and 16384 are
    // tried.
    for (size_t count = 2048; count <= size_t(configured) * 4 + 2048; count *= 2) {
        cpu_set_t* big = CPU_ALLOC(count);
        if (!big)
            break;
        const size_t size = CPU_ALLOC_SIZE(count);
        CPU_ZERO_S(size, big);
        const bool ok = ::sched_getaffinity(0, size, big) == 0;
        const int n = ok ? CPU_COUNT_S(size, big) : 0;
        CPU_FREE(big);
        if (ok)
            return std::max(1, n);
    }
    return 1;
}
