/*
 * Copies two luma rows and interleaves their shared chroma rows, sixteen pairs at a time where
 * SSE2 is built in and singly for the rest.
 */
#include "codecs/Yuv420ToNv12Kernel.h"

#include <cstring>

#if defined(__x86_64__) || (defined(__i386__) && defined(__SSE2__))
#include <emmintrin.h>
#define KOBU_YUV420_NV12_SSE2 1
#endif

void ConvertYuv420RowPair(const uint8_t* y0In, const uint8_t* y1In, const uint8_t* u, const uint8_t* v, uint8_t* y0,
                          uint8_t* y1, uint8_t* uv, int width)
{
    // Tested before the cast to size_t, where a negative width would become a huge copy length.
    if (width <= 0)
        return;
    std::memcpy(y0, y0In, size_t(width));
    std::memcpy(y1, y1In, size_t(width));
    const int pairs = width / 2;
    int i = 0;
#ifdef KOBU_YUV420_NV12_SSE2
    // Each step covers 32 pixels; width 1910 has 955 pairs, so 59 steps leave 11 to the loop
    // below.
    for (; i + 16 <= pairs; i += 16) {
        const __m128i us = _mm_loadu_si128(reinterpret_cast<const __m128i*>(u + i));
        const __m128i vs = _mm_loadu_si128(reinterpret_cast<const __m128i*>(v + i));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(uv + 2 * i), _mm_unpacklo_epi8(us, vs));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(uv + 2 * i + 16), _mm_unpackhi_epi8(us, vs));
    }
#endif
    for (; i < pairs; ++i) {
        uv[2 * i] = u[i];
        uv[2 * i + 1] = v[i];
    }
}
