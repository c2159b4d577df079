/*
 * Collects a chunk's samples with one reference each, and tracks the span of their times and their
 * byte total. Add gets the times through SampleTimes; the destructor gives the references back.
 */
#include "writers/SampleChunk.h"

namespace Mpeg4MuxNamespace {

bool SampleTimes(IMediaSample* sample, REFERENCE_TIME& start, REFERENCE_TIME& stop)
{
    start = stop = 0;
    const HRESULT hr = sample->GetTime(&start, &stop);
    if (FAILED(hr))
        return false;
    // Success other than S_OK means that only the start is set.
    if (hr != S_OK)
        stop = start + 1;
    return true;
}

SampleChunk::~SampleChunk()
{
    for (IMediaSample* s : m_samples)
        s->Release();
}

void SampleChunk::Add(IMediaSample* sample)
{
    sample->AddRef();
    m_samples.push_back(sample);
    REFERENCE_TIME start, stop;
    // A sample without times still counts towards the bytes.
    if (SampleTimes(sample, start, stop)) {
        if (!m_hasTimes) {
            m_earliestStart = start;
            m_latestStop = stop;
            m_hasTimes = true;
        } else {
            if (start < m_earliestStart)
                m_earliestStart = start;
            if (stop > m_latestStop)
                m_latestStop = stop;
        }
    }
    const LONG length = sample->GetActualDataLength();
    if (length > 0)
        m_bytes += uint32_t(length);
}

} // namespace Mpeg4MuxNamespace
