/*
 * Turns pairs of RGB32 rows into NV12 with a scalar kernel and, on x86, SSSE3, AVX2 and AVX-512
 * kernels that use the same fixed-point steps and give the same bytes. A frame is cut into row
 * pairs, and each pair passes through the kernels from the widest allowed down to the scalar one.
 * A vector kernel returns the first pixel it did not convert, and the next kernel goes on from
 * there. A change to a weight, bias, shift or rounding must reach every kernel, or the picture
 * would differ between processors and along the right edge.
 */
#include "codecs/RGBtoNV12Kernel.h"

#include "codecs/SimdLevel.h"

#include <algorithm>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
// Defined on x86 alone; elsewhere ConvertRgbRowPair runs just the scalar code.
#define KOBU_NV12_SIMD 1
#endif

// Weights are scaled by 32768. The luma weights add up to 28147, which is 219/255 of that scale.
// The chroma weights are doubled (2 x 0.439 x 32768 is about 28770) and each chroma row adds up to
// 0, so a grey block gives 128 for both U and V.
const RgbNv12Matrix kRgbNv12Bt601 = {8421, 16515, 3211, -9699, -19071, 28770, 28770, -24117, -4653};
const RgbNv12Matrix kRgbNv12Bt709 = {5997, 20120, 2032, -6619, -22151, 28770, 28770, -26149, -2621};

namespace {

// What a rounding high multiply of 16-bit values gives.
inline int32_t MulHigh(int32_t a, int32_t k)
{
    // Adding half before the arithmetic shift rounds negative products to nearest as well: 1020 x
    // -4653 is -144.84 in this scale and gives -145. The mulhrs instructions round the same way,
    // which keeps the kernels equal.
    return (a * k + 16384) >> 15;
}

inline uint8_t Clip(int32_t v)
{
    // Matches the unsigned saturation of the packus instructions in the vector kernels.
    return static_cast<uint8_t>(std::clamp(v, 0, 255));
}

inline uint8_t Luma(const uint8_t* p, const RgbNv12Matrix& m)
{
    // Scaling by 64 keeps six fraction bits through the sum. 1056 is 16 x 64 for the black level
    // plus 32 for rounding: black gives 1056 >> 6 = 16, and BT.601 white gives 4194 + 8225 + 1599
    // + 1056 = 15074, which shifts down to 235.
    return Clip((MulHigh(64 * p[2], m.kR) + MulHigh(64 * p[1], m.kG) + MulHigh(64 * p[0], m.kB) + 1056) >> 6);
}

// Converts from first to the end of the row, two pixels at a time. first must be even, since x
// also places the U, V pair; the vector kernels keep to this by stepping in multiples of eight. An
// odd last column is left unwritten.
void ScalarBlocks(const uint8_t* s0, const uint8_t* s1, uint8_t* y0, uint8_t* y1, uint8_t* uv, int first, int width,
                  const RgbNv12Matrix& m)
{
    for (int x = first; x + 1 < width; x += 2) {
        const uint8_t* a = s0 + 4 * x;
        const uint8_t* b = s1 + 4 * x;
        y0[x] = Luma(a, m);
        y0[x + 1] = Luma(a + 4, m);
        y1[x] = Luma(b, m);
        y1[x + 1] = Luma(b + 4, m);
        // Sums of four, at most 1020, are weighted as they are, so no precision is lost to
        // averaging first.
        const int32_t sb = a[0] + a[4] + b[0] + b[4];
        const int32_t sg = a[1] + a[5] + b[1] + b[5];
        const int32_t sr = a[2] + a[6] + b[2] + b[6];
        // Four pixels times a doubled weight make eight times the chroma value, hence the shift by
        // 3; 1028 is 128 x 8 plus 4 for rounding. A pure blue BT.601 block has sb = 1020, which
        // gives 896 + 1028 = 1924 and U = 240.
        uv[x] = Clip((MulHigh(sr, m.uR) + MulHigh(sg, m.uG) + MulHigh(sb, m.uB) + 1028) >> 3);
        uv[x + 1] = Clip((MulHigh(sr, m.vR) + MulHigh(sg, m.vG) + MulHigh(sb, m.vB) + 1028) >> 3);
    }
}

#ifdef KOBU_NV12_SIMD
// One channel of eight pixels (two registers of four) as 16-bit lanes.
__attribute__((target("ssse3"))) inline __m128i Channel(__m128i p0, __m128i p1, int offset)
{
    // A shuffle index of -1 writes a zero byte, so each picked byte is widened to an unsigned
    // 16-bit lane. lo fills lanes 0 to 3 from p0 and hi fills lanes 4 to 7 from p1, so the OR
    // joins them without overlap.
    const __m128i lo = _mm_setr_epi8(static_cast<char>(offset), -1, static_cast<char>(offset + 4), -1,
                                     static_cast<char>(offset + 8), -1, static_cast<char>(offset + 12), -1, -1, -1, -1,
                                     -1, -1, -1, -1, -1);
    const __m128i hi = _mm_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, static_cast<char>(offset), -1,
                                     static_cast<char>(offset + 4), -1, static_cast<char>(offset + 8), -1,
                                     static_cast<char>(offset + 12), -1);
    return _mm_or_si128(_mm_shuffle_epi8(p0, lo), _mm_shuffle_epi8(p1, hi));
}

__attribute__((target("ssse3"))) inline __m128i LumaLanes(__m128i r, __m128i g, __m128i b, const RgbNv12Matrix& m)
{
    // The largest input is 255 << 6 = 16320, and the sum with its bias peaks near 15074, so the
    // wrapping 16-bit adds cannot overflow.
    const __m128i sum = _mm_add_epi16(_mm_add_epi16(_mm_mulhrs_epi16(_mm_slli_epi16(r, 6), _mm_set1_epi16(m.kR)),
                                                    _mm_mulhrs_epi16(_mm_slli_epi16(g, 6), _mm_set1_epi16(m.kG))),
                                      _mm_mulhrs_epi16(_mm_slli_epi16(b, 6), _mm_set1_epi16(m.kB)));
    return _mm_srai_epi16(_mm_add_epi16(sum, _mm_set1_epi16(1056)), 6);
}

__attribute__((target("ssse3"))) inline __m128i ChromaLanes(__m128i sr, __m128i sg, __m128i sb, int16_t kr, int16_t kg,
                                                            int16_t kb)
{
    // Block sums of at most 1020 go in unscaled, and the weighted total stays within about 900
    // either side of zero, well inside 16 bits.
    const __m128i sum = _mm_add_epi16(_mm_add_epi16(_mm_mulhrs_epi16(sr, _mm_set1_epi16(kr)),
                                                    _mm_mulhrs_epi16(sg, _mm_set1_epi16(kg))),
                                      _mm_mulhrs_epi16(sb, _mm_set1_epi16(kb)));
    return _mm_srai_epi16(_mm_add_epi16(sum, _mm_set1_epi16(1028)), 3);
}

// Takes eight pixels a step while eight remain and returns the first x not done. The loads need no
// alignment, and each store writes eight bytes, so the rows are not overrun.
__attribute__((target("ssse3"))) int SimdBlocks(const uint8_t* s0, const uint8_t* s1, uint8_t* y0, uint8_t* y1,
                                                 uint8_t* uv, int first, int width, const RgbNv12Matrix& m)
{
    int x = first;
    for (; x + 8 <= width; x += 8) {
        const __m128i a0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s0 + 4 * x));
        const __m128i a1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s0 + 4 * x + 16));
        const __m128i b0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s1 + 4 * x));
        const __m128i b1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s1 + 4 * x + 16));
        const __m128i ab = Channel(a0, a1, 0), ag = Channel(a0, a1, 1), ar = Channel(a0, a1, 2);
        const __m128i bb = Channel(b0, b1, 0), bg = Channel(b0, b1, 1), br = Channel(b0, b1, 2);
        // The pack leaves the first row's eight luma bytes in the low half and the second row's in
        // the high half, which the byte shift below brings down for its store.
        const __m128i luma = _mm_packus_epi16(LumaLanes(ar, ag, ab, m), LumaLanes(br, bg, bb, m));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(y0 + x), luma);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(y1 + x), _mm_srli_si128(luma, 8));
        // Sums of the four values of each 2 x 2 block, in the low four lanes.
        const __m128i sr = _mm_hadd_epi16(_mm_add_epi16(ar, br), _mm_setzero_si128());
        const __m128i sg = _mm_hadd_epi16(_mm_add_epi16(ag, bg), _mm_setzero_si128());
        const __m128i sb = _mm_hadd_epi16(_mm_add_epi16(ab, bb), _mm_setzero_si128());
        const __m128i u = ChromaLanes(sr, sg, sb, m.uR, m.uG, m.uB);
        const __m128i v = ChromaLanes(sr, sg, sb, m.vR, m.vG, m.vB);
        // Gives U0 V0 U1 V1 and so on. Only the low eight bytes of the following pack are stored;
        // its second operand is filler.
        const __m128i pairs = _mm_unpacklo_epi16(u, v);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(uv + x), _mm_packus_epi16(pairs, pairs));
    }
    return x;
}

// The same on sixteen pixels a step: each 128-bit lane takes eight pixels in order, as the SSSE3
// step does.
__attribute__((target("avx2"))) inline __m256i Channel256(__m256i p0, __m256i p1, int offset)
{
    const char o = static_cast<char>(offset);
    // The byte shuffle cannot cross a 128-bit lane, so both lanes carry the same pattern and the
    // pixel order depends on Load16.
    const __m256i lo = _mm256_setr_epi8(o, -1, char(o + 4), -1, char(o + 8), -1, char(o + 12), -1, -1, -1, -1, -1, -1,
                                        -1, -1, -1, o, -1, char(o + 4), -1, char(o + 8), -1, char(o + 12), -1, -1, -1, -1,
                                        -1, -1, -1, -1, -1);
    const __m256i hi = _mm256_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, o, -1, char(o + 4), -1, char(o + 8), -1,
                                        char(o + 12), -1, -1, -1, -1, -1, -1, -1, -1, -1, o, -1, char(o + 4), -1,
                                        char(o + 8), -1, char(o + 12), -1);
    return _mm256_or_si256(_mm256_shuffle_epi8(p0, lo), _mm256_shuffle_epi8(p1, hi));
}

// Serves luma with bias 1056 and shift 6, and chroma with 1028 and 3. The adds wrap, so callers
// must keep the sums within 16 bits.
__attribute__((target("avx2"))) inline __m256i Weighted256(__m256i r, __m256i g, __m256i b, int16_t kr, int16_t kg,
                                                           int16_t kb, int16_t bias, int shift)
{
    const __m256i sum = _mm256_add_epi16(_mm256_add_epi16(_mm256_mulhrs_epi16(r, _mm256_set1_epi16(kr)),
                                                          _mm256_mulhrs_epi16(g, _mm256_set1_epi16(kg))),
                                         _mm256_mulhrs_epi16(b, _mm256_set1_epi16(kb)));
    return _mm256_srai_epi16(_mm256_add_epi16(sum, _mm256_set1_epi16(bias)), shift);
}

// Pixels 0-3 and 8-11 in the first register, 4-7 and 12-15 in the second: each lane then holds
// eight pixels in order.
__attribute__((target("avx2"))) inline void Load16(const uint8_t* p, __m256i* first, __m256i* second)
{
    // a holds pixels 0 to 7 and b pixels 8 to 15; selector 0x20 joins their low halves and 0x31
    // their high halves.
    const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32));
    *first = _mm256_permute2x128_si256(a, b, 0x20);
    *second = _mm256_permute2x128_si256(a, b, 0x31);
}

__attribute__((target("avx2"))) inline __m256i Luma256(__m256i r, __m256i g, __m256i b, const RgbNv12Matrix& m)
{
    return Weighted256(_mm256_slli_epi16(r, 6), _mm256_slli_epi16(g, 6), _mm256_slli_epi16(b, 6), m.kR, m.kG, m.kB,
                       1056, 6);
}

// Starts at first so that it can follow the AVX-512 kernel, and leaves fewer than sixteen pixels
// to the narrower ones.
__attribute__((target("avx2"))) int Avx2Blocks(const uint8_t* s0, const uint8_t* s1, uint8_t* y0, uint8_t* y1,
                                                uint8_t* uv, int first, int width, const RgbNv12Matrix& m)
{
    int x = first;
    for (; x + 16 <= width; x += 16) {
        __m256i a0, a1, b0, b1;
        Load16(s0 + 4 * x, &a0, &a1);
        Load16(s1 + 4 * x, &b0, &b1);
        const __m256i ab = Channel256(a0, a1, 0), ag = Channel256(a0, a1, 1), ar = Channel256(a0, a1, 2);
        const __m256i bb = Channel256(b0, b1, 0), bg = Channel256(b0, b1, 1), br = Channel256(b0, b1, 2);
        // Per lane: the first row's eight then the second's; in order after the 64-bit shuffle.
        const __m256i rows =
            _mm256_permute4x64_epi64(_mm256_packus_epi16(Luma256(ar, ag, ab, m), Luma256(br, bg, bb, m)), 0xD8);
        // 0xD8 orders the quadwords 0, 2, 1, 3, which puts pixels 0-7 and 8-15 of the first row
        // side by side in the low half and the second row in the high half.
        _mm_storeu_si128(reinterpret_cast<__m128i*>(y0 + x), _mm256_castsi256_si128(rows));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(y1 + x), _mm256_extracti128_si256(rows, 1));
        // With a zero operand the horizontal add leaves four sums in the low words of each lane,
        // just where the unpack below reads them.
        const __m256i sr = _mm256_hadd_epi16(_mm256_add_epi16(ar, br), _mm256_setzero_si256());
        const __m256i sg = _mm256_hadd_epi16(_mm256_add_epi16(ag, bg), _mm256_setzero_si256());
        const __m256i sb = _mm256_hadd_epi16(_mm256_add_epi16(ab, bb), _mm256_setzero_si256());
        const __m256i u = Weighted256(sr, sg, sb, m.uR, m.uG, m.uB, 1028, 3);
        const __m256i v = Weighted256(sr, sg, sb, m.vR, m.vG, m.vB, 1028, 3);
        const __m256i pairs = _mm256_unpacklo_epi16(u, v);
        // Each lane holds its eight chroma bytes twice; the permutation brings one copy from each
        // lane into the low 128 bits.
        const __m256i bytes = _mm256_permute4x64_epi64(_mm256_packus_epi16(pairs, pairs), 0xD8);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(uv + x), _mm256_castsi256_si128(bytes));
    }
    return x;
}

// GCC 12's AVX-512 headers make their undefined vectors by self-initialisation, which the
// uninitialised-use warnings report on every call.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#define KOBU_AVX512 __attribute__((target("avx512f,avx512bw")))

KOBU_AVX512 inline __m512i Channel512(__m512i p0, __m512i p1, int offset)
{
    const char o = static_cast<char>(offset);
    // The 16-byte pattern of the SSSE3 kernel is repeated in all four lanes.
    const __m512i lo = _mm512_broadcast_i32x4(
        _mm_setr_epi8(o, -1, char(o + 4), -1, char(o + 8), -1, char(o + 12), -1, -1, -1, -1, -1, -1, -1, -1, -1));
    const __m512i hi = _mm512_broadcast_i32x4(
        _mm_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, o, -1, char(o + 4), -1, char(o + 8), -1, char(o + 12), -1));
    return _mm512_or_si512(_mm512_shuffle_epi8(p0, lo), _mm512_shuffle_epi8(p1, hi));
}

KOBU_AVX512 inline __m512i Weighted512(__m512i r, __m512i g, __m512i b, int16_t kr, int16_t kg, int16_t kb,
                                       int16_t bias, int shift)
{
    const __m512i sum = _mm512_add_epi16(_mm512_add_epi16(_mm512_mulhrs_epi16(r, _mm512_set1_epi16(kr)),
                                                          _mm512_mulhrs_epi16(g, _mm512_set1_epi16(kg))),
                                         _mm512_mulhrs_epi16(b, _mm512_set1_epi16(kb)));
    return _mm512_srai_epi16(_mm512_add_epi16(sum, _mm512_set1_epi16(bias)), shift);
}

// Thirty-two pixels laid out as Load16 lays out sixteen: lane i of the first register holds
// pixels 8i to 8i + 3, of the second 8i + 4 to 8i + 7.
KOBU_AVX512 inline void Load32(const uint8_t* p, __m512i* first, __m512i* second)
{
    // Each quadword is two pixels. Indices 0 to 7 pick from a and 8 to 15 from b, so 0, 1 are
    // pixels 0 to 3 and 8, 9 are pixels 16 to 19.
    const __m512i a = _mm512_loadu_si512(p);
    const __m512i b = _mm512_loadu_si512(p + 64);
    *first = _mm512_permutex2var_epi64(a, _mm512_setr_epi64(0, 1, 4, 5, 8, 9, 12, 13), b);
    *second = _mm512_permutex2var_epi64(a, _mm512_setr_epi64(2, 3, 6, 7, 10, 11, 14, 15), b);
}

// The sums of neighbouring lanes in the low four words of each 128-bit lane, as hadd with zero.
KOBU_AVX512 inline __m512i PairSums(__m512i words)
{
    // AVX-512BW has no horizontal add, so a multiply-add by 1 sums neighbours in 32 bits. Sums of
    // at most 1020 pass the signed pack unchanged.
    return _mm512_packs_epi32(_mm512_madd_epi16(words, _mm512_set1_epi16(1)), _mm512_setzero_si512());
}

KOBU_AVX512 inline __m512i Luma512(__m512i r, __m512i g, __m512i b, const RgbNv12Matrix& m)
{
    return Weighted512(_mm512_slli_epi16(r, 6), _mm512_slli_epi16(g, 6), _mm512_slli_epi16(b, 6), m.kR, m.kG, m.kB,
                       1056, 6);
}

// The AVX2 steps on thirty-two pixels a step.
KOBU_AVX512 int Avx512Blocks(const uint8_t* s0, const uint8_t* s1, uint8_t* y0, uint8_t* y1, uint8_t* uv, int width,
                             const RgbNv12Matrix& m)
{
    // Per lane the first row's eight luma bytes, then the second's.
    const __m512i rowsApart = _mm512_setr_epi64(0, 2, 4, 6, 1, 3, 5, 7);
    // This kernel runs first in the chain, so it starts at pixel 0 and takes no starting position.
    int x = 0;
    for (; x + 32 <= width; x += 32) {
        __m512i a0, a1, b0, b1;
        Load32(s0 + 4 * x, &a0, &a1);
        Load32(s1 + 4 * x, &b0, &b1);
        const __m512i ab = Channel512(a0, a1, 0), ag = Channel512(a0, a1, 1), ar = Channel512(a0, a1, 2);
        const __m512i bb = Channel512(b0, b1, 0), bg = Channel512(b0, b1, 1), br = Channel512(b0, b1, 2);
        // Even quadwords belong to the first row and odd ones to the second, so the permutation
        // leaves one whole row in each 256-bit half.
        const __m512i rows =
            _mm512_permutexvar_epi64(rowsApart, _mm512_packus_epi16(Luma512(ar, ag, ab, m), Luma512(br, bg, bb, m)));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(y0 + x), _mm512_castsi512_si256(rows));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(y1 + x), _mm512_extracti64x4_epi64(rows, 1));
        const __m512i sr = PairSums(_mm512_add_epi16(ar, br));
        const __m512i sg = PairSums(_mm512_add_epi16(ag, bg));
        const __m512i sb = PairSums(_mm512_add_epi16(ab, bb));
        const __m512i u = Weighted512(sr, sg, sb, m.uR, m.uG, m.uB, 1028, 3);
        const __m512i v = Weighted512(sr, sg, sb, m.vR, m.vG, m.vB, 1028, 3);
        const __m512i pairs = _mm512_unpacklo_epi16(u, v);
        // Here even and odd quadwords are equal copies, so the low half alone has all 32 chroma
        // bytes.
        const __m512i bytes = _mm512_permutexvar_epi64(rowsApart, _mm512_packus_epi16(pairs, pairs));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(uv + x), _mm512_castsi512_si256(bytes));
    }
    return x;
}
#pragma GCC diagnostic pop
#endif

} // namespace

// The comparisons rely on the rising order of KobuSimdLevel, so a level also runs the narrower
// kernels on what is left. At Avx512 a width of 62 goes to 32, then 48, then 56, and the scalar
// code does the last six pixels. simd is taken as given and must not exceed what the processor
// supports.
void ConvertRgbRowPair(const uint8_t* s0, const uint8_t* s1, uint8_t* y0, uint8_t* y1, uint8_t* uv, int width,
                       const RgbNv12Matrix& m, KobuSimdLevel simd)
{
    int first = 0;
#ifdef KOBU_NV12_SIMD
    if (simd >= KobuSimdLevel::Avx512)
        first = Avx512Blocks(s0, s1, y0, y1, uv, width, m);
    if (simd >= KobuSimdLevel::Avx2)
        first = Avx2Blocks(s0, s1, y0, y1, uv, first, width, m);
    if (simd >= KobuSimdLevel::Ssse3)
        first = SimdBlocks(s0, s1, y0, y1, uv, first, width, m);
#else
    (void)simd;
#endif
    ScalarBlocks(s0, s1, y0, y1, uv, first, width, m);
}

void ConvertRgbToNv12Frame(const uint8_t* src, uint8_t* luma, uint8_t* chroma, int width, int rows, bool interlaced,
                           bool bt709)
{
    const RgbNv12Matrix& m = bt709 ? kRgbNv12Bt709 : kRgbNv12Bt601;
    // Source rows must be packed, since their stride comes from width alone.
    const long in = 4L * width;
    auto pair = [&](int a, int b, int c) {
        ConvertRgbRowPair(src + a * in, src + b * in, luma + long(a) * width, luma + long(b) * width,
                          chroma + long(c) * width, width, m);
    };
    int r = 0;
    if (interlaced) {
        // Chroma rows alternate between the fields just as luma rows do: with r = 4, rows 4 and 6
        // give chroma row 2, and rows 5 and 7 give chroma row 3.
        for (; r + 4 <= rows; r += 4) {
            pair(r, r + 2, r / 2);
            pair(r + 1, r + 3, r / 2 + 1);
        }
    }
    // Converts a whole progressive picture, or what the field loop left: of 6 interlaced rows,
    // rows 4 and 5 fill chroma row 2. An odd last row is not converted.
    for (; r + 2 <= rows; r += 2)
        pair(r, r + 1, r / 2);
}
