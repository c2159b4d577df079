#pragma once
// Helpers shared by the CVideoFile sources.

#include "win32/Kernel.h"
#include "win32/WinTypes.h"

#include <cstdint>
#include <cstring>

namespace videofile {

constexpr uint32_t FourCC(const char (&s)[5])
{
    return static_cast<uint32_t>(static_cast<BYTE>(s[0])) | static_cast<uint32_t>(static_cast<BYTE>(s[1])) << 8 |
           static_cast<uint32_t>(static_cast<BYTE>(s[2])) << 16 | static_cast<uint32_t>(static_cast<BYTE>(s[3])) << 24;
}

inline uint32_t Le32(const BYTE* p)
{
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}
inline uint16_t Le16(const BYTE* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
inline uint64_t Le64(const BYTE* p) { return static_cast<uint64_t>(Le32(p)) | static_cast<uint64_t>(Le32(p + 4)) << 32; }
inline void PutLe32(BYTE* p, uint32_t v)
{
    p[0] = static_cast<BYTE>(v);
    p[1] = static_cast<BYTE>(v >> 8);
    p[2] = static_cast<BYTE>(v >> 16);
    p[3] = static_cast<BYTE>(v >> 24);
}

// Reads count bytes; false when the system reported an error (*failed set) or fewer arrived.
inline bool ReadExact(HANDLE file, void* buffer, DWORD count, bool* failed = nullptr, DWORD* got = nullptr)
{
    DWORD read = 0;
    const BOOL ok = ReadFile(file, buffer, count, &read, nullptr);
    if (failed)
        *failed = !ok;
    if (got)
        *got = ok ? read : 0;
    return ok && read == count;
}

inline bool WriteExact(HANDLE file, const void* buffer, DWORD count)
{
    DWORD written = 0;
    return WriteFile(file, buffer, count, &written, nullptr) && written == count;
}

inline bool SeekTo(HANDLE file, int64_t offset)
{
    LARGE_INTEGER distance;
    distance.QuadPart = offset;
    return offset >= 0 && SetFilePointerEx(file, distance, nullptr, FILE_BEGIN);
}

inline int64_t Tell(HANDLE file)
{
    LARGE_INTEGER zero, position;
    zero.QuadPart = 0;
    if (!SetFilePointerEx(file, zero, &position, FILE_CURRENT))
        return -1;
    return position.QuadPart;
}

inline int64_t SizeOf(HANDLE file)
{
    LARGE_INTEGER size;
    if (!GetFileSizeEx(file, &size))
        return -1;
    return size.QuadPart;
}

// The raw DV signature over the first 84000 bytes: sequences 0 and 6 of a frame.
bool HasRawDvSignature(const BYTE* b);
// The signature of the first DIF sequence alone (its first 241 bytes).
bool HasDvSequenceSignature(const BYTE* b, BYTE sequence);

// Packet framing of a transport stream at the start of the buffer: the first sync byte and the stride.
bool FindPacketFraming(const BYTE* b, size_t size, size_t& start, size_t& stride);

} // namespace videofile
