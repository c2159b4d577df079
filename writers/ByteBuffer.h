#pragma once
// A growable byte buffer that reports a failed allocation instead of throwing; it grows in steps
// of 64 KiB.

#include "win32/WinTypes.h"

#include <cstddef>

namespace Mpeg4MuxNamespace {

class ByteBuffer {
public:
    ByteBuffer() = default;
    ~ByteBuffer();
    ByteBuffer(const ByteBuffer&) = delete;
    ByteBuffer& operator=(const ByteBuffer&) = delete;

    // false when the memory cannot be had; the buffer is then unchanged.
    bool Append(const BYTE* data, size_t length);
    // Room for at least capacity bytes (length unchanged).
    bool Reserve(size_t capacity);
    void Clear() { m_length = 0; }
    void SetLength(size_t length) { m_length = length <= m_capacity ? length : m_capacity; }

    BYTE* Data() { return m_data; }
    const BYTE* Data() const { return m_data; }
    size_t Length() const { return m_length; }
    size_t Capacity() const { return m_capacity; }

private:
    BYTE* m_data = nullptr;
    size_t m_length = 0;
    size_t m_capacity = 0;
};

} // namespace Mpeg4MuxNamespace
