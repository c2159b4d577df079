/*
 * Runs the worker and seeking side of a push pin: a seek resets the positions under the seeking
 * lock, then a flush and restart make the worker deliver from them. Restart is called after that
 * lock is released, because the worker takes the same lock when it starts.
 */
#include "core/graph/DVPushPin.h"

#include "win32/Kernel.h"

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
    // Both bases could answer; seeking must come from CSourceSeeking.
    if (riid == IID_IMediaSeeking)
        return CSourceSeeking::NonDelegatingQueryInterface(riid, ppv);
    return CSourceStream::NonDelegatingQueryInterface(riid, ppv);
}

HRESULT CDVPushPin::OnThreadStartPlay()
{
    REFERENCE_TIME start, stop;
    double rate;
    {
        // Values are copied under the lock and delivered after it, so no downstream call runs
        // while it is held.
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
    // Flushing first frees a worker blocked downstream, so that Stop can join it; the flush ends
    // before the new worker delivers.
    DeliverBeginFlush();
    CSourceStream::Stop();
    DeliverEndFlush();
    CSourceStream::Pause();
}

HRESULT CDVPushPin::SetRate(double dRate)
{
    // Written this way round, the test also refuses NaN.
    if (!(dRate > 0))
        return E_INVALIDARG;
    {
        CAutoLock lock(&m_seekingLock);
        m_dRateSeeking = dRate;
    }
    Restart();
    return S_OK;
}

HRESULT CDVPushPin::OnThreadCreate()
{
    CAutoLock lock(&m_seekingLock);
    m_rtStreamTime = 0;
    // With a frame duration of 400000, a start of 1000000 becomes 800000.
    m_rtPosition = FrameStart(m_rtStart);
    return S_OK;
}

HRESULT CDVPushPin::ChangeStart()
{
    {
        CAutoLock lock(&m_seekingLock);
        m_rtStreamTime = 0;
        m_rtPosition = FrameStart(m_rtStart);
        Repositioned();
    }
    Restart();
    return S_OK;
}

HRESULT CDVPushPin::ChangeStop()
{
    bool past;
    {
        CAutoLock lock(&m_seekingLock);
        past = m_rtPosition >= m_rtStop;
    }
    if (past)
        Restart();
    return S_OK;
}

bool CDVPushPin::ReadAt(HANDLE file, CRITICAL_SECTION* lock, int64_t offset, BYTE* buffer, DWORD size, DWORD* error)
{
    // The lock spans seek and read, because users of the handle share its file pointer.
    if (lock)
        EnterCriticalSection(lock);
    LARGE_INTEGER at;
    at.QuadPart = offset;
    DWORD got = 0;
    // A short read succeeds without setting an error, so a stale code must not remain.
    SetLastError(0);
    const bool ok =
        SetFilePointerEx(file, at, nullptr, FILE_BEGIN) && ReadFile(file, buffer, size, &got, nullptr) && got == size;
    *error = ok ? 0 : GetLastError();
    if (lock)
        LeaveCriticalSection(lock);
    return ok;
}

HRESULT CDVPushPin::SetBuffers(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pRequest, LONG size, long count)
{
    CheckPointer(pAlloc, E_POINTER);
    CheckPointer(pRequest, E_POINTER);
    if (pRequest->cBuffers == 0)
        pRequest->cBuffers = count;
    pRequest->cbBuffer = size;
    ALLOCATOR_PROPERTIES actual{};
    HRESULT hr = pAlloc->SetProperties(pRequest, &actual);
    if (FAILED(hr))
        return hr;
    return actual.cbBuffer < size ? E_FAIL : S_OK;
}
