#pragma once
// A run of consecutive samples of one track that is written to 'mdat' in one piece. The chunk
// holds a reference on each sample until it is destroyed, written or not.

#include "dshow/base/Interfaces.h"

#include <cstdint>
#include <vector>

namespace Mpeg4MuxNamespace {

class SampleChunk {
public:
    explicit SampleChunk(bool fixedSizeUnits) : m_fixedSizeUnits(fixedSizeUnits) {}
    ~SampleChunk();
    SampleChunk(const SampleChunk&) = delete;
    SampleChunk& operator=(const SampleChunk&) = delete;

    // Keeps the sample; its times widen the chunk's span.
    void Add(IMediaSample* sample);

    bool FixedSizeUnits() const { return m_fixedSizeUnits; }
    bool HasTimes() const { return m_hasTimes; }
    REFERENCE_TIME EarliestStart() const { return m_earliestStart; }
    REFERENCE_TIME LatestStop() const { return m_latestStop; }
    uint32_t Bytes() const { return m_bytes; }
    size_t Count() const { return m_samples.size(); }
    const std::vector<IMediaSample*>& Samples() const { return m_samples; }

private:
    bool m_fixedSizeUnits;
    bool m_hasTimes = false;
    REFERENCE_TIME m_earliestStart = 0;
    REFERENCE_TIME m_latestStop = 0;
    uint32_t m_bytes = 0;
    std::vector<IMediaSample*> m_samples;
};

// A sample's start and stop (start + 1 when it has no stop); false when it has no times.
bool SampleTimes(IMediaSample* sample, REFERENCE_TIME& start, REFERENCE_TIME& stop);

} // namespace Mpeg4MuxNamespace
