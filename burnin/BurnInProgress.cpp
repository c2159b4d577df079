// The progress thread and the checkpoints at which the driver looks for the end of the job.

#include "burnin/BurnInProgram.h"

#include "burnin/FamilyBurner.h"
#include "burnin/Burner.h"

#include "win32/Kernel.h"

#include <algorithm>

// Both functions poll g_burnIn and the job block shared with the main program, so the job view
// must be mapped before either runs. IsJobStopping answers at once and records E_FAIL for a stop
// request or an ended parent; after a crash it leaves the result alone. ProgressThreadProc polls
// about four times a second, turns a stop request into the burner's abort flag, which ends
// CBurner::WaitForCompletion, and otherwise publishes the position in the status block.
bool IsJobStopping()
{
    if (g_burnIn.crashed.load())
        return true;
    if (LoadShared(g_burnIn.jobView->stopFlag) != 0) {
        SetJobResult(E_FAIL);
        return true;
    }
    // A job whose main program has ended has no one to report to.
    if (g_burnIn.parentProcess && WaitForSingleObject(g_burnIn.parentProcess, 0) == WAIT_OBJECT_0) {
        SetJobResult(E_FAIL);
        return true;
    }
    return false;
}

DWORD ProgressThreadProc(LPVOID /*parameter*/)
{
    if (g_burnIn.stopping.load())
        return 0;
    BurnInJobBlock& job = *g_burnIn.jobView;
    BurnInStatusBlock& st = *g_burnIn.statusView;
    const FamilyDescription* family = FindJobFamily(LoadShared(job.jobKind));
    const bool graphTime = family && family->burnInProgressInGraphTime;
    int64_t last = 0;
    int64_t position = 0;
    while (!g_burnIn.crashed.load()) {
        CBurner* burner = g_burnIn.burner.load();
        if (LoadShared(job.stopFlag) != 0) {
            SetEvent(BurnInHandleFromWord(job.goEvent));  // wakes a driver waiting for go
            if (burner)
                burner->m_bAbort.store(true);
            return 0;
        }
        if (burner) {
            if (graphTime) {
                int64_t current = 0;
                if (burner->GetGraphPosition(&current))
                    position = current - burner->m_llStartTime;
            } else {
                int64_t count = 0;
                if (burner->GetUnitsProcessed(&count)) {
                    // With first frame 100 and total 50, a count of 130 gives 30, and 175 gives
                    // 75, cut to 50.
                    position = count >= burner->m_llFirstFrame ? count - burner->m_llFirstFrame : 0;
                    position = std::min(position, burner->m_llFrameTotal);
                }
            }
        }
        if (static_cast<uint64_t>(position) > static_cast<uint64_t>(last)) {
            StoreShared(st.position, position);
            last = position;
        }
        // This wait sets the pace of the loop and lets stopEvent end it early.
        if (WaitForSingleObject(g_burnIn.stopEvent, 250) == WAIT_OBJECT_0 || g_burnIn.stopping.load())
            return 0;
    }
    return 0;
}
