#pragma once
// H.264 NAL units in start-code form: finding the start codes of a byte stream, reading a unit's
// bits (over the media core's NAL bit reader) and the sequence-parameter-set fields that the
// 'avcC' record needs.

#include "core/camera/H264Parser.h"

#include <cstddef>
#include <cstdint>

namespace Mpeg4MuxNamespace {

// Where FindStartCode found 00 00 01: the offset of the zero run in front of it (the end of the
// unit before) and the offset of the first byte after it.
struct StartCode {
    size_t zeroRunStart = 0;
    size_t payload = 0;
};

// The first 00 00 01 at or after from that has at least one byte after it; the zero run does not
// reach back before from.
bool FindStartCode(const BYTE* data, size_t size, size_t from, StartCode& found);

class NALUnit {
public:
    // The unit's bytes from its header byte; emulation-prevention bytes are passed over as read.
    NALUnit(const BYTE* payload, size_t size);

    int Type() const { return m_size ? (m_payload[0] & 0x1F) : -1; }
    const BYTE* Payload() const { return m_payload; }
    size_t Size() const { return m_size; }

    int ReadBit() { return m_reader.ReadBit(); }
    uint32_t ReadBits(int count) { return m_reader.ReadBits(count); }
    uint32_t ReadUE() { return m_reader.ReadUE(); }
    void Skip(int64_t count) { m_reader.SkipBits(count); }
    bool AtEnd() const { return m_reader.BitsLeft() <= 0; }

private:
    const BYTE* m_payload;
    size_t m_size;
    CNalBitReader m_reader;
};

struct SpsInfo {
    int profile = 0;
    int constraintFlags = 0;
    int level = 0;
    uint32_t frameNumBits = 0;
    int32_t width = 0;
    int32_t height = 0;
    bool frameMbsOnly = true;
    int32_t cropLeft = 0, cropRight = 0, cropTop = 0, cropBottom = 0;  // right and bottom as edges
};

// false for a unit that is not an SPS, one the media core's parser refuses, a picture wider or
// higher (per field) than 2000, or crop offsets larger than the picture; profile, constraint byte
// and level are kept as far as they were read.
bool ParseSps(const NALUnit& unit, SpsInfo& info);

} // namespace Mpeg4MuxNamespace
