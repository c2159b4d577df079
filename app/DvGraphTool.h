#pragma once
// A DV conversion or audio-extraction graph as a running tool of the main window: the graph's
// position is its progress, its terminal event ends it, and a raw DV output's handle (opened by
// the command) is closed with it.

#include "app/ProgressTool.h"
#include "dv/DVConvertGraphBase.h"

#include <memory>

class CDvGraphTool : public CProgressTool {
public:
    CDvGraphTool(std::unique_ptr<CDVConvertGraphBase> graph, HANDLE output = nullptr)
        : m_graph(std::move(graph)), m_hOutput(output)
    {
    }
    ~CDvGraphTool() override
    {
        m_graph.reset();
        CloseOutput();
    }

    bool IsRunning() const override { return true; }
    HRESULT GetProgress(int64_t* value) override
    {
        LONGLONG position = 0;
        const HRESULT hr = m_graph->GetCurrentPosition(&position);
        *value = position;
        return hr;
    }
    void Stop() override { m_graph->Stop(); }

    // 1 with the terminal event's code and parameter once the graph ended; 0 for any other event.
    int CheckCompletion(LONG* code, LONG_PTR* param) { return m_graph->CheckCompletion(code, param); }
    void CloseOutput()
    {
        if (m_hOutput)
            CloseHandle(m_hOutput);
        m_hOutput = nullptr;
    }
    CDVConvertGraphBase& Graph() { return *m_graph; }

private:
    std::unique_ptr<CDVConvertGraphBase> m_graph;
    HANDLE m_hOutput;
};
