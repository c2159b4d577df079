/*
 * Turns the state of a metadata export worker into progress and log text for the batch. TestEnded
 * relies on its caller to have set succeeded and to call it only once the worker has ended, since
 * it does not check for the end itself; on failure it leaves the wording to FailureText, which
 * reads the worker's status.
 */
#include "batch/BatchExportJob.h"

#include "batch/BatchOperations.h"
#include "core/text/StatusText.h"
#include "win32/Kernel.h"

CBatchExportJob::CBatchExportJob(std::unique_ptr<CMetaExportWorker> exporter, int32_t operation, bool dvFrames,
                                 bool reportsStatus)
    : m_exporter(std::move(exporter)), m_operation(operation), m_dvFrames(dvFrames), m_reportsStatus(reportsStatus)
{
}

CBatchExportJob::~CBatchExportJob() = default;

bool CBatchExportJob::GetPosition(int64_t& position, bool& inWeightUnits)
{
    position = m_exporter->GetProgress();
    inWeightUnits = false;
    return true;
}

bool CBatchExportJob::TestEnded(bool& succeeded, std::string& text)
{
    if (!succeeded) {
        text = FailureText();
        return true;
    }
    if (m_operation == BatchExportSubtitles) {
        text = "Subtitle export complete";
    } else if (m_operation == BatchExportGpsTrack) {
        // Zero points written still counts as a success; only the text gains a warning line.
        text = m_exporter->GetGpxPointsWritten() == 0 ? "WARNING: No GPS data found\nGPS Track export complete"
                                                      : "GPS Track export complete";
    } else {
        text = "Metadata export complete";
    }
    return true;
}

std::string CBatchExportJob::FailureText() const
{
    HRESULT value = S_OK;
    DWORD systemError = 0;
    const int32_t kind = m_exporter->GetStatus(&value, &systemError);
    auto withReason = [&](const char* what) {
        // For these exporters an HRESULT other than S_OK replaces the system error: with
        // systemError 5 and E_FAIL, only E_FAIL is passed on. With S_OK the system error is used
        // after all.
        if (m_reportsStatus && value != S_OK)
            return what + FailureReasonText(0, value);
        return what + FailureReasonText(systemError, value);
    };
    switch (kind) {
    case ExportErrorOpen: return withReason("Failed to open file - ");
    case ExportErrorRead: return withReason("Failed to read file - ");
    case ExportErrorWrite: return withReason("Failed to write file - ");
    case ExportErrorMemory: return "Out of memory";
    case ExportErrorFormat:
        return std::string(m_dvFrames ? "Failed to parse file - " : "Parse error - ") + kReasonParseError;
    // Kind 7 gives an empty text instead of the default's failure line.
    case 7: return "";
    default:
        return withReason(m_dvFrames && m_operation == BatchExportSubtitles ? "Failed to export subtitles - "
                                                                            : "Failed to export metadata - ");
    }
}
