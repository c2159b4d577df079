// The camera-pack records and what is built from them without a graph: the bounded record walk,
// the 720p working sample, and the time-keyed frame map of the still-image and burn-in paths.

#include "hdv/M2TDemultiplexor720.h"
#include "hdv/M2TFrameMetaMap.h"
#include "hdv/M2TMetaSample.h"

#include "com/ComPtr.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using Bytes = std::vector<BYTE>;

// Record 0x44 of the total length with the key in its bytes, after prefix bytes.
Bytes With44(Bytes prefix, int64_t key = 0x1ABCDEF01, BYTE length = 43)
{
    Bytes r(length, 0);
    r[0] = 0x44;
    r[1] = length;
    SetHdvRecordDtsKey(r.data(), key);
    prefix.insert(prefix.end(), r.begin(), r.end());
    return prefix;
}

} // namespace

TEST(HdvPackRecords, WalksStopAtLengthsTheyCannotTrust)
{
    struct Case {
        const char* what;
        Bytes payload;
        int32_t need;
        int32_t found;
    };
    const Case cases[] = {
        {"record 0x44 first", With44({}), 35, 0},
        {"behind 5-byte records", With44({0x00, 1, 2, 3, 4, 0x13, 1, 2, 3, 4}), 35, 10},
        {"behind a long record", With44({0x48, 7, 0x70, 1, 2, 3, 4}), 35, 7},
        {"a record of length 0 ends the walk", With44({0x50, 0x00}), 35, -1},
        {"a record longer than the payload ends the walk", With44({0x48, 200, 0, 0}), 35, -1},
        {"a record 0x44 too short for its fields is passed over", With44(With44({}, 1, 20)), 35, 20},
        {"record 0x44 longer than what is left", [] { Bytes b = With44({}); b[1] = 60; return b; }(), 35, -1},
        {"a 5-byte record cut by the end", {0x13, 1, 2}, 1, -1},
        {"no record 0x44", {0x00, 1, 2, 3, 4}, 35, -1},
        {"an empty payload", {}, 35, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(FindHdvRecord(c.payload.data(), int32_t(c.payload.size()), 0x44, c.need), c.found);
    }
    // The key: 32 bits little-endian and bit 32 in bit 0 of byte 14, the other bits kept.
    Bytes r = With44({});
    r[14] = 0xF0;
    SetHdvRecordDtsKey(r.data(), 0x1ABCDEF01);
    EXPECT_EQ(r[10], 0x01);
    EXPECT_EQ(r[13], 0xAB);
    EXPECT_EQ(r[14], 0xF1);
    EXPECT_EQ(HdvRecordDtsKey(r.data()), 0x1ABCDEF01);
    SetHdvRecordDtsKey(r.data(), (int64_t(1) << 33) + 5);
    EXPECT_EQ(HdvRecordDtsKey(r.data()), 5);
}

TEST(Hdv720WorkingSample, ATimeCodeRecordIsAddedFromTheGopHeaderWhenThePackHasNone)
{
    auto* demux = new M2TDemultiplexor720();
    CComPtr<IBaseFilter> ref(demux);
    // 01:23:45:10 in the GOP header, closed GOP.
    const uint32_t g = 1u << 26 | 23u << 20 | 1u << 19 | 45u << 13 | 10u << 7 | 1u << 6;
    demux->SetGopTimeCode(g, 376);
    const Bytes payload{0, 0, 0, 0, 0, 0x14, 1, 2, 3, 4, 0x70, 1, 2, 3, 4, 0x71, 1, 2, 3, 4};
    demux->PrepareMetaSample(payload.data(), int32_t(payload.size()));
    const M2TMetaSample& s = demux->WorkingSample();
    ASSERT_EQ(s.header.payloadLength, 25);
    EXPECT_EQ(Bytes(s.payload + 20, s.payload + 25), (Bytes{0x13, 0x10, 0x45, 0x23, 0x01}));
    EXPECT_EQ(s.header.closedGop, 1);
    EXPECT_EQ(s.header.position, 376);
    EXPECT_EQ(s.header.pictureType, 1);
    EXPECT_EQ(demux->TimecodeFrame(), ((1 * 60 + 23) * 60 + 45) * 30 + 10);

    // A record of the pack's own wins over the GOP header; its drop-frame bit sets the counting.
    const Bytes own{0, 0, 0, 0, 0, 0x14, 1, 2, 3, 4, 0x13, 0x40 | 0x02, 0x00, 0x10, 0x00};
    demux->PrepareMetaSample(own.data(), int32_t(own.size()));
    EXPECT_EQ(demux->WorkingSample().header.payloadLength, 15);
    EXPECT_EQ(demux->TimecodeRateType(), 4);
    EXPECT_EQ(demux->TimecodeFrame(), 17982 + 2);   // ten minutes of drop-frame counting
}

TEST(M2TFrameMetaMap, LookupsFindTheFirstRecordAtOrAfterTheTime)
{
    M2TFrameMeta record{};
    M2TFrameMetaMap map;
    const M2TFrameMeta* found = nullptr;
    EXPECT_FALSE(map.Lookup(0, &found));   // disabled
    map.SetEnabled(true);
    EXPECT_FALSE(map.Lookup(0, &found));   // empty
    for (int64_t t : {1000, 3000, 5000, 7000}) {
        record.streamTime = t;
        map.Add(t, record);
    }
    map.SetDateSourceMode(1);
    ASSERT_TRUE(map.Lookup(500, &found));   // looks from 0
    EXPECT_EQ(found->streamTime, 1000);
    EXPECT_EQ(map.Size(), 4u);
    ASSERT_TRUE(map.Lookup(4000, &found));   // a millisecond early: 3000 onwards
    EXPECT_EQ(found->streamTime, 3000);
    EXPECT_EQ(map.Size(), 3u);
    map.SetDateSourceMode(2);
    ASSERT_TRUE(map.Lookup(5000, &found));   // the camera's date: from the time itself
    EXPECT_EQ(found->streamTime, 5000);
    EXPECT_EQ(map.Size(), 2u);
    EXPECT_FALSE(map.Lookup(9000, &found));
    EXPECT_EQ(map.Size(), 2u);
    map.Clear();
    EXPECT_EQ(map.Size(), 0u);
    map.Add(1000, record);
    EXPECT_FALSE(map.Lookup(0, &found));   // cleared maps stay off
}
