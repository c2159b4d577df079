// The burn-in operations (0, 1) of HDV, AVCHD, program-stream and MP4/MOV files when the options
// ask for an AVI with a transparent background: the family's overlay-AVI graph writes the camera
// data alone over transparency, for an editor to lay over the recording.

#include "batch/BatchDialog.h"

#include "app/common/BurnInJob.h"
#include "app/common/BurnInSettingsFromOptions.h"
#include "app/common/ExportSettingsHandOver.h"
#include "app/common/OverlayBurnBuild.h"
#include "batch/BatchDvGraphJob.h"
#include "batch/BatchLogText.h"
#include "batch/BatchOverlayBurnJob.h"
#include "core/base/FileHelpers.h"
#include "core/graph/OverlayAviJob.h"
#include "families/FamilyTable.h"

#include <cstdio>

namespace {

constexpr uint32_t kTimeStampItems = 0x30;   // the recording time and date

// The picture's shape for the finished AVI's video properties, as the main window writes it.
OverlayPictureShape PictureShape(const COverlayAviJob& g)
{
    OverlayPictureShape shape;
    int32_t x = 0, y = 0;
    if (g.GetPictureAspect(&x, &y) && x > 0 && y > 0)
        shape = {x, y, false};
    shape.interlaced = g.Interlaced();
    return shape;
}

} // namespace

void CBatchDialog::BurnInOverlay(int32_t type, bool timeStamp)
{
    const COptionValues& o = *m_pOptions;
    m_strOutputPath = MakeBatchOutputName(BurnInOutputSuffix(o.BurnFType));
    const std::string output = m_strOutputPath;
    const uint32_t items = timeStamp ? kTimeStampItems : static_cast<uint32_t>(o.BurnItem);
    const FamilyDescription* family = FindFamily(type);
    std::unique_ptr<COverlayAviJob> graph = family && family->createOverlayAvi ? family->createOverlayAvi() : nullptr;
    if (!graph) {
        AppendLog("ERROR: Failed to create filter graph (memory)");
        return;
    }
    const int32_t dateSource = DateSourceOption(o, type);
    graph->TakeSettings(BurnInSettingsFromOptions(o, items, dateSource), 0);
    graph->m_hNotifyWnd = m_hWnd;
    graph->m_uNotifyMsg = WM_BATCH_JOB_DONE;
    // Whatever ends the file before the run removes what the build may have begun.
    auto drop = [&](const std::string& line) {
        graph.reset();
        DeleteFileIfWritable(output.c_str());
        AppendLog(line);
    };
    int32_t missing = 0;
    const HRESULT built = graph->Build(m_strInputPath.c_str(), output.c_str(),
                                       OverlayBuildSettings(o, FileTypeCan(type, kCan720pTape)), &missing);
    if (FAILED(built)) {
        std::string line = missing > 0 ? MakeMissingDecoderText(missing)
                                       : "ERROR: Build failed - " + graph->LastError();
        if (built != E_FAIL) {
            char code[16];
            std::snprintf(code, sizeof code, " (0x%08x)", static_cast<unsigned>(built));
            line += code;
        }
        drop(line);
        return;
    }
    std::string companion;
    int32_t source = 0;
    graph->GetDateSource(&source, &companion);
    if (graph->LacksDate()) {
        drop(MetadataNotFoundLine(type));
        return;
    }
    if (graph->LogsAskedDateSource())
        source = dateSource;
    int64_t duration = 0;
    const HRESULT measured = graph->GetDuration(&duration);
    if (const std::string unusable = TakeBurnInLength(measured, duration); !unusable.empty()) {
        drop(unusable);
        return;
    }
    LogMetadataSource(source, companion);
    const OverlayPictureShape shape = PictureShape(*graph);
    auto job = std::make_unique<CBatchOverlayBurnJob>(
        std::move(graph), output, shape, timeStamp ? "Burn-in Time Stamp Complete" : "Burn-in Complete");
    AppendLog("Output file: " + output);
    StartJobTimer();
    const HRESULT hr = job->Start();
    if (FAILED(hr)) {
        StopJobTimer();
        const std::string text = GraphFailureText("Run failed", job->Get().LastError(), hr);
        job.reset();
        DeleteFileIfWritable(output.c_str());
        AppendLog("ERROR: " + text);
        return;
    }
    m_job = std::move(job);
    m_bJobRunning = true;
}
