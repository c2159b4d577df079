/*
 * Runs a conversion graph for the batch and gives its finishing step at most one call. A failed
 * Start, an end seen by TestEnded, and Stop all lead to Finish, and the destructor calls Stop, so
 * deleting a job that has not ended reports false to that step.
 */
#include "batch/BatchDvGraphJob.h"

#include "core/text/StatusText.h"

#include <cstdio>

CBatchDvGraphJob::CBatchDvGraphJob(std::unique_ptr<CDVConvertGraphBase> graph, std::string completionText,
                                   std::function<void(bool)> finish)
    : m_graph(std::move(graph)), m_completionText(std::move(completionText)), m_finish(std::move(finish))
{
}

CBatchDvGraphJob::~CBatchDvGraphJob() { Stop(); }

bool CBatchDvGraphJob::Start(std::string& failure)
{
    const HRESULT hr = m_graph->Run();
    if (FAILED(hr)) {
        failure = GraphFailureText("Run failed", m_graph->GetErrorText(), hr);
        Finish(false);
        return false;
    }
    m_running = true;
    return true;
}

bool CBatchDvGraphJob::GetPosition(int64_t& position, bool& inWeightUnits)
{
    LONGLONG value = 0;
    if (FAILED(m_graph->GetCurrentPosition(&value)))
        return false;
    position = value;
    inWeightUnits = false;
    return true;
}

bool CBatchDvGraphJob::IsGraphRunning()
{
    OAFilterState state = State_Stopped;
    return SUCCEEDED(m_graph->GetState(&state)) && state == State_Running;
}

bool CBatchDvGraphJob::TestEnded(bool& succeeded, std::string& text)
{
    LONG code = 0;
    LONG_PTR param = 0;
    if (!m_graph->CheckCompletion(&code, &param))
        return false;
    // A graph that knows where its source failed it says so in its own words.
    const std::string reason = m_graph->GetErrorText();
    // The reason is copied before the graph is stopped. Only EC_ERRORABORT counts as failure, and
    // its param carries the HRESULT used when the graph has no text.
    m_graph->Stop();
    m_running = false;
    succeeded = code != EC_ERRORABORT;
    text = succeeded ? m_completionText : !reason.empty() ? reason : FormatStatusCode(static_cast<HRESULT>(param));
    Finish(succeeded);
    return true;
}

void CBatchDvGraphJob::Stop()
{
    if (m_running) {
        m_graph->Stop();
        m_running = false;
    }
    Finish(false);
}

void CBatchDvGraphJob::Finish(bool completed)
{
    if (m_finish) {
        // Moved out and cleared before the call, so a Stop made from inside the step, or later by
        // the destructor, finds nothing left to run.
        auto finish = std::move(m_finish);
        m_finish = nullptr;
        finish(completed);
    }
}

std::string GraphFailureText(const char* what, const std::string& graphText, HRESULT hr)
{
    std::string text = std::string(what) + " - " + graphText;
    // E_FAIL says nothing specific and is left out; E_OUTOFMEMORY adds (0x8007000e), 13 characters
    // with the leading space, which fit the buffer of 16.
    if (hr != E_FAIL) {
        char code[16];
        std::snprintf(code, sizeof code, " (0x%08x)", static_cast<unsigned>(hr));
        text += code;
    }
    return text;
}
