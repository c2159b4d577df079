/*
 * Asks the processor for its widest usable vector level once and keeps the answer for later calls.
 */
#include "codecs/SimdLevel.h"

KobuSimdLevel KobuProcessorSimdLevel()
{
#if defined(__x86_64__) || defined(__i386__)
    static const KobuSimdLevel level = [] {
        // The AVX-512 kernel is built for both extensions, so one alone is not enough.
        if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw"))
            return KobuSimdLevel::Avx512;
        if (__builtin_cpu_supports("avx2"))
            return KobuSimdLevel::Avx2;
        return __builtin_cpu_supports("ssse3") ? KobuSimdLevel::Ssse3 : KobuSimdLevel::None;
    }();
    return level;
#else
    return KobuSimdLevel::None;
#endif
}
