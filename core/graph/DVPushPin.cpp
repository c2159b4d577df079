#include "core/graph/DVPushPin.h"

CDVPushPin::CDVPushPin(LPCTSTR pObjectName, HRESULT* phr, CSource* pFilter)
    : CSourceStream(pObjectName, phr, pFilter, "Out"),
      CSourceSeeking(pObjectName, static_cast<IPin*>(this), phr, &m_seekingLock)
{
    // Until a file is given: a minute.
    m_rtDuration = m_rtStop = 600000000;
    m_rtStart = 0;
}

HRESULT CDVPushPin::NonDelegatingQueryInterface(REFIID riid, void** ppv)
{
    if (riid == IID_IMediaSeeking)
        return CSourceSeeking::NonDelegatingQueryInterface(riid, ppv);
    return CSourceStream::NonDelegatingQueryInterface(riid, ppv);
}

HRESULT CDVPushPin::OnThreadStartPlay()
{
    REFERENCE_TIME start, stop;
    double rate;
    {
        CAutoLock lock(&m_seekingLock);
        m_bDiscontinuityPending = true;
        start = m_rtStart;
        stop = m_rtStop;
        rate = m_dRateSeeking;
    }
    return DeliverNewSegment(start, stop, rate);
}

void CDVPushPin::Restart()
{
    if (!ThreadExists())
        return;
    DeliverBeginFlush();
    CSourceStream::Stop();
    DeliverEndFlush();
    CSourceStream::Pause();
}

HRESULT CDVPushPin::SetRate(double dRate)
{
    if (!(dRate > 0))
        return E_INVALIDARG;
    {
        CAutoLock lock(&m_seekingLock);
        m_dRateSeeking = dRate;
    }
    Restart();
    return S_OK;
}
