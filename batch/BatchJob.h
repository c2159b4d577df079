#pragma once
// One file's work that goes on after its worker returned: a graph, a burn-in job, a worker
// thread or the splitter. The batch window holds at most one, follows it with its timer and ends
// it on the job's completion message, on abort or on a time-out.

#include <cstdint>
#include <string>

class CBatchJob {
public:
    enum class Kind {
        Graph,     // ends with WM_APP+2; a position of 0 counts only while the graph runs
        BurnIn,    // ends with WM_APP+2 or WM_APP+7; no position for 10 s ends the run
        Thread,    // ends with WM_APP+3, wParam non-zero on failure
        Splitter,  // a graph whose finished files stay on abort
    };

    virtual ~CBatchJob() = default;
    virtual Kind GetKind() const = 0;
    // True while the work goes on (the timer follows only a running job).
    virtual bool IsRunning() = 0;
    // The position; inWeightUnits when it already counts the run's weight units. False when it
    // cannot be read now.
    virtual bool GetPosition(int64_t& position, bool& inWeightUnits) = 0;
    // Graph kinds: whether the graph is in its running state.
    virtual bool IsGraphRunning() { return true; }
    // The completion message's lParam, before TestEnded (the splitter's graph that signalled).
    virtual void Notified(intptr_t) {}
    // On a completion message: false while the job has not ended; else succeeded and the text to
    // log (the completion text, or the reason after "ERROR: ").
    virtual bool TestEnded(bool& succeeded, std::string& text) = 0;
    // On abort, before Stop: false once the work is past its point of no return (its output is
    // taking or has taken its place); the job then runs to its end and reports it as usual.
    virtual bool StopBeforeCommit() { return true; }
    // Stops the work (abort, time-out, end); the object is deleted after.
    virtual void Stop() = 0;
    // The line logged when a burn-in never reported a position.
    virtual std::string TimeOutText() const { return "ERROR: The job timed out"; }
    // Whether that time-out also sounds the error beep (the HDV burn-ins).
    virtual bool BeepsOnTimeOut() const { return false; }
    // A burn-in that failed with an Intel QuickSync encoder status is tried again.
    virtual bool AsksForRetry() const { return false; }
};
