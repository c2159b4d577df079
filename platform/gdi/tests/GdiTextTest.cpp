// Fonts and text: the height rule, face names, extents, and where drawn text lands on the pixels
// (opaque, transparent, turned, right to left). A sample of the pictures is written to the build
// tree for a person to look at.

#include "GdiTestUtil.h"
#include "gdi/GdiQt.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QPainter>

#include <string>

using gditest::Box;
using gditest::DibDc;
using gditest::InkBox;

namespace {

// A negative height asks for a character height and a positive one for a cell height. The
// escapement is in tenths of a degree and also serves as the orientation, so glyphs turn with
// their line. Width 0 leaves the width to the font. The caller must delete the font.
HFONT MakeFont(int height, const char* face, int escapement = 0, int weight = FW_BOLD, int width = 0)
{
    return CreateFont(height, width, escapement, escapement, weight, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                      OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, ANTIALIASED_QUALITY, DEFAULT_PITCH, face);
}

// The picture is only for viewing; no test result depends on it.
void SaveScreenshot(const DibDc& d, const std::string& name)
{
    const QString dir = QStringLiteral(KOBU_SCREENSHOT_DIR);
    QDir().mkpath(dir);
    d.Picture().save(dir + QLatin1Char('/') + QString::fromStdString(name) + QStringLiteral(".png"));
}

// Takes over the font: selects it for the length of a block, then restores the old one and deletes
// it. It must be declared after its DibDc, so that it ends while the DC still exists.
struct Selected {
    HDC dc;
    HGDIOBJ font;
    HGDIOBJ old;
    Selected(HDC d, HFONT f) : dc(d), font(f), old(SelectObject(d, f)) {}
    ~Selected()
    {
        // The font has to leave the DC before it can be deleted.
        SelectObject(dc, old);
        DeleteObject(font);
    }
};

// The length passed is in bytes, which for the UTF-8 text of the right-to-left test is more than
// the number of characters.
SIZE Extent(HDC dc, const char* text)
{
    SIZE s{};
    GetTextExtentPoint32(dc, text, int(strlen(text)), &s);
    return s;
}

// The box has inclusive edges while right and bottom are exclusive, hence the strict comparison.
// With right 250 and slack 1, the last allowed ink column is 250.
bool Within(const Box& ink, int left, int top, int right, int bottom, int slack)
{
    return ink.left >= left - slack && ink.top >= top - slack && ink.right < right + slack && ink.bottom < bottom + slack;
}

} // namespace

TEST(GdiText, HeightSignRule)
{
    DibDc d(10, 10);
    {
        Selected s(d.dc, MakeFont(-20, "Arial"));
        TEXTMETRIC tm{};
        ASSERT_TRUE(GetTextMetrics(d.dc, &tm));
        // With -20 the 20 pixels exclude the internal leading, so the cell is taller than 20. The
        // positive height further down makes the cell itself 32.
        EXPECT_EQ(tm.tmHeight - tm.tmInternalLeading, 20); // character height
        EXPECT_EQ(tm.tmHeight, tm.tmAscent + tm.tmDescent);
        EXPECT_GT(tm.tmInternalLeading, 0);
        EXPECT_EQ(tm.tmWeight, FW_BOLD);
    }
    {
        Selected s(d.dc, MakeFont(32, "Courier New"));
        TEXTMETRIC tm{};
        ASSERT_TRUE(GetTextMetrics(d.dc, &tm));
        EXPECT_EQ(tm.tmHeight, 32); // cell height
        EXPECT_EQ(tm.tmPitchAndFamily & TMPF_FIXED_PITCH, 0); // fixed pitch clears the bit
        EXPECT_EQ(Extent(d.dc, "8").cy, 32);
    }
}

TEST(GdiText, FaceNamesResolveToMetricCompatibleFaces)
{
    const std::pair<const char*, const char*> cases[] = {
        {"Arial", "Liberation Sans"},      {"Courier New", "Liberation Mono"}, {"Times New Roman", "Liberation Serif"},
        {"Tahoma", "DejaVu Sans"},         {"Segoe UI", "DejaVu Sans"},        {"MS Shell Dlg", "DejaVu Sans"},
        {"courier new", "Liberation Mono"},
    };
    for (const auto& [face, family] : cases) {
        HFONT f = MakeFont(-12, face);
        // QFontInfo tells which font Qt really found, not which was asked for, so the test needs
        // the Liberation and DejaVu fonts installed. The lower-case entry checks that the case of
        // a name does not matter.
        EXPECT_EQ(QFontInfo(kobu::gdi::QFontOf(f)).family().toStdString(), family) << face;
        DeleteObject(f);
    }
    LOGFONT lf{};
    HFONT f = MakeFont(-12, "Courier New");
    ASSERT_EQ(GetObject(f, sizeof(lf), &lf), int(sizeof(lf)));
    // The font object keeps the name it was asked for, even though another face is used for
    // drawing.
    EXPECT_STREQ(lf.lfFaceName, "Courier New");
    DeleteObject(f);
}

TEST(GdiText, CourierNewHasTheCellWidthOfItsMetricTwin)
{
    DibDc d(10, 10);
    Selected s(d.dc, MakeFont(-30, "Courier New"));
    // Courier New advances are 1229/2048 em: 18 pixels at 30.
    EXPECT_EQ(Extent(d.dc, "8").cx, 18);
    // Eight characters must give exactly 144 pixels; an advance kept as a fraction or rounded
    // differently would add up to another sum.
    EXPECT_EQ(Extent(d.dc, "00:00:00").cx, 8 * 18);
    RECT rc{0, 0, 0, 0};
    // With DT_CALCRECT nothing is drawn: the call returns the text height and widens the empty
    // rectangle to fit.
    EXPECT_EQ(DrawText(d.dc, "8", -1, &rc, DT_CALCRECT), Extent(d.dc, "8").cy);
    EXPECT_EQ(rc.right, 18);
}

TEST(GdiText, WidthNarrowsTheCharacters)
{
    DibDc d(10, 10);
    // The natural advance at this height is 18 pixels, so 10 and 14 squeeze the characters and 22
    // stretches them.
    for (int w : {10, 14, 22}) {
        Selected s(d.dc, MakeFont(-30, "Courier New", 0, FW_BOLD, w));
        EXPECT_NEAR(Extent(d.dc, "8888").cx, 4 * w, 2) << w;
        TEXTMETRIC tm{};
        GetTextMetrics(d.dc, &tm);
        EXPECT_NEAR(tm.tmAveCharWidth, w, 1);
    }
}

TEST(GdiText, OpaqueTextFillsItsCellAndTransparentTextDoesNot)
{
    DibDc d(200, 60, 32, true);
    Selected s(d.dc, MakeFont(-24, "Arial"));
    const char* text = "Opaque 12:34";
    const SIZE ext = Extent(d.dc, text);
    d.Fill(RGB(0, 0, 80));
    SetTextColor(d.dc, RGB(255, 255, 0));
    SetBkColor(d.dc, RGB(0, 128, 0));
    SetBkMode(d.dc, OPAQUE);
    ASSERT_TRUE(TextOut(d.dc, 10, 12, text, int(strlen(text))));
    // The whole cell is painted; outside it only a glyph's overhang of a pixel.
    for (int y = 0; y < d.height; ++y)
        for (int x = 0; x < d.width; ++x) {
            const bool inCell = x >= 10 && x < 10 + ext.cx && y >= 12 && y < 12 + ext.cy;
            // One column wider than the cell on either side. Pixels in those two columns are in
            // neither branch, so they may hold overhang or background.
            const bool nearCell = x >= 9 && x < 11 + ext.cx && y >= 12 && y < 12 + ext.cy;
            if (inCell) {
                ASSERT_NE(d.At(x, y), RGB(0, 0, 80)) << x << "," << y;
            } else if (!nearCell) {
                ASSERT_EQ(d.At(x, y), RGB(0, 0, 80)) << x << "," << y;
            }
        }
    // The cell's corner lies outside the round first letter, so it shows the pure background
    // colour.
    EXPECT_EQ(d.At(10, 12), RGB(0, 128, 0));
    SaveScreenshot(d, "text-opaque");

    d.Fill(RGB(0, 0, 80));
    SetBkMode(d.dc, TRANSPARENT);
    ASSERT_TRUE(TextOut(d.dc, 10, 12, text, int(strlen(text))));
    EXPECT_EQ(d.At(10, 12), RGB(0, 0, 80)); // the background shows through
    const Box ink = InkBox(d, RGB(0, 0, 80));
    ASSERT_FALSE(ink.Empty());
    EXPECT_TRUE(Within(ink, 10, 12, 10 + ext.cx, 12 + ext.cy, 1));
    // The ink must span over nine tenths of the measured width, so missing or squeezed characters
    // would be noticed.
    EXPECT_GT(ink.Width(), ext.cx * 9 / 10);
    SaveScreenshot(d, "text-transparent");
}

TEST(GdiText, BottomUpAndTopDownDrawTheSamePicture)
{
    DibDc up(160, 40, 32, true);
    DibDc down(160, 40, 32, false);
    for (DibDc* d : {&up, &down}) {
        Selected s(d->dc, MakeFont(-22, "Courier New"));
        SetBkMode(d->dc, TRANSPARENT);
        SetTextColor(d->dc, RGB(255, 255, 255));
        TextOut(d->dc, 4, 6, "Tp 2024", 7);
    }
    // Picture reads both row orders from the top, so equal images mean that the drawing does not
    // depend on the memory layout.
    EXPECT_EQ(up.Picture(), down.Picture());
    // Upright: the T's bar is near the top of the cell.
    const Box ink = InkBox(up, RGB(0, 0, 0));
    // The cell begins at row 6, so the first ink has to appear within its first six rows.
    EXPECT_LT(ink.top, 12);
}

TEST(GdiText, AlignmentMovesTheReferencePoint)
{
    DibDc d(300, 80, 24, true);
    Selected s(d.dc, MakeFont(-30, "Arial"));
    SetBkMode(d.dc, TRANSPARENT);
    SetTextColor(d.dc, RGB(255, 255, 255));
    const SIZE ext = Extent(d.dc, "ABC");
    TEXTMETRIC tm{};
    GetTextMetrics(d.dc, &tm);

    // The point (250, 60) is now the right end of the baseline: the cell reaches left by the
    // text's width and up by the ascent.
    SetTextAlign(d.dc, TA_RIGHT | TA_BASELINE);
    TextOut(d.dc, 250, 60, "ABC", 3);
    Box ink = InkBox(d, RGB(0, 0, 0));
    EXPECT_TRUE(Within(ink, 250 - ext.cx, 60 - tm.tmAscent, 250, 60, 1));
    // Row 60 is the baseline itself, so letters without descenders end in the row above it.
    EXPECT_NEAR(ink.bottom, 59, 1); // capitals sit on the baseline

    d.Fill(RGB(0, 0, 0));
    SetTextAlign(d.dc, TA_CENTER | TA_TOP);
    TextOut(d.dc, 150, 5, "ABC", 3);
    ink = InkBox(d, RGB(0, 0, 0));
    EXPECT_NEAR((ink.left + ink.right) / 2.0, 150, 2);
}

TEST(GdiText, TurnedTextLandsInItsTurnedExtents)
{
    // MakeFont takes tenths of a degree, so 90 is passed on as 900.
    for (int angle : {90, 180, 270}) {
        DibDc d(260, 260, 32, true);
        Selected s(d.dc, MakeFont(-28, "Courier New", angle * 10));
        SetBkMode(d.dc, TRANSPARENT);
        SetTextColor(d.dc, RGB(230, 230, 230));
        const char* text = "10:24:58";
        // The extent is that of the unturned line: cx runs along the text and cy across it. For 90
        // and 270 degrees the two change places in the boxes below.
        const SIZE e = Extent(d.dc, text);
        const int x = 130, y = 130;
        ASSERT_TRUE(TextOut(d.dc, x, y, text, 8));
        const Box ink = InkBox(d, RGB(0, 0, 0));
        ASSERT_FALSE(ink.Empty()) << angle;
        switch (angle) {
        case 90: // counter-clockwise: reads upwards, the cell lies right of the point
            EXPECT_TRUE(Within(ink, x, y - e.cx, x + e.cy, y, 2)) << angle;
            EXPECT_GT(ink.Height(), e.cx * 9 / 10);
            break;
        case 180:
            // Half a turn about the reference point puts the cell to the left of it and above it.
            EXPECT_TRUE(Within(ink, x - e.cx, y - e.cy, x, y, 2)) << angle;
            EXPECT_GT(ink.Width(), e.cx * 9 / 10);
            break;
        case 270:
            // A clockwise quarter turn reads downwards, with the cell to the left of the point.
            EXPECT_TRUE(Within(ink, x - e.cy, y, x, y + e.cx, 2)) << angle;
            EXPECT_GT(ink.Height(), e.cx * 9 / 10);
            break;
        }
        SaveScreenshot(d, "text-rotated-" + std::to_string(angle));
    }
}

TEST(GdiText, RightToLeftLayoutPlacesTextFromTheRight)
{
    DibDc d(400, 60, 24, true);
    Selected s(d.dc, MakeFont(-26, "Arial"));
    SetBkMode(d.dc, TRANSPARENT);
    SetTextColor(d.dc, RGB(255, 255, 255));
    const char* text = "\xd9\xa1\xd9\xa2:\xd9\xa3\xd9\xa4 \xd8\xb5\xd8\xa8\xd8\xa7\xd8\xad"; // Arabic digits and a word
    const SIZE e = Extent(d.dc, text);
    const int slotX = 40;
    // As the burn-in draws time and date in right-to-left locales.
    SetLayout(d.dc, LAYOUT_RTL);
    // In this layout x counts from the right edge and text runs leftwards from there. The text
    // starts at 400 - (360 - cx) = 40 + cx from the left and ends at 40, so it fills the slot that
    // begins at slotX.
    TextOut(d.dc, d.width - slotX - e.cx, 10, text, int(strlen(text)));
    // The mirroring is switched off again because the second drawing below counts x from the left.
    SetLayout(d.dc, 0);
    const Box ink = InkBox(d, RGB(0, 0, 0));
    ASSERT_FALSE(ink.Empty());
    EXPECT_TRUE(Within(ink, slotX, 10, slotX + e.cx, 10 + e.cy, 2));
    EXPECT_GT(ink.Width(), e.cx * 8 / 10);
    SaveScreenshot(d, "text-rtl-layout");

    // Right-to-left reading in a left-to-right DC stays inside the extents too.
    d.Fill(RGB(0, 0, 0));
    // The flag changes only the reading order; the reference point remains the top left of the
    // cell.
    ExtTextOut(d.dc, 20, 20, ETO_RTLREADING, nullptr, text, UINT(strlen(text)), nullptr);
    const Box ink2 = InkBox(d, RGB(0, 0, 0));
    EXPECT_TRUE(Within(ink2, 20, 20, 20 + e.cx, 20 + e.cy, 2));
}

TEST(GdiText, ExtTextOutOpaqueAndClipped)
{
    DibDc d(100, 40, 32, false);
    Selected s(d.dc, MakeFont(-30, "Arial"));
    SetBkColor(d.dc, RGB(0, 0, 255));
    SetTextColor(d.dc, RGB(255, 255, 255));
    SetBkMode(d.dc, TRANSPARENT);
    RECT rc{5, 5, 40, 30};
    // The text starts above the rectangle and is wider than it, so ink outside would show up if
    // clipping failed. ETO_OPAQUE fills the rectangle with the background colour even though the
    // background mode is TRANSPARENT.
    ASSERT_TRUE(ExtTextOut(d.dc, 10, 2, ETO_OPAQUE | ETO_CLIPPED, &rc, "WWWWWW", 6, nullptr));
    EXPECT_EQ(d.At(5, 5), RGB(0, 0, 255));
    EXPECT_EQ(d.At(39, 29), RGB(0, 0, 255));
    // The picture was never filled, so this relies on a new DIB section being all zero. The box
    // must match the rectangle exactly: the exclusive edges 40 and 30 give 39 and 29.
    const Box ink = InkBox(d, RGB(0, 0, 0));
    EXPECT_EQ(ink.left, 5);
    EXPECT_EQ(ink.top, 5);
    EXPECT_EQ(ink.right, 39);
    EXPECT_EQ(ink.bottom, 29);
}

TEST(GdiText, DrawTextFormats)
{
    DibDc d(240, 120, 32, true);
    Selected s(d.dc, MakeFont(-16, "Arial", 0, FW_NORMAL));
    TEXTMETRIC tm{};
    GetTextMetrics(d.dc, &tm);
    SetBkMode(d.dc, TRANSPARENT);
    SetTextColor(d.dc, RGB(255, 255, 255));

    RECT rc{0, 0, 240, 40};
    const int h = DrawText(d.dc, "Centre", -1, &rc, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
    const Box ink = InkBox(d, RGB(0, 0, 0));
    EXPECT_NEAR((ink.left + ink.right) / 2.0, 120, 2);
    EXPECT_NEAR((ink.top + ink.bottom) / 2.0, 20, 4);
    // With DT_VCENTER the result is measured from the top of the rectangle to the bottom of the
    // text, not just the text's height. A cell of 18 would give 11 + 18 = 29.
    EXPECT_EQ(h, (40 - tm.tmHeight) / 2 + tm.tmHeight);

    // The width of 80 is the limit for wrapping; the height of 0 is replaced by the measured one.
    RECT wrap{0, 0, 80, 0};
    const char* words = "one two three four five six";
    const int hw = DrawText(d.dc, words, -1, &wrap, DT_CALCRECT | DT_WORDBREAK);
    EXPECT_GT(hw, tm.tmHeight); // more than one line
    // The height is a whole number of lines, with no external leading between them.
    EXPECT_EQ(hw % tm.tmHeight, 0);
    EXPECT_LE(wrap.right, 80);
    EXPECT_EQ(wrap.bottom, hw);

    RECT single{0, 0, 0, 0};
    DrawText(d.dc, "A&&B", -1, &single, DT_CALCRECT | DT_SINGLELINE);
    RECT plain{0, 0, 0, 0};
    // DT_NOPREFIX takes the ampersand literally, which gives the width that the escaped pair has
    // to match.
    DrawText(d.dc, "A&B", -1, &plain, DT_CALCRECT | DT_SINGLELINE | DT_NOPREFIX);
    EXPECT_EQ(single.right, plain.right); // "&&" shows one ampersand

    d.Fill(RGB(0, 0, 0));
    RECT narrow{10, 60, 70, 90};
    DrawText(d.dc, "A rather long caption that does not fit", -1, &narrow, DT_END_ELLIPSIS | DT_SINGLELINE);
    const Box e = InkBox(d, RGB(0, 0, 0));
    EXPECT_GE(e.left, 10);
    // The rectangle's right edge is exclusive, so column 69 is the last one allowed.
    EXPECT_LT(e.right, 70);
}

TEST(GdiText, OutlinedTextThroughPaths)
{
    DibDc d(200, 60, 32, true);
    Selected s(d.dc, MakeFont(-40, "Arial"));
    // In Windows GDI, text drawn into a path with an opaque background adds its cell box to the
    // path; transparent mode leaves only the glyph outlines.
    SetBkMode(d.dc, TRANSPARENT);
    HPEN pen = CreatePen(PS_SOLID, 3, RGB(0, 0, 0));
    HBRUSH brush = CreateSolidBrush(RGB(255, 255, 255));
    HGDIOBJ op = SelectObject(d.dc, pen);
    HGDIOBJ ob = SelectObject(d.dc, brush);
    // Blue is neither the pen's nor the brush's colour, so background, outline and filling can be
    // told apart.
    d.Fill(RGB(0, 0, 255));
    // Until EndPath the text is recorded and not painted, which is why the picture must still be
    // empty just after it.
    BeginPath(d.dc);
    TextOut(d.dc, 10, 5, "Kobu", 4);
    EndPath(d.dc);
    EXPECT_EQ(InkBox(d, RGB(0, 0, 255)).Empty(), true);
    ASSERT_TRUE(StrokeAndFillPath(d.dc));
    const Box ink = InkBox(d, RGB(0, 0, 255));
    EXPECT_FALSE(ink.Empty());
    bool white = false, black = false;
    for (int y = ink.top; y <= ink.bottom; ++y)
        for (int x = ink.left; x <= ink.right; ++x) {
            white |= d.At(x, y) == RGB(255, 255, 255);
            black |= d.At(x, y) == RGB(0, 0, 0);
        }
    EXPECT_TRUE(white);
    EXPECT_TRUE(black);
    SaveScreenshot(d, "text-path-outline");
    // Pen and brush are taken out of the DC before they are deleted.
    SelectObject(d.dc, op);
    SelectObject(d.dc, ob);
    DeleteObject(pen);
    DeleteObject(brush);
}

TEST(GdiText, BurnInStyleOutlineLine)
{
    // The overlays' outline: eight offset passes in the edge level, then the text level.
    DibDc d(960, 120, 24, true);
    Selected s(d.dc, MakeFont(-30, "Courier New"));
    SetBkMode(d.dc, TRANSPARENT);
    // Fills the picture with a gradient, so that each area has its own colours and damage would
    // show. The casts wrap values out of range: blue reaches 256 at x 768 and starts again at 0.
    for (int y = 0; y < d.height; ++y)
        for (int x = 0; x < d.width; ++x) {
            BYTE* p = d.Row(y) + x * 3;
            p[0] = BYTE(x / 3);
            p[1] = BYTE(90 + y);
            p[2] = BYTE(200 - x / 4);
        }
    const char* items[] = {"2024-05-17", "14:03:22", "1/250", "F2.8", "6dB", "AUTO", "AWB"};
    const int offsets[8][2] = {{-2, -2}, {-2, 2}, {2, -2}, {2, 2}, {0, -2}, {0, 2}, {-2, 0}, {2, 0}};
    int x = 10;
    std::vector<int> xs;
    for (const char* item : items) {
        xs.push_back(x);
        // The gap of 14 pixels is wider than the offsets of two items together, 2 + 2.
        x += Extent(d.dc, item).cx + 14;
    }
    SetTextColor(d.dc, RGB(94, 94, 94));
    // All edge passes come before the first text pass. Otherwise the outline of one item or offset
    // could cover text that is already drawn.
    for (const auto& o : offsets)
        for (size_t i = 0; i < xs.size(); ++i)
            TextOut(d.dc, xs[i] + o[0], 40 + o[1], items[i], int(strlen(items[i])));
    SetTextColor(d.dc, RGB(235, 235, 235));
    for (size_t i = 0; i < xs.size(); ++i)
        TextOut(d.dc, xs[i], 40, items[i], int(strlen(items[i])));
    int text = 0, edge = 0;
    for (int y = 0; y < d.height; ++y)
        for (int x = 0; x < d.width; ++x) {
            // Only exact matches count, so the blended pixels at the glyph edges belong to neither
            // sum.
            text += d.At(x, y) == RGB(235, 235, 235);
            edge += d.At(x, y) == RGB(94, 94, 94);
        }
    EXPECT_GT(text, 500);
    EXPECT_GT(edge, 500);
    EXPECT_EQ(d.At(0, 0), RGB(200, 90, 0)); // the picture around the line is untouched
    SaveScreenshot(d, "text-burnin-outline");
}

TEST(GdiText, EnumeratesInstalledAndPlatformFaces)
{
    std::vector<std::string> faces;
    // The callback is a plain function pointer and the lambda may not capture, so the list travels
    // through the LPARAM. Returning 1 goes on to the next face; 0 would end the enumeration.
    EnumFonts(nullptr, nullptr, [](const LOGFONT* lf, const TEXTMETRIC*, DWORD type, LPARAM p) {
        reinterpret_cast<std::vector<std::string>*>(p)->push_back(lf->lfFaceName);
        EXPECT_EQ(type, DWORD(TRUETYPE_FONTTYPE));
        return 1;
    }, reinterpret_cast<LPARAM>(&faces));
    // "Courier New" has to be listed although the text is drawn with a substitute; the second
    // check covers a face under its own name.
    EXPECT_NE(std::find(faces.begin(), faces.end(), "Courier New"), faces.end());
    EXPECT_NE(std::find(faces.begin(), faces.end(), "Liberation Sans"), faces.end());
}

namespace {

// Noise whose alpha repeats the blue byte: text of blue 255 then keeps alpha and blue equal.
void FillNoise(DibDc& d, unsigned seed)
{
    // Walks in picture order and not in memory order, so the same seed and size give the same
    // colours at 24 and 32 bits and for both row orders.
    for (int y = 0; y < d.height; ++y)
        for (int x = 0; x < d.width; ++x) {
            BYTE* p = d.Row(y) + size_t(x) * size_t(d.bpp / 8);
            seed = seed * 1103515245u + 12345u;
            p[0] = BYTE(seed >> 8);
            p[1] = BYTE(seed >> 16);
            p[2] = BYTE(seed >> 24);
            if (d.bpp == 32)
                p[3] = p[0];
        }
}

} // namespace

TEST(GdiText, OutlinedTextBlendsAlikeInto32And24BitPictures)
{
    // Every start column of a four- and an eight-pixel step, and runs cut by both edges of the picture.
    for (const int x : {-7, 0, 1, 2, 3, 4, 5, 7, 70, 83}) {
        // The width of 97 is one more than a multiple of eight, so a step of four or eight pixels
        // leaves a rest at the right edge.
        DibDc wide(97, 40, 32, true), narrow(97, 40, 24, true);
        for (DibDc* d : {&wide, &narrow}) {
            FillNoise(*d, 7);
            Selected s(d->dc, MakeFont(-21, "Arial", 0, FW_NORMAL));
            SetBkMode(d->dc, TRANSPARENT);
            SetTextColor(d->dc, RGB(23, 180, 255));
            // The three passes overlap, so later ones blend over pixels that are already mixed and
            // not just over the noise.
            for (int dx : {-2, 0, 2})
                TextOut(d->dc, x + dx, 9, "Wg 12:07", 8);
            SetTextColor(d->dc, RGB(250, 61, 255));
            TextOut(d->dc, x, 9, "Wg 12:07", 8);
        }
        int solid = 0;
        for (int y = 0; y < wide.height; ++y)
            for (int c = 0; c < wide.width; ++c) {
                ASSERT_EQ(wide.At(c, y), narrow.At(c, y)) << "x " << x << ", at " << c << "," << y;
                // Alpha started equal to blue and the text's blue is 255, so both bytes must go
                // through the same blend. A path that skipped or rounded alpha differently would
                // part them.
                ASSERT_EQ(wide.AlphaAt(c, y), GetBValue(wide.At(c, y))) << "x " << x << ", at " << c << "," << y;
                solid += narrow.At(c, y) == RGB(250, 61, 255);
            }
        // Guards against a pass in which nothing was drawn at all. At x 83 only 14 columns of the
        // picture are left for the text.
        EXPECT_GT(solid, 20) << "x " << x;
    }
}

TEST(GdiText, ClippedTextIsTheUnclippedTextInsideItsRectangle)
{
    DibDc whole(120, 40, 32, false), cut(120, 40, 32, false);
    // An ordinary cut, nearly the whole picture, a single column (30) and a single row (14); the
    // last two catch errors at the edges of a run.
    for (const RECT r : {RECT{13, 5, 46, 30}, RECT{1, 0, 118, 40}, RECT{30, 12, 31, 29}, RECT{6, 14, 67, 15}}) {
        for (DibDc* d : {&whole, &cut}) {
            FillNoise(*d, 3);
            Selected s(d->dc, MakeFont(-24, "Arial"));
            SetBkMode(d->dc, TRANSPARENT);
            SetTextColor(d->dc, RGB(255, 255, 255));
            // Both calls pass the rectangle, but without ETO_CLIPPED or ETO_OPAQUE it has no
            // effect.
            ExtTextOut(d->dc, 4, 6, d == &cut ? ETO_CLIPPED : 0, &r, "Mow 0987", 8, nullptr);
        }
        DibDc background(120, 40, 32, false);
        FillNoise(background, 3);
        for (int y = 0; y < whole.height; ++y)
            for (int x = 0; x < whole.width; ++x) {
                const bool inside = x >= r.left && x < r.right && y >= r.top && y < r.bottom;
                // Inside, the clipped picture must match the unclipped one pixel by pixel;
                // outside, it must still be the noise, which the same seed reproduces.
                ASSERT_EQ(cut.At(x, y), (inside ? whole : background).At(x, y)) << x << "," << y;
            }
    }
}

TEST(GdiText, WhiteTextOnBlackIsQtsCoverageOfTheRun)
{
    DibDc d(160, 44, 24, false);
    Selected s(d.dc, MakeFont(-26, "Arial", 0, FW_NORMAL));
    // Blending white over black by a coverage c gives c itself, so each colour byte of the result
    // can be compared directly with Qt's coverage.
    d.Fill(RGB(0, 0, 0));
    SetBkMode(d.dc, TRANSPARENT);
    SetTextColor(d.dc, RGB(255, 255, 255));
    ASSERT_TRUE(TextOut(d.dc, 5, 7, "Jy 09:41", 8));
    const QFont font = kobu::gdi::QFontOf(HFONT(GetCurrentObject(d.dc, OBJ_FONT)));
    QImage coverage(d.width, d.height, QImage::Format_Alpha8);
    coverage.fill(0);
    {
        QPainter p(&coverage);
        p.setFont(font);
        p.setPen(QColor(255, 255, 255));
        // QPainter places text by its baseline and TextOut by the top of the cell, hence the added
        // ascent.
        p.drawText(QPointF(5, 7 + QFontMetricsF(font).ascent()), QStringLiteral("Jy 09:41"));
    }
    int inked = 0;
    for (int y = 0; y < d.height; ++y)
        for (int x = 0; x < d.width; ++x) {
            ASSERT_EQ(GetRValue(d.At(x, y)), coverage.constScanLine(y)[x]) << x << "," << y;
            inked += coverage.constScanLine(y)[x] != 0;
        }
    // Two empty pictures would also be equal, so a minimum of ink is required.
    EXPECT_GT(inked, 100);
}

TEST(GdiText, KeptWidthsBelongToTheirFontAndText)
{
    // Widths are kept per thread: each must come back for its own font and string only, also when a
    // font is deleted and another takes its place.
    DibDc d(10, 10);
    LONG first = 0;
    // Each round creates and deletes both fonts again, so a later font may get the handle of a
    // deleted one. A width kept under the handle alone would then be wrong.
    for (int round = 0; round < 3; ++round) {
        LONG small = 0, large = 0, longer = 0;
        {
            Selected s(d.dc, MakeFont(-20, "Arial", 0, FW_NORMAL));
            small = Extent(d.dc, "12:07:45").cx;
            // Differs only by a space at the end, so a width looked up by the beginning of the
            // text would be found out.
            longer = Extent(d.dc, "12:07:45 ").cx;
        }
        {
            Selected s(d.dc, MakeFont(-40, "Arial", 0, FW_NORMAL));
            large = Extent(d.dc, "12:07:45").cx;
        }
        // Twice the height should give about twice the width; one and a half leaves room for
        // rounding and still excludes the small font's width.
        EXPECT_GT(large, small + small / 2) << "round " << round;
        EXPECT_GT(longer, small) << "round " << round;
        if (round == 0)
            first = small;
        // Trivially true in round 0, where first was just set; it counts from the second round on.
        EXPECT_EQ(small, first) << "round " << round;
    }
}
