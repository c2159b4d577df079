/*
 * Finds the PES packet inside one program stream pack and the start codes inside its data.
 * FindPesPacket comes first: it checks every length against the pack and yields offsets from the
 * pack's start, and the helpers for time stamps, camera records and GOP headers rely on those
 * offsets. Nothing is copied or kept between calls.
 */
#include "mpegps/PsPack.h"

#include "core/base/StartCodeScan.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr int32_t kPackHeaderSize = 14;

bool IsStartCode(const BYTE* p) { return p[0] == 0 && p[1] == 0 && p[2] == 1; }
int32_t ReadBE16(const BYTE* p) { return (p[0] << 8) | p[1]; }

// Stream ids whose packets have no flag bytes and header-data length.
bool HasOptionalHeader(BYTE id)
{
    switch (id) {
    case 0xBC: case 0xBE: case 0xBF: case 0xF0: case 0xF1: case 0xF2: case 0xF8: case 0xFF:
        return false;
    default:
        return true;
    }
}

} // namespace

bool FindPesPacket(const BYTE* pack, int32_t available, PsPesPacket* pes)
{
    const int32_t size = std::min(available, kPsPackSize);
    if (size < kPackHeaderSize)
        return false;
    // The low three bits of the header's last byte count the stuffing bytes, 0 to 7, that follow
    // it.
    int32_t at = kPackHeaderSize + (pack[13] & 7);
    if (at + 6 > size)
        return false;
    // A system header may stand before the packet; it is stepped over by its own length, and the
    // bounds are tested again before the next start code is read.
    if (IsStartCode(pack + at) && pack[at + 3] == kPsSystemHeader) {
        at += 6 + ReadBE16(pack + at + 4);
        if (at + 6 > size)
            return false;
    }
    if (!IsStartCode(pack + at))
        return false;
    const int32_t length = ReadBE16(pack + at + 4);
    // A length of 0 means the packet runs to the end of the pack. Otherwise a packet at 14 with
    // length 2,000 ends at 14 + 6 + 2,000 = 2,020.
    const int32_t end = length ? at + 6 + length : size;
    if (end > size)
        return false;
    PsPesPacket p;
    p.start = at;
    p.streamId = pack[at + 3];
    p.end = end;
    if (HasOptionalHeader(p.streamId)) {
        if (at + kPesFixedHeader > end)
            return false;
        const int32_t headerData = pack[at + kPesHeaderLengthOffset];
        p.payload = at + kPesFixedHeader + headerData;
        if (p.payload > end)
            return false;
        // Time stamps that do not fit in the header data are not there.
        p.ptsDtsFlags = pack[at + kPesFlagsOffset] >> 6;
        // A PTS takes 5 bytes, a PTS with DTS 10: flags of 3 with 7 bytes of header data keep only
        // the PTS.
        if (headerData < 5)
            p.ptsDtsFlags = 0;
        else if (p.ptsDtsFlags == 3 && headerData < 10)
            p.ptsDtsFlags = 2;
    } else {
        p.payload = at + 6;
    }
    p.payloadLength = end - p.payload;
    *pes = p;
    return true;
}

bool ReadPesPts(const BYTE* pack, int32_t available, int64_t* pts)
{
    PsPesPacket pes;
    if (!FindPesPacket(pack, available, &pes) || !pes.HasPts())
        return false;
    *pts = ReadPesTimestamp(pack + pes.start + kPesPtsOffset);
    return true;
}

// The result points into the caller's pack and lasts only as long as that buffer. The length test
// covers the whole record, so all kAriRecordSize bytes can be read.
const BYTE* AriRecordOf(const BYTE* pack, const PsPesPacket& pes)
{
    if (pes.streamId != kPsPrivateStream1 || pes.payloadLength < kAriRecordOffset + kAriRecordSize)
        return nullptr;
    const BYTE* sub = pack + pes.payload;
    if (sub[0] != kPsCameraSubStream || std::memcmp(sub + 1, "ARI_DATA", 8) != 0)
        return nullptr;
    return sub + kAriRecordOffset;
}

bool IsAriDataPack(const BYTE* pack, int32_t available)
{
    PsPesPacket pes;
    return FindPesPacket(pack, available, &pes) && AriRecordOf(pack, pes) != nullptr;
}

int32_t FindStartCode(const BYTE* data, int32_t from, int32_t to, BYTE code)
{
    // Happens with packets too short to hold a code, where the caller's end bound falls before its
    // start.
    if (to < from)
        return -1;
    // A code at `to` is the last one looked at; its fourth byte is read as before, at to + 3.
    const BYTE* const end = data + to + 3;
    // The search resumes one byte after a prefix with another code, so no later code is missed.
    for (const BYTE* p = FindStartCodePrefix(data + from, end); p; p = FindStartCodePrefix(p + 1, end))
        if (p[3] == code)
            return int32_t(p - data);
    return -1;
}

bool FindClosedGop(const BYTE* pack, const PsPesPacket& pes, bool* closed)
{
    if (!pes.HasPts())
        return false;
    // Counted from the pack's start, not the payload's.
    const int32_t sequence = FindStartCode(pack, 0, std::min(120, pes.end - 4), 0xB3);
    if (sequence < 0)
        return false;
    // Stopping 8 bytes before the end keeps the code and the four bytes after it in the packet;
    // the closed flag is in the last of these.
    const int32_t gop = FindStartCode(pack, sequence + 4, pes.end - 8, 0xB8);
    if (gop < 0)
        return false;
    *closed = (pack[gop + 4 + 3] & 0x40) != 0;
    return true;
}

int32_t FindPictureStartCode(const BYTE* data, int32_t from, int32_t to)
{
    return FindStartCode(data, from, to, 0x00);
}
