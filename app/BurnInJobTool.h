#pragma once
// A burn-in job run by the burn-in program as a running tool of the main window: the status
// block's position is its progress, and each poll posts the end message once the program ended.

#include "app/common/BurnInJob.h"
#include "app/ProgressTool.h"

#include <memory>

class CBurnInJobTool : public CProgressTool {
public:
    explicit CBurnInJobTool(std::unique_ptr<CBurnInJob> job) : m_job(std::move(job)) {}

    bool IsRunning() const override { return true; }
    HRESULT GetProgress(int64_t* value) override { return m_job->PollProgress(value); }
    void Stop() override { m_job->RequestStop(); }
    int32_t VideoCodec() const override
    {
        const BurnInStatusBlock* status = m_job->StatusBlock();
        return status ? status->videoCodecFamily : 0;
    }
    CBurnInJob& Job() { return *m_job; }

private:
    std::unique_ptr<CBurnInJob> m_job;
};
