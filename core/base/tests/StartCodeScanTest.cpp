#include "core/base/StartCodeScan.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace {

const BYTE* Naive(const BYTE* from, const BYTE* end)
{
    for (const BYTE* p = from; end - p >= 3; ++p)
        if (p[0] == 0 && p[1] == 0 && p[2] == 1)
            return p;
    return nullptr;
}

} // namespace

TEST(StartCodeScan, FindsWhatAByteByByteSearchFinds)
{
    // Bytes drawn from {0, 1, 2, 0xB3} make prefixes, near misses and long zero runs common; every
    // start and end offset crosses the sixteen-byte steps at each alignment.
    std::mt19937 random(7);
    const BYTE alphabet[] = {0, 0, 0, 1, 2, 0xB3};
    for (int round = 0; round < 200; ++round) {
        std::vector<BYTE> data(1 + random() % 90);
        for (BYTE& b : data)
            b = alphabet[random() % 6];
        for (size_t from = 0; from <= data.size(); ++from)
            for (size_t end = from; end <= data.size(); end += 1 + end % 3) {
                const BYTE* base = data.data();
                ASSERT_EQ(FindStartCodePrefix(base + from, base + end), Naive(base + from, base + end))
                    << "round " << round << " from " << from << " end " << end;
            }
    }
}

TEST(StartCodeScan, EdgesOfTheRange)
{
    const BYTE code[] = {0, 0, 1};
    EXPECT_EQ(FindStartCodePrefix(code, code + 3), code);
    EXPECT_EQ(FindStartCodePrefix(code, code + 2), nullptr);   // the 01 lies past the end
    EXPECT_EQ(FindStartCodePrefix(nullptr, nullptr), nullptr);
    std::vector<BYTE> zeros(64, 0);
    zeros.push_back(1);
    EXPECT_EQ(FindStartCodePrefix(zeros.data(), zeros.data() + zeros.size()), zeros.data() + 62);
}
