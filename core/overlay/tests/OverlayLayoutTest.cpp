// The layouts the burn-in overlays share: the aspect factors, the grid of five columns and six rows
// with its band and crop box, and the user's positions on upright and turned frames.

#include "core/overlay/OverlayAspect.h"
#include "core/overlay/OverlayGrid.h"
#include "core/overlay/OverlayPositions.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

TEST(OverlayAspect, FollowsTheFrameAgainstTheReferenceSize)
{
    struct Case {
        OverlayAspect start;
        int refW, refH, frameW, frameH;
        int64_t f1, f2;
    };
    // The start aspect is multiplied by the reference shape over the frame shape and expected in
    // lowest terms. 1920 x 1080 against 1440 x 1080 gives 4:3; a start of 4:3 on a frame widened
    // from 1440 to 1920 gives 4/3 * 3/4 = 1:1.
    const Case cases[] = {
        {{1, 1}, 1920, 1080, 1920, 1080, 1, 1},   // the same size
        {{1, 1}, 1920, 1080, 1440, 1080, 4, 3},   // HDV's anamorphic frame of a 16:9 picture
        {{1, 1}, 1920, 1080, 960, 540, 1, 1},     // scaled, the same shape
        {{4, 3}, 1440, 1080, 720, 540, 4, 3},     // pixels already wide stay so
        {{4, 3}, 1440, 1080, 1920, 1080, 1, 1},   // widened to square pixels
        {{1, 1}, 0, 0, 720, 576, 1, 1},           // no reference
    };
    for (const Case& c : cases) {
        const OverlayAspect a = ScaleOverlayAspect(c.start, c.refW, c.refH, c.frameW, c.frameH);
        EXPECT_EQ(a.f1, c.f1) << c.frameW << "x" << c.frameH;
        EXPECT_EQ(a.f2, c.f2) << c.frameW << "x" << c.frameH;
    }
}

struct Laid {
    COverlaySurface surface;
    COverlayGrid grid;
};

TEST(OverlayGrid, NinetyPercentOfAFullHdFrame)
{
    Laid l;
    ASSERT_TRUE(l.surface.Create(1920, 1080, 32, false));
    ASSERT_TRUE(l.grid.Lay(l.surface, 1920, 1080));
    const int cw = l.grid.CellWidth(), ch = l.grid.CellHeight(), A = l.grid.FontHeight();
    EXPECT_EQ(A, 59);
    // 90 percent of 1920, which leaves the 96 pixels on each side where GridC0 starts.
    EXPECT_EQ(l.grid.BlockWidth(), 1728);
    EXPECT_EQ(l.grid.Column(GridC0), 96);
    EXPECT_EQ(l.grid.Column(GridType), 96 + 11 * cw + 6);
    // 1080 less 5 percent is 1026, where the cell of row GridR3 ends. The rows above it step by
    // the font height A, not by the cell height.
    EXPECT_EQ(l.grid.Row(GridR3), 1026 - ch);
    EXPECT_EQ(l.grid.Row(GridR1), 1026 - ch - 2 * A);
    EXPECT_EQ(l.grid.Row(GridG1), 1026 - ch - 5 * A);
    // Five columns spread the 43-character line over the block.
    const int d = (1920 - 43 * cw) / 2, K = d < 96 ? ((96 - d) * 2 + 3) / 4 : -((d - 96) * 2 / 4);
    // d is the side margin that would centre 43 characters, and K corrects each of the four gaps
    // so that the line ends with the block instead. With cw = 40, d is 100, K is -2 and the column
    // starts at 1480 + 96 + 8 = 1584; its six characters then end at 1824 = 1920 - 96.
    EXPECT_EQ(l.grid.Column(GridC5), 37 * cw + 96 - 4 * K);
}

TEST(OverlayGrid, FourThreeAreaAndWidePixelsNarrowTheBlock)
{
    struct Case {
        bool fourThree;
        OverlayAspect aspect;
        int width, height;
        int block;
    };
    // With fourThree the block is 90 percent of a 4:3 picture of the frame's height: 1080 * 4 / 3
    // = 1440 gives 1296. Pixels of 4:3 need three quarters of that, 972. Without it the block is
    // 90 percent of the frame's width whatever the aspect. The added halves of the divisors round
    // to nearest.
    const Case cases[] = {
        {false, {1, 1}, 1920, 1080, 1728},
        {true, {1, 1}, 1920, 1080, (1080 * 90 * 4 + 150) / 300},
        {true, {4, 3}, 1440, 1080, (4 * 150 + 1080 * 3 * 90 * 4) / (4 * 300)},
        {false, {4, 3}, 1440, 1080, (1440 * 90 + 50) / 100},
    };
    for (const Case& c : cases) {
        Laid l;
        l.grid.fourThree = c.fourThree;
        l.grid.aspect = c.aspect;
        ASSERT_TRUE(l.surface.Create(c.width, c.height, 32, false));
        ASSERT_TRUE(l.grid.Lay(l.surface, c.width, c.height));
        EXPECT_EQ(l.grid.BlockWidth(), c.block) << c.fourThree << " " << c.aspect.f1 << ":" << c.aspect.f2;
    }
    // Pixels shown a third wider than high draw characters a quarter narrower.
    Laid square, wide;
    ASSERT_TRUE(square.surface.Create(1440, 1080, 32, false) && square.grid.Lay(square.surface, 1440, 1080));
    wide.grid.aspect = {4, 3};
    ASSERT_TRUE(wide.surface.Create(1440, 1080, 32, false) && wide.grid.Lay(wide.surface, 1440, 1080));
    // Rounded to nearest: a cell 30 wide becomes (90 + 2) / 4 = 23.
    EXPECT_EQ(wide.grid.CellWidth(), (3 * square.grid.CellWidth() + 2) / 4);
}

TEST(OverlayGrid, BandAndCropBoxHoldTheUsedCells)
{
    Laid l;
    ASSERT_TRUE(l.surface.Create(1920, 1080, 32, false) && l.grid.Lay(l.surface, 1920, 1080));
    const int ch = l.grid.CellHeight(), cw = l.grid.CellWidth();
    const OverlayGridCell timeCode{GridC0, GridR1, GridC0, GridType}, date{GridC2, GridR2, GridC2, GridC2};
    const OverlayGridCell whiteBalance{GridC5, GridR1, GridC5, GridC5}, latitude{GridC2, GridG1, GridC2, GridC4};
    int top = 0, bottom = 0;
    l.grid.BandRows({date}, 2, &top, &bottom);
    // The 2 passed in comes back as a margin of 4 pixels above and below.
    EXPECT_EQ(top, l.grid.Row(GridR1) - 4);   // the camera rows are always in the band
    EXPECT_EQ(bottom, l.grid.Row(GridR3) + ch + 4);
    l.grid.BandRows({date, latitude}, 2, &top, &bottom);
    EXPECT_EQ(top, l.grid.Row(GridG1) - 4);

    struct Case {
        std::vector<OverlayGridCell> used;
        int left, top, right, bottom;
    };
    // The right side is the start of the next column: latitude ends in GridC4, so its box ends at
    // GridC5. Nothing follows GridC5, so there 12 character widths are taken, up to the frame's
    // 1920. The bottom is the start of the row below the lowest one used.
    const Case cases[] = {
        {{timeCode}, GridC0, GridR1, l.grid.Column(GridC2), l.grid.Row(GridR2)},
        {{date}, GridC2, GridR2, l.grid.Column(GridC3), l.grid.Row(GridR3)},
        {{timeCode, whiteBalance}, GridC0, GridR1, std::min(l.grid.Column(GridC5) + 12 * cw, 1920), l.grid.Row(GridR2)},
        {{latitude, date}, GridC2, GridG1, l.grid.Column(GridC5), l.grid.Row(GridR3)},
    };
    for (const Case& c : cases) {
        const RECT box = l.grid.CropBox(c.used, 2);
        EXPECT_EQ(box.left, l.grid.Column(c.left) - 4);
        EXPECT_EQ(box.top, l.grid.Row(c.top) - 4);
        EXPECT_EQ(box.right, c.right + 4);
        EXPECT_EQ(box.bottom, c.bottom + 4);
    }
    const RECT none = l.grid.CropBox({}, 2);
    EXPECT_EQ(none.right - none.left, 0);
}

struct Positions {
    COverlaySurface surface;
    COverlayPositions layout;
    bool Lay(int width, int height)
    {
        return surface.Create(width, height, 24, false) && layout.Lay(surface, width, height);
    }
};

TEST(OverlayPositions, AnchorsOnUprightAndTurnedFrames)
{
    struct Case {
        int rotation;
        int x, y;   // percent
        int64_t ax, ay;
    };
    // 1920 x 1080 of square pixels; t is the font height (5 % of the height = 54).
    const int64_t W = 1920, H = 1080, t = 54;
    // Upright, y counts from the bottom: 1080 - 216 - 54 = 810 is the top of the text. At 180
    // degrees the anchor is mirrored both ways, to 1824 and 270. On quarter turns the percentages
    // still scale with the height, but 20 percent is measured from one end of the width and 60
    // from the other: 1920 - 216 - 54 = 1650 against 1080 - 648 - 54 = 378.
    const Case cases[] = {
        {0, 5, 20, 96, H - 216 - t},
        {180, 5, 20, 1824, t + 216},
        {90, 5, 20, W - 20 * H / 100 - t, H - W * 5 / 100},
        {90, 5, 60, H - 60 * H / 100 - t, H - W * 5 / 100},
        {270, 5, 20, 20 * H / 100 + t, W * 5 / 100},
        {270, 5, 60, W - H + 60 * H / 100 + t, W * 5 / 100},
    };
    for (const Case& c : cases) {
        Positions p;
        p.layout.rotation = c.rotation;
        ASSERT_TRUE(p.Lay(1920, 1080));
        EXPECT_EQ(p.layout.FontHeight(), t);
        const POINT a = p.layout.Anchor(c.x, c.y);
        EXPECT_EQ(a.x, c.ax) << c.rotation << " " << c.y;
        EXPECT_EQ(a.y, c.ay) << c.rotation << " " << c.y;
    }
}

TEST(OverlayPositions, BandCoversTheTextsTheLogoAndTheReferenceRows)
{
    Positions p;
    ASSERT_TRUE(p.Lay(1920, 1080));
    const int ch = p.layout.CellHeight();
    const POINT a = p.layout.Anchor(5, 20), b = p.layout.Anchor(35, 15);
    int top = 0, bottom = 0;
    p.layout.BandRows({a, b}, nullptr, 2, &top, &bottom);
    // The text at 20 percent starts at row 810 and the one at 15 percent at 864, so a gives the
    // top of the band and b the bottom.
    EXPECT_EQ(top, a.y - 4);
    EXPECT_EQ(bottom, b.y + ch + 4);
    const RECT logo{100, 10, 200, 60};
    p.layout.BandRows({a, b}, &logo, 2, &top, &bottom);
    // The logo's top at 10 gets the same 4 pixel margin.
    EXPECT_EQ(top, 6);
    p.layout.BandRows({}, nullptr, 2, &top, &bottom);
    EXPECT_EQ(bottom - top, 0);
    // With the reference rows a text high in the frame still takes the 90 % grid's rows along.
    p.layout.referenceRows = true;
    const POINT high = p.layout.Anchor(5, 90);
    p.layout.BandRows({high}, nullptr, 2, &top, &bottom);
    EXPECT_EQ(top, high.y - 4);
    // The text starts at 1080 - 972 - 54 = 54, so the band runs from 50 down to 972 + 4 = 976.
    EXPECT_EQ(bottom, 1080 * 90 / 100 - ch + ch + 4);

    Positions turned;
    turned.layout.rotation = 180;
    ASSERT_TRUE(turned.Lay(1920, 1080));
    const POINT upside = turned.layout.Anchor(5, 20);
    turned.layout.BandRows({upside}, nullptr, 2, &top, &bottom);
    // Upside down, the cell reaches upwards from its anchor, so the anchor row is the lower edge.
    EXPECT_EQ(top, upside.y - turned.layout.CellHeight() - 4);
    EXPECT_EQ(bottom, upside.y + 4);
    Positions quarter;
    quarter.layout.rotation = 90;
    ASSERT_TRUE(quarter.Lay(1920, 1080));
    quarter.layout.BandRows({quarter.layout.Anchor(5, 20)}, nullptr, 2, &top, &bottom);
    // On a quarter turn the text runs along the frame's height, so the band takes all rows.
    EXPECT_EQ(top, 0);
    EXPECT_EQ(bottom, 1080);
}

TEST(OverlayPositions, CropBoxHoldsTheTexts)
{
    Positions p;
    ASSERT_TRUE(p.Lay(1920, 1080));
    const int cw = p.layout.CellWidth(), ch = p.layout.CellHeight();
    const POINT a = p.layout.Anchor(5, 20), b = p.layout.Anchor(35, 15);
    // The number beside each anchor shifts a text by that many characters: b starts 7 cells
    // further right and gets 12 more for itself. The left margin is 8, twice that of the other
    // sides.
    RECT box = p.layout.CropBox({{a, 0}, {b, 7}}, false, 2);
    EXPECT_EQ(box.left, a.x - 8);
    EXPECT_EQ(box.right, b.x + 7 * cw + 12 * cw + 4);
    EXPECT_EQ(box.top, a.y - 4);
    EXPECT_EQ(box.bottom, b.y + ch + 4);
    box = p.layout.CropBox({{a, 0}}, true, 2);
    // The true passed in takes the box to the frame's right edge, however short the text is.
    EXPECT_EQ(box.right, 1920);
    box = p.layout.CropBox({{p.layout.Anchor(0, 0), 0}}, false, 2);
    // Anchored at 0 percent, the text touches the left and bottom edges, and the margins are cut
    // off at the frame.
    EXPECT_EQ(box.left, 0);
    EXPECT_EQ(box.bottom, 1080);
}

} // namespace
