// The ADTS header of raw AAC: the fields from the decoder configuration, the frame length, HE-AAC
// written as its LC core, and what ADTS cannot carry refused.

#include "core/graph/AdtsHeader.h"

#include <gtest/gtest.h>

#include <array>
#include <string>

namespace {

TEST(AdtsHeader, LcStereoAt48kHzWithAFrameOf371Bytes)
{
    uint8_t h[kAdtsHeaderSize] = {};
    std::string why;
    ASSERT_TRUE(MakeAdtsHeader(2, 3, 2, h, &why)) << why;
    SetAdtsFrameLength(h, 7 + 371);
    const std::array<uint8_t, 7> expected{0xFF, 0xF1, 0x4C, 0x80, 0x2F, 0x5F, 0xFC};
    for (int i = 0; i < kAdtsHeaderSize; ++i)
        EXPECT_EQ(h[i], expected[size_t(i)]) << "byte " << i;
    // The largest length reaches the two top bits of byte 3 and leaves the channel bits alone.
    SetAdtsFrameLength(h, 0x1FFF);
    EXPECT_EQ(h[3], 0x83);
    EXPECT_EQ(h[4], 0xFF);
    EXPECT_EQ(h[5], 0xFF);
}

TEST(AdtsHeader, ConfigurationsTable)
{
    struct Case {
        int32_t objectType, frequencyIndex, channels;
        bool accepted;
        uint8_t byte2, byte3;
    } cases[] = {
        {1, 4, 1, true, 0x10, 0x40},    // Main, 44.1 kHz, mono
        {2, 3, 2, true, 0x4C, 0x80},    // LC
        {4, 11, 6, true, 0xED, 0x80},   // LTP, 8 kHz, 5.1
        {5, 6, 2, true, 0x58, 0x80},    // HE-AAC: LC at the core's 24 kHz
        {29, 6, 1, true, 0x58, 0x40},   // HE-AAC v2: the same
        {2, 3, 7, true, 0x4D, 0xC0},
        {2, 15, 2, false, 0, 0},        // an explicit frequency has no index to write
        {2, 13, 2, false, 0, 0},
        {0, 3, 2, false, 0, 0},
        {6, 3, 2, false, 0, 0},
        {31, 3, 2, false, 0, 0},
        {42, 3, 2, false, 0, 0},
        {2, 3, 8, false, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.objectType) + "/" + std::to_string(c.frequencyIndex) + "/" +
                     std::to_string(c.channels));
        uint8_t h[kAdtsHeaderSize] = {};
        std::string why;
        EXPECT_EQ(MakeAdtsHeader(c.objectType, c.frequencyIndex, c.channels, h, &why), c.accepted);
        if (c.accepted) {
            EXPECT_EQ(h[2], c.byte2);
            EXPECT_EQ(h[3], c.byte3);
            EXPECT_TRUE(why.empty());
        } else {
            EXPECT_NE(why.find("cannot be written as an ADTS stream"), std::string::npos) << why;
        }
    }
}

} // namespace
