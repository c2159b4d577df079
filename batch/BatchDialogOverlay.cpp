// The burn-in operations (0, 1) of HDV, AVCHD, program-stream and MP4/MOV files when the options
// ask for an AVI with a transparent background: the family's overlay-AVI graph writes the camera
// data alone over transparency, for an editor to lay over the recording.

#include "batch/BatchDialog.h"

#include "app/common/BurnInJob.h"
#include "app/common/OverlayBurnBuild.h"
#include "app/common/OverlayBurnSettings.h"
#include "avchd/AVCAviBurnGraph.h"
#include "batch/BatchDvGraphJob.h"
#include "batch/BatchLogText.h"
#include "batch/BatchOverlayBurnJob.h"
#include "core/base/FileHelpers.h"
#include "core/camera/CompanionDates.h"
#include "hdv/M2TAviBurnGraph.h"
#include "mp4/MP4AviBurnGraph.h"
#include "mpegps/PSAviBurnGraph.h"

#include <cstdio>
#include <new>

namespace {

constexpr uint32_t kTimeStampItems = 0x30;   // the recording time and date
constexpr int32_t kNoDateSource = 1;
constexpr int32_t kThmDateSource = 6;

// The picture's shape for the finished AVI's video properties, as the main window writes it.
template <class Graph>
OverlayPictureShape PictureShape(const Graph& g, int32_t type)
{
    OverlayPictureShape shape;
    if constexpr (requires { g.AspectX(); }) {
        if (g.AspectX() > 0 && g.AspectY() > 0)
            shape = {g.AspectX(), g.AspectY(), false};
    }
    shape.interlaced = type == VideoFileHdv1080;
    return shape;
}

} // namespace

template <class Graph>
void CBatchDialog::BurnInOverlayGraph(int32_t type, bool timeStamp, int32_t dateSource)
{
    const COptionValues& o = *m_pOptions;
    m_strOutputPath = MakeBatchOutputName(BurnInOutputSuffix(o.BurnFType));
    const std::string output = m_strOutputPath;
    const uint32_t items = timeStamp ? kTimeStampItems : static_cast<uint32_t>(o.BurnItem);
    std::unique_ptr<Graph> graph(new (std::nothrow) Graph());
    if (!graph) {
        AppendLog("ERROR: Failed to create filter graph (memory)");
        return;
    }
    PushOverlayBurnSettings(*graph, o, items, dateSource, 0);
    graph->m_hNotifyWnd = m_hWnd;
    graph->m_uNotifyMsg = WM_BATCH_JOB_DONE;
    // Whatever ends the file before the run removes what the build may have begun.
    auto drop = [&](const std::string& line) {
        graph.reset();
        DeleteFileIfWritable(output.c_str());
        AppendLog(line);
    };
    int32_t missing = 0;
    const HRESULT built = BuildOverlayGraph(*graph, m_strInputPath.c_str(), output.c_str(), o,
                                            type == VideoFileHdv720, &missing);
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
    int32_t source = OverlayDateSource(*graph, &companion);
    if (type == VideoFileMp4 && source == kThmDateSource)
        companion = CompanionPath(m_strInputPath.c_str(), ".THM");
    if ((type == VideoFileMpeg2Ps || type == VideoFileMp4) && source == kNoDateSource) {
        drop(MetadataNotFoundLine(type));
        return;
    }
    if (type == VideoFileHdv1080 || type == VideoFileHdv720)
        source = o.MsHDV;
    int64_t duration = 0;
    const HRESULT measured = OverlayDuration(*graph, &duration);
    if (const std::string unusable = TakeBurnInLength(measured, duration); !unusable.empty()) {
        drop(unusable);
        return;
    }
    LogMetadataSource(source, companion);
    const OverlayPictureShape shape = PictureShape(*graph, type);
    auto job = std::make_unique<CBatchOverlayBurnJob<Graph>>(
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

void CBatchDialog::BurnInOverlay(int32_t type, bool timeStamp)
{
    const COptionValues& o = *m_pOptions;
    switch (type) {
    case VideoFileHdv1080:
    case VideoFileHdv720: BurnInOverlayGraph<CM2TAviBurnGraph>(type, timeStamp, o.MsHDV); break;
    case VideoFileAvchd: BurnInOverlayGraph<CAVCAviBurnGraph>(type, timeStamp, o.MsMTS); break;
    case VideoFileMpeg2Ps: BurnInOverlayGraph<CPSAviBurnGraph>(type, timeStamp, o.MsM2PS); break;
    default: BurnInOverlayGraph<CMP4AviBurnGraph>(type, timeStamp, o.MsMP4); break;
    }
}
