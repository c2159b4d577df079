// The progress timer's side of the running tools: it follows the first running tool in slot
// order, feeds the progress window, ends the tool when the user cancels, and gives up on a
// burn-in that shows no progress within 10 seconds.

#include "app/KOBUDlg.h"

#include "core/window/ProgressWnd.h"

#include <cstdio>

namespace {

// Runs on each tick of the progress timer and drives one tool: the first slot whose tool is
// running. A tick handles a cancel first, then reads the progress, applies the watchdog and moves
// the bar. PutTool fills a slot together with the rule that steers these steps, and EndTool stops
// and destroys what the slot holds. The tool has to be ended before its output is deleted or the
// source file is reopened, as it may still hold them open.
constexpr uint64_t kWatchdogTicks = 50;   // 10 s of 200 ms ticks
constexpr char kCancelledText[] = "Operation Cancelled";
constexpr char kTimedOutCaption[] = "Burn-in operation timed out";

// Any number other than 1, 2 or 3 is reported as MPEG-2.
const char* CodecName(int32_t codec)
{
    switch (codec) {
    case 1: return "AVC/H.264";
    case 2: return "HEVC/H.265";
    case 3: return "MPEG-4";
    default: return "MPEG-2";
    }
}

std::string JobTimedOutText(const char* codec, const char* menu)
{
    char text[512];
    std::snprintf(text, sizeof text,
                  "Burn-in operation timed out.\r\n\r\nThis is probably due to the selected third-party %s video "
                  "decoder filter being unable to provide the features necessary for burning-in.\r\n\r\nPlease "
                  "try selecting another \"%s Video Decoder\" in the %s menu.",
                  codec, codec, menu);
    return text;
}

} // namespace

// May be called with no window. The pointer is cleared because other methods test it to learn
// whether a window exists.
void CKOBUDlg::DeleteProgressWindow()
{
    if (!m_pProgressWnd)
        return;
    m_pProgressWnd->DestroyWindow();
    delete m_pProgressWnd;
    m_pProgressWnd = nullptr;
}

void CKOBUDlg::OnProgressTimer()
{
    ++m_nProgressTicks;
    int32_t slot = 0;
    // The bounds test comes first, so m_tools is never read past its last slot.
    while (slot < kProgressToolSlots && !(m_tools[slot] && m_tools[slot]->IsRunning()))
        ++slot;
    if (slot == kProgressToolSlots)
        return;
    // A copy, not a reference: EndTool destroys the tool, and the rule is still needed after that.
    const ProgressToolRule rule = m_tools[slot]->rule;

    if (m_pProgressWnd->m_bCancelled) {
        if (!m_tools[slot]->StopBeforeCommit()) {
            // Too late: the file already is the new version, and the tool's own end says so.
            m_pProgressWnd->m_bCancelled = 0;
            return;
        }
        // The timer stops first, because the message boxes that follow keep dispatching messages
        // and further ticks would come in while the tool is being taken apart.
        StopProgressTimer();
        EndTool(slot);
        EndCancelledTool(rule.cancel);
        return;
    }

    int64_t value = 0;
    // A tick that leaves here reaches neither the watchdog nor the bar.
    if (FAILED(m_tools[slot]->GetProgress(&value)) || (rule.positiveOnly && value <= 0))
        return;
    // The divisor must not be 0. The division rounds down, so 9 with a divisor of 10 is 0 and
    // still counts as no progress below.
    value /= rule.divisor;

    // The first value above 0 sets m_bToolProgressed, and from then on a long standstill no longer
    // ends the tool.
    if (rule.watchdog != ToolWatchdog::None && !m_bToolProgressed) {
        if (value > 0) {
            m_bToolProgressed = 1;
        } else if (m_nProgressTicks >= kWatchdogTicks) {
            // Read while the tool still exists; EndTool destroys it two lines further on.
            const int32_t codec = m_tools[slot]->VideoCodec();
            StopProgressTimer();
            EndTool(slot);
            DeleteProgressWindow();
            DeleteFile(m_szOutputPath.c_str());
            ShowTimedOut(rule.watchdog, codec);
            return;
        }
    }
    m_pProgressWnd->SetPos(ProgressPercent(value, m_nProgressTotal, rule));
}

// The tool must not be null. The slot takes ownership and destroys a tool it held before; the
// returned reference is valid until the slot is emptied or filled again.
CProgressTool& CKOBUDlg::PutTool(ProgressToolSlot slot, std::unique_ptr<CProgressTool> tool,
                                const ProgressToolRule& rule, const char* failureText)
{
    tool->rule = rule;
    tool->fileType = m_nFileType;
    tool->failureText = failureText;
    auto& held = m_tools[int32_t(slot)];
    held = std::move(tool);
    return *held;
}

// The slot must hold a tool. It is empty afterwards, so the next tick's search passes over it.
void CKOBUDlg::EndTool(int32_t slot)
{
    m_tools[slot]->Stop();
    m_tools[slot].reset();
}

void CKOBUDlg::EndCancelledTool(ToolCancelEnd end)
{
    DeleteProgressWindow();
    switch (end) {
    case ToolCancelEnd::DeleteSecondOutput:
    case ToolCancelEnd::DeleteOutput:
        // One output is deleted: m_szOutputPath for DeleteOutput, m_szOutputPath2 for
        // DeleteSecondOutput.
        DeleteFile((end == ToolCancelEnd::DeleteOutput ? m_szOutputPath : m_szOutputPath2).c_str());
        ::MessageBox(nullptr, kCancelledText, "Cancelled", MB_ICONHAND);
        return;
    case ToolCancelEnd::KeepFiles:
        MessageBox(kCancelledText, "Cancelled", MB_ICONHAND);
        return;
    case ToolCancelEnd::HaltBurnIn:
    case ToolCancelEnd::HaltModify:
        break;
    }
    // Only the two Halt ends get here; the other cases have returned.
    const bool burnIn = end == ToolCancelEnd::HaltBurnIn;
    ::MessageBox(nullptr, burnIn ? "Burn-in operation halted" : "Modification operation halted", "Halted",
                 MB_ICONHAND);
    // The tool had the file open for writing: the player takes it back read-only.
    PumpPaintMessages();
    CWaitCursor wait;
    const bool reopened = burnIn ? m_file.Reopen(m_szFilePath.c_str(), false)
                                 : m_file.Open(m_szFilePath.c_str(), false) != nullptr;
    // The player is rebuilt only on a file that opened again.
    if (reopened)
        RebuildDvPlayer();
}

void CKOBUDlg::ShowTimedOut(ToolWatchdog watchdog, int32_t codec)
{
    switch (watchdog) {
    case ToolWatchdog::JobMpeg2:
    case ToolWatchdog::JobAvc:
    case ToolWatchdog::JobCodec: {
        const std::string text =
            watchdog == ToolWatchdog::JobCodec
                ? JobTimedOutText(CodecName(codec), "Tools>Options>Video\u00A0Decoders")
                : JobTimedOutText(watchdog == ToolWatchdog::JobAvc ? "AVC" : "MPEG-2", "Tools>Options");
        MessageBoxWithHelp(1007, nullptr, text.c_str(), kTimedOutCaption, MB_HELP | MB_ICONHAND);
        return;
    }
    case ToolWatchdog::Overlay:
    case ToolWatchdog::OverlayNoStop:
        ::MessageBox(nullptr,
                     watchdog == ToolWatchdog::Overlay ? "Transparent burn-in operation timed out."
                                                       : "Transparent burn-in operation timed out",
                     kTimedOutCaption, MB_ICONHAND);
        return;
    case ToolWatchdog::None:
        return;
    }
}
