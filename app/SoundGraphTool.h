#pragma once
// A stream family's sound extraction as a running tool of the main window: progress in the graph's
// units within the range, the graph's end event, and the bytes of sound written, which tell an
// extraction that found no sound from one that did.

#include "app/GraphTool.h"
#include "core/graph/SoundExtractGraph.h"

#include <memory>

class CSoundGraphTool : public CGraphTool {
public:
    explicit CSoundGraphTool(std::unique_ptr<ISoundExtractGraph> graph) : m_graph(std::move(graph)) {}

    HRESULT GetProgress(int64_t* value) override { return m_graph->GetProgress(value); }
    void Stop() override { m_graph->Stop(); }
    HRESULT Run() override { return m_graph->Run(); }
    bool CheckCompletion(LONG* code, LONG_PTR* param) override { return m_graph->GetEvent(code, param); }
    std::string ErrorText() const override { return m_graph->LastError(); }
    int64_t SoundWritten() const override { return m_graph->BytesWritten(); }

private:
    std::unique_ptr<ISoundExtractGraph> m_graph;
};
