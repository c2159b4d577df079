#pragma once
// The burn-in program kobubi-32: one process runs one job that the main program describes in a
// shared job block and follows in a shared status block (base/BurnInBlocks.h). This is its entry,
// its process-wide state, the job drivers, the progress thread and the crash filter.

#include "core/base/BurnInBlocks.h"
#include "crash/ExceptionFilter.h"
#include "win32/Windows.h"

#include <atomic>
#include <string>

class CBurner;
struct BurnInJobView;
struct FamilyDescription;

// One job per process, so its state is process-wide.
struct BurnInProcessState {
    BurnInJobBlock* jobView = nullptr;
    size_t jobSize = 0;
    BurnInStatusBlock* statusView = nullptr;
    HANDLE parentProcess = nullptr;
    HANDLE progressThread = nullptr;
    HANDLE stopEvent = nullptr;           // wakes the progress thread when the driver ends
    std::atomic<bool> crashed{false};     // set by the crash filter
    std::atomic<bool> stopping{false};    // set by the driver when the job ends
    bool progressEnded = true;            // false when the progress thread could not be ended
    std::atomic<bool> crashFilterArmed{true};  // the crash filter does its full work once
    std::string errorText;                // the job's error text
    std::atomic<CBurner*> burner{nullptr};     // the job's one burner
};
extern BurnInProcessState g_burnIn;

// The program: the command line is "task N". Returns the process's exit code: 1 to 8 for the
// early failures, the state reached for a failed job, 20 for success.
int BurnInMain(int argc, char** argv);

// The early exit code for the parent check: 0 when the parent runs; 5 or 6 when its exit code
// could not be read (access denied, any other error), 7 when it has ended.
int ParentCheckExitCode(bool queried, DWORD error, DWORD parentExitCode);

// The unhandled-exception filter: records the fault once in the status block and writes the dump
// "kobu-pros-7.5.10-32.mdmp" into the user's profile folder; always 0, so the process ends with the
// exception's code.
LONG BurnInExceptionFilter(EXCEPTION_POINTERS* exceptionInfo);
// No library loaded later can replace the filter. 0 on success.
int LockExceptionFilter();

// The job's driver, as the description of the family that burns the job's kind in says
// (FamilyBurner.h); returns the job's final hresult.
HRESULT RunBurnInJob(int32_t kind, const FamilyDescription& family);

// The job's settings into the burner: every option value, the range and the base time.
void ApplyJobSettings(CBurner& burner, const BurnInJobView& job);

// True when the job must stop: a crash, the main program's cancel flag, or the main program has
// ended; the last two also set hresult to E_FAIL.
bool IsJobStopping();
// Rotation of the output in degrees.
int32_t GetOutputRotation();
// True (text untouched) for code 0; else the text says why the logo could not be loaded.
bool FormatLogoLoadError(DWORD code, const std::string& logoPath, std::string* text);
// Reports progress into the status block every 250 ms and passes a cancel on to the burner.
DWORD ProgressThreadProc(LPVOID parameter);

// The environment variable that names a library whose "KobuCreateBurner" (CBurner* (int32_t
// jobKind)) supplies the burner in place of the family's; the tests' own burner comes this way.
inline constexpr char kBurnerLibraryVariable[] = "KOBU_BURNER_LIBRARY";
using CreateBurnerProc = CBurner* (*)(int32_t jobKind);

// Status-block words the driver and the progress thread write.
inline void SetJobState(int32_t state) { StoreShared(g_burnIn.statusView->state, state); }
inline void SetJobResult(HRESULT hr) { StoreShared(g_burnIn.statusView->hresult, static_cast<int32_t>(hr)); }
inline HRESULT JobResult() { return static_cast<HRESULT>(LoadShared(g_burnIn.statusView->hresult)); }
