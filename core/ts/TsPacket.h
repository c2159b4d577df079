#pragma once
// Reading 188-byte transport packets and the PES headers they start: PID, payload start, where
// the payload begins, the PTS and DTS fields. Every offset is checked against the packet's end, so
// a damaged packet is reported instead of read past.

#include "win32/WinTypes.h"

#include <cstdint>

constexpr int32_t kTsPacketBytes = 188;
constexpr int32_t kTsChunkPackets = 256;      // packets read at a time
constexpr int64_t kTsTimestampWrap = int64_t(1) << 33;

inline uint16_t TsPid(const BYTE* packet) { return uint16_t(((packet[1] & 0x1F) << 8) | packet[2]); }
inline bool TsPayloadUnitStart(const BYTE* packet) { return (packet[1] & 0x40) != 0; }

// Offset of the payload in the packet, after the header and the adaptation field; -1 when the
// adaptation field leaves no payload.
int32_t TsPayloadOffset(const BYTE* packet);

// The PES header that starts at payload offset at of a packet (188 bytes from its sync byte).
struct TsPesHeader {
    int32_t esOffset = 0;     // first byte of the elementary stream, from the packet start
    bool hasPts = false, hasDts = false;
    int32_t ptsOffset = 0, dtsOffset = 0;   // the 5-byte fields, from the packet start
    int64_t pts = 0, dts = 0;
};
// False when the payload is no PES start (00 00 01) or the header claims more bytes than the
// packet holds; a timestamp the flags announce but the header has no room for is not present.
bool ParseTsPesHeader(const BYTE* packet, int32_t payloadOffset, TsPesHeader* header);

// The 33-bit value of a PTS or DTS field.
inline int64_t ReadPesTimestamp(const BYTE* f)
{
    return (int64_t(f[0] >> 1 & 7) << 30) | (int64_t(f[1]) << 22) | (int64_t(f[2] >> 1) << 15) |
           (int64_t(f[3]) << 7) | (f[4] >> 1);
}
// The timestamp moved by whole 2^33 periods to lie nearest to near (so that the wrap of the 33-bit
// clock is no jump).
inline int64_t UnwrapTimestamp(int64_t raw, int64_t near)
{
    const int64_t x = near - raw + kTsTimestampWrap / 2;
    int64_t periods = x / kTsTimestampWrap;
    if (x % kTsTimestampWrap != 0 && x < 0)
        --periods;
    return raw + periods * kTsTimestampWrap;
}

// Writes the value modulo 2^33, keeping the field's four prefix bits and its marker bits.
void WritePesTimestamp(BYTE* field, int64_t value);
