// Still pictures: scaling, turning, saving (judged by exiftool, ffprobe and Qt), the clipboard and
// logo loading.

#include "core/picture/StillImage.h"
#include "fixtures/Tools.h"
#include "gdi/Clipboard.h"
#include "gdi/tests/GifTestFile.h"
#include "win32/Kernel.h"

#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QImage>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <unistd.h>
#include <vector>

namespace {

// A DIB section in a memory DC.
struct Dib {
    HDC dc = nullptr;
    HBITMAP bm = nullptr;
    // The DC's stock bitmap, selected back before bm is deleted, since a bitmap still selected
    // into a DC cannot be deleted.
    HGDIOBJ old = nullptr;
    BYTE* bits = nullptr;
    int w, h, bpp, stride;
    bool bottomUp;
    Dib(int width, int height, int bitCount, bool up = true, const RGBQUAD* colors = nullptr)
        : w(width), h(height), bpp(bitCount), stride(int(DibRowBytes(width, WORD(bitCount)))), bottomUp(up)
    {
        // BITMAPINFO declares one colour entry; the block leaves room for all 256 that an 8-bit
        // picture needs.
        std::vector<BYTE> info(sizeof(BITMAPINFOHEADER) + 256 * sizeof(RGBQUAD));
        auto* bi = reinterpret_cast<BITMAPINFO*>(info.data());
        bi->bmiHeader = {sizeof(BITMAPINFOHEADER), width, up ? height : -height, 1, WORD(bitCount), BI_RGB, 0, 0, 0, 0, 0};
        if (colors)
            std::memcpy(bi->bmiColors, colors, 256 * sizeof(RGBQUAD));
        dc = CreateCompatibleDC(nullptr);
        void* p = nullptr;
        bm = CreateDIBSection(dc, bi, DIB_RGB_COLORS, &p, nullptr, 0);
        bits = static_cast<BYTE*>(p);
        old = SelectObject(dc, bm);
    }
    ~Dib()
    {
        SelectObject(dc, old);
        DeleteObject(bm);
        DeleteDC(dc);
    }
    // Takes y from the top in either row order. In a bottom-up 4 x 2 picture of 32 bits the stride
    // is 16, so Px(1, 0) lies in memory row 1 at byte 16 + 4 = 20.
    BYTE* Px(int x, int y) { return bits + size_t(bottomUp ? h - 1 - y : y) * size_t(stride) + size_t(x) * size_t(bpp / 8); }
    // Colours are given as red, green, blue but stored as blue, green, red; the fourth byte exists
    // only at 32 bits.
    void Set(int x, int y, BYTE r, BYTE g, BYTE b, BYTE a = 255)
    {
        BYTE* p = Px(x, y);
        p[0] = b;
        p[1] = g;
        p[2] = r;
        if (bpp == 32)
            p[3] = a;
    }
    COLORREF At(int x, int y) { return RGB(Px(x, y)[2], Px(x, y)[1], Px(x, y)[0]); }
    // Describes the section for calls that take a header and bits separately. The sign of the
    // height carries the row order, and the colour table stays empty, so it suits 24 and 32 bits.
    BITMAPINFO Info() const
    {
        BITMAPINFO bi{};
        bi.bmiHeader = {sizeof(BITMAPINFOHEADER), w, bottomUp ? h : -h, 1, WORD(bpp), BI_RGB, 0, 0, 0, 0, 0};
        return bi;
    }
};

// Hands back standard output only; a program that fails shows up as missing text in the caller's
// comparison, not as an exit code.
std::string RunOut(const std::vector<std::string>& argv)
{
    return fixtures::RunProgram(argv).out;
}

// A picture whose four quadrants have their own colours: red, green / blue, white.
void Quadrants(Dib& d)
{
    for (int y = 0; y < d.h; ++y)
        for (int x = 0; x < d.w; ++x) {
            // In a 4 x 2 picture columns 0 and 1 are left and row 0 is the top, so each quadrant
            // is two pixels.
            const bool right = x >= d.w / 2, bottom = y >= d.h / 2;
            if (!right && !bottom)
                d.Set(x, y, 255, 0, 0);
            else if (right && !bottom)
                d.Set(x, y, 0, 255, 0);
            else if (!right)
                d.Set(x, y, 0, 0, 255);
            else
                d.Set(x, y, 255, 255, 255);
        }
}

// Writes the file by hand so that the fourth bytes are exactly alpha. The pixels start after 14 +
// 40 = 54 header bytes, and rows of four-byte pixels need no padding: 3 x 2 makes 78 bytes.
void WriteBmp32(const std::string& path, int w, int h, BYTE alpha)
{
    BITMAPFILEHEADER fh{0x4D42, DWORD(54 + w * h * 4), 0, 0, 54};
    BITMAPINFOHEADER ih{sizeof(BITMAPINFOHEADER), w, h, 1, 32, BI_RGB, DWORD(w * h * 4), 0, 0, 0, 0};
    std::ofstream f(path, std::ios::binary);
    f.write(reinterpret_cast<const char*>(&fh), sizeof fh);
    f.write(reinterpret_cast<const char*>(&ih), sizeof ih);
    for (int i = 0; i < w * h; ++i) {
        const BYTE px[4] = {30, 60, 90, alpha};
        f.write(reinterpret_cast<const char*>(px), 4);
    }
}

} // namespace

// Doubles a 4 x 2 picture and reads the corners of the result, which lie farthest from the seams
// where interpolation mixes neighbouring colours.
TEST(StillImage, DrawDibScaledKeepsTheTopOnTop)
{
    Dib src(4, 2, 32, true);
    Quadrants(src);
    Dib dst(8, 4, 32, true);
    ASSERT_TRUE(DrawDibScaled(dst.dc, nullptr, 8, 4, src.dc, 4, 2, -1));
    EXPECT_EQ(dst.At(0, 0), RGB(255, 0, 0));
    EXPECT_EQ(dst.At(7, 0), RGB(0, 255, 0));
    EXPECT_EQ(dst.At(0, 3), RGB(0, 0, 255));
    EXPECT_EQ(dst.At(7, 3), RGB(255, 255, 255));

    // A palette picture with a transparent index leaves those pixels of the destination alone.
    RGBQUAD colors[256] = {};
    // RGBQUAD lists blue, green, red, so entry 1 is red and entry 2 green.
    colors[1] = RGBQUAD{0, 0, 255, 0};
    colors[2] = RGBQUAD{0, 255, 0, 0};
    Dib pal(2, 1, 8, true, colors);
    pal.Px(0, 0)[0] = 1;
    pal.Px(1, 0)[0] = 2;
    Dib out(2, 1, 24, true);
    // Both pixels start as 9, 9, 9, so the one drawn with the transparent index 2 must still show
    // that afterwards.
    out.Set(0, 0, 9, 9, 9);
    out.Set(1, 0, 9, 9, 9);
    ASSERT_TRUE(DrawDibScaled(out.dc, colors, 2, 1, pal.dc, 2, 1, 2));
    EXPECT_EQ(out.At(0, 0), RGB(255, 0, 0));
    EXPECT_EQ(out.At(1, 0), RGB(9, 9, 9));

    HDC empty = CreateCompatibleDC(nullptr); // a 1-bit stock bitmap, not a DIB section
    // Refused because GetObject does not report a DIBSECTION for such a bitmap.
    EXPECT_FALSE(DrawDibScaled(dst.dc, nullptr, 8, 4, empty, 1, 1, -1));
    DeleteDC(empty);
}

// Marks three corners of a 4 x 2 picture and follows them through each turn. Three are enough to
// tell a turn from a mirror image, and both depths take the path drawn by GDI+.
TEST(StillImage, RotateImageTurnsEachWay)
{
    for (int bpp : {24, 32}) {
        for (int angle : {90, 180, 270}) {
            CImage img;
            ASSERT_TRUE(img.Create(4, 2, bpp));
            HDC dc = img.GetDC();
            SetPixel(dc, 0, 0, RGB(255, 0, 0));   // top-left
            SetPixel(dc, 3, 0, RGB(0, 255, 0));   // top-right
            SetPixel(dc, 0, 1, RGB(0, 0, 255));   // bottom-left
            img.ReleaseDC();
            // With 255 in the fourth byte the colours mean the same whether or not that byte is
            // read as alpha.
            if (bpp == 32)
                for (int y = 0; y < 2; ++y)
                    for (int x = 0; x < 4; ++x)
                        static_cast<BYTE*>(img.GetPixelAddress(x, y))[3] = 255;
            ASSERT_TRUE(RotateImage(img, angle, nullptr, -1)) << bpp << " " << angle;
            // Create with a positive height gives bottom-up rows and a negative pitch, and
            // RotateImage has to keep that order.
            EXPECT_LT(img.GetPitch(), 0); // still bottom-up
            EXPECT_EQ(img.GetBPP(), bpp);
            // At 90 the old (0, 0) goes to column 0, row 4 - 1 - 0 = 3; at 270 it goes to column 2
            // - 1 - 0 = 1, row 0.
            switch (angle) {
            case 90: // counter-clockwise: the top-right corner comes to the top-left
                ASSERT_EQ(img.GetWidth(), 2);
                EXPECT_EQ(img.GetPixel(0, 0), RGB(0, 255, 0));
                EXPECT_EQ(img.GetPixel(0, 3), RGB(255, 0, 0));
                EXPECT_EQ(img.GetPixel(1, 3), RGB(0, 0, 255));
                break;
            case 180:
                ASSERT_EQ(img.GetWidth(), 4);
                EXPECT_EQ(img.GetPixel(3, 1), RGB(255, 0, 0));
                EXPECT_EQ(img.GetPixel(0, 1), RGB(0, 255, 0));
                break;
            case 270: // clockwise: the bottom-left corner comes to the top-left
                ASSERT_EQ(img.GetHeight(), 4);
                EXPECT_EQ(img.GetPixel(0, 0), RGB(0, 0, 255));
                EXPECT_EQ(img.GetPixel(1, 0), RGB(255, 0, 0));
                EXPECT_EQ(img.GetPixel(1, 3), RGB(0, 255, 0));
                break;
            }
        }
    }
}

TEST(StillImage, RotateImageRefusesOtherAnglesAndKeepsPalettes)
{
    CImage img;
    img.Create(3, 2, 24);
    img.SetPixel(0, 0, RGB(1, 2, 3));
    // The angle is checked before the bitmap is detached, so a refused call leaves size and pixels
    // alone.
    EXPECT_FALSE(RotateImage(img, 45, nullptr, -1));
    EXPECT_EQ(img.GetWidth(), 3);
    EXPECT_EQ(img.GetPixel(0, 0), RGB(1, 2, 3));

    CImage pal;
    pal.Create(3, 2, 8);
    RGBQUAD colors[256] = {};
    // All 256 entries differ, so a shifted or rebuilt palette would show. Entry 77 is blue 77,
    // green 178, red 38.
    for (int i = 0; i < 256; ++i)
        colors[i] = RGBQUAD{BYTE(i), BYTE(255 - i), BYTE(i / 2), 0};
    pal.SetColorTable(0, 256, colors);
    static_cast<BYTE*>(pal.GetPixelAddress(2, 0))[0] = 77; // top-right
    static_cast<BYTE*>(pal.GetPixelAddress(0, 1))[0] = 5;  // bottom-left
    pal.SetTransparentColor(5);
    // With 90 the index 77 moves from (2, 0) to (0, 0), and the 5 from (0, 1) to (1, 2). Reading
    // raw bytes checks the indices themselves and not merely similar colours.
    ASSERT_TRUE(RotateImage(pal, 90, colors, 5));
    EXPECT_EQ(pal.GetBPP(), 8);
    EXPECT_EQ(pal.GetWidth(), 2);
    EXPECT_EQ(static_cast<BYTE*>(pal.GetPixelAddress(0, 0))[0], 77);
    EXPECT_EQ(static_cast<BYTE*>(pal.GetPixelAddress(1, 2))[0], 5);
    EXPECT_EQ(pal.GetTransparentColor(), 5);
    RGBQUAD back[256];
    // The table is read from the new bitmap, which shows that the old colours were carried over.
    pal.GetColorTable(0, 256, back);
    EXPECT_EQ(back[77].rgbGreen, 255 - 77);
}

// Saves the same four quadrants in each format and at each turn, then has other programs read the
// files, so a mistake shared by writing and reading here cannot pass unseen.
TEST(StillImage, SaveBitmapAsImageInEveryFormat)
{
    const auto dir = fixtures::ScratchDir("still-save");
    Dib d(64, 48, 24, true);
    Quadrants(d);
    const BITMAPINFO bi = d.Info();
    struct Case {
        int code;
        const char* name;
        int rotation;
    };
    // Code 7 names no format and so takes the BMP default.
    const Case cases[] = {{7, "a.bmp", 0}, {2, "a.jpg", 0}, {3, "a.tif", 0}, {4, "a.png", 0}, {4, "r90.png", 90},
                          {4, "r180.png", 180}, {4, "r270.png", 270}};
    for (const Case& c : cases) {
        const std::string path = (dir / c.name).string();
        // Both the status and the last error start at values a successful save must replace, so
        // the checks prove they were written.
        Gdiplus::Status st = Gdiplus::GenericError;
        SetLastError(1234);
        ASSERT_EQ(SaveBitmapAsImage(c.code, 75, path.c_str(), &bi, d.bits, c.rotation, &st), ImageSaveOk) << c.name;
        EXPECT_EQ(st, Gdiplus::Ok);
        EXPECT_EQ(GetLastError(), 0u);
        const QImage img(QString::fromStdString(path));
        ASSERT_FALSE(img.isNull()) << c.name;
        const bool turned = c.rotation == 90 || c.rotation == 270;
        EXPECT_EQ(img.width(), turned ? 48 : 64) << c.name;
        // Where the red quadrant (top-left of the source) ends up; turns are clockwise.
        QPoint red(5, 5);
        // Red starts at the top left; a clockwise quarter turn takes it to the top right, a half
        // turn to the bottom right and 270 to the bottom left.
        if (c.rotation == 90)
            red = QPoint(img.width() - 5, 5);
        else if (c.rotation == 180)
            red = QPoint(img.width() - 5, img.height() - 5);
        else if (c.rotation == 270)
            red = QPoint(5, img.height() - 5);
        const QRgb px = img.pixel(red);
        // The limits leave room for JPEG loss, and the point five pixels from the edges keeps
        // clear of the seams.
        EXPECT_GT(qRed(px), 200) << c.name;
        EXPECT_LT(qGreen(px), 60) << c.name;
        EXPECT_LT(qBlue(px), 60) << c.name;
    }
    if (fixtures::HaveProgram("exiftool")) {
        const std::string table = RunOut({"exiftool", "-T", "-FileName", "-JPEGQualityEstimate", "-Compression",
                                          "-ImageSize", (dir / "a.jpg").string(), (dir / "a.tif").string(),
                                          (dir / "a.bmp").string()});
        // An estimate of 75 shows that the quality argument reached the encoder.
        EXPECT_NE(table.find("a.jpg\t75\t"), std::string::npos) << table;
        EXPECT_NE(table.find("a.tif\t-\tLZW\t64x48"), std::string::npos) << table;
        EXPECT_NE(table.find("a.bmp\t-\tNone\t64x48"), std::string::npos) << table;
    }
    if (fixtures::HaveProgram("ffprobe")) {
        const std::string dims = RunOut({"ffprobe", "-v", "error", "-show_entries", "stream=width,height", "-of",
                                         "csv=p=0", (dir / "r90.png").string()});
        EXPECT_EQ(dims.substr(0, dims.find('\n')), "48,64");
    }
}

// A 32-bit frame saved as PNG from its own rows, in either row order: every pixel as ffmpeg
// decodes it, the fourth bytes ignored, the caller's memory as it was. The frame is noisy and big
// enough to be compressed in several bands and to need more than one data chunk.
TEST(StillImage, SavePngOfFrameRowsInBothOrders)
{
    if (!fixtures::HaveProgram("ffmpeg") || !fixtures::HaveProgram("ffprobe"))
        GTEST_SKIP() << "ffmpeg is not installed";
    const auto dir = fixtures::ScratchDir("still-png-rows");
    // An odd width makes slips in row arithmetic visible; a 32-bit row has 641 x 4 = 2564 bytes.
    const int w = 641, h = 730;
    for (const bool up : {true, false}) {
        Dib d(w, h, 32, up);
        uint32_t seed = up ? 12345u : 777u;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                // A fixed seed and wrapping 32-bit arithmetic give the same noise on each run, so
                // a failure can be repeated.
                seed = seed * 1664525u + 1013904223u;
                // Noise in the lower part, smooth ramps above, so bands compress unevenly.
                if (y < h / 8)
                    d.Set(x, y, BYTE(x), BYTE(y), BYTE(x + y), BYTE(seed >> 24));
                else
                    d.Set(x, y, BYTE(seed >> 8), BYTE(seed >> 16), BYTE(seed >> 24), BYTE(seed));
            }
        // A copy of the whole frame, since saving wraps the caller's own memory and must not alter
        // it.
        const std::vector<BYTE> before(d.bits, d.bits + size_t(d.stride) * size_t(h));
        const BITMAPINFO bi = d.Info();
        const std::string path = (dir / (up ? "up.png" : "down.png")).string();
        Gdiplus::Status st = Gdiplus::GenericError;
        ASSERT_EQ(SaveBitmapAsImage(ImageFormatCodePng, 75, path.c_str(), &bi, d.bits, 0, &st), ImageSaveOk);
        EXPECT_EQ(st, Gdiplus::Ok);
        EXPECT_TRUE(std::equal(before.begin(), before.end(), d.bits)) << "the frame was written to";

        const std::string probe = RunOut({"ffprobe", "-v", "error", "-show_entries", "stream=width,height,pix_fmt",
                                          "-of", "csv=p=0", path});
        // The pixel format rgb24 shows that no alpha channel was written, although the fourth
        // bytes vary from pixel to pixel.
        EXPECT_EQ(probe.substr(0, probe.find('\n')), "641,730,rgb24") << up;
        const fixtures::ProgramResult raw = fixtures::RunProgram(
            {"ffmpeg", "-v", "error", "-i", path, "-f", "rawvideo", "-pix_fmt", "rgb24", "-"});
        ASSERT_EQ(raw.exitCode, 0) << raw.err;
        // Raw rgb24 output has no row padding: 641 x 730 x 3 = 1403790 bytes.
        ASSERT_EQ(raw.out.size(), size_t(w) * size_t(h) * 3) << up;
        int wrong = 0;
        // Stops after five wrong pixels, so a picture that is wrong throughout does not flood the
        // log.
        for (int y = 0; y < h && wrong < 5; ++y)
            for (int x = 0; x < w && wrong < 5; ++x) {
                const auto* got = reinterpret_cast<const BYTE*>(raw.out.data()) + (size_t(y) * size_t(w) + size_t(x)) * 3;
                const BYTE* want = d.Px(x, y);
                // The decoded bytes run red, green, blue and the DIB's blue, green, red, so the
                // outer two are compared crosswise.
                if (got[0] != want[2] || got[1] != want[1] || got[2] != want[0]) {
                    ADD_FAILURE() << (up ? "bottom-up" : "top-down") << " pixel " << x << "," << y;
                    ++wrong;
                }
            }
    }
}

// Makes the save fail at three stages, creating the file, encoding and taking in the DIB, and
// checks which of the two error channels carries the reason.
TEST(StillImage, SaveBitmapAsImageFailures)
{
    const auto dir = fixtures::ScratchDir("still-save-fail");
    Dib d(8, 8, 24, true);
    const BITMAPINFO bi = d.Info();
    Gdiplus::Status st = Gdiplus::Ok;

    // A place that cannot be written: the error of creating the file, before any encoding.
    std::string denied;
    // Directory permissions do not stop root, so as root the test picks a place under /sys, where
    // the kernel refuses new files; other users get a directory without write permission.
    if (geteuid() == 0) {
        denied = "/sys/kobu-still-test.bmp";
    } else {
        std::filesystem::create_directories(dir / "ro");
        std::filesystem::permissions(dir / "ro", std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
        denied = (dir / "ro" / "x.bmp").string();
    }
    EXPECT_EQ(SaveBitmapAsImage(7, 0, denied.c_str(), &bi, d.bits, 0, &st), ImageSaveFileError);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_ACCESS_DENIED));
    EXPECT_EQ(SaveBitmapAsImage(7, 0, (dir / "no" / "x.bmp").string().c_str(), &bi, d.bits, 0, &st), ImageSaveFileError);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_PATH_NOT_FOUND));

    // An encoder failure (JPEG is limited to 65535 columns) leaves no file.
    Dib wide(70000, 1, 24, true);
    const BITMAPINFO wbi = wide.Info();
    const std::string jpg = (dir / "wide.jpg").string();
    // By the time the encoder fails the file has already been created, so its absence below shows
    // that the save deleted it again.
    EXPECT_EQ(SaveBitmapAsImage(2, 75, jpg.c_str(), &wbi, wide.bits, 0, &st), ImageSaveGdiplusError);
    EXPECT_NE(st, Gdiplus::Ok);
    EXPECT_EQ(GetLastError(), 0u);
    EXPECT_FALSE(std::filesystem::exists(jpg));

    // A DIB GDI+ cannot take.
    BITMAPINFO bad = bi;
    // A depth of 7 misses the 24- and 32-bit shortcut, so the DIB goes to GDI+'s own conversion,
    // which has to refuse it.
    bad.bmiHeader.biBitCount = 7;
    EXPECT_EQ(SaveBitmapAsImage(7, 0, (dir / "bad.bmp").string().c_str(), &bad, d.bits, 0, &st), ImageSaveGdiplusError);
    // The save resets the status to Ok on entry, so this value cannot be left over from the JPEG
    // failure.
    EXPECT_NE(st, Gdiplus::Ok);
}

TEST(StillImage, FindImageEncoderByExactMimeType)
{
    ULONG_PTR token;
    Gdiplus::GdiplusStartupInput in;
    // FindImageEncoder starts no session of its own, so the test keeps GDI+ running around the
    // calls.
    Gdiplus::GdiplusStartup(&token, &in, nullptr);
    CLSID clsid = GUID_NULL;
    // The answer is a position counted from 0, so this also fixes the order in which GDI+ lists
    // its encoders.
    EXPECT_EQ(FindImageEncoder("image/png", &clsid), 3);
    EXPECT_NE(clsid, GUID_NULL);
    EXPECT_EQ(FindImageEncoder("image/bmp", &clsid), 0);
    EXPECT_EQ(FindImageEncoder("IMAGE/PNG", &clsid), -1);
    EXPECT_EQ(FindImageEncoder("image/gif", &clsid), -1);
    Gdiplus::GdiplusShutdown(token);
}

// First follows one marked pixel through the system clipboard as Qt reads it, then compares the
// raw block for each turn with a source small enough to write out.
TEST(StillImage, CopyBitmapToClipboardTurnsThePicture)
{
    // 640 × 480 turned by 90: a 480 × 640 DIB on the clipboard, the caller's header too.
    std::vector<uint32_t> px(640 * 480, 0xFF202020u);
    px[0] = 0xFFFF0000u; // memory row 0 = bottom row (bottom-up), column 0
    BITMAPINFOHEADER h{sizeof(BITMAPINFOHEADER), 640, 480, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    ASSERT_TRUE(CopyBitmapToClipboard(&h, px.data(), 90));
    EXPECT_EQ(h.biWidth, 480);
    EXPECT_EQ(h.biHeight, 640);
    // The header came in with an image size of 0, which the call fills in for the caller.
    EXPECT_EQ(h.biSizeImage, 640u * 480u * 4u);
    const QImage img = QGuiApplication::clipboard()->image();
    ASSERT_EQ(img.size(), QSize(480, 640));
    // A clockwise quarter turn: the picture's bottom-left pixel becomes its top-left one.
    EXPECT_EQ(img.pixel(0, 0) & 0xFFFFFF, 0xFF0000u);

    const struct {
        int rotation;
        std::vector<uint32_t> expected; // memory order of a 3 × 2 source 1..6 (rows 0 and 1)
        LONG w, hgt;
    } cases[] = {
        {0, {1, 2, 3, 4, 5, 6}, 3, 2},
        {180, {6, 5, 4, 3, 2, 1}, 3, 2},
        {270, {4, 1, 5, 2, 6, 3}, 2, 3},
        {90, {3, 6, 2, 5, 1, 4}, 2, 3},
    };
    // The expected lists follow from the index formulas. At 90 the value 1, from row 0 and column
    // 0, goes to index (3 - 1 - 0) x 2 + 0 = 4; at 270 it goes to 0 x 2 + (2 - 1 - 0) = 1.
    for (const auto& c : cases) {
        std::vector<uint32_t> src = {1, 2, 3, 4, 5, 6};
        // A fresh header for each case, because a quarter turn swaps width and height in the one
        // passed in.
        BITMAPINFOHEADER s{sizeof(BITMAPINFOHEADER), 3, 2, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
        ASSERT_TRUE(CopyBitmapToClipboard(&s, src.data(), c.rotation));
        EXPECT_EQ(s.biWidth, c.w);
        EXPECT_EQ(s.biHeight, c.hgt);
        // The copy has closed the clipboard, so it is opened again to read. The block belongs to
        // the clipboard and is unlocked here but not freed.
        ASSERT_TRUE(OpenClipboard(nullptr));
        HANDLE mem = GetClipboardData(CF_DIB);
        ASSERT_NE(mem, nullptr);
        const auto* block = static_cast<const BYTE*>(GlobalLock(mem));
        std::vector<uint32_t> got(6);
        // Six pixels of four bytes follow directly after the header.
        std::memcpy(got.data(), block + sizeof(BITMAPINFOHEADER), 24);
        GlobalUnlock(mem);
        CloseClipboard();
        EXPECT_EQ(got, c.expected) << c.rotation;
    }

    // Two rows of 24-bit pixels padded to 8 bytes fill the 16-byte array; the depth is what gets
    // this call refused.
    BITMAPINFOHEADER rgb{sizeof(BITMAPINFOHEADER), 2, 2, 1, 24, BI_RGB, 0, 0, 0, 0, 0};
    const BYTE pix[16] = {};
    EXPECT_FALSE(CopyBitmapToClipboard(&rgb, pix, 0));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_DATA));
}

// Each path gets one check further than the one before: empty, a folder, missing, and finally
// readable but no picture.
TEST(StillImage, LoadImageFileErrors)
{
    const auto dir = fixtures::ScratchDir("still-load-errors");
    EXPECT_EQ(LoadImageFile(""), nullptr);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_BAD_PATHNAME));
    EXPECT_EQ(LoadImageFile(dir.string().c_str()), nullptr);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_DIRECTORY));
    EXPECT_EQ(LoadImageFile((dir / "missing.png").string().c_str()), nullptr);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_FILE_NOT_FOUND));
    // The file exists and opens, so only the decoding can fail.
    giftest::WriteFile((dir / "notes.txt").string(), "not a picture at all");
    EXPECT_EQ(LoadImageFile((dir / "notes.txt").string().c_str()), nullptr);
    EXPECT_EQ(GetLastError(), 222u);
}

// Covers the three ways a logo is prepared: a transparent index for a palette, premultiplied
// colours for an alpha channel, and no change to 32-bit pixels without one.
TEST(StillImage, LoadImageFilePreparesLogos)
{
    const auto dir = fixtures::ScratchDir("still-load");
    // A GIF whose graphic control extension names index 5 transparent.
    const std::string gif = (dir / "logo.gif").string();
    std::vector<giftest::Rgb> palette(8, giftest::Rgb{10, 20, 30});
    palette[5] = {255, 0, 255};
    giftest::WriteFile(gif, giftest::MakeGif(2, 2, palette, {1, 5, 5, 2}, 5, true));
    std::unique_ptr<CImage> g(LoadImageFile(gif.c_str()));
    ASSERT_TRUE(g);
    EXPECT_EQ(GetLastError(), 0u);
    EXPECT_EQ(g->GetBPP(), 8);
    EXPECT_EQ(g->GetTransparentColor(), 5);

    // A 32-bit PNG pixel (200, 100, 50, alpha 128) is premultiplied to (100, 50, 25).
    QImage rgba(3, 2, QImage::Format_ARGB32);
    rgba.fill(qRgba(200, 100, 50, 128));
    const std::string png = (dir / "logo.png").string();
    ASSERT_TRUE(rgba.save(QString::fromStdString(png)));
    std::unique_ptr<CImage> p(LoadImageFile(png.c_str()));
    ASSERT_TRUE(p);
    ASSERT_EQ(p->GetBPP(), 32);
    // The bytes run blue, green, red, alpha, so the colours are checked from index 2 down to 0.
    const auto* px = static_cast<const BYTE*>(p->GetPixelAddress(1, 1));
    EXPECT_EQ(px[2], 100);
    EXPECT_EQ(px[1], 50);
    EXPECT_EQ(px[0], 25);
    EXPECT_EQ(px[3], 128);

    // A 32-bit BMP whose fourth bytes are all 0 has no alpha: it stays as it is and draws opaque.
    const std::string bmp = (dir / "logo.bmp").string();
    WriteBmp32(bmp, 3, 2, 0);
    std::unique_ptr<CImage> b(LoadImageFile(bmp.c_str()));
    ASSERT_TRUE(b);
    EXPECT_EQ(b->GetBPP(), 32);
    // This answer keeps LoadImageFile from scaling the colours by a fourth byte of 0, which would
    // make them all black.
    EXPECT_FALSE(b->HasAlphaChannel());
    EXPECT_EQ(b->GetPixel(0, 0), RGB(90, 60, 30));
    Dib frame(3, 2, 24, true);
    // The frame starts black, so the colour read back below shows that the picture was drawn as
    // opaque.
    ASSERT_TRUE(b->Draw(frame.dc, 0, 0));
    EXPECT_EQ(frame.At(2, 1), RGB(90, 60, 30));
}

TEST(StillImage, ReadGifTransparentIndex)
{
    const auto dir = fixtures::ScratchDir("still-gif");
    const std::vector<giftest::Rgb> pal(16, giftest::Rgb{1, 2, 3});
    // The returned path is a temporary that lives to the end of the full expression, so its
    // c_str() stays valid for the call around it.
    auto write = [&](const char* name, const std::string& bytes) {
        const std::string path = (dir / name).string();
        giftest::WriteFile(path, bytes);
        return path;
    };
    EXPECT_EQ(ReadGifTransparentIndex(write("t5.gif", giftest::MakeGif(1, 1, pal, {5}, 5)).c_str()), 5);
    EXPECT_EQ(ReadGifTransparentIndex(write("c.gif", giftest::MakeGif(1, 1, pal, {5}, 12, true)).c_str()), 12);
    EXPECT_EQ(ReadGifTransparentIndex(write("none.gif", giftest::MakeGif(1, 1, pal, {5}, -1)).c_str()), -1);
    EXPECT_EQ(ReadGifTransparentIndex(write("nogce.gif", giftest::MakeGif(1, 1, pal, {5}, 3, false, false)).c_str()), -1);
    // The text is exactly 13 bytes long, so the header read succeeds and the signature comparison
    // is what refuses it.
    EXPECT_EQ(ReadGifTransparentIndex(write("x.gif", "PNG not a gif").c_str()), -1);
    const std::string full = giftest::MakeGif(1, 1, pal, {5}, 5);
    // Twenty bytes reach only seven past the 13-byte header, while a global table of 16 colours
    // takes 48, so the check after skipping the table finds the end of the file.
    EXPECT_EQ(ReadGifTransparentIndex(write("short.gif", full.substr(0, 20)).c_str()), -1);
    EXPECT_EQ(ReadGifTransparentIndex((dir / "missing.gif").string().c_str()), -1);
}
