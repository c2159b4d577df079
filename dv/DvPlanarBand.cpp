/*
 * Lets a band of rows of a planar YUV picture be edited as BGR24 and puts back only what changed.
 * Load converts the band and keeps a copy of the result; Store compares the edited rows with that
 * copy, converts the band back at the first difference and writes just the changed pixels and
 * their chroma. Store also marks the touched 8 x 8 blocks, which ChangedIn then looks up, so the
 * calls belong in that order.
 */
#include "dv/DvPlanarBand.h"

#include <algorithm>
#include <cstring>

extern "C" {
#include <libavutil/pixfmt.h>
}

namespace {

struct ChromaCell {
    int width;   // pixels of a row that share a chroma sample
    int height;  // rows that share it
};

ChromaCell CellOf(int format) { return format == AV_PIX_FMT_YUV411P ? ChromaCell{4, 1} : ChromaCell{2, 2}; }

} // namespace

bool CDvPlanarBand::Load(const KobuPlanarPicture& picture, int firstRow, int rows)
{
    // Cleared before the checks, so a picture that is refused leaves no marks from an earlier one.
    std::fill(m_changed.begin(), m_changed.end(), 0);
    if (picture.pixelFormat != AV_PIX_FMT_YUV420P && picture.pixelFormat != AV_PIX_FMT_YUV411P)
        return false;
    const ChromaCell cell = CellOf(picture.pixelFormat);
    if (picture.width <= 0 || picture.width % cell.width != 0 || picture.height % cell.height != 0)
        return false;
    m_width = picture.width;
    m_height = picture.height;
    m_format = picture.pixelFormat;
    m_rowBytes = size_t(m_width) * 3;
    // The band grows outward to whole chroma cells. In 4:2:0, first row 5 with 4 rows becomes rows
    // 4 up to but not including 10; 4:1:1 cells are one row high and need no widening.
    m_top = std::clamp(firstRow, 0, m_height) / cell.height * cell.height;
    m_bottom = std::min(m_height, (std::clamp(firstRow + rows, 0, m_height) + cell.height - 1) / cell.height *
                                      cell.height);
    // The buffer covers the whole picture, so rows keep their picture positions, though only the
    // band is converted.
    m_rgb.resize(m_rowBytes * size_t(m_height));
    m_blockColumns = (m_width + 7) / 8;
    // Partial blocks at the right and bottom edges count as blocks: 720 x 576 gives 90 x 72 marks.
    m_changed.assign(size_t(m_blockColumns) * size_t((m_height + 7) / 8), 0);
    if (m_bottom <= m_top)
        return true;
    const int bandRows = m_bottom - m_top;
    const uint8_t* src[4] = {picture.planes[0] + std::ptrdiff_t(m_top) * picture.strides[0],
                             picture.planes[1] + std::ptrdiff_t(m_top / cell.height) * picture.strides[1],
                             picture.planes[2] + std::ptrdiff_t(m_top / cell.height) * picture.strides[2], nullptr};
    const int srcStride[4] = {picture.strides[0], picture.strides[1], picture.strides[2], 0};
    // Bottom-up: the band's top row lies highest in memory.
    uint8_t* const dst[4] = {RgbRow(m_top), nullptr, nullptr, nullptr};
    const int dstStride[4] = {-static_cast<int>(m_rowBytes), 0, 0, 0};
    if (!m_toRgb.Convert(src, srcStride, m_format, m_width, bandRows, dst, dstStride, AV_PIX_FMT_BGR24, m_width,
                         bandRows))
        return false;
    // The rows are stored bottom-up, so the band's last row has the lowest address and the whole
    // band can be copied in one run from there.
    const BYTE* first = RgbRow(m_bottom - 1);
    m_loaded.assign(first, first + m_rowBytes * size_t(bandRows));
    return true;
}

bool CDvPlanarBand::Store(const KobuPlanarPicture& picture)
{
    // The picture must have the size and format given to Load. Its strides may differ, since they
    // are read from the argument here.
    if (picture.width != m_width || picture.height != m_height || picture.pixelFormat != m_format)
        return false;
    if (m_bottom <= m_top)
        return true;
    const ChromaCell cell = CellOf(m_format);
    const int bandRows = m_bottom - m_top;
    const int chromaWidth = m_width / cell.width, chromaRows = bandRows / cell.height;
    // One luma plane followed by two chroma planes without padding: a 720 x 16 band in 4:2:0 takes
    // 11520 + 2 * 2880 = 17280 bytes.
    m_yuv.resize(size_t(m_width) * size_t(bandRows) + 2 * size_t(chromaWidth) * size_t(chromaRows));
    uint8_t* const yuv[4] = {m_yuv.data(), m_yuv.data() + size_t(m_width) * size_t(bandRows),
                             m_yuv.data() + size_t(m_width) * size_t(bandRows) + size_t(chromaWidth) * size_t(chromaRows),
                             nullptr};
    const int yuvStride[4] = {m_width, chromaWidth, chromaWidth, 0};
    const uint8_t* rgb[4] = {RgbRow(m_top), nullptr, nullptr, nullptr};
    const int rgbStride[4] = {-static_cast<int>(m_rowBytes), 0, 0, 0};
    bool converted = false;

    for (int y = m_top; y < m_bottom; y += cell.height) {
        bool changed = false;
        for (int r = 0; r < cell.height && !changed; ++r)
            changed = std::memcmp(RgbRow(y + r), LoadedRow(y + r), m_rowBytes) != 0;
        if (!changed)
            continue;
        // The band goes back to YUV once, when the first change turns up.
        if (!converted && !m_toYuv.Convert(rgb, rgbStride, AV_PIX_FMT_BGR24, m_width, bandRows, yuv, yuvStride,
                                           m_format, m_width, bandRows))
            return false;
        // The conversion runs before the first write, so a failure leaves the picture as it was.
        converted = true;
        const int chromaRow = (y - m_top) / cell.height;
        const size_t cellBytes = size_t(3 * cell.width);
        for (int x = 0; x < m_width; x += cell.width) {
            bool cellChanged = false;
            for (int r = 0; r < cell.height && !cellChanged; ++r)
                cellChanged = std::memcmp(RgbRow(y + r) + 3 * x, LoadedRow(y + r) + 3 * x, cellBytes) != 0;
            // Skipped cells keep their stored YUV values exactly, free of the rounding of a trip
            // through RGB.
            if (!cellChanged)
                continue;
            // A cell never spans two blocks: it is 2 × 2 or 4 × 1 pixels on its own grid.
            m_changed[size_t(y / 8) * size_t(m_blockColumns) + size_t(x / 8)] = 1;
            // Luma is replaced pixel by pixel, so an unchanged neighbour in the same cell keeps
            // its value.
            for (int r = 0; r < cell.height; ++r) {
                const BYTE* now = RgbRow(y + r) + 3 * x;
                const BYTE* was = LoadedRow(y + r) + 3 * x;
                for (int i = 0; i < cell.width; ++i)
                    if (std::memcmp(now + 3 * i, was + 3 * i, 3) != 0)
                        picture.planes[0][std::ptrdiff_t(y + r) * picture.strides[0] + x + i] =
                            yuv[0][std::ptrdiff_t(y + r - m_top) * yuvStride[0] + x + i];
            }
            const int cx = x / cell.width;
            // The picture is addressed by its own chroma row and the converted band by the row
            // within the band: with m_top 4 and y 6 in 4:2:0, picture row 3 takes band row 1.
            const std::ptrdiff_t to = std::ptrdiff_t(y / cell.height) * picture.strides[1] + cx;
            const std::ptrdiff_t from = std::ptrdiff_t(chromaRow) * chromaWidth + cx;
            picture.planes[1][to] = yuv[1][from];
            picture.planes[2][std::ptrdiff_t(y / cell.height) * picture.strides[2] + cx] = yuv[2][from];
        }
    }
    return true;
}

bool CDvPlanarBand::ChangedIn(int x, int y, int width, int height) const
{
    // The lower limit of 1 avoids a division by zero while there are no block columns.
    const int rows = int(m_changed.size()) / std::max(m_blockColumns, 1);
    // The rectangle is widened to whole blocks, so a change just outside it can count too: x 10
    // with width 4 looks at all of block column 1, pixels 8 to 15. Parts outside the picture are
    // cut off.
    const int left = std::max(x, 0) / 8, right = std::min((x + width + 7) / 8, m_blockColumns);
    const int top = std::max(y, 0) / 8, bottom = std::min((y + height + 7) / 8, rows);
    for (int by = top; by < bottom; ++by)
        for (int bx = left; bx < right; ++bx)
            if (m_changed[size_t(by) * size_t(m_blockColumns) + size_t(bx)])
                return true;
    return false;
}
