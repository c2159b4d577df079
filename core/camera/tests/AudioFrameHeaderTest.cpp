/*
 * Feeds hand-built header bytes to the AC-3 and HDMV LPCM parsers and compares the decoded format
 * field by field. The AC-3 cases go through a small bit packer, because the place of the LFE bit
 * depends on the coding mode. The LPCM cases spell out their four bytes and set two parsers
 * against each other: one takes the header alone, the other also wants the size to match the
 * format.
 */
#include "core/camera/AudioFrameHeader.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// An AC-3 sync frame header at 48 kHz, 448 kbit/s with the channel mode and LFE bit.
std::vector<BYTE> Ac3(int acmod, bool lfe)
{
    std::vector<BYTE> h{0x0B, 0x77, 0x12, 0x34, BYTE(30), 0x40, 0, 0};
    // Bits are gathered from the top down, with count holding how many there are. Mode 7 with LFE
    // gives 111 00 00 1, eight bits, so h[6] becomes 0xE1 and h[7] stays 0.
    int bits = acmod;
    int count = 3;
    // The optional two-bit fields stay zero but must take up their room, or the LFE flag would be
    // read from the wrong bit.
    if ((acmod & 1) && acmod != 1)
        bits = bits << 2, count += 2;
    if (acmod & 4)
        bits = bits << 2, count += 2;
    if (acmod == 2)
        bits = bits << 2, count += 2;
    bits = bits << 1 | (lfe ? 1 : 0);
    ++count;
    const int value = bits << (16 - count);
    h[6] = BYTE(value >> 8);
    h[7] = BYTE(value);
    return h;
}

} // namespace

TEST(AudioFrameHeaderTest, Ac3ChannelCountAndLayoutFollowTheCodingMode)
{
    struct Case {
        int acmod;
        bool lfe;
        int32_t channels;
        const char* layout;
    };
    const Case cases[] = {
        {0, false, 2, "Ch1, Ch2"},     {1, false, 1, "C"},          {2, false, 2, "L, R"},
        {3, false, 3, "L, C, R"},      {4, false, 3, "L, R, S"},    {5, true, 5, "L, C, R, S, LFE"},
        {6, false, 4, "L, R, SL, SR"}, {7, true, 6, "L, C, R, SL, SR, LFE"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.acmod);
        const std::vector<BYTE> h = Ac3(c.acmod, c.lfe);
        AudioFrameFormat f;
        ASSERT_TRUE(ParseAc3Header(h.data(), h.size(), &f));
        EXPECT_EQ(f.type, 3);
        EXPECT_EQ(f.sampleRate, 48000);
        EXPECT_EQ(f.bitRate, 448);
        EXPECT_EQ(f.channels, c.channels);
        EXPECT_EQ(f.layout, c.layout);
    }
}

TEST(AudioFrameHeaderTest, LpcmChannelAssignmentsCountTheirChannels)
{
    // Assignments of the HDMV LPCM header: 1 mono, 3 stereo, 4 L C R, 5 L R S ... 11 7.1.
    const int32_t expected[16] = {0, 1, 0, 2, 3, 3, 4, 4, 5, 6, 7, 8, 0, 0, 0, 0};
    for (int assignment = 0; assignment < 16; ++assignment) {
        SCOPED_TRACE(assignment);
        // The size 0x03C0 is 960 bytes, 240 stereo samples of 16 bits. It stays the same for every
        // assignment, and the parse still succeeds where the channel count is 0.
        const std::vector<BYTE> h{0x03, 0xC0, BYTE(assignment << 4 | 1), 0x40};
        AudioFrameFormat f;
        ASSERT_TRUE(ParseHdmvLpcmHeader(h.data(), h.size(), &f));
        EXPECT_EQ(f.type, 5);
        EXPECT_EQ(f.channels, expected[assignment]);
        EXPECT_EQ(f.sampleRate, 48000);
        EXPECT_EQ(f.bitsPerSample, 16);
        EXPECT_EQ(f.bitRate, 48000 * 16 * expected[assignment] / 1000);
        EXPECT_TRUE(f.layout.empty());
    }
}

TEST(AudioFrameHeaderTest, LpcmFramesOfEveryLayoutWhoseSizeFitsTheHeader)
{
    struct Case {
        const char* what;
        std::vector<BYTE> bytes;
        // Expected results of ParseHdmvLpcmFrame and ParseHdmvLpcmHeader, in that order.
        bool frame, stereoOnly;
        int32_t channels, rate, bits;
    };
    // Sizes cover 1/200 second, with odd channel counts padded to even: L C R at 24 bits takes 240
    // * 4 * 3 = 2880 bytes, 0x0B40.
    const Case cases[] = {
        {"stereo 48 kHz 16 bits", {0x03, 0xC0, 0x31, 0x40}, true, true, 2, 48000, 16},
        {"5.1 48 kHz 16 bits", {0x0B, 0x40, 0x91, 0x40}, true, false, 6, 48000, 16},
        {"L C R 48 kHz 24 bits", {0x0B, 0x40, 0x41, 0xC0}, true, false, 3, 48000, 24},
        {"mono 96 kHz 16 bits", {0x07, 0x80, 0x14, 0x40}, true, false, 1, 96000, 16},
        {"a size that does not fit", {0x0B, 0x41, 0x91, 0x40}, false, false, 0, 0, 0},
        {"reserved rate", {0x03, 0xC0, 0x32, 0x40}, false, true, 2, 0, 16},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        AudioFrameFormat f;
        ASSERT_EQ(ParseHdmvLpcmFrame(c.bytes.data(), c.bytes.size(), &f), c.frame);
        AudioFrameFormat h;
        ASSERT_EQ(ParseHdmvLpcmHeader(c.bytes.data(), c.bytes.size(), &h), c.stereoOnly);
        // The reserved rate passes only the header parser, so its values come from h.
        const AudioFrameFormat& seen = c.frame ? f : h;
        if (c.frame || c.stereoOnly) {
            EXPECT_EQ(seen.channels, c.channels);
            EXPECT_EQ(seen.sampleRate, c.rate);
            EXPECT_EQ(seen.bitsPerSample, c.bits);
        }
    }
}
