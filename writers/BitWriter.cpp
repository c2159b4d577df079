/*
 * Packs values bit by bit, clearing as well as setting bits, and advances the position as it goes.
 */
#include "writers/BitWriter.h"

namespace Mpeg4MuxNamespace {

void BitWriter::Write(uint64_t value, int count)
{
    if (count <= 0 || count > 64 || m_position + size_t(count) > kCapacityBits)
        return;
    // At position 0, value 5 in 3 bits gives 0xA0.
    for (int i = count - 1; i >= 0; --i) {
        const BYTE mask = BYTE(0x80 >> (m_position & 7));
        if ((value >> i) & 1)
            m_buffer[m_position >> 3] |= mask;
        else
            m_buffer[m_position >> 3] &= BYTE(~mask);
        ++m_position;
    }
}

} // namespace Mpeg4MuxNamespace
