#pragma once
// The stream headers the program-stream reader takes its parameters from: the MPEG-2 sequence
// header with its extensions (and the 4:3-to-16:9 promotion of cameras that flag a 16:9 picture as
// 4:3 with a 540-wide display window), and the AC-3, LPCM and MPEG audio headers at the start of
// an audio packet's payload. Every parser stays inside the bytes it is given.

#include "win32/WinTypes.h"

#include <cstdint>
#include <vector>

// PsAudioKind: the audio stream chosen at load.
enum PsAudioKind : int32_t {
    PsAudioNone = 0,
    PsAudioMpeg = 2,   // MPEG-1 audio, stream 0xC0
    PsAudioAc3 = 3,    // private stream 1, sub-stream 0x80
    PsAudioLpcm = 5,   // private stream 1, sub-stream 0xA0
};

struct PsVideoParams {
    int32_t width = 0, height = 0;
    int32_t aspectCode = 0;          // aspect_ratio_information after the promotion
    int32_t aspectX = 1, aspectY = 1;   // pixel aspect ratio
    int32_t frameRateCode = 0;
    int32_t rateNumerator = 30000, rateDenominator = 1001;
    int32_t frameTicks = 3003;       // 90 kHz
    int32_t progressive = 0;         // 0 unknown, 1 interlaced, 2 progressive
    int32_t profile = 0, level = 0;
    int32_t displayWidth = 0, displayHeight = 0;
    std::vector<BYTE> header;        // from 00 00 01 B3 to the end of the extensions read
};

struct PsAudioParams {
    int32_t kind = PsAudioNone;
    int32_t sampleRate = 0;
    int32_t bitRate = 0;             // kbit/s
    int32_t channels = 0;
    int32_t bitsPerSample = 0;
    int32_t headerSkip = 0;          // bytes from the payload's start to the audio data
};

// The frame rate and 90 kHz frame duration of a frame_rate_code; false (values unchanged) for
// codes outside 1 to 8.
bool PsFrameRate(int32_t code, int32_t* numerator, int32_t* denominator, int32_t* ticks);

// Parses the sequence header that begins at data[0] (00 00 01 B3) and the extensions after it, up
// to size bytes (the rest of the pack); fills params, the header copy included.
bool ParseSequenceHeader(const BYTE* data, int32_t size, PsVideoParams* params);
// Applies the widescreen promotion in place to a sequence header at data[0]; true when it did.
bool PromoteWidescreen(BYTE* data, int32_t size);

// Gives the sequence header at data[0] the aspect_ratio_information code and every display
// extension after it the header's own size; false (nothing changed) when it is no sequence header.
bool SetSequenceAspect(BYTE* data, int32_t size, int32_t aspectCode);

// Audio headers at the start of a PES payload (the sub-stream id first for private stream 1).
bool ParseAc3Header(const BYTE* payload, int32_t size, PsAudioParams* params);
bool ParseLpcmHeader(const BYTE* payload, int32_t size, PsAudioParams* params);
// MPEG audio: false without frame sync; *mpeg1 tells whether it is MPEG-1.
bool ParseMpegAudioHeader(const BYTE* payload, int32_t size, PsAudioParams* params, bool* mpeg1);
