#pragma once
// The packet layout of a transport stream: 188-byte packets, 192-byte packets with a 4-byte
// prefix, or a size from 188 up to a longest size found by searching for eleven sync bytes in a
// row. Every reader of transport streams finds its packets here.

#include "win32/WinTypes.h"

#include <cstddef>
#include <cstdint>

struct TsPacketLayout {
    int32_t packetSize = 188;
    int32_t headerSkip = 0;       // bytes before the sync byte inside each packet
    int64_t leadingOffset = 0;    // bytes before the first packet (its prefix included)
    int32_t ChunkSize() const { return packetSize * 256; }
    // Offset of the first whole packet's sync byte.
    int64_t FirstSync() const { return leadingOffset + headerSkip; }
};

constexpr int32_t kTsLongestPacket = 375;

// Finds the layout in the first bytes of a stream; the search tries sizes up to longestPacket.
// False when none fits.
bool ProbeTsPacketLayout(const BYTE* data, size_t size, TsPacketLayout* layout,
                         int32_t longestPacket = kTsLongestPacket);
