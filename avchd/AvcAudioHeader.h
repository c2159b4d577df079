#pragma once
// The first audio header of an AVCHD clip: AC-3 (ATSC A/52) or HDMV LPCM.

#include "win32/WinTypes.h"

#include <cstddef>
#include <cstdint>

enum AvcAudioType : int32_t {
    AvcAudioNone = 0,
    AvcAudioOther = 1,   // missing or unusable: the graphs build no audio chain for it
    AvcAudioAc3 = 3,
    AvcAudioLpcm = 5,
};

struct AvcAudioFormat {
    int32_t type = AvcAudioNone;
    int32_t sampleRate = 0;
    int32_t bitRate = 0;         // kbit/s
    int32_t channels = 0;
    int32_t bitsPerSample = 0;
    int32_t ac3FrameBytes = 0;
};

// The sync word 0B 77 must open the bytes; sample rate, bit rate, frame size and channels (with the
// LFE channel) as A/52 places them. False without the sync word or when the bytes end first.
bool ParseAc3Header(const BYTE* es, size_t size, AvcAudioFormat* format);
// The 4-byte HDMV LPCM header; only frames of 960 bytes (03 C0) are taken.
bool ParseHdmvLpcmHeader(const BYTE* es, size_t size, AvcAudioFormat* format);
// Whether the format can be described to a decoder (rates, channels and sizes not 0).
bool IsUsableAudio(const AvcAudioFormat& format);
