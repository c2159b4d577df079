#pragma once
// The packet layout of a transport stream: 188-byte packets, 192-byte packets with a 4-byte
// prefix, or a size from 188 to 375 found by searching for eleven sync bytes in a row.

#include "win32/WinTypes.h"

#include <cstddef>
#include <cstdint>

struct TsPacketLayout {
    int32_t packetSize = 188;
    int32_t headerSkip = 0;       // bytes before the sync byte inside each packet
    int64_t leadingOffset = 0;    // bytes before the first packet (its prefix included)
    int32_t ChunkSize() const { return packetSize * 256; }
};

// Finds the layout in the first bytes of a stream; false when none fits.
bool ProbeTsPacketLayout(const BYTE* data, size_t size, TsPacketLayout* layout);
