// The table of the values a burn-in job carries, against the job block's layout.

#include "core/base/BurnInJobValues.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <vector>

namespace {

// Every option word of the block belongs to exactly one value, so a word added to the block cannot
// be left out of the table; the header before the options belongs to none.
TEST(BurnInJobValuesTest, EveryOptionWordOfTheBlockIsOneValue)
{
    const BurnInJobBlock block{};
    const auto* base = reinterpret_cast<const uint8_t*>(&block);
    std::vector<int> owners(kBurnInJobStringArea, 0);
    ForEachBurnInJobValue([&](const auto& value) {
        const auto* word = reinterpret_cast<const uint8_t*>(&(block.*value.word));
        for (size_t i = 0; i < sizeof(block.*value.word); ++i)
            ++owners[static_cast<size_t>(word - base) + i];
    });
    const size_t reserved = offsetof(BurnInJobBlock, reserved0EC);
    for (size_t at = 0; at < kBurnInJobStringArea; ++at) {
        const bool option = at >= offsetof(BurnInJobBlock, DvDecoderRes) &&
                            at < offsetof(BurnInJobBlock, stringAreaLength) &&
                            !(at >= reserved && at < reserved + sizeof(BurnInJobBlock::reserved0EC));
        EXPECT_EQ(option ? 1 : 0, owners[at]) << "byte 0x" << std::hex << at;
    }
}

} // namespace
