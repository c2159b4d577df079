#include "mpegps/PSDemultiplexor.h"

#include "mpegps/PSDemuxOutputPin.h"
#include "win32/Kernel.h"

#include <algorithm>

PSDemultiplexor::PSDemultiplexor() : CBaseFilter("PS Reader", nullptr, &m_filterLock, CLSID_PSDemultiplexor) {}

PSDemultiplexor::~PSDemultiplexor()
{
    StopWorker();
    for (PSDemuxOutputPin*& pin : m_pins) {
        delete pin;
        pin = nullptr;
    }
    CloseFile();
}

void PSDemultiplexor::CloseFile()
{
    if (m_file) {
        CloseHandle(m_file);
        m_file = nullptr;
    }
}

int32_t PSDemultiplexor::ReadAt(int64_t position, BYTE* buffer, int32_t count, bool* failed)
{
    if (failed)
        *failed = false;
    if (!m_file || position < 0 || count <= 0)
        return 0;
    OVERLAPPED at{};
    at.Offset = DWORD(uint64_t(position));
    at.OffsetHigh = DWORD(uint64_t(position) >> 32);
    DWORD got = 0;
    if (!ReadFile(m_file, buffer, DWORD(count), &got, &at)) {
        if (failed)
            *failed = true;
        return 0;
    }
    return int32_t(got);
}

void PSDemultiplexor::GetStreamInfo(int32_t* width, int32_t* height, int32_t* aspectX, int32_t* aspectY,
                                    int32_t* rateNumerator, int32_t* rateDenominator, int32_t* progressive) const
{
    if (width)
        *width = m_video.width;
    if (height)
        *height = m_video.height;
    if (aspectX)
        *aspectX = m_video.aspectX;
    if (aspectY)
        *aspectY = m_video.aspectY;
    if (rateNumerator)
        *rateNumerator = m_video.rateNumerator;
    if (rateDenominator)
        *rateDenominator = m_video.rateDenominator;
    if (progressive)
        *progressive = m_video.progressive;
}

HRESULT PSDemultiplexor::GetTimes(int64_t* start, int64_t* stop, double* rate)
{
    if (start)
        *start = m_startPosition;
    CAutoLock lock(&m_seekingLock);
    if (stop)
        *stop = m_stopPosition;
    if (rate)
        *rate = m_rate;
    return S_OK;
}

int PSDemultiplexor::GetPinCount() { return m_pinCount; }

CBasePin* PSDemultiplexor::GetPin(int n) { return n >= 0 && n < m_pinCount ? m_pins[n] : nullptr; }

void PSDemultiplexor::StartWorker()
{
    if (m_hThread)
        return;
    m_stopping = false;
    thread::Start();
}

void PSDemultiplexor::StopWorker()
{
    m_stopping = true;
    thread::Stop();
}

HRESULT PSDemultiplexor::Stop()
{
    bool stopped;
    {
        CAutoLock lock(&m_filterLock);
        stopped = m_State == State_Stopped;
    }
    if (!stopped)
        StopWorker();
    return CBaseFilter::Stop();
}

HRESULT PSDemultiplexor::Pause()
{
    bool wasStopped;
    {
        CAutoLock lock(&m_filterLock);
        wasStopped = m_State == State_Stopped;
    }
    const HRESULT hr = CBaseFilter::Pause();
    if (SUCCEEDED(hr) && wasStopped && !m_hThread && m_pinCount)
        StartWorker();
    return hr;
}

HRESULT PSDemultiplexor::Run(REFERENCE_TIME tStart) { return CBaseFilter::Run(tStart); }

// ---- Positioning

template <class Change>
void PSDemultiplexor::RestartAround(Change change)
{
    bool active;
    {
        CAutoLock lock(&m_filterLock);
        active = m_State != State_Stopped;
    }
    if (active) {
        for (PSDemuxOutputPin* pin : {m_pins[VideoPin], m_pins[AudioPin], m_pins[MetaPin]})
            if (pin && pin->IsConnected())
                pin->DeliverBeginFlush();
        StopWorker();
        for (PSDemuxOutputPin* pin : m_pins) {
            if (pin && pin->IsConnected()) {
                pin->DropPendingSample();
                pin->DeleteOutputQueue();
            }
        }
        for (PSDemuxOutputPin* pin : m_pins)
            if (pin && pin->IsConnected())
                pin->DeliverEndFlush();
    }
    change();
    {
        CAutoLock lock(&m_filterLock);
        active = m_State != State_Stopped;
    }
    if (active) {
        for (PSDemuxOutputPin* pin : {m_pins[AudioPin], m_pins[VideoPin], m_pins[MetaPin]})
            if (pin && pin->IsConnected())
                pin->CreateOutputQueue();
        StartWorker();
    }
}

void PSDemultiplexor::ApplyLocation(const PsGopInfo& gop)
{
    m_startPosition = gop.startPosition;
    m_gopIPts = gop.iPts;
    m_frameCount = std::max(1, gop.frameCount);
    m_nextGopPosition = gop.nextPosition;
}

HRESULT PSDemultiplexor::SetStartPosition(int64_t position, int32_t frameIndex)
{
    RestartAround([&] {
        PsGopInfo gop;
        if (!m_pins[VideoPin] || !LocateGop(std::clamp<int64_t>(position, 0, m_fileSize), &gop))
            return;
        ApplyLocation(gop);
        m_frameIndex = std::clamp(frameIndex, 0, m_frameCount - 1);
    });
    return S_OK;
}

HRESULT PSDemultiplexor::Reposition(int64_t start, int64_t stop)
{
    RestartAround([&] {
        PsGopInfo gop;
        if (m_pins[VideoPin] && LocateGop(std::clamp<int64_t>(start, 0, m_fileSize), &gop)) {
            ApplyLocation(gop);
            m_frameIndex = std::clamp(gop.frameIndex, 0, m_frameCount - 1);
        }
        CAutoLock lock(&m_seekingLock);
        m_stopPosition = stop;
    });
    return S_OK;
}

HRESULT PSDemultiplexor::SetStopPosition(int64_t position, int32_t frameIndex)
{
    if (!m_pins[VideoPin])
        return E_UNEXPECTED;
    if (position < 0)
        return S_OK;
    PsGopInfo gop;
    if (!LocateGop(std::min(position, m_fileSize), &gop))
        return S_OK;
    m_stopFrame = std::clamp(frameIndex, 0, std::max(1, gop.frameCount) - 1);
    m_audioStopPosition = gop.startPosition;
    m_stopTime = GetGopPictureTime(m_stopFrame) + m_video.frameTicks;
    CAutoLock lock(&m_seekingLock);
    m_stopPosition = gop.nextPosition;
    return S_OK;
}

HRESULT PSDemultiplexor::StepFrame(bool forward)
{
    RestartAround([&] {
        PsGopInfo gop;
        if (forward) {
            if (m_frameIndex < m_frameCount - 1) {
                ++m_frameIndex;
            } else if (m_nextGopPosition < m_fileSize && LocateGop(m_nextGopPosition, &gop)) {
                ApplyLocation(gop);
                m_frameIndex = 0;
            }
        } else if (m_frameIndex > 0) {
            --m_frameIndex;
        } else if (m_startPosition > m_firstVideoPosition && LocateGop(m_startPosition - kPsPackSize, &gop)) {
            ApplyLocation(gop);
            m_frameIndex = std::clamp(gop.frameIndex, 0, m_frameCount - 1);
        }
    });
    return S_OK;
}

HRESULT PSDemultiplexor::StepGop(bool forward)
{
    RestartAround([&] {
        PsGopInfo gop;
        if (forward) {
            if (m_nextGopPosition < m_fileSize && LocateGop(m_nextGopPosition, &gop)) {
                ApplyLocation(gop);
                m_frameIndex = 0;
            }
        } else if (m_frameIndex > 0) {
            m_frameIndex = 0;
        } else if (m_startPosition > m_firstVideoPosition && LocateGop(m_startPosition - kPsPackSize, &gop)) {
            ApplyLocation(gop);
            m_frameIndex = 0;
        }
    });
    return S_OK;
}

HRESULT PSDemultiplexor::GoToLastFrame()
{
    m_startPosition = m_lastGopIPosition;
    m_gopIPts = m_lastGopIPts;
    m_frameCount = std::max(1, m_lastGopFrameCount);
    m_frameIndex = m_frameCount - 1;
    m_nextGopPosition = m_fileSize;
    return S_OK;
}

HRESULT PSDemultiplexor::SetStopTime(int64_t stop)
{
    CAutoLock lock(&m_seekingLock);
    m_stopPosition = stop;
    return S_OK;
}

HRESULT PSDemultiplexor::GetCurrentPosition(int64_t* position)
{
    CheckPointer(position, E_POINTER);
    FILTER_STATE state;
    {
        CAutoLock lock(&m_filterLock);
        state = m_State;
    }
    if (state != State_Paused) {
        *position = m_blockPosition;
        return S_OK;
    }
    if (m_startPosition <= m_firstVideoPosition && m_frameIndex == 0)
        *position = 0;
    else if (m_startPosition >= m_lastGopIPosition && m_frameIndex >= std::max(1, m_lastGopFrameCount) - 1)
        *position = m_fileSize;
    else
        *position = m_startPosition + (m_nextGopPosition - m_startPosition) * m_frameIndex / std::max(1, m_frameCount);
    return S_OK;
}
