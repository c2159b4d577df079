// DIB sections, selection, fills, blits, clipping and the mirrored layout, checked on the bits.

#include "GdiTestUtil.h"

#include <gtest/gtest.h>

using gditest::DibDc;

namespace {

// Fills from l, t up to but not including r, b. The brush is passed to FillRect and not selected
// into the DC, so it can be deleted at once with nothing to restore.
void FillRectColor(HDC dc, int l, int t, int r, int b, COLORREF c)
{
    HBRUSH br = CreateSolidBrush(c);
    RECT rc{l, t, r, b};
    FillRect(dc, &rc, br);
    DeleteObject(br);
}

} // namespace

TEST(GdiBitmap, LayoutsKeepTheirFileSizes)
{
    EXPECT_EQ(sizeof(BITMAPINFOHEADER), 40u);
    EXPECT_EQ(sizeof(BITMAPFILEHEADER), 14u);
    EXPECT_EQ(sizeof(RGBQUAD), 4u);
    // Three 24-bit pixels are 72 bits, which round up to three 32-bit units, or 12 bytes.
    EXPECT_EQ(DibRowBytes(3, 24), 12u);
    // The sign of the width is ignored: 40 bits round up to two units, 8 bytes.
    EXPECT_EQ(DibRowBytes(-5, 8), 8u);
    // A COLORREF keeps red in its lowest byte, the reverse of the blue-first order in DIB pixels
    // and RGBQUAD.
    EXPECT_EQ(RGB(1, 2, 3), 0x00030201u);
}

TEST(GdiBitmap, DibSectionBitsStartZeroedAndShowDrawingAtOnce)
{
    DibDc d(8, 4, 32, true);
    ASSERT_NE(d.bitmap, nullptr);
    ASSERT_NE(d.bits, nullptr);
    for (int i = 0; i < 8 * 4 * 4; ++i)
        ASSERT_EQ(static_cast<BYTE*>(d.bits)[i], 0);
    FillRectColor(d.dc, 1, 1, 3, 2, RGB(10, 20, 30));
    // Bottom-up: picture row 1 is memory row 2.
    const BYTE* row = static_cast<BYTE*>(d.bits) + 2 * 32;
    // Byte 4 is the blue of x 1, since each pixel takes four bytes with blue first; byte 8 is the
    // blue of x 2.
    EXPECT_EQ(row[4], 30);
    EXPECT_EQ(row[5], 20);
    EXPECT_EQ(row[6], 10);
    EXPECT_EQ(row[8], 30);
    EXPECT_EQ(row[12], 0); // x 3 is outside the rectangle
    EXPECT_EQ(d.At(0, 1), RGB(0, 0, 0));
    EXPECT_EQ(d.At(1, 0), RGB(0, 0, 0));
    EXPECT_EQ(d.At(1, 2), RGB(0, 0, 0));
}

TEST(GdiBitmap, TopDownAndBottomUpHoldTheSamePictureInOppositeRowOrder)
{
    DibDc up(6, 5, 24, true);
    DibDc down(6, 5, 24, false);
    // The red band and the blue block make the picture differ from top to bottom, so a mix-up of
    // row order cannot go unnoticed.
    for (DibDc* d : {&up, &down}) {
        FillRectColor(d->dc, 0, 0, 6, 1, RGB(255, 0, 0));
        FillRectColor(d->dc, 2, 3, 4, 5, RGB(0, 0, 255));
    }
    EXPECT_EQ(up.Picture(), down.Picture());
    // The red top row is the last memory row bottom-up and the first one top-down.
    const auto* upBits = static_cast<BYTE*>(up.bits);
    const auto* downBits = static_cast<BYTE*>(down.bits);
    // Memory row 4 of 5 starts at byte 80, and offset 2 is the red byte of its first pixel.
    EXPECT_EQ(upBits[4 * up.stride + 2], 255);
    EXPECT_EQ(downBits[2], 255);
    EXPECT_EQ(up.stride, 20); // 6 × 3 bytes padded to 4
}

TEST(GdiBitmap, WritesThroughTheBitsShowInTheDc)
{
    DibDc d(4, 4, 32, true);
    // Row takes a picture row counted from the top, so the same call works for either memory
    // order. The 3 × 4 steps over three 32-bit pixels.
    BYTE* p = d.Row(2) + 3 * 4;
    p[0] = 0x11;
    p[1] = 0x22;
    p[2] = 0x33;
    EXPECT_EQ(GetPixel(d.dc, 3, 2), RGB(0x33, 0x22, 0x11));
    DibDc e(4, 4, 32, false);
    // The source is bottom-up and the destination top-down, so the blit has to match picture rows
    // and not copy memory straight through.
    ASSERT_TRUE(BitBlt(e.dc, 0, 0, 4, 4, d.dc, 0, 0, SRCCOPY));
    EXPECT_EQ(e.At(3, 2), RGB(0x33, 0x22, 0x11));
}

TEST(GdiBitmap, SelectObjectReturnsThePreviousObjectAndRestores)
{
    HDC dc = CreateCompatibleDC(nullptr);
    HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
    HGDIOBJ old = SelectObject(dc, red);
    // A new memory DC starts with the stock white brush selected, which is what the first
    // SelectObject hands back.
    EXPECT_EQ(old, GetStockObject(WHITE_BRUSH));
    EXPECT_EQ(GetCurrentObject(dc, OBJ_BRUSH), red);
    // The old brush goes back before red is deleted, so the DC no longer holds red and the
    // deletion need not be deferred.
    EXPECT_EQ(SelectObject(dc, old), red);
    EXPECT_TRUE(DeleteObject(red));

    HFONT font = CreateFont(-12, 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, "Arial");
    HGDIOBJ oldFont = SelectObject(dc, font);
    EXPECT_NE(oldFont, nullptr);
    EXPECT_EQ(GetObjectType(oldFont), DWORD(OBJ_FONT));
    SelectObject(dc, oldFont);
    DeleteObject(font);

    // A bitmap lives in one DC at a time.
    DibDc d(2, 2);
    HDC other = CreateCompatibleDC(nullptr);
    // The bitmap is still selected into d.dc, so selecting it into a second DC fails with null.
    EXPECT_EQ(SelectObject(other, d.bitmap), nullptr);
    DeleteDC(other);
    DeleteDC(dc);
}

TEST(GdiBitmap, DeletingASelectedObjectWaitsForTheDcToLetGo)
{
    HDC dc = CreateCompatibleDC(nullptr);
    HBRUSH b = CreateSolidBrush(RGB(1, 2, 3));
    HGDIOBJ old = SelectObject(dc, b);
    // Deletion reports success and kills the handle at once, but the brush itself stays with the
    // DC until another one replaces it.
    EXPECT_TRUE(DeleteObject(b));
    EXPECT_EQ(GetObjectType(b), 0u);            // the handle is gone
    EXPECT_NE(GetCurrentObject(dc, OBJ_BRUSH), nullptr);
    SelectObject(dc, old);                      // frees it
    EXPECT_TRUE(DeleteDC(dc));
    // The first call ended the handle, so a repeated DeleteDC reports failure.
    EXPECT_FALSE(DeleteDC(dc));
}

TEST(GdiBitmap, StockObjectsSurviveDeletion)
{
    HGDIOBJ black = GetStockObject(BLACK_BRUSH);
    // Deleting a stock object succeeds but has no effect, so the handle can still be queried
    // afterwards.
    EXPECT_TRUE(DeleteObject(black));
    LOGBRUSH lb{};
    EXPECT_EQ(GetObject(black, sizeof(lb), &lb), int(sizeof(lb)));
    EXPECT_EQ(lb.lbColor, RGB(0, 0, 0));
    EXPECT_EQ(GetObjectType(GetStockObject(DEFAULT_GUI_FONT)), DWORD(OBJ_FONT));
    EXPECT_EQ(GetObjectType(GetStockObject(NULL_PEN)), DWORD(OBJ_PEN));
}

TEST(GdiBitmap, GetObjectDescribesBitmapsAndDibSections)
{
    DibDc d(10, 7, 24, false);
    BITMAP bm{};
    ASSERT_EQ(GetObject(d.bitmap, sizeof(bm), &bm), int(sizeof(bm)));
    EXPECT_EQ(bm.bmWidth, 10);
    EXPECT_EQ(bm.bmHeight, 7);
    EXPECT_EQ(bm.bmBitsPixel, 24);
    // Ten 24-bit pixels take 30 bytes, padded to 32.
    EXPECT_EQ(bm.bmWidthBytes, 32);
    EXPECT_EQ(bm.bmBits, d.bits);
    DIBSECTION ds{};
    // The buffer size selects the answer: the same handle fills either a plain BITMAP or the
    // larger DIBSECTION.
    ASSERT_EQ(GetObject(d.bitmap, sizeof(ds), &ds), int(sizeof(ds)));
    EXPECT_EQ(ds.dsBmih.biHeight, -7); // top-down keeps its sign
    EXPECT_EQ(ds.dsBm.bmHeight, 7);
    EXPECT_EQ(ds.dsBmih.biSizeImage, 32u * 7u);

    HDC screen = GetDC(nullptr);
    HBITMAP ddb = CreateCompatibleBitmap(screen, 5, 5);
    // Given the larger buffer, a device-dependent bitmap still fills only the BITMAP part. The
    // returned size is how a caller tells the two kinds apart, and bmBits is null because there is
    // no memory to write through.
    ASSERT_EQ(GetObject(ddb, sizeof(ds), &ds), int(sizeof(BITMAP))); // not a DIB section
    EXPECT_EQ(ds.dsBm.bmBits, nullptr);
    EXPECT_EQ(ds.dsBm.bmBitsPixel, 32);
    EXPECT_EQ(GetDeviceCaps(screen, LOGPIXELSY), 96);
    EXPECT_EQ(GetDeviceCaps(screen, BITSPIXEL), 32);
    DeleteObject(ddb);
    ReleaseDC(nullptr, screen);
}

TEST(GdiBitmap, RefusesBadDibDescriptions)
{
    BITMAPINFO bi{};
    bi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    bi.bmiHeader.biWidth = 4;
    bi.bmiHeader.biHeight = 4;
    bi.bmiHeader.biPlanes = 1;
    // Seven is not a valid DIB depth, while the other header fields are acceptable, so the depth
    // alone causes the refusal.
    bi.bmiHeader.biBitCount = 7;
    // The pointer starts non-null so that the check below proves a failed call resets it.
    void* bits = reinterpret_cast<void*>(1);
    EXPECT_EQ(CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &bits, nullptr, 0), nullptr);
    EXPECT_EQ(bits, nullptr);
    bi.bmiHeader.biBitCount = 32;
    bi.bmiHeader.biWidth = 0;
    EXPECT_EQ(CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &bits, nullptr, 0), nullptr);
    // At 32 bits this would need 40,000,000,000 bytes, more than a 32-bit size can hold, so the
    // size must be rejected and not wrap to a small allocation.
    bi.bmiHeader.biWidth = 100000;
    bi.bmiHeader.biHeight = 100000;
    EXPECT_EQ(CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &bits, nullptr, 0), nullptr);
    EXPECT_EQ(CreateDIBSection(nullptr, nullptr, DIB_RGB_COLORS, &bits, nullptr, 0), nullptr);
}

TEST(GdiBitmap, AlphaBlendOfPremultipliedPixels)
{
    DibDc dst(2, 1, 32, false);
    DibDc src(2, 1, 32, false);
    // Destination: opaque blue and opaque white.
    BYTE* d = dst.Row(0);
    const BYTE dstPx[8] = {255, 0, 0, 255, 255, 255, 255, 255};
    std::memcpy(d, dstPx, 8);
    // Source: half-transparent red (premultiplied 128) and fully transparent.
    const BYTE srcPx[8] = {0, 0, 128, 128, 0, 0, 0, 0};
    std::memcpy(src.Row(0), srcPx, 8);
    // A constant alpha of 255 leaves the per-pixel alpha in sole control of the mix.
    BLENDFUNCTION bf{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
    ASSERT_TRUE(AlphaBlend(dst.dc, 0, 0, 2, 1, src.dc, 0, 0, 2, 1, bf));
    // 128 + 255 × 127 / 255 blue-over-red mix: blue 127, red 128, alpha 255.
    EXPECT_EQ(d[0], 127);
    EXPECT_EQ(d[1], 0);
    EXPECT_EQ(d[2], 128);
    // Alpha blends like the colours: 128 + 255 × 127 / 255 = 255, so an opaque destination stays
    // opaque.
    EXPECT_EQ(d[3], 255);
    // Transparent source leaves the destination.
    EXPECT_EQ(d[4], 255);
    EXPECT_EQ(d[5], 255);
    EXPECT_EQ(d[6], 255);

    // Constant alpha without per-pixel alpha: an even mix.
    std::memcpy(d, dstPx, 8);
    const BYTE opaqueRed[8] = {0, 0, 255, 0, 0, 0, 255, 0};
    std::memcpy(src.Row(0), opaqueRed, 8);
    // Without AC_SRC_ALPHA the zero alpha bytes in the source are ignored. Red becomes 255 × 128 /
    // 255 = 128 and blue keeps 255 × 127 / 255 = 127.
    BLENDFUNCTION half{AC_SRC_OVER, 0, 128, 0};
    ASSERT_TRUE(AlphaBlend(dst.dc, 0, 0, 2, 1, src.dc, 0, 0, 2, 1, half));
    EXPECT_EQ(d[0], 127);
    EXPECT_EQ(d[2], 128);

    // A source rectangle outside the source bitmap is refused.
    EXPECT_FALSE(AlphaBlend(dst.dc, 0, 0, 2, 1, src.dc, 1, 0, 2, 1, bf));
}

TEST(GdiBitmap, TransparentBltSkipsTheKeyColour)
{
    DibDc dst(3, 1, 24, true);
    DibDc src(3, 1, 24, true);
    dst.Fill(RGB(0, 0, 255));
    SetPixel(src.dc, 0, 0, RGB(255, 0, 255));
    SetPixel(src.dc, 1, 0, RGB(10, 200, 30));
    SetPixel(src.dc, 2, 0, RGB(255, 0, 255));
    // The key is compared with source pixels: the two outer ones match and are skipped, so the
    // blue destination survives there.
    ASSERT_TRUE(TransparentBlt(dst.dc, 0, 0, 3, 1, src.dc, 0, 0, 3, 1, RGB(255, 0, 255)));
    EXPECT_EQ(dst.At(0, 0), RGB(0, 0, 255));
    EXPECT_EQ(dst.At(1, 0), RGB(10, 200, 30));
    EXPECT_EQ(dst.At(2, 0), RGB(0, 0, 255));
}

TEST(GdiBitmap, StretchBltScalesAndMirrors)
{
    DibDc src(2, 2, 32, true);
    SetPixel(src.dc, 0, 0, RGB(255, 0, 0));
    SetPixel(src.dc, 1, 0, RGB(0, 255, 0));
    SetPixel(src.dc, 0, 1, RGB(0, 0, 255));
    SetPixel(src.dc, 1, 1, RGB(255, 255, 255));
    DibDc dst(4, 4, 32, false);
    // COLORONCOLOR does not blend, so each source pixel becomes a plain 2 × 2 block and exact
    // colours can be compared.
    SetStretchBltMode(dst.dc, COLORONCOLOR);
    ASSERT_TRUE(StretchBlt(dst.dc, 0, 0, 4, 4, src.dc, 0, 0, 2, 2, SRCCOPY));
    EXPECT_EQ(dst.At(0, 0), RGB(255, 0, 0));
    EXPECT_EQ(dst.At(1, 1), RGB(255, 0, 0));
    EXPECT_EQ(dst.At(3, 0), RGB(0, 255, 0));
    EXPECT_EQ(dst.At(0, 3), RGB(0, 0, 255));
    // A negative source height counts back from its origin row: the picture turns upside down.
    ASSERT_TRUE(StretchBlt(dst.dc, 0, 0, 2, 2, src.dc, 0, 1, 2, -2, SRCCOPY));
    // Source row 1 is now drawn first, which puts its blue at the top left. Destination (1, 1)
    // comes from source (1, 0), the green one.
    EXPECT_EQ(dst.At(0, 0), RGB(0, 0, 255));
    EXPECT_EQ(dst.At(1, 1), RGB(0, 255, 0));
    // HALFTONE interpolates.
    DibDc big(4, 1, 32, true);
    DibDc two(2, 1, 32, true);
    SetPixel(two.dc, 0, 0, RGB(0, 0, 0));
    SetPixel(two.dc, 1, 0, RGB(255, 255, 255));
    SetStretchBltMode(big.dc, HALFTONE);
    ASSERT_TRUE(StretchBlt(big.dc, 0, 0, 4, 1, two.dc, 0, 0, 2, 1, SRCCOPY));
    // Pixel 1 lies between the black and white halves. Only a range is checked, so the test does
    // not depend on the exact interpolation weights.
    const int mid = GetRValue(big.At(1, 0));
    EXPECT_GT(mid, 0);
    EXPECT_LT(mid, 255);
}

TEST(GdiBitmap, RasterOperations)
{
    DibDc d(4, 1, 32, true);
    DibDc s(4, 1, 32, true);
    FillRectColor(d.dc, 0, 0, 4, 1, RGB(0x0F, 0xF0, 0x55));
    FillRectColor(s.dc, 0, 0, 4, 1, RGB(0xFF, 0xFF, 0x00));
    // SRCINVERT is a per-channel XOR: 0x0F ^ 0xFF = 0xF0, 0xF0 ^ 0xFF = 0x0F, and 0x55 ^ 0x00
    // stays 0x55.
    ASSERT_TRUE(BitBlt(d.dc, 0, 0, 1, 1, s.dc, 0, 0, SRCINVERT));
    EXPECT_EQ(d.At(0, 0), RGB(0xF0, 0x0F, 0x55));
    // SRCAND keeps only the bits set on both sides, so the zero blue of the source clears 0x55.
    ASSERT_TRUE(BitBlt(d.dc, 1, 0, 1, 1, s.dc, 0, 0, SRCAND));
    EXPECT_EQ(d.At(1, 0), RGB(0x0F, 0xF0, 0x00));
    ASSERT_TRUE(PatBlt(d.dc, 2, 0, 1, 1, BLACKNESS));
    EXPECT_EQ(d.At(2, 0), RGB(0, 0, 0));
    HBRUSH br = CreateSolidBrush(RGB(9, 8, 7));
    // PATCOPY paints with the brush selected in the DC, so the brush must be selected here, unlike
    // for BLACKNESS, which uses none.
    HGDIOBJ old = SelectObject(d.dc, br);
    ASSERT_TRUE(PatBlt(d.dc, 3, 0, 1, 1, PATCOPY));
    EXPECT_EQ(d.At(3, 0), RGB(9, 8, 7));
    SelectObject(d.dc, old);
    DeleteObject(br);
    // An unsupported raster operation is refused with FALSE.
    EXPECT_FALSE(BitBlt(d.dc, 0, 0, 1, 1, s.dc, 0, 0, 0x00123456));
}

TEST(GdiBitmap, ClippingLimitsDrawing)
{
    DibDc d(10, 10, 32, true);
    // The clip now covers 2 to 4 on both axes, as right and bottom are exclusive. That is why (4,
    // 4) is painted below and (5, 5) is not.
    EXPECT_EQ(IntersectClipRect(d.dc, 2, 2, 5, 5), SIMPLEREGION);
    RECT box{};
    EXPECT_EQ(GetClipBox(d.dc, &box), SIMPLEREGION);
    EXPECT_EQ(box.left, 2);
    EXPECT_EQ(box.bottom, 5);
    FillRectColor(d.dc, 0, 0, 10, 10, RGB(255, 255, 255));
    EXPECT_EQ(d.At(1, 1), RGB(0, 0, 0));
    EXPECT_EQ(d.At(2, 2), RGB(255, 255, 255));
    EXPECT_EQ(d.At(4, 4), RGB(255, 255, 255));
    EXPECT_EQ(d.At(5, 5), RGB(0, 0, 0));
    HRGN rgn = CreateRectRgn(7, 7, 9, 9);
    // SelectClipRgn replaces the clip instead of intersecting it; 7 to 8 and 2 to 4 share no
    // pixel, so an intersection would leave (8, 8) black. The DC keeps its own copy, so the region
    // can be deleted right after.
    EXPECT_EQ(SelectClipRgn(d.dc, rgn), SIMPLEREGION);
    DeleteObject(rgn);
    FillRectColor(d.dc, 0, 0, 10, 10, RGB(255, 0, 0));
    EXPECT_EQ(d.At(8, 8), RGB(255, 0, 0));
    EXPECT_EQ(d.At(3, 3), RGB(255, 255, 255));
    // A null region removes the clip, which makes (0, 0) drawable again.
    SelectClipRgn(d.dc, nullptr);
    FillRectColor(d.dc, 0, 0, 1, 1, RGB(0, 255, 0));
    EXPECT_EQ(d.At(0, 0), RGB(0, 255, 0));
}

TEST(GdiBitmap, RightToLeftLayoutMirrorsCoordinates)
{
    DibDc d(10, 2, 32, true);
    // SetLayout returns the previous layout, here 0 for left to right.
    EXPECT_EQ(SetLayout(d.dc, LAYOUT_RTL), 0u);
    // In a DC 10 pixels wide, logical x maps to 9 - x, so columns 0 to 2 land on 9 to 7. At reads
    // the unmirrored picture, while GetPixel goes through the mapping.
    FillRectColor(d.dc, 0, 0, 3, 1, RGB(255, 0, 0));
    EXPECT_EQ(d.At(9, 0), RGB(255, 0, 0));
    EXPECT_EQ(d.At(7, 0), RGB(255, 0, 0));
    EXPECT_EQ(d.At(6, 0), RGB(0, 0, 0));
    EXPECT_EQ(GetPixel(d.dc, 0, 0), RGB(255, 0, 0));
    EXPECT_EQ(SetLayout(d.dc, 0), DWORD(LAYOUT_RTL));
    // With the layout reset, x 0 is the leftmost column again, which was never painted.
    EXPECT_EQ(GetPixel(d.dc, 0, 0), RGB(0, 0, 0));
}

TEST(GdiBitmap, LinesShapesAndPaths)
{
    DibDc d(12, 12, 32, false);
    HPEN pen = CreatePen(PS_SOLID, 1, RGB(255, 255, 255));
    HGDIOBJ oldPen = SelectObject(d.dc, pen);
    MoveToEx(d.dc, 1, 1, nullptr);
    LineTo(d.dc, 6, 1);
    EXPECT_EQ(d.At(1, 1), RGB(255, 255, 255));
    EXPECT_EQ(d.At(5, 1), RGB(255, 255, 255));
    EXPECT_EQ(d.At(6, 1), RGB(0, 0, 0)); // the last point is not drawn

    HBRUSH brush = CreateSolidBrush(RGB(0, 0, 255));
    HGDIOBJ oldBrush = SelectObject(d.dc, brush);
    // The pen draws the border and the brush fills the inside. Right and bottom are exclusive, so
    // the last border column is 6 and the last row is 8.
    Rectangle(d.dc, 2, 4, 7, 9);
    EXPECT_EQ(d.At(2, 4), RGB(255, 255, 255)); // border
    EXPECT_EQ(d.At(6, 8), RGB(255, 255, 255));
    EXPECT_EQ(d.At(4, 6), RGB(0, 0, 255));     // inside
    EXPECT_EQ(d.At(7, 6), RGB(0, 0, 0));       // right edge excluded

    // Between BeginPath and EndPath the rectangle is only recorded. FillPath later paints its
    // interior with the brush selected at that time, and consumes the path.
    BeginPath(d.dc);
    Rectangle(d.dc, 8, 8, 11, 11);
    EndPath(d.dc);
    EXPECT_EQ(d.At(9, 9), RGB(0, 0, 0)); // recording draws nothing
    EXPECT_TRUE(FillPath(d.dc));
    EXPECT_EQ(d.At(9, 9), RGB(0, 0, 255));
    EXPECT_FALSE(FillPath(d.dc)); // the path is used up

    // The original pen and brush go back first, so the DC holds neither object when they are
    // deleted.
    SelectObject(d.dc, oldPen);
    SelectObject(d.dc, oldBrush);
    DeleteObject(pen);
    DeleteObject(brush);
}

TEST(GdiBitmap, PaletteDibsTakeTheNearestEntry)
{
    std::vector<RGBQUAD> colors = {{0, 0, 0, 0}, {0, 0, 255, 0}, {255, 255, 255, 0}};
    DibDc d(4, 2, 8, true, colors);
    // This colour is not in the table. The closest entry is 1, pure red, so index 1 is stored and
    // GetPixel later returns that entry's colour, not the one requested.
    FillRectColor(d.dc, 0, 0, 2, 2, RGB(250, 10, 10));
    EXPECT_EQ(d.Row(0)[0], 1);
    EXPECT_EQ(d.Row(1)[1], 1);
    EXPECT_EQ(d.Row(0)[2], 0);
    EXPECT_EQ(GetPixel(d.dc, 0, 0), RGB(255, 0, 0));
    RGBQUAD table[3];
    EXPECT_EQ(GetDIBColorTable(d.dc, 0, 3, table), 3u);
    EXPECT_EQ(table[2].rgbGreen, 255);
}

TEST(GdiBitmap, DibTransfersWithCallerMemory)
{
    DibDc d(3, 2, 32, true);
    FillRectColor(d.dc, 0, 0, 3, 1, RGB(1, 2, 3));
    BITMAPINFO bi{};
    bi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    // With null bits and a zero biBitCount, GetDIBits only fills in the header from the bitmap.
    // biSize must be set beforehand.
    ASSERT_TRUE(GetDIBits(d.dc, d.bitmap, 0, 2, nullptr, &bi, DIB_RGB_COLORS));
    EXPECT_EQ(bi.bmiHeader.biWidth, 3);
    EXPECT_EQ(bi.bmiHeader.biBitCount, 32);
    bi.bmiHeader.biBitCount = 24;
    bi.bmiHeader.biHeight = -2; // ask top-down
    // Three 24-bit pixels take 9 bytes padded to 12, so two rows need 24 bytes.
    std::vector<BYTE> out(DibRowBytes(3, 24) * 2);
    ASSERT_EQ(GetDIBits(d.dc, d.bitmap, 0, 2, out.data(), &bi, DIB_RGB_COLORS), 2);
    // Output pixels are blue first, so RGB(1, 2, 3) begins with 3. The second row starts at byte
    // 12 and was never painted.
    EXPECT_EQ(out[0], 3);
    EXPECT_EQ(out[2], 1);
    EXPECT_EQ(out[DibRowBytes(3, 24)], 0);

    // StretchDIBits from caller bits, bottom-up 24-bit.
    std::vector<BYTE> pic(DibRowBytes(2, 24) * 2, 0);
    pic[0] = 200; // bottom-left pixel blue
    BITMAPINFO src{};
    // A biSizeImage of 0 is allowed for BI_RGB, as the size follows from the width, height and
    // depth.
    src.bmiHeader = {sizeof(BITMAPINFOHEADER), 2, 2, 1, 24, BI_RGB, 0, 0, 0, 0, 0};
    // The result is the number of scan lines copied, not a plain success flag.
    EXPECT_EQ(StretchDIBits(d.dc, 0, 0, 2, 2, 0, 0, 2, 2, pic.data(), &src, DIB_RGB_COLORS, SRCCOPY), 2);
    EXPECT_EQ(d.At(0, 1), RGB(0, 0, 200));
    EXPECT_EQ(d.At(0, 0), RGB(0, 0, 0));
}
