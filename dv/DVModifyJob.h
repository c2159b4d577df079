#pragma once
// CDVModifyJob: rewrites the camera data inside the DV frames of a DV AVI file without decoding
// anything (recording date and time, time code, user bits, the 4:3/16:9 flag, drop-frame counting),
// on a worker thread, into a new file or in place, then the time-code texts of the "Tdat" list.
// In place, the new version is written beside the original and takes its place only when complete.

#include "core/videofile/VideoFile.h"
#include "win32/WinTypes.h"

#include <atomic>
#include <ctime>
#include <mutex>
#include <string>

class CReplacementFile;

enum DVModifyErrorKind : int32_t {
    DVModifyErrorNone = 0,
    DVModifyErrorWrite = 4,
    DVModifyErrorMemory = 5,
};

class CDVModifyJob {
public:
    CDVModifyJob();
    ~CDVModifyJob();
    CDVModifyJob(const CDVModifyJob&) = delete;
    CDVModifyJob& operator=(const CDVModifyJob&) = delete;

    // Settings, before OpenInput.
    bool m_timecodeChange = false;
    int32_t m_timecodeMode = 0;            // 1 new time code from the value, 2 the value added
    int32_t m_timecodeValue[4] = {};       // hours, minutes, seconds, frames
    bool m_displayFlagChange = false;
    bool m_fourByThree = false;
    bool m_dropFrameConversion = false;
    bool m_targetDropFrame = true;
    int32_t m_targetRateType = 4;
    HWND m_hOwner = nullptr;
    UINT m_uMessage = 0;

    // mode 2 adds the six values (years, months, days, hours, minutes, seconds) to each frame's own
    // date and time; modes 1 and 3 give the first frame that date and time, and each later frame its
    // elapsed time on.
    void SetDateTime(bool enable, int32_t mode, int32_t v1, int32_t v2, int32_t v3, int32_t v4, int32_t v5,
                     int32_t v6);
    void SetUserBits(bool enable, uint32_t b1, uint32_t b2, uint32_t b3, uint32_t b4);
    void SetInputFile(const char* path);
    // Null: in place.
    void SetOutputFile(const char* path);

    bool OpenInput();
    bool Start();
    std::string GetErrorText() const;
    DWORD GetSystemError() const { return m_systemError; }
    int32_t GetErrorKind() const { return m_errorKind; }
    bool IsRunning() const { return m_running.load(); }
    int64_t GetFramesWritten() const { return m_framesWritten.load(); }
    int64_t GetFrameCount() const { return m_frameCount; }
    // Waits for the worker; true when it succeeded (for tests and batch runs without a window).
    bool Wait();
    // Asks the worker to stop. True when the stop came in time: the job ends without changing
    // anything (in place, the file stays as it was). False once past the point of no return (the
    // new version taking the file's place, or the new file written whole): the job then runs to
    // its end and reports it.
    bool RequestStop();
    // True once a stop was taken in time (the job ends without changing anything).
    bool StopTaken() const { return m_phase.load() == PhaseStopping; }
    // Called on the worker after each frame written (its count) and just before and after the
    // point of no return (-1, -2): in place, the new version taking the file's place; into a new
    // file, that file written whole to the disk. Where a test stops it.
    void SetStepHook(void (*hook)(void* context, int64_t step), void* context)
    {
        m_stepHook = hook;
        m_stepContext = context;
    }
    static constexpr int64_t kBeforeCommit = -1;
    static constexpr int64_t kAfterCommit = -2;

private:
    static DWORD WINAPI ThreadProc(LPVOID param);
    bool RunJob();
    bool Fail(const char* text, DWORD systemError, int32_t kind);
    bool FailFromVideoFile(const char* text);
    bool DecideRates();
    bool WriteAll(HANDLE out, const BYTE* data, DWORD size);
    void RewriteFrame(BYTE* frame, int sequences);
    void ConvertDropFrame(BYTE* frame, int sequences);
    void RewriteTimecode(BYTE* frame, int sequences);
    void RewriteDateTime(BYTE* frame, int sequences);
    void RewriteUserBits(BYTE* frame, int sequences);
    void RewriteDisplayFlag(BYTE* frame, int sequences);
    // One VAUX source-control pack (its id and four data bytes).
    void RewriteDisplayFlagPack(BYTE* pack) const;
    bool RewriteTdatTexts(HANDLE out);

    CVideoFile m_video;
    std::string m_inputPath, m_outputPath;
    bool m_inPlace = true;
    std::atomic<bool> m_running{false};
    std::atomic<bool> m_stop{false};
    // The point of no return: a stop and the commit each take the job out of "running" first.
    enum Phase : int32_t { PhaseRunning, PhaseStopping, PhaseCommitting };
    std::atomic<int32_t> m_phase{PhaseRunning};
    void (*m_stepHook)(void*, int64_t) = nullptr;
    void* m_stepContext = nullptr;
    void Step(int64_t step)
    {
        if (m_stepHook)
            m_stepHook(m_stepContext, step);
    }
    HANDLE m_thread = nullptr;
    bool m_succeeded = false;
    mutable std::mutex m_textLock;
    std::string m_errorText;
    DWORD m_systemError = 0;
    int32_t m_errorKind = 0;

    bool m_dateChange = false;
    int32_t m_dateMode = 0;
    int32_t m_dateValues[6] = {};
    bool m_userBitsChange = false;
    BYTE m_userBits[4] = {};

    int64_t m_frameCount = 0;
    int32_t m_sequences = 0;
    int32_t m_fps = 25;
    std::atomic<int64_t> m_framesWritten{0};
    int32_t m_sourceRateType = 2;
    int64_t m_timecodeBase = 0;
    std::tm m_start{};
};
