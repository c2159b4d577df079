#pragma once
// The first audio header of an AVCHD clip: AC-3 (ATSC A/52) or HDMV LPCM, decoded by core/camera.

#include "core/camera/AudioFrameHeader.h"

#include <cstdint>

enum AvcAudioType : int32_t {
    AvcAudioNone = 0,
    AvcAudioOther = 1,   // missing or unusable: the graphs build no audio chain for it
    AvcAudioAc3 = 3,
    AvcAudioLpcm = 5,
};

using AvcAudioFormat = AudioFrameFormat;

// Whether the format can be described to a decoder (rates, channels and sizes not 0).
bool IsUsableAudio(const AvcAudioFormat& format);
