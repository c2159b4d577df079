// The DV player's transport, frame arithmetic, and steps and seeks on the middle of frames.

#include "dv/DVPlayerGraph.h"

#include "dshow/base/Errors.h"
#include "dv/DvMetaTrans.h"
#include "core/text/TimeCode.h"
#include "win32/Kernel.h"

#include <algorithm>

// Moves the finished graph between play, pause and stop, and turns frame numbers into graph
// positions and back. It relies on the interfaces, frame duration and stop position that Build
// leaves behind. Seeks aim at the middle of a frame, so that small rounding errors do not land on
// a neighbour. Source type 9 needs its own arithmetic, because the track's sample duration may
// differ from the decoder's frame duration. Steps and seeks that reach the last frame go on to
// RefreshFrame, which positions the graph again.
HRESULT CDVPlayerGraph::GetCapabilities(DWORD* capabilities)
{
    *capabilities = AM_SEEKING_CanSeekAbsolute;
    return S_OK;
}

HRESULT CDVPlayerGraph::PauseForDrag(bool, int64_t) { return Pause(); }

HRESULT CDVPlayerGraph::Run()
{
    if (!m_pControl || !m_pSeeking)
        return E_FAIL;
    return RunBeforeEnd(m_stopPosition, 10);
}

HRESULT CDVPlayerGraph::Pause()
{
    if (!m_pControl)
        return E_FAIL;
    return PauseAndConfirm(10, false);
}

HRESULT CDVPlayerGraph::Stop()
{
    if (!m_pControl)
        return E_FAIL;
    const HRESULT hr = m_pControl->Stop();
    return FAILED(hr) ? Fail(hr, "Could not stop filter graph") : hr;
}

// For type 9 this undoes the offset StepFrames adds. With a frame duration of 333667 and a sample
// duration of 333000, frame 10 is sought at 3503503 - 667 = 3502836; adding 667 back and dividing
// gives 10 again. A known sample count limits the result to the last frame.
int64_t CDVPlayerGraph::FrameOfPosition(int64_t position) const
{
    if (m_frameDuration <= 0)
        return 0;
    if (m_sourceType != 9)
        return position / m_frameDuration;
    const int64_t frame = (position + m_frameDuration - m_movSampleDuration) / m_frameDuration;
    return m_movSampleCount > 0 ? std::min(frame, m_movSampleCount - 1) : frame;
}

HRESULT CDVPlayerGraph::GetCurrentFrame(int64_t* frame)
{
    if (!frame || !m_pSeeking)
        return E_POINTER;
    LONGLONG position = 0;
    const HRESULT hr = m_pSeeking->GetCurrentPosition(&position);
    if (FAILED(hr))
        return Fail(hr, "Failed to get Current Position");
    *frame = FrameOfPosition(position);
    return hr;
}

HRESULT CDVPlayerGraph::GetFrameCount(int64_t* count)
{
    if (!count || !m_pSeeking)
        return E_POINTER;
    if (m_sourceType == 9) {
        *count = m_movSampleCount;
        return S_OK;
    }
    // Adding half a frame rounds to the nearest count. A duration of 3336666 at 333667 per frame
    // would otherwise give 9 instead of 10.
    LONGLONG duration = 0;
    const HRESULT hr = m_pSeeking->GetDuration(&duration);
    if (FAILED(hr))
        return hr;
    *count = m_frameDuration > 0 ? (duration + m_halfFrameDuration) / m_frameDuration : 0;
    return hr;
}

HRESULT CDVPlayerGraph::StepFrames(int64_t delta)
{
    if (!m_pSeeking || m_frameDuration <= 0)
        return E_FAIL;
    // Paused first, so that the position read next does not run on while the target is worked out.
    Pause();
    LONGLONG current = 0, stop = 0;
    HRESULT hr = m_pSeeking->GetPositions(&current, &stop);
    if (FAILED(hr))
        return Fail(hr, "Could not get filter graph position");
    int64_t frame = FrameOfPosition(current) + delta;
    if (frame < 0)
        frame = 0;
    if (m_sourceType == 9 && m_movSampleCount > 0)
        frame = std::min(frame, m_movSampleCount - 1);
    LONGLONG target = frame * m_frameDuration + m_halfFrameDuration;
    // Past the end the target becomes the middle of the last frame. With 250 frames of 400000 the
    // stop is 100000000, and a step to frame 260 ends at 99800000, inside frame 249.
    if (target > stop)
        target = stop - m_halfFrameDuration;
    if (m_sourceType == 9)
        target += m_movSampleDuration - m_frameDuration;
    // The stop position is left as it is; only the current position moves.
    hr = m_pSeeking->SetPositions(&target, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning);
    if (target + m_frameDuration > stop)
        RefreshFrame();
    return hr;
}

HRESULT CDVPlayerGraph::StepSeconds(int64_t seconds)
{
    if (!m_pMetaFilter)
        return E_FAIL;
    m_rateType = m_pMetaFilter->RateType();
    int64_t frames = 0;
    switch (m_rateType) {
    case FrameRate25: frames = seconds * 25; break;
    case FrameRate30: frames = seconds * 30; break;
    // Drop-frame video runs at 29.97 frames a second, rounded here to the nearest frame: 60
    // seconds are 1798 frames. From 0 to 16 seconds the rounded value equals 30 a second; 17
    // seconds is the first to differ, with 509 instead of 510.
    case FrameRate2997Drop: frames = seconds < 17 ? seconds * 30 : (seconds * 2997 + 50) / 100; break;
    default: return E_FAIL;
    }
    return StepFrames(frames);
}

HRESULT CDVPlayerGraph::SeekFrame(int64_t frame)
{
    if (frame < 0)
        frame = 0;
    if (m_sourceType == 9 && m_movSampleCount > 0)
        frame = std::min(frame, m_movSampleCount - 1);
    int64_t position = frame * m_frameDuration + m_halfFrameDuration;
    if (m_sourceType == 9)
        position += m_movSampleDuration - m_frameDuration;
    // A missing frame duration needs no check above, because SeekTime refuses it before anything
    // moves.
    return SeekTime(position);
}

HRESULT CDVPlayerGraph::SeekTime(int64_t position)
{
    if (!m_pSeeking || m_frameDuration <= 0)
        return E_FAIL;
    if (position < 0)
        position = 0;
    if (position >= m_stopPosition)
        position = m_stopPosition - m_halfFrameDuration;
    // Snaps to the middle of the frame that holds the position: at 400000 per frame, 1130000 lies
    // in frame 2 and becomes 1000000.
    LONGLONG target = (position / m_frameDuration) * m_frameDuration + m_halfFrameDuration;
    const HRESULT hr =
        m_pSeeking->SetPositions(&target, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning);
    if (FAILED(hr))
        return Fail(hr, "Could not set position");
    // True when less than one frame duration is left before the stop, which is the case for the
    // middle of the last frame.
    if (target + m_frameDuration > m_stopPosition)
        RefreshFrame();
    return hr;
}

// Seeks twice to the frame the graph stands on. For type 9 both seeks go to the recomputed middle
// of the frame; otherwise they go 1 and then 2 units of 100 ns past the current position, too
// little to matter against a frame of several hundred thousand. Only the second seek's result is
// returned.
HRESULT CDVPlayerGraph::RefreshFrame()
{
    if (!m_pSeeking || !m_pControl || m_frameDuration <= 0)
        return E_FAIL;
    LONGLONG current = 0, stop = 0;
    HRESULT hr = m_pSeeking->GetPositions(&current, &stop);
    if (FAILED(hr))
        return Fail(hr, "Could not get position");
    LONGLONG target = 0;
    if (m_sourceType == 9) {
        int64_t frame = (current - (m_movSampleDuration - m_frameDuration)) / m_frameDuration;
        if (m_movSampleCount > 0)
            frame = std::min(frame, m_movSampleCount - 1);
        target = frame * m_frameDuration + m_halfFrameDuration + (m_movSampleDuration - m_frameDuration);
    } else {
        // At the end there is no frame to show, so the target moves back into the last one.
        target = current >= stop ? stop - m_halfFrameDuration : current;
        target += 1;
    }
    for (int seek = 0; seek < 2; ++seek) {
        WaitWhileIntermediate(20, 500);
        if (seek == 1 && m_sourceType != 9)
            target += 1;
        hr = m_pSeeking->SetPositions(&target, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning);
    }
    return hr;
}

// Each pointer may be null, and false means only that there is no panel filter. The array size in
// the parameter is not enforced by the language, so the caller must really provide
// sizeof(DvPackTable) bytes.
bool CDVPlayerGraph::GetMetaSnapshot(int64_t* frame, SYSTEMTIME* time, BYTE packs[sizeof(DvPackTable)])
{
    if (!m_pMetaFilter)
        return false;
    if (frame)
        *frame = m_pMetaFilter->SnapshotFrameNumber();
    if (time)
        *time = m_pMetaFilter->SnapshotTime();
    if (packs)
        std::memcpy(packs, &m_pMetaFilter->SnapshotPacks(), sizeof(DvPackTable));
    return true;
}
