#pragma once
// Transport streams just detailed enough for the typing tests.

#include <cstdint>
#include <cstring>
#include <vector>

namespace dvtest {

constexpr size_t kTsProbe = 3145616;

// One 188-byte transport packet; a payload start carries a PES header (with PTS and DTS when
// asked) followed by the given elementary-stream bytes.
inline std::vector<uint8_t> TsPacket(int pid, bool payloadStart, const std::vector<uint8_t>& es = {}, bool ptsDts = true)
{
    std::vector<uint8_t> p(188, 0xFF);
    p[0] = 0x47;
    p[1] = static_cast<uint8_t>((payloadStart ? 0x40 : 0) | (pid >> 8 & 0x1F));
    p[2] = static_cast<uint8_t>(pid);
    p[3] = 0x10;
    if (payloadStart) {
        const uint8_t header[] = {0x00, 0x00, 0x01, 0xE0, 0x00, 0x00, 0x80, static_cast<uint8_t>(ptsDts ? 0xC0 : 0x80),
                                  static_cast<uint8_t>(ptsDts ? 10 : 5)};
        std::memcpy(&p[4], header, sizeof header);
        const size_t at = 4 + 9 + (ptsDts ? 10 : 5);
        if (!es.empty())
            std::memcpy(&p[at], es.data(), es.size());
    }
    return p;
}

// A transport stream of the given packets repeated to fill size bytes, in packets of stride bytes
// (prefix bytes before each 188-byte packet for 192, trailing bytes for 204).
inline std::vector<uint8_t> TsStream(const std::vector<std::vector<uint8_t>>& packets, size_t size, size_t stride = 188)
{
    std::vector<uint8_t> out;
    out.reserve(size + stride);
    const std::vector<uint8_t> filler = TsPacket(0x1FFF, false);
    for (size_t i = 0; out.size() < size; ++i) {
        const auto& p = i < packets.size() ? packets[i] : filler;
        if (stride == 192)
            out.insert(out.end(), 4, 0x00);
        out.insert(out.end(), p.begin(), p.end());
        if (stride > 192)
            out.insert(out.end(), stride - 188, 0x00);
    }
    out.resize(size);
    return out;
}

inline const std::vector<uint8_t> kSequenceHeader{0x00, 0x00, 0x01, 0xB3, 0x5A, 0x04, 0x38};
inline const std::vector<uint8_t> kAccessUnitDelimiter{0x00, 0x00, 0x00, 0x01, 0x09, 0xF0};

inline std::vector<std::vector<uint8_t>> HdvPackets(int videoPid, int auxPid, int audioPid)
{
    return {TsPacket(0x0, false), TsPacket(videoPid, true, kSequenceHeader), TsPacket(auxPid, false),
            TsPacket(audioPid, true, {0xFF, 0xFD})};
}

} // namespace dvtest
