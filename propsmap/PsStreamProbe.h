#pragma once
// What the program-stream properties page reads of a camcorder's MPEG-2 program stream: the
// picture from the first sequence header, the camera name and time zone of the camera's packets,
// the duration from the GOP time codes at the head and the tail (else from the pack clocks), and
// the first audio stream's header.

#include "propsmap/ProbeBlockRead.h"
#include "win32/WinTypes.h"

#include <cstdint>
#include <string>

struct PsStreamInfo {
    int32_t width = 0, height = 0;
    int32_t aspectCode = 0;
    int32_t displayWidth = 0, displayHeight = 0;   // sequence display extension; 0 without one
    uint32_t rateNum = 0, rateDen = 1;
    int32_t profile = 0, level = 0;
    int32_t frameType = 0;                          // 1 interlaced, 2 progressive
    int64_t durationMs = 0;
    int32_t timeZone = -1;                          // 12 bits of the camera record
    std::string camera;
};

// Results of ProbePsStream.
enum PsProbeResult : int32_t {
    PsProbeOk = 0,
    PsProbeNoMemory = 1,
    PsProbeSeekFailed = ProbeBlockSeekFailed,
    PsProbeReadFailed = ProbeBlockReadFailed,
    PsProbeNoPackHeader = 4,
};

int32_t ProbePsStream(HANDLE file, PsStreamInfo* info);

struct PsAudioInfo {
    int32_t type = 0;            // 2 MPEG audio, 3 AC-3, 5 LPCM
    int32_t versionId = 0, layer = 0;
    int32_t sampleRate = 0;
    int32_t bitsPerSample = 0;
    int32_t bitRate = 0;         // kbit/s
    int32_t channels = 0;
    std::string layout;
};

// The first audio packet of the first 50 MiB decides; false without one, or when its MPEG audio is
// not MPEG-1.
bool ProbePsAudio(HANDLE file, PsAudioInfo* info);

// "16 x 9" and the like of the coded picture, its aspect code and the display extension's size.
std::string PsDisplayAspectText(const PsStreamInfo& info);
