#pragma once
// Decoded sound frames (any libav sample format and layout) to interleaved PCM of a chosen
// channel count and sample format at the frame's rate: the same count keeps the stream's channel
// order, another count is a mix (stereo from 5.1, for example).

#include "win32/WinTypes.h"

#include <cstdint>
#include <vector>

// The WAVEFORMATEXTENSIBLE channel mask of the usual layout of a channel count (5.1 as 0x3F, 7.1 as
// 0x63F), 0 for none.
DWORD KobuChannelMask(int channels);

struct AVFrame;
struct SwrContext;

class KobuPcmConverter {
public:
    KobuPcmConverter() = default;
    KobuPcmConverter(const KobuPcmConverter&) = delete;
    KobuPcmConverter& operator=(const KobuPcmConverter&) = delete;
    ~KobuPcmConverter();

    // sampleFormat: AV_SAMPLE_FMT_S16 or AV_SAMPLE_FMT_FLT. Appends to out; the count of sample
    // frames written (0 when the frame cannot be converted).
    int Convert(const AVFrame* frame, int channels, int sampleFormat, std::vector<uint8_t>* out);
    // Forgets what the resampler holds (a seek).
    void Reset();

private:
    SwrContext* m_pContext = nullptr;
    int64_t m_key[5] = {-1, -1, -1, -1, -1};
};
