#pragma once
// An HDV, AVCHD or program-stream sound extraction as a running tool of the main window: progress
// in the reader's units within the range, the graph's end event, and the bytes of sound written,
// which tell an extraction that found no sound from one that did.

#include "app/GraphTool.h"
#include "avchd/AVCAudioGraph.h"
#include "hdv/M2TAudioGraph.h"
#include "mpegps/PSAudioGraph.h"

#include <memory>

inline int64_t SoundBytesOf(const CM2TAudioGraph& graph) { return graph.BytesPassed(); }
inline int64_t SoundBytesOf(const CAVCAudioGraph& graph) { return graph.GetSink(); }
inline int64_t SoundBytesOf(const CPSAudioGraph& graph) { return graph.GetSink(); }

template <class Graph>
class CSoundGraphTool : public CGraphTool {
public:
    explicit CSoundGraphTool(std::unique_ptr<Graph> graph) : m_graph(std::move(graph)) {}

    HRESULT GetProgress(int64_t* value) override { return m_graph->GetProgress(value); }
    void Stop() override { m_graph->Stop(); }
    HRESULT Run() override { return m_graph->Run(); }
    bool CheckCompletion(LONG* code, LONG_PTR* param) override { return m_graph->GetEvent(code, param); }
    std::string ErrorText() const override { return m_graph->LastError(); }
    int64_t SoundWritten() const override { return SoundBytesOf(*m_graph); }

private:
    std::unique_ptr<Graph> m_graph;
};
