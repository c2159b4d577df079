#pragma once
// CFileGraph: the base of the graph objects that turn a recording into a new file (the overlay AVI,
// the sound extraction) whatever the family: the graph manager with its control and event
// interfaces, the file writer at the end, the run, the stop that waits until the graph has settled,
// the first end event, and the last failure's text cut to the system's buffer.

#include "core/graph/GraphHolder.h"

#include <cstddef>
#include <string>

class CFileGraph : public CGraphHolder {
public:
    // errorChars: the characters the system's text buffer of the graph holds.
    explicit CFileGraph(size_t errorChars) : m_errorChars(errorChars) {}
    ~CFileGraph();

    HRESULT Run();
    // Stops and waits (5 s at a time) while the state is intermediate; S_OK without a graph.
    HRESULT Stop();

    const std::string& LastError() const { return m_lastError; }
    IGraphBuilder* Graph() const { return m_pGraph; }

protected:
    // Keeps the step's text (cut to the buffer); the step's HRESULT, or E_FAIL when it has none.
    HRESULT Fail(HRESULT hr, const std::string& text);
    HRESULT CreateGraph();
    // The system file writer named by the output path, overwriting it, fed by the upstream filter
    // (connectFailure: the text when that connection fails).
    HRESULT AddFileWriter(IBaseFilter* upstream, const std::string& output, const char* connectFailure);
    // Takes the queued events without waiting; true with the code and first parameter of the first
    // EC_COMPLETE, EC_USERABORT or EC_ERRORABORT, else false with the last event's.
    bool TakeEndEvent(LONG* code, LONG_PTR* param);
    HRESULT SetNotifyAndNoClock(HWND window, UINT message);

    IGraphBuilder* m_pGraph = nullptr;
    IMediaControl* m_pControl = nullptr;
    IMediaEventEx* m_pEvents = nullptr;
    std::string m_lastError;

private:
    const size_t m_errorChars;
};
