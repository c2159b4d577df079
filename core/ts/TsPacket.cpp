/*
 * Locates a packet's payload, parses the PES header there and rewrites its 33-bit timestamps;
 * TsPayloadOffset's result goes straight into ParseTsPesHeader, which rejects -1.
 */
#include "core/ts/TsPacket.h"

int32_t TsPayloadOffset(const BYTE* p)
{
    if (!(p[3] & 0x20))
        return 4;
    // The length byte at index 4 does not count itself: a length of 7 puts the payload at 12, and
    // 183 gives 188, which leaves none.
    const int32_t at = 5 + p[4];
    return at < kTsPacketBytes ? at : -1;
}

bool ParseTsPesHeader(const BYTE* p, int32_t at, TsPesHeader* h)
{
    *h = TsPesHeader{};
    if (at < 0 || at + 9 > kTsPacketBytes || p[at] != 0 || p[at + 1] != 0 || p[at + 2] != 1)
        return false;
    const int32_t headerEnd = at + 9 + p[at + 8];
    if (headerEnd > kTsPacketBytes)
        return false;
    h->esOffset = headerEnd;
    const BYTE flags = p[at + 7];
    if ((flags & 0x80) && at + 14 <= headerEnd) {
        h->hasPts = true;
        h->ptsOffset = at + 9;
        h->pts = ReadPesTimestamp(p + h->ptsOffset);
        if ((flags & 0x40) && at + 19 <= headerEnd) {
            h->hasDts = true;
            h->dtsOffset = at + 14;
            h->dts = ReadPesTimestamp(p + h->dtsOffset);
        }
    }
    return true;
}

void WritePesTimestamp(BYTE* f, int64_t value)
{
    const uint64_t v = uint64_t(value) & uint64_t(kTsTimestampWrap - 1);
    // Bits 32 to 30 land in bits 3 to 1, above the marker.
    f[0] = BYTE((f[0] & 0xF0) | ((v >> 29) & 0x0E) | 1);
    f[1] = BYTE(v >> 22);
    f[2] = BYTE(((v >> 14) & 0xFE) | 1);
    f[3] = BYTE(v >> 7);
    f[4] = BYTE(((v << 1) & 0xFE) | 1);
}
