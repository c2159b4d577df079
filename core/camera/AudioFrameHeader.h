#pragma once
// The header at the start of a camcorder's audio frame: the AC-3 sync frame (ATSC A/52) with its
// channel layout, and the 4-byte HDMV LPCM header of AVCHD. Every reader of these headers decodes
// them here.

#include "win32/WinTypes.h"

#include <cstddef>
#include <cstdint>
#include <string>

// type: 3 AC-3, 5 LPCM, as the stream probes count them (StreamProbeAudio).
struct AudioFrameFormat {
    int32_t type = 0;
    int32_t sampleRate = 0;
    int32_t bitRate = 0;         // kbit/s
    int32_t channels = 0;        // the LFE channel counted
    int32_t bitsPerSample = 0;
    int32_t ac3FrameBytes = 0;
    std::string layout{};        // AC-3: "L, C, R, SL, SR, LFE" and the like; LPCM: empty
};

// The sync word 0B 77 must open the bytes; sample rate, bit rate, frame size and channels (with the
// LFE channel) as A/52 places them. False without the sync word or when the bytes end first.
bool ParseAc3Header(const BYTE* es, size_t size, AudioFrameFormat* format);
// The 4-byte HDMV LPCM header of a frame of 5 ms whose size (its first two bytes) fits the rate,
// channels (padded to an even count) and sample size it gives.
bool ParseHdmvLpcmFrame(const BYTE* es, size_t size, AudioFrameFormat* format);
// The same, taking only frames of 960 bytes (03 C0): 16-bit stereo at 48 kHz.
bool ParseHdmvLpcmHeader(const BYTE* es, size_t size, AudioFrameFormat* format);

// The full-bandwidth channels of an AC-3 audio coding mode (acmod 0 to 7) and their layout text.
int32_t Ac3FullChannels(int acmod);
const char* Ac3ChannelLayout(int acmod);
