#pragma once
// The MP4/MOV sound graph as the batch's sound jobs take a graph: its position and length in
// 100-ns units, the bytes it wrote. The batch never marks a range; a range would be the frames.

#include "core/graph/SoundExtractGraph.h"
#include "mp4/MP4AudioGraph.h"

#include <cstdint>
#include <string>

class CBatchMp4SoundGraph : public CMP4AudioGraph, public ISoundExtractGraph {
public:
    void SetNotify(HWND window, UINT message) override
    {
        m_hNotifyWnd = window;
        m_uNotifyMsg = message;
    }
    HRESULT Build(const char* source, const char* output, int32_t) override
    {
        return CMP4AudioGraph::Build(source, output);
    }
    void SetRange(int64_t, int32_t startFrame, int64_t, int32_t stopFrame) override
    {
        CMP4AudioGraph::SetRange(startFrame, stopFrame);
    }
    HRESULT GetDuration(int64_t* length) const override
    {
        *length = Duration();
        return S_OK;
    }
    HRESULT GetProgress(int64_t* position) override { return GetPosition(position); }
    int64_t BytesWritten() const override { return CMP4AudioGraph::GetProgress(); }
    HRESULT Run() override { return CMP4AudioGraph::Run(); }
    HRESULT Stop() override { return CMP4AudioGraph::Stop(); }
    bool GetEvent(LONG* code, LONG_PTR* param) override { return CMP4AudioGraph::GetEvent(code, param); }
    const std::string& LastError() const override { return CMP4AudioGraph::LastError(); }
    IGraphBuilder* Graph() const override { return CMP4AudioGraph::Graph(); }
};
