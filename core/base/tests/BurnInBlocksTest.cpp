// The job block's strings and the "task N" number, as both programs use them.

#include "core/base/BurnInBlocks.h"
#include "core/base/ModuleVersion.h"

#include "fixtures/Tools.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

namespace {

// The number is the handle, widened to 64 bits, XORed with a mask in each half. Decoding needs the
// low half alone, so it must give the same handle with the high half cleared.
TEST(BurnInBlocksTest, TheTaskNumberCarriesTheHandleInItsLowHalf)
{
    const HANDLE handles[] = {reinterpret_cast<HANDLE>(0x05000007), reinterpret_cast<HANDLE>(0x3F00FFFF),
                              reinterpret_cast<HANDLE>(1)};
    for (HANDLE h : handles) {
        const int64_t number = EncodeBurnInTaskNumber(h);
        EXPECT_EQ(kBurnInJobHandleHighMask, static_cast<uint32_t>(static_cast<uint64_t>(number) >> 32))
            << "below 0x80000000 the high half is the mask itself";
        EXPECT_EQ(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(h)) ^ kBurnInJobHandleMask,
                  static_cast<uint32_t>(number));
        EXPECT_EQ(h, DecodeBurnInTaskNumber(number));
        // Only the low half counts.
        EXPECT_EQ(h, DecodeBurnInTaskNumber(static_cast<int64_t>(static_cast<uint32_t>(number))));
    }
    // A handle value with its top bit set is sign-extended before the mask.
    const int64_t high = EncodeBurnInTaskNumber(reinterpret_cast<HANDLE>(uintptr_t{0x80000001u}));
    // Sign extension fills the high half with ones, and ones XORed with the mask give its
    // complement.
    EXPECT_EQ(~kBurnInJobHandleHighMask, static_cast<uint32_t>(static_cast<uint64_t>(high) >> 32));
}

TEST(BurnInBlocksTest, OnlyWholeDecimalNumbersAreJobNumbers)
{
    // The limits of int64_t are tried from both sides: 9223372036854775807 is accepted and one
    // more is refused, not wrapped or capped. A single sign is allowed, but white space, a hex
    // prefix or trailing letters are not.
    const struct {
        const char* text;
        bool valid;
        int64_t value;
    } cases[] = {
        {"0", true, 0},
        {"7653612961723195713", true, 7653612961723195713},
        {"-42", true, -42},
        {"+42", true, 42},
        {"9223372036854775807", true, INT64_MAX},
        {"-9223372036854775808", true, INT64_MIN},
        {"9223372036854775808", false, 0},
        {"", false, 0},
        {"-", false, 0},
        {"12ab", false, 0},
        {" 12", false, 0},
        {"0x10", false, 0},
        {"--1", false, 0},
    };
    for (const auto& c : cases) {
        const auto got = ParseBurnInTaskNumber(c.text);
        EXPECT_EQ(c.valid, got.has_value()) << c.text;
        // Reads the number only if there is one, so a wrong refusal is reported above without
        // dereferencing an empty optional.
        if (c.valid && got) {
            EXPECT_EQ(c.value, *got) << c.text;
        }
    }
}

TEST(BurnInBlocksTest, StringsAreLaidOutBackToBackWithTheirNuls)
{
    // Strings left unset are empty but still take one unit for their NUL.
    std::array<std::u16string, kJobStringCount> strings;
    strings[kJobStringFontFace] = u"Arial";
    strings[kJobStringInputPath] = u"/v/in.mts";
    strings[kJobStringOutputPath] = u"/v/in-burn.mp4";
    const BurnInStringArea area = LayOutBurnInStrings(strings);
    EXPECT_EQ(0u, area.offsets[0]);
    // Offsets count 16-bit units: six empty strings come first, then "Arial" takes five units and
    // its NUL, so the next string starts at 12.
    EXPECT_EQ(6u, area.offsets[kJobStringFontFace]);
    EXPECT_EQ(12u, area.offsets[kJobStringDateFormat]);
    // Eleven empty strings take 11 units, and the three set ones take 6, 10 and 15 with their
    // NULs, 42 in all.
    EXPECT_EQ(11u + 6u + 10u + 15u, area.area.size());

    // Read back from a block as large as the mapping the main program makes.
    std::vector<uint8_t> mapping(BurnInJobMappingSize(area.area.size()));
    auto* block = reinterpret_cast<BurnInJobBlock*>(mapping.data());
    block->stringAreaLength = static_cast<uint32_t>(area.area.size());
    std::memcpy(block->stringOffset, area.offsets.data(), sizeof block->stringOffset);
    // The area's size is in 16-bit units, so the byte count is twice that. The strings start at a
    // fixed distance from the block's start, where BurnInJobStringAt looks for them.
    std::memcpy(mapping.data() + kBurnInJobStringArea, area.area.data(), 2 * area.area.size());
    for (int i = 0; i < kJobStringCount; ++i) {
        const auto s = BurnInJobStringAt(block, mapping.size(), i);
        ASSERT_TRUE(s.has_value()) << i;
        EXPECT_EQ(strings[i], std::u16string(*s)) << i;
    }
}

// Starts from a valid block and spoils one field at a time, so that each refusal has a single
// cause.
TEST(BurnInBlocksTest, StringsOutsideTheMappingAreRefused)
{
    std::array<std::u16string, kJobStringCount> strings;
    strings[kJobStringInputPath] = u"in";
    const BurnInStringArea area = LayOutBurnInStrings(strings);
    std::vector<uint8_t> mapping(BurnInJobMappingSize(area.area.size()));
    auto* block = reinterpret_cast<BurnInJobBlock*>(mapping.data());
    std::memcpy(mapping.data() + kBurnInJobStringArea, area.area.data(), 2 * area.area.size());
    std::memcpy(block->stringOffset, area.offsets.data(), sizeof block->stringOffset);

    block->stringAreaLength = 1000;  // longer than the mapping
    EXPECT_FALSE(BurnInJobStringAt(block, mapping.size(), kJobStringInputPath));
    // Puts the right length back, leaving the offset below as the only fault.
    block->stringAreaLength = static_cast<uint32_t>(area.area.size());
    block->stringOffset[kJobStringInputPath] = 999;
    EXPECT_FALSE(BurnInJobStringAt(block, mapping.size(), kJobStringInputPath));
    block->stringOffset[kJobStringInputPath] = area.offsets[kJobStringInputPath];
    // The area now ends after the "i", so no terminator lies within it, although the mapping still
    // holds one.
    block->stringAreaLength = area.offsets[kJobStringInputPath] + 1;  // cuts "in" before its NUL
    EXPECT_FALSE(BurnInJobStringAt(block, mapping.size(), kJobStringInputPath));
    // The count itself is one past the last valid index.
    EXPECT_FALSE(BurnInJobStringAt(block, mapping.size(), kJobStringCount));
}

TEST(BurnInBlocksTest, SharedTextIsCutToItsField)
{
    char16_t field[8];
    // Eight units hold seven characters and the NUL, so "0123456" is what remains.
    SetSharedText(field, u"0123456789");
    EXPECT_EQ(u"0123456", SharedText(field));
    // The shorter text goes over a longer one, whose leftover characters must not show when it is
    // read back.
    SetSharedText(field, u"ab");
    EXPECT_EQ(u"ab", SharedText(field));
}

TEST(BurnInBlocksTest, ModuleVersionsComeFromSharedObjectNames)
{
    // Starting from 9 shows which parts are written: the missing fourth part must come back as 0,
    // not stay at 9.
    uint16_t v[4] = {9, 9, 9, 9};
    EXPECT_FALSE(GetModuleFileVersion("/bin/sh", &v[0], &v[1], &v[2], &v[3]));
    // The name carries a version, but there is no such file, so it is refused.
    EXPECT_FALSE(GetModuleFileVersion("/no/such/file.so.1", &v[0], &v[1], &v[2], &v[3]));
    EXPECT_FALSE(GetModuleFileVersion(nullptr, &v[0], &v[1], &v[2], &v[3]));

    // The name the link leads to counts.
    const std::filesystem::path dir = fixtures::ScratchDir("module-version");
    std::ofstream(dir / "libcam.so.59.37.100").put('x');
    // The link's own name has only 59, so 37 and 100 can come only from the file it leads to. The
    // target is relative and is resolved in the link's folder.
    std::filesystem::create_symlink("libcam.so.59.37.100", dir / "libcam.so.59");
    ASSERT_TRUE(GetModuleFileVersion((dir / "libcam.so.59").c_str(), &v[0], &v[1], &v[2], &v[3]));
    EXPECT_EQ(59, v[0]);
    EXPECT_EQ(37, v[1]);
    EXPECT_EQ(100, v[2]);
    EXPECT_EQ(0, v[3]);
    std::ofstream(dir / "libplain.so").put('x');
    // An existing shared object without numbers after ".so" has no version to give.
    EXPECT_FALSE(GetModuleFileVersion((dir / "libplain.so").c_str(), &v[0], &v[1], &v[2], &v[3]));
}

} // namespace
