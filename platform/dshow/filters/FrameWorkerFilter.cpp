/*
 * Fits a transform filter's end of stream, flushes and stop around frames that are still being
 * worked on by other threads.
 */
#include "dshow/filters/FrameWorkerFilter.h"

HRESULT CKobuFrameWorkerFilter::EndOfStream()
{
    m_frameWorkers.WaitDelivered();
    return CTransformFilter::EndOfStream();
}

HRESULT CKobuFrameWorkerFilter::BeginFlush()
{
    m_frameWorkers.SetFlushing(true);
    return CTransformFilter::BeginFlush();
}

HRESULT CKobuFrameWorkerFilter::EndFlush()
{
    m_frameWorkers.Drop();
    m_frameWorkers.SetFlushing(false);
    return CTransformFilter::EndFlush();
}

void CKobuFrameWorkerFilter::StopFrameWorkers()
{
    // Frames finished while Stop waits still reach the delivery, which sends nothing on while the
    // flag is set.
    m_frameWorkers.SetFlushing(true);
    m_frameWorkers.Stop();
    m_frameWorkers.SetFlushing(false);
    if (m_pLast) {
        m_pLast->Release();
        m_pLast = nullptr;
    }
}

HRESULT CKobuFrameWorkerFilter::DeliverAndKeep(KobuFrameWorkers::Job& job, LONG size, bool flushing)
{
    IMediaSample* pOut = job.output;
    pOut->SetActualDataLength(size);
    pOut->SetSyncPoint(TRUE);
    const HRESULT hr = flushing ? S_OK : m_pOutput->Deliver(pOut);
    if (m_pLast)
        m_pLast->Release();
    m_pLast = pOut;
    // Nulled so that neither the workers nor the job's destructor release the reference m_pLast
    // now holds.
    job.output = nullptr;
    return hr;
}
