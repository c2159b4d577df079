/*
 * Runs the packet layout probe over made-up byte streams and compares packet size, prefix length
 * and the offset of the first whole packet with known answers. Stream lays out the packets so that
 * 0x47 occurs at their sync positions and nowhere else; a table pairs such buffers, and one
 * without any sync byte, with the expected result. One loop then probes them all, and rows that
 * expect no layout end after the return value.
 */
#include "core/camera/TsPacketLayout.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

using Bytes = std::vector<uint8_t>;

namespace {

// A stream of count packets of size bytes (the 0x47 after size - 188 prefix bytes), after junk.
Bytes Stream(size_t junk, int size, int count)
{
    Bytes b;
    // The values run from 0x10 to 0x3F, so the junk holds no 0x47 that could pass for a sync byte.
    for (size_t i = 0; i < junk; ++i)
        b.push_back(uint8_t(0x10 + i % 0x30));
    for (int k = 0; k < count; ++k) {
        b.insert(b.end(), size_t(size - 188), 0x00);
        Bytes p(188, 0xFF);
        // The header is that of a null packet (PID 0x1FFF, payload only).
        p[0] = 0x47;
        p[1] = 0x1F;
        p[2] = 0xFF;
        p[3] = 0x10;
        b.insert(b.end(), p.begin(), p.end());
    }
    return b;
}

} // namespace

TEST(TsPacketLayoutTest, FindsTheLayoutAndTheFirstWholePacket)
{
    struct Case {
        const char* what;
        Bytes data;
        bool found;
        int32_t size, skip;
        int64_t offset;
        int32_t longest = kTsLongestPacket;
    };
    Bytes prefixCut = Stream(0, 192, 40);
    // The first sync moves from 4 to 2, so the first packet with its whole prefix starts at 192 -
    // 2 = 190 and has its sync at 194.
    prefixCut.erase(prefixCut.begin(), prefixCut.begin() + 2);  // two prefix bytes of the first packet lost
    const Case cases[] = {
        {"188", Stream(0, 188, 40), true, 188, 0, 0},
        {"192", Stream(0, 192, 40), true, 192, 4, 0},
        {"188 after junk", Stream(77, 188, 40), true, 188, 0, 77},
        {"192 after junk", Stream(77, 192, 40), true, 192, 4, 77},
        {"204", Stream(0, 204, 40), true, 204, 16, 0},
        {"192 with the first prefix cut", prefixCut, true, 192, 4, 190},
        {"no rhythm", Bytes(49152, 0x47 ^ 0xFF), false, 0, 0, 0},
        {"204 beyond a search up to 200", Stream(3, 204, 40), false, 0, 0, 0, 200},
        {"200 within a search up to 200", Stream(3, 200, 40), true, 200, 12, 3, 200},
        {"too short for eleven syncs", Stream(5, 188, 9), false, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TsPacketLayout layout;
        ASSERT_EQ(ProbeTsPacketLayout(c.data.data(), c.data.size(), &layout, c.longest), c.found);
        if (!c.found)
            continue;
        EXPECT_EQ(layout.packetSize, c.size);
        EXPECT_EQ(layout.headerSkip, c.skip);
        EXPECT_EQ(layout.leadingOffset, c.offset);
        EXPECT_GE(layout.leadingOffset, 0);
        EXPECT_EQ(layout.ChunkSize(), c.size * 256);
        EXPECT_EQ(c.data[size_t(layout.leadingOffset + layout.headerSkip)], 0x47);
    }
}

