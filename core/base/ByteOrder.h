#pragma once
// Big-endian field readers for the containers and camera payloads the media core parses.

#include "win32/WinTypes.h"

#include <cstdint>

inline uint16_t ReadBE16(const BYTE* p) { return uint16_t((p[0] << 8) | p[1]); }
inline int16_t ReadSignedBE16(const BYTE* p) { return int16_t(ReadBE16(p)); }
inline uint32_t ReadBE32(const BYTE* p)
{
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}
inline uint64_t ReadBE64(const BYTE* p) { return (uint64_t(ReadBE32(p)) << 32) | ReadBE32(p + 4); }

// A four-character code as read big-endian ("moov" is 0x6D6F6F76).
constexpr uint32_t BigEndianFourCC(const char (&t)[5])
{
    return (uint32_t(uint8_t(t[0])) << 24) | (uint32_t(uint8_t(t[1])) << 16) | (uint32_t(uint8_t(t[2])) << 8) |
           uint32_t(uint8_t(t[3]));
}
