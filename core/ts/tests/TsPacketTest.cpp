#include "core/ts/TsPacket.h"
#include "core/ts/TsPacketLayout.h"
#include "fixtures/TsWriter.h"

#include <gtest/gtest.h>

#include <vector>

using fixtures::Bytes;
using fixtures::TsWriter;

namespace {

// A stream of count packets of size bytes (the 0x47 after size - 188 prefix bytes), after junk.
Bytes Stream(size_t junk, int size, int count)
{
    Bytes b;
    for (size_t i = 0; i < junk; ++i)
        b.push_back(uint8_t(0x10 + i % 0x30));
    for (int k = 0; k < count; ++k) {
        b.insert(b.end(), size_t(size - 188), 0x00);
        Bytes p(188, 0xFF);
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
    };
    Bytes prefixCut = Stream(0, 192, 40);
    prefixCut.erase(prefixCut.begin(), prefixCut.begin() + 2);  // two prefix bytes of the first packet lost
    const Case cases[] = {
        {"188", Stream(0, 188, 40), true, 188, 0, 0},
        {"192", Stream(0, 192, 40), true, 192, 4, 0},
        {"188 after junk", Stream(77, 188, 40), true, 188, 0, 77},
        {"192 after junk", Stream(77, 192, 40), true, 192, 4, 77},
        {"204", Stream(0, 204, 40), true, 204, 16, 0},
        {"192 with the first prefix cut", prefixCut, true, 192, 4, 190},
        {"no rhythm", Bytes(49152, 0x47 ^ 0xFF), false, 0, 0, 0},
        {"too short for eleven syncs", Stream(5, 188, 9), false, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TsPacketLayout layout;
        ASSERT_EQ(ProbeTsPacketLayout(c.data.data(), c.data.size(), &layout), c.found);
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

TEST(TsPacketTest, PayloadAndPesHeaderStayInsideThePacket)
{
    TsWriter ts(TsWriter::Options{});
    TsWriter::PesOptions o;
    o.pts = 123456;
    o.dts = 120000;
    o.pcr = 100000 * 300;
    ts.WritePes(0x1011, Bytes(100, 0xAB), o);
    Bytes packet = ts.Data();
    ASSERT_EQ(packet.size(), 188u);
    const int32_t at = TsPayloadOffset(packet.data());
    TsPesHeader pes;
    ASSERT_TRUE(ParseTsPesHeader(packet.data(), at, &pes));
    EXPECT_EQ(TsPid(packet.data()), 0x1011);
    EXPECT_TRUE(TsPayloadUnitStart(packet.data()));
    EXPECT_TRUE(pes.hasPts);
    EXPECT_TRUE(pes.hasDts);
    EXPECT_EQ(pes.pts, 123456);
    EXPECT_EQ(pes.dts, 120000);
    EXPECT_EQ(packet[size_t(pes.esOffset)], 0xAB);
    EXPECT_EQ(188 - pes.esOffset, 100);

    struct Damage {
        const char* what;
        size_t at;
        uint8_t value;
        bool parses;
        bool pts;
    };
    const size_t pesAt = size_t(at);
    const Damage cases[] = {
        {"adaptation field over the packet", 4, 200, false, false},
        {"header data past the packet", pesAt + 8, 250, false, false},
        {"no start code", pesAt + 2, 0x02, false, false},
        {"flags claim timestamps the header has no room for", pesAt + 8, 3, true, false},
    };
    for (const Damage& d : cases) {
        SCOPED_TRACE(d.what);
        Bytes p = packet;
        p[d.at] = d.value;
        const int32_t from = TsPayloadOffset(p.data());
        EXPECT_EQ(ParseTsPesHeader(p.data(), from, &pes), d.parses);
        EXPECT_EQ(pes.hasPts, d.pts);
        if (d.parses) {
            EXPECT_LE(pes.esOffset, 188);
        }
    }
}

TEST(TsPacketTest, RewrittenTimestampsKeepPrefixAndMarkersAndWrap)
{
    for (int64_t v : {int64_t(0), int64_t(90000), kTsTimestampWrap - 1, kTsTimestampWrap + 5, int64_t(-3003)}) {
        BYTE field[5];
        TsWriter::PutTimestamp(field, 3, 777);
        WritePesTimestamp(field, v);
        EXPECT_EQ(field[0] >> 4, 3);
        EXPECT_EQ(field[0] & 1, 1);
        EXPECT_EQ(field[2] & 1, 1);
        EXPECT_EQ(field[4] & 1, 1);
        EXPECT_EQ(ReadPesTimestamp(field), ((v % kTsTimestampWrap) + kTsTimestampWrap) % kTsTimestampWrap);
    }
}
