#pragma once
// Locks, events, the request/reply worker thread and the reference-time wrapper of the filter
// classes.

#include "dshow/base/MediaTypes.h"
#include "win32/Kernel.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

// A recursive lock that knows its owner.
class CCritSec {
public:
    CCritSec() = default;
    CCritSec(const CCritSec&) = delete;
    CCritSec& operator=(const CCritSec&) = delete;

    void Lock()
    {
        m_mutex.lock();
        if (m_lockCount++ == 0)
            m_owner.store(std::this_thread::get_id());
    }
    void Unlock()
    {
        if (--m_lockCount == 0)
            m_owner.store(std::thread::id());
        m_mutex.unlock();
    }
    bool IsHeldByCurrentThread() const { return m_owner.load() == std::this_thread::get_id(); }

private:
    std::recursive_mutex m_mutex;
    std::atomic<std::thread::id> m_owner{};
    LONG m_lockCount = 0;
};

inline BOOL CritCheckIn(const CCritSec* pcCrit) { return pcCrit->IsHeldByCurrentThread() ? TRUE : FALSE; }
inline BOOL CritCheckOut(const CCritSec* pcCrit) { return pcCrit->IsHeldByCurrentThread() ? FALSE : TRUE; }

class CAutoLock {
public:
    explicit CAutoLock(CCritSec* plock) : m_pLock(plock) { m_pLock->Lock(); }
    ~CAutoLock() { m_pLock->Unlock(); }
    CAutoLock(const CAutoLock&) = delete;
    CAutoLock& operator=(const CAutoLock&) = delete;

private:
    CCritSec* m_pLock;
};

// A manual- or auto-reset kernel event; its handle may be waited on with the kernel's waits.
class CAMEvent {
public:
    explicit CAMEvent(BOOL fManualReset = FALSE, HRESULT* phr = nullptr);
    CAMEvent(const CAMEvent&) = delete;
    CAMEvent& operator=(const CAMEvent&) = delete;
    ~CAMEvent();

    operator HANDLE() const { return m_hEvent; }
    void Set() { SetEvent(m_hEvent); }
    void Reset() { ResetEvent(m_hEvent); }
    // TRUE when signalled within the time-out (an auto-reset event is then reset).
    BOOL Wait(DWORD dwTimeout = INFINITE) { return WaitForSingleObject(m_hEvent, dwTimeout) == WAIT_OBJECT_0; }
    BOOL Check() { return Wait(0); }

private:
    HANDLE m_hEvent;
};

// A worker thread driven by requests: the caller posts a request and waits for the reply.
class CAMThread {
public:
    CAMThread(HRESULT* phr = nullptr);
    CAMThread(const CAMThread&) = delete;
    CAMThread& operator=(const CAMThread&) = delete;
    virtual ~CAMThread();

    CCritSec m_AccessLock;  // serialises callers
    CCritSec m_WorkerLock;  // held by the worker while it runs a request, where it chooses to

    // Starts the thread; FALSE when it already runs or cannot start.
    BOOL Create();
    // Posts a request and waits for its reply.
    DWORD CallWorker(DWORD dwParam);
    // Waits for the thread to end.
    void Close();
    BOOL ThreadExists() const { return m_thread.joinable() ? TRUE : FALSE; }
    BOOL IsWorkerThread() const { return std::this_thread::get_id() == m_thread.get_id() ? TRUE : FALSE; }

    // On the worker: wait for, peek at and answer requests.
    DWORD GetRequest();
    BOOL CheckRequest(DWORD* pParam);
    void Reply(DWORD dw);
    DWORD GetRequestParam() const { return m_dwParam; }

    virtual DWORD ThreadProc() = 0;

private:
    CAMEvent m_EventSend;
    CAMEvent m_EventComplete;
    DWORD m_dwParam = 0;
    DWORD m_dwReturnVal = 0;
    std::atomic<bool> m_bWorkerDone{false};
    std::atomic<bool> m_bRequestPending{false};
    std::thread m_thread;
};

// A reference time in 100-ns units with the conversions the filters use.
class CRefTime {
public:
    REFERENCE_TIME m_time = 0;

    CRefTime() = default;
    CRefTime(LONG msecs) : m_time(static_cast<REFERENCE_TIME>(msecs) * MILLISECONDS) {}
    CRefTime(REFERENCE_TIME rt) : m_time(rt) {}
    operator REFERENCE_TIME() const { return m_time; }
    operator REFERENCE_TIME&() { return m_time; }

    CRefTime& operator=(const CRefTime& rt) = default;
    CRefTime& operator=(const LONGLONG ll)
    {
        m_time = ll;
        return *this;
    }
    CRefTime& operator+=(const CRefTime& rt)
    {
        m_time += rt.m_time;
        return *this;
    }
    CRefTime& operator-=(const CRefTime& rt)
    {
        m_time -= rt.m_time;
        return *this;
    }
    CRefTime& operator+=(REFERENCE_TIME rt)
    {
        m_time += rt;
        return *this;
    }
    CRefTime& operator-=(REFERENCE_TIME rt)
    {
        m_time -= rt;
        return *this;
    }
    LONG Millisecs() const { return static_cast<LONG>(m_time / MILLISECONDS); }
    LONGLONG GetUnits() const { return m_time; }
};

// (a * b + d) / c without overflow in the product.
LONGLONG llMulDiv(LONGLONG a, LONGLONG b, LONGLONG c, LONGLONG d);

// The stride of a DIB row in bytes (rows are DWORD aligned).
inline LONG DIBWIDTHBYTES(const BITMAPINFOHEADER& bi) { return ((bi.biWidth * bi.biBitCount + 31) & ~31) / 8; }
DWORD GetBitmapSize(const BITMAPINFOHEADER* pHeader);
