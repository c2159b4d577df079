/*
 * Reads the picture format, camera, time zone, duration and audio format of an MPEG-2 program
 * stream from its packs. ProbePsStream takes one head block for the first sequence header, time
 * stamps and camera packets, then reuses the same buffer to search backwards from the end, so the
 * head values must be taken before the tail is read. Duration comes from video time stamps, else
 * from GOP time codes, else from pack clocks. ProbePsAudio makes its own forward pass and stops at
 * the first audio packet it can decide on. PsDisplayAspectText works from the filled PsStreamInfo
 * alone.
 */
#include "propsmap/PsStreamProbe.h"

#include "core/base/FileHelpers.h"
#include "core/camera/AudioFrameHeader.h"
#include "core/camera/PsPackWalk.h"
#include "core/camera/StreamProbe.h"
#include "core/text/Printf.h"
#include "mpegps/PsStreamHeaders.h"
#include "propsmap/PropertyTexts.h"
#include "win32/Kernel.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <numeric>

namespace {

constexpr DWORD kBlockBytes = 0x300000;        // 1,536 packs
// Up to 256 blocks of 3 MiB, 768 MiB in all, are searched back from the end.
constexpr int kTailBlocks = 256;
constexpr DWORD kAudioBlockBytes = 1 << 20;
constexpr int kAudioBlocks = 50;
constexpr int64_t kClockWrap = (int64_t(1) << 33) * 300;   // the 27 MHz clock wraps with its 33-bit base

uint32_t Be32(const BYTE* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }

bool StartCode(const BYTE* p, BYTE code) { return p[0] == 0 && p[1] == 0 && p[2] == 1 && p[3] == code; }

// The sequence header in the first 48 payload bytes of a time-stamped video packet of the pack.
const BYTE* SequenceHeaderIn(const BYTE* pack, const BYTE** packetEnd)
{
    const BYTE* found = nullptr;
    WalkPsPack(pack, [&](const BYTE* pes, const BYTE* end) {
        // The top two bits of byte 7 say which time stamps are present; a value from 0x40 up has
        // at least one set.
        if (pes[3] != 0xE0 || pes + 8 > end || pes[7] < 0x40)
            return false;
        const BYTE* payload = PsPesPayload(pes, end);
        if (!payload)
            return false;
        for (const BYTE* at = payload; at + 4 <= end && at < payload + 48; ++at)
            if (StartCode(at, 0xB3)) {
                found = at;
                *packetEnd = pack + kPsPackBytes;
                return true;
            }
        // Even without a header in it, the first stamped packet ends the walk, so later packets of
        // the pack are not searched.
        return true;
    });
    return found;
}

// Whether the pack holds a time-stamped video packet.
bool HasStampedVideo(const BYTE* pack)
{
    return WalkPsPack(pack, [](const BYTE* pes, const BYTE* end) { return pes[3] == 0xE0 && pes + 8 <= end && pes[7] >= 0x40; });
}

// The presentation time stamp (90 kHz) of the pack's first time-stamped video packet.
bool VideoPts(const BYTE* pack, int64_t* pts)
{
    bool found = false;
    WalkPsPack(pack, [&](const BYTE* pes, const BYTE* end) {
        // Bit 0x80 flags a presentation stamp, whose five bytes end at offset 14.
        if (pes[3] != 0xE0 || pes + 14 > end || !(pes[7] & 0x80))
            return false;
        // The 33 bits lie in five bytes as 3, 8, 7, 8 and 7, with marker bits between. Bytes 21 00
        // 05 BF 21 give (2 << 15) + (191 << 7) + 16 = 90,000, one second.
        const BYTE* t = pes + 9;
        *pts = int64_t(t[0] >> 1 & 7) << 30 | int64_t(t[1]) << 22 | int64_t(t[2] >> 1) << 15 | int64_t(t[3]) << 7 |
               int64_t(t[4] >> 1);
        found = true;
        return true;
    });
    return found;
}

// The earliest and the latest video time stamp of the packs of a block.
void PtsRange(const BYTE* block, size_t packs, int64_t* earliest, int64_t* latest)
{
    // Callers start both values at -1, meaning none yet. Minimum and maximum are needed because
    // pictures are stored in decoding order, so their stamps need not rise from pack to pack.
    for (size_t k = 0; k < packs; ++k) {
        int64_t pts = 0;
        if (!VideoPts(block + k * kPsPackBytes, &pts))
            continue;
        *earliest = *earliest < 0 ? pts : std::min(*earliest, pts);
        *latest = std::max(*latest, pts);
    }
}

// The GOP time code right after the sequence header and its extensions (zero bytes passed over);
// 0 when another start code follows.
uint32_t GopAfter(const BYTE* at, const BYTE* end)
{
    // Stops at the next 00 00 01 prefix, at a nonzero byte, or when fewer than four bytes are
    // left.
    while (at + 4 <= end && at[0] == 0 && !(at[1] == 0 && at[2] == 1))
        ++at;
    return at + 8 <= end && StartCode(at, 0xB8) ? Be32(at + 4) : 0;
}

// Hours are 5 bits, minutes and seconds 6 each: 01:02:03 gives 3600 + 120 + 3 = 3723.
int64_t GopSeconds(uint32_t w) { return (w >> 13 & 0x3F) + 60 * (w >> 20 & 0x3F) + 3600 * (w >> 26 & 0x1F); }
int64_t GopPictures(uint32_t w) { return w >> 7 & 0x3E; }

// The camera's name and zone of one pack's packets; true once both were seen.
struct CameraWalk {
    // Each is set at the first record of its kind, even when that yields no name or zone, so later
    // ones are ignored.
    bool makerSeen = false, zoneSeen = false;
    std::string* camera;
    int32_t* zone;

    void Pack(const BYTE* pack)
    {
        WalkPsPack(pack, [&](const BYTE* pes, const BYTE* end) {
            const BYTE* payload = PsPesPayload(pes, end);
            if (!payload || payload >= end)
                return false;
            const size_t length = size_t(end - payload);
            if (pes[3] == 0xBD && payload[0] == 0xFF && length >= 9) {
                if (!makerSeen && std::memcmp(payload + 1, "MVI_DATA", 8) == 0) {
                    makerSeen = true;
                    Names(payload, length);
                } else if (!zoneSeen && std::memcmp(payload + 1, "ARI_DATA", 8) == 0 && length > 162) {
                    // The low 4 bits of byte 161 and all of byte 162 form the zone: A1 2C gives
                    // 0x12C.
                    zoneSeen = true;
                    // FF FF: the camera knows no zone.
                    if (payload[161] != 0xFF || payload[162] != 0xFF)
                        *zone = (payload[161] & 0x0F) << 8 | payload[162];
                }
            } else if (pes[3] == 0xBF && payload[0] == 0x50 && camera->empty() && length >= 60 && payload[28] != 0 &&
                       payload[28] != ' ') {
                // This name is taken only while none is known, and a later MVI_DATA name replaces
                // it. The 60 bytes required above cover offset 28 plus the 32 searched.
                const BYTE* text = payload + 28;
                *camera = std::string(text, std::find_if(text, text + 32, [](BYTE c) { return c == ' ' || c == 0; }));
            }
            return makerSeen && zoneSeen;
        });
    }

    // The maker text at payload byte 13 and the model after its zero, each ended within 32 bytes.
    void Names(const BYTE* payload, size_t length)
    {
        if (length <= 13)
            return;
        const BYTE* maker = payload + 13;
        const BYTE* makerLimit = std::min(maker + 32, payload + length);
        const BYTE* makerEnd = std::find(maker, makerLimit, BYTE{0});
        // Without its closing zero the maker is dropped, and the name stays as it was.
        if (makerEnd == makerLimit)
            return;
        *camera = std::string(maker, makerEnd);
        // When the maker's zero is the last payload byte, model equals limit, the search is empty
        // and the maker stands alone.
        const BYTE* model = makerEnd + 1;
        const BYTE* limit = std::min(model + 32, payload + length);
        const BYTE* modelEnd = std::find(model, limit, BYTE{0});
        if (modelEnd != limit)
            *camera += " " + std::string(model, modelEnd);
    }
};

} // namespace

int32_t ProbePsStream(HANDLE file, PsStreamInfo* info)
{
    *info = PsStreamInfo{};
    std::unique_ptr<BYTE[]> block(new (std::nothrow) BYTE[kBlockBytes]);
    if (!block)
        return PsProbeNoMemory;
    int32_t result = PsProbeOk;
    DWORD got = 0;
    if ((result = ReadProbeBlock(file, 0, block.get(), kBlockBytes, &got)) != ProbeBlockRead)
        return result;
    const size_t packs = got / kPsPackBytes;
    if (packs == 0)
        return PsProbeReadFailed;
    for (size_t k = 0; k < packs; ++k)
        if (!IsPsPackStart(block.get() + k * kPsPackBytes))
            return PsProbeNoPackHeader;
    const int64_t firstClock = PsPackClock(block.get());
    int64_t firstPts = -1, headLast = -1;
    PtsRange(block.get(), packs, &firstPts, &headLast);

    uint32_t firstGop = 0;
    for (size_t k = 0; k < packs; ++k) {
        const BYTE* end = nullptr;
        const BYTE* header = SequenceHeaderIn(block.get() + k * kPsPackBytes, &end);
        if (!header)
            continue;
        PsVideoParams video;
        if (ParseSequenceHeader(header, int32_t(end - header), &video)) {
            info->width = video.width;
            info->height = video.height;
            info->aspectCode = video.aspectCode;
            info->displayWidth = video.displayWidth;
            info->displayHeight = video.displayHeight;
            info->profile = video.profile;
            info->level = video.level;
            info->frameType = video.progressive;
            int32_t num = 0, den = 1, ticks = 0;
            PsFrameRate(video.frameRateCode, &num, &den, &ticks);
            info->rateNum = uint32_t(num);
            info->rateDen = uint32_t(den);
            firstGop = GopAfter(header + video.header.size(), end);
        }
        // Only the first header counts, even when it could not be parsed; the rate then stays 0
        // and the duration falls to the pack clocks.
        break;
    }

    CameraWalk camera{false, false, &info->camera, &info->timeZone};
    for (size_t k = 0; k < packs && !(camera.makerSeen && camera.zoneSeen); ++k)
        camera.Pack(block.get() + k * kPsPackBytes);

    LARGE_INTEGER size{};
    if (!GetFileSizeEx(file, &size))
        return PsProbeSeekFailed;
    const int64_t filePacks = size.QuadPart / int64_t(kPsPackBytes);
    // Counting whole packs back from the end keeps the read on a pack boundary: a file of 2,000
    // packs starts at 2,000 - 1,536 = 464, one shorter than a block at 0.
    int64_t start = std::max<int64_t>(0, filePacks - int64_t(kBlockBytes / kPsPackBytes)) * int64_t(kPsPackBytes);
    int64_t lastClock = 0, lastPts = -1;
    uint32_t lastGop = 0;
    int64_t counted = 0;
    bool found = false;
    for (int b = 0; b < kTailBlocks && !found; ++b) {
        if ((result = ReadProbeBlock(file, start, block.get(), kBlockBytes, &got)) != ProbeBlockRead)
            return result;
        const size_t n = got / kPsPackBytes;
        if (n == 0)
            break;
        // Only the block at the file's end gives the last clock and stamp; earlier blocks are read
        // just for the last sequence header.
        if (b == 0) {
            lastClock = PsPackClock(block.get() + (n - 1) * kPsPackBytes);
            int64_t tailFirst = -1;
            PtsRange(block.get(), n, &tailFirst, &lastPts);
        }
        for (size_t k = n; k-- > 0 && !found;) {
            const BYTE* pack = block.get() + k * kPsPackBytes;
            if (!IsPsPackStart(pack))
                return PsProbeNoPackHeader;
            if (!HasStampedVideo(pack))
                continue;
            // Counts stamped video packs from the end back to and including the one with the last
            // sequence header; the GOP fallback adds them as the pictures after that time code.
            ++counted;
            const BYTE* end = nullptr;
            if (const BYTE* header = SequenceHeaderIn(pack, &end)) {
                found = true;
                PsVideoParams video;
                if (ParseSequenceHeader(header, int32_t(end - header), &video))
                    lastGop = GopAfter(header + video.header.size(), end);
            }
        }
        if (start == 0)
            break;
        start = std::max<int64_t>(0, start - int64_t(kBlockBytes));
    }
    int64_t duration = 0;
    // A last stamp below the first means the 33-bit count wrapped, so 2^33 is added: first
    // 8,589,844,592 and last 90,000 give 180,000 ticks, two seconds.
    if (firstPts >= 0 && lastPts >= 0 && info->rateNum != 0) {
        // The span of the pictures' own time stamps and the last picture's duration, as other readers
        // give it; the time codes of the GOP headers count pictures only roughly and may not run at all.
        const int64_t span = lastPts >= firstPts ? lastPts - firstPts : lastPts + (int64_t(1) << 33) - firstPts;
        // A span of a day or more is left to the fallbacks. Otherwise 90 ticks make a millisecond:
        // 900,000 ticks at 30000/1001 give 10,000 + 33 = 10,033 ms.
        if (span < int64_t(90000) * 3600 * 24)
            duration = span / 90 + int64_t(info->rateDen) * 1000 / int64_t(info->rateNum);
    }
    if (duration <= 0 && info->rateNum != 0) {
        // A picture lasts frame / rateNum milliseconds. Multiplying first keeps the fractions: 12
        // pictures at 30000/1001 are 12 * 1,001,000 / 30,000 = 400 ms, not 12 * 33.
        const int64_t frame = int64_t(info->rateDen) * 1000;
        duration = 1000 * (GopSeconds(lastGop) - GopSeconds(firstGop)) +
                   (GopPictures(lastGop) + counted) * frame / int64_t(info->rateNum) -
                   GopPictures(firstGop) * frame / int64_t(info->rateNum);
    }
    if (duration <= 0) {
        if (lastClock < firstClock)
            lastClock += kClockWrap;
        duration = (lastClock - firstClock) / 27000;
    }
    info->durationMs = duration;
    return PsProbeOk;
}

bool ProbePsAudio(HANDLE file, PsAudioInfo* info)
{
    *info = PsAudioInfo{};
    std::unique_ptr<BYTE[]> block(new (std::nothrow) BYTE[kAudioBlockBytes]);
    if (!block || SeekFile(file, FILE_BEGIN, 0, 0) < 0)
        return false;
    for (int b = 0; b < kAudioBlocks; ++b) {
        const DWORD got = ReadFileBytes(file, block.get(), kAudioBlockBytes);
        if (LastReadFailed || got < kPsPackBytes)
            return false;
        for (size_t k = 0; k + kPsPackBytes <= got; k += kPsPackBytes) {
            const BYTE* pack = block.get() + k;
            // Unlike ProbePsStream, this probe passes over a block that does not start as a pack.
            if (!IsPsPackStart(pack))
                continue;
            int decided = 0;   // 1 found, -1 ends the probe without audio
            WalkPsPack(pack, [&](const BYTE* pes, const BYTE* end) {
                const BYTE* payload = PsPesPayload(pes, end);
                if (!payload || payload + 4 > end)
                    return false;
                const int32_t length = int32_t(end - payload);
                PsAudioParams params;
                if (pes[3] == 0xBD && payload[0] == 0x80 && ParseAc3Header(payload, length, &params)) {
                    AudioFrameFormat ac3;
                    ::ParseAc3Header(payload + params.headerSkip, size_t(length - params.headerSkip), &ac3);
                    *info = PsAudioInfo{3, 0, 0, ac3.sampleRate, 0, ac3.bitRate, ac3.channels, ac3.layout};
                    decided = 1;
                } else if (pes[3] == 0xBD && payload[0] == 0xA0 && ParseLpcmHeader(payload, length, &params)) {
                    *info = PsAudioInfo{5, 0, 0, params.sampleRate, params.bitsPerSample, params.bitRate,
                                        params.channels, {}};
                    decided = 1;
                } else if (pes[3] == 0xC0) {
                    MpegAudioHeader h;
                    // An undecodable header leaves the decision to a later packet.
                    if (!DecodeMpegAudioHeader(payload, &h))
                        return false;
                    // Another version ends the whole probe, even if a later packet holds AC-3 or
                    // LPCM.
                    if (h.version != 3) {
                        decided = -1;
                        return true;
                    }
                    *info = PsAudioInfo{2, h.version, h.layer, h.sampleRate, 0, h.bitRate, h.channels, {}};
                    decided = 1;
                }
                return decided != 0;
            });
            if (decided)
                return decided > 0;
        }
        if (got < kAudioBlockBytes)
            break;
    }
    return false;
}

std::string PsDisplayAspectText(const PsStreamInfo& info)
{
    // Square samples: the picture is as wide as it is coded, whatever part of it a display shows.
    if (info.aspectCode == 1)
        return Mpeg2AspectText(1, uint32_t(info.width), uint32_t(info.height));
    int64_t rw = 0, rh = 0;
    switch (info.aspectCode) {
    case 2: rw = 4, rh = 3; break;
    case 3: rw = 16, rh = 9; break;
    case 4: rw = 221, rh = 100; break;
    default: return {};
    }
    // The nominal ratio stands when there is no differing display size to correct for, and for
    // code 4 in any case.
    if (info.aspectCode == 4 || info.displayWidth == 0 || info.displayHeight == 0 ||
        (info.displayWidth == info.width && info.displayHeight == info.height))
        return Printf("%lld x %lld", static_cast<long long>(rw), static_cast<long long>(rh));
    // Widths from 701 to 719 count as 720, so 704 coded samples give the same ratio as 720.
    const int64_t codedWidth = info.width >= 701 && info.width <= 719 ? 720 : info.width;
    // The nominal ratio is scaled by coded width over display width and by display height over
    // coded height. 720 x 576 with a 540 x 576 display at 4:3 gives 2880 / 1620 = 1.78, so "16 x
    // 9".
    const uint64_t w = uint64_t(info.displayHeight) * uint64_t(codedWidth) * uint64_t(rw);
    const uint64_t h = uint64_t(info.height) * uint64_t(info.displayWidth) * uint64_t(rh);
    if (h == 0 || w == 0)
        return {};
    const float q = float(w) / float(h);
    if (q > 0.8f && q < 1.15f)
        return "1 x 1";
    if (q >= 1.15f && q < 1.5f)
        return "4 x 3";
    if (q >= 1.5f && q < 2.3f)
        return "16 x 9";
    // Only ratios of 0.8 or less, or from 2.3 up, get here: 720 x 480 with a 480 x 480 display at
    // 16:9 reduces to "8 x 3".
    const uint64_t g = std::gcd(w, h);
    return Printf("%llu x %llu", static_cast<unsigned long long>(w / g), static_cast<unsigned long long>(h / g));
}
