/*
 * Adds frame-based length, run and pause steps to CPlayGraph. Both state changes first ask the
 * control interface, then wait through WaitState for the graph to get there.
 */
#include "core/graph/FramePlayGraph.h"

#include "dshow/base/Errors.h"
#include "win32/Kernel.h"

namespace {

constexpr DWORD kStateWait = 5000;

} // namespace

CFramePlayGraph::CFramePlayGraph(const PlayGraphTraits& traits, const PlayGraphEventRule& eventRule)
    : CPlayGraph(traits, eventRule)
{
}

HRESULT CFramePlayGraph::GetLength(int64_t* lastFrame)
{
    int64_t count = 0;
    const HRESULT hr = GetFrameCount(&count);
    // Frames count from 0, so 250 frames give 249; on failure the caller's value is left alone.
    if (SUCCEEDED(hr))
        *lastFrame = count - 1;
    return hr;
}

HRESULT CFramePlayGraph::RunBeforeEnd(int64_t end, int tries)
{
    LONGLONG current = 0, stop = 0;
    m_pSeeking->GetPositions(&current, &stop);
    // With a frame of 400000 and end at 4000000, position 3600000 is already refused, and the
    // graph is not started.
    if (current + m_frameDuration >= end)
        return E_FAIL;
    const HRESULT hr = m_pControl->Run();
    if (FAILED(hr))
        return Fail(hr, "Could not run filter graph");
    OAFilterState state = State_Stopped;
    return WaitState(E_FAIL, tries, kStateWait, S_OK, &state);
}

HRESULT CFramePlayGraph::PauseAndConfirm(int tries, bool keepsAnswer)
{
    HRESULT hr = m_pControl->Pause();
    Sleep(0);
    if (FAILED(hr))
        return Fail(hr, "Could not pause filter graph");
    OAFilterState state = State_Stopped;
    hr = WaitState(E_FAIL, tries, kStateWait, S_OK, &state);
    // VFW_S_CANT_CUE passes because a graph that cannot cue data can still be paused; the state
    // check below decides.
    if (hr != S_OK && hr != VFW_S_CANT_CUE)
        return Fail(keepsAnswer || FAILED(hr) ? hr : E_FAIL, "Failed to get paused graph state");
    if (state != State_Paused)
        return Fail(E_FAIL, "Failed to confirm pause");
    return S_OK;
}
