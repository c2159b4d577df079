// The pack and PES rules: where the packet of a pack is, its time stamps, the camera-record test
// and the start-code search, with lengths that overflow the pack or the bytes read.

#include "mpegps/PsPack.h"

#include "fixtures/PsWriter.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

using namespace fixtures;

namespace {

PsBytes VideoPack(int64_t pts, int64_t dts, size_t payload, int stuffing = 0, bool systemHeader = false)
{
    PsPacketPlan p;
    p.pts = pts;
    p.dts = dts;
    p.stuffing = stuffing;
    p.systemHeader = systemHeader;
    p.payload.assign(payload, 0x55);
    return BuildPsPack(p, 1234);
}

TEST(PsPack, FindsThePacketAfterHeaderStuffingAndSystemHeader)
{
    struct Case {
        const char* name;
        int stuffing;
        bool systemHeader;
        int64_t pts, dts;
        // The expected two-bit field of the PES header: 0 for no time stamp, 2 for a PTS alone, 3
        // for PTS and DTS.
        int flags;
    } cases[] = {
        {"plain", 0, false, -1, -1, 0},
        {"pts", 0, false, 90000, -1, 2},
        {"pts and dts", 3, false, 90000, 87000, 3},
        {"system header", 7, true, 4500, -1, 2},
    };
    for (const Case& c : cases) {
        const PsBytes pack = VideoPack(c.pts, c.dts, 1000, c.stuffing, c.systemHeader);
        PsPesPacket pes;
        ASSERT_TRUE(FindPesPacket(pack.data(), int32_t(pack.size()), &pes)) << c.name;
        EXPECT_EQ(kPsVideoStream, pes.streamId) << c.name;
        EXPECT_EQ(c.flags, pes.ptsDtsFlags) << c.name;
        EXPECT_EQ(1000, pes.payloadLength) << c.name;
        // Stuffing and a system header move the packet, so an offset that missed either would hit
        // some other byte or give another length.
        EXPECT_EQ(0x55, pack[size_t(pes.payload)]) << c.name;
        int64_t pts = -1;
        // ReadPesPts has to return false, not a time of 0, when the packet has no PTS.
        EXPECT_EQ(c.pts >= 0, ReadPesPts(pack.data(), int32_t(pack.size()), &pts)) << c.name;
        if (c.pts >= 0) {
            EXPECT_EQ(c.pts, pts) << c.name;
        }
    }
}

TEST(PsPack, LengthsThatOverflowAreRefused)
{
    PsBytes pack = VideoPack(90000, -1, 1000);
    PsPesPacket pes;
    ASSERT_TRUE(FindPesPacket(pack.data(), kPsPackSize, &pes));
    const size_t at = size_t(pes.start);

    // Each row breaks one rule. 0x0800 claims 2048 bytes after the length field; a length of 5
    // can't hold 40 bytes of header data; and 600 bytes read end inside a payload of 1000.
    struct Case {
        const char* name;
        std::function<void(PsBytes&)> damage;
        int32_t available;
    } cases[] = {
        {"packet length past the pack", [&](PsBytes& b) { b[at + 4] = 0x08; b[at + 5] = 0x00; }, kPsPackSize},
        {"header data past the packet", [&](PsBytes& b) { b[at + 4] = 0; b[at + 5] = 5; b[at + 8] = 40; },
         kPsPackSize},
        {"packet past the bytes read", [](PsBytes&) {}, 600},
        {"system header past the pack", [&](PsBytes& b) {
             // Turns the packet into a system header that claims 0x7FF0 = 32752 bytes. The count
             // of 6 is needed because the text begins with zero bytes, where a string copy would
             // stop.
             std::memcpy(&b[at], "\x00\x00\x01\xBB\x7F\xF0", 6);
         }, kPsPackSize},
        {"stuffing with no room", [](PsBytes&) {}, 16},
        {"no start code", [&](PsBytes& b) { b[at + 2] = 2; }, kPsPackSize},
    };
    for (const Case& c : cases) {
        // Damage goes into a copy, so that no row inherits the bytes changed by another.
        PsBytes damaged = pack;
        c.damage(damaged);
        EXPECT_FALSE(FindPesPacket(damaged.data(), c.available, &pes)) << c.name;
    }
}

TEST(PsPack, AnUnboundedPacketEndsWithTheBytesRead)
{
    PsPacketPlan p;
    p.unboundedLength = true;
    p.payload.assign(2000, 0x55);
    const PsBytes pack = BuildPsPack(p, 0);
    PsPesPacket pes;
    ASSERT_TRUE(FindPesPacket(pack.data(), kPsPackSize, &pes));
    EXPECT_EQ(kPsPackSize, pes.end);
    // The same bytes with fewer of them available: the end moves to 1500, as the packet has no
    // length to contradict it.
    ASSERT_TRUE(FindPesPacket(pack.data(), 1500, &pes));
    EXPECT_EQ(1500, pes.end);
}

TEST(PsPack, TimeStampsThatDoNotFitTheHeaderDataAreAbsent)
{
    PsBytes pack = VideoPack(90000, 87000, 100);
    PsPesPacket pes;
    ASSERT_TRUE(FindPesPacket(pack.data(), kPsPackSize, &pes));
    // A stamp takes 5 bytes, so both need 10. With 7 the flags drop from 3 to 2, and with 4 to 0,
    // yet the packet itself is still found.
    pack[size_t(pes.start) + kPesHeaderLengthOffset] = 7;   // PTS fits, DTS does not
    ASSERT_TRUE(FindPesPacket(pack.data(), kPsPackSize, &pes));
    EXPECT_EQ(2, pes.ptsDtsFlags);
    pack[size_t(pes.start) + kPesHeaderLengthOffset] = 4;
    ASSERT_TRUE(FindPesPacket(pack.data(), kPsPackSize, &pes));
    EXPECT_EQ(0, pes.ptsDtsFlags);
}

TEST(PsPack, TimeStampsRoundTripWithTheirMarkerBits)
{
    for (int64_t v : {int64_t(0), int64_t(1), int64_t(90000), (int64_t(1) << 33) - 1, int64_t(0x123456789)}) {
        // The upper four bits of the first byte are a prefix that belongs to the header; writing a
        // stamp has to keep them.
        BYTE b[5] = {0x31, 0, 0, 0, 0};
        WritePesTimestamp(b, v);
        EXPECT_EQ(v, ReadPesTimestamp(b));
        EXPECT_EQ(0x30, b[0] & 0xF0);
        EXPECT_EQ(1, b[0] & 1);
        // The 33 bits are split 3 + 15 + 15, and a marker bit of 1 closes each part, in bytes 0, 2
        // and 4.
        EXPECT_EQ(1, b[2] & 1);
        EXPECT_EQ(1, b[4] & 1);
    }
    BYTE b[5] = {0x21, 0, 0, 0, 0};
    WritePesTimestamp(b, (int64_t(1) << 33) + 5);   // wraps at 33 bits
    EXPECT_EQ(5, ReadPesTimestamp(b));
}

TEST(PsPack, CameraRecordPacks)
{
    PsBytes record(247, 0);
    // Marking the first and last of the 247 bytes shows that the record is found at its exact
    // start and carried whole.
    record[0] = 0x12;
    record[246] = 0x34;
    const PsBytes ari = BuildAriPack(record, 3600, 0);
    EXPECT_TRUE(IsAriDataPack(ari.data(), kPsPackSize));
    PsPesPacket pes;
    ASSERT_TRUE(FindPesPacket(ari.data(), kPsPackSize, &pes));
    const BYTE* r = AriRecordOf(ari.data(), pes);
    ASSERT_NE(nullptr, r);
    EXPECT_EQ(0x12, r[0]);
    EXPECT_EQ(0x34, r[246]);

    // A record cut short by its packet is no record.
    PsBytes shortPacket = ari;
    const size_t lengthAt = size_t(pes.start) + 4;
    // The packet length is two bytes, high byte first. It is joined, lowered by one and split
    // again, so a borrow from the high byte comes out right.
    const int length = (shortPacket[lengthAt] << 8) | shortPacket[lengthAt + 1];
    shortPacket[lengthAt] = uint8_t((length - 1) >> 8);
    shortPacket[lengthAt + 1] = uint8_t(length - 1);
    EXPECT_FALSE(IsAriDataPack(shortPacket.data(), kPsPackSize));
    EXPECT_FALSE(IsAriDataPack(ari.data(), 300));

    PsBytes other = ari;
    // Byte 4 of the payload is part of what identifies a camera record; a sound packet without it
    // is refused.
    other[size_t(pes.payload) + 4] = 'X';
    EXPECT_FALSE(IsAriDataPack(other.data(), kPsPackSize));
    EXPECT_FALSE(IsAriDataPack(VideoPack(0, -1, 100).data(), kPsPackSize));
}

TEST(PsPack, StartCodeSearch)
{
    struct Case {
        const char* name;
        std::vector<BYTE> data;
        // to is the last position where a code may start, itself included: the code at 3 is found
        // with to = 3 but not with 2. The search may read three bytes beyond it, so the data has
        // to hold at least to + 4 bytes.
        int32_t from, to, expected;
    } cases[] = {
        {"at the start", {0, 0, 1, 0, 9, 9}, 0, 2, 0},
        {"after zeros", {0, 0, 0, 0, 1, 0, 9}, 0, 3, 2},
        {"beyond the last start", {9, 9, 9, 0, 0, 1, 0}, 0, 2, -1},
        {"at the last start", {9, 9, 9, 0, 0, 1, 0}, 0, 3, 3},
        {"other code", {0, 0, 1, 0xB3, 0, 0, 1, 0}, 0, 4, 4},
        {"ones between", {1, 1, 0, 0, 1, 0}, 0, 2, 2},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.expected, FindPictureStartCode(c.data.data(), c.from, c.to)) << c.name;
    // FindStartCode takes the code to look for, so it has to pass the 0xB5 at 0 and stop at the
    // 0xB3 at 4.
    const std::vector<BYTE> seq = {0, 0, 1, 0xB5, 0, 0, 1, 0xB3};
    EXPECT_EQ(4, FindStartCode(seq.data(), 0, 4, 0xB3));
}

} // namespace
