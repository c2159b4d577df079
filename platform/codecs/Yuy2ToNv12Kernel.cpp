/*
 * Splits two packed YUY2 rows into two luma rows and one row of averaged chroma. Three loops share
 * the row: AVX2, then SSE2, then plain code, each starting at the pixel where the one before
 * stopped. They use the same rounding, so the result does not depend on the processor level passed
 * in.
 */
#include "codecs/Yuy2ToNv12Kernel.h"

#if defined(__x86_64__) || (defined(__i386__) && defined(__SSE2__))
#include <immintrin.h>
#define KOBU_YUY2_NV12_SIMD 1
#endif

namespace {

#ifdef KOBU_YUY2_NV12_SIMD
__attribute__((target("avx2"))) inline __m256i Load32(const uint8_t* p)
{
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

// The packs join within each 128-bit lane; the permute puts the quarters back in order.
__attribute__((target("avx2"))) inline __m256i Join(__m256i a, __m256i b)
{
    // 0xD8 selects the 64-bit quarters 0, 2, 1, 3, because the pack leaves them as a-low, b-low,
    // a-high, b-high.
    return _mm256_permute4x64_epi64(_mm256_packus_epi16(a, b), 0xD8);
}

// Thirty-two pixels a step; returns where the rest of the row begins.
__attribute__((target("avx2"))) int Avx2Pixels(const uint8_t* s0, const uint8_t* s1, uint8_t* y0, uint8_t* y1,
                                                uint8_t* uv, int width)
{
    // YUY2 bytes run Y, U, Y, V, so each little-endian 16-bit word has luma in its low byte and
    // chroma in its high byte.
    const __m256i lowBytes = _mm256_set1_epi16(0x00FF);
    int x = 0;
    // A step reads 64 bytes of each source row and writes 32 to each output, so it runs only while
    // 32 whole pixels remain.
    for (; x + 32 <= width; x += 32) {
        const __m256i a0 = Load32(s0 + 2 * x), a1 = Load32(s0 + 2 * x + 32);
        const __m256i b0 = Load32(s1 + 2 * x), b1 = Load32(s1 + 2 * x + 32);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(y0 + x),
                            Join(_mm256_and_si256(a0, lowBytes), _mm256_and_si256(a1, lowBytes)));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(y1 + x),
                            Join(_mm256_and_si256(b0, lowBytes), _mm256_and_si256(b1, lowBytes)));
        // The average also mixes the luma bytes, but the shift by 8 drops them and keeps chroma.
        // It rounds halves up, as the plain loop does.
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(uv + x),
                            Join(_mm256_srli_epi16(_mm256_avg_epu8(a0, b0), 8),
                                 _mm256_srli_epi16(_mm256_avg_epu8(a1, b1), 8)));
    }
    return x;
}

// Sixteen pixels a step.
int Sse2Pixels(const uint8_t* s0, const uint8_t* s1, uint8_t* y0, uint8_t* y1, uint8_t* uv, int first, int width)
{
    const __m128i lowBytes = _mm_set1_epi16(0x00FF);
    auto load = [](const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); };
    int x = first;
    for (; x + 16 <= width; x += 16) {
        const __m128i a0 = load(s0 + 2 * x), a1 = load(s0 + 2 * x + 16);
        const __m128i b0 = load(s1 + 2 * x), b1 = load(s1 + 2 * x + 16);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(y0 + x),
                         _mm_packus_epi16(_mm_and_si128(a0, lowBytes), _mm_and_si128(a1, lowBytes)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(y1 + x),
                         _mm_packus_epi16(_mm_and_si128(b0, lowBytes), _mm_and_si128(b1, lowBytes)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(uv + x),
                         _mm_packus_epi16(_mm_srli_epi16(_mm_avg_epu8(a0, b0), 8),
                                          _mm_srli_epi16(_mm_avg_epu8(a1, b1), 8)));
    }
    return x;
}
#endif

} // namespace

void ConvertYuy2RowPair(const uint8_t* s0, const uint8_t* s1, uint8_t* y0, uint8_t* y1, uint8_t* uv, int width,
                        KobuSimdLevel simd)
{
    int x = 0;
#ifdef KOBU_YUY2_NV12_SIMD
    if (simd >= KobuSimdLevel::Avx2)
        x = Avx2Pixels(s0, s1, y0, y1, uv, width);
    // Also takes what AVX2 left: at width 1910 AVX2 stops at 1888, this loop at 1904, and the
    // plain loop does the last 6 pixels.
    if (simd >= KobuSimdLevel::Ssse3)
        x = Sse2Pixels(s0, s1, y0, y1, uv, x, width);
#else
    (void)simd;
#endif
    for (; x + 1 < width; x += 2) {
        y0[x] = s0[2 * x];
        y0[x + 1] = s0[2 * x + 2];
        y1[x] = s1[2 * x];
        y1[x + 1] = s1[2 * x + 2];
        // The added 1 rounds halves up: 100 and 103 give 204 >> 1 = 102.
        uv[x] = uint8_t((s0[2 * x + 1] + s1[2 * x + 1] + 1) >> 1);
        uv[x + 1] = uint8_t((s0[2 * x + 3] + s1[2 * x + 3] + 1) >> 1);
    }
}
