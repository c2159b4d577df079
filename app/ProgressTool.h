#pragma once
// A long tool operation as the main window's progress timer sees it. Every tool kind (conversions,
// burn-ins, exports, splitting, metadata rewrites, audio extraction) is adapted to CProgressTool by
// the command that starts it and put in its slot of CKOBUDlg::m_tools; the timer walks the slots in
// their order and knows each slot's way of ending from the table below, not from the tool.

#include "win32/Windows.h"

#include <cstdint>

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
};

// The slots in the order the timer examines them.
enum class ProgressToolSlot : int32_t {
    DvConvert,
    DvToRawDv,
    RawDvToAvi,
    DvAudio,
    DvBurnInNew,
    DvBurnInInPlace,
    DvMovBurnInNew,
    DvMovBurnInInPlace,
    DvSplit,
    DvModifyNew,
    DvModifyInPlace,
    AvchdExport,
    Mp4Export,
    DvMovExport,
    Hdv1080Export,
    Hdv720Export,
    PsExport,
    DvExport,
    PsAspectFix,
    PsBurnInJob,
    PsOverlay,
    HdvBurnInJob,
    HdvOverlay,
    AvchdBurnInJob,
    AvchdOverlay,
    Mp4BurnInJob,
    Mp4Overlay,
    HdvAudio,
    AvchdAudio,
    PsAudio,
    Mp4Audio,
};
inline constexpr int32_t kProgressToolSlots = int32_t(ProgressToolSlot::Mp4Audio) + 1;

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

struct ProgressToolRule {
    ToolCancelEnd cancel;
    ToolWatchdog watchdog;
    int32_t divisor;        // the progress value is divided by it (a byte or packet counter)
    bool positiveOnly;      // a value of 0 or less is no reading
    bool limitToTotal;      // the progress is limited to the total before the percentage
    bool limitPercent;      // the percentage is limited to 100
};

constexpr ProgressToolRule ProgressToolRuleOf(ProgressToolSlot slot)
{
    using S = ProgressToolSlot;
    using C = ToolCancelEnd;
    using W = ToolWatchdog;
    switch (slot) {
    case S::DvBurnInNew:
    case S::DvMovBurnInNew:
        return {C::DeleteOutput, W::None, 1, false, false, false};
    case S::DvBurnInInPlace:
    case S::DvMovBurnInInPlace:
        return {C::HaltBurnIn, W::None, 1, false, false, false};
    case S::DvSplit:
        return {C::KeepFiles, W::None, 1, false, false, false};
    case S::DvModifyNew:   // the half-written copy goes, as every other new file does
        return {C::DeleteSecondOutput, W::None, 1, true, false, false};
    case S::DvModifyInPlace:
        return {C::HaltModify, W::None, 1, true, false, false};
    case S::Hdv720Export:
        return {C::DeleteSecondOutput, W::None, 256, false, false, false};
    case S::PsAspectFix:   // the fixer removes its own copy; the output path may hold the user's file
        return {C::KeepFiles, W::None, 48, false, false, false};
    case S::PsBurnInJob:
    case S::HdvBurnInJob:
        return {C::DeleteOutput, W::JobMpeg2, 1, false, false, true};
    case S::AvchdBurnInJob:
        return {C::DeleteOutput, W::JobAvc, 1, false, false, true};
    case S::Mp4BurnInJob:
        return {C::DeleteOutput, W::JobCodec, 1, false, true, true};
    case S::PsOverlay:
        return {C::DeleteOutput, W::Overlay, 1, false, false, false};
    case S::HdvOverlay:
        return {C::DeleteOutput, W::OverlayNoStop, 1, false, false, false};
    case S::AvchdOverlay:
        return {C::DeleteOutput, W::Overlay, 1, false, false, true};
    case S::Mp4Overlay:
        return {C::DeleteOutput, W::Overlay, 1, false, true, true};
    default:
        return {C::DeleteSecondOutput, W::None, 1, false, false, false};
    }
}

static_assert(ProgressToolRuleOf(ProgressToolSlot::DvConvert).cancel == ToolCancelEnd::DeleteSecondOutput);
static_assert(ProgressToolRuleOf(ProgressToolSlot::Mp4Audio).watchdog == ToolWatchdog::None);
static_assert(ProgressToolRuleOf(ProgressToolSlot::Mp4Overlay).limitToTotal);
static_assert(!ProgressToolRuleOf(ProgressToolSlot::PsOverlay).limitPercent);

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

static_assert(ProgressPercent(50, 200, ProgressToolRuleOf(ProgressToolSlot::DvConvert)) == 25);
static_assert(ProgressPercent(7, 0, ProgressToolRuleOf(ProgressToolSlot::DvConvert)) == 100);
static_assert(ProgressPercent(300, 200, ProgressToolRuleOf(ProgressToolSlot::PsBurnInJob)) == 100);
