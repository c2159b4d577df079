/*
 * Wraps kernel events, runs a worker thread that answers one request at a time, and does the
 * arithmetic for media times and picture sizes. CallWorker posts a parameter and sleeps until the
 * worker, having picked it up through GetRequest or CheckRequest, calls Reply. The access lock is
 * held for that whole exchange, so a second caller waits until the first has its answer.
 */
#include "dshow/base/WxUtil.h"

#include <chrono>
#include <cstdlib>

CAMEvent::CAMEvent(BOOL fManualReset, HRESULT* phr) : m_hEvent(CreateEvent(nullptr, fManualReset, FALSE, nullptr))
{
    if (!m_hEvent && phr)
        *phr = E_OUTOFMEMORY;
}

CAMEvent::~CAMEvent()
{
    if (m_hEvent)
        CloseHandle(m_hEvent);
}

// The request event is manual-reset so that CheckRequest can look at a request without taking
// it; Reply clears it.
CAMThread::CAMThread(HRESULT*) : m_EventSend(TRUE), m_EventComplete(FALSE) {}

CAMThread::~CAMThread() { Close(); }

BOOL CAMThread::Create()
{
    CAutoLock lock(&m_AccessLock);
    if (ThreadExists())
        return FALSE;
    // The exit of an earlier thread leaves the completion event set, and a new caller would take
    // that for a reply.
    m_EventSend.Reset();
    m_EventComplete.Reset();
    m_bRequestPending = false;
    m_bWorkerDone = false;
    try {
        m_thread = std::thread([this] {
            ThreadProc();
            // A caller still waiting (or coming) must not wait for a thread that is gone.
            m_bWorkerDone = true;
            m_dwReturnVal = static_cast<DWORD>(E_UNEXPECTED);
            m_EventComplete.Set();
        });
    } catch (...) {
        return FALSE;
    }
    return TRUE;
}

DWORD CAMThread::CallWorker(DWORD dwParam)
{
    CAutoLock lock(&m_AccessLock);
    if (!ThreadExists() || m_bWorkerDone)
        return static_cast<DWORD>(E_FAIL);
    m_dwParam = dwParam;
    m_bRequestPending = true;
    m_EventSend.Set();
    m_EventComplete.Wait();
    return m_dwReturnVal;
}

// Does not ask the worker to end: ThreadProc must already be on its way out, or the join blocks. A
// finished thread still counts as existing until this has run, so Create fails before then.
void CAMThread::Close()
{
    if (m_thread.joinable()) {
        if (std::this_thread::get_id() == m_thread.get_id())
            m_thread.detach();
        else
            m_thread.join();
    }
}

DWORD CAMThread::GetRequest()
{
    m_EventSend.Wait();
    return m_dwParam;
}

BOOL CAMThread::CheckRequest(DWORD* pParam)
{
    // Asked once per sample by streaming workers: a flag, not a wait on the event.
    if (!m_bRequestPending.load(std::memory_order_acquire))
        return FALSE;
    if (pParam)
        *pParam = m_dwParam;
    return TRUE;
}

void CAMThread::Reply(DWORD dw)
{
    m_dwReturnVal = dw;
    m_bRequestPending = false;
    // Must come before the caller is woken, or it could wipe out the caller's next request.
    m_EventSend.Reset();
    m_EventComplete.Set();
}

LONGLONG llMulDiv(LONGLONG a, LONGLONG b, LONGLONG c, LONGLONG d)
{
    if (c == 0)
        return a < 0 || b < 0 ? -0x7FFFFFFFFFFFFFFFLL - 1 : 0x7FFFFFFFFFFFFFFFLL;
    // d sets the rounding: 10 * 1 / 4 gives 2 with d = 0, but 12 / 4 = 3 with d = 2.
    __int128 r = (static_cast<__int128>(a) * b + d) / c;
    if (r > 0x7FFFFFFFFFFFFFFFLL)
        return 0x7FFFFFFFFFFFFFFFLL;
    if (r < -0x7FFFFFFFFFFFFFFFLL - 1)
        return -0x7FFFFFFFFFFFFFFFLL - 1;
    return static_cast<LONGLONG>(r);
}

DWORD GetBitmapSize(const BITMAPINFOHEADER* pHeader)
{
    if (pHeader->biSizeImage != 0 && (pHeader->biCompression != BI_RGB && pHeader->biCompression != BI_BITFIELDS))
        return pHeader->biSizeImage;
    // Three 24-bit pixels take 12 bytes a row, not 9; the height may be negative for top-down
    // pictures.
    return static_cast<DWORD>(DIBWIDTHBYTES(*pHeader)) * static_cast<DWORD>(std::abs(pHeader->biHeight));
}
