// Where the HDV burn-in filters place their items: the fixed block at 80 or 90 % with the pixel
// aspect of the recording, the user's positions in percent, the text block that always holds the
// reference rows, the box a text-block output keeps, and which texts a right-to-left locale mirrors.

#include "hdv/HdvTextLayout.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

struct Laid {
    COverlaySurface surface;
    HdvTextLayout layout;
};

HdvLayoutUse Using(std::initializer_list<HdvItem> items, bool customText = false, bool customFormats = false)
{
    HdvLayoutUse use;
    for (HdvItem item : items)
        use.on[size_t(HdvLayoutIndex(item))] = true;
    use.customText = customText;
    use.customFormats = customFormats;
    return use;
}

HdvLayoutUse AllItems()
{
    HdvLayoutUse use;
    use.on.fill(true);
    return use;
}

// The character width of the fixed block with square pixels, for comparison.
int SquareCellWidth(int width, int height)
{
    Laid l;
    l.layout.SetPixelAspect(1, 1);
    EXPECT_TRUE(l.surface.Create(width, height, 32, false));
    EXPECT_TRUE(l.layout.LayoutFixed(l.surface, width, height, AllItems()));
    return l.layout.CellWidth();
}

TEST(HdvTextLayout, FixedBlockFollowsTheAreaAndThePixelAspect)
{
    struct Case {
        const char* name;
        int width, height;
        int32_t mode;
        int64_t ax, ay;
        int area, margin;
        int cellQuarters;   // the character width in quarters of the square pixels' one
    };
    const Case cases[] = {
        {"1080 square 90", 1440, 1080, 2, 1, 1, 1296, 72, 4},
        {"1080 anamorphic 90", 1440, 1080, 2, 4, 3, 1296, 72, 3},
        {"1080 anamorphic 80", 1440, 1080, 1, 4, 3, 1152, 144, 3},
        {"720p square 90", 1280, 720, 2, 1, 1, 1152, 64, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Laid l;
        l.layout.SetMode(c.mode);
        l.layout.SetPixelAspect(c.ax, c.ay);
        ASSERT_TRUE(l.surface.Create(c.width, c.height, 32, false));
        ASSERT_TRUE(l.layout.LayoutFixed(l.surface, c.width, c.height, AllItems()));
        EXPECT_EQ(l.layout.TextAreaWidth(), c.area);
        EXPECT_EQ(l.layout.Column(GridC0), c.margin);
        EXPECT_EQ(l.layout.FontHeight(), (c.height * 55 + 500) / 1000);
        EXPECT_NEAR(l.layout.CellWidth(), SquareCellWidth(c.width, c.height) * c.cellQuarters / 4.0, 1.0);
        // Three rows from r2, a font height apart; the frame type after eleven characters.
        const int P = c.mode == 1 ? 80 : 90, ch = l.layout.CellHeight(), fh = l.layout.FontHeight();
        EXPECT_EQ(l.layout.Row(GridR3), c.height * (P + (100 - P) / 2) / 100 - ch);
        EXPECT_EQ(l.layout.Row(GridR1), l.layout.Row(GridR3) - 2 * fh);
        EXPECT_EQ(l.layout.Place(HdvLayoutIndex(HdvItemFrameType)).x, c.margin + 11 * l.layout.CellWidth() + 6);
        int top = 0, bottom = 0;
        l.layout.TextBlock(&top, &bottom);
        EXPECT_EQ(top, l.layout.Row(GridR1) - 4);
        EXPECT_EQ(bottom, l.layout.Row(GridR3) + ch + 4);
    }
}

TEST(HdvTextLayout, AScaledFrameKeepsTheDisplayedShape)
{
    HdvTextLayout layout;
    layout.SetNativeSize(1440, 1080);
    EXPECT_EQ(layout.AspectFor(1440, 1080).f1, 4);
    EXPECT_EQ(layout.AspectFor(1440, 1080).f2, 3);
    // 960x540 shows the same 16:9 picture with square pixels.
    EXPECT_TRUE(layout.AspectFor(960, 540).Square());
}

TEST(HdvTextLayout, AdvancedPositionsInPercentOfTheFrame)
{
    Laid l;
    l.layout.SetMode(0);
    ASSERT_TRUE(l.surface.Create(1440, 1080, 32, false));
    ASSERT_TRUE(l.layout.LayoutAdvanced(l.surface, 1440, 1080, AllItems()));
    EXPECT_EQ(l.layout.FontHeight(), 54);
    // The time code's default place, X 5 and Y 20.
    const POINT tc = l.layout.Place(HdvLayoutIndex(HdvItemTimecode));
    EXPECT_EQ(tc.x, 72);
    EXPECT_EQ(tc.y, 1080 - 216 - 54);

    // The position table moves an item: white balance is pair 12.
    BYTE table[64] = {};
    table[24] = 50;
    table[25] = 40;
    Laid moved;
    moved.layout.SetMode(0);
    moved.layout.SetPositions(table);
    ASSERT_TRUE(moved.surface.Create(1440, 1080, 32, false));
    ASSERT_TRUE(moved.layout.LayoutAdvanced(moved.surface, 1440, 1080, AllItems()));
    const POINT wb = moved.layout.Place(HdvLayoutIndex(HdvItemWhiteBalance));
    EXPECT_EQ(wb.x, 720);
    EXPECT_EQ(wb.y, 1080 - 432 - 54);
}

TEST(HdvTextLayout, TextBlockAlwaysHoldsTheReferenceRows)
{
    Laid l;
    l.layout.SetMode(0);
    l.layout.SetCustomPosition(0x055A);   // X 5, Y 90
    ASSERT_TRUE(l.surface.Create(1440, 1080, 32, false));
    ASSERT_TRUE(l.layout.LayoutAdvanced(l.surface, 1440, 1080, Using({}, true)));
    EXPECT_EQ(l.layout.CustomPlace().y, 1080 - 972 - 54);
    int top = 0, bottom = 0;
    l.layout.TextBlock(&top, &bottom);
    EXPECT_EQ(top, 54 - 4);
    // r2 = 972 - CH: the block ends where the third reference row's text would.
    EXPECT_EQ(bottom, 972 + 4);
}

TEST(HdvTextLayout, TextBlockOutputKeepsTheUsedColumnsAndRows)
{
    struct Case {
        const char* name;
        HdvLayoutUse use;
        int left, right;   // columns (GridC5 + 1: twelve characters past it)
        int top, bottom;   // rows (GridR3 + 1: a character height below it)
    };
    const int past = kGridColumns, below = kGridRows;
    const Case cases[] = {
        {"time and date", Using({HdvItemRecTime, HdvItemRecDate}), GridC2, GridC3, GridR1, GridR3},
        {"time code", Using({HdvItemTimecode}), GridC0, GridC2, GridR1, GridR2},
        {"nothing", Using({}), GridC0, GridC2, GridR1, GridR2},
        {"exposure", Using({HdvItemExposure}), GridC3, GridC4, GridR3, below},
        {"white balance and frame type", Using({HdvItemWhiteBalance, HdvItemFrameType}), GridC0, past, GridR1, below},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Laid l;
        ASSERT_TRUE(l.surface.Create(1440, 1080, 32, false));
        ASSERT_TRUE(l.layout.LayoutFixed(l.surface, 1440, 1080, c.use));
        const RECT box = l.layout.CropBox();
        const int cw = l.layout.CellWidth(), ch = l.layout.CellHeight();
        EXPECT_EQ(box.left, l.layout.Column(c.left) - 4);
        // The right edge is at most the frame's.
        const int right = c.right == past ? l.layout.Column(GridC5) + 12 * cw : l.layout.Column(c.right);
        EXPECT_EQ(box.right, std::min(right, 1440) + 4);
        EXPECT_EQ(box.top, l.layout.Row(c.top) - 4);
        EXPECT_EQ(box.bottom, (c.bottom == below ? l.layout.Row(GridR3) + ch : l.layout.Row(c.bottom)) + 4);
    }
}

TEST(HdvTextLayout, AdvancedTextBlockOutputReachesTheEdgeForFreeTexts)
{
    struct Case {
        const char* name;
        HdvLayoutUse use;
        bool toEdge;
    };
    const Case cases[] = {
        {"fixed texts", Using({HdvItemTimecode, HdvItemGain}), false},
        {"custom text", Using({HdvItemTimecode, HdvItemGain}, true), true},
        {"custom format", Using({HdvItemTimecode, HdvItemGain}, false, true), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Laid l;
        l.layout.SetMode(0);
        ASSERT_TRUE(l.surface.Create(1440, 1080, 32, false));
        ASSERT_TRUE(l.layout.LayoutAdvanced(l.surface, 1440, 1080, c.use));
        const RECT box = l.layout.CropBox();
        int top = 0, bottom = 0;
        l.layout.TextBlock(&top, &bottom);
        EXPECT_EQ(box.left, 72 - 2 - 6);
        const POINT gain = l.layout.Place(HdvLayoutIndex(HdvItemGain));
        EXPECT_EQ(box.right, c.toEdge ? 1440 : gain.x + 12 * l.layout.CellWidth() + 4);
        EXPECT_EQ(box.top, top);
        EXPECT_EQ(box.bottom, bottom);
    }
}

TEST(HdvTextLayout, RightToLeftMirrorsOnlyTheRecordingDateAndTime)
{
    Laid l;
    l.layout.SetMode(0);
    ASSERT_TRUE(l.surface.Create(1440, 1080, 32, false));
    ASSERT_TRUE(l.layout.LayoutAdvanced(l.surface, 1440, 1080, AllItems()));
    std::array<std::string, kHdvLayoutItems> texts;
    texts.fill("x");
    for (bool rtl : {false, true}) {
        const auto drawn = l.layout.Texts(texts, "", rtl);
        ASSERT_EQ(drawn.size(), size_t(kHdvLayoutItems));
        for (int i = 0; i < kHdvLayoutItems; ++i) {
            const HdvItem item = kHdvLayoutItemTable[size_t(i)].item;
            EXPECT_EQ(drawn[size_t(i)].mirrored, rtl && (item == HdvItemRecDate || item == HdvItemRecTime)) << i;
        }
    }
    // Empty texts and items left out are not drawn.
    texts[size_t(HdvLayoutIndex(HdvItemGain))].clear();
    EXPECT_EQ(l.layout.Texts(texts, "", false).size(), size_t(kHdvLayoutItems - 1));
}

} // namespace
