#pragma once
// A burn-in of an HDV, AVCHD, program-stream or MP4/MOV file run by the burn-in program: the batch
// follows its status block on the timer, and once the program has ended reads how it ended.

#include "app/common/BurnInJob.h"
#include "batch/BatchJob.h"
#include "core/videofile/FamilyDescription.h"

#include <memory>
#include <string>

class COptionValues;

class CBatchBurnInJob : public CBatchJob {
public:
    // type is the input's VideoFileType; the options are the block the job was filled from.
    CBatchBurnInJob(std::unique_ptr<CBurnInJob> job, int32_t type, const COptionValues& options,
                    std::string outputPath, std::string completionText);
    ~CBatchBurnInJob() override;

    Kind GetKind() const override { return Kind::BurnIn; }
    bool IsRunning() override { return m_job != nullptr; }
    bool GetPosition(int64_t& position, bool& inWeightUnits) override;
    bool TestEnded(bool& succeeded, std::string& text) override;
    void Stop() override;
    std::string TimeOutText() const override;
    bool BeepsOnTimeOut() const override;
    bool AsksForRetry() const override { return m_retry; }

private:
    std::string IncompatibleText() const;
    int32_t VideoKind() const;
    BurnInJobDecoder VideoDecoder() const;

    std::unique_ptr<CBurnInJob> m_job;
    const FamilyDescription* m_family;   // of the input's type; null for a type no family reads
    const COptionValues& m_options;
    std::string m_outputPath;
    std::string m_completionText;
    int32_t m_videoKind = 0;
    int32_t m_audioType = 0;
    bool m_retry = false;
};

// "ERROR: " and the task exit text of a burn-in program that ended abnormally.
std::string BurnInTaskExitText(const BurnInJobResult& result);
