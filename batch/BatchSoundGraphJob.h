#pragma once
// A sound extraction graph as the batch's job: its position counts the graph's units, its end
// event ends it, and a graph that ended without writing any sound has failed.

#include "batch/BatchJob.h"
#include "com/ComPtr.h"
#include "core/graph/SoundExtractGraph.h"
#include "core/text/StatusText.h"
#include "dshow/base/DShow.h"

#include <memory>
#include <string>

class CBatchSoundGraphJob : public CBatchJob {
public:
    explicit CBatchSoundGraphJob(std::unique_ptr<ISoundExtractGraph> graph) : m_graph(std::move(graph)) {}
    ~CBatchSoundGraphJob() override { Stop(); }

    Kind GetKind() const override { return Kind::Graph; }
    bool IsRunning() override { return m_running; }
    bool GetPosition(int64_t& position, bool& inWeightUnits) override
    {
        inWeightUnits = false;
        return SUCCEEDED(m_graph->GetProgress(&position));
    }
    bool IsGraphRunning() override
    {
        CComPtr<IMediaControl> control;
        OAFilterState state = State_Stopped;
        return m_graph->Graph() &&
               SUCCEEDED(m_graph->Graph()->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(&control))) &&
               SUCCEEDED(control->GetState(100, &state)) && state == State_Running;
    }
    bool TestEnded(bool& succeeded, std::string& text) override
    {
        LONG code = 0;
        LONG_PTR param = 0;
        if (!m_graph->GetEvent(&code, &param))
            return false;
        m_graph->Stop();
        m_running = false;
        if (code == EC_ERRORABORT) {
            succeeded = false;
            text = FormatStatusCode(static_cast<HRESULT>(param));
        } else if (m_graph->BytesWritten() == 0) {
            succeeded = false;
            text = "Audio extraction failed - no audio found";
        } else {
            succeeded = true;
            text = "Audio Extraction Complete";
        }
        return true;
    }
    void Stop() override
    {
        if (m_running) {
            m_graph->Stop();
            m_running = false;
        }
    }
    // False with the "Run failed - ..." reason when the graph does not start.
    bool Start(HRESULT& hr)
    {
        hr = m_graph->Run();
        m_running = SUCCEEDED(hr);
        return m_running;
    }
    ISoundExtractGraph& Get() { return *m_graph; }

private:
    std::unique_ptr<ISoundExtractGraph> m_graph;
    bool m_running = false;
};
