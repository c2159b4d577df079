// Framed sound in "AVI Mux": AAC and MPEG audio frames hold a fixed number of samples but a
// varying number of bytes, so a byte rate times them wrong wherever the rate varies or the
// format's figure is off. Such a stream is written as other AVI writers write variable-rate sound:
// a frame a chunk, 'strh' scale the frame's samples, rate the sample rate, sample size 0, and in
// 'strf' the block align the frame's samples and the byte rate that of the frames written.

#include "dshow/filters/AviMux.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <iterator>

namespace {

constexpr DWORD kAacRates[] = {96000, 88200, 64000, 48000, 44100, 32000, 24000, 22050,
                               16000, 12000, 11025, 8000,  7350};

// The bits of a byte string, most significant first; reads past its end give zeros.
class Bits {
public:
    Bits(const BYTE* p, size_t n) : m_p(p), m_n(n) {}
    DWORD Read(int count)
    {
        DWORD v = 0;
        for (int i = 0; i < count; ++i, ++m_at) {
            const size_t byte = m_at / 8;
            v = (v << 1) | (byte < m_n ? (m_p[byte] >> (7 - m_at % 8)) & 1u : 0u);
        }
        return v;
    }
    bool Overrun() const { return m_at > m_n * 8; }

private:
    const BYTE* m_p;
    size_t m_n;
    size_t m_at = 0;
};

DWORD AacObjectType(Bits& b)
{
    const DWORD type = b.Read(5);
    return type == 31 ? 32 + b.Read(6) : type;
}

DWORD AacRate(Bits& b)
{
    const DWORD index = b.Read(4);
    if (index == 15)
        return b.Read(24);
    return index < std::size(kAacRates) ? kAacRates[index] : 0;
}

// The AudioSpecificConfig's core sample rate and the samples of a core frame (1024, or 960).
bool AacCoreFrame(const BYTE* config, size_t length, DWORD* rate, DWORD* samples)
{
    Bits b(config, length);
    DWORD type = AacObjectType(b);
    *rate = AacRate(b);
    b.Read(4);  // channel configuration
    if (type == 5 || type == 29) {
        AacRate(b);  // the SBR rate; the core's frame is what a frame lasts
        type = AacObjectType(b);
    }
    // The general audio types carry the frame length flag first in their specific configuration.
    const bool general = (type >= 1 && type <= 4) || type == 6 || type == 7 || type == 17 || (type >= 19 && type <= 23);
    *samples = general && b.Read(1) ? 960 : 1024;
    return !b.Overrun() && *rate != 0;
}

} // namespace

void CAviMuxFilter::SetFrameTiming(Stream& s, const WAVEFORMATEX& wfx, size_t formatLength)
{
    const WORD tag = wfx.wFormatTag;
    const bool aac = tag == WAVE_FORMAT_RAW_AAC1 || tag == WAVE_FORMAT_MPEG_ADTS_AAC || tag == WAVE_FORMAT_MPEG_HEAAC;
    const bool mpeg = tag == WAVE_FORMAT_MPEG || tag == WAVE_FORMAT_MPEGLAYER3;
    if (!aac && !mpeg)
        return;
    DWORD samples = mpeg ? 1152 : 1024, rate = wfx.nSamplesPerSec;
    const size_t extra =
        formatLength >= sizeof(WAVEFORMATEX) ? std::min<size_t>(wfx.cbSize, formatLength - sizeof(WAVEFORMATEX)) : 0;
    // The AudioSpecificConfig: the whole extra of raw AAC; after the 12 bytes of HEAACWAVEINFO
    // when their payload type says raw (0); none in ADTS, whose frames are of 1024 samples.
    const BYTE* config = reinterpret_cast<const BYTE*>(&wfx) + sizeof(WAVEFORMATEX);
    size_t configLength = tag == WAVE_FORMAT_RAW_AAC1 ? extra : 0;
    if (tag == WAVE_FORMAT_MPEG_HEAAC && extra >= 14 && config[0] == 0 && config[1] == 0) {
        config += 12;
        configLength = extra - 12;
    }
    DWORD coreRate = 0, coreSamples = 0;
    if (configLength >= 2 && AacCoreFrame(config, configLength, &coreRate, &coreSamples)) {
        // A frame decoded with SBR gives twice the core's samples at twice its rate.
        if (rate == coreRate || rate == 2 * coreRate) {
            samples = coreSamples * (rate / coreRate);
        } else {
            samples = coreSamples;
            rate = coreRate;
        }
    }
    if (!rate)
        return;  // nothing to time its frames by: the format's own figures
    s.framed = true;
    s.timingFromFirstFrame = mpeg;
    s.scale = samples;
    s.rate = rate;
    s.sampleSize = 0;
}

void CAviMuxFilter::TakeFirstFrameTiming(Stream& s, const BYTE* pData, LONG length)
{
    if (!s.timingFromFirstFrame || s.chunks != 0 || length < 4 || pData[0] != 0xFF || (pData[1] & 0xE0) != 0xE0)
        return;
    const int version = (pData[1] >> 3) & 3;  // 0 MPEG-2.5, 2 MPEG-2, 3 MPEG-1
    const int layer = (pData[1] >> 1) & 3;    // 1 layer III, 2 layer II, 3 layer I
    const int rateIndex = (pData[2] >> 2) & 3;
    if (version == 1 || layer == 0 || rateIndex == 3)
        return;
    static constexpr DWORD kRates[] = {44100, 48000, 32000};
    s.rate = kRates[rateIndex] >> (version == 3 ? 0 : version == 2 ? 1 : 2);
    s.scale = layer == 3 ? 384 : layer == 2 || version == 3 ? 1152 : 576;
}

std::vector<BYTE> CAviMuxFilter::WrittenFormat(const Stream& s)
{
    std::vector<BYTE> format = s.format;
    if (s.framed && format.size() >= 16) {
        const DWORD byteRate = DWORD(std::min<ULONGLONG>(s.BytesPerSecond(), 0xFFFFFFFF));
        const WORD blockAlign = WORD(std::min<DWORD>(s.scale, 0xFFFF));
        std::memcpy(&format[offsetof(WAVEFORMATEX, nAvgBytesPerSec)], &byteRate, 4);
        std::memcpy(&format[offsetof(WAVEFORMATEX, nBlockAlign)], &blockAlign, 2);
    }
    return format;
}
