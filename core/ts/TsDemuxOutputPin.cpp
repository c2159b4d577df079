/*
 * Gathers payload bytes into media samples and sends them through the pin's output queue.
 * DeliverData fills m_pSample across calls and sends it when it is full or when a new time
 * arrives; DeliverEndOfStream sends what is left, and ReleasePendingSamples drops it. The pin owns
 * the sample it is filling until SendSample takes it over, so the pointer is cleared after each
 * send or release.
 */
#include "core/ts/TsDemuxOutputPin.h"

#include "core/ts/TsDemultiplexor.h"

#include <algorithm>
#include <cstring>

TsDemuxOutputPin::TsDemuxOutputPin(TsDemultiplexor* filter, CCritSec* lock, HRESULT* phr, LPCSTR name)
    : CByteSeekingOutputPin(filter, lock, phr, name)
{
}

TsDemuxOutputPin::~TsDemuxOutputPin()
{
    DeleteOutputQueue();
    ReleasePendingSamples();
}

IMediaSample* TsDemuxOutputPin::SplitBeforeSend(IMediaSample*) { return nullptr; }

HRESULT TsDemuxOutputPin::DeliverEndOfStream()
{
    if (m_pSample) {
        if (m_pSample->GetActualDataLength() > 0 && m_pQueue) {
            REFERENCE_TIME start = 0, stop = 0;
            // No later time will come to end this sample, so it gets the length of the one before.
            // With none known, its stop stays as DeliverData wrote it.
            if (m_lastDuration > 0 && SUCCEEDED(m_pSample->GetTime(&start, &stop))) {
                stop = start + m_lastDuration;
                m_pSample->SetTime(&start, &stop);
            }
            SendSample(m_pSample);
        } else {
            m_pSample->Release();
        }
        m_pSample = nullptr;
    }
    // Queued after the last sample, so the end cannot overtake the data.
    if (m_pQueue)
        m_pQueue->EOS();
    return S_OK;
}

void TsDemuxOutputPin::ReleasePendingSamples()
{
    if (m_pSample)
        m_pSample->Release();
    if (m_pSecond)
        m_pSecond->Release();
    // Cleared pointers let a later call, such as the destructor's, find nothing to release twice.
    m_pSample = m_pSecond = nullptr;
}

HRESULT TsDemuxOutputPin::DeliverData(const BYTE* data, LONG length, const REFERENCE_TIME* time,
                                      const REFERENCE_TIME* mediaStart, const REFERENCE_TIME* mediaStop,
                                      bool discontinuity)
{
    if (!IsConnected() || !m_pQueue || m_pDemux->StopRequested())
        return S_FALSE;
    // Only a call with a time closes the current sample; bytes without one are appended to it.
    if (time && m_pSample && m_pSample->GetActualDataLength() > 0) {
        if (!m_isVideo && m_stretchToNext) {
            REFERENCE_TIME start = 0, stop = 0;
            if (SUCCEEDED(m_pSample->GetTime(&start, &stop))) {
                // The sample lasts until the next one begins: from 0 to a next time of 240000, its
                // duration is 240000, kept for DeliverEndOfStream.
                stop = *time;
                m_pSample->SetTime(&start, &stop);
                m_lastDuration = *time - start;
            }
            SendSample(m_pSample);
            m_pSample = nullptr;
        } else {
            // The split has to come before the send, while the pin still holds the sample; the
            // second part follows the first to keep the order.
            IMediaSample* second = SplitBeforeSend(m_pSample);
            SendSample(m_pSample);
            m_pSample = nullptr;
            if (second)
                SendSample(second);
        }
    }
    // A payload may span samples: of 184 bytes with room for 100, 100 complete this sample and 84
    // start the next.
    while (length > 0) {
        if (!m_pSample) {
            HRESULT hr = GetDeliveryBuffer(&m_pSample, nullptr, nullptr, 0);
            if (FAILED(hr) || !m_pSample) {
                m_pSample = nullptr;
                return FAILED(hr) ? hr : E_UNEXPECTED;
            }
            // A sample without room would take no bytes, and the loop would never end.
            if (m_pSample->GetSize() <= 0) {
                m_pSample->Release();
                m_pSample = nullptr;
                return E_UNEXPECTED;
            }
            // The length doubles as the fill level, so it has to start at 0.
            m_pSample->SetActualDataLength(0);
            if (time) {
                if (mediaStart && mediaStop) {
                    LONGLONG a = *mediaStart, b = *mediaStop;
                    m_pSample->SetMediaTime(&a, &b);
                }
                // The real end is not known yet; the stop is a placeholder one unit after the
                // start.
                REFERENCE_TIME start = SampleTime(*time), stop = start + 1;
                m_pSample->SetTime(&start, &stop);
                // A negative time lies before the start of the segment, so the sample is marked as
                // data to decode but not show.
                if (*time < 0 && m_pDemux->PrerollMarking())
                    m_pSample->SetPreroll(TRUE);
            }
            if (discontinuity) {
                m_pSample->SetDiscontinuity(TRUE);
                int64_t start = 0, stop = 0;
                double rate = 1.0;
                m_pDemux->GetTimes(&start, &stop, &rate);
                m_pQueue->NewSegment(start, stop, rate);
                // Only the first sample of the call carries the mark, and the segment is announced
                // once, before that sample is sent.
                discontinuity = false;
            }
            if (!m_isVideo && m_syncPoints)
                m_pSample->SetSyncPoint(TRUE);
        }
        BYTE* buffer = nullptr;
        m_pSample->GetPointer(&buffer);
        const LONG used = m_pSample->GetActualDataLength();
        const LONG take = std::min(m_pSample->GetSize() - used, length);
        std::memcpy(buffer + used, data, size_t(take));
        m_pSample->SetActualDataLength(used + take);
        data += take;
        length -= take;
        // A full sample goes out at once; a partly filled one stays in m_pSample for the next
        // call.
        if (used + take >= m_pSample->GetSize()) {
            SendSample(m_pSample);
            m_pSample = nullptr;
        }
    }
    return S_OK;
}


