/*
 * Packs payloads of varying length into the fixed-size buffers of the pin's allocator. Bytes
 * gather in m_pSample across calls, and the sample goes to the queue when it is full, when a timed
 * payload arrives or at the end of the stream. A payload without a time can therefore stay here
 * until later calls push it out.
 */
#include "mpegps/PSDemuxOutputPin.h"

#include "mpegps/PSDemultiplexor.h"

#include <algorithm>
#include <cstring>

PSDemuxOutputPin::PSDemuxOutputPin(PSDemultiplexor* filter, CCritSec* lock, HRESULT* phr, LPCSTR name)
    : CByteSeekingOutputPin(filter, lock, phr, name)
{
}

HRESULT PSDemuxOutputPin::DeliverPayload(const BYTE* data, LONG length, const REFERENCE_TIME* time,
                                         bool discontinuity)
{
    if (!IsConnected() || !m_pQueue || m_pDemux->StopRequested())
        return S_FALSE;
    // A sample has one start time, so bytes of earlier payloads must leave before a new time can
    // be set.
    if (time && m_pSample && m_pSample->GetActualDataLength() > 0) {
        SendSample(m_pSample);
        m_pSample = nullptr;
    }
    bool timePending = time != nullptr;
    while (length > 0) {
        if (!m_pSample) {
            IMediaSample* sample = nullptr;
            const HRESULT hr = GetDeliveryBuffer(&sample, nullptr, nullptr, 0);
            if (FAILED(hr) || !sample)
                return FAILED(hr) ? hr : E_FAIL;
            sample->SetActualDataLength(0);
            // Only the first sample of a payload gets the time: 5000 bytes into 4096-byte buffers
            // make one timed full sample and an untimed one holding 904.
            if (timePending) {
                REFERENCE_TIME start = *time, stop = start + 1;
                sample->SetTime(&start, &stop);
                if (start < 0 && m_pDemux->PrerollMarking())
                    sample->SetPreroll(TRUE);
                if (discontinuity) {
                    sample->SetDiscontinuity(TRUE);
                    int64_t segmentStart = 0, segmentStop = 0;
                    double rate = 1.0;
                    m_pDemux->GetTimes(&segmentStart, &segmentStop, &rate);
                    // The segment is queued before this sample, which is sent only later, so the
                    // receiver knows the segment its time belongs to.
                    m_pQueue->NewSegment(segmentStart, segmentStop, rate);
                    discontinuity = false;
                }
                timePending = false;
            }
            m_pSample = sample;
        }
        BYTE* buffer = nullptr;
        m_pSample->GetPointer(&buffer);
        const LONG used = m_pSample->GetActualDataLength();
        const LONG take = std::min(m_pSample->GetSize() - used, length);
        if (take > 0) {
            std::memcpy(buffer + used, data, size_t(take));
            m_pSample->SetActualDataLength(used + take);
            data += take;
            length -= take;
        }
        if (m_pSample->GetActualDataLength() >= m_pSample->GetSize()) {
            SendSample(m_pSample);
            m_pSample = nullptr;
        }
    }
    return S_OK;
}

HRESULT PSDemuxOutputPin::DeliverEndOfStream()
{
    // The last, partly filled sample must be queued before the end-of-stream mark, or its bytes
    // would be lost.
    if (m_pSample && m_pSample->GetActualDataLength() > 0 && m_pQueue) {
        SendSample(m_pSample);
        m_pSample = nullptr;
    }
    ReleasePendingSamples();
    if (!m_pQueue)
        return S_FALSE;
    m_pQueue->EOS();
    return S_OK;
}
