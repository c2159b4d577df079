/*
 * Decodes the leading bytes of an audio frame into one format record. The AC-3 reader takes the
 * rates from fixed bytes, then walks the bits behind them, where the position of the LFE flag
 * depends on the channel mode. The two LPCM readers share one field decoder and differ only in
 * what they accept. The caller's record is written only on success.
 */
#include "core/camera/AudioFrameHeader.h"

#include <array>

namespace {

// A/52 frame size code table: the bit rate and the 16-bit words of a frame at 48 kHz and 32 kHz
// follow from the bit rate; 44.1 kHz has its own column (one word more for odd codes).
constexpr std::array<int32_t, 19> kAc3KilobitsPerSecond{32,  40,  48,  56,  64,  80,  96,  112, 128, 160,
                                                        192, 224, 256, 320, 384, 448, 512, 576, 640};
// These are rounded down: a frame of 1536 samples at 32 kbit/s comes to 69.66 words, so the even
// code has 69 and the odd one 70.
constexpr std::array<int32_t, 19> kAc3Words44k{69,  87,  104, 121, 139, 174, 208, 243,  278, 348,
                                               417, 487, 557, 696, 835, 975, 1114, 1253, 1393};
constexpr std::array<int32_t, 8> kAc3FullChannels{2, 1, 2, 3, 3, 4, 4, 5};
constexpr std::array<const char*, 8> kAc3Layouts{"Ch1, Ch2",   "C",          "L, R",         "L, C, R",
                                                 "L, R, S",    "L, C, R, S", "L, R, SL, SR", "L, C, R, SL, SR"};

static_assert(kAc3KilobitsPerSecond[12] * 2 * 2 == 1024, "256 kbit/s at 48 kHz: 512 words");

// Reads bits from the highest of each byte down. Running past the end sets a flag that stays set,
// so a caller can do several reads and check once.
class Bits {
public:
    Bits(const BYTE* p, size_t size, size_t bitOffset) : m_p(p), m_size(size), m_bit(bitOffset) {}
    int Read(int count)
    {
        int v = 0;
        for (int i = 0; i < count; ++i, ++m_bit) {
            if (m_bit / 8 >= m_size) {
                m_overrun = true;
                return 0;
            }
            v = v << 1 | ((m_p[m_bit / 8] >> (7 - m_bit % 8)) & 1);
        }
        return v;
    }
    bool Overrun() const { return m_overrun; }

private:
    const BYTE* m_p;
    size_t m_size;
    size_t m_bit;
    bool m_overrun = false;
};

} // namespace

int32_t Ac3FullChannels(int acmod) { return acmod >= 0 && acmod < 8 ? kAc3FullChannels[size_t(acmod)] : 0; }

const char* Ac3ChannelLayout(int acmod) { return acmod >= 0 && acmod < 8 ? kAc3Layouts[size_t(acmod)] : ""; }

bool ParseAc3Header(const BYTE* es, size_t size, AudioFrameFormat* f)
{
    // Seven bytes suffice: the longest case, acmod 5 or 7, uses 3 + 2 + 2 + 1 bits, exactly the
    // whole of byte 6.
    if (!es || size < 7 || es[0] != 0x0B || es[1] != 0x77)
        return false;
    const int fscod = es[4] >> 6;
    const int frmsizecod = es[4] & 0x3F;
    // Two neighbouring codes share a bit rate. Codes from 38 up fall outside the table and leave
    // bit rate and frame size at 0, though the parse goes on.
    const size_t index = size_t(frmsizecod / 2);
    AudioFrameFormat out;
    out.type = 3;
    out.sampleRate = fscod == 0 ? 48000 : fscod == 1 ? 44100 : fscod == 2 ? 32000 : 0;
    if (index < kAc3KilobitsPerSecond.size()) {
        out.bitRate = kAc3KilobitsPerSecond[index];
        // For index 12, 256 kbit/s, this gives 512 words at 48 kHz, 557 or 558 at 44.1 kHz and 768
        // at 32 kHz.
        const int32_t words = fscod == 0   ? out.bitRate * 2
                              : fscod == 1 ? kAc3Words44k[index] + (frmsizecod & 1)
                              : fscod == 2 ? out.bitRate * 3
                                           : 0;
        out.ac3FrameBytes = words * 2;
    }
    Bits b(es, size, 6 * 8);
    const int acmod = b.Read(3);
    // The mix fields exist only in some modes. Each one present must be skipped, or the LFE flag
    // is read from the wrong bit.
    if ((acmod & 1) && acmod != 1)
        b.Read(2);  // cmixlev
    if (acmod & 4)
        b.Read(2);  // surmixlev
    if (acmod == 2)
        b.Read(2);  // dsurmod
    const int lfeon = b.Read(1);
    if (b.Overrun())
        return false;
    out.channels = Ac3FullChannels(acmod) + lfeon;
    out.layout = Ac3ChannelLayout(acmod);
    if (lfeon)
        out.layout += ", LFE";
    *f = out;
    return true;
}

namespace {

// Needs four readable bytes, which both callers check. Codes without a meaning here become 0.
AudioFrameFormat HdmvLpcmFields(const BYTE* es)
{
    // Channel assignment 4 is L, C, R: three channels.
    static constexpr int32_t kChannels[16] = {0, 1, 0, 2, 3, 3, 4, 4, 5, 6, 7, 8, 0, 0, 0, 0};
    AudioFrameFormat out;
    out.type = 5;
    out.channels = kChannels[es[2] >> 4];
    const int freq = es[2] & 0x0F;
    out.sampleRate = freq == 1 ? 48000 : freq == 4 ? 96000 : freq == 5 ? 192000 : 0;
    const int bits = es[3] >> 6;
    out.bitsPerSample = bits == 1 ? 16 : bits == 2 ? 20 : bits == 3 ? 24 : 0;
    out.bitRate = int32_t(int64_t(out.bitsPerSample) * out.channels * out.sampleRate / 1000);
    return out;
}

} // namespace

bool ParseHdmvLpcmFrame(const BYTE* es, size_t size, AudioFrameFormat* f)
{
    if (!es || size < 4)
        return false;
    const AudioFrameFormat out = HdmvLpcmFields(es);
    // An odd channel count is stored with a padding channel, and 20-bit samples take 3 bytes like
    // 24-bit ones. Stereo at 16 bits and 48 kHz gives 240 * 2 * 2 = 960 bytes.
    const int64_t stored = (out.channels + 1) / 2 * 2;
    const int64_t bytes = int64_t(out.sampleRate) / 200 * stored * (out.bitsPerSample == 16 ? 2 : 3);
    // The zero tests are needed because unknown codes make the computed size 0, which a size field
    // of 0 would match.
    if (out.channels == 0 || out.sampleRate == 0 || out.bitsPerSample == 0 || (es[0] << 8 | es[1]) != bytes)
        return false;
    *f = out;
    return true;
}

bool ParseHdmvLpcmHeader(const BYTE* es, size_t size, AudioFrameFormat* f)
{
    if (!es || size < 4 || es[0] != 0x03 || es[1] != 0xC0)
        return false;
    *f = HdmvLpcmFields(es);
    return true;
}
