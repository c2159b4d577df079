#pragma once
// Audio inputs: AAC (raw or in ADTS), MPEG audio, and PCM, A-law and mu-law.

#include "writers/TypeHandler.h"

#include <vector>

namespace Mpeg4MuxNamespace {

class AudioHandler : public TypeHandler {
public:
    explicit AudioHandler(const AM_MEDIA_TYPE& mt);
    DWORD TrackKindCode() const override;
    bool IsVisual() const override { return false; }
    bool IsSound() const override { return true; }
    uint32_t NominalUnitsPerSecond() const override { return 50; }
    uint32_t TimeScale() const override;
    int32_t FrameWidth() const override { return 0; }
    int32_t FrameHeight() const override { return 0; }
    int64_t DefaultSampleDuration() const override { return 200000; }

protected:
    // The WAVEFORMATEX (zeros when the block is too short).
    const WAVEFORMATEX& Wave() const { return m_wave; }

private:
    WAVEFORMATEX m_wave{};
};

class AACHandler : public AudioHandler {
public:
    explicit AACHandler(const AM_MEDIA_TYPE& mt);
    HRESULT WriteSampleEntry(Atom& stsd, int trackId, int dataReferenceIndex, uint32_t timeScale) override;
    HRESULT AppendSampleData(Atom& box, const BYTE* data, LONG length, LONG* appended) override;

    // The AudioSpecificConfig the entry carries; false when it carries none.
    bool SpecificConfig(std::vector<BYTE>& config) const;
    // Bytes of an ADTS header to drop from a sample; 0 to keep it whole.
    size_t AdtsHeaderLength(const BYTE* data, size_t length) const;
};

class MPEG2AudioHandler : public AudioHandler {
public:
    using AudioHandler::AudioHandler;
    HRESULT WriteSampleEntry(Atom& stsd, int trackId, int dataReferenceIndex, uint32_t timeScale) override;
};

class WaveHandler : public AudioHandler {
public:
    using AudioHandler::AudioHandler;
    bool UsesFixedSizeUnits() const override;
    HRESULT WriteSampleEntry(Atom& stsd, int trackId, int dataReferenceIndex, uint32_t timeScale) override;
    uint32_t UnitSize() const override { return Wave().nBlockAlign; }
    bool CanTrimStart() const override { return Wave().wFormatTag == WAVE_FORMAT_PCM; }
    bool TrimStart(IMediaSample* sample, REFERENCE_TIME time) override;
};

// The sampling-frequency index of ISO/IEC 14496-3 for a rate; 0 when the rate is not listed.
int AacFrequencyIndex(DWORD rate);

} // namespace Mpeg4MuxNamespace
