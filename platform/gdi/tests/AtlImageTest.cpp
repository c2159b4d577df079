// CImage: layout, its DC, drawing with alpha or a transparent colour, loading and saving.

#include "GdiTestUtil.h"
#include "GifTestFile.h"
#include "fixtures/Tools.h"
#include "gdi/AtlImage.h"
#include "gdi/GdiPlus.h"

#include <gtest/gtest.h>

#include <QImage>

// The checks here pin the convention that GetBits points at the top picture row and that GetPitch
// carries the sign needed to step down from it, whichever way the rows lie in memory.
TEST(AtlImage, CreateGivesTopRowAndSignedPitch)
{
    CImage up;
    ASSERT_TRUE(up.Create(5, 3, 24));
    // Five 24-bit pixels take 15 bytes, padded to 16. The pitch is negative because a positive
    // height stores rows bottom-up, so the next picture row lies at a lower address.
    EXPECT_EQ(up.GetPitch(), -16);
    DIBSECTION ds{};
    GetObject(static_cast<HBITMAP>(up), sizeof(ds), &ds);
    EXPECT_EQ(up.GetBits(), static_cast<BYTE*>(ds.dsBm.bmBits) + 2 * 16); // the top row is last in memory
    CImage down;
    // The negative height asks for top-down rows: the pitch becomes +20 (5 × 4 bytes), and
    // GetHeight drops the sign.
    ASSERT_TRUE(down.Create(5, -3, 32, CImage::createAlphaChannel));
    EXPECT_EQ(down.GetPitch(), 20);
    EXPECT_TRUE(down.HasAlphaChannel());
    EXPECT_EQ(down.GetHeight(), 3);
    EXPECT_EQ(static_cast<BYTE*>(down.GetPixelAddress(1, 2)), static_cast<BYTE*>(down.GetBits()) + 2 * 20 + 4);
    CImage pal;
    ASSERT_TRUE(pal.Create(4, 4, 8));
    EXPECT_TRUE(pal.IsIndexed());
    EXPECT_EQ(pal.GetMaxColorTableEntries(), 256);
}

TEST(AtlImage, DetachEmptiesTheImage)
{
    CImage img;
    img.Create(2, 2, 8);
    img.SetTransparentColor(3);
    // Detach hands over the handle without deleting the bitmap, so it must still name a live
    // object below and can be attached again. The transparent index does not survive; it falls
    // back to -1.
    HBITMAP bm = img.Detach();
    EXPECT_TRUE(img.IsNull());
    EXPECT_EQ(img.GetTransparentColor(), -1);
    EXPECT_EQ(GetObjectType(bm), DWORD(OBJ_BITMAP));
    img.Attach(bm);
    EXPECT_EQ(img.GetWidth(), 2);
}

TEST(AtlImage, DcIsSharedAndReleased)
{
    CImage img;
    img.Create(3, 3, 24);
    HDC a = img.GetDC();
    HDC b = img.GetDC();
    EXPECT_EQ(a, b);
    // The temporary array lives until the end of the full statement, so the pointer from data()
    // stays valid during FillRect.
    FillRect(a, std::array<RECT, 1>{RECT{0, 0, 3, 3}}.data(), static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    img.ReleaseDC();
    img.ReleaseDC();
    EXPECT_EQ(GetObjectType(a), 0u); // gone with the last release
    EXPECT_EQ(img.GetPixel(1, 1), RGB(255, 255, 255));
}

TEST(AtlImage, DrawHonoursAlphaAndTransparentColour)
{
    gditest::DibDc dst(3, 1, 24, true);
    dst.Fill(RGB(0, 0, 200));

    CImage alpha;
    alpha.Create(3, 1, 32, CImage::createAlphaChannel);
    auto* p = static_cast<BYTE*>(alpha.GetBits());
    // Bytes run blue, green, red, alpha, with premultiplied colour. Green 128 is therefore added
    // unchanged, while the blue 200 beneath keeps 127/255 of itself, which rounds to 100.
    const BYTE px[12] = {0, 0, 0, 0, 0, 128, 0, 128, 0, 255, 0, 255}; // clear, half green, opaque green
    std::memcpy(p, px, 12);
    ASSERT_TRUE(alpha.Draw(dst.dc, 0, 0));
    EXPECT_EQ(dst.At(0, 0), RGB(0, 0, 200));
    EXPECT_EQ(dst.At(1, 0), RGB(0, 128, 100));
    EXPECT_EQ(dst.At(2, 0), RGB(0, 255, 0));

    dst.Fill(RGB(0, 0, 200));
    CImage indexed;
    indexed.Create(3, 1, 8);
    // RGBQUAD starts with blue, so the entries are red, green and magenta.
    const RGBQUAD colors[3] = {{0, 0, 255, 0}, {0, 255, 0, 0}, {255, 0, 255, 0}};
    indexed.SetColorTable(0, 3, colors);
    auto* q = static_cast<BYTE*>(indexed.GetBits());
    q[0] = 0;
    q[1] = 2;
    q[2] = 1;
    // The transparent colour is a palette index, not an RGB value. The middle pixel holds index 2
    // and leaves the blue destination showing.
    indexed.SetTransparentColor(2);
    ASSERT_TRUE(indexed.Draw(dst.dc, 0, 0));
    EXPECT_EQ(dst.At(0, 0), RGB(255, 0, 0));
    EXPECT_EQ(dst.At(1, 0), RGB(0, 0, 200));
    EXPECT_EQ(dst.At(2, 0), RGB(0, 255, 0));

    CImage plain;
    plain.Create(2, 1, 24);
    plain.SetPixel(0, 0, RGB(1, 2, 3));
    ASSERT_TRUE(plain.Draw(dst.dc, 1, 0));
    EXPECT_EQ(dst.At(1, 0), RGB(1, 2, 3));
}

TEST(AtlImage, LoadKeepsDepthPaletteAndAlpha)
{
    const auto dir = fixtures::ScratchDir("atlimage-load");
    const std::string gif = (dir / "logo.gif").string();
    giftest::WriteFile(gif, giftest::MakeGif(2, 2, {{0, 0, 0}, {250, 10, 10}, {10, 250, 10}, {1, 2, 3}}, {1, 2, 3, 3}, 3));
    CImage g;
    ASSERT_EQ(g.Load(gif.c_str()), S_OK);
    EXPECT_EQ(g.GetBPP(), 8);
    EXPECT_FALSE(g.HasAlphaChannel());
    // The bits hold the GIF's own palette index: 1 selects {250, 10, 10}, and the 2 beside it
    // gives the colour read next.
    EXPECT_EQ(static_cast<BYTE*>(g.GetBits())[0], 1);
    EXPECT_EQ(g.GetPixel(1, 0), RGB(10, 250, 10));

    QImage rgba(4, 2, QImage::Format_ARGB32);
    rgba.fill(qRgba(200, 100, 50, 128));
    const std::string png = (dir / "a.png").string();
    rgba.save(QString::fromStdString(png));
    CImage a;
    ASSERT_EQ(a.Load(png.c_str()), S_OK);
    EXPECT_EQ(a.GetBPP(), 32);
    EXPECT_TRUE(a.HasAlphaChannel());
    const auto* px = static_cast<const BYTE*>(a.GetBits());
    EXPECT_EQ(px[2], 200); // straight alpha as loaded
    EXPECT_EQ(px[3], 128);

    // Format_RGB32 carries no alpha, so the saved picture loads as 24-bit instead of 32-bit.
    QImage rgb(4, 2, QImage::Format_RGB32);
    rgb.fill(qRgb(9, 8, 7));
    const std::string jpg = (dir / "c.png").string();
    rgb.save(QString::fromStdString(jpg));
    CImage c;
    ASSERT_EQ(c.Load(jpg.c_str()), S_OK);
    EXPECT_EQ(c.GetBPP(), 24);

    CImage none;
    EXPECT_EQ(none.Load((dir / "missing.png").string().c_str()), E_FAIL);
    giftest::WriteFile((dir / "t.txt").string(), "hello");
    EXPECT_EQ(none.Load((dir / "t.txt").string().c_str()), E_FAIL);
    EXPECT_TRUE(none.IsNull());
}

TEST(AtlImage, SaveByExtension)
{
    const auto dir = fixtures::ScratchDir("atlimage-save");
    CImage img;
    img.Create(6, 4, 24);
    // The marked pixel sits in the bottom-right corner, so a file saved upside down or mirrored
    // would fail the comparison.
    img.SetPixel(5, 3, RGB(0, 200, 0));
    for (const char* name : {"x.png", "x.bmp", "x.tif"}) {
        const std::string path = (dir / name).string();
        ASSERT_EQ(img.Save(path.c_str()), S_OK) << name;
        QImage back(QString::fromStdString(path));
        ASSERT_EQ(back.size(), QSize(6, 4)) << name;
        // The mask removes Qt's alpha byte; green 200 is 0xC8.
        EXPECT_EQ(back.pixel(5, 3) & 0xFFFFFF, 0x00C800u) << name;
    }
    // This extension names no picture format, so the explicit format argument decides the
    // encoding.
    EXPECT_EQ(img.Save((dir / "y.dat").string().c_str(), Gdiplus::ImageFormatPNG), S_OK);
    EXPECT_FALSE(QImage(QString::fromStdString((dir / "y.dat").string())).isNull());
}
