#pragma once
// A long tool operation as the main window's progress timer sees it. Every tool kind (conversions,
// burn-ins, exports, splitting, metadata rewrites, audio extraction) is adapted to CProgressTool by
// the command that starts it and put in its kind's slot of CKOBUDlg::m_tools, with the rule of its
// ending; the timer walks the slots in their order.

#include "win32/Windows.h"

#include <cstdint>

// How a cancelled tool ends, after it was stopped and deleted.
enum class ToolCancelEnd : int32_t {
    DeleteSecondOutput,   // "Operation Cancelled", m_szOutputPath2 deleted
    DeleteOutput,         // the same with m_szOutputPath
    KeepFiles,            // the same text through the main window's box, no file deleted
    HaltBurnIn,           // "Burn-in operation halted", the edited file reopened
    HaltModify,           // "Modification operation halted", the edited file reopened
};

// What a tool that shows no progress for 10 seconds is told.
enum class ToolWatchdog : int32_t {
    None,
    JobMpeg2,      // a burn-in job's texts, by the decoder it needs
    JobAvc,
    JobCodec,      // named after the job's own codec
    Overlay,       // "Transparent burn-in operation timed out."
    OverlayNoStop, // the same without the full stop, as the HDV overlay has it
};

// How the timer follows a tool and ends it on Cancel; the command that starts the tool hands it in.
struct ProgressToolRule {
    ToolCancelEnd cancel = ToolCancelEnd::DeleteSecondOutput;
    ToolWatchdog watchdog = ToolWatchdog::None;
    int32_t divisor = 1;       // the progress value is divided by it (a byte or packet counter)
    bool positiveOnly = false; // a value of 0 or less is no reading
    bool limitToTotal = false; // the progress is limited to the total before the percentage
    bool limitPercent = false; // the percentage is limited to 100
};

// The rules of the tools whose every start is followed alike; a graph tool (a conversion, an audio
// extraction, an export) takes the default one.
inline constexpr ProgressToolRule kGraphToolRule{};
inline constexpr ProgressToolRule kSplitRule{ToolCancelEnd::KeepFiles};
// The fixer removes its own copy; the output path may hold the user's file.
inline constexpr ProgressToolRule kAspectFixRule{ToolCancelEnd::KeepFiles, ToolWatchdog::None, 48};
// A metadata export followed by its byte counter.
inline constexpr ProgressToolRule kByteCountExportRule{ToolCancelEnd::DeleteSecondOutput, ToolWatchdog::None, 256};

// The DV burn-in engine: a new file goes on Cancel, a file burned in place is reopened.
constexpr ProgressToolRule BurnInEngineRule(bool inPlace)
{
    return {inPlace ? ToolCancelEnd::HaltBurnIn : ToolCancelEnd::DeleteOutput};
}

// The DV rewrite counts frames from 1; its half-written copy goes, as every other new file does.
constexpr ProgressToolRule ModifyRule(bool inPlace)
{
    return {inPlace ? ToolCancelEnd::HaltModify : ToolCancelEnd::DeleteSecondOutput, ToolWatchdog::None, 1, true};
}

// File-deleting and file-reopening ends are told apart by the rule: an in-place tool's output path
// is the user's file.
constexpr bool IsInPlaceRule(const ProgressToolRule& rule)
{
    return rule.cancel == ToolCancelEnd::HaltBurnIn || rule.cancel == ToolCancelEnd::HaltModify;
}

// What a conversion's finished output is given.
enum class ToolFinish : int32_t {
    None,
    CopyCameraChunks,     // the source's camera chunks into the placeholder the conversion left
    WriteTimecodeChunk,   // the first frame's time code as the AVI's tdat chunk
};

class CProgressTool {
public:
    virtual ~CProgressTool() = default;
    // The tool's running flag: only a running tool is followed.
    virtual bool IsRunning() const = 0;
    // The progress in the unit of the total the tool was started with; a failure ends the tick.
    virtual HRESULT GetProgress(int64_t* value) = 0;
    // Stops the work before the tool is deleted (a graph's stop, a burn-in job's stop request).
    virtual void Stop() {}
    // A Cancel: true when it came in time and the tool may be stopped and deleted; false when an
    // in-place tool has already put its new version in the file's place, and it ends as complete.
    virtual bool StopBeforeCommit() { return true; }
    // A burn-in job's video codec, for its watchdog text: 1 AVC/H.264, 2 HEVC/H.265, 3 MPEG-4,
    // any other MPEG-2.
    virtual int32_t VideoCodec() const { return 0; }

    // Handed in by the command that starts the tool: its ending and the texts of its end differ by
    // these, not by its slot.
    ProgressToolRule rule;
    int32_t fileType = 0;                // the open file's VideoFileType at the start
    const char* failureText = nullptr;   // the failed end's text, where the kind has more than one
    ToolFinish finish = ToolFinish::None;
};

// The slots, one per tool kind, in the order the timer examines them. One tool runs at a time: the
// progress window of a running tool disables the main window, so no second command can start.
enum class ProgressToolSlot : int32_t {
    Convert,
    AudioExtract,
    BurnInEngine,   // the DV AVI and DV-in-MOV engine, to a new file or in place
    Split,
    Modify,
    Export,
    AspectFix,
    BurnInJob,
    Overlay,
};
inline constexpr int32_t kProgressToolSlots = int32_t(ProgressToolSlot::Overlay) + 1;

// The percentage the progress window shows; a total of 0 means the work is done.
constexpr int32_t ProgressPercent(int64_t progress, uint64_t total, const ProgressToolRule& rule)
{
    if (total == 0)
        return 100;
    if (rule.limitToTotal && progress > int64_t(total))
        progress = int64_t(total);
    int64_t percent = progress < 0 ? 0 : int64_t(__int128(progress) * 100 / __int128(total));
    if (rule.limitPercent && percent > 100)
        percent = 100;
    return percent > INT32_MAX ? INT32_MAX : int32_t(percent);
}

static_assert(ProgressPercent(50, 200, kGraphToolRule) == 25);
static_assert(ProgressPercent(7, 0, kGraphToolRule) == 100);
static_assert(ProgressPercent(300, 200, {ToolCancelEnd::DeleteOutput, ToolWatchdog::JobMpeg2, 1, false, false, true}) ==
              100);
