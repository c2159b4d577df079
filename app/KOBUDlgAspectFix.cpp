// CKOBUDlg: Tools > Fix Aspect Ratio (MOD/MPEG-2 PS): a copy of the open program stream that says
// 16:9 or 4:3 throughout, written by the fixer beside the output and put in its place only when it
// is complete; OnModifyComplete reports the end.

#include "app/KOBUDlg.h"

#include "app/AspectFixTool.h"
#include "app/common/DisplayRatioDialog.h"
#include "core/base/FileHelpers.h"
#include "core/text/StatusText.h"
#include "core/window/ProgressWnd.h"
#include "families/FamilyTable.h"

#include <cstdio>
#include <filesystem>

namespace {

// The path without its extension, the suffix, then the extension again.
std::string AspectOutputPath(const std::string& source, bool wide)
{
    const size_t slash = source.find_last_of("\\/");
    const size_t dot = source.rfind('.');
    const bool hasExtension = dot != std::string::npos && (slash == std::string::npos || dot > slash);
    const std::string stem = hasExtension ? source.substr(0, dot) : source;
    return stem + (wide ? "-16x9." : "-4x3.") + (hasExtension ? source.substr(dot + 1) : std::string());
}

} // namespace

void CKOBUDlg::FixAspectRatio()
{
    if (!FileTypeCan(m_nFileType, kCanFixAspect))
        return;
    CAspectRatioSelect select(this);
    if (select.DoModal() != IDOK)
        return;
    const bool wide = select.m_bWide != 0;
    std::string output = AspectOutputPath(m_szFilePath, wide);
    if (!ChooseAspectFixOutput(output, GetFileNamePart(output.c_str())))
        return;
    // The fixer replaces an existing output only once its copy is complete, so a Yes deletes
    // nothing yet: a failed or cancelled fix leaves the file as it was.
    if (!CheckToolOutput(output, true))
        return;
    m_szOutputPath2 = output;

    constexpr auto slot = ProgressToolSlot::AspectFix;
    auto fixer = std::make_unique<CPSAspectFixer>();
    if (!fixer->Open(m_szFilePath.c_str())) {
        char text[1024];
        std::snprintf(text, sizeof text, "Failed to open the input file:\r\n\r\n%s", m_szFilePath.c_str());
        switch (fixer->GetErrorKind()) {
        case ExportErrorOpen:
        case ExportErrorRead:
        case ExportErrorWrite: ShowFailureBox(m_hWnd, text, fixer->GetSystemError()); return;
        case ExportErrorMemory: MessageBox("Out of memory.", "Error!", MB_ICONHAND); return;
        case ExportErrorFormat:
            MessageBox((std::string("parse error.\r\n\r\n") + kReasonParseError).c_str(), "Error!", MB_ICONHAND);
            return;
        default: ShowFailureBox(m_hWnd, text, fixer->GetSystemError()); return;
        }
    }
    Pause();
    const uint64_t total = uint64_t(std::max<int64_t>(fixer->GetPacksTotal(), 0)) / 48;
    if (total == 0) {
        MessageBox("Failed to get duration of file", "Error!", MB_ICONHAND);
        return;
    }
    fixer->m_wide = wide;
    fixer->m_hOwner = m_hWnd;
    fixer->m_uMessage = WM_MODIFY_COMPLETE;
    auto tool = std::make_unique<CAspectFixTool>(std::move(fixer));
    CPSAspectFixer& started = tool->Fixer();
    PutTool(slot, std::move(tool), kAspectFixRule);

    m_nProgressTotal = total;
    m_pProgressWnd = new CProgressWnd(this, "Exporting");
    m_pProgressWnd->BeginModal();
    m_pProgressWnd->SetRange(0, 100);
    m_pProgressWnd->SetText("Converting aspect ratio ...\n%s", GetFileNamePart(output.c_str()));
    StartProgressTimer();
    if (!started.Start(output.c_str())) {
        StopProgressTimer();
        DeleteProgressWindow();
        const DWORD systemError = started.GetSystemError();
        m_tools[int32_t(slot)].reset();
        ShowFailureBox(m_hWnd, "Failed to run aspect ratio convert", systemError);
    }
}

void CKOBUDlg::EndAspectFix(bool failed)
{
    std::unique_ptr<CProgressTool> tool = std::move(m_tools[int32_t(ProgressToolSlot::AspectFix)]);
    if (!failed) {
        tool.reset();
        MessageBox("Fix aspect ratio complete.", nullptr, MB_ICONINFORMATION);
        return;
    }
    auto& fixer = static_cast<CAspectFixTool&>(*tool).Fixer();
    const int32_t kind = fixer.GetErrorKind();
    const DWORD systemError = fixer.GetSystemError();
    // The fixer has removed its copy; what stands at the output path is the user's own file.
    tool.reset();
    TellExportFailure(kind, S_OK, systemError, false);
}
