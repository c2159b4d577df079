// GDI+: start-up, bitmaps over caller memory, palettes, turning, drawing, the encoders (read back by
// Qt, exiftool and ffprobe) and the decoders.

#include "GdiTestUtil.h"
#include "GifTestFile.h"
#include "fixtures/Tools.h"
#include "gdi/GdiPlus.h"

#include <gtest/gtest.h>

#include <QImage>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

using namespace Gdiplus;

namespace {

// Keeps GDI+ running for the length of one test. It is the first object a test declares, so it is
// destroyed last: bitmaps, brushes and Graphics made after it are gone before GdiplusShutdown
// runs.
class GdiPlusScope {
public:
    GdiPlusScope()
    {
        GdiplusStartupInput input;
        // The result is kept because an ASSERT macro cannot be used in a constructor. A test that
        // wants to stop on a failed start-up compares status itself.
        status = GdiplusStartup(&token, &input, nullptr);
    }
    ~GdiPlusScope() { GdiplusShutdown(token); }
    // Written by GdiplusStartup and handed back unchanged to GdiplusShutdown.
    ULONG_PTR token = 0;
    Status status;
};

// Looks an encoder up by its exact MIME text and returns its class id by value, or GUID_NULL when
// no entry matches. GDI+ must be running.
CLSID EncoderFor(const char* mime)
{
    UINT n = 0, size = 0;
    GetImageEncodersSize(&n, &size);
    // The size in bytes comes from the library because the block holds more than n structures: the
    // texts the entries point at lie behind them. MimeType is therefore readable only while this
    // vector lives.
    std::vector<BYTE> block(size);
    auto* codecs = reinterpret_cast<ImageCodecInfo*>(block.data());
    GetImageEncoders(n, size, codecs);
    for (UINT i = 0; i < n; ++i)
        if (std::string(codecs[i].MimeType) == mime)
            return codecs[i].Clsid;
    return GUID_NULL;
}

// A 32-bit top-down test picture: left half red, right half blue, a green pixel at (1, 1).
std::vector<uint32_t> TestPixels(int w, int h)
{
    std::vector<uint32_t> px(size_t(w * h));
    // At a width of 40, columns 0 to 19 are red and 20 to 39 are blue. The values are 0xAARRGGBB,
    // which little-endian memory holds as blue, green, red, alpha, the order GDI+ expects for
    // 32-bit pixels.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            px[size_t(y * w + x)] = x < w / 2 ? 0xFFFF0000u : 0xFF0000FFu;
    // Needs at least two columns and two rows. At a width of 40 this is element 41, inside the red
    // half.
    px[size_t(1 * w + 1)] = 0xFF00FF00u;
    return px;
}

// Hands back only the out part of the result. A program that fails is noticed because its text
// does not match what the test looks for.
std::string RunOut(const std::vector<std::string>& argv)
{
    return fixtures::RunProgram(argv).out;
}

} // namespace

// Deliberately has no GdiPlusScope. It does not depend on test order, because the scopes of the
// other tests shut GDI+ down again when they end.
TEST(GdiPlus, NothingWorksBeforeStartup)
{
    Bitmap b(4, 4, PixelFormat32bppARGB);
    EXPECT_EQ(b.GetLastStatus(), GdiplusNotInitialized);
    GdiplusStartupInput bad;
    // The rest of the input keeps its defaults, so the version number alone is the reason for the
    // refusal.
    bad.GdiplusVersion = 9;
    ULONG_PTR token = 0;
    // A refused start-up has nothing to shut down, so no GdiplusShutdown follows.
    EXPECT_EQ(GdiplusStartup(&token, &bad, nullptr), UnsupportedGdiplusVersion);
}

TEST(GdiPlus, BitmapOverCallerMemoryWithNegativeStride)
{
    GdiPlusScope gdiplus;
    ASSERT_EQ(gdiplus.status, Ok);
    // Bottom-up memory: the top row is the last one in memory.
    std::vector<uint32_t> mem(4 * 3, 0);
    mem[2 * 4 + 0] = 0xFF112233u; // memory row 2 = picture row 0
    // The pointer names picture row 0 and the stride steps backwards: row 1 is at mem[4] and row 2
    // at mem[0]. With +16 the second row would already lie past the end of the vector.
    Bitmap b(4, 3, -16, PixelFormat32bppARGB, reinterpret_cast<BYTE*>(&mem[2 * 4]));
    ASSERT_EQ(b.GetLastStatus(), Ok);
    Color c;
    ASSERT_EQ(b.GetPixel(0, 0, &c), Ok);
    EXPECT_EQ(c.GetValue(), 0xFF112233u);
    EXPECT_EQ(b.GetPixelFormat(), PixelFormat32bppARGB);

    BitmapData data{};
    Rect all(0, 0, 4, 3);
    // The lock asks for the bitmap's own format, so no conversion is needed and the caller's own
    // address and negative stride must come back, not those of a copy.
    ASSERT_EQ(b.LockBits(&all, ImageLockModeRead, PixelFormat32bppARGB, &data), Ok);
    EXPECT_EQ(data.Scan0, &mem[2 * 4]);
    EXPECT_EQ(data.Stride, -16);
    b.UnlockBits(&data);

    // Drawing through Graphics lands in the caller's memory.
    Graphics g(&b);
    SolidBrush white(Color(255, 255, 255, 255));
    // Row 2 starts two strides of four pixels before mem[8], which is mem[0]. The rectangle is one
    // pixel in size, so exactly that element turns white.
    ASSERT_EQ(g.FillRectangle(&white, 0, 2, 1, 1), Ok); // picture row 2 = memory row 0
    EXPECT_EQ(mem[0], 0xFFFFFFFFu);
}

TEST(GdiPlus, IndexedBitmapsUseTheirPalette)
{
    GdiPlusScope gdiplus;
    std::vector<BYTE> mem(8 * 2, 0);
    // The stride is 8 bytes although a row uses only two. Byte 1 is pixel (1, 0), which gets index
    // 2; the other pixels keep index 0.
    mem[1] = 2;
    Bitmap b(2, 2, 8, PixelFormat8bppIndexed, mem.data());
    // ColorPalette already contains one entry, so 255 more make room for 256.
    std::vector<BYTE> block(sizeof(ColorPalette) + 255 * sizeof(ARGB));
    auto* pal = reinterpret_cast<ColorPalette*>(block.data());
    pal->Flags = PaletteFlagsHasAlpha;
    pal->Count = 256;
    for (UINT i = 0; i < 256; ++i)
        pal->Entries[i] = Color::MakeARGB(255, BYTE(i), 0, 0);
    // Entries 0 and 2 are both black and differ only in alpha, so the two reads below show that
    // the palette's alpha is kept and that each pixel uses its own index.
    pal->Entries[2] = 0; // transparent black
    ASSERT_EQ(b.SetPalette(pal), Ok);
    Color c;
    b.GetPixel(1, 0, &c);
    EXPECT_EQ(c.GetValue(), 0u);
    b.GetPixel(0, 0, &c);
    EXPECT_EQ(c.GetValue(), 0xFF000000u);
    // An 8-bit index has no alpha bits of its own, so the flag can only stem from the palette.
    EXPECT_TRUE(b.GetFlags() & ImageFlagsHasAlpha);
    // An indexed pixel stores an index and not a colour, so writing a colour must be refused.
    EXPECT_EQ(b.SetPixel(0, 0, Color(1, 2, 3)), InvalidParameter);
}

TEST(GdiPlus, RotateFlipMovesPixelsExactly)
{
    GdiPlusScope gdiplus;
    // 3 × 2 picture with distinct values.
    std::vector<uint32_t> mem = {1, 2, 3, 4, 5, 6};
    // Every pixel is made opaque, which leaves the number in the blue byte as the pixel's label.
    for (auto& v : mem)
        v |= 0xFF000000u;
    Bitmap b(3, 2, 12, PixelFormat32bppARGB, reinterpret_cast<BYTE*>(mem.data()));
    // The rows 1 2 3 / 4 5 6 become 4 1 / 5 2 / 6 3, and width and height change places.
    ASSERT_EQ(b.RotateFlip(Rotate90FlipNone), Ok); // a quarter turn clockwise
    ASSERT_EQ(b.GetWidth(), 2u);
    ASSERT_EQ(b.GetHeight(), 3u);
    // Reads the label from the blue byte. The bitmap is captured by reference, so each call sees
    // the orientation reached so far.
    auto at = [&](int x, int y) {
        Color c;
        b.GetPixel(x, y, &c);
        return c.GetValue() & 0xFFu;
    };
    EXPECT_EQ(at(0, 0), 4u);
    EXPECT_EQ(at(1, 0), 1u);
    EXPECT_EQ(at(0, 2), 6u);
    EXPECT_EQ(at(1, 2), 3u);
    ASSERT_EQ(b.RotateFlip(Rotate270FlipNone), Ok); // back
    EXPECT_EQ(at(0, 0), 1u);
    EXPECT_EQ(at(2, 1), 6u);
    // Mirrors left and right: 3 2 1 / 6 5 4.
    ASSERT_EQ(b.RotateFlip(RotateNoneFlipX), Ok);
    EXPECT_EQ(at(0, 0), 3u);
    // A half turn plus a horizontal mirror equals swapping top and bottom, so 3 2 1 / 6 5 4
    // becomes 6 5 4 / 3 2 1.
    ASSERT_EQ(b.RotateFlip(Rotate180FlipX), Ok); // a vertical flip undoes a turn and the mirror
    EXPECT_EQ(at(0, 0), 6u);
    // The caller's memory is left alone once the picture turned.
    EXPECT_EQ(mem[0], 0xFF000001u);
}

TEST(GdiPlus, CloneIsIndependent)
{
    GdiPlusScope gdiplus;
    Bitmap b(2, 2, PixelFormat24bppRGB);
    b.SetPixel(0, 0, Color(255, 10, 20, 30));
    // Clone returns a new object that belongs to the caller. The smart pointer is declared after
    // the scope and so frees it before the shutdown.
    std::unique_ptr<Image> copy(b.Clone());
    ASSERT_TRUE(copy);
    // The original changes only after the copy was made. If both shared their pixels, the copy
    // would read black here instead of 10, 20, 30.
    b.SetPixel(0, 0, Color(255, 0, 0, 0));
    Color c;
    static_cast<Bitmap*>(copy.get())->GetPixel(0, 0, &c);
    EXPECT_EQ(c.GetValue(), 0xFF0A141Eu);
    // This form of Clone cuts out a part and converts in one step, from 24 bits to premultiplied
    // 32 bits.
    std::unique_ptr<Bitmap> part(b.Clone(Rect(1, 1, 1, 1), PixelFormat32bppPARGB));
    ASSERT_TRUE(part);
    EXPECT_EQ(part->GetPixelFormat(), PixelFormat32bppPARGB);
    EXPECT_EQ(part->GetWidth(), 1u);
}

TEST(GdiPlus, DrawImageFlipsWithNegativeSourceHeightAndScales)
{
    GdiPlusScope gdiplus;
    // A bottom-up DIB as the still-image code wraps it: memory row 0 is the picture's bottom.
    gditest::DibDc src(2, 2, 32, true);
    // GDI counts y downwards from the top of the picture, so this red pixel is stored in memory
    // row 1 and the blue one in memory row 0.
    SetPixel(src.dc, 0, 0, RGB(255, 0, 0));   // top-left red
    SetPixel(src.dc, 0, 1, RGB(0, 0, 255));   // bottom-left blue
    // The fourth byte is set by hand because the wrapper below reads it as alpha; the pixels have
    // to count as opaque when they are blended.
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 2; ++x)
            src.Row(y)[x * 4 + 3] = 255;
    // A positive stride over bottom-up memory makes the wrapper an upside-down view: its row 0 is
    // the blue bottom row.
    Bitmap wrapper(2, 2, 8, PixelFormat32bppPARGB, static_cast<BYTE*>(src.bits));
    gditest::DibDc dst(4, 4, 32, true);
    {
        // The inner block ends the Graphics before the target's memory is read, so its drawing is
        // complete by then.
        Graphics g(dst.dc);
        g.SetInterpolationMode(InterpolationModeNearestNeighbor);
        // The source starts at row 1 with height -2, so it is read upwards, row 1 and then row 0,
        // which cancels the upside-down view. At twice the size each source pixel covers 2 × 2
        // target pixels: (1, 1) is still red and (0, 3) is blue.
        ASSERT_EQ(g.DrawImage(&wrapper, Rect(0, 0, 4, 4), 0, 2 - 1, 2, -2, UnitPixel), Ok);
    }
    EXPECT_EQ(dst.At(0, 0), RGB(255, 0, 0));
    EXPECT_EQ(dst.At(1, 1), RGB(255, 0, 0));
    EXPECT_EQ(dst.At(0, 3), RGB(0, 0, 255));

    // A strong reduction averages: a 1-pixel checkerboard becomes grey.
    Bitmap board(64, 64, PixelFormat32bppRGB);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x)
            board.SetPixel(x, y, ((x + y) & 1) ? Color(255, 255, 255) : Color(0, 0, 0));
    Bitmap small(4, 4, PixelFormat32bppARGB);
    {
        Graphics g(&small);
        // Going from 64 to 4 pixels, each target pixel stands for 16 × 16 source pixels, half of
        // them white, with a mean of 127.5. Picking single source pixels would give 0 or 255, far
        // outside the tolerance.
        g.SetInterpolationMode(InterpolationModeHighQualityBicubic);
        ASSERT_EQ(g.DrawImage(&board, Rect(0, 0, 4, 4)), Ok);
    }
    Color c;
    small.GetPixel(2, 2, &c);
    EXPECT_NEAR(c.GetR(), 128, 20);
}

TEST(GdiPlus, EncoderListHasTheFourMimeTypes)
{
    GdiPlusScope gdiplus;
    UINT n = 0, size = 0;
    ASSERT_EQ(GetImageEncodersSize(&n, &size), Ok);
    EXPECT_EQ(n, 4u);
    // Strictly greater, because the texts need room behind the structures.
    EXPECT_GT(size, n * sizeof(ImageCodecInfo));
    std::vector<BYTE> block(size);
    auto* codecs = reinterpret_cast<ImageCodecInfo*>(block.data());
    // One byte too few must be refused; the size has to be the one GetImageEncodersSize reported.
    EXPECT_EQ(GetImageEncoders(n, size - 1, codecs), InvalidParameter);
    ASSERT_EQ(GetImageEncoders(n, size, codecs), Ok);
    std::vector<std::string> mimes;
    for (UINT i = 0; i < n; ++i) {
        mimes.push_back(codecs[i].MimeType);
        // The texts live inside the block.
        EXPECT_GE(reinterpret_cast<const BYTE*>(codecs[i].MimeType), block.data());
        EXPECT_LT(reinterpret_cast<const BYTE*>(codecs[i].MimeType), block.data() + size);
    }
    // The comparison covers the order of the list as well as its contents.
    EXPECT_EQ(mimes, (std::vector<std::string>{"image/bmp", "image/jpeg", "image/tiff", "image/png"}));
    EXPECT_EQ(EncoderFor("image/gif"), GUID_NULL);
}

TEST(GdiPlus, SavedPicturesReadBackInOtherReaders)
{
    GdiPlusScope gdiplus;
    const auto dir = fixtures::ScratchDir("gdiplus-save");
    const int w = 40, h = 30;
    std::vector<uint32_t> px = TestPixels(w, h);
    // The bitmap works on px directly, so the vector is declared first and outlives it.
    Bitmap b(w, h, w * 4, PixelFormat32bppRGB, reinterpret_cast<BYTE*>(px.data()));
    struct Case {
        const char* mime;
        const char* file;
    };
    for (const Case& c : {Case{"image/bmp", "p.bmp"}, Case{"image/png", "p.png"}, Case{"image/tiff", "p.tif"},
                          Case{"image/jpeg", "p.jpg"}}) {
        const std::string path = (dir / c.file).string();
        const CLSID clsid = EncoderFor(c.mime);
        // The parameter block stores only addresses of these values, so they have to live until
        // Save returns.
        ULONG quality = 75, lzw = EncoderValueCompressionLZW;
        EncoderParameters params{};
        params.Count = 1;
        params.Parameter[0].NumberOfValues = 1;
        params.Parameter[0].Type = EncoderParameterValueTypeLong;
        const bool jpeg = std::string(c.mime) == "image/jpeg";
        const bool tiff = std::string(c.mime) == "image/tiff";
        // BMP and PNG get this block filled too, but Save receives a null pointer for them.
        params.Parameter[0].Guid = jpeg ? EncoderQuality : EncoderCompression;
        params.Parameter[0].Value = jpeg ? &quality : &lzw;
        ASSERT_EQ(b.Save(path.c_str(), &clsid, jpeg || tiff ? &params : nullptr), Ok) << c.mime;
        QImage back(QString::fromStdString(path));
        ASSERT_FALSE(back.isNull()) << c.mime;
        EXPECT_EQ(back.width(), w);
        EXPECT_EQ(back.height(), h);
        // The colour edge is at column 20. Columns 5 and 35 lie in other 16-pixel blocks than the
        // edge, so JPEG smearing does not reach them.
        const QRgb left = back.pixel(5, 20), right = back.pixel(35, 20);
        // JPEG is lossy, so only the dominant channel is checked, and the single green pixel is
        // left out.
        if (jpeg) {
            EXPECT_GT(qRed(left), 200);
            EXPECT_GT(qBlue(right), 200);
        } else {
            EXPECT_EQ(left & 0xFFFFFFu, 0xFF0000u) << c.mime;
            EXPECT_EQ(right & 0xFFFFFFu, 0x0000FFu) << c.mime;
            EXPECT_EQ(back.pixel(1, 1) & 0xFFFFFFu, 0x00FF00u) << c.mime;
        }
        if (fixtures::HaveProgram("ffprobe")) {
            const std::string dims = RunOut({"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                                          "stream=width,height", "-of", "csv=p=0", path});
            // Cuts at the first line break of either kind. Without one, find_first_of yields npos
            // and the whole text is compared.
            EXPECT_EQ(dims.substr(0, dims.find_first_of("\r\n")), "40,30") << c.mime;
        }
    }
    // Quality travels into the file.
    const std::string q40 = (dir / "q40.jpg").string();
    ULONG quality = 40;
    EncoderParameters params{1, {{EncoderQuality, 1, EncoderParameterValueTypeLong, &quality}}};
    const CLSID jpeg = EncoderFor("image/jpeg");
    ASSERT_EQ(b.Save(q40.c_str(), &jpeg, &params), Ok);
    if (fixtures::HaveProgram("exiftool")) {
        // One run for all files: file name, quality estimate, compression, bit depth.
        const std::string table = RunOut({"exiftool", "-T", "-FileName", "-JPEGQualityEstimate", "-Compression",
                                          "-BitDepth", (dir / "p.jpg").string(), (dir / "q40.jpg").string(),
                                          (dir / "p.tif").string(), (dir / "p.bmp").string()});
        // With -T exiftool prints one tab-separated line per file and a dash for a tag the file
        // lacks, which is why the TIFF and BMP lines below have a dash in the quality column.
        EXPECT_NE(table.find("p.jpg\t75\t"), std::string::npos) << table;
        EXPECT_NE(table.find("q40.jpg\t40\t"), std::string::npos) << table;
        EXPECT_NE(table.find("p.tif\t-\tLZW\t"), std::string::npos) << table;
        EXPECT_NE(table.find("p.bmp\t-\tNone\t32"), std::string::npos) << table;
    }
    // An unknown encoder and an unwritable place fail.
    CLSID none = GUID_NULL;
    EXPECT_EQ(b.Save((dir / "x.bmp").string().c_str(), &none), InvalidParameter);
    const CLSID bmp = EncoderFor("image/bmp");
    // The directory "missing" is never created by this test. Only failure is required here, not a
    // particular status.
    EXPECT_NE(b.Save((dir / "missing" / "x.bmp").string().c_str(), &bmp), Ok);
}

// A picture of noise (the worst case for the fast filter) with and without alpha, its rows stored
// top-down (written straight from memory) and bottom-up (through a copy): ffmpeg decodes every
// pixel of the PNG as it was.
TEST(GdiPlus, TrueColourPngKeepsEveryPixel)
{
    if (!fixtures::HaveProgram("ffmpeg"))
        GTEST_SKIP() << "ffmpeg is not installed";
    GdiPlusScope gdiplus;
    const auto dir = fixtures::ScratchDir("gdiplus-png");
    const int w = 97, h = 301;   // tall enough to be compressed in bands
    std::vector<uint32_t> px(size_t(w * h));
    // A fixed seed gives the same noise on each run, so a failure can be repeated. The unsigned
    // multiplication wraps around by definition.
    uint32_t seed = 12345;
    for (uint32_t& p : px) {
        seed = seed * 1664525u + 1013904223u;
        p = seed;
    }
    const CLSID png = EncoderFor("image/png");
    for (const PixelFormat format : {PixelFormat32bppRGB, PixelFormat32bppARGB})
    for (const bool upward : {false, true}) {
        const bool alpha = format == PixelFormat32bppARGB;
        const std::string path = (dir / (std::string(alpha ? "argb" : "rgb") + (upward ? "-up.png" : ".png"))).string();
        // Bottom-up: the first row of the picture is the last in memory.
        BYTE* first = reinterpret_cast<BYTE*>(px.data()) + (upward ? size_t(h - 1) * size_t(w) * 4 : 0);
        // A row is 97 × 4 = 388 bytes. Upward, the picture starts 300 × 388 bytes into the vector
        // and the stride is -388.
        Bitmap b(w, h, upward ? -w * 4 : w * 4, format, first);
        ASSERT_EQ(b.Save(path.c_str(), &png), Ok);
        // bgra and bgr0 match the byte order of the 0xAARRGGBB values in little-endian memory, so
        // decoded pixels can be compared as whole integers.
        const std::string decoded = RunOut({"ffmpeg", "-v", "error", "-i", path, "-f", "rawvideo", "-pix_fmt",
                                            alpha ? "bgra" : "bgr0", "-"});
        // The size is asserted first because the memcpy below reads four bytes for each pixel of
        // px.
        ASSERT_EQ(decoded.size(), px.size() * 4) << path;
        size_t differing = 0;
        for (size_t i = 0; i < px.size(); ++i) {
            uint32_t got = 0;
            std::memcpy(&got, decoded.data() + i * 4, 4);
            const size_t y = i / size_t(w), x = i % size_t(w);
            // Upward, picture row y is memory row h - 1 - y: picture row 0 comes from memory row
            // 300.
            const uint32_t stored = px[(upward ? size_t(h) - 1 - y : y) * size_t(w) + x];
            // Without alpha the top byte is only noise that the file does not carry, so it is
            // masked on both sides.
            const uint32_t want = alpha ? stored : stored & 0xFFFFFFu;
            // Differences are counted instead of asserted one by one, so a broken file gives a
            // single message.
            differing += (alpha ? got : got & 0xFFFFFFu) != want;
        }
        EXPECT_EQ(differing, 0u) << path;
        const std::string probe = RunOut({"ffprobe", "-v", "error", "-show_entries", "stream=pix_fmt", "-of",
                                          "csv=p=0", path});
        EXPECT_EQ(probe.substr(0, probe.find_first_of("\r\n")), alpha ? "rgba" : "rgb24") << path;
    }
}

TEST(GdiPlus, LoadsFilesWithTheirFormats)
{
    GdiPlusScope gdiplus;
    const auto dir = fixtures::ScratchDir("gdiplus-load");
    const std::string gif = (dir / "t.gif").string();
    // The indices fill the rows 0 1 2 and 3 5 5. Pixel (1, 0) therefore has index 1, red, and
    // pixel (2, 1) has the transparent index 5.
    giftest::WriteFile(gif, giftest::MakeGif(3, 2, {{0, 0, 0}, {255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {9, 9, 9}, {255, 255, 255}},
                                             {0, 1, 2, 3, 5, 5}, 5));
    Bitmap g(gif.c_str());
    ASSERT_EQ(g.GetLastStatus(), Ok);
    EXPECT_EQ(g.GetPixelFormat(), PixelFormat8bppIndexed);
    GUID raw;
    g.GetRawFormat(&raw);
    EXPECT_EQ(raw, ImageFormatGIF);
    Color c;
    g.GetPixel(1, 0, &c);
    EXPECT_EQ(c.GetValue(), 0xFFFF0000u);
    g.GetPixel(2, 1, &c);
    EXPECT_EQ(c.GetA(), 0); // the transparent index

    QImage rgba(5, 4, QImage::Format_ARGB32);
    // This Qt format is not premultiplied, and neither is the one GDI+ reports. A mix-up would
    // show in the red value: 200 at alpha 128 would read about 100.
    rgba.fill(qRgba(200, 100, 50, 128));
    const std::string png = (dir / "a.png").string();
    ASSERT_TRUE(rgba.save(QString::fromStdString(png)));
    Bitmap p(png.c_str());
    EXPECT_EQ(p.GetPixelFormat(), PixelFormat32bppARGB);
    p.GetPixel(0, 0, &c);
    EXPECT_EQ(c.GetA(), 128);
    EXPECT_EQ(c.GetR(), 200);

    QImage opaque(5, 4, QImage::Format_RGB32);
    opaque.fill(qRgb(1, 2, 3));
    const std::string jpg = (dir / "o.jpg").string();
    ASSERT_TRUE(opaque.save(QString::fromStdString(jpg)));
    Bitmap j(jpg.c_str());
    // JPEG does not keep colours exactly, so only the format is checked here. The TIFF made from
    // the same picture is compared by pixel value.
    EXPECT_EQ(j.GetPixelFormat(), PixelFormat24bppRGB);

    const std::string tif = (dir / "o.tif").string();
    ASSERT_TRUE(opaque.save(QString::fromStdString(tif)));
    Bitmap t(tif.c_str());
    ASSERT_EQ(t.GetLastStatus(), Ok);
    EXPECT_EQ(t.GetPixelFormat(), PixelFormat24bppRGB);
    t.GetRawFormat(&raw);
    EXPECT_EQ(raw, ImageFormatTIFF);
    t.GetPixel(4, 3, &c);
    EXPECT_EQ(c.GetValue(), 0xFF010203u);

    Bitmap missing((dir / "none.png").string().c_str());
    EXPECT_EQ(missing.GetLastStatus(), FileNotFound);
    const std::string text = (dir / "t.txt").string();
    giftest::WriteFile(text, "not a picture");
    Bitmap notPicture(text.c_str());
    // The file exists but its content is no known picture, which must be told apart from the
    // missing file above.
    EXPECT_EQ(notPicture.GetLastStatus(), UnknownImageFormat);
}

TEST(GdiPlus, DibBitmapsAndHbitmaps)
{
    GdiPlusScope gdiplus;
    gditest::DibDc d(3, 2, 24, true);
    SetPixel(d.dc, 2, 0, RGB(7, 8, 9));
    BITMAPINFO bi{};
    // The positive height says bottom-up, as DibDc laid out its memory; both descriptions must
    // agree or the rows would come out reversed.
    bi.bmiHeader = {sizeof(BITMAPINFOHEADER), 3, 2, 1, 24, BI_RGB, 0, 0, 0, 0, 0};
    GpBitmap* b = nullptr;
    ASSERT_EQ(GdipCreateBitmapFromGdiDib(&bi, d.bits, &b), Ok);
    Color c;
    b->GetPixel(2, 0, &c);
    EXPECT_EQ(c.GetValue(), 0xFF070809u);
    EXPECT_EQ(b->GetPixelFormat(), PixelFormat24bppRGB);
    // The flat API hands out an object that the caller must release with this call.
    GdipDisposeImage(b);
    EXPECT_EQ(GdipCreateBitmapFromGdiDib(nullptr, d.bits, &b), InvalidParameter);

    std::unique_ptr<Bitmap> fromH(Bitmap::FromHBITMAP(d.bitmap, nullptr));
    fromH->GetPixel(2, 0, &c);
    EXPECT_EQ(c.GetValue(), 0xFF070809u);
    HBITMAP out = nullptr;
    // GetHBITMAP makes a new GDI bitmap owned by the caller, hence the DeleteObject below. It has
    // 32 bits per pixel although its source has 24.
    ASSERT_EQ(fromH->GetHBITMAP(Color(0, 0, 0), &out), Ok);
    BITMAP bm{};
    GetObject(out, sizeof(bm), &bm);
    EXPECT_EQ(bm.bmBitsPixel, 32);
    EXPECT_EQ(bm.bmWidth, 3);
    DeleteObject(out);
}

TEST(GdiPlus, TextAndPathsDraw)
{
    GdiPlusScope gdiplus;
    Bitmap b(120, 40, PixelFormat32bppARGB);
    Graphics g(&b);
    // Starts from opaque black, so red above zero can only come from the white text.
    g.Clear(Color(255, 0, 0, 0));
    g.SetTextRenderingHint(TextRenderingHintAntiAlias);
    Font font("Arial", 20, FontStyleBold, UnitPixel);
    SolidBrush white(Color(255, 255, 255, 255));
    ASSERT_EQ(g.DrawString("Kobu", -1, &font, PointF(4, 4), &white), Ok);
    RectF box;
    g.MeasureString("Kobu", -1, &font, PointF(0, 0), &box);
    EXPECT_GT(box.Width, 30);
    int lit = 0;
    Color c;
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 120; ++x) {
            b.GetPixel(x, y, &c);
            lit += c.GetR() > 128;
        }
    // A loose lower limit: it proves that glyphs were drawn without depending on the exact shapes
    // of the installed font.
    EXPECT_GT(lit, 40);

    FontFamily family("Arial");
    GraphicsPath path;
    path.AddString("K", -1, &family, FontStyleBold, 30, PointF(70, 2), nullptr);
    RectF bounds;
    path.GetBounds(&bounds);
    EXPECT_GT(bounds.Width, 5);
    Pen pen(Color(255, 255, 0, 0), 2);
    SolidBrush blue(Color(255, 0, 0, 255));
    // For the path only the status is checked, since the pixels were counted before it was drawn.
    EXPECT_EQ(g.FillPath(&blue, &path), Ok);
    EXPECT_EQ(g.DrawPath(&pen, &path), Ok);
}
