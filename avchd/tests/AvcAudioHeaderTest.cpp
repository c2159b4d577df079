/*
 * Feeds hand-built header bytes to the AC-3 and HDMV LPCM parsers, one table row at a time. Each
 * row asks two things: whether the parser accepts the header, and whether IsUsableAudio then takes
 * the format it filled in. A header with a reserved code still parses, but the unknown value comes
 * out as 0 and the format is unusable.
 */
#include "avchd/AvcAudioHeader.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// An AC-3 sync frame header: fscod and frmsizecod, then bsid/bsmod, then acmod and what follows.
std::vector<BYTE> Ac3(int fscod, int frmsizecod, int acmod, bool lfe)
{
    std::vector<BYTE> h{0x0B, 0x77, 0x12, 0x34, BYTE(fscod << 6 | frmsizecod), 0x40, 0, 0};
    // Which two-bit fields follow depends on the channel mode, so the LFE bit moves. Mode 2
    // without LFE packs 010 00 0 and h[6] becomes 0x40; mode 7 with LFE packs 111 01 10 1 and h[6]
    // becomes 0xED.
    int bits = acmod;  // 3 bits
    int count = 3;
    if ((acmod & 1) && acmod != 1) {
        bits = bits << 2 | 1;
        count += 2;
    }
    if (acmod & 4) {
        bits = bits << 2 | 2;
        count += 2;
    }
    if (acmod == 2) {
        bits = bits << 2;
        count += 2;
    }
    bits = bits << 1 | (lfe ? 1 : 0);
    count += 1;
    // Left-aligned, because the channel mode starts at the top bit of h[6].
    const int value = bits << (16 - count);
    h[6] = BYTE(value >> 8);
    h[7] = BYTE(value);
    return h;
}

} // namespace

TEST(AvcAudioHeaderTest, Ac3RatesSizesAndChannels)
{
    struct Case {
        const char* what;
        std::vector<BYTE> bytes;
        bool parses;
        int32_t rate, bitRate, frameBytes, channels;
        bool usable;
    };
    // A frame holds 1536 samples, so 256 kbit/s at 48 kHz makes 256000 / 8 * 1536 / 48000 = 1024
    // bytes. At 44.1 kHz, 192 kbit/s comes to 835.9 bytes, and the low bit of the size code picks
    // 834 or 836.
    const Case cases[] = {
        {"256 kbit/s 48 kHz stereo", Ac3(0, 24, 2, false), true, 48000, 256, 1024, 2, true},
        {"448 kbit/s 48 kHz 5.1", Ac3(0, 30, 7, true), true, 48000, 448, 1792, 6, true},
        {"192 kbit/s 44.1 kHz, odd code", Ac3(1, 21, 1, false), true, 44100, 192, 836, 1, true},
        {"192 kbit/s 44.1 kHz, even code", Ac3(1, 20, 3, false), true, 44100, 192, 834, 3, true},
        {"32 kHz", Ac3(2, 16, 6, true), true, 32000, 128, 768, 5, true},
        {"reserved rate", Ac3(3, 16, 2, false), true, 0, 128, 0, 2, false},
        {"size code past the table", Ac3(0, 38, 2, false), true, 48000, 0, 0, 2, false},
        {"no sync word", {0x0B, 0x78, 0, 0, 0x18, 0x40, 0x40, 0}, false, 0, 0, 0, 0, false},
        {"cut before the channel mode", {0x0B, 0x77, 0, 0, 0x18, 0x40}, false, 0, 0, 0, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        AvcAudioFormat f;
        ASSERT_EQ(ParseAc3Header(c.bytes.data(), c.bytes.size(), &f), c.parses);
        if (!c.parses)
            continue;
        EXPECT_EQ(f.type, AvcAudioAc3);
        EXPECT_EQ(f.sampleRate, c.rate);
        EXPECT_EQ(f.bitRate, c.bitRate);
        EXPECT_EQ(f.ac3FrameBytes, c.frameBytes);
        EXPECT_EQ(f.channels, c.channels);
        EXPECT_EQ(f.bitsPerSample, 0);
        EXPECT_EQ(IsUsableAudio(f), c.usable);
    }
}

TEST(AvcAudioHeaderTest, HdmvLpcmTakesOnly960ByteFrames)
{
    struct Case {
        const char* what;
        std::vector<BYTE> bytes;
        bool parses;
        int32_t channels, rate, bits;
        bool usable;
    };
    // The first two bytes are the frame size, 0x03C0 = 960. The nibbles of the third are channels
    // and rate, the top two bits of the fourth the sample size.
    const Case cases[] = {
        {"stereo 48 kHz 16 bits", {0x03, 0xC0, 0x31, 0x40}, true, 2, 48000, 16, true},
        {"mono 96 kHz 24 bits", {0x03, 0xC0, 0x14, 0xC0}, true, 1, 96000, 24, true},
        {"7.1 192 kHz 20 bits", {0x03, 0xC0, 0xB5, 0x80}, true, 8, 192000, 20, true},
        {"reserved sample size", {0x03, 0xC0, 0x31, 0x00}, true, 2, 48000, 0, false},
        {"reserved channels", {0x03, 0xC0, 0x21, 0x40}, true, 0, 48000, 16, false},
        {"5.1 frame of 2880 bytes", {0x0B, 0x40, 0x91, 0x40}, false, 0, 0, 0, false},
        {"cut", {0x03, 0xC0, 0x31}, false, 0, 0, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        AvcAudioFormat f;
        ASSERT_EQ(ParseHdmvLpcmHeader(c.bytes.data(), c.bytes.size(), &f), c.parses);
        if (!c.parses)
            continue;
        EXPECT_EQ(f.type, AvcAudioLpcm);
        EXPECT_EQ(f.channels, c.channels);
        EXPECT_EQ(f.sampleRate, c.rate);
        EXPECT_EQ(f.bitsPerSample, c.bits);
        EXPECT_EQ(f.bitRate, int32_t(int64_t(c.bits) * c.channels * c.rate / 1000));
        EXPECT_EQ(IsUsableAudio(f), c.usable);
    }
}
