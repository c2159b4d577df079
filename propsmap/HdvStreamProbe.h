#pragma once
// What the HDV properties page reads of a transport stream: the picture from the camera's 0x44
// item (else the MPEG-2 sequence header and its extension), the time zone of the camera packs, the
// editing application's private packet, and the duration from the first and last clock packets.

#include "core/camera/TsPacketLayout.h"
#include "propsmap/ProbeBlockRead.h"
#include "win32/WinTypes.h"

#include <cstdint>
#include <string>

struct HdvStreamInfo {
    uint32_t width = 0, height = 0;
    int32_t aspectCode = 0;               // 1 square, 2 4:3, 3 16:9
    uint32_t rateNum = 0, rateDen = 1;
    uint32_t sourceRateNum = 0, sourceRateDen = 1;
    int32_t profile = 0, level = 0;
    int32_t frameType = 0;                // 1 interlaced, 2 progressive
    uint8_t timeZone = 0xFF;
    int64_t durationMs = 0;
    bool privateFound = false;            // the editing application's packet
    std::string startTimecode, reel;
    uint32_t privateFrames = 0;
    bool itemFound = false, sequenceFound = false, extensionFound = false;
};

// Results of ProbeHdvStream.
enum HdvProbeResult : int32_t {
    HdvProbeOk = 0,
    HdvProbeNoMemory = 1,
    HdvProbeSeekFailed = ProbeBlockSeekFailed,
    HdvProbeReadFailed = ProbeBlockReadFailed,
    HdvProbeLostSync = 4,
};

// The frame rate of an MPEG-2 frame_rate_code 1 to 8; 0/1 for any other.
void Mpeg2FrameRate(int32_t code, uint32_t* num, uint32_t* den);

// Reads the head (1 MiB) and the tail of the file through the handle, on the layout found.
int32_t ProbeHdvStream(HANDLE file, const TsPacketLayout& layout, HdvStreamInfo* info);
