/*
 * Turns a private time in 100 ns units into a reference clock that does not run backwards, and
 * signals callers when the times they asked for arrive. The advise calls put entries into one map;
 * a worker thread, started with the first entry, scans it, signals what is due and sleeps until
 * the next. m_mutex guards the map, the delta and the last time given out, and m_cond wakes the
 * worker when its plan has to change. CSystemClock adds a class id and keeps the default private
 * time.
 */
#include "dshow/base/RefClock.h"

#include <chrono>

CBaseReferenceClock::CBaseReferenceClock(LPCTSTR pName, LPUNKNOWN pUnk, HRESULT* phr) : CUnknown(pName, pUnk, phr) {}

CBaseReferenceClock::~CBaseReferenceClock()
{
    {
        // Set under the lock so that the worker can't test the flag, miss the notify and then
        // sleep for good. The join has to finish before the members the worker uses are destroyed.
        std::lock_guard<std::mutex> guard(m_mutex);
        m_stop = true;
    }
    m_cond.notify_all();
    if (m_thread.joinable())
        m_thread.join();
}

HRESULT CBaseReferenceClock::NonDelegatingQueryInterface(REFIID riid, void** ppv)
{
    if (riid == IID_IReferenceClock)
        return GetInterface(static_cast<IReferenceClock*>(this), ppv);
    return CUnknown::NonDelegatingQueryInterface(riid, ppv);
}

REFERENCE_TIME CBaseReferenceClock::GetPrivateTime()
{
    auto now = std::chrono::steady_clock::now().time_since_epoch();
    return std::chrono::duration_cast<std::chrono::nanoseconds>(now).count() / 100;
}

HRESULT CBaseReferenceClock::GetTime(REFERENCE_TIME* pTime)
{
    CheckPointer(pTime, E_POINTER);
    std::lock_guard<std::mutex> guard(m_mutex);
    REFERENCE_TIME now = GetPrivateTime() + m_rtDelta;
    // With 500 given out last and a private time plus delta of 480, the caller gets 500 and
    // S_FALSE; S_OK means the time moved on.
    if (now > m_rtLastGotTime) {
        m_rtLastGotTime = now;
        *pTime = now;
        return S_OK;
    }
    *pTime = m_rtLastGotTime;
    return S_FALSE;
}

HRESULT CBaseReferenceClock::SetTimeDelta(const REFERENCE_TIME& TimeDelta)
{
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        // Deltas add up. A negative one makes GetTime repeat its last value until the clock
        // catches up, while Worker compares with the unclamped time.
        m_rtDelta += TimeDelta;
    }
    m_cond.notify_all();
    return S_OK;
}

HRESULT CBaseReferenceClock::AdviseTime(REFERENCE_TIME baseTime, REFERENCE_TIME streamTime, HEVENT hEvent,
                                        DWORD_PTR* pdwAdviseCookie)
{
    CheckPointer(pdwAdviseCookie, E_POINTER);
    *pdwAdviseCookie = 0;
    if (!hEvent)
        return E_INVALIDARG;
    REFERENCE_TIME due = baseTime + streamTime;
    if (due <= 0 || streamTime < 0)
        return E_INVALIDARG;
    std::lock_guard<std::mutex> guard(m_mutex);
    if (!m_thread.joinable())
        m_thread = std::thread([this] { Worker(); });
    // Cookies start at 1, so the 0 stored above means no advise. A time already past is accepted
    // and signalled on the worker's next pass.
    DWORD_PTR cookie = m_nextCookie++;
    m_advises[cookie] = Advise{due, 0, reinterpret_cast<HANDLE>(hEvent)};
    *pdwAdviseCookie = cookie;
    m_cond.notify_all();
    return S_OK;
}

HRESULT CBaseReferenceClock::AdvisePeriodic(REFERENCE_TIME startTime, REFERENCE_TIME periodTime, HSEMAPHORE hSemaphore,
                                            DWORD_PTR* pdwAdviseCookie)
{
    CheckPointer(pdwAdviseCookie, E_POINTER);
    *pdwAdviseCookie = 0;
    if (startTime <= 0 || periodTime <= 0 || !hSemaphore)
        return E_INVALIDARG;
    std::lock_guard<std::mutex> guard(m_mutex);
    if (!m_thread.joinable())
        m_thread = std::thread([this] { Worker(); });
    DWORD_PTR cookie = m_nextCookie++;
    m_advises[cookie] = Advise{startTime, periodTime, reinterpret_cast<HANDLE>(hSemaphore)};
    *pdwAdviseCookie = cookie;
    m_cond.notify_all();
    return S_OK;
}

HRESULT CBaseReferenceClock::Unadvise(DWORD_PTR dwAdviseCookie)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    // A one-shot that has fired was already erased by Worker, so its cookie gives S_FALSE.
    return m_advises.erase(dwAdviseCookie) ? S_OK : S_FALSE;
}

void CBaseReferenceClock::Worker()
{
    std::unique_lock<std::mutex> guard(m_mutex);
    while (!m_stop) {
        REFERENCE_TIME now = GetPrivateTime() + m_rtDelta;
        REFERENCE_TIME next = MAX_TIME;
        for (auto it = m_advises.begin(); it != m_advises.end();) {
            Advise& a = it->second;
            if (a.due <= now) {
                if (a.period == 0) {
                    SetEvent(a.handle);
                    it = m_advises.erase(it);
                    continue;
                }
                ReleaseSemaphore(a.handle, 1, nullptr);
                a.due += a.period;
                // Missed periods are dropped: with due 1000, period 100 and now 1350 the semaphore
                // gets one release and the next is due at 1450.
                if (a.due <= now)
                    a.due = now + a.period;
            }
            if (a.due < next)
                next = a.due;
            ++it;
        }
        if (next == MAX_TIME) {
            m_cond.wait(guard);
        } else {
            // The private time may not run at the steady clock's pace: look again at least every 10 ms.
            REFERENCE_TIME wait = next - now;
            if (wait > 10 * MILLISECONDS)
                wait = 10 * MILLISECONDS;
            // Converts 100 ns units to microseconds; the added one keeps a wait below 10 units
            // from becoming zero and spinning.
            m_cond.wait_for(guard, std::chrono::microseconds(wait / 10 + 1));
        }
    }
}

CSystemClock::CSystemClock(LPCTSTR pName, LPUNKNOWN pUnk, HRESULT* phr) : CBaseReferenceClock(pName, pUnk, phr) {}

HRESULT CSystemClock::NonDelegatingQueryInterface(REFIID riid, void** ppv)
{
    if (riid == IID_IPersist)
        return GetInterface(static_cast<IPersist*>(this), ppv);
    return CBaseReferenceClock::NonDelegatingQueryInterface(riid, ppv);
}

HRESULT CSystemClock::GetClassID(CLSID* pClsID)
{
    CheckPointer(pClsID, E_POINTER);
    *pClsID = CLSID_SystemClock;
    return S_OK;
}

CUnknown* CSystemClock::CreateInstance(LPUNKNOWN pUnk, HRESULT* phr)
{
    return KobuNewUnknown<CSystemClock>(phr, "System reference clock", pUnk, phr);
}
