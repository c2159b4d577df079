/*
 * Checks the packet functions on a packet built by TsWriter. The first test parses an intact
 * packet, then damages one byte at a time in a copy and parses again. The second writes timestamps
 * over a filled field and reads them back.
 */
#include "core/ts/TsPacket.h"
#include "fixtures/TsWriter.h"

#include <gtest/gtest.h>

#include <vector>

using fixtures::Bytes;
using fixtures::TsWriter;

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
    // The 100 bytes written fill the packet exactly to its end.
    EXPECT_EQ(188 - pes.esOffset, 100);

    struct Damage {
        const char* what;
        size_t at;
        uint8_t value;
        bool parses;
        bool pts;
    };
    const size_t pesAt = size_t(at);
    // A length of 200 puts the payload at 205, so the offset is -1 and parsing fails. With 3 bytes
    // of header data the 5-byte PTS does not fit, yet the header still parses.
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
        // The old value leaves bits behind that the rewrite must clear.
        TsWriter::PutTimestamp(field, 3, 777);
        WritePesTimestamp(field, v);
        EXPECT_EQ(field[0] >> 4, 3);
        EXPECT_EQ(field[0] & 1, 1);
        EXPECT_EQ(field[2] & 1, 1);
        EXPECT_EQ(field[4] & 1, 1);
        // The remainder of a negative value is negative in C++, hence the second modulo: -3003
        // becomes 2^33 - 3003.
        EXPECT_EQ(ReadPesTimestamp(field), ((v % kTsTimestampWrap) + kTsTimestampWrap) % kTsTimestampWrap);
    }
}
