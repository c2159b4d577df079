#include "dshow/filters/YuvPacking.h"

#include <cstddef>

extern "C" {
#include <libavutil/pixfmt.h>
}

namespace {

// One 4:2:2 chroma row (width / 2 samples) from a 4:1:1 row (width / 4 samples). Each sample sits
// in the middle of its four pixels and a 4:2:2 one in the middle of its two, a quarter of the way
// to a neighbour: three parts of the nearer sample, one of that neighbour (libswscale's placing).
inline void Widen411Row(const uint8_t* in, int quads, uint8_t* out)
{
    for (int i = 0; i < quads; ++i) {
        const int here = 3 * in[i];
        const int left = in[i > 0 ? i - 1 : 0];
        const int right = in[i + 1 < quads ? i + 1 : i];
        out[2 * i] = uint8_t((here + left + 2) >> 2);
        out[2 * i + 1] = uint8_t((here + right + 2) >> 2);
    }
}

// One packed row from a luma row and 4:2:2 chroma rows.
template <bool Uyvy>
inline void PackRow(const uint8_t* y, const uint8_t* u, const uint8_t* v, int pairs, uint8_t* out)
{
    for (int i = 0; i < pairs; ++i) {
        if (Uyvy) {
            out[0] = u[i];
            out[1] = y[2 * i];
            out[2] = v[i];
            out[3] = y[2 * i + 1];
        } else {
            out[0] = y[2 * i];
            out[1] = u[i];
            out[2] = y[2 * i + 1];
            out[3] = v[i];
        }
        out += 4;
    }
}

template <bool Uyvy>
void Pack(const uint8_t* const src[3], const int srcStride[3], bool is411, int width, int height, uint8_t* dst,
          int dstStride)
{
    const int pairs = width / 2;
    uint8_t u422[4096], v422[4096];
    for (int row = 0; row < height; ++row) {
        const int chromaRow = is411 ? row : row / 2;
        const uint8_t* u = src[1] + std::ptrdiff_t(chromaRow) * srcStride[1];
        const uint8_t* v = src[2] + std::ptrdiff_t(chromaRow) * srcStride[2];
        if (is411) {
            Widen411Row(u, width / 4, u422);
            Widen411Row(v, width / 4, v422);
            u = u422;
            v = v422;
        }
        PackRow<Uyvy>(src[0] + std::ptrdiff_t(row) * srcStride[0], u, v, pairs, dst + std::ptrdiff_t(row) * dstStride);
    }
}

} // namespace

bool KobuCanPackPlanarYuv(int srcFormat) { return srcFormat == AV_PIX_FMT_YUV420P || srcFormat == AV_PIX_FMT_YUV411P; }

bool KobuPackPlanarYuv(const uint8_t* const src[3], const int srcStride[3], int srcFormat, int width, int height,
                       uint8_t* dst, int dstStride, bool uyvy)
{
    if (width <= 0 || width > 8192 || width % 4 != 0 || !KobuCanPackPlanarYuv(srcFormat))
        return false;
    const bool is411 = srcFormat == AV_PIX_FMT_YUV411P;
    if (uyvy)
        Pack<true>(src, srcStride, is411, width, height, dst, dstStride);
    else
        Pack<false>(src, srcStride, is411, width, height, dst, dstStride);
    return true;
}
