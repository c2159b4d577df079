/*
 * Manages the pins, reader thread and state changes of a demultiplexer whose reading a derived
 * class supplies. SetPins hands over the three pins; until then the pin count is 0 and Pause
 * starts no reader. The reader runs from the first Pause after a stop until Stop or a flush ends
 * it. m_seekLock guards the stop position and rate.
 */
#include "core/graph/ByteDemultiplexor.h"

#include "core/graph/ByteSeekingPin.h"

CByteDemultiplexor::CByteDemultiplexor(LPCTSTR name, REFCLSID clsid) : CBaseFilter(name, nullptr, &m_filterLock, clsid)
{
}

CByteDemultiplexor::~CByteDemultiplexor()
{
    // The reader has to be gone before the pins are deleted. They belong to this object from
    // SetPins on.
    StopReader();
    for (CByteSeekingOutputPin*& pin : m_pins) {
        delete pin;
        pin = nullptr;
    }
}

void CByteDemultiplexor::SetPins(CByteSeekingOutputPin* video, CByteSeekingOutputPin* audio,
                                 CByteSeekingOutputPin* meta)
{
    m_pins[VideoPin] = video;
    m_pins[AudioPin] = audio;
    m_pins[MetaPin] = meta;
    m_pinCount = PinSlots;
    IncrementPinVersion();
}

int CByteDemultiplexor::GetPinCount() { return m_pinCount; }

CBasePin* CByteDemultiplexor::GetPin(int n) { return n >= 0 && n < m_pinCount ? m_pins[n] : nullptr; }

void CByteDemultiplexor::StartReader()
{
    if (m_hThread)
        return;
    // Cleared before the thread starts, or a new reader could see the last stop request.
    m_stopping = false;
    thread::Start();
}

void CByteDemultiplexor::StopReader()
{
    m_stopping = true;
    thread::Stop();
}

void CByteDemultiplexor::FlushAndStopReader()
{
    // Flushing comes first: it frees a reader blocked in a downstream delivery, which could
    // otherwise hold up StopReader. Samples and queues go once the reader has stopped, and the
    // flush ends last. CreateOutputQueues must run again before queued delivery resumes.
    for (CByteSeekingOutputPin* pin : m_pins)
        if (pin && pin->IsConnected())
            pin->DeliverBeginFlush();
    StopReader();
    for (CByteSeekingOutputPin* pin : m_pins) {
        if (pin && pin->IsConnected()) {
            pin->ReleasePendingSamples();
            pin->DeleteOutputQueue();
        }
    }
    for (CByteSeekingOutputPin* pin : m_pins)
        if (pin && pin->IsConnected())
            pin->DeliverEndFlush();
}

void CByteDemultiplexor::CreateOutputQueues()
{
    for (PinIndex i : {AudioPin, VideoPin, MetaPin})
        if (m_pins[i] && m_pins[i]->IsConnected())
            m_pins[i]->CreateOutputQueue();
}

HRESULT CByteDemultiplexor::Stop()
{
    FILTER_STATE state;
    {
        // The lock covers only the read of the state, so a reader waiting for it cannot hold up
        // StopReader.
        CAutoLock lock(&m_filterLock);
        state = m_State;
    }
    if (state != State_Stopped)
        StopReader();
    return CBaseFilter::Stop();
}

HRESULT CByteDemultiplexor::Pause()
{
    FILTER_STATE was;
    {
        CAutoLock lock(&m_filterLock);
        was = m_State;
    }
    HRESULT hr = CBaseFilter::Pause();
    // Pausing from the running state leaves the reader as it is.
    if (SUCCEEDED(hr) && was == State_Stopped && !m_hThread && m_pinCount)
        StartReader();
    return hr;
}

HRESULT CByteDemultiplexor::Run(REFERENCE_TIME tStart) { return CBaseFilter::Run(tStart); }

void CByteDemultiplexor::OnVideoPinConnected(CByteSeekingOutputPin*, IPin*)
{
    CAutoLock lock(&m_seekLock);
    m_pSeekingPin = nullptr;
}

HRESULT CByteDemultiplexor::SetStopTime(int64_t stop)
{
    CAutoLock lock(&m_seekLock);
    m_stopPosition = stop;
    return S_OK;
}

HRESULT CByteDemultiplexor::SetRate(double rate)
{
    CAutoLock lock(&m_seekLock);
    m_rate = rate;
    return S_OK;
}

HRESULT CByteDemultiplexor::GetTimes(int64_t* start, int64_t* stop, double* rate)
{
    if (start)
        *start = m_startPosition;
    CAutoLock lock(&m_seekLock);
    if (stop)
        *stop = m_stopPosition;
    if (rate)
        *rate = m_rate;
    return S_OK;
}
