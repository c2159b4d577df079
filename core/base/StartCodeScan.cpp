/*
 * Tests sixteen positions at once for two zero bytes and checks the third byte only there; a byte
 * loop takes the last positions, or all of them without SSE2.
 */
#include "core/base/StartCodeScan.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

const BYTE* FindStartCodePrefix(const BYTE* from, const BYTE* end)
{
    const BYTE* p = from;
    if (!p || end - p < 3)
        return nullptr;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    // Sixteen candidate positions need the bytes up to p[17].
    while (end - p >= 18) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 1));
        // Bit i is set when p[i] and p[i + 1] are both zero. Bytes 00 00 00 01 set bits 0 and 1,
        // and bit 1 is the match.
        unsigned pairs = unsigned(_mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(a, zero), _mm_cmpeq_epi8(b, zero))));
        while (pairs) {
            const int i = __builtin_ctz(pairs);
            if (p[i + 2] == 1)
                return p + i;
            pairs &= pairs - 1;
        }
        p += 16;
    }
#endif
    for (; end - p >= 3; ++p)
        if (p[0] == 0 && p[1] == 0 && p[2] == 1)
            return p;
    return nullptr;
}
