#pragma once
// The WMV writer filter in a graph for tests: inputs fed by sources that deliver nothing by
// themselves (the test hands each pin its samples and ends), or by scripted sources, and the
// media types the burners connect to it.

#include "SampleFactory.h"

#include "com/ComPtr.h"
#include "dshow/testsupport/ScriptedFilters.h"
#include "writers/AsfMuxFilter.h"

#include <filesystem>
#include <memory>
#include <vector>

namespace asftest {

CMediaType Rgb24Type(LONG width, LONG height, REFERENCE_TIME frame = 400000);
CMediaType PcmType(WORD channels = 2, DWORD rate = 48000);
// AC-3 as the transport-stream readers announce it (MEDIASUBTYPE_DOLBY_AC3).
CMediaType Ac3Type(WORD channels, DWORD rate, DWORD bytesPerSecond);
// MPEG layer 3 announced as MPEG audio (tag 0x0050, layer 3).
CMediaType MpegLayer3Type(WORD channels, DWORD rate, DWORD bytesPerSecond);

// An output pin that connects with one type and delivers only what a test gives it.
class IdleSource : public CBaseFilter {
public:
    IdleSource(const CMediaType& mt, HRESULT* phr);
    ~IdleSource() override;
    int GetPinCount() override { return 1; }
    CBasePin* GetPin(int n) override;
    IPin* Output();

private:
    CCritSec m_lock;
    class Pin;
    Pin* m_pin;
};

struct FilterRig {
    scripted::Graph graph;
    CAsfMuxFilter* filter = nullptr;
    CComPtr<IBaseFilter> filterRef;
    CComPtr<IAsfMuxFilter> control;
    std::vector<CComPtr<IBaseFilter>> sources;

    FilterRig();
    // The filter's free input pin.
    CAsfMuxInputPin* FreeInput();
    // An idle source connected to the free input: that input, or null.
    CAsfMuxInputPin* AddInput(const CMediaType& mt);
    // A scripted source connected to the free input.
    HRESULT AddScripted(const CMediaType& mt, std::vector<scripted::Sample> script, LONG bufferSize = 1 << 20,
                        LONG buffers = 4);
    // Runs to EC_COMPLETE or EC_ERRORABORT and stops: that event (0 when none came in time), its
    // first parameter, and Stop's result.
    LONG RunAndStop(HRESULT* stopResult = nullptr, LONG_PTR* param = nullptr, LONG timeoutMs = 60000);
};

// The codes of the events queued so far.
std::vector<LONG> QueuedEvents(scripted::Graph& graph, std::vector<LONG_PTR>* params = nullptr);

} // namespace asftest
