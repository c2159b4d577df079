#pragma once
// The base of the system's demultiplexers that position by byte offsets into the file, never by
// time (the transport-stream families and the program-stream reader): a source filter with a reader
// thread and three queued output pins ("Video", "Audio", "Meta"). Start, stop, duration and what
// IMediaSeeking answers are byte positions. The family supplies loading, its GOP index and
// positioning, and the reader thread's body; the state changes, the repositioning bracket that
// stops, flushes and restarts the reader, and the pins' seeking state are shared here.

#include "core/base/Thread.h"
#include "dshow/base/BaseFilter.h"

#include <atomic>
#include <cstdint>
#include <limits>

class CByteSeekingOutputPin;

class CByteDemultiplexor : public CBaseFilter, public thread {
public:
    enum PinIndex { VideoPin = 0, AudioPin = 1, MetaPin = 2, PinSlots = 3 };

    CByteDemultiplexor(LPCTSTR name, REFCLSID clsid);
    // The derived filter stops the reader in its own destructor (its body is gone by now).
    ~CByteDemultiplexor() override;

    int GetPinCount() override;
    CBasePin* GetPin(int n) override;
    HRESULT Stop() override;
    HRESULT Pause() override;
    HRESULT Run(REFERENCE_TIME tStart) override;

    // The IMediaSeeking path: the family moves the start to the position and sets the stop.
    virtual HRESULT SeekToPositions(int64_t start, int64_t stop, double rate) = 0;
    HRESULT SetStopTime(int64_t stop);
    // Stores the rate (passed on with new segments only).
    HRESULT SetRate(double rate);
    HRESULT GetTimes(int64_t* start, int64_t* stop, double* rate);

    // Called by the video pin once it is connected: no pin owns seeking any more.
    virtual void OnVideoPinConnected(CByteSeekingOutputPin* pin, IPin* receivePin);

    // What the pins read.
    bool PrerollMarking() const { return m_prerollMarking; }
    bool StopRequested() const { return m_stopping.load(std::memory_order_relaxed); }
    CCritSec* SeekingLock() { return &m_seekLock; }
    CByteSeekingOutputPin*& SeekingPin() { return m_pSeekingPin; }
    int64_t Duration() const { return m_duration; }
    int64_t StartPosition() const { return m_startPosition; }
    int64_t StopPosition() const { return m_stopPosition.load(); }
    double Rate() const { return m_rate.load(); }

protected:
    // Stops, flushes and restarts the reader around a change of the positions.
    template <class Change>
    void Reposition(Change change);
    void CreateOutputQueues();
    void StartReader();
    // Sets the stop event and joins the reader (unless called on it).
    void StopReader();
    // StopReader, with the connected pins flushed around it and their queues deleted.
    void FlushAndStopReader();
    // The pins, created once by the family's first load.
    void SetPins(CByteSeekingOutputPin* video, CByteSeekingOutputPin* audio, CByteSeekingOutputPin* meta);
    CByteSeekingOutputPin* Pin(PinIndex i) const { return m_pins[i]; }

    CCritSec m_filterLock;
    CCritSec m_seekLock;
    std::atomic<bool> m_stopping{false};   // mirrors the stop event for the per-packet test
    int64_t m_startPosition = 0;
    std::atomic<int64_t> m_stopPosition{std::numeric_limits<int64_t>::max()};
    int64_t m_duration = 0;
    std::atomic<double> m_rate{1.0};
    CByteSeekingOutputPin* m_pSeekingPin = nullptr;
    bool m_prerollMarking = false;   // samples before the start are marked preroll

private:
    CByteSeekingOutputPin* m_pins[PinSlots] = {};
    int m_pinCount = 0;
};

template <class Change>
void CByteDemultiplexor::Reposition(Change change)
{
    FILTER_STATE state;
    {
        CAutoLock lock(&m_filterLock);
        state = m_State;
    }
    if (state != State_Stopped)
        FlushAndStopReader();
    if (m_pins[VideoPin])
        change();
    {
        CAutoLock lock(&m_filterLock);
        state = m_State;
    }
    if (state != State_Stopped) {
        CreateOutputQueues();
        StartReader();
    }
}
