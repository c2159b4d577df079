// The metadata, subtitle and GPS track exports (operations 9, 10 and 11): the family's exporter
// writes "<name>.csv", ".srt" or ".gpx" in the output folder on its own thread.

#include "batch/BatchDialog.h"

#include "app/common/ExportSettingsHandOver.h"
#include "batch/BatchExportJob.h"
#include "batch/BatchOperations.h"
#include "core/base/FileHelpers.h"
#include "core/text/StatusText.h"
#include "core/videofile/VideoFile.h"
#include "families/FamilyTable.h"
#include "win32/Kernel.h"

#include <algorithm>

void CBatchDialog::ExportMetadata(int32_t type)
{
    // Any operation other than the subtitle and GPS track exports is treated as the metadata
    // table.
    const MetaExportKind kind = m_nOperation == BatchExportSubtitles  ? MetaExportKind::Subtitles
                                : m_nOperation == BatchExportGpsTrack ? MetaExportKind::GpsTrack
                                                                      : MetaExportKind::Table;
    std::unique_ptr<CMetaExportWorker> exporter = CreateMetaExporter(type);
    // The cast limits the assignment to the settings part of the exporter and leaves the rest of
    // the worker as created.
    static_cast<MetaExportSettings&>(*exporter) = MetaExportSettingsFromOptions(*m_pOptions, kind, type);
    const bool dvFrames = FileTypeCan(type, kCanFrameIndex);
    const bool reportsStatus = FileTypeCan(type, kCanMovieTrack);
    CMetaExportWorker& started = *exporter;
    // Made before the input is opened, because the failure text for Open and Start comes from the
    // job.
    auto job = std::make_unique<CBatchExportJob>(std::move(exporter), m_nOperation, dvFrames, reportsStatus);
    // The input is opened before an output name is made, so an unreadable file leaves no empty
    // export behind.
    if (!started.Open(m_strInputPath.c_str())) {
        AppendLog("ERROR: " + job->FailureText());
        return;
    }
    m_strOutputPath = MakeBatchOutputName(kind == MetaExportKind::Table       ? ".csv"
                                          : kind == MetaExportKind::Subtitles ? ".srt"
                                                                              : ".gpx");
    HANDLE output = CreateFile(m_strOutputPath.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
    if (output == INVALID_HANDLE_VALUE) {
        AppendLog("ERROR: Failed to open output file - " + GetLastErrorText());
        return;
    }
    // The handle, window and message must be in place before Start, since the worker's thread may
    // need them at once.
    started.outputFile = output;
    started.ownerWindow = m_hWnd;
    started.completionMessage = WM_BATCH_THREAD_DONE;
    // A total of 0 is raised to 1 and not refused; with weight 50 the scale then comes to 0 and is
    // raised to 1 too.
    m_nProgressTotal = std::max<int64_t>(started.GetProgressTotal(), 1);
    m_nProgressScale = std::max<int64_t>(m_nProgressTotal / std::max<int64_t>(m_nFileWeight, 1), 1);
    AppendLog("Output file: " + m_strOutputPath);
    StartJobTimer();
    if (!started.Start()) {
        StopJobTimer();
        // Copied out first, because the job that forms the text is destroyed on the next line.
        const std::string reason = job->FailureText();
        job.reset();
        DeleteFileIfWritable(m_strOutputPath.c_str());
        AppendLog("ERROR: " + reason);
        return;
    }
    m_job = std::move(job);
    m_bJobRunning = true;
}
