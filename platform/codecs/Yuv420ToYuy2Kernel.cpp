#include "codecs/Yuv420ToYuy2Kernel.h"

#include <algorithm>

#if defined(__x86_64__) || (defined(__i386__) && defined(__SSE2__))
#include <immintrin.h>
#define KOBU_YUY2_SSE2 1
#endif

namespace {

// The bicubic weights in 4096ths of the chroma rows 0.25, 0.75, 1.25 and 1.75 rows away: a
// chroma row sits between its two luma rows.
constexpr int kTap[4] = {3571, 986, -346, -115};

struct Taps {
    const uint8_t* row[4];  // nearest first
};

inline uint8_t Weigh(const Taps& t, int x)
{
    const int sum = kTap[0] * t.row[0][x] + kTap[1] * t.row[1][x] + kTap[2] * t.row[2][x] + kTap[3] * t.row[3][x];
    return uint8_t(std::clamp((sum + 2048) >> 12, 0, 255));
}

#ifdef KOBU_YUY2_SSE2
// Eight chroma values of one plane.
inline __m128i Weigh8(const Taps& t, int x)
{
    const __m128i zero = _mm_setzero_si128();
    auto load = [&](int i) {
        return _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(t.row[i] + x)), zero);
    };
    const __m128i a = load(0), b = load(1), c = load(2), d = load(3);
    const __m128i w01 = _mm_set1_epi32(int(uint16_t(kTap[0])) | int(uint32_t(uint16_t(kTap[1])) << 16));
    const __m128i w23 = _mm_set1_epi32(int(uint16_t(kTap[2])) | int(uint32_t(uint16_t(kTap[3])) << 16));
    const __m128i round = _mm_set1_epi32(2048);
    const __m128i lo = _mm_srai_epi32(_mm_add_epi32(_mm_add_epi32(_mm_madd_epi16(_mm_unpacklo_epi16(a, b), w01),
                                                                  _mm_madd_epi16(_mm_unpacklo_epi16(c, d), w23)),
                                                    round),
                                      12);
    const __m128i hi = _mm_srai_epi32(_mm_add_epi32(_mm_add_epi32(_mm_madd_epi16(_mm_unpackhi_epi16(a, b), w01),
                                                                  _mm_madd_epi16(_mm_unpackhi_epi16(c, d), w23)),
                                                    round),
                                      12);
    const __m128i words = _mm_packs_epi32(lo, hi);
    return _mm_packus_epi16(words, words);
}
#endif

#ifdef KOBU_YUY2_SSE2
__attribute__((target("avx2"))) inline __m256i Widen16(const uint8_t* p)
{
    return _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
}

// Sixteen chroma values of one plane with the same arithmetic as Weigh8.
__attribute__((target("avx2"))) inline __m128i Weigh16(const Taps& t, int x)
{
    const __m256i a = Widen16(t.row[0] + x), b = Widen16(t.row[1] + x);
    const __m256i c = Widen16(t.row[2] + x), d = Widen16(t.row[3] + x);
    const __m256i w01 = _mm256_set1_epi32(int(uint16_t(kTap[0])) | int(uint32_t(uint16_t(kTap[1])) << 16));
    const __m256i w23 = _mm256_set1_epi32(int(uint16_t(kTap[2])) | int(uint32_t(uint16_t(kTap[3])) << 16));
    const __m256i round = _mm256_set1_epi32(2048);
    const __m256i lo = _mm256_srai_epi32(
        _mm256_add_epi32(_mm256_add_epi32(_mm256_madd_epi16(_mm256_unpacklo_epi16(a, b), w01),
                                          _mm256_madd_epi16(_mm256_unpacklo_epi16(c, d), w23)),
                         round),
        12);
    const __m256i hi = _mm256_srai_epi32(
        _mm256_add_epi32(_mm256_add_epi32(_mm256_madd_epi16(_mm256_unpackhi_epi16(a, b), w01),
                                          _mm256_madd_epi16(_mm256_unpackhi_epi16(c, d), w23)),
                         round),
        12);
    // The packs work within each 128-bit lane, so the values come out in order per lane.
    const __m256i words = _mm256_packs_epi32(lo, hi);
    const __m256i bytes = _mm256_packus_epi16(words, words);
    return _mm256_castsi256_si128(_mm256_permute4x64_epi64(bytes, 0x08));
}

// Each tap as 64 times a high part plus a low part, both of which fit a signed byte: the byte
// multiplies then give the filter's sum as 64 * high + low with no lane passing 16 bits (at most
// 255 * (55 + 15) for high, 255 * 128 for low), and (sum + 2048) >> 12, taken on the parts, is
// (high + (low >> 6) + 32) >> 6 exactly.
constexpr int kHigh[4] = {55, 15, -6, -2};
constexpr int kLow[4] = {51, 26, 38, 13};
static_assert(64 * kHigh[0] + kLow[0] == kTap[0] && 64 * kHigh[1] + kLow[1] == kTap[1] &&
              64 * kHigh[2] + kLow[2] == kTap[2] && 64 * kHigh[3] + kLow[3] == kTap[3]);
static_assert(255 * (kLow[0] + kLow[1] + kLow[2] + kLow[3]) <= 32767 && 255 * (kHigh[0] + kHigh[1]) <= 32767);

constexpr short BytePair(int first, int second) { return short(uint16_t(uint8_t(first) | uint8_t(second) << 8)); }

__attribute__((target("avx2"))) inline __m256i Parts(__m256i ab, __m256i cd)
{
    const __m256i high = _mm256_add_epi16(_mm256_maddubs_epi16(ab, _mm256_set1_epi16(BytePair(kHigh[0], kHigh[1]))),
                                          _mm256_maddubs_epi16(cd, _mm256_set1_epi16(BytePair(kHigh[2], kHigh[3]))));
    const __m256i low = _mm256_add_epi16(_mm256_maddubs_epi16(ab, _mm256_set1_epi16(BytePair(kLow[0], kLow[1]))),
                                         _mm256_maddubs_epi16(cd, _mm256_set1_epi16(BytePair(kLow[2], kLow[3]))));
    return _mm256_srai_epi16(
        _mm256_add_epi16(_mm256_add_epi16(high, _mm256_srai_epi16(low, 6)), _mm256_set1_epi16(32)), 6);
}

__attribute__((target("avx2"))) inline __m256i Load32(const uint8_t* p)
{
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

// Thirty-two chroma values of one plane, in order, with the arithmetic of Weigh.
__attribute__((target("avx2"))) inline __m256i Weigh32(const Taps& t, int x)
{
    const __m256i a = Load32(t.row[0] + x), b = Load32(t.row[1] + x);
    const __m256i c = Load32(t.row[2] + x), d = Load32(t.row[3] + x);
    // Within each 128-bit lane: the unpacks split it in halves and the pack joins them again.
    return _mm256_packus_epi16(Parts(_mm256_unpacklo_epi8(a, b), _mm256_unpacklo_epi8(c, d)),
                               Parts(_mm256_unpackhi_epi8(a, b), _mm256_unpackhi_epi8(c, d)));
}

// Sixteen pixels of YUY2 from their luma and their eight U and eight V values (low halves).
inline void Store16(const uint8_t* y, __m128i cu, __m128i cv, uint8_t* out)
{
    const __m128i chroma = _mm_unpacklo_epi8(cu, cv);
    const __m128i luma = _mm_loadu_si128(reinterpret_cast<const __m128i*>(y));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_unpacklo_epi8(luma, chroma));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16), _mm_unpackhi_epi8(luma, chroma));
}

// Sixty-four pixels a step, then thirty-two; returns where the rest of the row begins.
__attribute__((target("avx2"))) int Avx2Row(const uint8_t* y, const Taps& u, const Taps& v, uint8_t* out, int width)
{
    int x = 0;
    for (; x + 64 <= width; x += 64) {
        const __m256i cu = Weigh32(u, x / 2), cv = Weigh32(v, x / 2);
        const __m128i u0 = _mm256_castsi256_si128(cu), u1 = _mm256_extracti128_si256(cu, 1);
        const __m128i v0 = _mm256_castsi256_si128(cv), v1 = _mm256_extracti128_si256(cv, 1);
        Store16(y + x, u0, v0, out + 2 * x);
        Store16(y + x + 16, _mm_srli_si128(u0, 8), _mm_srli_si128(v0, 8), out + 2 * x + 32);
        Store16(y + x + 32, u1, v1, out + 2 * x + 64);
        Store16(y + x + 48, _mm_srli_si128(u1, 8), _mm_srli_si128(v1, 8), out + 2 * x + 96);
    }
    for (; x + 32 <= width; x += 32) {
        const __m128i cu = Weigh16(u, x / 2), cv = Weigh16(v, x / 2);
        const __m128i chroma0 = _mm_unpacklo_epi8(cu, cv), chroma1 = _mm_unpackhi_epi8(cu, cv);
        const __m128i luma0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(y + x));
        const __m128i luma1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(y + x + 16));
        __m128i* o = reinterpret_cast<__m128i*>(out + 2 * x);
        _mm_storeu_si128(o, _mm_unpacklo_epi8(luma0, chroma0));
        _mm_storeu_si128(o + 1, _mm_unpackhi_epi8(luma0, chroma0));
        _mm_storeu_si128(o + 2, _mm_unpacklo_epi8(luma1, chroma1));
        _mm_storeu_si128(o + 3, _mm_unpackhi_epi8(luma1, chroma1));
    }
    return x;
}

bool HasAvx2()
{
    static const bool has = __builtin_cpu_supports("avx2");
    return has;
}
#endif

void Row(const uint8_t* y, const Taps& u, const Taps& v, uint8_t* out, int width)
{
    int x = 0;
#ifdef KOBU_YUY2_SSE2
    if (HasAvx2())
        x = Avx2Row(y, u, v, out, width);
    for (; x + 16 <= width; x += 16) {
        const __m128i luma = _mm_loadu_si128(reinterpret_cast<const __m128i*>(y + x));
        const __m128i chroma = _mm_unpacklo_epi8(Weigh8(u, x / 2), Weigh8(v, x / 2));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 2 * x), _mm_unpacklo_epi8(luma, chroma));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 2 * x + 16), _mm_unpackhi_epi8(luma, chroma));
    }
#endif
    for (; x + 1 < width; x += 2) {
        uint8_t* p = out + 2 * x;
        p[0] = y[x];
        p[1] = Weigh(u, x / 2);
        p[2] = y[x + 1];
        p[3] = Weigh(v, x / 2);
    }
}

} // namespace

void ConvertYuv420ToYuy2(const uint8_t* const planes[3], const int strides[3], uint8_t* dst, long dstStride, int width,
                         int height)
{
    ConvertYuv420ToYuy2Rows(planes, strides, dst, dstStride, width, height, 0, height);
}

void ConvertYuv420ToYuy2Rows(const uint8_t* const planes[3], const int strides[3], uint8_t* dst, long dstStride,
                             int width, int height, int first, int end)
{
    const int chromaRows = height / 2;
    for (int r = std::max(first, 0); r < std::min(end, height); ++r) {
        // The upper luma row of a pair leans towards the chroma row above, the lower one towards
        // the row below; the picture's edges repeat their own.
        const int near = r / 2, toward = r % 2 ? 1 : -1;
        const int index[4] = {near, near + toward, near - toward, near + 2 * toward};
        Taps u{}, v{};
        for (int i = 0; i < 4; ++i) {
            const long k = std::clamp(index[i], 0, chromaRows - 1);
            u.row[i] = planes[1] + k * strides[1];
            v.row[i] = planes[2] + k * strides[2];
        }
        Row(planes[0] + long(r) * strides[0], u, v, dst + r * dstStride, width);
    }
}
