/*
 * Runs ThreadMain of a derived object on its own thread; Start and Stop work as a pair around one
 * handle, and the object can be started again after Stop.
 */
#include "core/base/Thread.h"

#include "win32/Kernel.h"

thread::thread()
{
    m_hStopEvent = CreateEvent(nullptr, TRUE, FALSE, nullptr);
}

thread::~thread()
{
    Stop();
    if (m_hStopEvent)
        CloseHandle(m_hStopEvent);
}

BOOL thread::Start()
{
    if (m_hThread)
        return TRUE;
    // The event stays signalled after Stop, and a new worker would end at once.
    if (m_hStopEvent)
        ResetEvent(m_hStopEvent);
    m_hThread = CreateThread(nullptr, 0, &thread::ThreadProc, this, 0, &m_dwThreadId);
    return m_hThread != nullptr;
}

BOOL thread::Stop()
{
    BOOL result = m_hStopEvent ? SetEvent(m_hStopEvent) : FALSE;
    if (m_hThread) {
        // A worker waiting for its own end would never return.
        if (GetCurrentThreadId() != m_dwThreadId)
            result = WaitForSingleObject(m_hThread, INFINITE) == WAIT_OBJECT_0;
        result = CloseHandle(m_hThread);
        m_hThread = nullptr;
        m_dwThreadId = 0;
    }
    return result;
}

DWORD thread::ThreadProc(LPVOID object)
{
    return static_cast<thread*>(object)->ThreadMain();
}
