#pragma once
// A DV conversion or DV audio extraction graph as the batch's job: its position is its stream time,
// its completion event ends it, and a finishing step (the new file's chunks, closing a raw DV
// output) runs once it has ended.

#include "batch/BatchJob.h"
#include "dv/DVConvertGraphBase.h"

#include <functional>
#include <memory>
#include <string>

class CBatchDvGraphJob : public CBatchJob {
public:
    // finish runs once, when the graph has ended (true when it completed) or is stopped early.
    CBatchDvGraphJob(std::unique_ptr<CDVConvertGraphBase> graph, std::string completionText,
                     std::function<void(bool completed)> finish = {});
    ~CBatchDvGraphJob() override;

    Kind GetKind() const override { return Kind::Graph; }
    bool IsRunning() override { return m_running; }
    bool GetPosition(int64_t& position, bool& inWeightUnits) override;
    bool IsGraphRunning() override;
    bool TestEnded(bool& succeeded, std::string& text) override;
    void Stop() override;

    // Runs the graph; false with the failure line ("Run failed - ...") when it does not start.
    bool Start(std::string& failure);
    CDVConvertGraphBase& Graph() { return *m_graph; }

private:
    void Finish(bool completed);

    std::unique_ptr<CDVConvertGraphBase> m_graph;
    std::string m_completionText;
    std::function<void(bool)> m_finish;
    bool m_running = false;
};

// "Build failed - %s" or "Run failed - %s" with the graph's text, then " (0x%08x)" unless E_FAIL.
std::string GraphFailureText(const char* what, const std::string& graphText, HRESULT hr);
