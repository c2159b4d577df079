// The MP4/MOV player's transport: run, pause and stop, positions in frames and time, steps by frames
// and seconds, seeks, and the graph's events.

#include "mp4/MP4PlayGraph.h"

#include "dshow/base/Errors.h"
#include "win32/Kernel.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr LONG kDeviceLost = 31;
constexpr LONG_PTR kDeviceRemoved = 1617;   // ERROR_DEVICE_REMOVED

} // namespace

HRESULT CMP4PlayGraph::GetState(OAFilterState* state)
{
    return m_control ? m_control->GetState(500, state) : E_NOINTERFACE;
}

HRESULT CMP4PlayGraph::Recue()
{
    Pause();
    return S_OK;
}

HRESULT CMP4PlayGraph::Run()
{
    if (!m_control || !m_seeking)
        return E_NOINTERFACE;
    LONGLONG current = 0, stop = 0;
    m_seeking->GetPositions(&current, &stop);
    if (current + m_frameDuration >= m_duration)
        return E_FAIL;
    HRESULT hr = m_control->Run();
    if (FAILED(hr))
        return Fail(hr, "Could not run filter graph");
    OAFilterState state;
    hr = m_control->GetState(5000, &state);
    if (hr != S_OK)
        hr = m_control->GetState(5000, &state);
    return hr;
}

HRESULT CMP4PlayGraph::Pause()
{
    if (!m_control)
        return E_NOINTERFACE;
    HRESULT hr = m_control->Pause();
    Sleep(0);
    if (FAILED(hr))
        return Fail(hr, "Could not pause filter graph");
    OAFilterState state = State_Stopped;
    hr = m_control->GetState(5000, &state);
    if (hr != S_OK) {
        hr = m_control->GetState(5000, &state);
        if (hr != S_OK && hr != VFW_S_CANT_CUE)
            return Fail(hr, "Failed to get paused graph state");
    }
    if (state != State_Paused)
        return Fail(E_FAIL, "Failed to confirm pause");
    return AlignToFrame();
}

HRESULT CMP4PlayGraph::Stop()
{
    if (!m_control)
        return E_NOINTERFACE;
    m_control->Stop();
    OAFilterState state;
    HRESULT hr = m_control->GetState(5000, &state);
    if (hr != S_OK)
        hr = m_control->GetState(5000, &state);
    if (FAILED(hr))
        return Fail(hr, "Could not stop filter graph");
    return hr;
}

HRESULT CMP4PlayGraph::AlignToFrame()
{
    OAFilterState state;
    for (int i = 0; i < 10 && m_control->GetState(1000, &state) == VFW_S_STATE_INTERMEDIATE; ++i) {
    }
    LONGLONG current = 0, stop = 0;
    HRESULT hr = m_seeking->GetPositions(&current, &stop);
    if (FAILED(hr))
        return Fail(hr, "Could not get position");
    // Just before a frame boundary, so that the picture on screen and the counted frame agree.
    LONGLONG target = std::max<LONGLONG>(0, (current + m_frameDuration - 1) / m_frameDuration * m_frameDuration - 500);
    hr = m_seeking->SetPositions(&target, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning);
    return FAILED(hr) ? Fail(hr, "Could not set position") : hr;
}

HRESULT CMP4PlayGraph::GetCapabilities(DWORD* capabilities)
{
    if (!m_seeking)
        return E_NOINTERFACE;
    const HRESULT hr = m_seeking->GetCapabilities(capabilities);
    return FAILED(hr) ? Fail(hr, "Could not get capabilities") : hr;
}

HRESULT CMP4PlayGraph::GetFramePosition(int64_t* frame)
{
    LONGLONG current = 0, stop = 0;
    const HRESULT hr = m_seeking ? m_seeking->GetPositions(&current, &stop) : E_NOINTERFACE;
    if (FAILED(hr))
        return Fail(hr, "Could not get position");
    const int64_t p = std::max<int64_t>(0, current - m_firstFrameTime);
    *frame = m_frameDuration > 0 ? (p + m_frameDuration - 1) / m_frameDuration : 0;
    return S_OK;
}

int64_t CMP4PlayGraph::GetPosition()
{
    LONGLONG current = 0, stop = 0;
    const HRESULT hr = m_seeking ? m_seeking->GetPositions(&current, &stop) : E_NOINTERFACE;
    if (FAILED(hr)) {
        Fail(hr, "Could not get position");
        return int64_t(hr);
    }
    return std::max<int64_t>(0, current - m_firstFrameTime);
}

HRESULT CMP4PlayGraph::GetFrameCount(int64_t* count)
{
    *count = m_frameDuration > 0 ? (m_duration + m_frameDuration / 2) / m_frameDuration : 0;
    return S_OK;
}

HRESULT CMP4PlayGraph::GetLength(int64_t* lastFrame)
{
    int64_t count = 0;
    const HRESULT hr = GetFrameCount(&count);
    if (SUCCEEDED(hr))
        *lastFrame = count - 1;
    return hr;
}

HRESULT CMP4PlayGraph::StepFrames(int64_t n)
{
    LONGLONG current = 0, stop = 0;
    const HRESULT hr = m_seeking ? m_seeking->GetPositions(&current, &stop) : E_NOINTERFACE;
    if (FAILED(hr) || m_frameDuration <= 0)
        return Fail(FAILED(hr) ? hr : E_FAIL, "Could not get filter graph position");
    const int64_t p = std::max<int64_t>(0, current - m_firstFrameTime);
    const int64_t frame = (p + 2000) / m_frameDuration;
    if (frame == 0 && n == -1)
        return S_OK;
    int64_t target = std::max<int64_t>(0, std::max<int64_t>(frame + n, 0) * m_frameDuration - 1000);
    if (target >= m_duration - m_frameDuration) {
        if (n == 1)
            return S_OK;
        target = (m_duration / m_frameDuration - 1) * m_frameDuration - 500;
    }
    LONGLONG at = target + m_firstFrameTime;
    return m_seeking->SetPositions(&at, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning);
}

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

HRESULT CMP4PlayGraph::SeekToFrame(int64_t n)
{
    if (!m_seeking)
        return E_NOINTERFACE;
    int64_t target = std::max<int64_t>(n, 0) * m_frameDuration - 500;
    if (target >= m_duration - m_frameDuration)
        target = m_duration - m_frameDuration - 1000;
    LONGLONG at = std::max<int64_t>(0, target + m_firstFrameTime);
    return m_seeking->SetPositions(&at, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning);
}

HRESULT CMP4PlayGraph::SeekToLastFrame()
{
    if (!m_seeking || m_frameDuration <= 0)
        return E_NOINTERFACE;
    LONGLONG at = (m_duration / m_frameDuration - 1) * m_frameDuration + m_firstFrameTime - 500;
    Pause();
    const HRESULT hr = m_seeking->SetPositions(&at, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning);
    return FAILED(hr) ? Fail(hr, "Could not set position") : hr;
}

bool CMP4PlayGraph::GetEvent(LONG* code, LONG_PTR* parameter)
{
    if (!m_events)
        return false;
    bool reported = false, aborted = false;
    LONG abortCode = 0;
    LONG_PTR abortParameter = 0;
    LONG event;
    LONG_PTR p1, p2;
    // With madVR the panel renderer's display changes count too.
    IPin* watched = m_videoKind == 6 ? m_panelIn : m_rendererIn;
    while (m_events->GetEvent(&event, &p1, &p2, 0) == S_OK) {
        switch (event) {
        case EC_COMPLETE:
        case EC_USERABORT:
            *code = event;
            *parameter = p1;
            reported = true;
            break;
        case EC_ERRORABORT:
            *code = (p1 & 0xFFFF) == kDeviceRemoved ? kDeviceLost : EC_ERRORABORT;
            *parameter = *code == kDeviceLost ? 0 : p1;
            if (!aborted) {
                aborted = true;
                abortCode = *code;
                abortParameter = *parameter;
            }
            reported = true;
            break;
        case EC_DISPLAY_CHANGED: {
            bool ours = false;
            if (watched) {
                if (p2 > 0) {
                    IPin** pins = reinterpret_cast<IPin**>(p1);
                    for (LONG_PTR i = 0; pins && i < p2; ++i)
                        ours = ours || pins[i] == watched;
                } else {
                    ours = reinterpret_cast<IPin*>(p1) == watched;
                }
            }
            if (ours) {
                *code = event;
                *parameter = p1;
                reported = true;
            }
            break;
        }
        default: break;
        }
        m_events->FreeEventParams(event, p1, p2);
    }
    if (aborted) {
        *code = abortCode;
        *parameter = abortParameter;
    }
    return reported;
}
