/*
 * Manages a realloc-grown block whose length and capacity change only after an allocation has
 * succeeded.
 */
#include "writers/ByteBuffer.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace Mpeg4MuxNamespace {

namespace {
constexpr size_t kStep = 65536;
}

ByteBuffer::~ByteBuffer() { std::free(m_data); }

bool ByteBuffer::Reserve(size_t capacity)
{
    if (capacity <= m_capacity)
        return true;
    // Rounds up to whole steps: 65537 becomes 131072. A sum that wraps around ends up below
    // capacity and is refused.
    const size_t rounded = (capacity + kStep - 1) / kStep * kStep;
    if (rounded < capacity)
        return false;
    void* grown = std::realloc(m_data, rounded);
    // A failed realloc leaves the old block valid, so m_data must keep pointing to it.
    if (!grown)
        return false;
    m_data = static_cast<BYTE*>(grown);
    m_capacity = rounded;
    return true;
}

bool ByteBuffer::Append(const BYTE* data, size_t length)
{
    if (length > SIZE_MAX - m_length || !Reserve(m_length + length))
        return false;
    if (length)
        std::memcpy(m_data + m_length, data, length);
    m_length += length;
    return true;
}

} // namespace Mpeg4MuxNamespace
