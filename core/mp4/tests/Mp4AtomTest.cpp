/*
 * Checks how the box tree is parsed, held in memory and read back. Boxes are built in code,
 * serialized into a memory source and given to MakeRoot, and the tests then compare the types,
 * positions and lengths of the children found. The source's read and hold counters tell whether
 * bytes came from it or from a buffer that is already held. A test declares its source before its
 * root, because the boxes read through the source while they are in use.
 */
#include "core/mp4/Mp4Atom.h"
#include "core/testsupport/Mp4TestReaders.h"
#include "fixtures/Mp4BoxWriter.h"

#include <gtest/gtest.h>

#include <cstring>

using Mpeg4DemuxNamespace::Atom;
using Mpeg4DemuxNamespace::AtomPayloadHold;
using Mpeg4DemuxNamespace::AtomReader;
using fixtures::Bytes;
using fixtures::Mp4Box;
using mp4test::MemoryAtomReader;

namespace {

// The boxes are joined with no parent around them, so they become children of the root, like the
// top level of a file.
Bytes Concat(std::initializer_list<Mp4Box> boxes)
{
    Bytes out;
    for (const auto& b : boxes)
        b.AppendTo(out);
    return out;
}

// A type holds its first character in the highest byte, so 0x6D6F6F76 comes out as "moov". The
// order is that of the source, which lets a test compare a whole level at once.
std::vector<std::string> ChildTypes(Atom* a)
{
    std::vector<std::string> out;
    for (int32_t i = 0; i < a->ChildCount(); ++i) {
        const uint32_t t = a->Child(i)->Type();
        out.push_back({char(t >> 24), char(t >> 16), char(t >> 8), char(t)});
    }
    return out;
}

// A source of the given length whose bytes are a pattern, with a box header at its start.
class PatternReader : public AtomReader {
public:
    explicit PatternReader(int64_t length) : m_length(length) {}
    HRESULT Read(int64_t position, int32_t length, BYTE* destination) override
    {
        // A read that crosses the end fails as a whole and leaves the destination untouched; it is
        // not cut short.
        if (position < 0 || length < 0 || position + length > m_length)
            return E_FAIL;
        for (int32_t i = 0; i < length; ++i)
            destination[i] = ByteAt(position + i);
        return S_OK;
    }
    int64_t Length() override { return m_length; }
    bool IsBuffered() override { return false; }
    const BYTE* Buffer() override { return nullptr; }
    void BufferRelease() override {}

    // Each byte depends only on its position and the length, so a source of more than two
    // gigabytes needs no storage and a test can work out the expected bytes itself.
    BYTE ByteAt(int64_t p) const
    {
        // "mdat" with the 64-bit size form covering the whole source.
        static const BYTE head[8] = {0, 0, 0, 1, 'm', 'd', 'a', 't'};
        if (p < 8)
            return head[p];
        // Bytes 8 to 15 spell the length with the highest byte first: p = 8 shifts by 56 and p =
        // 15 by 0. For a length of 0x90000000, byte 12 is shifted by 24 and gives 0x90.
        if (p < 16)
            return BYTE(uint64_t(m_length) >> (8 * (15 - p)));
        // The product alone repeats every 256 bytes. The second term changes with each mebibyte,
        // so a read from an offset that lost its high bits tends to show up as wrong bytes.
        return BYTE(p * 7 + (p >> 20));
    }

private:
    int64_t m_length;
};

} // namespace

TEST(Mp4AtomTest, Gcd64OrdersThePairAndNeverGivesZero)
{
    EXPECT_EQ(Gcd64(12, 18), 6u);
    EXPECT_EQ(Gcd64(18, 12), 6u);
    // A zero on either side gives 1 and not the other number, so a caller can divide both numbers
    // by the result without a check.
    EXPECT_EQ(Gcd64(7, 0), 1u);
    EXPECT_EQ(Gcd64(0, 7), 1u);
    EXPECT_EQ(Gcd64(0, 0), 1u);
    // The first number does not fit in 32 bits. Divided by 30000 the pair becomes 1001000 and 3,
    // which share no factor.
    EXPECT_EQ(Gcd64(30030000000ull, 90000), 30000u);
}

TEST(Mp4AtomTest, BigEndianFieldsAndBoundsCheckedView)
{
    const BYTE b[] = {0x6D, 0x6F, 0x6F, 0x76, 1, 2, 3, 4, 5};
    EXPECT_EQ(ReadBE32(b), Mp4FourCC("moov"));
    EXPECT_EQ(ReadBE64(b + 1), 0x6F6F760102030405ull);
    ByteRange r(b, sizeof b);
    // Offset 5 is the last that leaves four bytes in the nine-byte range.
    EXPECT_EQ(r.BE32(5), 0x02030405u);
    EXPECT_FALSE(r.Overrun());
    // Offset 6 would need a tenth byte. The value 0 could also be real data, so the overrun flag
    // is what tells the two apart.
    EXPECT_EQ(r.BE32(6), 0u);
    EXPECT_TRUE(r.Overrun());
    EXPECT_FALSE(r.Fits(-1, 1));
    // Adding 4 to INT64_MAX would overflow, so the check must hold without forming that sum.
    EXPECT_FALSE(r.Fits(4, INT64_MAX));
    // Two entries of four bytes after offset 1 end at exactly 9, the size of the range; three
    // would end at 13.
    EXPECT_TRUE(r.TableFits(1, 2, 4));
    EXPECT_FALSE(r.TableFits(1, 3, 4));
    // The product of count and entry size exceeds 32 bits, so a multiplication of that width would
    // wrap.
    EXPECT_FALSE(r.TableFits(1, 0xFFFFFFFFu, 4));
    // One byte is left at offset 8 and two are asked for: the result is empty, not a shorter
    // range.
    EXPECT_EQ(r.Sub(8, 2).Size(), 0);
}

TEST(Mp4AtomTest, LargeSizeBoxHasSixteenByteHeader)
{
    Mp4Box big("free");
    big.LargeSize().Str("payload");
    MemoryAtomReader src(Concat({Mp4Box("ftyp").Str("isom"), big}));
    auto root = mp4test::MakeRoot(src);
    ASSERT_EQ(root->ChildCount(), 2);
    Atom* f = root->Child(1);
    // The long form has four bytes of size, four of type and eight of 64-bit size. Length counts
    // this header, while the payload view starts after it.
    EXPECT_EQ(f->HeaderSize(), 16);
    EXPECT_EQ(f->Length(), 16 + 7);
    // The "ftyp" box before it takes 8 + 4 = 12 bytes.
    EXPECT_EQ(f->Position(), 12);
    AtomPayloadHold hold(f);
    const ByteRange pl = hold.Payload();
    ASSERT_EQ(pl.Size(), 7);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(pl.Data()), 7), "payload");
}

TEST(Mp4AtomTest, SizeZeroBoxExtendsToTheEndOfItsParent)
{
    Mp4Box inner("moov");
    // The open-ended "udta" must stop where "moov" stops, at 8 + 10 = 18 bytes, although "mdat"
    // follows in the file.
    inner.Add(Mp4Box("mvhd").Zeros(4)).Add(Mp4Box("udta").SizeZero().Zeros(10));
    Bytes bytes = Concat({Mp4Box("ftyp").Str("isom"), inner, Mp4Box("mdat").SizeZero().Zeros(100)});
    MemoryAtomReader src(bytes);
    auto root = mp4test::MakeRoot(src);
    EXPECT_EQ(ChildTypes(root.get()), (std::vector<std::string>{"ftyp", "moov", "mdat"}));
    EXPECT_EQ(root->Child(2)->Length(), 108);
    Atom* moov = root->Child(1);
    EXPECT_EQ(ChildTypes(moov), (std::vector<std::string>{"mvhd", "udta"}));
    EXPECT_EQ(moov->Child(1)->Length(), 18);
}

TEST(Mp4AtomTest, BoxRunningPastItsParentEndsTheScan)
{
    Mp4Box moov("moov");
    // The start of "udta" depends on the size of "trak", which cannot be believed, so the scan
    // stops there and keeps what it found before.
    moov.Add(Mp4Box("mvhd").Zeros(4)).Add(Mp4Box("trak").DeclaredSize(1000)).Add(Mp4Box("udta"));
    MemoryAtomReader src(moov.Serialize());
    auto root = mp4test::MakeRoot(src);
    ASSERT_EQ(root->ChildCount(), 1);
    EXPECT_EQ(ChildTypes(root->Child(0)), (std::vector<std::string>{"mvhd"}));
}

TEST(Mp4AtomTest, BoxThatEndsExactlyAtItsParentsEndIsAdded)
{
    Mp4Box moov("moov");
    // The children take 12 and 11 bytes and "moov" 31 with its header, so "udta" ends on the very
    // last byte. The limit must count as inside.
    moov.Add(Mp4Box("mvhd").Zeros(4)).Add(Mp4Box("udta").Zeros(3));
    MemoryAtomReader src(moov.Serialize());
    auto root = mp4test::MakeRoot(src);
    EXPECT_EQ(ChildTypes(root->Child(0)), (std::vector<std::string>{"mvhd", "udta"}));
}

TEST(Mp4AtomTest, BoxSmallerThanItsHeaderEndsTheScanInsteadOfLooping)
{
    struct Case {
        const char* what;
        Mp4Box bad;
    };
    // Each size here is one that could not carry the scan past the box's own header. Zero means
    // "to the end" only in the 32-bit field, so a 64-bit zero is bad, and the last value turns
    // negative as a signed number.
    const std::vector<Case> cases = {
        {"size 4", Mp4Box("free").DeclaredSize(4)},
        {"64-bit size 0", Mp4Box("free").LargeSize().DeclaredSize(0)},
        {"64-bit size 12", Mp4Box("free").LargeSize().DeclaredSize(12)},
        {"64-bit size above the int64 range", Mp4Box("free").LargeSize().DeclaredSize(0x8000000000000000ull)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Mp4Box moov("moov");
        // The well-formed "udta" after the bad box must not be listed, which shows that the scan
        // ends and does not search for the next header.
        moov.Add(Mp4Box("mvhd").Zeros(4)).Add(c.bad).Add(Mp4Box("udta").Zeros(8));
        MemoryAtomReader src(moov.Serialize());
        auto root = mp4test::MakeRoot(src);
        EXPECT_EQ(ChildTypes(root->Child(0)), (std::vector<std::string>{"mvhd"}));
    }
}

TEST(Mp4AtomTest, TruncatedHeaderAtTheEndIsNotABox)
{
    Bytes bytes = Mp4Box("ftyp").Str("isom").Serialize();
    bytes.insert(bytes.end(), {0, 0, 0, 0x20, 'm'});  // five bytes of a header
    MemoryAtomReader src(bytes);
    auto root = mp4test::MakeRoot(src);
    EXPECT_EQ(ChildTypes(root.get()), (std::vector<std::string>{"ftyp"}));
}

TEST(Mp4AtomTest, UuidBoxListsTheBoxesAfterItsExtendedType)
{
    // The extended type adds 16 bytes to the 8-byte header, so the first child starts at 24.
    std::array<uint8_t, 16> id{};
    id.fill(0x11);
    Mp4Box u = Mp4Box::Uuid(id);
    u.Add(Mp4Box("abcd").Zeros(2)).Add(Mp4Box("efgh"));
    MemoryAtomReader src(u.Serialize());
    auto root = mp4test::MakeRoot(src);
    ASSERT_EQ(root->ChildCount(), 1);
    EXPECT_EQ(ChildTypes(root->Child(0)), (std::vector<std::string>{"abcd", "efgh"}));
    EXPECT_EQ(root->Child(0)->Child(0)->Position(), 24);
}

TEST(Mp4AtomTest, ExplicitScanSkipsFixedFieldsAndFindChildMatchesType)
{
    Mp4Box stsd = Mp4Box::Full("stsd", 0, 0).U32(1);
    stsd.Add(Mp4Box("avc1").Zeros(78).Add(Mp4Box("avcC").U8(1)).Add(Mp4Box("pasp").Zeros(8)));
    MemoryAtomReader src(stsd.Serialize());
    auto root = mp4test::MakeRoot(src);
    Atom* s = root->Child(0);
    // The offset counts from the end of the header: four bytes of version and flags and four of
    // entry count come before the first entry.
    s->ScanChildren(8);
    ASSERT_EQ(s->ChildCount(), 1);
    Atom* entry = s->Child(0);
    // A visual sample entry has 78 bytes of fixed fields before its child boxes.
    entry->ScanChildren(78);
    EXPECT_NE(entry->FindChild(Mp4FourCC("pasp")), nullptr);
    EXPECT_EQ(entry->FindChild(Mp4FourCC("colr")), nullptr);
    // The entry has two children, so 2 is the first index past the end. An index outside the list
    // gives null.
    EXPECT_EQ(entry->Child(2), nullptr);
    EXPECT_EQ(entry->Child(-1), nullptr);
}

TEST(Mp4AtomTest, ReadingFromAHeldAncestorGivesTheFileBytesWithoutReadingTheSourceAgain)
{
    Mp4Box moov("moov");
    Mp4Box trak("trak");
    trak.Add(Mp4Box("tkhd").Str("0123456789")).Add(Mp4Box("mdia").Add(Mp4Box("mdhd").Str("abcdefgh")));
    moov.Add(Mp4Box("mvhd").Zeros(20)).Add(trak);
    MemoryAtomReader src(Concat({Mp4Box("ftyp").Str("isom"), moov}));
    auto root = mp4test::MakeRoot(src);
    Atom* m = root->FindChild(Mp4FourCC("moov"));
    Atom* mdhd = m->FindPath({Mp4FourCC("trak"), Mp4FourCC("mdia"), Mp4FourCC("mdhd")});
    ASSERT_NE(mdhd, nullptr);

    BYTE direct[16];
    // Offsets passed to Read start at the box header, so these 16 bytes are the header and the
    // eight of payload.
    ASSERT_EQ(mdhd->Read(0, 16, direct), S_OK);

    AtomPayloadHold moovHold(m);
    ASSERT_TRUE(moovHold.Held());
    // The count is taken after the hold, because filling the buffer itself reads the source.
    const int readsAfterHold = src.reads;
    BYTE held[16];
    ASSERT_EQ(mdhd->Read(0, 16, held), S_OK);
    EXPECT_EQ(std::memcmp(direct, held, 16), 0);
    {
        AtomPayloadHold mdhdHold(mdhd);
        const ByteRange pl = mdhdHold.Payload();
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(pl.Data()), size_t(pl.Size())), "abcdefgh");
    }
    EXPECT_EQ(src.reads, readsAfterHold);
}

TEST(Mp4AtomTest, BorrowedHoldsAreGivenBackAndTheLastReleaseFreesTheBuffer)
{
    Mp4Box moov("moov");
    moov.Add(Mp4Box("mvhd").Zeros(20)).Add(Mp4Box("udta").Zeros(4));
    MemoryAtomReader src(moov.Serialize());
    auto root = mp4test::MakeRoot(src);
    Atom* m = root->Child(0);
    Atom* mvhd = m->Child(0);
    {
        AtomPayloadHold outer(m);
        // The child has no buffer of its own and counts as buffered because its parent's bytes are
        // held.
        EXPECT_TRUE(mvhd->IsBuffered());
        {
            AtomPayloadHold inner(mvhd);
            EXPECT_TRUE(inner.Held());
        }
        // Ending the inner hold must not free the bytes that the outer one still uses.
        EXPECT_TRUE(m->IsBuffered());
    }
    EXPECT_FALSE(m->IsBuffered());
    EXPECT_FALSE(mvhd->IsBuffered());
    const int before = src.reads;
    BYTE b[4];
    ASSERT_EQ(mvhd->Read(8, 4, b), S_OK);
    // With the last hold gone the bytes come from the source again, in a single read.
    EXPECT_EQ(src.reads, before + 1);
}

TEST(Mp4AtomTest, BoxesBorrowFromABufferedSource)
{
    MemoryAtomReader src(Concat({Mp4Box("ftyp").Str("isom"), Mp4Box("moov").Add(Mp4Box("mvhd").Zeros(8))}), true);
    auto root = mp4test::MakeRoot(src);
    {
        AtomPayloadHold hold(root->FindPath({Mp4FourCC("moov"), Mp4FourCC("mvhd")}));
        EXPECT_TRUE(hold.Held());
        // The source is already in memory, so a hold on a nested box becomes a hold on the source
        // and nothing is copied through Read.
        EXPECT_EQ(src.holds, 1);
    }
    EXPECT_EQ(src.holds, 0);
    EXPECT_EQ(src.reads, 0);
}

TEST(Mp4AtomTest, ReadsOutsideTheBoxAndFailedSourceReadsFail)
{
    MemoryAtomReader src(Mp4Box("moov").Add(Mp4Box("mvhd").Zeros(8)).Serialize());
    auto root = mp4test::MakeRoot(src);
    Atom* mvhd = root->Child(0)->Child(0);
    BYTE b[32];
    EXPECT_EQ(mvhd->Read(0, 16, b), S_OK);
    // The box is 16 bytes long, and 8 + 9 goes one byte past it.
    EXPECT_TRUE(FAILED(mvhd->Read(8, 9, b)));
    EXPECT_TRUE(FAILED(mvhd->Read(-1, 2, b)));
    EXPECT_TRUE(FAILED(mvhd->Read(0, -1, b)));

    // A root claiming more than the source holds: the short read fails, nothing is held.
    Atom liar(&src, 0, src.Length() + 100, 0, 0);
    EXPECT_EQ(liar.Buffer(), nullptr);
    EXPECT_FALSE(liar.IsBuffered());
}

TEST(Mp4AtomTest, BoxOfTwoGigabytesIsNeverHeldButReadsInPieces)
{
    // The length is above INT32_MAX, so it would turn negative in a signed 32-bit size.
    PatternReader src(0x90000000ll);
    auto root = mp4test::MakeRoot(src);
    ASSERT_EQ(root->ChildCount(), 1);
    Atom* mdat = root->Child(0);
    EXPECT_EQ(mdat->HeaderSize(), 16);
    EXPECT_EQ(mdat->Length(), 0x90000000ll);
    EXPECT_EQ(mdat->Buffer(), nullptr);
    EXPECT_EQ(root->Buffer(), nullptr);
    BYTE b[64];
    // The box starts at 0, so an offset in the box is also a position in the source. This one lies
    // beyond two gigabytes and 256 bytes before the end.
    const int64_t at = 0x8FFFFF00ll;
    ASSERT_EQ(mdat->Read(at, 64, b), S_OK);
    for (int i = 0; i < 64; ++i)
        ASSERT_EQ(b[i], src.ByteAt(at + i));
}

TEST(Mp4AtomTest, ChildRefKeepsAChildAliveAfterItsParent)
{
    MemoryAtomReader src(Mp4Box("moov").Add(Mp4Box("mvhd").Zeros(8)).Serialize());
    std::shared_ptr<Atom> mvhd;
    {
        auto root = mp4test::MakeRoot(src);
        auto moov = root->ChildRef(0);
        // The root and "moov" references both end with this block, leaving mvhd as the one
        // reference the test still has.
        mvhd = moov->ChildRef(0);
    }
    EXPECT_EQ(mvhd->Type(), Mp4FourCC("mvhd"));
    EXPECT_EQ(mvhd->Length(), 16);
}

TEST(Mp4AtomTest, SharedByteArrayCopiesShareTheBlock)
{
    SharedByteArray a;
    const BYTE data[] = {1, 2, 3};
    ASSERT_TRUE(a.Assign(data, 3));
    SharedByteArray b = a;
    EXPECT_EQ(a.Data(), b.Data());
    // Release gives up this object's share only; the block lives on through the copy.
    a.Release();
    EXPECT_TRUE(a.Empty());
    ASSERT_FALSE(b.Empty());
    EXPECT_EQ(b.Data()[2], 3);
    EXPECT_EQ(b.Size(), 3u);
}
