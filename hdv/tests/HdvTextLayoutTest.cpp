// Where the HDV burn-in filters place their items: the fixed block at 80 or 90 % with the pixel
// aspect of the recording, the user's positions in percent, the text block that always holds the
// reference rows, the box a text-block output keeps, and which texts a right-to-left locale mirrors.

#include "hdv/HdvItemTexts.h"
#include "hdv/HdvTextLayout.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

int At(HdvItem item) { return OverlayItemOfBit(int(item)); }

struct Laid {
    COverlaySurface surface;
    HdvTextLayout layout;
    COverlayItems items;

    // Every camera item, or those given (with the custom text or a custom date format).
    explicit Laid(int32_t mode, std::initializer_list<HdvItem> chosen = {}, bool customText = false,
                  bool customFormat = false)
    {
        uint32_t mask = chosen.size() ? 0 : 0x77FF;
        for (HdvItem i : chosen)
            mask |= 1u << int(i);
        items.SetDisplayItems(mask, false);
        if (customText)
            items.SetCustomText("/tapes/tape.m2t", true, 0x055A, "@F");
        if (customFormat)
            items.SetDateFormat("%A %d %B %Y");
        layout.SetMode(mode);
    }
    bool Lay(int width, int height)
    {
        return surface.Create(width, height, 32, false) && layout.Layout(surface, width, height, items);
    }
    POINT Place(HdvItem item) const { return layout.Place(At(item)); }
};

// The character width of the fixed block with square pixels, for comparison.
int SquareCellWidth(int width, int height)
{
    Laid l(2);
    l.layout.SetPixelAspect(1, 1);
    EXPECT_TRUE(l.Lay(width, height));
    return l.layout.CellWidth();
}

TEST(HdvTextLayout, FixedBlockFollowsTheAreaAndThePixelAspect)
{
    struct Case {
        const char* name;
        int width, height;
        int32_t mode;
        int64_t ax, ay;
        int margin;         // (width - the text area) / 2
        int cellQuarters;   // the character width in quarters of the square pixels' one
    };
    const Case cases[] = {
        {"1080 square 90", 1440, 1080, 2, 1, 1, 72, 4},
        {"1080 anamorphic 90", 1440, 1080, 2, 4, 3, 72, 3},
        {"1080 anamorphic 80", 1440, 1080, 1, 4, 3, 144, 3},
        {"720p square 90", 1280, 720, 2, 1, 1, 64, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Laid l(c.mode);
        l.layout.SetPixelAspect(c.ax, c.ay);
        ASSERT_TRUE(l.Lay(c.width, c.height));
        EXPECT_EQ(l.Place(HdvItemTimecode).x, c.margin);
        EXPECT_EQ(l.layout.FontHeight(), (c.height * 55 + 500) / 1000);
        EXPECT_NEAR(l.layout.CellWidth(), SquareCellWidth(c.width, c.height) * c.cellQuarters / 4.0, 1.0);
        // Three rows from r2, a font height apart; the frame type after eleven characters.
        const int P = c.mode == 1 ? 80 : 90, ch = l.layout.CellHeight(), fh = l.layout.FontHeight();
        const int r2 = c.height * (P + (100 - P) / 2) / 100 - ch;
        EXPECT_EQ(l.Place(HdvItemFileProgress).y, r2);
        EXPECT_EQ(l.Place(HdvItemUserBits).y, r2 - fh);
        EXPECT_EQ(l.Place(HdvItemTimecode).y, r2 - 2 * fh);
        EXPECT_EQ(l.Place(HdvItemFrameType).x, c.margin + 11 * l.layout.CellWidth() + 6);
        int top = 0, bottom = 0;
        l.layout.BandRows(l.items, nullptr, &top, &bottom);
        EXPECT_EQ(top, r2 - 2 * fh - 4);
        EXPECT_EQ(bottom, r2 + ch + 4);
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
    Laid l(0);
    ASSERT_TRUE(l.Lay(1440, 1080));
    EXPECT_EQ(l.layout.FontHeight(), 54);
    // The time code's default place, X 5 and Y 20.
    EXPECT_EQ(l.Place(HdvItemTimecode).x, 72);
    EXPECT_EQ(l.Place(HdvItemTimecode).y, 1080 - 216 - 54);

    // The position table moves an item: white balance is pair 12.
    BYTE table[64] = {};
    table[24] = 50;
    table[25] = 40;
    Laid moved(0);
    moved.items.SetPositions(table);
    ASSERT_TRUE(moved.Lay(1440, 1080));
    EXPECT_EQ(moved.Place(HdvItemWhiteBalance).x, 720);
    EXPECT_EQ(moved.Place(HdvItemWhiteBalance).y, 1080 - 432 - 54);
}

TEST(HdvTextLayout, TextBlockAlwaysHoldsTheReferenceRows)
{
    // Only the custom text, at X 5 and Y 90.
    Laid l(0, {HdvItemFileProgress}, true);
    l.items.SetDisplayItems(0, false);
    ASSERT_TRUE(l.Lay(1440, 1080));
    EXPECT_EQ(l.layout.CustomPlace().y, 1080 - 972 - 54);
    int top = 0, bottom = 0;
    l.layout.BandRows(l.items, nullptr, &top, &bottom);
    EXPECT_EQ(top, 54 - 4);
    // r2 = 972 - CH: the block ends where the third reference row's text would.
    EXPECT_EQ(bottom, 972 + 4);
}

TEST(HdvTextLayout, TextBlockOutputKeepsTheUsedColumnsAndRows)
{
    Laid all(2);
    ASSERT_TRUE(all.Lay(1440, 1080));
    const int cw = all.layout.CellWidth(), ch = all.layout.CellHeight();
    const int c0 = all.Place(HdvItemTimecode).x, c1 = all.Place(HdvItemRecTime).x, c2 = all.Place(HdvItemShutter).x,
              c3 = all.Place(HdvItemGain).x, c4 = all.Place(HdvItemWhiteBalance).x;
    const int r0 = all.Place(HdvItemTimecode).y, r1 = all.Place(HdvItemUserBits).y,
              r2 = all.Place(HdvItemFileProgress).y;
    struct Case {
        const char* name;
        std::initializer_list<HdvItem> items;
        int left, right, top, bottom;
    };
    const Case cases[] = {
        {"time and date", {HdvItemRecTime, HdvItemRecDate}, c1, c2, r0, r2},
        {"time code", {HdvItemTimecode}, c0, c1, r0, r1},
        {"exposure", {HdvItemExposure}, c2, c3, r2, r2 + ch},
        // The right edge is at most the frame's.
        {"white balance and frame type", {HdvItemWhiteBalance, HdvItemFrameType}, c0, std::min(c4 + 12 * cw, 1440), r0,
         r2 + ch},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Laid l(2, c.items);
        ASSERT_TRUE(l.Lay(1440, 1080));
        const RECT box = l.layout.CropBox(l.items);
        EXPECT_EQ(box.left, c.left - 4);
        EXPECT_EQ(box.right, c.right + 4);
        EXPECT_EQ(box.top, c.top - 4);
        EXPECT_EQ(box.bottom, c.bottom + 4);
    }
}

TEST(HdvTextLayout, AdvancedTextBlockOutputReachesTheEdgeForFreeTexts)
{
    struct Case {
        const char* name;
        bool customText, customFormat, toEdge;
    };
    for (const Case& c : {Case{"fixed texts", false, false, false}, Case{"custom text", true, false, true},
                          Case{"custom format", false, true, true}}) {
        SCOPED_TRACE(c.name);
        Laid l(0, {HdvItemTimecode, HdvItemGain}, c.customText, c.customFormat);
        ASSERT_TRUE(l.Lay(1440, 1080));
        const RECT box = l.layout.CropBox(l.items);
        int top = 0, bottom = 0;
        l.layout.BandRows(l.items, nullptr, &top, &bottom);
        EXPECT_EQ(box.left, 72 - 2 - 6);
        EXPECT_EQ(box.right, c.toEdge ? 1440 : l.Place(HdvItemGain).x + 12 * l.layout.CellWidth() + 4);
        EXPECT_EQ(box.top, top);
        EXPECT_EQ(box.bottom, bottom);
    }
}

TEST(HdvTextLayout, RightToLeftMirrorsOnlyTheRecordingDateAndTimeInBothLayouts)
{
    for (int32_t mode : {0, 2}) {
        for (LCID locale : {LCID(0x0409), LCID(0x040D)}) {
            SCOPED_TRACE(std::to_string(mode) + " " + std::to_string(locale));
            Laid l(mode);
            l.items.SetLocale(locale);
            ASSERT_TRUE(l.Lay(1440, 1080));
            std::vector<int> order;
            const auto drawn = l.layout.Texts(l.items, [&](int item) {
                order.push_back(l.items.Bit(item));
                return std::string("x");
            });
            ASSERT_EQ(drawn.size(), order.size());
            for (size_t i = 0; i < drawn.size(); ++i)
                EXPECT_EQ(drawn[i].mirrored, locale == 0x040D && (order[i] == HdvItemRecDate || order[i] == HdvItemRecTime))
                    << order[i];
        }
    }
}

} // namespace
