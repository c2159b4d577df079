#include "gdi/PngFileWriter.h"

#include "win32/ProcessorAffinity.h"

#include <QIODevice>
#include <QImage>

#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <csetjmp>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

namespace kobu::gdi {

namespace {

void WriteBytes(png_structp png, png_bytep data, png_size_t size)
{
    auto* device = static_cast<QIODevice*>(png_get_io_ptr(png));
    if (device->write(reinterpret_cast<const char*>(data), qint64(size)) != qint64(size))
        png_error(png, "write failed");
}

void FlushNothing(png_structp) {}

void Quiet(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void QuietWarning(png_structp, png_const_charp) {}

// Deflated bytes in memory that is never cleared first: of a generous guess at a band's size only
// the pages deflate writes are ever touched, and a fresh page costs more than the compression of it.
class Output {
public:
    bool Grow(size_t capacity)
    {
        auto* more = static_cast<uint8_t*>(std::realloc(data_.get(), capacity));
        if (!more)
            return false;
        data_.release();
        data_.reset(more);
        capacity_ = capacity;
        return true;
    }
    uint8_t* data() const { return data_.get(); }
    size_t size = 0;
    size_t capacity() const { return capacity_; }

private:
    struct Free {
        void operator()(uint8_t* p) const { std::free(p); }
    };
    std::unique_ptr<uint8_t, Free> data_;
    size_t capacity_ = 0;
};

// A run of rows, each with its filter byte, deflated as a raw stream of its own: the last band
// ends the stream, the others end on a byte boundary (a sync flush), so that the bands joined
// are one deflate stream.
struct Band {
    int first = 0, end = 0;
    bool last = false;
    Output deflated;
    uLong adler = adler32(0, nullptr, 0);
    uLong bytes = 0;
    bool ok = false;
};

// Deflates what z holds onto the end of out, growing it as needed.
bool Deflate(z_stream& z, int flush, Output& out)
{
    for (;;) {
        if (out.capacity() - out.size < 4096 && !out.Grow(out.capacity() * 2 + 65536))
            return false;
        z.next_out = out.data() + out.size;
        z.avail_out = uInt(std::min<size_t>(out.capacity() - out.size, UINT32_MAX));
        const uInt room = z.avail_out;
        const int result = deflate(&z, flush);
        out.size += room - z.avail_out;
        if (result == Z_STREAM_END)
            return true;
        if (result != Z_OK && result != Z_BUF_ERROR)
            return false;
        // Input taken and, for a flush, the output not cut short: done.
        if (z.avail_in == 0 && z.avail_out != 0 && flush != Z_FINISH)
            return true;
    }
}

// Rows as 8-bit RGB or RGBA with the SUB filter (each byte less the one a pixel before it): a
// cheap filter that suits pictures of video.
void CompressBand(const PngRows& rows, Band& band)
{
    z_stream z{};
    if (deflateInit2(&z, 1, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return;
    const bool alpha = rows.alpha;
    const size_t rowBytes = size_t(rows.width) * (alpha ? 4 : 3);
    std::vector<uint8_t> line(rowBytes + 1);
    bool ok = band.deflated.Grow(size_t(band.end - band.first) * rowBytes / 3 + 4096);
    for (int y = band.first; y < band.end && ok; ++y) {
        const auto* px = reinterpret_cast<const QRgb*>(rows.top + ptrdiff_t(y) * rows.stride);
        uint8_t* o = line.data();
        *o++ = 1;
        uint8_t r0 = 0, g0 = 0, b0 = 0, a0 = 0;
        for (int x = 0; x < rows.width; ++x) {
            const uint8_t r = uint8_t(qRed(px[x])), g = uint8_t(qGreen(px[x])), b = uint8_t(qBlue(px[x]));
            *o++ = uint8_t(r - r0);
            *o++ = uint8_t(g - g0);
            *o++ = uint8_t(b - b0);
            r0 = r;
            g0 = g;
            b0 = b;
            if (alpha) {
                const uint8_t a = uint8_t(qAlpha(px[x]));
                *o++ = uint8_t(a - a0);
                a0 = a;
            }
        }
        band.adler = adler32(band.adler, line.data(), uInt(line.size()));
        band.bytes += uLong(line.size());
        z.next_in = line.data();
        z.avail_in = uInt(line.size());
        ok = Deflate(z, Z_NO_FLUSH, band.deflated);
    }
    band.ok = ok && Deflate(z, band.last ? Z_FINISH : Z_SYNC_FLUSH, band.deflated);
    deflateEnd(&z);
}

// A part of the zlib stream held in memory.
struct Piece {
    const uint8_t* data;
    size_t size;
};

// The pieces as IDAT chunks of 1 MB, each chunk written from the pieces it spans.
void WriteImageData(png_structp png, const std::vector<Piece>& pieces)
{
    static const png_byte idat[5] = "IDAT";
    size_t total = 0;
    for (const Piece& p : pieces)
        total += p.size;
    const size_t chunkBytes = size_t(1) << 20;
    size_t piece = 0, offset = 0;
    for (size_t left = total; left > 0;) {
        const size_t chunk = std::min(left, chunkBytes);
        png_write_chunk_start(png, idat, png_uint_32(chunk));
        for (size_t put = 0; put < chunk;) {
            while (offset == pieces[piece].size) {
                ++piece;
                offset = 0;
            }
            const size_t n = std::min(chunk - put, pieces[piece].size - offset);
            png_write_chunk_data(png, pieces[piece].data + offset, n);
            offset += n;
            put += n;
        }
        png_write_chunk_end(png);
        left -= chunk;
    }
}

} // namespace

bool WriteFastPng(QIODevice& device, const PngRows& rows)
{
    const int height = rows.height;
    if (!rows.top || rows.width <= 0 || height <= 0 || size_t(rows.stride < 0 ? -rows.stride : rows.stride) < size_t(rows.width) * 4)
        return false;

    // A frame's compression is most of its save: its bands are compressed at once, one per
    // processor this process has.
    const int count = std::clamp(std::min(KobuAffinityProcessorCount(), height / 64), 1, 8);
    std::vector<Band> bands(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        bands[size_t(i)].first = int(int64_t(height) * i / count);
        bands[size_t(i)].end = int(int64_t(height) * (i + 1) / count);
        bands[size_t(i)].last = i == count - 1;
    }
    {
        std::vector<std::thread> helpers;
        for (size_t i = 1; i < bands.size(); ++i)
            helpers.emplace_back(CompressBand, std::cref(rows), std::ref(bands[i]));
        CompressBand(rows, bands[0]);
        for (std::thread& t : helpers)
            t.join();
    }
    // The zlib stream is its header, the bands as they are and the checksum of all rows; it is
    // written in pieces, never joined in memory.
    static const uint8_t zlibHeader[2] = {0x78, 0x01};   // deflate, 32K window, fastest
    uLong adler = adler32(0, nullptr, 0);
    std::vector<Piece> pieces{{zlibHeader, sizeof zlibHeader}};
    for (const Band& b : bands) {
        if (!b.ok)
            return false;
        pieces.push_back({b.deflated.data(), b.deflated.size});
        adler = adler32_combine(adler, b.adler, z_off_t(b.bytes));
    }
    uint8_t checksum[4];
    for (int i = 0; i < 4; ++i)
        checksum[i] = uint8_t(adler >> (24 - 8 * i));
    pieces.push_back({checksum, sizeof checksum});

    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, Quiet, QuietWarning);
    if (!png)
        return false;
    png_infop info = png_create_info_struct(png);
    if (!info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_set_write_fn(png, &device, WriteBytes, FlushNothing);
    png_set_IHDR(png, info, png_uint_32(rows.width), png_uint_32(height), 8,
                 rows.alpha ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (rows.dotsPerMeterX > 0 && rows.dotsPerMeterY > 0)
        png_set_pHYs(png, info, png_uint_32(rows.dotsPerMeterX), png_uint_32(rows.dotsPerMeterY),
                     PNG_RESOLUTION_METER);
    png_write_info(png, info);
    // libpng writes the header chunks, the image data compressed above goes as it is.
    WriteImageData(png, pieces);
    static const png_byte iend[5] = "IEND";
    png_write_chunk(png, iend, nullptr, 0);
    png_destroy_write_struct(&png, &info);
    return true;
}

bool WriteFastPng(QIODevice& device, const QImage& picture)
{
    if (picture.format() != QImage::Format_RGB32 && picture.format() != QImage::Format_ARGB32)
        return false;
    PngRows rows;
    rows.top = picture.constBits();
    rows.stride = ptrdiff_t(picture.bytesPerLine());
    rows.width = picture.width();
    rows.height = picture.height();
    rows.alpha = picture.format() == QImage::Format_ARGB32;
    rows.dotsPerMeterX = picture.dotsPerMeterX();
    rows.dotsPerMeterY = picture.dotsPerMeterY();
    return WriteFastPng(device, rows);
}

} // namespace kobu::gdi
