#pragma once
// Writes fields of any bit width, most significant bit first, into a fixed buffer; the codec
// configuration records of the sample entries are built with it.

#include "win32/WinTypes.h"

#include <array>
#include <cstddef>
#include <cstdint>

namespace Mpeg4MuxNamespace {

class BitWriter {
public:
    static constexpr size_t kCapacityBits = 2048;

    // Stores bits count-1..0 of value; a field that does not fit is not written.
    void Write(uint64_t value, int count);

    size_t BitPosition() const { return m_position; }
    // Whole bytes touched so far (a partly written last byte counts).
    size_t ByteLength() const { return (m_position + 7) / 8; }
    const BYTE* Data() const { return m_buffer.data(); }

private:
    std::array<BYTE, kCapacityBits / 8> m_buffer{};
    size_t m_position = 0;
};

} // namespace Mpeg4MuxNamespace
