#include "codecs/Yuv420ToYuy2Kernel.h"

#if defined(__x86_64__) || (defined(__i386__) && defined(__SSE2__))
#include <emmintrin.h>
#define KOBU_YUY2_SSE2 1
#endif

namespace {

inline uint8_t Average(int a, int b) { return uint8_t((a + b + 1) >> 1); }

// Three parts of near, one of far, rounded as the vector code rounds.
inline uint8_t Weigh(uint8_t near, uint8_t far) { return Average(near, Average(near, far)); }

void Row(const uint8_t* y, const uint8_t* u, const uint8_t* uFar, const uint8_t* v, const uint8_t* vFar, uint8_t* out,
         int width)
{
    int x = 0;
#ifdef KOBU_YUY2_SSE2
    for (; x + 16 <= width; x += 16) {
        const __m128i luma = _mm_loadu_si128(reinterpret_cast<const __m128i*>(y + x));
        const __m128i un = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(u + x / 2));
        const __m128i uf = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(uFar + x / 2));
        const __m128i vn = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(v + x / 2));
        const __m128i vf = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(vFar + x / 2));
        const __m128i cu = _mm_avg_epu8(un, _mm_avg_epu8(un, uf));
        const __m128i cv = _mm_avg_epu8(vn, _mm_avg_epu8(vn, vf));
        const __m128i chroma = _mm_unpacklo_epi8(cu, cv);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 2 * x), _mm_unpacklo_epi8(luma, chroma));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 2 * x + 16), _mm_unpackhi_epi8(luma, chroma));
    }
#endif
    for (; x + 1 < width; x += 2) {
        uint8_t* p = out + 2 * x;
        p[0] = y[x];
        p[1] = Weigh(u[x / 2], uFar[x / 2]);
        p[2] = y[x + 1];
        p[3] = Weigh(v[x / 2], vFar[x / 2]);
    }
}

} // namespace

void ConvertYuv420ToYuy2(const uint8_t* const planes[3], const int strides[3], uint8_t* dst, long dstStride, int width,
                         int height)
{
    const int chromaRows = height / 2;
    for (int r = 0; r < height; ++r) {
        // Chroma sits between its two luma rows: the row above leans on the chroma row before,
        // the row below on the one after; the picture's edges repeat their own.
        const int near = r / 2;
        int far = r % 2 ? near + 1 : near - 1;
        if (far < 0 || far >= chromaRows)
            far = near;
        Row(planes[0] + long(r) * strides[0], planes[1] + long(near) * strides[1], planes[1] + long(far) * strides[1],
            planes[2] + long(near) * strides[2], planes[2] + long(far) * strides[2], dst + r * dstStride, width);
    }
}
