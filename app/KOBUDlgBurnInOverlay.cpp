// CKOBUDlg: the burn-in of an HDV, AVCHD, program-stream or MP4/MOV recording into an overlay AVI
// (the camera data on a transparent background) inside the program: the family's graph built in its
// slot, run with the progress window, and its output's video properties filled when it completes.

#include "app/KOBUDlg.h"

#include "app/common/OverlayBurnBuild.h"
#include "app/common/OverlayBurnSettings.h"
#include "app/OverlayBurnTool.h"
#include "avchd/AVCAviBurnGraph.h"
#include "core/base/FileHelpers.h"
#include "core/graph/MissingDecoderKind.h"
#include "core/text/StatusText.h"
#include "core/window/ProgressWnd.h"
#include "hdv/M2TAviBurnGraph.h"
#include "mp4/MP4AviBurnGraph.h"
#include "mpegps/PSAviBurnGraph.h"

#include <cstdio>
#include <new>
#include <numeric>

const char* MetadataNotFoundText(int32_t type);

namespace {

constexpr int32_t kNoDateSource = 1;

// The range of the marks in the reader's units: HDV, AVCHD and program stream by group position
// and frame, MP4/MOV by frame.
template <class Graph>
HRESULT SetMarkedRange(CKOBUDlg& dlg, Graph& g)
{
    if constexpr (std::is_same_v<Graph, CMP4AviBurnGraph>)
        return g.SetRange(std::max<int64_t>(dlg.m_nMarkIn, 0), dlg.m_nMarkOut >= 0 ? dlg.m_nMarkOut : -1);
    else
        return g.SetRange(dlg.m_markInGroup.position, dlg.m_markInGroup.frame,
                          dlg.m_nMarkOutSlider >= 0 ? dlg.m_markOutGroup.position : -1,
                          dlg.m_nMarkOutSlider >= 0 ? dlg.m_markOutGroup.frame : -1);
}

} // namespace

ProgressToolRule CKOBUDlg::OverlayRule(int32_t type)
{
    constexpr auto end = ToolCancelEnd::DeleteOutput;
    switch (type) {
    case VideoFileHdv1080:
    case VideoFileHdv720: return {end, ToolWatchdog::OverlayNoStop};
    case VideoFileAvchd: return {end, ToolWatchdog::Overlay, 1, false, false, true};
    case VideoFileMpeg2Ps: return {end, ToolWatchdog::Overlay};
    default: return {end, ToolWatchdog::Overlay, 1, false, true, true};
    }
}

template <class Graph, class Build>
bool CKOBUDlg::StartOverlayGraph(int32_t dateSource, const std::string& output, uint32_t items, int64_t baseTime,
                                 const char* title, const std::string& text, Build build)
{
    std::unique_ptr<Graph> owned(new (std::nothrow) Graph());
    if (!owned) {
        MessageBox("Failed to create filter graph (memory)", "Error!", MB_ICONHAND);
        return false;
    }
    Graph& g = *owned;
    PushOverlayBurnSettings(g, m_options, items, dateSource, baseTime);
    g.m_hNotifyWnd = m_hWnd;
    g.m_uNotifyMsg = WM_TASK_COMPLETE;
    constexpr auto slot = ProgressToolSlot::Overlay;
    PutTool(slot, std::make_unique<COverlayBurnTool<Graph>>(std::move(owned)), OverlayRule(m_nFileType));
    m_szOutputPath = output;
    auto abandon = [&] {
        m_tools[int32_t(slot)].reset();
        DeleteFileIfWritable(output.c_str());
    };
    int32_t missing = MissingNone;
    HRESULT hr = build(g, &missing);
    if (FAILED(hr)) {
        const std::string error = g.LastError();
        abandon();
        if (hr == E_FAIL && missing != MissingNone)
            CheckMissingDecoder(missing);
        else
            ShowHResultError(m_hWnd, "Error Building Filter Graph", error.c_str(), hr);
        return false;
    }
    if ((m_nFileType == VideoFileMpeg2Ps || m_nFileType == VideoFileMp4) && OverlayDateSource(g) == kNoDateSource) {
        abandon();
        MessageBoxWithHelp(1005, nullptr, MetadataNotFoundText(m_nFileType), "Metadata not found for this file",
                           MB_ICONHAND);
        return false;
    }
    int64_t duration = 0;
    hr = OverlayDuration(g, &duration);
    if (SUCCEEDED(hr) && duration > 0 && MarksSet()) {
        SetMarkedRange(*this, g);
        hr = OverlayDuration(g, &duration);
    }
    if (!DurationUsable(hr, duration)) {
        abandon();
        return false;
    }
    // The finished AVI's video properties: the source's picture shape.
    LONG width = 0, height = 0;
    m_overlayAspect = {16, 9, m_nFileType == VideoFileHdv1080};
    if constexpr (std::is_same_v<Graph, CPSAviBurnGraph>) {
        m_overlayAspect = {g.AspectX(), g.AspectY(), false};
    } else if (SUCCEEDED(GetVideoDisplaySize(&width, &height)) && width > 0 && height > 0) {
        const LONG common = std::gcd(width, height);
        m_overlayAspect.x = width / common;
        m_overlayAspect.y = height / common;
    }
    return RunBurnInTool(slot, uint64_t(duration), title, text);
}

bool CKOBUDlg::StartOverlayBurnIn(const std::string& output, uint32_t items, int64_t baseTime, const char* title,
                                  const std::string& text)
{
    const COptionValues& o = m_options;
    const char* source = m_szFilePath.c_str();
    const char* out = output.c_str();
    const bool is720 = m_nFileType == VideoFileHdv720;
    const auto build = [&](auto& g, int32_t* missing) { return BuildOverlayGraph(g, source, out, o, is720, missing); };
    switch (m_nFileType) {
    case VideoFileHdv1080:
    case VideoFileHdv720:
        return StartOverlayGraph<CM2TAviBurnGraph>(o.MsHDV, output, items, baseTime, title, text, build);
    case VideoFileAvchd:
        return StartOverlayGraph<CAVCAviBurnGraph>(o.MsMTS, output, items, baseTime, title, text, build);
    case VideoFileMpeg2Ps:
        return StartOverlayGraph<CPSAviBurnGraph>(o.MsM2PS, output, items, baseTime, title, text, build);
    default:
        return StartOverlayGraph<CMP4AviBurnGraph>(o.MsMP4, output, items, baseTime, title, text, build);
    }
}

bool CKOBUDlg::FinishOverlayBurnIn()
{
    constexpr auto slot = ProgressToolSlot::Overlay;
    if (auto& held = m_tools[int32_t(slot)]) {
        const int32_t type = held->fileType;
        LONG code = 0;
        LONG_PTR param = 0;
        int64_t lost = 0;
        bool discontinuities = false;
        const bool ended = EndGraphTool(slot, &code, &param, [&](CGraphTool& tool) {
            switch (type) {
            case VideoFileMpeg2Ps:
                lost = static_cast<COverlayBurnTool<CPSAviBurnGraph>&>(tool).Get().GetLostFrames();
                break;
            case VideoFileHdv1080:
            case VideoFileHdv720: {
                CM2TAviBurnGraph& g = static_cast<COverlayBurnTool<CM2TAviBurnGraph>&>(tool).Get();
                lost = g.GetLostFrames();
                discontinuities = g.HadDiscontinuities();
                break;
            }
            case VideoFileAvchd:
                lost = static_cast<COverlayBurnTool<CAVCAviBurnGraph>&>(tool).Get().GetLostFrames();
                break;
            default:
                lost = static_cast<COverlayBurnTool<CMP4AviBurnGraph>&>(tool).Get().GetLostFrames();
                break;
            }
        });
        if (!ended)
            return true;
        if (code == EC_ERRORABORT) {
            DeleteFileIfWritable(m_szOutputPath.c_str());
            DeleteProgressWindow();
            ShowHResultError(m_hWnd, "Error!", BurnInFailureText(type), HRESULT(param));
            return true;
        }
        if (m_options.BurnFType == 0)
            FillOverlayPlaceholder(m_overlayAspect.x, m_overlayAspect.y, m_overlayAspect.interlaced);
        DeleteProgressWindow();
        const std::string report =
            (type == VideoFileHdv1080 || type == VideoFileHdv720)
                ? BurnInReport(discontinuities ? "\r\n\r\nWarning: One or more timing discontinuities were "
                                                 "encountered in the input file."
                                               : nullptr,
                               "\r\n\r\nWarning: %lld frames lost due to third-party decoder delivering "
                               "out-of-sequence timestamps.",
                               lost)
                : BurnInReport(nullptr, "\r\n\r\nWarning: %lld frames lost due to out-of-sequence timestamps.", lost);
        MessageBox(report.c_str(), nullptr, MB_ICONINFORMATION);
        return true;
    }
    return false;
}
