#pragma once
// A metadata, subtitle or GPS track export of any family as the batch's job: the family's exporter
// runs on its own thread and posts the batch's thread-job message when it ends; its progress counts
// the exporter's own units against its total.

#include "batch/BatchJob.h"
#include "core/export/MetaExportWorker.h"

#include <cstdint>
#include <memory>
#include <string>

class CBatchExportJob : public CBatchJob {
public:
    // operation: the batch operation (9, 10 or 11); dvFrames: the DV exporter, whose texts differ;
    // reportsStatus: the MP4 reader's exporters, which tell an HRESULT before their error kind.
    CBatchExportJob(std::unique_ptr<CMetaExportWorker> exporter, int32_t operation, bool dvFrames,
                    bool reportsStatus);
    ~CBatchExportJob() override;

    Kind GetKind() const override { return Kind::Thread; }
    bool IsRunning() override { return m_exporter && m_exporter->IsRunning(); }
    bool GetPosition(int64_t& position, bool& inWeightUnits) override;
    // succeeded comes in as the completion message said; the text is the completion lines or the
    // reason of the failure.
    bool TestEnded(bool& succeeded, std::string& text) override;
    void Stop() override {}

    // Why the exporter failed, in the batch log's words (after "ERROR: ").
    std::string FailureText() const;

    CMetaExportWorker& Exporter() { return *m_exporter; }

private:
    std::unique_ptr<CMetaExportWorker> m_exporter;
    int32_t m_operation;
    bool m_dvFrames;
    bool m_reportsStatus;
};
