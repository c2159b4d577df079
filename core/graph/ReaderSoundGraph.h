#pragma once
// CReaderSoundGraph: the sound extraction of a family whose file graph is fed by a byte-position
// reader (HDV, AVCHD, program stream): the range, progress, failure text and graph of the file graph
// as the sound extraction's, and the window its events go to. The family's graph builds and runs.

#include "core/graph/SoundExtractGraph.h"

#include <cstddef>
#include <cstdint>
#include <string>

template <class FileGraph>
class CReaderSoundGraph : public FileGraph, public ISoundExtractGraph {
public:
    explicit CReaderSoundGraph(size_t errorChars) : FileGraph(errorChars) {}

    // The window that hears the graph's events and their message; set before Build.
    HWND m_hNotifyWnd = nullptr;
    UINT m_uNotifyMsg = 0;

    void SetNotify(HWND window, UINT message) override
    {
        m_hNotifyWnd = window;
        m_uNotifyMsg = message;
    }
    void SetRange(int64_t start, int32_t startFrame, int64_t stop, int32_t stopFrame) override
    {
        FileGraph::SetRange(start, startFrame, stop, stopFrame);
    }
    HRESULT GetDuration(int64_t* total) const override { return FileGraph::GetDuration(total); }
    HRESULT GetProgress(int64_t* done) override { return FileGraph::GetProgress(done); }
    const std::string& LastError() const override { return FileGraph::LastError(); }
    IGraphBuilder* Graph() const override { return FileGraph::Graph(); }
};
