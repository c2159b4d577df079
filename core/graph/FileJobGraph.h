#pragma once
// CFileJobGraph: the base of the graph objects that turn a recording into a file (audio
// extraction, overlay AVIs): the filter graph manager with its control and event interfaces, the
// text of the last failure, running without a clock, the end event the owner waits for, and the
// progress of the reader's position in its own units within the chosen range.

#include "core/graph/GraphHolder.h"

#include <cstddef>
#include <cstdint>
#include <string>

class CFileJobGraph : public CGraphHolder {
public:
    // errorChars: the characters the system's text buffer of the graph holds.
    explicit CFileJobGraph(size_t errorChars) : m_errorChars(errorChars) {}
    ~CFileJobGraph();

    HRESULT Run();
    // Stops and waits (5 s at a time) while the state is intermediate; S_OK without a graph.
    HRESULT Stop();

    const std::string& LastError() const { return m_lastError; }
    IGraphBuilder* Graph() const { return m_pGraph; }

protected:
    // Keeps the step's text (cut to the buffer); the step's HRESULT, or E_FAIL when it has none.
    HRESULT Fail(HRESULT hr, const std::string& text);
    HRESULT CreateGraph();
    // Takes the queued events without waiting; true with the code and first parameter of the first
    // EC_COMPLETE, EC_USERABORT or EC_ERRORABORT, else false with the last event's.
    bool TakeEndEvent(LONG* code, LONG_PTR* param);
    HRESULT SetNotifyAndNoClock(HWND window, UINT message);
    // No more events to the owner's window, and the graph stopped: what a destructor does before the
    // filters and sinks it holds go.
    void SilenceAndStop();
    // The system file writer, named by the output path and overwriting it, fed by the filter;
    // connectFailure is the text of the last step.
    HRESULT AddFileWriter(IBaseFilter* upstream, const std::string& path, const char* connectFailure);

    // Progress in units of the reader's position: the whole length, or the range from start to stop
    // (a negative stop: to the end), at least one unit.
    void SetProgressUnit(int64_t unit, int64_t length);
    void SetProgressRange(int64_t start, int64_t stop);
    int64_t ProgressLength() const { return m_rangeLength; }
    // The units done at the reader's position, within the range.
    int64_t ProgressAt(int64_t position) const;

    IGraphBuilder* m_pGraph = nullptr;
    IMediaControl* m_pControl = nullptr;
    IMediaEventEx* m_pEvents = nullptr;
    std::string m_lastError;

private:
    const size_t m_errorChars;
    int64_t m_unit = 1, m_length = 0, m_rangeLength = 0, m_rangeStart = 0;
};
