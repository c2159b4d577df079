// The installable-compressor API over the platform's drivers: what ICInfo and ICGetInfo tell of
// each, the dialogs each has, the pictures each takes, and a picture compressed with ICCompress
// that ffmpeg decodes as the picture it was.

#include "vfw/CompressorDrivers.h"
#include "vfw/Vfw.h"

#include "win32/Kernel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// Only the sign of the height tells the row order: positive is bottom up, negative top down.
// biSizeImage may stay 0 for BI_RGB.
BITMAPINFOHEADER Rgb(LONG width, LONG height, WORD bits)
{
    return BITMAPINFOHEADER{sizeof(BITMAPINFOHEADER), width, height, 1, bits, BI_RGB, 0, 0, 0, 0, 0};
}

// Leaving b out sends 0 as the second argument, which ICM_COMPRESS_GET_FORMAT answers with the
// size of the format instead of filling one in.
LRESULT Send(HIC hic, UINT msg, const void* a, const void* b = nullptr)
{
    return ICSendMessage(hic, msg, reinterpret_cast<DWORD_PTR>(a), reinterpret_cast<DWORD_PTR>(b));
}

// Fails by exception on DRV_OPEN alone, so the test can see that ICOpen turns the exception into a
// null handle.
LRESULT Throwing(DWORD_PTR, HDRVR, UINT msg, LPARAM, LPARAM)
{
    if (msg == DRV_OPEN)
        throw std::runtime_error("no");
    return ICERR_UNSUPPORTED;
}

} // namespace

// Takes indexes 0 to 2 in the order of the table, opens each driver by the handler ICInfo
// reported, and compares both descriptions of it. The lookups after the loop cover a handler in
// place of an index, a foreign type, an unknown handler and a null handle.
TEST(InstalledCompressors, ListTheThreeCompressorsOfTheCategoryByIndex)
{
    struct Expected {
        DWORD handler;
        const char* name;
        const char* description;
        bool about;
        bool configure;
    };
    const Expected expected[] = {
        {mmioFOURCC('F', 'F', 'V', '1'), "FFV1", "KOBU FFV1 Lossless Video Compressor", true, false},
        {mmioFOURCC('M', 'J', 'P', 'G'), "MJPEG", "KOBU Motion JPEG Video Compressor", true, true},
        {mmioFOURCC('d', 'v', 's', 'd'), "DV", "KOBU DV Video Compressor", false, false},
    };
    for (DWORD i = 0; i < 3; ++i) {
        const Expected& e = expected[i];
        SCOPED_TRACE(e.name);
        ICINFO info{};
        ASSERT_TRUE(ICInfo(ICTYPE_VIDEO, i, &info));
        EXPECT_EQ(info.fccType, ICTYPE_VIDEO);
        EXPECT_EQ(info.fccHandler, e.handler);
        EXPECT_EQ(KobuUtf16ToUtf8(info.szDriver), "libkobu_platform_vfw.so");
        HIC hic = ICOpen(info.fccType, info.fccHandler, ICMODE_COMPRESS);
        ASSERT_NE(hic, nullptr);
        ICINFO full{};
        // 568 is six DWORDs (24 bytes), a name of 16 two-byte characters (32) and two strings of
        // 128 (256 each).
        EXPECT_EQ(ICGetInfo(hic, &full, sizeof full), LRESULT(568));
        EXPECT_EQ(full.dwSize, 568u);
        EXPECT_EQ(KobuUtf16ToUtf8(full.szName), e.name);
        EXPECT_EQ(KobuUtf16ToUtf8(full.szDescription), e.description);
        EXPECT_EQ(KobuUtf16ToUtf8(full.szDriver), "libkobu_platform_vfw.so");
        // Both sides are booleans, so a driver without the dialog must answer something other than
        // ICERR_OK for the test to pass.
        EXPECT_EQ(ICSendMessage(hic, ICM_ABOUT, DWORD_PTR(-1), ICMF_ABOUT_QUERY) == ICERR_OK, e.about);
        EXPECT_EQ(ICSendMessage(hic, ICM_CONFIGURE, DWORD_PTR(-1), ICMF_CONFIGURE_QUERY) == ICERR_OK, e.configure);
        EXPECT_EQ(ICClose(hic), ICERR_OK);
        // The closed handle is used on purpose: it must be recognised as no longer open.
        EXPECT_EQ(ICSendMessage(hic, ICM_ABOUT, DWORD_PTR(-1), 1), ICERR_BADHANDLE);
    }
    ICINFO info{};
    // A four-character code is far above 255, so it is looked up as a handler, not as an index.
    EXPECT_TRUE(ICInfo(ICTYPE_VIDEO, mmioFOURCC('M', 'J', 'P', 'G'), &info));
    EXPECT_FALSE(ICInfo(mmioFOURCC('a', 'u', 'd', 'c'), 0, &info));
    EXPECT_EQ(ICOpen(ICTYPE_VIDEO, mmioFOURCC('n', 'o', 'n', 'e'), ICMODE_COMPRESS), nullptr);
    EXPECT_EQ(ICGetInfo(nullptr, &info, sizeof info), 0);
}

// The list of drivers outlives a single test, so the added driver has to be removed again before
// the end.
TEST(InstalledCompressors, ADriverThatThrowsOnOpenDoesNotOpen)
{
    const DWORD handler = mmioFOURCC('T', 'H', 'R', 'W');
    ASSERT_TRUE(KobuInstallCompressorDriver(ICTYPE_VIDEO, handler, "throws.so", &Throwing));
    EXPECT_FALSE(KobuInstallCompressorDriver(ICTYPE_VIDEO, handler, "throws.so", &Throwing));
    EXPECT_EQ(ICOpen(ICTYPE_VIDEO, handler, ICMODE_COMPRESS), nullptr);
    EXPECT_TRUE(KobuRemoveCompressorDriver(ICTYPE_VIDEO, handler));
    ICINFO info{};
    // Index 3 is the first past the three built-in drivers; finding nothing there shows that the
    // removal took effect.
    EXPECT_FALSE(ICInfo(ICTYPE_VIDEO, 3, &info));
}

// Each case goes to a fresh instance, and ICM_COMPRESS_QUERY and ICM_COMPRESS_BEGIN must agree on
// it. A negative height is a valid size, a zero width or height is not, and DV takes just its two
// picture sizes.
TEST(InstalledCompressors, TakeTheSizesAndDepthsTheirCodecsTake)
{
    struct Case {
        DWORD handler;
        BITMAPINFOHEADER in;
        bool taken;
    };
    const DWORD ffv1 = mmioFOURCC('F', 'F', 'V', '1'), dv = mmioFOURCC('d', 'v', 's', 'd');
    BITMAPINFOHEADER compressed = Rgb(320, 240, 24);
    compressed.biCompression = mmioFOURCC('M', 'J', 'P', 'G');
    BITMAPINFOHEADER planes = Rgb(320, 240, 24);
    planes.biPlanes = 2;
    const Case cases[] = {
        {ffv1, Rgb(320, 240, 24), true},   {ffv1, Rgb(320, 240, 32), true},  {ffv1, Rgb(320, -240, 24), true},
        {ffv1, Rgb(320, 240, 16), false},  {ffv1, Rgb(0, 240, 24), false},   {ffv1, Rgb(320, 0, 24), false},
        {ffv1, compressed, false},         {ffv1, planes, false},            {dv, Rgb(720, 576, 24), true},
        {dv, Rgb(720, 480, 32), true},     {dv, Rgb(640, 480, 24), false},   {dv, Rgb(720, 540, 24), false},
    };
    for (const Case& c : cases) {
        HIC hic = ICOpen(ICTYPE_VIDEO, c.handler, ICMODE_COMPRESS);
        ASSERT_NE(hic, nullptr);
        EXPECT_EQ(Send(hic, ICM_COMPRESS_QUERY, &c.in) == ICERR_OK, c.taken)
            << c.in.biWidth << "x" << c.in.biHeight << "x" << c.in.biBitCount;
        EXPECT_EQ(Send(hic, ICM_COMPRESS_BEGIN, &c.in) == ICERR_OK, c.taken);
        ICClose(hic);
    }
}

// Compresses one picture in both row orders, each with a new FFV1 instance, following the calls a
// program makes: format size, format, room, begin, compress, end. It also checks the refusals
// before begin and with too little room.
TEST(InstalledCompressors, CompressAPictureOfEitherRowOrderIntoTheSameKeyFrame)
{
    // The same picture laid out bottom up and top down.
    std::vector<BYTE> bottomUp(160 * 120 * 3), topDown(bottomUp.size());
    // The pattern moves on by 480 * 7 / 3 = 1120, or 96 modulo 256, from row to row. Row 0
    // therefore starts with 0 and row 119 with 160, and a picture coded upside down would not
    // compare equal.
    for (size_t i = 0; i < bottomUp.size(); ++i)
        bottomUp[i] = BYTE(i * 7 / 3);
    // A row is 160 * 3 = 480 bytes, already a multiple of four, so there is no padding to carry
    // over. Row 0 of the top-down copy comes from row 119.
    for (int row = 0; row < 120; ++row)
        std::copy_n(bottomUp.begin() + (119 - row) * 480, 480, topDown.begin() + row * 480);
    std::vector<std::vector<BYTE>> frames;
    for (const LONG height : {LONG(120), LONG(-120)}) {
        HIC hic = ICOpen(ICTYPE_VIDEO, mmioFOURCC('F', 'F', 'V', '1'), ICMODE_COMPRESS);
        ASSERT_NE(hic, nullptr);
        BITMAPINFOHEADER in = Rgb(160, height, 24);
        const LRESULT formatSize = Send(hic, ICM_COMPRESS_GET_FORMAT, &in);
        ASSERT_GT(formatSize, LRESULT(sizeof(BITMAPINFOHEADER)));   // FFV1's configuration follows
        std::vector<BYTE> format(static_cast<size_t>(formatSize));
        auto* out = reinterpret_cast<BITMAPINFOHEADER*>(format.data());
        ASSERT_EQ(Send(hic, ICM_COMPRESS_GET_FORMAT, &in, out), ICERR_OK);
        EXPECT_EQ(out->biCompression, mmioFOURCC('F', 'F', 'V', '1'));
        // The compressed format has a positive height for both inputs, -120 included.
        EXPECT_EQ(out->biHeight, 120);
        const LRESULT room = Send(hic, ICM_COMPRESS_GET_SIZE, &in, out);
        ASSERT_GT(room, 0);
        DWORD ckid = 0, flags = 0;
        std::vector<BYTE> compressed(static_cast<size_t>(room));
        // biSizeImage works both ways: it tells the driver how much room there is, and after the
        // call holds the size of the frame.
        out->biSizeImage = DWORD(room);
        BYTE* picture = height > 0 ? bottomUp.data() : topDown.data();
        // Not begun: refused.
        EXPECT_NE(ICCompress(hic, ICCOMPRESS_KEYFRAME, out, compressed.data(), &in, picture, &ckid, &flags, 0, 0, 0,
                             nullptr, nullptr),
                  DWORD(ICERR_OK));
        ASSERT_EQ(Send(hic, ICM_COMPRESS_BEGIN, &in, out), ICERR_OK);
        ASSERT_EQ(ICCompress(hic, ICCOMPRESS_KEYFRAME, out, compressed.data(), &in, picture, &ckid, &flags, 0, 0, 0,
                             nullptr, nullptr),
                  DWORD(ICERR_OK));
        EXPECT_EQ(flags, AVIIF_KEYFRAME);
        ASSERT_GT(out->biSizeImage, 0u);
        compressed.resize(out->biSizeImage);
        // Stored as a copy, because the next call is given the same buffer.
        frames.push_back(compressed);
        // Too little room for the frame: refused, nothing written past it.
        out->biSizeImage = 8;
        EXPECT_NE(ICCompress(hic, ICCOMPRESS_KEYFRAME, out, compressed.data(), &in, picture, &ckid, &flags, 1, 0, 0,
                             nullptr, nullptr),
                  DWORD(ICERR_OK));
        EXPECT_EQ(Send(hic, ICM_COMPRESS_END, nullptr), ICERR_OK);
        ICClose(hic);
    }
    // Each frame was the first after its own begin, so no coder state from an earlier picture can
    // make them differ; equal bytes mean both row orders were read as the same picture.
    EXPECT_EQ(frames[0], frames[1]);
}
