// CKOBUDlg: the burn-in of an HDV, AVCHD, program-stream or MP4/MOV recording into an overlay AVI
// (the camera data on a transparent background) inside the program: the family's graph built in its
// slot, run with the progress window, and its output's video properties filled when it completes.

#include "app/KOBUDlg.h"

#include "app/common/BurnInSettingsFromOptions.h"
#include "app/common/ExportSettingsHandOver.h"
#include "app/common/OverlayBurnBuild.h"
#include "app/OverlayBurnTool.h"
#include "core/base/BurnInOutputTypes.h"
#include "core/base/FileHelpers.h"
#include "core/graph/MissingDecoderKind.h"
#include "core/graph/OverlayAviJob.h"
#include "core/text/StatusText.h"
#include "core/window/ProgressWnd.h"
#include "families/FamilyTable.h"

#include <algorithm>
#include <cstdio>
#include <numeric>

// Takes a burn-in job from the family table, puts it as a tool in the Overlay slot, builds its
// graph, narrows it to the marks and runs it behind the progress window. The job reports its end
// through WM_TASK_COMPLETE; finishing then reads its counts, fills the output's video properties
// and shows a report. Both halves share the slot, m_szOutputPath and m_overlayAspect, so these
// must be set before the job runs. Failures found between filling the slot and running the job
// empty the slot and delete the output.
const char* MetadataNotFoundText(int32_t type);

namespace {

// The marks both ways the families' readers take them: HDV, AVCHD and program stream by group
// position and frame, MP4/MOV by frame.
OverlayAviMarks MarkedRange(const CKOBUDlg& dlg)
{
    // The slider position decides whether a mark out exists. Without one, both group end fields
    // are -1 rather than whatever the last mark left in them.
    const bool outSet = dlg.m_nMarkOutSlider >= 0;
    OverlayAviMarks marks;
    marks.startPosition = dlg.m_markInGroup.position;
    marks.startFrame = dlg.m_markInGroup.frame;
    marks.endPosition = outSet ? dlg.m_markOutGroup.position : -1;
    marks.endFrame = outSet ? dlg.m_markOutGroup.frame : -1;
    // A missing mark in becomes frame 0, while a missing mark out stays -1: marks of -1 and 250
    // give 0 and 250, marks of 100 and -1 give 100 and -1.
    marks.firstFrame = std::max<int64_t>(dlg.m_nMarkIn, 0);
    marks.lastFrame = dlg.m_nMarkOut >= 0 ? dlg.m_nMarkOut : -1;
    return marks;
}

} // namespace

ProgressToolRule CKOBUDlg::OverlayRule(int32_t type)
{
    const FamilyDescription* family = FindFamily(type);
    ProgressToolRule rule{ToolCancelEnd::DeleteOutput, ToolWatchdog::Overlay};
    if (family && family->overlayTimeOutNoStop)
        rule.watchdog = ToolWatchdog::OverlayNoStop;
    // A type without a family entry has its percentage held too, and keeps the plain Overlay
    // watchdog.
    rule.limitPercent = !family || family->overlayPercentHeld;
    return rule;
}

bool CKOBUDlg::StartOverlayBurnIn(const std::string& output, uint32_t items, int64_t baseTime, const char* title,
                                  const std::string& text)
{
    const FamilyDescription* family = FindFamily(m_nFileType);
    std::unique_ptr<COverlayAviJob> owned = family && family->createOverlayAvi ? family->createOverlayAvi() : nullptr;
    if (!owned) {
        MessageBox("Failed to create filter graph (memory)", "Error!", MB_ICONHAND);
        return false;
    }
    COverlayAviJob& g = *owned;
    g.TakeSettings(BurnInSettingsFromOptions(m_options, items, DateSourceOption(m_options, m_nFileType)), baseTime);
    g.m_hNotifyWnd = m_hWnd;
    g.m_uNotifyMsg = WM_TASK_COMPLETE;
    constexpr auto slot = ProgressToolSlot::Overlay;
    // The slot owns the job from here on, so g is valid only until the slot is emptied.
    PutTool(slot, std::make_unique<COverlayBurnTool>(std::move(owned)), OverlayRule(m_nFileType));
    m_szOutputPath = output;
    // The tool is destroyed before the file is deleted, because an AVI still open in its graph
    // could not be removed. g must not be used after this.
    auto abandon = [&] {
        m_tools[int32_t(slot)].reset();
        DeleteFileIfWritable(output.c_str());
    };
    int32_t missing = MissingNone;
    HRESULT hr = g.Build(m_szFilePath.c_str(), output.c_str(),
                         OverlayBuildSettings(m_options, FileTypeCan(m_nFileType, kCan720pTape)), &missing);
    if (FAILED(hr)) {
        // Copied first, because abandon destroys the job that is asked for the text.
        const std::string error = g.LastError();
        abandon();
        // Only E_FAIL together with a decoder kind means that a decoder is missing; other failures
        // show their own code and text.
        if (hr == E_FAIL && missing != MissingNone)
            CheckMissingDecoder(missing);
        else
            ShowHResultError(m_hWnd, "Error Building Filter Graph", error.c_str(), hr);
        return false;
    }
    if (g.LacksDate()) {
        abandon();
        MessageBoxWithHelp(1005, nullptr, MetadataNotFoundText(m_nFileType), "Metadata not found for this file",
                           MB_ICONHAND);
        return false;
    }
    int64_t duration = 0;
    hr = g.GetDuration(&duration);
    // The duration is read again once the range is set, so that progress is measured against the
    // marked part and not the whole recording.
    if (SUCCEEDED(hr) && duration > 0 && MarksSet()) {
        g.SetMarkedRange(MarkedRange(*this));
        hr = g.GetDuration(&duration);
    }
    if (!DurationUsable(hr, duration)) {
        abandon();
        return false;
    }
    // The finished AVI's video properties: the source's picture shape.
    LONG width = 0, height = 0;
    int32_t x = 0, y = 0;
    // 16:9 stays if neither the job nor the player gives a usable shape.
    m_overlayAspect = {16, 9, g.Interlaced()};
    if (g.AspectOverPlayer() && g.GetPictureAspect(&x, &y)) {
        m_overlayAspect.x = x;
        m_overlayAspect.y = y;
    } else if (SUCCEEDED(GetVideoDisplaySize(&width, &height)) && width > 0 && height > 0) {
        // Dividing by the common divisor gives the smallest whole ratio: 1920 x 1080 has 120 in
        // common and becomes 16:9.
        const LONG common = std::gcd(width, height);
        m_overlayAspect.x = width / common;
        m_overlayAspect.y = height / common;
    }
    return RunBurnInTool(slot, uint64_t(duration), title, text);
}

bool CKOBUDlg::FinishOverlayBurnIn()
{
    constexpr auto slot = ProgressToolSlot::Overlay;
    if (auto& held = m_tools[int32_t(slot)]) {
        // Read now, because the failure text below needs the type after EndGraphTool, when the
        // slot may no longer hold the tool.
        const int32_t type = held->fileType;
        LONG code = 0;
        LONG_PTR param = 0;
        int64_t lost = 0;
        bool discontinuities = false;
        std::string lostFormat = "\r\n\r\nWarning: %lld frames lost due to ";
        const bool ended = EndGraphTool(slot, &code, &param, [&](CGraphTool& tool) {
            const COverlayAviJob& g = static_cast<COverlayBurnTool&>(tool).Get();
            lost = g.GetLostFrames();
            discontinuities = g.HadDiscontinuities();
            lostFormat = lostFormat + g.LostFramesCause() + ".";
        });
        // The overlay slot was in use, so the completion counts as handled even though there is
        // nothing to report.
        if (!ended)
            return true;
        // For EC_ERRORABORT the first event parameter carries the HRESULT of the failure, hence
        // the cast below.
        if (code == EC_ERRORABORT) {
            DeleteFileIfWritable(m_szOutputPath.c_str());
            DeleteProgressWindow();
            ShowHResultError(m_hWnd, "Error!", BurnInFailureText(type), HRESULT(param));
            return true;
        }
        if (BurnInOutputTypeOf(m_options.BurnFType).transparentOverlay)
            FillOverlayPlaceholder(m_overlayAspect.x, m_overlayAspect.y, m_overlayAspect.interlaced);
        DeleteProgressWindow();
        const std::string report = BurnInReport(
            discontinuities ? "\r\n\r\nWarning: One or more timing discontinuities were encountered in the input file."
                            : nullptr,
            lostFormat.c_str(), lost);
        MessageBox(report.c_str(), nullptr, MB_ICONINFORMATION);
        return true;
    }
    return false;
}
