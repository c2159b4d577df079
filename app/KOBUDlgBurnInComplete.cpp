// CKOBUDlg: the start and the end of a burn-in engine in its slot: the progress window, the timer
// and the run; then, on its terminal event, the output kept or removed, the report, and a file that
// was burned in place reopened for the player.

#include "app/KOBUDlg.h"

#include "app/GraphTool.h"
#include "core/base/FileHelpers.h"
#include "core/text/StatusText.h"
#include "core/window/ProgressWnd.h"
#include "families/FamilyTable.h"

#include <cstdio>

namespace {

constexpr LONG kDecoderEvent = 0x8001;

} // namespace

const char* CKOBUDlg::BurnInFailureText(int32_t type)
{
    const FamilyDescription* family = FindFamily(type);
    return family && family->burnInFailure ? family->burnInFailure : "Failed while burning-in MOV/MP4 file";
}

std::string CKOBUDlg::BurnInReport(const char* warning, const char* lostFormat, int64_t lost)
{
    std::string report = "Burn-in complete.";
    if (warning)
        report += warning;
    if (lost != 0) {
        char line[160];
        std::snprintf(line, sizeof line, lostFormat, static_cast<long long>(lost));
        report += line;
    }
    return report;
}

bool CKOBUDlg::DurationUsable(HRESULT hr, int64_t duration)
{
    if (FAILED(hr))
        ShowHResultError(m_hWnd, "Error!", "Failed to get duration of file", hr);
    else if (duration <= 0)
        ShowHResultError(m_hWnd, "Error!", "File has zero duration", E_FAIL);
    return SUCCEEDED(hr) && duration > 0;
}

bool CKOBUDlg::RunBurnInTool(ProgressToolSlot slot, uint64_t total, const char* title, const std::string& text)
{
    auto* tool = static_cast<CGraphTool*>(m_tools[int32_t(slot)].get());
    const bool inPlace = IsInPlaceRule(tool->rule);
    BeginToolProgress(total, title, text);
    const HRESULT hr = tool->Run();
    if (SUCCEEDED(hr))
        return true;
    // A run that never started leaves nothing behind: no new output, and a file to be burned in
    // place stays as it was (its command gives it back to the player).
    StopProgressTimer();
    EndTool(int32_t(slot));
    if (!inPlace)
        DeleteFileIfWritable(m_szOutputPath.c_str());
    DeleteProgressWindow();
    ShowHResultError(m_hWnd, "Error!", "Failed to run graph", hr);
    return false;
}

bool CKOBUDlg::FinishBurnInGraph()
{
    constexpr auto slot = ProgressToolSlot::BurnInEngine;
    if (auto& held = m_tools[int32_t(slot)]) {
        const char* failure = held->failureText;
        const bool inPlace = IsInPlaceRule(held->rule);
        LONG code = 0;
        LONG_PTR param = 0;
        if (!EndGraphTool(slot, &code, &param))
            return true;
        const bool failed = code == EC_ERRORABORT || code == kDecoderEvent;
        // The engine burned in place writes a new version that replaces the file only when whole.
        if (failed && !inPlace)
            DeleteFileIfWritable(m_szOutputPath.c_str());
        DeleteProgressWindow();
        if (code == kDecoderEvent)
            ShowDecoderEventError(m_hWnd, failure, kDecoderEvent, param);
        else if (failed)
            ShowHResultError(m_hWnd, "Error!", failure, HRESULT(param));
        else
            MessageBox("Burn-in complete.", nullptr, MB_ICONINFORMATION);
        if (inPlace)
            RestoreDvPlayer();
        return true;
    }
    return false;
}
