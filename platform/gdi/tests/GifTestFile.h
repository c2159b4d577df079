/*
 * Assembles a whole GIF in a string, block by block in stream order, and can put such a string on
 * disk unchanged. Indices are expected to lie within the palette, which may hold at most 256
 * colours.
 */
#pragma once
// Writes small GIF files for tests: a global palette, an optional graphic control extension with a
// transparent index, optional other extensions before it, and one picture. The LZW data restarts
// its table often so every code keeps the smallest width.

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

namespace giftest {

struct Rgb {
    uint8_t r, g, b;
};

inline std::string MakeGif(int width, int height, std::vector<Rgb> palette, const std::vector<uint8_t>& indices,
                           int transparentIndex, bool commentFirst = false, bool withControl = true)
{
    // The table size must be a power of two, so 5 colours give 3 bits and black fills the table up
    // to 8.
    int bits = 1;
    while ((1 << bits) < int(palette.size()))
        ++bits;
    palette.resize(size_t(1) << bits, Rgb{0, 0, 0});
    std::string g = "GIF89a";
    auto u16 = [&](int v) {
        g += char(v & 0xFF);
        g += char((v >> 8) & 0xFF);
    };
    u16(width);
    u16(height);
    g += char(0x80 | ((bits - 1) << 4) | (bits - 1));
    g += char(0);
    g += char(0);
    for (const Rgb& c : palette) {
        g += char(c.r);
        g += char(c.g);
        g += char(c.b);
    }
    if (commentFirst) {
        const std::string text = "made for a test";
        g += "\x21\xFE";
        g += char(text.size());
        g += text;
        g += char(0);
    }
    if (withControl) {
        g += "\x21\xF9\x04";
        g += char(transparentIndex >= 0 ? 1 : 0);
        g += char(0);
        g += char(0);
        g += char(transparentIndex >= 0 ? transparentIndex : 0);
        g += char(0);
    }
    g += char(0x2C);
    u16(0);
    u16(0);
    u16(width);
    u16(height);
    g += char(0);
    const int minCode = std::max(2, bits);
    g += char(minCode);
    const int clear = 1 << minCode, eoi = clear + 1, codeBits = minCode + 1;
    std::vector<uint8_t> data;
    uint32_t acc = 0;
    int accBits = 0;
    // Codes are packed lowest bit first and may straddle bytes; fewer than 8 bits stay in acc
    // between calls.
    auto put = [&](int code) {
        acc |= uint32_t(code) << accBits;
        accBits += codeBits;
        while (accBits >= 8) {
            data.push_back(uint8_t(acc & 0xFF));
            acc >>= 8;
            accBits -= 8;
        }
    };
    // With minCode 3 a run is 5 indices: the decoder adds at most entries 10 to 13 before the next
    // clear, short of 16, where codes would grow to 5 bits.
    const int run = std::max(1, (1 << minCode) - 3);
    for (size_t i = 0; i < indices.size(); ++i) {
        if (i % size_t(run) == 0)
            put(clear);
        put(indices[i]);
    }
    put(eoi);
    if (accBits > 0)
        data.push_back(uint8_t(acc & 0xFF));
    // A length byte caps each sub-block at 255 bytes, and a zero length ends the chain.
    for (size_t i = 0; i < data.size(); i += 255) {
        const size_t n = std::min<size_t>(255, data.size() - i);
        g += char(n);
        g.append(reinterpret_cast<const char*>(data.data() + i), n);
    }
    g += char(0);
    g += char(0x3B);
    return g;
}

// Binary mode keeps Windows from expanding 0x0A bytes into line-end pairs.
inline void WriteFile(const std::string& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
}

} // namespace giftest
