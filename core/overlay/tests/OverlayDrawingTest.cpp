// Drawing the burn-in overlays: outlined, boxed and right-to-left texts, the alpha mask, the logo
// with its transparency, and the band of rows that is all a frame gives up to the drawing.

#include "core/overlay/OverlayAlphaMask.h"
#include "core/overlay/OverlayBand.h"
#include "core/overlay/OverlayLogo.h"
#include "core/overlay/OverlaySurface.h"
#include "core/overlay/OverlayTextPainter.h"

#include "fixtures/Tools.h"
#include "gdi/tests/GifTestFile.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <vector>

namespace {

constexpr int kWidth = 400, kHeight = 120;

// Inclusive bounds of the pixels found. They start inside out, so the first pixel sets all four
// sides, and a right side still at -1 means that none was found.
struct Box {
    int left = 1 << 30, top = 1 << 30, right = -1, bottom = -1;
    bool Empty() const { return right < 0; }
};

// The pixels (rows from the top) of a bottom-up 32-bit surface that differ from the colour.
Box ChangedPixels(const COverlaySurface& s, const BYTE colour[4], bool alphaToo = false)
{
    Box b;
    for (int y = 0; y < s.Height(); ++y)
        for (int x = 0; x < s.Width(); ++x) {
            // Picture row 0 is the last row in memory: with 120 rows, y = 0 reads stored row 119.
            const BYTE* p = s.Bits() + size_t(s.Height() - 1 - y) * s.Stride() + size_t(x) * 4;
            // Three bytes compare blue, green and red only; the fourth is the alpha.
            if (std::memcmp(p, colour, alphaToo ? 4 : 3) != 0) {
                b.left = std::min(b.left, x);
                b.right = std::max(b.right, x);
                b.top = std::min(b.top, y);
                b.bottom = std::max(b.bottom, y);
            }
        }
    return b;
}

void Fill(COverlaySurface& s, const BYTE colour[4])
{
    // GDI may batch its calls, so a drawing still pending could otherwise land on top of the bytes
    // written here.
    GdiFlush();
    // Rows of 32-bit pixels need no padding, so the whole image can be walked as one run of
    // pixels.
    for (size_t i = 0; i < s.ImageBytes(); i += 4)
        std::memcpy(s.Bits() + i, colour, 4);
}

// A bottom-up 32-bit surface, ready to draw on, with a 30 pixel font and a grey brush for the
// boxes. The font and brush are selected after Create, which they need.
struct Surface : COverlaySurface {
    Surface()
    {
        Create(kWidth, kHeight, 32, false);
        OverlayFontChoice font;
        font.height = 30;
        SelectFont(font);
        SelectBrush(RGB(94, 94, 94));
    }
};

// In the order blue, green, red, alpha. The colour bytes differ from each other, so a pure grey,
// whose three bytes are equal, can't be mistaken for the backdrop.
const BYTE kBackdrop[4] = {10, 200, 30, 0};

// The box has exact bounds, since it is a filled rectangle. The glyphs' own pixels depend on the
// font, so the outlined run only checks that nothing lands outside the outline's reach around the
// text extent.
TEST(OverlayTextPainter, OutlineAndBoxStayAroundTheText)
{
    const std::string text = "12:34:56";
    for (bool boxed : {false, true}) {
        Surface s;
        Fill(s, kBackdrop);
        SIZE extent{};
        GetTextExtentPoint32(s.Dc(), text.c_str(), int(text.size()), &extent);
        OverlayTextStyle style;
        style.textLevel = 235;
        style.outlineLevel = 0;
        style.boxed = boxed;
        style.margin = 5;
        style.frameWidth = kWidth;
        COverlayTextPainter(style).Paint(s.Dc(), s.Brush(), {OverlayText{POINT{100, 40}, text, false}});
        GdiFlush();
        const Box b = ChangedPixels(s, kBackdrop);
        ASSERT_FALSE(b.Empty());
        if (boxed) {
            // The box, exactly: text extent and the side margins.
            EXPECT_EQ(b.left, 95);
            // FillRect leaves out the right and bottom edges while the bounds found are inclusive,
            // hence the - 1 here and below. The left side is 100 - 5 = 95.
            EXPECT_EQ(b.right, 100 + extent.cx + 5 - 1);
            EXPECT_EQ(b.top, 40);
            EXPECT_EQ(b.bottom, 40 + extent.cy - 1);
        } else {
            // The outline copies are shifted by 2 pixels aside and, with the style's default
            // offset, 2 pixels up and down, so the limits are 100 - 2 and 40 - 2.
            EXPECT_GE(b.left, 98);
            EXPECT_LE(b.right, 100 + extent.cx + 2);
            EXPECT_GE(b.top, 38);
            EXPECT_LE(b.bottom, 40 + extent.cy + 2);
        }
    }
}

// A mirrored text is set from the right edge in a right-to-left layout: it reads right to left and
// keeps the place of its anchor.
TEST(OverlayTextPainter, MirroredTextsKeepTheirPlace)
{
    const std::string text = "31/12/2011";
    Box boxes[2];
    for (bool mirrored : {false, true}) {
        Surface s;
        Fill(s, kBackdrop);
        OverlayTextStyle style;
        style.boxed = true;
        style.margin = 3;
        style.frameWidth = kWidth;
        COverlayTextPainter(style).Paint(s.Dc(), s.Brush(), {OverlayText{POINT{20, 40}, text, mirrored}});
        GdiFlush();
        // The flag serves as the index: 0 holds the plain text's bounds, 1 the mirrored one's.
        boxes[mirrored] = ChangedPixels(s, kBackdrop);
        ASSERT_FALSE(boxes[mirrored].Empty());
        // The painter has to leave the context in left-to-right layout, or whatever is drawn next
        // would be placed from the right edge.
        EXPECT_EQ(GetLayout(s.Dc()), 0u);
    }
    // The plain box starts at 20 - 3 = 17. The mirrored one is reckoned from the right edge and
    // may land one column aside, so the sides allow 1 while the top row must match exactly.
    EXPECT_NEAR(boxes[1].left, boxes[0].left, 1);
    EXPECT_NEAR(boxes[1].right, boxes[0].right, 1);
    EXPECT_EQ(boxes[1].top, boxes[0].top);
}

// Text and outline go to separate surfaces here and meet only in the merge, which takes the alpha
// from the mask. Since the mask receives grey 127 at most, no alpha may be higher, even where the
// text itself is at 235.
TEST(OverlayTextPainter, MaskCarriesTheOutlineOpacityOnly)
{
    Surface colour, mask;
    const BYTE zero[4] = {0, 0, 0, 0};
    // Both surfaces start at zero, so any grey or alpha found later comes from the painter.
    Fill(colour, zero);
    Fill(mask, zero);
    OverlayTextStyle style;
    style.textLevel = 235;
    style.outlineLevel = 0;
    style.frameWidth = kWidth;
    COverlayTextPainter(style).PaintWithMask(colour.Dc(), mask.Dc(), mask.Brush(), 127,
                                             {OverlayText{POINT{50, 30}, "AUTO", false}});
    GdiFlush();
    MergeOverlayMask(colour.Bits(), mask.Bits(), colour.ImageBytes() / 4);
    int opaque = 0, textGrey = 0;
    for (size_t i = 0; i < colour.ImageBytes(); i += 4) {
        const BYTE* p = colour.Bits() + i;
        EXPECT_LE(p[3], 127);
        opaque += p[3] == 127;
        // Counts pixels with full text grey and full opacity together. They exist only if the
        // eight shifted copies in the mask also cover the strokes of the text itself.
        textGrey += p[0] == 235 && p[3] == 127;
    }
    // Low limits are enough, as the number of pixels at full strength depends on the font and its
    // antialiasing.
    EXPECT_GT(opaque, 100);
    EXPECT_GT(textGrey, 10);
}

// Writes an 80 x 40 picture whose left 40 columns are opaque and whose right 40 are transparent.
// The drawing test relies on exactly half of the logo being opaque.
std::filesystem::path PngLogo(const std::filesystem::path& dir)
{
    QImage logo(80, 40, QImage::Format_ARGB32);
    logo.fill(Qt::transparent);
    QPainter painter(&logo);
    painter.fillRect(0, 0, 40, 40, QColor(220, 40, 40));
    painter.end();
    const auto path = dir / "logo.png";
    logo.save(QString::fromStdString(path.string()));
    return path;
}

// The same half-opaque shape as PngLogo, but with the transparency given by a palette index
// instead of an alpha channel.
std::filesystem::path GifLogo(const std::filesystem::path& dir)
{
    // Left half colour 1 (blue), right half colour 0, the transparent index.
    std::vector<uint8_t> indices(80 * 40);
    // i % 80 is the column: 39 is still blue, 40 is transparent, and 80 starts the next row in
    // blue.
    for (size_t i = 0; i < indices.size(); ++i)
        indices[i] = i % 80 < 40 ? 1 : 0;
    const auto path = dir / "logo.gif";
    giftest::WriteFile(path.string(), giftest::MakeGif(80, 40, {{0, 255, 0}, {32, 64, 224}}, indices, 0));
    return path;
}

TEST(OverlayLogo, ScaledCopyFollowsFrameAspectAndTurn)
{
    const auto dir = fixtures::ScratchDir("overlay-logo");
    COverlayLogo logo;
    ASSERT_EQ(logo.Load(PngLogo(dir).c_str()), 0u);
    struct Case {
        int size;
        OverlayAspect aspect;
        int rotation;
        int width, height;
    };
    // The size is in thousandths of the frame height: 1080 * 100 / 1000 = 108 high, and the
    // picture's 2:1 shape makes that 216 wide. An aspect of 4:3 narrows 216 to 216 * 3 / 4 = 162.
    // After a quarter turn the logo's height lies across the frame, so 108 is narrowed to 81 and
    // 216 stays.
    const Case cases[] = {
        {0, {1, 1}, 0, 80, 40},      // its own size
        {100, {1, 1}, 0, 216, 108},  // a tenth of 1080 high
        {100, {4, 3}, 0, 162, 108},  // narrowed for wide pixels
        {100, {1, 1}, 90, 108, 216}, // turned
        {100, {4, 3}, 90, 81, 216},  // turned: the frame's width runs along its height
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(logo.Prepare(1080, c.size, c.aspect, c.rotation));
        EXPECT_EQ(logo.Width(), c.width) << c.size << " " << c.rotation;
        EXPECT_EQ(logo.Height(), c.height) << c.size << " " << c.rotation;
    }
    // A failed load also drops the logo loaded before it.
    EXPECT_NE(logo.Load((dir / "missing.png").c_str()), 0u);
    EXPECT_FALSE(logo.Has());
}

TEST(OverlayLogo, DrawnWithItsTransparencyAndTheOwnersPictureUnchanged)
{
    const auto dir = fixtures::ScratchDir("overlay-logo-draw");
    for (const auto& file : {PngLogo(dir), GifLogo(dir)}) {
        COverlayLogo loaded;
        ASSERT_EQ(loaded.Load(file.c_str()), 0u) << file;
        const CImage* owner = loaded.Image();
        const size_t bytes = size_t(std::abs(owner->GetPitch())) * size_t(owner->GetHeight());
        const BYTE* first = static_cast<const BYTE*>(owner->GetBits());
        // With a negative pitch GetBits points at the top row, which is the last in memory. For 40
        // rows of pitch -320 the buffer starts 39 * 320 = 12480 bytes before it.
        const BYTE* start = owner->GetPitch() < 0 ? first + owner->GetPitch() * (owner->GetHeight() - 1) : first;
        const std::vector<BYTE> before(start, start + bytes);

        COverlayLogo logo;
        // This logo works on a picture that loaded holds. As loaded is declared first it is
        // destroyed last, so the pointer stays valid for every rotation.
        logo.Use(owner);
        for (int rotation : {0, 90, 180, 270}) {
            COverlaySurface s;
            ASSERT_TRUE(s.Create(200, 200, 32, false));
            Fill(s, kBackdrop);
            // 500 thousandths of 120 make the logo 60 high and 120 wide, so upright or turned it
            // fits on the 200 x 200 surface from (10, 10).
            ASSERT_TRUE(logo.Prepare(kHeight, 500, {1, 1}, rotation));
            ASSERT_TRUE(logo.Draw(s.Dc(), 10, 10));
            GdiFlush();
            // Drawn where its opaque half lies, the backdrop kept where it is transparent.
            const Box b = ChangedPixels(s, kBackdrop);
            ASSERT_FALSE(b.Empty()) << file << " " << rotation;
            const int area = (b.right - b.left + 1) * (b.bottom - b.top + 1);
            // Half of 120 x 60 is 3600. The slack of 120 + 60 = 180 lets an edge move by about a
            // pixel in scaling, so areas from 3420 to 3780 pass.
            EXPECT_LE(area, logo.Width() * logo.Height() / 2 + logo.Width() + logo.Height()) << file << rotation;
            EXPECT_GE(area, logo.Width() * logo.Height() / 2 - logo.Width() - logo.Height()) << file << rotation;
        }
        // Scaling and turning must work on copies: the owner's bitmap is compared byte by byte
        // after all four rotations.
        EXPECT_EQ(std::vector<BYTE>(start, start + bytes), before) << file;
    }
}

TEST(OverlayBand, RowsOfTopDownAndBottomUpPictures)
{
    struct Case {
        int top, bottom;
        bool topDown;
        size_t offset, size;
    };
    const size_t row = 30;
    // Rows 10 to 20 of 100 start at stored row 10 when top-down, but at 100 - 20 = 80 when
    // bottom-up. The bottom row is not part of the band, so 20 to 20 is empty.
    const Case cases[] = {
        {10, 20, false, row * 80, row * 10},
        {10, 20, true, row * 10, row * 10},
        {-5, 20, false, 0, row * 100},   // past the picture: all of it
        {90, 101, true, 0, row * 100},
        {20, 20, false, 0, 0},
    };
    for (const Case& c : cases) {
        const OverlayBand b = OverlayBandOfRows(c.top, c.bottom, 100, row, c.topDown);
        EXPECT_EQ(b.offset, c.offset) << c.top << " " << c.topDown;
        EXPECT_EQ(b.size, c.size) << c.top << " " << c.topDown;
    }
}

TEST(OverlayBand, OnlyTheBandChangesMixedByTheTextTransparency)
{
    for (int transparency : {0, 50, 100}) {
        Surface s;
        std::vector<BYTE> frame(s.ImageBytes());
        // Colour bytes start at 60 and alpha bytes at 0, so any other colour value shows that the
        // drawing reached it.
        for (size_t i = 0; i < frame.size(); ++i)
            frame[i] = BYTE(i % 4 == 3 ? 0 : 60);
        const std::vector<BYTE> original = frame;
        OverlayBandPaint p;
        p.frame = frame.data();
        p.surface = s.Bits();
        p.dc = s.Dc();
        p.band = OverlayBandOfRows(30, 80, kHeight, s.Stride(), false);
        p.bytesPerPixel = 4;
        // The lambda holds s by reference, which is still alive when PaintOverlayBand is called
        // below.
        p.drawTexts = [&] {
            OverlayTextStyle style;
            style.textLevel = 220;
            style.boxed = true;
            COverlayTextPainter(style).Paint(s.Dc(), s.Brush(), {OverlayText{POINT{20, 40}, "INF", false}});
        };
        p.opaqueAlpha = true;
        p.textTransparency = transparency;
        PaintOverlayBand(p);
        for (size_t i = 0; i < frame.size(); ++i) {
            // The band is half open: the byte at offset + size already belongs to the untouched
            // rows.
            const bool inBand = i >= p.band.offset && i < p.band.offset + p.band.size;
            if (!inBand) {
                ASSERT_EQ(frame[i], original[i]) << i;
                continue;
            }
            // Alpha bytes and bytes still at 60 tell nothing about the mixing, and at 0 percent
            // the formula is not checked.
            if (i % 4 == 3 || frame[i] == 60 || transparency == 0)
                continue;
            // Every changed colour byte is the frame's share plus the drawing's.
            const BYTE drawn = s.Bits()[i];
            // At 50 percent a drawn 220 over 60 gives (50 * 60 + 50 * 220) / 100 = 140.
            EXPECT_EQ(frame[i], (transparency * 60 + (100 - transparency) * drawn) / 100) << i;
        }
        // A fully transparent text must leave the colours as they were inside the band too.
        if (transparency == 100)
            for (size_t i = 0; i < frame.size(); ++i)
                if (i % 4 != 3) {
                    ASSERT_EQ(frame[i], 60);
                }
    }
}

TEST(OverlayBand, SpansAreJoinedWhereTheyTouchAndWholeWhenOnePassesThePicture)
{
    struct Case {
        std::vector<std::pair<int, int>> spans;
        bool topDown;
        std::vector<std::pair<size_t, size_t>> bands;  // offset, size in rows
    };
    const size_t row = 30;
    // Bands follow the picture from top to bottom. Bottom-up, rows 10 to 20 are stored at 100 - 20
    // = 80 and rows 70 to 80 at 20, so the offsets then fall. The spans 10 to 30, 25 to 40 and 40
    // to 45 make one band of 35 rows, as touching at 40 is enough to join.
    const Case cases[] = {
        {{{70, 80}, {10, 20}}, true, {{10, 10}, {70, 10}}},   // sorted, apart
        {{{10, 20}, {70, 80}}, false, {{80, 10}, {20, 10}}},  // bottom-up: from the last row
        {{{10, 30}, {25, 40}, {40, 45}}, true, {{10, 35}}},   // overlapping and touching
        {{{10, 20}, {90, 101}}, true, {{0, 100}}},            // one passes the end: all rows
        {{{-1, 5}}, false, {{0, 100}}},
        {{{20, 20}}, true, {}},                               // empty
        {{}, true, {}},
    };
    for (const Case& c : cases) {
        const std::vector<OverlayBand> bands = OverlayBandsOfSpans(c.spans, 100, row, c.topDown);
        // The loop below indexes both lists with the same i, so a different count has to end the
        // test here.
        ASSERT_EQ(bands.size(), c.bands.size()) << c.spans.size();
        for (size_t i = 0; i < bands.size(); ++i) {
            EXPECT_EQ(bands[i].offset, c.bands[i].first * row) << i;
            EXPECT_EQ(bands[i].size, c.bands[i].second * row) << i;
        }
    }
}

// Two texts far apart in one band: the rows between them never go to the surface, the texts are
// drawn as they are through the whole band.
TEST(OverlayBand, PartsOfTheBandGiveTheFrameTheWholeBandGives)
{
    // Index 0 is the run that takes the whole band, index 1 the run that takes it in parts.
    std::vector<BYTE> frames[2];
    std::vector<BYTE> between[2];
    for (int parts = 0; parts < 2; ++parts) {
        Surface s;
        // What the surface held before stands for a frame painted earlier.
        std::memset(s.Bits(), 0x33, s.ImageBytes());
        std::vector<BYTE>& frame = frames[parts];
        frame.resize(s.ImageBytes());
        // The pattern repeats every 251 bytes, which does not divide the 1600 bytes of a row, so
        // neighbouring rows differ and a row copied to the wrong place would show.
        for (size_t i = 0; i < frame.size(); ++i)
            frame[i] = BYTE(i * 7 % 251);
        // The texts start at rows 4 and 80, inside the two spans; rows 44 to 76 are in neither.
        const std::vector<std::pair<int, int>> spans{{0, 44}, {76, 120}};
        const std::vector<OverlayBand> bands = OverlayBandsOfSpans(spans, kHeight, s.Stride(), false);
        OverlayBandPaint p;
        p.frame = frame.data();
        p.surface = s.Bits();
        p.dc = s.Dc();
        p.band = OverlayBandOfRows(0, 120, kHeight, s.Stride(), false);
        p.parts = parts ? &bands : nullptr;
        p.bytesPerPixel = 4;
        p.drawTexts = [&] {
            OverlayTextStyle style;
            style.textLevel = 220;
            COverlayTextPainter(style).Paint(s.Dc(), s.Brush(),
                                             {OverlayText{POINT{20, 4}, "TOP", false}, OverlayText{POINT{20, 80}, "END", false}});
        };
        PaintOverlayBand(p);
        // Rows between the parts as the surface holds them.
        between[parts].assign(s.Bits() + s.Stride() * 48, s.Bits() + s.Stride() * 72);
    }
    std::vector<BYTE> untouched(frames[0].size());
    for (size_t i = 0; i < untouched.size(); ++i)
        untouched[i] = BYTE(i * 7 % 251);
    // Without this check two runs that drew nothing would also count as equal.
    EXPECT_NE(frames[0], untouched);
    EXPECT_EQ(frames[1], frames[0]);
    // The whole band brings the frame's rows through the surface, so its gap no longer holds the
    // 0x33 that the parts leave there.
    EXPECT_NE(between[1], between[0]);
    EXPECT_TRUE(std::all_of(between[1].begin(), between[1].end(), [](BYTE b) { return b == 0x33; }));
}

} // namespace
