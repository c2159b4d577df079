/*
 * Checks the helpers that handle camera lists as raw bytes: a count byte followed by entries of
 * five bytes, a tag and four of data. The lists are built by a small helper that can also write a
 * false count, because the byte length must win over the count wherever the two disagree. Merging,
 * trimming and the lookup table are each run on such lists, and the sample length is checked at
 * its limits.
 */
#include "avchd/AvcMetaSample.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

std::vector<BYTE> List(const std::vector<std::vector<BYTE>>& entries, int count = -1)
{
    // A count of -1 stands for the true number of entries; another value goes into the count byte
    // as it is.
    std::vector<BYTE> b{BYTE(count < 0 ? entries.size() : size_t(count))};
    for (const auto& e : entries)
        b.insert(b.end(), e.begin(), e.end());
    return b;
}

} // namespace

TEST(AvcMetaSampleTest, MergeRules)
{
    const auto iList = List({{0x18, 1, 2, 3, 4}, {0x19, 5, 6, 7, 8}, {0x70, 9, 9, 9, 9}});
    struct Case {
        const char* what;
        std::vector<BYTE> stored;
        std::vector<BYTE> added;
        std::vector<BYTE> expected;
    };
    const Case cases[] = {
        {"an empty store takes the list whole", {0}, iList, iList},
        {"a stored tag is overwritten", iList, List({{0x19, 0xA, 0xB, 0xC, 0xD}}),
         List({{0x18, 1, 2, 3, 4}, {0x19, 0xA, 0xB, 0xC, 0xD}, {0x70, 9, 9, 9, 9}})},
        {"a tag the store lacks is not added", iList, List({{0xB1, 'N', 0, 0, 0}}), iList},
        {"entries past the added bytes are not read", iList, List({{0x18, 7, 7, 7, 7}}, 40),
         List({{0x18, 7, 7, 7, 7}, {0x19, 5, 6, 7, 8}, {0x70, 9, 9, 9, 9}})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        BYTE area[kAvcMetaListMax] = {};
        std::memcpy(area, c.stored.data(), c.stored.size());
        // Passed by address: it goes in as the stored length and comes out as the merged one. The
        // empty store still has length 1, its count byte.
        int32_t length = int32_t(c.stored.size());
        MergeMetaTags(area, &length, c.added.data(), int32_t(c.added.size()));
        EXPECT_EQ(length, int32_t(c.expected.size()));
        EXPECT_EQ(std::vector<BYTE>(area, area + c.expected.size()), c.expected);
    }
}

TEST(AvcMetaSampleTest, ListsAreTrimmedToWholeEntriesInTheArea)
{
    struct Case {
        const char* what;
        int count;
        int32_t length;
        int32_t kept;
        int keptCount;
    };
    // Three entries take 1 + 3 * 5 = 16 bytes. With 14 bytes (14 - 1) / 5 leaves 2 whole entries,
    // so 11 bytes are kept and the count byte becomes 2.
    const Case cases[] = {
        {"whole", 3, 16, 16, 3},
        {"count beyond the bytes", 200, 16, 16, 3},
        {"a cut entry", 3, 14, 11, 2},
        {"longer than the area", 255, 2000, kAvcMetaListMax, 255},
        {"nothing", 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<BYTE> list(2100, 0x42);
        list[0] = BYTE(c.count);
        EXPECT_EQ(TrimMetaList(list.data(), c.length), c.kept);
        // With length 0 there is no count byte to look at.
        if (c.length > 0) {
            EXPECT_EQ(list[0], c.keptCount);
        }
    }
}

TEST(AvcMetaSampleTest, TagTableTakesTheLastEntryOfATag)
{
    const auto list = List({{0x18, 1, 1, 1, 1}, {0x19, 2, 2, 2, 2}, {0x18, 3, 3, 3, 3}});
    MetaTagTable table;
    table.Fill(list.data(), int32_t(list.size()));
    ASSERT_NE(table.Find(0x18), nullptr);
    EXPECT_EQ(table.Find(0x18)->data[0], 3);
    EXPECT_EQ(table.Find(0x19)->data[3], 2);
    EXPECT_EQ(table.Find(0x70), nullptr);
    // Six bytes hold the count and one entry, though the count says 3. The second fill must also
    // forget the first, or tag 0x19 would still be found.
    table.Fill(list.data(), 6);
    EXPECT_EQ(table.Find(0x19), nullptr);
    EXPECT_EQ(table.Find(0x18)->data[0], 1);
}

TEST(AvcMetaSampleTest, SampleLengthIsHeaderAndList)
{
    AvcMetaSample s{};
    EXPECT_EQ(AvcMetaSampleLength(s), 68);
    s.listLength = 16;
    EXPECT_EQ(AvcMetaSampleLength(s), 84);
    s.listLength = 5000;
    // The list's share is capped: 1349 - 68 = 1281 bytes. A negative length below counts as 0.
    EXPECT_EQ(AvcMetaSampleLength(s), 1349);
    s.listLength = -5;
    EXPECT_EQ(AvcMetaSampleLength(s), 68);
}
