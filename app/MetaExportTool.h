#pragma once
// A metadata export as a running tool of the main window: the exporter's own progress (the count
// its type's rule follows) against its total, and deleting it cancels the walk (the command then
// deletes the output).

#include "app/ProgressTool.h"
#include "core/export/MetaExportWorker.h"

#include <memory>

class CMetaExportTool : public CProgressTool {
public:
    explicit CMetaExportTool(std::unique_ptr<CMetaExportWorker> exporter) : m_exporter(std::move(exporter)) {}

    bool IsRunning() const override { return true; }
    HRESULT GetProgress(int64_t* value) override
    {
        *value = m_exporter->GetFollowedProgress();
        return S_OK;
    }
    CMetaExportWorker& Exporter() { return *m_exporter; }

private:
    std::unique_ptr<CMetaExportWorker> m_exporter;
};
