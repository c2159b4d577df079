#pragma once
// A DV conversion or audio-extraction graph as a running tool of the main window: the graph's
// position is its progress, its terminal event ends it, and a raw DV output's handle (opened by
// the command) is closed with it.

#include "app/GraphTool.h"
#include "dv/DVConvertGraphBase.h"

#include <memory>

class CDvGraphTool : public CGraphTool {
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

    HRESULT GetProgress(int64_t* value) override
    {
        LONGLONG position = 0;
        const HRESULT hr = m_graph->GetCurrentPosition(&position);
        *value = position;
        return hr;
    }
    void Stop() override { m_graph->Stop(); }

    HRESULT Run() override { return m_graph->Run(); }
    bool CheckCompletion(LONG* code, LONG_PTR* param) override { return m_graph->CheckCompletion(code, param) != 0; }
    std::string ErrorText() const override { return m_graph->GetErrorText(); }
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
