/*
 * Gathers the HDV page's values from the two ends of a transport stream. One pass over the head
 * sorts packets by PID, fills the info and keeps the first program clock; the sequence header
 * supplies the picture only when no camera item was found. The tail is then searched backwards for
 * the last clock, and the difference is the duration. One buffer serves both reads.
 */
#include "propsmap/HdvStreamProbe.h"

#include "core/base/FileHelpers.h"
#include "core/camera/StreamProbe.h"
#include "core/ts/TsPacket.h"
#include "mpegps/PsStreamHeaders.h"
#include "win32/Kernel.h"

#include <algorithm>
#include <memory>
#include <new>
#include <vector>

namespace {

constexpr DWORD kHeadBytes = 1 << 20;

// The camera item's numbers are little-endian, unlike the private packet's frame count, which is
// big-endian.
uint16_t Le16(const BYTE* p) { return uint16_t(p[0] | p[1] << 8); }
uint32_t Le32(const BYTE* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }

bool IsClockPid(uint16_t pid) { return pid == 0x134 || pid == 0xFFF; }

// The 33-bit program clock base of a packet's adaptation field; false when it carries none.
bool ClockOf(const BYTE* p, int64_t* clock)
{
    // The field must hold at least 7 bytes, its flags and the six-byte clock, and have the PCR
    // flag set. The clock's 9-bit extension is dropped.
    if (!(p[3] & 0x20) || p[4] < 7 || !(p[5] & 0x10))
        return false;
    *clock = int64_t(uint32_t(p[6]) << 24 | uint32_t(p[7]) << 16 | uint32_t(p[8]) << 8 | p[9]) << 1 | (p[10] >> 7);
    return true;
}

// Text of at most count characters at the packet offset (shorter at its first zero).
std::string PacketText(const BYTE* p, size_t at, size_t count)
{
    const BYTE* begin = p + at;
    const BYTE* end = std::find(begin, begin + count, BYTE{0});
    return std::string(begin, end);
}

void TakeItem(const BYTE* item, HdvStreamInfo* info)
{
    // The item must have at least 36 readable bytes, since byte 35 is taken.
    info->itemFound = true;
    info->timeZone = item[35];
    info->width = Le16(item + 17) & 0x0FFF;
    info->height = Le16(item + 19) & 0x0FFF;
    const uint32_t picture = Le32(item + 21);
    info->aspectCode = int32_t(picture >> 4 & 0x0F);
    Mpeg2FrameRate(int32_t(picture & 0x0F), &info->rateNum, &info->rateDen);
    const uint16_t source = Le16(item + 14);
    Mpeg2FrameRate(source >> 8 & 0x0F, &info->sourceRateNum, &info->sourceRateDen);
    // Bit 15 clear gives 1, interlaced, and set gives 2, progressive.
    info->frameType = (source >> 15) + 1;
    const uint16_t profile = Le16(item + 27);
    info->profile = profile >> 4 & 7;
    info->level = profile & 0x0F;
}

// The sequence header of a video PES start, searched up to byte 47 of the packet.
void TakeSequenceHeader(const BYTE* p, HdvStreamInfo* info, PsVideoParams* video)
{
    const int32_t payload = TsPayloadOffset(p);
    TsPesHeader pes;
    // A byte of 0xC0 or more means that the PES header carries both PTS and DTS; a start with PTS
    // alone is passed over.
    if (payload < 0 || !ParseTsPesHeader(p, payload, &pes) || p[payload + 7] < 0xC0)
        return;
    for (int32_t at = pes.esOffset; at + 4 <= 48 && at + 4 <= kTsPacketBytes; ++at)
        if (p[at] == 0 && p[at + 1] == 0 && p[at + 2] == 1 && p[at + 3] == 0xB3) {
            PsVideoParams params;
            if (!ParseSequenceHeader(p + at, kTsPacketBytes - at, &params))
                return;
            info->sequenceFound = true;
            // A progressive value of 0 is taken as a missing extension; other values go to
            // frameType unchanged.
            info->extensionFound = params.progressive != 0;
            *video = params;
            return;
        }
}

} // namespace

void Mpeg2FrameRate(int32_t code, uint32_t* num, uint32_t* den)
{
    int32_t n = 0, d = 1, ticks = 0;
    PsFrameRate(code, &n, &d, &ticks);
    *num = uint32_t(n);
    *den = uint32_t(d);
}

int32_t ProbeHdvStream(HANDLE file, const TsPacketLayout& layout, HdvStreamInfo* info)
{
    *info = HdvStreamInfo{};
    std::unique_ptr<BYTE[]> block(new (std::nothrow) BYTE[kHeadBytes]);
    if (!block)
        return HdvProbeNoMemory;
    int32_t result = HdvProbeOk;
    DWORD got = 0;
    // The read's error codes equal the HdvProbe ones, so they are returned as they are.
    if ((result = ReadProbeBlock(file, 0, block.get(), kHeadBytes, &got)) != ProbeBlockRead)
        return result;
    const size_t stride = size_t(layout.packetSize);
    const size_t first = size_t(layout.FirstSync());
    // Only whole strides count: 1048576 bytes of 188-byte packets from offset 0 give 5577.
    const size_t n = got > first ? (got - first) / stride : 0;
    // A layout's last packet may end inside its prefix: what counts is its 188 bytes.
    auto packet = [&](size_t k) { return block.get() + first + k * stride; };

    bool haveFirstClock = false;
    int64_t firstClock = 0;
    PsVideoParams video;
    for (size_t k = 0; k < n; ++k) {
        const BYTE* p = packet(k);
        if (p[0] != 0x47)
            return HdvProbeLostSync;
        const uint16_t pid = TsPid(p);
        if (!haveFirstClock && IsClockPid(pid))
            haveFirstClock = ClockOf(p, &firstClock);
        if (pid == 0x811 && !info->itemFound) {
            if (const BYTE* item = FindHdvPackItem(p))
                TakeItem(item, info);
        } else if (pid == 0xF02 && TsPayloadUnitStart(p)) {
            // The zone is the first data byte of the camera's date pack (0x92, the DV pack 0x62).
            for (size_t at = 17; at + 5 <= size_t(kTsPacketBytes) && p[at] != 0xFF; at += 5)
                if (p[at] == 0x92) {
                    // The camera item writes the zone too; whichever comes last in the head wins.
                    info->timeZone = p[at + 1];
                    break;
                }
        } else if (pid == 0x1FFD && p[3] == 0x10) {
            // Only a packet with payload alone and a continuity counter of 0 gets here.
            info->privateFound = true;
            info->reel = PacketText(p, 72, 39);
            info->startTimecode = PacketText(p, 16, 27);
            info->privateFrames = uint32_t(p[12]) << 24 | uint32_t(p[13]) << 16 | uint32_t(p[14]) << 8 | p[15];
        } else if ((pid == 0x810 || pid == 0x1000) && !info->sequenceFound && TsPayloadUnitStart(p)) {
            TakeSequenceHeader(p, info, &video);
        }
    }
    if (!info->itemFound && info->sequenceFound) {
        info->width = uint32_t(video.width);
        info->height = uint32_t(video.height);
        info->aspectCode = video.aspectCode;
        Mpeg2FrameRate(video.frameRateCode, &info->rateNum, &info->rateDen);
        // Without the extension, profile, level and frame type stay 0.
        if (info->extensionFound) {
            info->profile = video.profile;
            info->level = video.level;
            info->frameType = video.progressive;
        }
    }

    // A stream without a clock is no error: the duration just stays 0.
    if (!haveFirstClock)
        return HdvProbeOk;
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(file, &size))
        return HdvProbeSeekFailed;
    const int64_t packets = (size.QuadPart - int64_t(first)) / int64_t(stride);
    // The tail holds no more packets than the head did, so it fits the buffer, and it starts on
    // the packet grid. With 188-byte packets from offset 0, a file of 10000000 bytes holds 53191;
    // the last 5577 start at 8951432.
    const int64_t tailPackets = std::min<int64_t>(packets, int64_t(n));
    if (tailPackets <= 0)
        return HdvProbeOk;
    const int64_t tailStart = int64_t(first) + (packets - tailPackets) * int64_t(stride);
    const DWORD tailBytes = DWORD(tailPackets * int64_t(stride));
    if ((result = ReadProbeBlock(file, tailStart, block.get(), tailBytes, &got)) != ProbeBlockRead)
        return result;
    for (int64_t k = int64_t(got) / int64_t(stride); k-- > 0;) {
        // The tail was read from a packet's sync position, so first is not added here.
        const BYTE* p = block.get() + size_t(k) * stride;
        int64_t last = 0;
        if (size_t(k) * stride + kTsPacketBytes > got || p[0] != 0x47 || !IsClockPid(TsPid(p)) || !ClockOf(p, &last))
            continue;
        // The 33-bit clock may have wrapped once between the two ends. It counts at 90 kHz, so a
        // difference of 900000 is 10000 ms.
        if (last < firstClock)
            last += kTsTimestampWrap;
        info->durationMs = (last - firstClock) / 90;
        break;
    }
    return HdvProbeOk;
}
