#pragma once
// CBurnInJob: the main program's side of one burn-in job run by the burn-in program kobubi-32.
// It fills the job block, creates the status block and the three hand-shake events, starts the
// program from the main program's own folder with "task N", walks it through "built" and
// "running", and then answers from the status block: progress, results, failures.
//
// Calling order: SetJobData, SetOwner, SetRange (a marked range), SetBaseTime (a new time stamp),
// Start, WaitGraphBuilt, GetDuration, GetFrameDuration, Run, PollProgress on a 200 ms timer until
// the done or failed message arrives, then GetCompletion, HasFailed, GetResult, GetErrorText,
// FormatExitError as needed, and delete. Every call runs on the creator's thread.

#include "app/common/OptionValues.h"

#include "core/base/BurnInBlocks.h"
#include "win32/Windows.h"

#include <cstdint>
#include <string>

// The suffix a burn-in output of the job's output type ("BurnFType") takes before its extension.
const char* BurnInOutputSuffix(int32_t outputType);

// What GetResult reports of an ended job.
struct BurnInJobResult {
    uint32_t crashCode = 0;
    uint64_t crashOffset = 0;
    uint32_t crashWords[4] = {0, 0, 0, 0};  // the faulting module's version
    int32_t state = 0;
    std::string errorText;                  // the burn-in program's text
};

class CBurnInJob {
public:
    CBurnInJob();
    // Asks a running burn-in program to stop, ends it after the stop time (exit code 170) and
    // releases everything.
    ~CBurnInJob();
    CBurnInJob(const CBurnInJob&) = delete;
    CBurnInJob& operator=(const CBurnInJob&) = delete;

    // Creates the events and both mappings and fills the job block. itemMask 0 takes BurnItem.
    HRESULT SetJobData(const char* inputPath, int32_t jobKind, const char* outputPath, int32_t itemMask,
                       const COptionValues& options);
    // The window that receives doneMessage or failedMessage once the program has ended.
    void SetOwner(HWND owner, UINT doneMessage, UINT failedMessage);
    HRESULT SetRange(int64_t startPosition, int32_t startIndex, int64_t endPosition, int32_t endIndex);
    // On for a value above 0, else off (the stored value stays).
    HRESULT SetBaseTime(int64_t baseTime);

    HRESULT Start();
    HRESULT WaitGraphBuilt();
    HRESULT Run();
    // The position; posts the end message on every call once the program has ended.
    HRESULT PollProgress(int64_t* position);
    HRESULT GetDuration(int64_t* duration);
    HRESULT QueryDuration(int64_t* duration);  // 0 without the status block
    int64_t GetFrameDuration();                // 1 without the status block
    bool IsDecoderIncompatible();
    // The side file's name only for the codes 4, 5 and 6.
    HRESULT GetMetadataSource(int32_t* code, std::string* sideFile);
    // The values the finished output's placeholder gets: aspect X, aspect Y and the interlace flag.
    HRESULT GetPlaceholderInfo(int32_t* value1, int32_t* value2, bool* flag);
    HRESULT GetEncoderInfo(int32_t* value, bool* flag);
    int GetCompletion(int32_t* code, int32_t* param);  // returns 1
    // True when the job ended abnormally: a crash, or an end before the final state without a
    // failing HRESULT.
    bool HasFailed();
    // False while the program runs or without the status block.
    bool GetResult(BurnInJobResult* result);
    // The job's error text and the burn-in program's, joined by " - ".
    std::string GetErrorText();
    // The burn-in program's end in words; returns its early exit code, or its state.
    int32_t FormatExitError(std::string* text);
    // Raises the stop flag and waits for the program (at most the stop time).
    HRESULT RequestStop();

    // The hand-shake and stop waits, 30 s, 20 s and 15 s; tests shorten them.
    void SetWaitLimits(DWORD buildMs, DWORD runMs, DWORD stopMs);
    // The started program's process (null before Start or after it was ended for hanging).
    HANDLE ProcessHandle() const { return m_hProcess; }
    // The two blocks, null before SetJobData; for inspection.
    const BurnInJobBlock* JobBlock() const { return m_pJob; }
    const BurnInStatusBlock* StatusBlock() const { return m_pStatus; }

private:
    HRESULT Fail(const char* text, HRESULT hr);
    HRESULT WaitForHandshake(HANDLE event, DWORD limitMs, const char* ended, const char* hung,
                             const char* waitFailed, const char* unspecified, bool* seen);
    void TerminateAndRelease(UINT exitCode);
    // The program's exit code, once it has ended.
    bool EndedWith(DWORD* exitCode);
    void ReleaseBlocks();
    std::string StatusText() const;

    HANDLE m_hJobMapping = nullptr;
    HANDLE m_hStatusMapping = nullptr;
    HANDLE m_hParent = nullptr;
    HANDLE m_hProcess = nullptr;
    HANDLE m_hThread = nullptr;
    DWORD m_dwProcessId = 0;
    HWND m_hOwner = nullptr;
    UINT m_nDoneMessage = 0;
    UINT m_nFailedMessage = 0;
    HANDLE m_hBuiltEvent = nullptr;
    HANDLE m_hGoEvent = nullptr;
    HANDLE m_hRunningEvent = nullptr;
    bool m_bRangeSet = false;
    int64_t m_llRangeStart = 0;
    int32_t m_nRangeStartIndex = 0;
    int64_t m_llRangeEnd = -1;
    int32_t m_nRangeEndIndex = -1;
    int64_t m_llBaseTime = 0;
    bool m_bBaseTime = false;
    BurnInJobBlock* m_pJob = nullptr;
    BurnInStatusBlock* m_pStatus = nullptr;
    bool m_bBuilt = false;
    std::string m_errorText;

    bool m_bExitKnown = false;  // the program was ended here: its code is kept
    DWORD m_dwExitCode = 0;
    DWORD m_buildWaitMs = 30000;
    DWORD m_runWaitMs = 20000;
    DWORD m_stopWaitMs = 15000;
};
