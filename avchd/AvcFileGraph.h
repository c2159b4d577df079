#pragma once
// The base of the AVCHD graph objects that turn a clip into a new file (the overlay AVI, the sound
// extraction): the graph manager with its control and event interfaces, the AVCHD reader loaded
// with LPCM offered as PCM (its refusal as "Could not load AVC file (reason %d)"), the run, the
// stop that waits until the graph has settled, the first end event, and the last failure's text.

#include "core/graph/GraphHolder.h"

#include <cstddef>
#include <string>

class AVCDemultiplexor;

class CAvcFileGraph : public CGraphHolder {
public:
    // errorChars: the characters the system's text buffer of the graph holds.
    explicit CAvcFileGraph(size_t errorChars) : m_errorChars(errorChars) {}
    ~CAvcFileGraph();

    HRESULT Run();
    // Stops and waits (5 s at a time) while the state is intermediate; S_OK without a graph.
    HRESULT Stop();

    const std::string& LastError() const { return m_lastError; }
    IGraphBuilder* Graph() const { return m_pGraph; }
    AVCDemultiplexor* Reader() const { return m_pDemux; }

protected:
    // Keeps the step's text (cut to the buffer); the step's HRESULT, or E_FAIL when it has none.
    HRESULT Fail(HRESULT hr, const std::string& text);
    HRESULT CreateGraph();
    HRESULT LoadReader(const char* path);
    // Takes the queued events without waiting; true with the code and first parameter of the first
    // EC_COMPLETE, EC_USERABORT or EC_ERRORABORT, else false with the last event's.
    bool TakeEndEvent(LONG* code, LONG_PTR* param);
    HRESULT SetNotifyAndNoClock(HWND window, UINT message);

    IGraphBuilder* m_pGraph = nullptr;
    IMediaControl* m_pControl = nullptr;
    IMediaEventEx* m_pEvents = nullptr;
    AVCDemultiplexor* m_pDemux = nullptr;
    std::string m_lastError;

private:
    const size_t m_errorChars;
};
