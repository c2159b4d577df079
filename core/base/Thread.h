#pragma once
// The worker-thread base: one virtual operation, a thread handle and id, and a stop event.

#include "win32/WinTypes.h"

class thread {
public:
    thread();
    // The derived object stops its worker before it is destroyed; a worker still running here is
    // stopped too, so it never outlives its object.
    virtual ~thread();
    thread(const thread&) = delete;
    thread& operator=(const thread&) = delete;

    // The worker's body; its result is the thread's exit code. It returns once the stop event is
    // signalled (or its work is done).
    virtual DWORD ThreadMain() = 0;

    // Resets the stop event and starts the worker when none runs. FALSE when it cannot be created.
    BOOL Start();
    // Signals the stop event and, unless called from the worker itself, waits for it to end; then
    // closes the handle. Returns the result of the last system call.
    BOOL Stop();

    static DWORD ThreadProc(LPVOID object);

    HANDLE m_hThread = nullptr;
    DWORD m_dwThreadId = 0;
    HANDLE m_hStopEvent = nullptr;   // manual reset
};
