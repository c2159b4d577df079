// The MP4/MOV player's transport: run, pause and stop, positions in frames and time, steps by frames
// and seconds, and seeks.

#include "mp4/MP4PlayGraph.h"

#include "dshow/base/Errors.h"
#include "win32/Kernel.h"

#include <algorithm>
#include <cmath>

// Reports S_OK whatever Pause returned.
HRESULT CMP4PlayGraph::Recue()
{
    Pause();
    return S_OK;
}

HRESULT CMP4PlayGraph::Run()
{
    if (!m_pControl || !m_pSeeking)
        return E_NOINTERFACE;
    return RunBeforeEnd(m_duration, 2);
}

// Only an exact S_OK leads on to the alignment; another success code is passed back without a
// seek. A pause can therefore move the position slightly.
HRESULT CMP4PlayGraph::Pause()
{
    if (!m_pControl)
        return E_NOINTERFACE;
    const HRESULT hr = PauseAndConfirm(2, true);
    return hr == S_OK ? AlignToFrame() : hr;
}

HRESULT CMP4PlayGraph::Stop()
{
    if (!m_pControl)
        return E_NOINTERFACE;
    m_pControl->Stop();
    OAFilterState state;
    const HRESULT hr = WaitState(E_FAIL, 2, 5000, S_OK, &state);
    return FAILED(hr) ? Fail(hr, "Could not stop filter graph") : hr;
}

// Rounds the position up to a frame boundary and goes back 500 units of 100 ns. With a frame time
// of 400000, position 1000000 becomes 3 * 400000 - 500 = 1199500, and aligning that again gives
// the same value, so repeated pauses do not creep forward.
HRESULT CMP4PlayGraph::AlignToFrame()
{
    WaitWhileIntermediate(10, 1000);
    LONGLONG current = 0, stop = 0;
    HRESULT hr = m_pSeeking->GetPositions(&current, &stop);
    if (FAILED(hr))
        return Fail(hr, "Could not get position");
    // Just before a frame boundary, so that the picture on screen and the counted frame agree.
    LONGLONG target = std::max<LONGLONG>(0, (current + m_frameDuration - 1) / m_frameDuration * m_frameDuration - 500);
    hr = m_pSeeking->SetPositions(&target, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning);
    return FAILED(hr) ? Fail(hr, "Could not set position") : hr;
}

// Rounds up, to match AlignToFrame: position 1199500 with a frame time of 400000 and a first frame
// at 0 counts as frame 3. An unknown frame time gives frame 0.
HRESULT CMP4PlayGraph::GetFramePosition(int64_t* frame)
{
    LONGLONG current = 0, stop = 0;
    const HRESULT hr = m_pSeeking ? m_pSeeking->GetPositions(&current, &stop) : E_NOINTERFACE;
    if (FAILED(hr))
        return Fail(hr, "Could not get position");
    const int64_t p = std::max<int64_t>(0, current - m_firstFrameTime);
    *frame = m_frameDuration > 0 ? (p + m_frameDuration - 1) / m_frameDuration : 0;
    return S_OK;
}

// Returns the time since the first frame, never below 0. A failure comes back as the HRESULT
// itself, which is negative, so callers can tell by the sign.
int64_t CMP4PlayGraph::GetPosition()
{
    LONGLONG current = 0, stop = 0;
    const HRESULT hr = m_pSeeking ? m_pSeeking->GetPositions(&current, &stop) : E_NOINTERFACE;
    if (FAILED(hr)) {
        Fail(hr, "Could not get position");
        return int64_t(hr);
    }
    return std::max<int64_t>(0, current - m_firstFrameTime);
}

// Rounds to the nearest whole frame, so a duration slightly off a multiple of the frame time still
// gives the right count; with no frame time the count is 0.
HRESULT CMP4PlayGraph::GetFrameCount(int64_t* count)
{
    *count = m_frameDuration > 0 ? (m_duration + m_frameDuration / 2) / m_frameDuration : 0;
    return S_OK;
}

// Seeks to a frame relative to the current one. The 2000 units added before dividing make a
// position just short of a boundary count as the frame it was aimed at: 1199000 at 400000 per
// frame is frame 3, and one step on goes to 4 * 400000 - 1000 = 1599000. Stepping by 0 seeks to
// the same frame again, which the renderer changes rely on.
HRESULT CMP4PlayGraph::StepFrames(int64_t n)
{
    LONGLONG current = 0, stop = 0;
    const HRESULT hr = m_pSeeking ? m_pSeeking->GetPositions(&current, &stop) : E_NOINTERFACE;
    if (FAILED(hr) || m_frameDuration <= 0)
        return Fail(FAILED(hr) ? hr : E_FAIL, "Could not get filter graph position");
    const int64_t p = std::max<int64_t>(0, current - m_firstFrameTime);
    const int64_t frame = (p + 2000) / m_frameDuration;
    // Already on the first frame, so a single step back makes no needless seek.
    if (frame == 0 && n == -1)
        return S_OK;
    int64_t target = std::max<int64_t>(0, std::max<int64_t>(frame + n, 0) * m_frameDuration - 1000);
    // A single step past the last frame stays where it is, while a longer one lands on the last
    // frame.
    if (target >= m_duration - m_frameDuration) {
        if (n == 1)
            return S_OK;
        target = (m_duration / m_frameDuration - 1) * m_frameDuration - 500;
    }
    LONGLONG at = target + m_firstFrameTime;
    return m_pSeeking->SetPositions(&at, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning);
}

// Converts seconds to frames at the nominal rate and lets StepFrames do the move and the limits.
// For code 4, 30 frames per second is exact after rounding up to 16 seconds (479.52 gives 480);
// from 17 on the true rate differs, so 60 seconds become (60 * 2997 + 50) / 100 = 1798 frames.
HRESULT CMP4PlayGraph::StepSeconds(int64_t s)
{
    int64_t frames;
    switch (m_frameRateCode) {
    case 2: frames = s * 25; break;
    case 3: frames = s * 30; break;
    case 4: frames = s > 16 ? (s * 2997 + 50) / 100 : s * 30; break;
    case 6: frames = s * 50; break;
    case 7:
    case 8: frames = s * 60; break;
    default:
        // 24, 23.976 and 48 frames per second, and rates of no code: counted from the frame time.
        if (m_frameDuration <= 0)
            return E_FAIL;
        frames = int64_t(std::llround(double(s) * 1e7 / double(m_frameDuration)));
        break;
    }
    return StepFrames(frames);
}

// Aims 500 units before the frame's boundary and pulls targets in or past the last frame back to
// just before it. The final limit at 0 matters for frame 0, whose target would otherwise be -500.
HRESULT CMP4PlayGraph::SeekToFrame(int64_t n)
{
    if (!m_pSeeking)
        return E_NOINTERFACE;
    int64_t target = std::max<int64_t>(n, 0) * m_frameDuration - 500;
    if (target >= m_duration - m_frameDuration)
        target = m_duration - m_frameDuration - 1000;
    LONGLONG at = std::max<int64_t>(0, target + m_firstFrameTime);
    return m_pSeeking->SetPositions(&at, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning);
}

HRESULT CMP4PlayGraph::SeekToLastFrame()
{
    if (!m_pSeeking || m_frameDuration <= 0)
        return E_NOINTERFACE;
    LONGLONG at = (m_duration / m_frameDuration - 1) * m_frameDuration + m_firstFrameTime - 500;
    // Pause has to come before the seek, because its own alignment sets the position and would
    // otherwise replace this one.
    Pause();
    const HRESULT hr = m_pSeeking->SetPositions(&at, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning);
    return FAILED(hr) ? Fail(hr, "Could not set position") : hr;
}
