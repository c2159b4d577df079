/*
 * Builds the AVCHD page in stages, so that a failed probe leaves labels without values rather than
 * no page. The packet layout and the video stream are probed first, and if either fails the fixed
 * labels go back alone. The audio header is then looked for with the same layout, because its type
 * decides one of the labels appended next. The values are filled in last, by label, from the
 * probes, the file size and the caller's camera values.
 */
#include "propsmap/FilePropAVC.h"

#include "core/base/FileHelpers.h"
#include "core/camera/AudioFrameHeader.h"
#include "core/camera/H264Parser.h"
#include "core/text/Printf.h"
#include "core/ts/TsPacket.h"
#include "propsmap/PropertyTexts.h"
#include "propsmap/TsHeadLayout.h"
#include "win32/Kernel.h"

#include <new>
#include <vector>

namespace {

// Limits the search to the head of the file; with 192-byte packets this is one read of 2,986,368
// bytes.
constexpr int64_t kAudioPackets = 15554;
constexpr uint16_t kAudioPid = 0x1100;

// The header of the first audio PES of the stream: AC-3 or HDMV LPCM; type 0 when it is neither.
AudioFrameFormat FirstAudioHeader(HANDLE file, const TsPacketLayout& layout)
{
    AudioFrameFormat format;
    const size_t stride = size_t(layout.packetSize);
    std::vector<BYTE> block;
    try {
        block.resize(size_t(kAudioPackets) * stride);
    } catch (const std::bad_alloc&) {
        return format;
    }
    const int64_t start = layout.leadingOffset;
    if (SeekFile(file, FILE_BEGIN, LONG(uint32_t(start)), LONG(uint32_t(uint64_t(start) >> 32))) < 0)
        return format;
    const DWORD got = ReadFileBytes(file, block.data(), DWORD(block.size()));
    if (LastReadFailed)
        return format;
    // A short file gives fewer bytes than asked for, so the bound is what was read, and a cut-off
    // last packet is not parsed.
    for (size_t at = 0; at + stride <= got; at += stride) {
        const BYTE* p = block.data() + at + size_t(layout.headerSkip);
        // A missing sync byte ends the search; the packet grid is not looked for again.
        if (p[0] != 0x47)
            break;
        if (TsPid(p) != kAudioPid || !TsPayloadUnitStart(p))
            continue;
        TsPesHeader pes;
        const int32_t payload = TsPayloadOffset(p);
        if (payload >= 0 && ParseTsPesHeader(p, payload, &pes) && pes.esOffset < kTsPacketBytes) {
            // The frame header has to lie within this one packet, since its payload is not joined
            // with that of later packets.
            const size_t left = size_t(kTsPacketBytes - pes.esOffset);
            // Any LPCM frame whose size fits its header is described, not only 16-bit stereo.
            if (!ParseAc3Header(p + pes.esOffset, left, &format))
                ParseHdmvLpcmFrame(p + pes.esOffset, left, &format);
        }
        // The first PES start on the audio PID settles the result, even when neither parser
        // accepted it.
        break;
    }
    return format;
}

} // namespace

PropertyRows AvchdPropertyRows(HANDLE file, const AvchdCameraValues& camera)
{
    PropertyRows rows = LabelRows({"Type:", "Subtype:", "Profile/Level:", "Size:", "Bitrate:", "Duration:", "",
                                   "Frame rate:", "Frame type:", "Video size:", "Display aspect ratio:", ""});
    TsPacketLayout layout;
    AvcStreamProbe video;
    if (!ReadTsHeadLayout(file, &layout) || !ProbeAvcStream(file, &video))
        return rows;
    const AudioFrameFormat audio = FirstAudioHeader(file, layout);
    // The label chosen from this must match the SetRowValue calls below, which address the row by
    // its text.
    const bool lpcm = audio.type == 5;
    for (const char* label : {"Audio format:", "Audio sampling:", lpcm ? "Bits per sample:" : "Audio bit rate:",
                              "Channels:", "", "Time zone:", "Camera:"})
        rows.push_back({label, {}});

    LARGE_INTEGER size{};
    const uint64_t bytes = GetFileSizeEx(file, &size) ? uint64_t(size.QuadPart) : 0;
    SetRowValue(rows, "Type:", "BDAV MPEG-2 transport stream");
    SetRowValue(rows, "Subtype:", "AVCHD");
    SetRowValue(rows, "Profile/Level:", video.profileText);
    SetRowValue(rows, "Size:", SizeText(bytes));
    SetRowValue(rows, "Bitrate:", BitrateText(bytes, video.durationMs));
    SetRowValue(rows, "Duration:", DurationText(video.durationMs));
    SetRowValue(rows, "Frame rate:", FrameRateText(video.frameRateNum, video.frameRateDen, video.frameRateFactor));
    SetRowValue(rows, "Frame type:", video.interlace == 0 ? "Progressive" : video.interlace == 1 ? "Interlaced" : "");
    // The picture the SPS's cropping leaves (1080 of a coded 1088) is shown, and its shape.
    if (video.shownWidth > 0) {
        SetRowValue(rows, "Video size:", Printf("%u x %u", unsigned(video.shownWidth), unsigned(video.shownHeight)));
        const int64_t h = video.shownHeight > 0 ? video.shownHeight : 1;
        const int64_t sh = video.sarHeight > 0 ? video.sarHeight : 1;
        // The shape in ninths of the height, rounded down: 1440 x 1080 with 4:3 pixels gives 1440
        // * 4 * 9 / (1080 * 3) = 16, the same as 1920 x 1080 with square pixels. Shapes other than
        // 9, 12 and 16 leave the row blank.
        const int64_t d = int64_t(video.shownWidth) * video.sarWidth * 9 / (h * sh);
        SetRowValue(rows, "Display aspect ratio:", d == 9 ? "1 x 1" : d == 12 ? "4 x 3" : d == 16 ? "16 x 9" : "");
    }
    SetRowValue(rows, "Audio format:", lpcm ? "LPCM" : audio.type == 3 ? "AC-3" : "");
    SetRowValue(rows, "Audio sampling:", SamplingText(audio.sampleRate));
    if (lpcm && audio.bitsPerSample != 0)
        SetRowValue(rows, "Bits per sample:", Printf("%d", audio.bitsPerSample));
    else if (!lpcm && audio.bitRate != 0)
        SetRowValue(rows, "Audio bit rate:", Printf("%d kbps", audio.bitRate));
    SetRowValue(rows, "Channels:", ChannelsText(audio.channels, audio.layout));
    SetRowValue(rows, "Time zone:", AvchdTimeZoneText(camera.timeZone));
    SetRowValue(rows, "Camera:", CameraMakerText(camera.maker, camera.model));
    return rows;
}
