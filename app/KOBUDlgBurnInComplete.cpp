// CKOBUDlg: the start and the end of a burn-in engine in its slot: the progress window, the timer
// and the run; then, on its terminal event, the output kept or removed, the report, and a file that
// was burned in place reopened for the player.

#include "app/KOBUDlg.h"

#include "app/GraphTool.h"
#include "core/base/FileHelpers.h"
#include "core/text/StatusText.h"
#include "core/window/ProgressWnd.h"

namespace {

struct BurnSlotEnd {
    ProgressToolSlot slot;
    const char* failure;
    bool inPlace;
};

// In the order the slots are examined.
constexpr BurnSlotEnd kBurnGraphSlots[] = {
    {ProgressToolSlot::DvBurnInNew, "Failed while burning-in AVI file", false},
    {ProgressToolSlot::DvBurnInInPlace, "Failed while burning-in AVI file", true},
    {ProgressToolSlot::DvMovBurnInNew, "Failed while burning-in MOV file", false},
    {ProgressToolSlot::DvMovBurnInInPlace, "Failed while burning-in MOV file", true},
};

constexpr LONG kDecoderEvent = 0x8001;

bool IsInPlaceSlot(ProgressToolSlot slot)
{
    return slot == ProgressToolSlot::DvBurnInInPlace || slot == ProgressToolSlot::DvMovBurnInInPlace;
}

} // namespace

bool CKOBUDlg::RunBurnInTool(ProgressToolSlot slot, uint64_t total, const char* title, const std::string& text)
{
    auto* tool = static_cast<CGraphTool*>(m_tools[int32_t(slot)].get());
    m_nProgressTotal = total;
    m_pProgressWnd = new CProgressWnd(this, title);
    m_pProgressWnd->BeginModal();
    m_pProgressWnd->SetRange(0, 100);
    m_pProgressWnd->SetText("%s", text.c_str());
    StartProgressTimer();
    const HRESULT hr = tool->Run();
    if (SUCCEEDED(hr))
        return true;
    // A run that never started leaves nothing behind: no new output, and the file burned in place
    // goes back to the player as it was.
    StopProgressTimer();
    EndTool(int32_t(slot));
    if (!IsInPlaceSlot(slot))
        DeleteFileIfWritable(m_szOutputPath.c_str());
    DeleteProgressWindow();
    ShowHResultError(m_hWnd, "Error!", "Failed to run graph", hr);
    if (IsInPlaceSlot(slot))
        RestoreDvPlayer();
    return false;
}

bool CKOBUDlg::FinishBurnInGraph()
{
    for (const BurnSlotEnd& end : kBurnGraphSlots) {
        auto& held = m_tools[int32_t(end.slot)];
        if (!held)
            continue;
        auto* tool = static_cast<CGraphTool*>(held.get());
        LONG code = 0;
        LONG_PTR param = 0;
        if (!tool->CheckCompletion(&code, &param))
            return true;
        if (code == EC_COMPLETE && m_pProgressWnd)
            m_pProgressWnd->SetPos(100);
        tool->Stop();
        held.reset();
        StopProgressTimer();
        const bool failed = code == EC_ERRORABORT || code == kDecoderEvent;
        // The engine burned in place writes a new version that replaces the file only when whole.
        if (failed && !end.inPlace)
            DeleteFileIfWritable(m_szOutputPath.c_str());
        DeleteProgressWindow();
        if (code == kDecoderEvent)
            ShowDecoderEventError(m_hWnd, end.failure, kDecoderEvent, param);
        else if (failed)
            ShowHResultError(m_hWnd, "Error!", end.failure, HRESULT(param));
        else
            MessageBox("Burn-in complete.", nullptr, MB_ICONINFORMATION);
        if (end.inPlace)
            RestoreDvPlayer();
        return true;
    }
    return false;
}
