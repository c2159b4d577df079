#pragma once
// An MP4/MOV sound extraction as a running tool of the main window: progress and total in frames
// of the clip's video (the range the marks chose), the graph's end event, the bytes written.

#include "app/GraphTool.h"
#include "mp4/MP4AudioGraph.h"

#include <memory>

class CMp4SoundTool : public CGraphTool {
public:
    explicit CMp4SoundTool(std::unique_ptr<CMP4AudioGraph> graph) : m_graph(std::move(graph)) {}

    // The range's length in frames.
    int64_t Frames() const
    {
        const int64_t frame = m_graph->FrameDuration();
        return frame > 0 ? m_graph->Duration() / frame : 0;
    }
    HRESULT GetProgress(int64_t* value) override
    {
        int64_t position = 0;
        const HRESULT hr = m_graph->GetPosition(&position);
        const int64_t frame = m_graph->FrameDuration();
        *value = frame > 0 ? position / frame : 0;
        return hr;
    }
    void Stop() override { m_graph->Stop(); }
    HRESULT Run() override { return m_graph->Run(); }
    bool CheckCompletion(LONG* code, LONG_PTR* param) override { return m_graph->GetEvent(code, param); }
    std::string ErrorText() const override { return m_graph->LastError(); }
    int64_t SoundWritten() const override { return m_graph->GetProgress(); }

private:
    std::unique_ptr<CMP4AudioGraph> m_graph;
};
