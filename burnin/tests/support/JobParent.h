#pragma once
// Plays the main program's side of a burn-in job with the raw blocks, field by field, so that a
// test can set up any job (or break any part of one) and watch kobubi-32 work through it.

#include "core/base/BurnInBlocks.h"
#include "win32/Windows.h"

#include <array>
#include <string>

namespace burnintest {

// The folder of the running program, where kobubi-32 and the tests' burner library are built.
std::string ProgramFolder();
std::string BurnInProgramPath();
std::string TestBurnerPath();

class JobParent {
public:
    // A job of that kind whose input path is the test burner's script.
    JobParent(int32_t kind, const std::string& script, const std::string& outputPath = std::string());
    // Ends a program still running and releases everything.
    ~JobParent();
    JobParent(const JobParent&) = delete;
    JobParent& operator=(const JobParent&) = delete;

    BurnInJobBlock& Job() { return *m_job; }
    BurnInStatusBlock& Status() { return *m_status; }
    // Replaces one string of the job (before Start).
    void SetString(int index, const std::string& text);

    // Starts kobubi-32 with "task N" for this job's mapping (or the given number).
    bool Start();
    bool StartWithNumber(int64_t number);
    // The built or running event within the time; false when the program ended or time ran out.
    bool WaitFor(HANDLE event, DWORD ms);
    void Go() { SetEvent(m_go); }
    void Cancel() { StoreShared(m_job->stopFlag, 1u); }
    // Waits until the status block reaches the state (or the program ends).
    bool WaitForState(int32_t state, DWORD ms);
    // The exit code once the program has ended within the time, else STILL_ACTIVE.
    DWORD WaitExit(DWORD ms);
    // Starts, gives go as soon as the graph is built, and waits for the end.
    DWORD RunToEnd(DWORD ms = 20000);

    HANDLE built() const { return m_built; }
    HANDLE running() const { return m_running; }
    HANDLE process() const { return m_process; }
    DWORD processId() const { return m_pid; }
    std::string ErrorText();

private:
    void WriteStrings();

    std::array<std::u16string, kJobStringCount> m_strings;
    int32_t m_kind;
    HANDLE m_parent = nullptr;
    HANDLE m_built = nullptr, m_go = nullptr, m_running = nullptr;
    HANDLE m_jobMapping = nullptr, m_statusMapping = nullptr;
    BurnInJobBlock* m_job = nullptr;
    BurnInStatusBlock* m_status = nullptr;
    HANDLE m_process = nullptr;
    DWORD m_pid = 0;
};

} // namespace burnintest
