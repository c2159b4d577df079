#pragma once
// Reference clocks: CBaseReferenceClock keeps the advise lists of a clock over a private time
// that derived clocks supply; CSystemClock is the graph's default clock over the monotonic time.

#include "dshow/base/ComBase.h"
#include "dshow/base/Interfaces.h"
#include "dshow/base/WxUtil.h"

#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

class CBaseReferenceClock : public CUnknown, public IReferenceClock {
public:
    CBaseReferenceClock(LPCTSTR pName, LPUNKNOWN pUnk, HRESULT* phr);
    ~CBaseReferenceClock() override;

    DECLARE_IUNKNOWN
    HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

    // Never goes back, even when the private time does.
    HRESULT GetTime(REFERENCE_TIME* pTime) override;
    // Sets the event (a kernel event handle) once the time reaches baseTime + streamTime.
    HRESULT AdviseTime(REFERENCE_TIME baseTime, REFERENCE_TIME streamTime, HEVENT hEvent,
                       DWORD_PTR* pdwAdviseCookie) override;
    // Releases the semaphore (a kernel semaphore handle) at startTime and every period after.
    HRESULT AdvisePeriodic(REFERENCE_TIME startTime, REFERENCE_TIME periodTime, HSEMAPHORE hSemaphore,
                           DWORD_PTR* pdwAdviseCookie) override;
    HRESULT Unadvise(DWORD_PTR dwAdviseCookie) override;

    // The clock's own time in 100 ns.
    virtual REFERENCE_TIME GetPrivateTime();
    // Moves the clock's time by a delta (for clocks that follow another source).
    HRESULT SetTimeDelta(const REFERENCE_TIME& TimeDelta);

private:
    struct Advise {
        REFERENCE_TIME due;
        REFERENCE_TIME period;  // 0 for a one-shot
        HANDLE handle;
    };
    void Worker();

    std::mutex m_mutex;
    std::condition_variable m_cond;
    std::map<DWORD_PTR, Advise> m_advises;
    DWORD_PTR m_nextCookie = 1;
    bool m_stop = false;
    std::thread m_thread;
    REFERENCE_TIME m_rtLastGotTime = 0;
    REFERENCE_TIME m_rtDelta = 0;
};

class CSystemClock : public CBaseReferenceClock, public IPersist {
public:
    CSystemClock(LPCTSTR pName, LPUNKNOWN pUnk, HRESULT* phr);

    DECLARE_IUNKNOWN
    HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override;
    HRESULT GetClassID(CLSID* pClsID) override;

    static CUnknown* CreateInstance(LPUNKNOWN pUnk, HRESULT* phr);
};
