#pragma once
// A job that works on its own thread and posts the batch's thread-job message when it ends (the DV
// metadata rewrite, the program-stream aspect fix): the batch follows its counter and, at the end,
// logs its completion text or asks it why it failed.

#include "batch/BatchJob.h"

#include <functional>
#include <memory>
#include <string>

template <class Work>
class CBatchThreadJob : public CBatchJob {
public:
    CBatchThreadJob(std::unique_ptr<Work> work, std::string completionText,
                    std::function<int64_t(const Work&)> position, std::function<std::string(const Work&)> failure)
        : m_work(std::move(work)), m_completionText(std::move(completionText)), m_position(std::move(position)),
          m_failure(std::move(failure))
    {
    }

    Kind GetKind() const override { return Kind::Thread; }
    bool IsRunning() override { return m_work->IsRunning(); }
    bool GetPosition(int64_t& position, bool& inWeightUnits) override
    {
        position = m_position(*m_work);
        inWeightUnits = false;
        return true;
    }
    bool TestEnded(bool& succeeded, std::string& text) override
    {
        text = succeeded ? m_completionText : m_failure(*m_work);
        return true;
    }
    bool StopBeforeCommit() override
    {
        if constexpr (requires(Work& w) { w.RequestStop(); })
            return m_work->RequestStop();
        else
            return true;
    }
    // Deleting the work stops its thread.
    void Stop() override {}

    Work& Get() { return *m_work; }

private:
    std::unique_ptr<Work> m_work;
    std::string m_completionText;
    std::function<int64_t(const Work&)> m_position;
    std::function<std::string(const Work&)> m_failure;
};
