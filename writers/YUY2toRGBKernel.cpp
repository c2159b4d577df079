/*
 * Converts YUY2 to blue, green, red order in 14-bit fixed point. ConvertYuy2Frame picks the matrix
 * and the processor's SIMD level once, then works row by row. Within a row, a pair index passes
 * from the widest usable step to the narrowest: each step converts what it can and returns the
 * first pair it left, and the scalar code finishes the row. The paths meet inside one picture, so
 * a change to the arithmetic or the chroma rule in one must be made in all, or seams appear.
 */
#include "writers/YUY2toRGBKernel.h"

#include "codecs/SimdLevel.h"

#include <algorithm>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
// Without this the scalar code converts whole rows.
#define KOBU_YUY2_SIMD 1
#endif

// Luma is scaled by 16384 and chroma by 8192, because the chroma values come in doubled: 19077 /
// 16384 is 1.164 and 13075 / 8192 is 1.596. At full scale the blue factor would be 33050, more
// than the signed 16-bit lanes of the SIMD steps can hold.
const Yuy2RgbMatrix kYuy2RgbBt601 = {19077, 13075, -3209, -6660, 16525};
// Same scaling as above, with the luma factor unchanged: 17305 / 8192 is 2.112.
const Yuy2RgbMatrix kYuy2RgbBt709 = {19077, 14686, -1747, -4366, 17305};

namespace {

inline uint8_t Clip(int32_t v)
{
    return static_cast<uint8_t>(std::clamp(v, 0, 255));
}

// Expects cu and cv centred on zero and doubled, as a sum of two chroma samples.
inline void Pixel(uint8_t* dst, int bytesPerPixel, int32_t y, int32_t cu, int32_t cv, const Yuy2RgbMatrix& m)
{
    // The 8192 is half of 16384 and rounds the shifts below. Without chroma, y = 16 gives 0, and y
    // = 235 gives 219 * 19077 + 8192 = 4186055, which shifts down to 255.
    const int32_t l = (y - 16) * m.kY + 8192;
    dst[0] = Clip((l + cu * m.kBU) >> 14);
    dst[1] = Clip((l + cu * m.kGU + cv * m.kGV) >> 14);
    dst[2] = Clip((l + cv * m.kRV) >> 14);
    if (bytesPerPixel == 4)
        dst[3] = 255;
}

// Pixels from pair first on; the pair after the row's last is the last itself.
void ScalarPairs(const uint8_t* src, uint8_t* dst, int firstPair, int pairs, int bytesPerPixel,
                 const Yuy2RgbMatrix& m)
{
    for (int k = firstPair; k < pairs; ++k) {
        const uint8_t* p = src + 4 * k;
        const uint8_t* next = k + 1 < pairs ? p + 4 : p;
        const int32_t u = p[1] - 128, v = p[3] - 128;
        const int32_t un = next[1] - 128, vn = next[3] - 128;
        uint8_t* out = dst + 2 * k * bytesPerPixel;
        // The even pixel sits on its pair's chroma sample, so that sample is counted twice to
        // match the scale of a sum.
        Pixel(out, bytesPerPixel, p[0], 2 * u, 2 * v, m);
        // The odd pixel lies between two samples and takes both: U of 100 and then 110 gives -28 +
        // -18 = -46, the doubled form of 105.
        Pixel(out + bytesPerPixel, bytesPerPixel, p[2], u + un, v + vn, m);
    }
}

#ifdef KOBU_YUY2_SIMD
// Handles 3-byte and 4-byte pixels and returns the first pair not converted. It can start in
// mid-row, so it also takes what a wider step leaves.
__attribute__((target("ssse3"))) int SimdPairs(const uint8_t* src, uint8_t* dst, int firstPair, int pairs,
                                                int bytesPerPixel, const Yuy2RgbMatrix& m)
{
    // Luma is in the even bytes, so masking each 16-bit lane leaves one luma value per pixel.
    const __m128i lowBytes = _mm_set1_epi16(0x00FF);
    const __m128i sixteen = _mm_set1_epi16(16);
    const __m128i bias = _mm_set1_epi16(256);  // both chroma terms carry 128
    const __m128i round = _mm_set1_epi32(8192);
    const __m128i one = _mm_set1_epi16(1);
    // Each 32-bit constant holds two factors for the multiply-add: the low word meets luma, the
    // high word chroma. The unsigned casts keep a negative factor's sign bits out of the other
    // half.
    const __m128i kYRV = _mm_set1_epi32(static_cast<uint16_t>(m.kY) | (static_cast<uint32_t>(static_cast<uint16_t>(m.kRV)) << 16));
    const __m128i kYGU = _mm_set1_epi32(static_cast<uint16_t>(m.kY) | (static_cast<uint32_t>(static_cast<uint16_t>(m.kGU)) << 16));
    // Green needs three products and a rounding term, so its second multiply-add pairs cv with kGV
    // and a constant 1 with 8192, which brings the rounding along.
    const __m128i kGVR = _mm_set1_epi32(static_cast<uint16_t>(m.kGV) | (static_cast<uint32_t>(8192) << 16));
    const __m128i kYBU = _mm_set1_epi32(static_cast<uint16_t>(m.kY) | (static_cast<uint32_t>(static_cast<uint16_t>(m.kBU)) << 16));
    // U at bytes 1, 5, 9, 13 and V at 3, 7, 11, 15 as 16-bit lanes: each pair's own twice (a)
    // and each pair's own then the next's (b, whose last lane is filled in from beyond).
    const __m128i uA = _mm_setr_epi8(1, -1, 1, -1, 5, -1, 5, -1, 9, -1, 9, -1, 13, -1, 13, -1);
    const __m128i uB = _mm_setr_epi8(1, -1, 5, -1, 5, -1, 9, -1, 9, -1, 13, -1, 13, -1, -1, -1);
    const __m128i vA = _mm_setr_epi8(3, -1, 3, -1, 7, -1, 7, -1, 11, -1, 11, -1, 15, -1, 15, -1);
    const __m128i vB = _mm_setr_epi8(3, -1, 7, -1, 7, -1, 11, -1, 11, -1, 15, -1, 15, -1, -1, -1);
    const __m128i alpha = _mm_set1_epi8(-1);
    const __m128i drop = _mm_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);

    int k = firstPair;
    // Four pairs a step, the fifth read for the last odd pixel: it must lie inside the row.
    for (; k + 5 <= pairs; k += 4) {
        const uint8_t* p = src + 4 * k;
        const __m128i in = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const __m128i y = _mm_sub_epi16(_mm_and_si128(in, lowBytes), sixteen);
        // Bytes 17 and 19 are the fifth pair's U and V, just beyond the 16 loaded. They fill lane
        // 7, the last odd pixel's next chroma.
        __m128i ub = _mm_insert_epi16(_mm_shuffle_epi8(in, uB), p[17], 7);
        __m128i vb = _mm_insert_epi16(_mm_shuffle_epi8(in, vB), p[19], 7);
        const __m128i cu = _mm_sub_epi16(_mm_add_epi16(_mm_shuffle_epi8(in, uA), ub), bias);
        const __m128i cv = _mm_sub_epi16(_mm_add_epi16(_mm_shuffle_epi8(in, vA), vb), bias);

        __m128i channel[3];  // B, G, R
        // The products are 32 bits wide, so eight pixels take two rounds of four, packed back
        // together in the second.
        for (int half = 0; half < 2; ++half) {
            const __m128i yv = half ? _mm_unpackhi_epi16(y, cv) : _mm_unpacklo_epi16(y, cv);
            const __m128i yu = half ? _mm_unpackhi_epi16(y, cu) : _mm_unpacklo_epi16(y, cu);
            const __m128i v1 = half ? _mm_unpackhi_epi16(cv, one) : _mm_unpacklo_epi16(cv, one);
            const __m128i r = _mm_srai_epi32(_mm_add_epi32(_mm_madd_epi16(yv, kYRV), round), 14);
            // No separate rounding is added here, as kGVR already contains it.
            const __m128i g = _mm_srai_epi32(_mm_add_epi32(_mm_madd_epi16(yu, kYGU), _mm_madd_epi16(v1, kGVR)), 14);
            const __m128i b = _mm_srai_epi32(_mm_add_epi32(_mm_madd_epi16(yu, kYBU), round), 14);
            if (half == 0) {
                channel[0] = b;
                channel[1] = g;
                channel[2] = r;
            } else {
                channel[0] = _mm_packs_epi32(channel[0], b);
                channel[1] = _mm_packs_epi32(channel[1], g);
                channel[2] = _mm_packs_epi32(channel[2], r);
            }
        }
        // Unsigned saturation does the work of Clip: negative values become 0 and those above 255
        // become 255. The earlier signed pack cannot disturb this, as the results are far inside
        // 16 bits.
        const __m128i b8 = _mm_packus_epi16(channel[0], channel[0]);
        const __m128i g8 = _mm_packus_epi16(channel[1], channel[1]);
        const __m128i r8 = _mm_packus_epi16(channel[2], channel[2]);
        const __m128i bg = _mm_unpacklo_epi8(b8, g8);
        const __m128i ra = _mm_unpacklo_epi8(r8, alpha);
        const __m128i lo = _mm_unpacklo_epi16(bg, ra);
        const __m128i hi = _mm_unpackhi_epi16(bg, ra);
        // A pair is two pixels, hence the factor of 2.
        uint8_t* out = dst + 2 * k * bytesPerPixel;
        if (bytesPerPixel == 4) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out), lo);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16), hi);
        } else {
            // Each register shrinks from 16 bytes to 12 by losing its alpha bytes.
            const __m128i a = _mm_shuffle_epi8(lo, drop);
            const __m128i b = _mm_shuffle_epi8(hi, drop);
            // The first store holds 12 bytes of a and 4 of b, the second the remaining 8 of b.
            // That makes exactly 24 bytes, so nothing is written past the eight pixels, which
            // matters at the end of a row.
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_or_si128(a, _mm_slli_si128(b, 12)));
            _mm_storel_epi64(reinterpret_cast<__m128i*>(out + 16), _mm_srli_si128(b, 4));
        }
    }
    return k;
}

// The same arithmetic on eight pairs a step into 4-byte pixels; each 128-bit lane works on four
// pairs as the SSSE3 steps do. The next pairs' chroma comes from a second load four bytes on, so
// the ninth pair must lie inside the row.
__attribute__((target("avx2"))) int Avx2Pairs(const uint8_t* src, uint8_t* dst, int firstPair, int pairs,
                                               const Yuy2RgbMatrix& m)
{
    const __m256i lowBytes = _mm256_set1_epi16(0x00FF);
    const __m256i sixteen = _mm256_set1_epi16(16);
    const __m256i bias = _mm256_set1_epi16(256);
    const __m256i round = _mm256_set1_epi32(8192);
    const __m256i one = _mm256_set1_epi16(1);
    // Builds the same low and high word pairs as the SSSE3 constants; the casts stop a negative
    // low factor from filling the high half.
    auto both = [](int16_t lo, int16_t hi) { return int32_t(uint16_t(lo)) | int32_t(uint32_t(uint16_t(hi)) << 16); };
    const __m256i kYRV = _mm256_set1_epi32(both(m.kY, m.kRV)), kYGU = _mm256_set1_epi32(both(m.kY, m.kGU));
    const __m256i kGVR = _mm256_set1_epi32(both(m.kGV, 8192)), kYBU = _mm256_set1_epi32(both(m.kY, m.kBU));
    // Own chroma twice (a); own at even pixels (b) and the next pair's at odd ones (from the
    // second load, c).
    const __m256i uA = _mm256_setr_epi8(1, -1, 1, -1, 5, -1, 5, -1, 9, -1, 9, -1, 13, -1, 13, -1, 1, -1, 1, -1, 5, -1,
                                        5, -1, 9, -1, 9, -1, 13, -1, 13, -1);
    const __m256i vA = _mm256_setr_epi8(3, -1, 3, -1, 7, -1, 7, -1, 11, -1, 11, -1, 15, -1, 15, -1, 3, -1, 3, -1, 7,
                                        -1, 7, -1, 11, -1, 11, -1, 15, -1, 15, -1);
    const __m256i uB = _mm256_setr_epi8(1, -1, -1, -1, 5, -1, -1, -1, 9, -1, -1, -1, 13, -1, -1, -1, 1, -1, -1, -1, 5,
                                        -1, -1, -1, 9, -1, -1, -1, 13, -1, -1, -1);
    const __m256i vB = _mm256_setr_epi8(3, -1, -1, -1, 7, -1, -1, -1, 11, -1, -1, -1, 15, -1, -1, -1, 3, -1, -1, -1, 7,
                                        -1, -1, -1, 11, -1, -1, -1, 15, -1, -1, -1);
    const __m256i uC = _mm256_setr_epi8(-1, -1, 1, -1, -1, -1, 5, -1, -1, -1, 9, -1, -1, -1, 13, -1, -1, -1, 1, -1, -1,
                                        -1, 5, -1, -1, -1, 9, -1, -1, -1, 13, -1);
    const __m256i vC = _mm256_setr_epi8(-1, -1, 3, -1, -1, -1, 7, -1, -1, -1, 11, -1, -1, -1, 15, -1, -1, -1, 3, -1, -1,
                                        -1, 7, -1, -1, -1, 11, -1, -1, -1, 15, -1);
    const __m256i alpha = _mm256_set1_epi8(-1);

    int k = firstPair;
    // The second load ends 36 bytes after p, which is nine pairs. With 16 pairs one step runs and
    // returns 8; the SSSE3 step then takes four and the scalar code the last four.
    for (; k + 9 <= pairs; k += 8) {
        const uint8_t* p = src + 4 * k;
        const __m256i in = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
        // Byte shuffles cannot cross a 128-bit lane, so a lane's last pixel could not reach the
        // next lane's chroma. Shifted by one pair, the next chroma sits at the same byte positions
        // as a pair's own.
        const __m256i next = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 4));
        const __m256i y = _mm256_sub_epi16(_mm256_and_si256(in, lowBytes), sixteen);
        // Pattern entries of -1 give zero bytes, so the even lanes of one shuffle and the odd
        // lanes of the other combine with a plain OR.
        const __m256i ub = _mm256_or_si256(_mm256_shuffle_epi8(in, uB), _mm256_shuffle_epi8(next, uC));
        const __m256i vb = _mm256_or_si256(_mm256_shuffle_epi8(in, vB), _mm256_shuffle_epi8(next, vC));
        const __m256i cu = _mm256_sub_epi16(_mm256_add_epi16(_mm256_shuffle_epi8(in, uA), ub), bias);
        const __m256i cv = _mm256_sub_epi16(_mm256_add_epi16(_mm256_shuffle_epi8(in, vA), vb), bias);

        __m256i channel[3];  // B, G, R
        for (int half = 0; half < 2; ++half) {
            const __m256i yv = half ? _mm256_unpackhi_epi16(y, cv) : _mm256_unpacklo_epi16(y, cv);
            const __m256i yu = half ? _mm256_unpackhi_epi16(y, cu) : _mm256_unpacklo_epi16(y, cu);
            const __m256i v1 = half ? _mm256_unpackhi_epi16(cv, one) : _mm256_unpacklo_epi16(cv, one);
            const __m256i r = _mm256_srai_epi32(_mm256_add_epi32(_mm256_madd_epi16(yv, kYRV), round), 14);
            const __m256i g =
                _mm256_srai_epi32(_mm256_add_epi32(_mm256_madd_epi16(yu, kYGU), _mm256_madd_epi16(v1, kGVR)), 14);
            const __m256i b = _mm256_srai_epi32(_mm256_add_epi32(_mm256_madd_epi16(yu, kYBU), round), 14);
            if (half == 0) {
                channel[0] = b;
                channel[1] = g;
                channel[2] = r;
            } else {
                // Packing and unpacking both work per lane, so the pixels stay in order inside
                // each lane and only the lanes need sorting at the end.
                channel[0] = _mm256_packs_epi32(channel[0], b);
                channel[1] = _mm256_packs_epi32(channel[1], g);
                channel[2] = _mm256_packs_epi32(channel[2], r);
            }
        }
        const __m256i b8 = _mm256_packus_epi16(channel[0], channel[0]);
        const __m256i g8 = _mm256_packus_epi16(channel[1], channel[1]);
        const __m256i r8 = _mm256_packus_epi16(channel[2], channel[2]);
        const __m256i bg = _mm256_unpacklo_epi8(b8, g8);
        const __m256i ra = _mm256_unpacklo_epi8(r8, alpha);
        // Per lane: pixels 0-3 and 8-11 (lo), 4-7 and 12-15 (hi).
        const __m256i lo = _mm256_unpacklo_epi16(bg, ra);
        const __m256i hi = _mm256_unpackhi_epi16(bg, ra);
        uint8_t* out = dst + 8 * k;
        // The low lanes of lo and hi make pixels 0 to 7, and the high lanes in the next store make
        // 8 to 15.
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), _mm256_permute2x128_si256(lo, hi, 0x20));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 32), _mm256_permute2x128_si256(lo, hi, 0x31));
    }
    return k;
}

// GCC 12's AVX-512 headers make their undefined vectors by self-initialisation, which the
// uninitialised-use warnings report on every call.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

inline int32_t WordPair(int16_t lo, int16_t hi)
{
    // WordPair(-6660, 8192) gives 0x2000E5FC. Without the unsigned casts the sign bits of the low
    // word would overwrite the 8192.
    return int32_t(uint16_t(lo)) | int32_t(uint32_t(uint16_t(hi)) << 16);
}

// Repeats a 16-byte shuffle pattern in all four lanes, since the byte shuffle looks up its source
// inside each lane.
__attribute__((target("avx512f,avx512bw"))) inline __m512i EachLane(__m128i pattern)
{
    return _mm512_broadcast_i32x4(pattern);
}

// The AVX2 steps on sixteen pairs: each 128-bit lane still works on four pairs. A row of sixteen
// pairs or more ends with a step on its last sixteen, again over pixels already written, whose
// last pair is its own next.
__attribute__((target("avx512f,avx512bw"))) int Avx512Pairs(const uint8_t* src, uint8_t* dst, int pairs,
                                                            const Yuy2RgbMatrix& m)
{
    const __m512i lowBytes = _mm512_set1_epi16(0x00FF);
    const __m512i sixteen = _mm512_set1_epi16(16);
    const __m512i bias = _mm512_set1_epi16(256);
    const __m512i round = _mm512_set1_epi32(8192);
    const __m512i one = _mm512_set1_epi16(1);
    const __m512i kYRV = _mm512_set1_epi32(WordPair(m.kY, m.kRV)), kYGU = _mm512_set1_epi32(WordPair(m.kY, m.kGU));
    const __m512i kGVR = _mm512_set1_epi32(WordPair(m.kGV, 8192)), kYBU = _mm512_set1_epi32(WordPair(m.kY, m.kBU));
    const __m512i uA = EachLane(_mm_setr_epi8(1, -1, 1, -1, 5, -1, 5, -1, 9, -1, 9, -1, 13, -1, 13, -1));
    const __m512i vA = EachLane(_mm_setr_epi8(3, -1, 3, -1, 7, -1, 7, -1, 11, -1, 11, -1, 15, -1, 15, -1));
    const __m512i uB = EachLane(_mm_setr_epi8(1, -1, -1, -1, 5, -1, -1, -1, 9, -1, -1, -1, 13, -1, -1, -1));
    const __m512i vB = EachLane(_mm_setr_epi8(3, -1, -1, -1, 7, -1, -1, -1, 11, -1, -1, -1, 15, -1, -1, -1));
    const __m512i uC = EachLane(_mm_setr_epi8(-1, -1, 1, -1, -1, -1, 5, -1, -1, -1, 9, -1, -1, -1, 13, -1));
    const __m512i vC = EachLane(_mm_setr_epi8(-1, -1, 3, -1, -1, -1, 7, -1, -1, -1, 11, -1, -1, -1, 15, -1));
    const __m512i alpha = _mm512_set1_epi8(-1);
    // Lane i of lo holds pixels 8i to 8i + 3, of hi 8i + 4 to 8i + 7.
    const __m512i firstHalf = _mm512_setr_epi64(0, 1, 8, 9, 2, 3, 10, 11);
    // Indices 0 to 7 pick 64-bit parts of lo and 8 to 15 parts of hi. This one collects lanes 2
    // and 3, pixels 16 to 31, and firstHalf collects lanes 0 and 1.
    const __m512i secondHalf = _mm512_setr_epi64(4, 5, 12, 13, 6, 7, 14, 15);

    // Index 15 is the last of the sixteen pairs in a load, one pair to each 32-bit element.
    const __m512i lastDword = _mm512_set1_epi32(15);
    int k = 0;
    for (;;) {
        // An ordinary step reads seventeen pairs, so the last step starts when fewer remain. With
        // 20 pairs, the first step covers 0 to 15, then k is set back to 4 and pairs 4 to 19 are
        // converted, the overlap giving the same pixels again.
        const bool last = k + 17 > pairs;
        if (last) {
            // A row shorter than sixteen pairs leaves here with k at 0, and the narrower steps
            // convert all of it.
            if (k >= pairs || pairs < 16)
                break;
            k = pairs - 16;
        }
        const uint8_t* p = src + 4 * k;
        const __m512i in = _mm512_loadu_si512(p);
        // In the last step the next pairs are built from the register itself: elements 1 to 15
        // move down one place and the last pair fills the top. The load from p + 4 would read four
        // bytes past the row.
        const __m512i next = last ? _mm512_alignr_epi32(_mm512_permutexvar_epi32(lastDword, in), in, 1)
                                  : _mm512_loadu_si512(p + 4);
        const __m512i y = _mm512_sub_epi16(_mm512_and_si512(in, lowBytes), sixteen);
        const __m512i ub = _mm512_or_si512(_mm512_shuffle_epi8(in, uB), _mm512_shuffle_epi8(next, uC));
        const __m512i vb = _mm512_or_si512(_mm512_shuffle_epi8(in, vB), _mm512_shuffle_epi8(next, vC));
        const __m512i cu = _mm512_sub_epi16(_mm512_add_epi16(_mm512_shuffle_epi8(in, uA), ub), bias);
        const __m512i cv = _mm512_sub_epi16(_mm512_add_epi16(_mm512_shuffle_epi8(in, vA), vb), bias);

        __m512i channel[3];  // B, G, R
        for (int half = 0; half < 2; ++half) {
            const __m512i yv = half ? _mm512_unpackhi_epi16(y, cv) : _mm512_unpacklo_epi16(y, cv);
            const __m512i yu = half ? _mm512_unpackhi_epi16(y, cu) : _mm512_unpacklo_epi16(y, cu);
            const __m512i v1 = half ? _mm512_unpackhi_epi16(cv, one) : _mm512_unpacklo_epi16(cv, one);
            const __m512i r = _mm512_srai_epi32(_mm512_add_epi32(_mm512_madd_epi16(yv, kYRV), round), 14);
            const __m512i g =
                _mm512_srai_epi32(_mm512_add_epi32(_mm512_madd_epi16(yu, kYGU), _mm512_madd_epi16(v1, kGVR)), 14);
            const __m512i b = _mm512_srai_epi32(_mm512_add_epi32(_mm512_madd_epi16(yu, kYBU), round), 14);
            if (half == 0) {
                channel[0] = b;
                channel[1] = g;
                channel[2] = r;
            } else {
                channel[0] = _mm512_packs_epi32(channel[0], b);
                channel[1] = _mm512_packs_epi32(channel[1], g);
                channel[2] = _mm512_packs_epi32(channel[2], r);
            }
        }
        const __m512i b8 = _mm512_packus_epi16(channel[0], channel[0]);
        const __m512i g8 = _mm512_packus_epi16(channel[1], channel[1]);
        const __m512i r8 = _mm512_packus_epi16(channel[2], channel[2]);
        const __m512i bg = _mm512_unpacklo_epi8(b8, g8);
        const __m512i ra = _mm512_unpacklo_epi8(r8, alpha);
        const __m512i lo = _mm512_unpacklo_epi16(bg, ra);
        const __m512i hi = _mm512_unpackhi_epi16(bg, ra);
        uint8_t* out = dst + 8 * k;
        _mm512_storeu_si512(out, _mm512_permutex2var_epi64(lo, firstHalf, hi));
        _mm512_storeu_si512(out + 64, _mm512_permutex2var_epi64(lo, secondHalf, hi));
        k += 16;
        // At this point k equals pairs, so the steps that follow find nothing left to do.
        if (last)
            break;
    }
    return k;
}
#pragma GCC diagnostic pop
#endif

} // namespace

void ConvertYuy2Row(const uint8_t* src, uint8_t* dst, int width, int bytesPerPixel, const Yuy2RgbMatrix& m,
                    KobuSimdLevel simd)
{
    // An odd last pixel would be left out; Transform refuses odd widths before calling.
    const int pairs = width / 2;
    int first = 0;
#ifdef KOBU_YUY2_SIMD
    // The two wide steps write 4-byte pixels only, so 3-byte rows begin with the SSSE3 step.
    if (bytesPerPixel == 4 && simd >= KobuSimdLevel::Avx512)
        first = Avx512Pairs(src, dst, pairs, m);
    // After an AVX-512 pass over sixteen pairs or more, first equals pairs and this loop does not
    // run. For a shorter row it begins at pair 0.
    if (bytesPerPixel == 4 && simd >= KobuSimdLevel::Avx2)
        first = Avx2Pairs(src, dst, first, pairs, m);
    if (simd >= KobuSimdLevel::Ssse3)
        first = SimdPairs(src, dst, first, pairs, bytesPerPixel, m);
#else
    (void)simd;
#endif
    // Always has work after the SSSE3 or AVX2 steps, which need a further pair inside the row. At
    // 1920 pixels in RGB24, SSSE3 stops at pair 956 of 960 and the last four are done here.
    ScalarPairs(src, dst, first, pairs, bytesPerPixel, m);
}

// The source is read top row first in either direction; bottomUp changes only where a row is
// written. dst is the lowest address of the rows written, so a caller with fewer rows than the
// picture must move it itself.
void ConvertYuy2Frame(const uint8_t* src, long srcStride, uint8_t* dst, long dstStride, int width, int rows,
                      int bytesPerPixel, bool bottomUp, bool bt709)
{
    const Yuy2RgbMatrix& m = bt709 ? kYuy2RgbBt709 : kYuy2RgbBt601;
    const KobuSimdLevel simd = KobuProcessorSimdLevel();
    for (int r = 0; r < rows; ++r) {
        // With 1080 rows bottom-up, source row 0 goes to row 1079 and the last one to row 0.
        uint8_t* out = dst + (bottomUp ? rows - 1 - r : r) * dstStride;
        ConvertYuy2Row(src + r * srcStride, out, width, bytesPerPixel, m, simd);
        const long used = long(width) * bytesPerPixel;
        // Clears the alignment bytes so that old buffer contents do not remain in them: 718 pixels
        // of RGB24 use 2154 of 2156 bytes, and two are zeroed.
        if (dstStride > used)
            std::memset(out + used, 0, size_t(dstStride - used));
    }
}
