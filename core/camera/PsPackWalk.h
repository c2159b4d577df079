#pragma once
// The 2048-byte packs of a camcorder's MPEG-2 program stream and the PES packets inside them, walked
// without reading past a pack's end.

#include "win32/WinTypes.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

constexpr size_t kPsPackBytes = 2048;

inline bool IsPsPackStart(const BYTE* p) { return p[0] == 0 && p[1] == 0 && p[2] == 1 && p[3] == 0xBA; }

// The 33-bit base and 9-bit extension of an MPEG-2 pack header's system clock reference, in 27 MHz.
inline int64_t PsPackClock(const BYTE* p)
{
    const int64_t base = (int64_t(p[4] >> 3 & 7) << 30) | (int64_t(p[4] & 3) << 28) | (int64_t(p[5]) << 20) |
                         (int64_t(p[6] >> 3) << 15) | (int64_t(p[6] & 3) << 13) | (int64_t(p[7]) << 5) |
                         (p[8] >> 3);
    const int64_t extension = (int64_t(p[8] & 3) << 7) | (p[9] >> 1);
    return base * 300 + extension;
}

// Calls visit(packetStart, packetEnd) for each PES packet of one pack (the system header passed
// over); true when visit stopped the walk. The pack must start with its pack header.
template <class Visit>
bool WalkPsPack(const BYTE* p, Visit visit)
{
    size_t at = 14 + (p[13] & 7);
    while (at + 6 <= kPsPackBytes) {
        if (p[at] != 0 || p[at + 1] != 0 || p[at + 2] != 1)
            break;
        const size_t length = size_t(p[at + 4] << 8 | p[at + 5]);
        const size_t end = std::min(kPsPackBytes, at + 6 + length);
        if (p[at + 3] != 0xBB && visit(p + at, p + end))
            return true;
        if (length == 0)
            break;
        at += 6 + length;
    }
    return false;
}

// Every whole pack of a buffer; -1 when a pack does not begin with a pack header, 1 when visit
// stopped the walk, 0 at the end.
template <class Visit>
int WalkPsPacks(const BYTE* data, size_t size, Visit visit)
{
    for (size_t pack = 0; pack + kPsPackBytes <= size; pack += kPsPackBytes) {
        const BYTE* p = data + pack;
        if (!IsPsPackStart(p))
            return -1;
        if (WalkPsPack(p, visit))
            return 1;
    }
    return 0;
}

// Where the payload of the PES packet [pes, end) starts: after the MPEG-2 header of a stream that
// has one, right after the length of one that has not (private stream 2, padding); null when the
// header runs past end.
inline const BYTE* PsPesPayload(const BYTE* pes, const BYTE* end)
{
    const BYTE id = pes[3];
    if (id == 0xBE || id == 0xBF)
        return pes + 6 <= end ? pes + 6 : nullptr;
    if (pes + 9 > end)
        return nullptr;
    const BYTE* payload = pes + 9 + pes[8];
    return payload <= end ? payload : nullptr;
}
