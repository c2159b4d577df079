/*
 * Checks a map of frame records keyed by stream time, which one thread fills while another looks
 * records up. A lookup picks the newest record at or slightly above the requested time, within a
 * tolerance, and frees the records older than it. The cases cover that choice, equal times, the
 * state after a clear and use from two threads.
 */
#include "core/videofile/FrameMetaMap.h"

#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

namespace {

// The mark fills the whole item area, so a test can tell from items[0] which record it got back.
AvcFrameRecord Record(uint64_t time, BYTE mark)
{
    AvcFrameRecord r;
    r.streamTime = time;
    std::memset(r.items, mark, sizeof r.items);
    return r;
}

// Adds records at 0, 400000 and 800000, marked 1, 2 and 3.
void Fill(FrameMetaMap& map)
{
    for (uint64_t t : {0u, 400000u, 800000u}) {
        const AvcFrameRecord r = Record(t, BYTE(t / 400000 + 1));
        map.Add(&r);
    }
}

} // namespace

TEST(FrameMetaMapTest, LookupTakesTheNewestRecordWithinToleranceAndFreesOlderOnes)
{
    struct Case {
        const char* what;
        uint64_t time;
        bool found;
        uint64_t recordTime;
        size_t left;
    };
    // The tolerance lies between 500 and 2000 here: 399500 still reaches 400000 and frees the
    // record at 0, leaving 2, while 398000 falls back to 0 and leaves all 3.
    const Case cases[] = {
        {"500 below a record reaches it", 400000 - 500, true, 400000, 2},
        {"2000 below a record takes the one before", 400000 - 2000, true, 0, 3},
        {"exactly at a record", 800000, true, 800000, 1},
        {"after the last", 5000000, true, 800000, 1},
        {"below every key", 0, true, 0, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FrameMetaMap map;
        Fill(map);
        const AvcFrameRecord* r = nullptr;
        EXPECT_EQ(map.Lookup(c.time, &r), c.found);
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->streamTime, c.recordTime);
        EXPECT_EQ(map.Size(), c.left);
    }
}

TEST(FrameMetaMapTest, NothingBelowTheFirstKeyMinusTheTolerance)
{
    FrameMetaMap map;
    const AvcFrameRecord r = Record(5000, 7);
    map.Add(&r);
    const AvcFrameRecord* found = nullptr;
    // 3999 is 1001 below the key and misses, 4001 is 999 below and hits. A miss frees nothing, so
    // the size stays 1.
    EXPECT_FALSE(map.Lookup(3999, &found));
    EXPECT_EQ(map.Size(), 1u);
    EXPECT_TRUE(map.Lookup(4001, &found));
    EXPECT_EQ(found->items[0], 7);
}

TEST(FrameMetaMapTest, SameTimeKeepsTheFirstRecordAndLookupsRepeat)
{
    FrameMetaMap map;
    const AvcFrameRecord a = Record(100, 1), b = Record(100, 2);
    map.Add(&a);
    map.Add(&b);
    const AvcFrameRecord *first = nullptr, *second = nullptr;
    ASSERT_TRUE(map.Lookup(100, &first));
    // A lookup keeps the record it returns, so asking again gives the same pointer.
    ASSERT_TRUE(map.Lookup(100, &second));
    EXPECT_EQ(first, second);
    EXPECT_EQ(first->items[0], 1);
}

TEST(FrameMetaMapTest, ClearDisablesTheMap)
{
    FrameMetaMap map;
    Fill(map);
    map.Clear();
    const AvcFrameRecord r = Record(10, 1);
    // An add after Clear is dropped, so the map stays empty instead of starting afresh.
    map.Add(&r);
    const AvcFrameRecord* found = nullptr;
    EXPECT_FALSE(map.Lookup(10, &found));
    EXPECT_EQ(map.Size(), 0u);
}

TEST(FrameMetaMapTest, ProducerAndDrawerOnTwoThreads)
{
    FrameMetaMap map;
    constexpr uint64_t kFrames = 2000, kStep = 400000;
    std::thread producer([&] {
        for (uint64_t i = 0; i < kFrames; ++i) {
            const AvcFrameRecord r = Record(i * kStep, BYTE(i));
            map.Add(&r);
        }
    });
    // The drawer never gets a record later than the time it asks for.
    for (uint64_t i = 0; i < kFrames; ++i) {
        const AvcFrameRecord* r = nullptr;
        // A lookup may miss while the producer is behind. The step of 400000 far exceeds the
        // tolerance, so the next frame's record can't be returned early.
        if (map.Lookup(i * kStep, &r)) {
            EXPECT_LE(r->streamTime, i * kStep);
        }
    }
    producer.join();
    const AvcFrameRecord* last = nullptr;
    ASSERT_TRUE(map.Lookup((kFrames - 1) * kStep, &last));
    EXPECT_EQ(last->streamTime, (kFrames - 1) * kStep);
    // The final lookup frees everything before the last record.
    EXPECT_EQ(map.Size(), 1u);
}
