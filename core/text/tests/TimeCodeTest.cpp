/*
 * Checks the conversions between frame numbers, seconds and h:m:s:f labels for eight frame rates.
 * The central test walks through every frame of a day in both directions; the others pin down
 * drop-frame edges, unknown codes, wrapping and the separate rules of the file functions.
 * Drop-frame counting skips labels, not frames: the first 2 labels (4 at 59.94) of each minute are
 * left out, except in minutes divisible by ten.
 */
#include "core/text/TimeCode.h"

#include <gtest/gtest.h>

#include <array>

namespace {

// The fields start at -1, which no valid label contains, so an output that a conversion fails to
// write shows up in the comparison.
struct Tc {
    int32_t h = -1, m = -1, s = -1, f = -1;
    bool operator==(const Tc&) const = default;
};

// Lets GoogleTest print a label in failure messages; it must stay in the namespace of Tc to be
// found.
std::ostream& operator<<(std::ostream& os, const Tc& t)
{
    return os << t.h << ':' << t.m << ':' << t.s << ':' << t.f;
}

Tc ToTc(int32_t code, int64_t n)
{
    Tc t;
    FramesToTimecode(code, n, t.h, t.m, t.s, t.f);
    return t;
}

} // namespace

TEST(TimeCode, EveryFrameOfADayRoundTripsAtEveryRate)
{
    struct Rate {
        int32_t code;
        int32_t fps;        // labels per second
        int64_t day;        // frames in 24 hours
        int32_t dropped;    // labels skipped at minutes not divisible by ten
    };
    // The drop-frame days follow from the skipped labels: of 1440 minutes, 1296 are not divisible
    // by ten, so 29.97 has 2592000 - 2 * 1296 = 2589408 frames and 59.94 has 5184000 - 4 * 1296 =
    // 5178816.
    const std::array<Rate, 8> rates{{{FrameRate24, 24, 2073600, 0},
                                     {FrameRate25, 25, 2160000, 0},
                                     {FrameRate30, 30, 2592000, 0},
                                     {FrameRate2997Drop, 30, 2589408, 2},
                                     {FrameRate48, 48, 4147200, 0},
                                     {FrameRate50, 50, 4320000, 0},
                                     {FrameRate60, 60, 5184000, 0},
                                     {FrameRate5994Drop, 60, 5178816, 4}}};
    for (const Rate& r : rates) {
        SCOPED_TRACE(r.code);
        EXPECT_EQ(FramesPerDay(r.code), r.day);
        Tc prev;
        int64_t failures = 0;
        // Stops after five failures, since a broken rate could otherwise report millions of
        // frames.
        for (int64_t n = 0; n < r.day && failures < 5; ++n) {
            Tc t;
            FramesToTimecode(r.code, n, t.h, t.m, t.s, t.f);
            const bool inRange = t.h >= 0 && t.h < 24 && t.m >= 0 && t.m < 60 && t.s >= 0 && t.s < 60 &&
                                 t.f >= 0 && t.f < r.fps;
            // A skipped label never appears.
            const bool skipped = t.s == 0 && t.m % 10 != 0 && t.f < r.dropped;
            const bool back = TimecodeToFrames(t.h, t.m, t.s, t.f, r.code) == n;
            if (!inRange || skipped || !back) {
                ADD_FAILURE() << "frame " << n << " -> " << t;
                ++failures;
            }
            prev = t;
        }
        // The loop leaves the label of the day's last frame in prev. The extra parentheses keep
        // the macro from splitting the braces at their commas.
        EXPECT_EQ(prev, (Tc{23, 59, 59, r.fps - 1}));
        // The day wraps to midnight.
        EXPECT_EQ(ToTc(r.code, r.day), (Tc{0, 0, 0, 0}));
    }
}

TEST(TimeCode, DropFrameEdges)
{
    // Label 0:01:00:02 is 60 * 30 + 2 = 1802 less the 2 labels skipped, so 1800, right after 1799.
    // Ten minutes give 18000 - 9 * 2 = 17982.
    EXPECT_EQ(TimecodeToFrames(0, 1, 0, 2, FrameRate2997Drop), 1800);
    EXPECT_EQ(TimecodeToFrames(0, 0, 59, 29, FrameRate2997Drop), 1799);
    EXPECT_EQ(TimecodeToFrames(0, 10, 0, 0, FrameRate2997Drop), 17982);
    EXPECT_EQ(TimecodeToFrames(1, 0, 0, 0, FrameRate2997Drop), 107892);
    EXPECT_EQ(ToTc(FrameRate2997Drop, 1800), (Tc{0, 1, 0, 2}));
    EXPECT_EQ(ToTc(FrameRate2997Drop, 17982), (Tc{0, 10, 0, 0}));
    EXPECT_EQ(ToTc(FrameRate5994Drop, 3600), (Tc{0, 1, 0, 4}));
    EXPECT_EQ(ToTc(FrameRate5994Drop, 3596), (Tc{0, 0, 59, 56}));
}

TEST(TimeCode, UnknownCodesCountAsDropFrame)
{
    for (int32_t code : {0, 9, -3}) {
        EXPECT_EQ(TimecodeToFrames(0, 1, 0, 2, code), 1800);
        EXPECT_EQ(SecondsToFrames(60, code), 1798);
        EXPECT_EQ(ToTc(code, 1800), (Tc{0, 1, 0, 2}));
        // An unknown code converts like 29.97 drop-frame in the other functions, but here it gives
        // 0 seconds.
        EXPECT_EQ(FramesToSeconds(code, 123456), 0);
    }
}

TEST(TimeCode, CountsOutsideTheDayWrap)
{
    EXPECT_EQ(ToTc(FrameRate25, -1), (Tc{23, 59, 59, 24}));
    EXPECT_EQ(ToTc(FrameRate25, 2160000), (Tc{0, 0, 0, 0}));
    EXPECT_EQ(ToTc(FrameRate25, 2 * 2160000 + 26), (Tc{0, 0, 1, 1}));
    // More than a day before the start still lands inside the day.
    EXPECT_EQ(ToTc(FrameRate25, -2160000 - 1), (Tc{23, 59, 59, 24}));
    // Frame -1 is the last frame of the day before, so it gets the last label of the day.
    EXPECT_EQ(ToTc(FrameRate2997Drop, -1), (Tc{23, 59, 59, 29}));
}

TEST(TimeCode, SecondsAndFrames)
{
    // One minute is 1800 labels less the 2 skipped at its end, so 1798 frames.
    EXPECT_EQ(SecondsToFrames(60, FrameRate2997Drop), 1798);
    EXPECT_EQ(SecondsToFrames(600, FrameRate2997Drop), 17982);
    EXPECT_EQ(SecondsToFrames(60, FrameRate5994Drop), 3596);
    EXPECT_EQ(SecondsToFrames(600, FrameRate5994Drop), 35964);
    EXPECT_EQ(SecondsToFrames(10, FrameRate50), 500);
    // Part seconds are cut off: 2499 / 25 is 99.96 and gives 99.
    EXPECT_EQ(FramesToSeconds(FrameRate25, 2499), 99);
    EXPECT_EQ(FramesToSeconds(FrameRate2997Drop, 17982), 600);
    EXPECT_EQ(FramesToSeconds(FrameRate2997Drop, 17981), 599);
    EXPECT_EQ(FramesToSeconds(FrameRate5994Drop, 35964), 600);
    // No wrap into a day.
    EXPECT_EQ(FramesToSeconds(FrameRate24, 3 * 2073600), 3 * 86400);
    // Seconds and frames agree at every whole ten minutes.
    for (int32_t code = 1; code <= 8; ++code)
        EXPECT_EQ(FramesToSeconds(code, SecondsToFrames(3600, code)), 3600) << code;
}

TEST(TimeCode, ByFpsPicksTheCountingRule)
{
    struct Case {
        int32_t fps;
        bool drop;
        int64_t n;
        Tc want;
    };
    const Case cases[] = {
        {24, true, 24, {0, 0, 1, 0}},        // drop ignored for plain rates
        {25, false, 25, {0, 0, 1, 0}},
        {48, false, 48, {0, 0, 1, 0}},
        {50, true, 50, {0, 0, 1, 0}},
        {60, true, 3600, {0, 1, 0, 4}},
        {60, false, 3600, {0, 1, 0, 0}},
        {30, true, 1800, {0, 1, 0, 2}},
        {30, false, 1800, {0, 1, 0, 0}},
        {29, true, 1800, {0, 1, 0, 2}},      // any other rate counts at 30
        {0, false, 31, {0, 0, 1, 1}},
    };
    for (const Case& c : cases) {
        Tc t;
        // The drop flag matters for 30 and 60 but not for 24 or 50.
        FramesToTimecodeByFps(c.fps, c.drop, c.n, t.h, t.m, t.s, t.f);
        EXPECT_EQ(t, c.want) << c.fps << (c.drop ? " drop" : "");
    }
}

TEST(TimeCode, FileConversionKeepsOutputsForOtherCodes)
{
    Tc t;
    FramesToTimecodeOfFile(FrameRate2997Drop, 1800, t.h, t.m, t.s, t.f);
    EXPECT_EQ(t, (Tc{0, 1, 0, 2}));
    FramesToTimecodeOfFile(FrameRate24, 24 * 61, t.h, t.m, t.s, t.f);
    EXPECT_EQ(t, (Tc{0, 1, 1, 0}));
    // No wrap into the day.
    FramesToTimecodeOfFile(FrameRate25, 2160000 + 25, t.h, t.m, t.s, t.f);
    // One day and 25 frames read as one second past midnight; the hour starts again at 0.
    EXPECT_EQ(t, (Tc{0, 0, 1, 0}));
    // For these codes the outputs are left untouched, so a caller has to set them beforehand.
    Tc kept{1, 2, 3, 4};
    for (int32_t code : {0, 5, 6, 7, 8}) {
        Tc u = kept;
        FramesToTimecodeOfFile(code, 1000, u.h, u.m, u.s, u.f);
        EXPECT_EQ(u, kept) << code;
    }
}

TEST(TimeCode, IncrementSkipsDroppedLabels)
{
    struct Case {
        int32_t rate, code;
        Tc from, want;
    };
    const Case cases[] = {
        {30, FrameRate2997Drop, {0, 0, 59, 29}, {0, 1, 0, 2}},
        {30, FrameRate2997Drop, {0, 9, 59, 29}, {0, 10, 0, 0}},
        {30, FrameRate30, {0, 0, 59, 29}, {0, 1, 0, 0}},
        {25, FrameRate25, {23, 59, 59, 24}, {0, 0, 0, 0}},
        {25, FrameRate25, {1, 2, 3, 4}, {1, 2, 3, 5}},
        {30, FrameRate2997Drop, {23, 59, 59, 29}, {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        Tc t = c.from;
        // The rate says when the frame field rolls over, and the code decides whether labels are
        // skipped after a minute change.
        IncrementTimecodeOfFile(c.rate, c.code, t.h, t.m, t.s, t.f);
        EXPECT_EQ(t, c.want) << c.from;
    }
    // Counting up from midnight visits the same labels as the frame numbers.
    Tc t{0, 0, 0, 0};
    // 20000 frames reach past the tenth minute at 17982, so minutes with and without skipping are
    // both crossed. ASSERT ends the run at the first difference, because each label is built on
    // the one before.
    for (int64_t n = 1; n <= 20000; ++n) {
        IncrementTimecodeOfFile(30, FrameRate2997Drop, t.h, t.m, t.s, t.f);
        ASSERT_EQ(t, ToTc(FrameRate2997Drop, n)) << n;
    }
}
