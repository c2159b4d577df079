// CKOBUDlg: the end of a tool graph (WM_TASK_COMPLETE): the first occupied slot's graph is asked
// whether it ended; then its output is finished or removed and the outcome reported.

#include "app/KOBUDlg.h"

#include "app/DvGraphTool.h"
#include "core/base/FileHelpers.h"
#include "core/text/StatusText.h"
#include "core/window/ProgressWnd.h"

namespace {

struct GraphSlotEnd {
    ProgressToolSlot slot;
    const char* success;
};

// In the order the slots are examined; a conversion's failure text comes with its tool.
constexpr GraphSlotEnd kGraphSlots[] = {
    {ProgressToolSlot::Convert, "Conversion complete."},
    {ProgressToolSlot::AudioExtract, "Audio extraction complete."},
};

} // namespace

LRESULT CKOBUDlg::OnTaskComplete(WPARAM, LPARAM lParam)
{
    for (const GraphSlotEnd& end : kGraphSlots) {
        auto& held = m_tools[int32_t(end.slot)];
        if (!held)
            continue;
        LONG code = 0;
        LONG_PTR param = 0;
        // A sound graph that ended without writing a byte found no sound in the range.
        bool silent = false;
        std::string failure = held->failureText ? held->failureText : "Failed while extracting audio";
        const ToolFinish finish = held->finish;
        std::string reason;
        if (!EndGraphTool(end.slot, &code, &param, [&](CGraphTool& tool) {
                silent = tool.SoundWritten() == 0;
                reason = tool.ErrorText();
            }))
            return 0;
        const bool failed = code == EC_ERRORABORT;
        FinishGraphTool(finish, !failed && !silent);
        DeleteProgressWindow();
        // A conversion's own words, where it knows where its source failed it, follow its text.
        if (failed && end.slot == ProgressToolSlot::Convert && !reason.empty())
            failure += "\n" + reason;
        if (failed)
            ShowHResultError(m_hWnd, "Error!", failure.c_str(), HRESULT(param));
        else if (silent)
            MessageBox("Audio extraction failed - no audio found.", nullptr, MB_ICONHAND);
        else
            MessageBox(end.success, nullptr, MB_ICONINFORMATION);
        return 0;
    }
    if (!FinishBurnInGraph() && !FinishBurnInJob() && !FinishOverlayBurnIn())
        OnSplitNotify(lParam);
    return 0;
}

bool CKOBUDlg::EndGraphTool(ProgressToolSlot slot, LONG* code, LONG_PTR* param,
                            const std::function<void(CGraphTool&)>& read)
{
    auto& held = m_tools[int32_t(slot)];
    auto* tool = static_cast<CGraphTool*>(held.get());
    if (!tool->CheckCompletion(code, param))
        return false;
    if (*code == EC_COMPLETE && m_pProgressWnd)
        m_pProgressWnd->SetPos(100);
    tool->Stop();
    if (read)
        read(*tool);
    held.reset();
    StopProgressTimer();
    return true;
}

void CKOBUDlg::FinishGraphTool(ToolFinish finish, bool succeeded)
{
    const std::string& output = m_szOutputPath2;
    if (!succeeded) {
        DeleteFileIfWritable(output.c_str());
        return;
    }
    if (finish == ToolFinish::CopyCameraChunks) {
        // The source's camera chunks go into the placeholder the conversion left for them.
        HANDLE file = CreateFile(output.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                 FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
        if (file != INVALID_HANDLE_VALUE) {
            m_file.CopyMetadataChunksTo(file);
            CloseHandle(file);
        }
    } else if (finish == ToolFinish::WriteTimecodeChunk) {
        CVideoFile converted;
        if (converted.Open(output.c_str(), true)) {
            int32_t h = 0, m = 0, s = 0, f = 0;
            bool drop = false;
            if (converted.ReadFrameTimecode(0, &h, &m, &s, &f, &drop))
                converted.WriteTdatChunk(h, m, s, f, drop);
            converted.Close();
        }
    }
}
