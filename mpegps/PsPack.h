#pragma once
// The packs of a camcorder program stream: 2048-byte packs from offset 0, each with a 14-byte pack
// header, its stuffing, an optional system header and the one PES packet the reader examines.
// Every length read from a pack is checked against the pack and the bytes actually read: a packet
// whose lengths overflow them is passed over.

#include "core/ts/TsPacket.h"   // the PES time stamps, shared with the transport streams
#include "win32/WinTypes.h"

#include <cstdint>

constexpr int32_t kPsPackSize = 2048;
constexpr int32_t kPsBlockSize = 98304;   // 48 packs: every read of the file is one block
constexpr int32_t kPsPacksPerBlock = kPsBlockSize / kPsPackSize;
static_assert(kPsPacksPerBlock * kPsPackSize == kPsBlockSize);

constexpr BYTE kPsVideoStream = 0xE0;
constexpr BYTE kPsMpegAudioStream = 0xC0;
constexpr BYTE kPsPrivateStream1 = 0xBD;
constexpr BYTE kPsPrivateStream2 = 0xBF;
constexpr BYTE kPsSystemHeader = 0xBB;

// Sub-streams of private stream 1.
constexpr BYTE kPsAc3SubStream = 0x80;
constexpr BYTE kPsLpcmSubStream = 0xA0;
constexpr BYTE kPsCameraSubStream = 0xFF;

// The camera record: 0xFF "ARI_DATA" opens the payload, the record starts 161 bytes after the
// sub-stream id and is 247 bytes long.
constexpr int32_t kAriRecordOffset = 161;
constexpr int32_t kAriRecordSize = 247;

// PES header layout (offsets from the packet's 00 00 01).
constexpr int32_t kPesFlagsOffset = 7;          // bits 7..6: PTS_DTS_flags
constexpr int32_t kPesHeaderLengthOffset = 8;
constexpr int32_t kPesPtsOffset = 9;
constexpr int32_t kPesDtsOffset = 14;
constexpr int32_t kPesFixedHeader = 9;

// The PES packet of one pack; offsets are from the start of the pack.
struct PsPesPacket {
    int32_t start = 0;          // the packet's 00 00 01
    BYTE streamId = 0;
    int32_t end = 0;            // one past its last byte
    int32_t ptsDtsFlags = 0;    // 0 for the stream ids without the optional header
    int32_t payload = 0;
    int32_t payloadLength = 0;

    bool HasPts() const { return (ptsDtsFlags & 2) != 0; }
    int32_t Last() const { return end - 1; }
};

// The packet after the pack header, its stuffing and a system header, in the first available
// bytes of the pack (at most kPsPackSize). False when there is none, it does not begin 00 00 01,
// or its header or length runs past the available bytes.
bool FindPesPacket(const BYTE* pack, int32_t available, PsPesPacket* pes);

// True when the packet carries a PTS, given in pts.
bool ReadPesPts(const BYTE* pack, int32_t available, int64_t* pts);
// A camera-record pack: private stream 1 whose payload begins 0xFF "ARI_DATA".
bool IsAriDataPack(const BYTE* pack, int32_t available);
// The 247-byte camera record of a camera-record packet, or null when the packet is too short.
const BYTE* AriRecordOf(const BYTE* pack, const PsPesPacket& pes);

// The first 00 00 01 00 in [from, to] (start offsets, inclusive) of data; -1 when none.
int32_t FindPictureStartCode(const BYTE* data, int32_t from, int32_t to);
// The first start code 00 00 01 code in [from, to]; -1 when none.
int32_t FindStartCode(const BYTE* data, int32_t from, int32_t to, BYTE code);
// The closed_gop bit of the GOP header that follows a sequence header beginning within the first
// 120 bytes of a timed video packet's pack; false without them.
bool FindClosedGop(const BYTE* pack, const PsPesPacket& pes, bool* closed);
// picture_coding_type of the picture whose start code begins at p (six bytes readable).
inline int32_t PictureCodingType(const BYTE* p) { return (p[5] >> 3) & 7; }
