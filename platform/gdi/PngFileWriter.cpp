#include "gdi/PngFileWriter.h"

#include "win32/ProcessorAffinity.h"

#include <QIODevice>
#include <QImage>

#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <csetjmp>
#include <cstdint>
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

// A run of rows, each with its filter byte, deflated as a raw stream of its own: the last band
// ends the stream, the others end on a byte boundary (a sync flush), so that the bands joined
// are one deflate stream.
struct Band {
    int first = 0, end = 0;
    bool last = false;
    std::vector<uint8_t> deflated;
    uLong adler = adler32(0, nullptr, 0);
    uLong bytes = 0;
    bool ok = false;
};

// Deflates what z holds into out from used on, growing it as needed.
bool Deflate(z_stream& z, int flush, std::vector<uint8_t>& out, size_t& used)
{
    for (;;) {
        if (out.size() - used < 4096)
            out.resize(out.size() * 2 + 65536);
        z.next_out = out.data() + used;
        z.avail_out = uInt(out.size() - used);
        const int result = deflate(&z, flush);
        used = out.size() - z.avail_out;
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
void CompressBand(const QImage& picture, bool alpha, Band& band)
{
    z_stream z{};
    if (deflateInit2(&z, 1, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return;
    const int channels = alpha ? 4 : 3;
    const size_t rowBytes = size_t(picture.width()) * size_t(channels);
    std::vector<uint8_t> raw(rowBytes), line(rowBytes + 1);
    band.deflated.resize(size_t(band.end - band.first) * rowBytes / 3 + 4096);
    size_t used = 0;
    bool ok = true;
    for (int y = band.first; y < band.end && ok; ++y) {
        const auto* px = reinterpret_cast<const QRgb*>(picture.constScanLine(y));
        uint8_t* r = raw.data();
        for (int x = 0; x < picture.width(); ++x) {
            *r++ = uint8_t(qRed(px[x]));
            *r++ = uint8_t(qGreen(px[x]));
            *r++ = uint8_t(qBlue(px[x]));
            if (alpha)
                *r++ = uint8_t(qAlpha(px[x]));
        }
        line[0] = 1;
        for (size_t i = 0; i < rowBytes; ++i)
            line[i + 1] = uint8_t(raw[i] - (i >= size_t(channels) ? raw[i - size_t(channels)] : 0));
        band.adler = adler32(band.adler, line.data(), uInt(line.size()));
        band.bytes += uLong(line.size());
        z.next_in = line.data();
        z.avail_in = uInt(line.size());
        ok = Deflate(z, Z_NO_FLUSH, band.deflated, used);
    }
    band.ok = ok && Deflate(z, band.last ? Z_FINISH : Z_SYNC_FLUSH, band.deflated, used);
    band.deflated.resize(used);
    deflateEnd(&z);
}

} // namespace

bool WriteFastPng(QIODevice& device, const QImage& picture)
{
    if (picture.format() != QImage::Format_RGB32 && picture.format() != QImage::Format_ARGB32)
        return false;
    const bool alpha = picture.format() == QImage::Format_ARGB32;
    const int height = picture.height();
    if (picture.width() <= 0 || height <= 0)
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
            helpers.emplace_back(CompressBand, std::cref(picture), alpha, std::ref(bands[i]));
        CompressBand(picture, alpha, bands[0]);
        for (std::thread& t : helpers)
            t.join();
    }
    std::vector<uint8_t> stream{0x78, 0x01};   // zlib header: deflate, 32K window, fastest
    uLong adler = adler32(0, nullptr, 0);
    for (const Band& b : bands) {
        if (!b.ok)
            return false;
        stream.insert(stream.end(), b.deflated.begin(), b.deflated.end());
        adler = adler32_combine(adler, b.adler, z_off_t(b.bytes));
    }
    for (int shift = 24; shift >= 0; shift -= 8)
        stream.push_back(uint8_t(adler >> shift));

    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, Quiet, QuietWarning);
    if (!png)
        return false;
    png_infop info = png_create_info_struct(png);
    if (!info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_set_write_fn(png, &device, WriteBytes, FlushNothing);
    png_set_IHDR(png, info, png_uint_32(picture.width()), png_uint_32(height), 8,
                 alpha ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (picture.dotsPerMeterX() > 0 && picture.dotsPerMeterY() > 0)
        png_set_pHYs(png, info, png_uint_32(picture.dotsPerMeterX()), png_uint_32(picture.dotsPerMeterY()),
                     PNG_RESOLUTION_METER);
    png_write_info(png, info);
    // libpng writes the header chunks; the image data, compressed above, goes in chunks of 1 MB.
    static const png_byte idat[5] = "IDAT", iend[5] = "IEND";
    for (size_t at = 0; at < stream.size(); at += size_t(1) << 20)
        png_write_chunk(png, idat, stream.data() + at, std::min(stream.size() - at, size_t(1) << 20));
    png_write_chunk(png, iend, nullptr, 0);
    png_destroy_write_struct(&png, &info);
    return true;
}

} // namespace kobu::gdi
