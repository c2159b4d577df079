#pragma once
// An overlay-AVI graph (HDV, AVCHD, program stream, MP4/MOV) as a running tool of the main window:
// the graph's own progress unit is its progress, its first end event ends it.

#include "app/GraphTool.h"
#include "core/graph/OverlayAviJob.h"

#include <memory>

class COverlayBurnTool : public CGraphTool {
public:
    explicit COverlayBurnTool(std::unique_ptr<COverlayAviJob> graph) : m_graph(std::move(graph)) {}

    HRESULT GetProgress(int64_t* value) override { return m_graph->GetProgress(value); }
    void Stop() override { m_graph->Stop(); }
    HRESULT Run() override { return m_graph->Run(); }
    bool CheckCompletion(LONG* code, LONG_PTR* param) override { return m_graph->GetEvent(code, param) != 0; }
    std::string ErrorText() const override { return m_graph->LastError(); }
    COverlayAviJob& Get() { return *m_graph; }

private:
    std::unique_ptr<COverlayAviJob> m_graph;
};
