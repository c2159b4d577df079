#pragma once
// CMetaExportWorker: what every metadata exporter shares around its own walk of a recording: the
// output file the owner created, the worker thread with its running and cancel flags, the error
// kind with the system error, the buffered output (the first failed write ends the export and
// nothing is written after it), the GPX track writer and the completion message the owner waits
// for.
//
// The owner sets the settings, opens the recording with Open, creates the output and hands its
// handle over, calls Start and follows GetProgress against GetProgressTotal until the
// completion message arrives (wParam 0: the output is complete; 1: it failed, see GetErrorKind).
// Deleting the exporter cancels it: the walk stops, nothing is posted, and the owner deletes the
// output.

#include "core/base/Thread.h"
#include "core/export/ExportSettings.h"
#include "core/export/GpxTrackWriter.h"
#include "win32/Messages.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

// The main window's end message of its worker-thread tools (wParam non-zero: failed).
#define WM_MODIFY_COMPLETE (WM_APP + 8)

enum ExportErrorKind : int32_t {
    ExportErrorNone = 0,
    ExportErrorOpen = 1,     // the recording cannot be opened (system error, or the reader's HRESULT)
    ExportErrorRead = 2,     // a read or seek of the recording failed (system error)
    ExportErrorWrite = 4,    // writing the output failed (system error)
    ExportErrorMemory = 5,
    ExportErrorFormat = 6,   // the recording is not what the exporter reads
    ExportErrorThread = 8,   // the worker cannot be started (system error)
};

class CMetaExportWorker : public MetaExportSettings, private thread {
public:
    CMetaExportWorker();
    // Closes the output. A derived exporter calls StopWorker() first in its own destructor, so that
    // the walk never outlives the members it uses.
    ~CMetaExportWorker() override;
    CMetaExportWorker(const CMetaExportWorker&) = delete;
    CMetaExportWorker& operator=(const CMetaExportWorker&) = delete;

    HANDLE outputFile = nullptr;   // created by the owner, closed by the exporter
    HWND ownerWindow = nullptr;    // with completionMessage: who is told of the end
    UINT completionMessage = 0;

    // Opens the recording and learns what the walk needs; false with the error kind (and the system
    // error or the reader's HRESULT) saying why.
    virtual bool Open(const char* path) = 0;

    // False when the recording is not open, or the export was started before (an exporter exports
    // once); kind 8 with the system error when the thread cannot be created.
    bool Start();
    bool IsRunning() const { return m_running.load(); }

    // Progress in the family's own unit, and the value it reaches at the end.
    virtual int64_t GetProgress() const = 0;
    virtual int64_t GetProgressTotal() const = 0;
    // What the main window's progress timer follows, in the unit of the type's progress rule: the
    // progress, unless the exporter's rule counts otherwise.
    virtual int64_t GetFollowedProgress() const { return GetProgress(); }
    // The date base Open resolved from the date source, as a FILETIME value; 0 when there is none.
    virtual int64_t BaseTime() const { return 0; }
    // Track points written so far (a GPS export).
    int64_t GetGpxPointsWritten() const { return m_gpx.PointsWritten(); }

    int32_t GetErrorKind() const { return m_errorKind.load(); }
    DWORD GetSystemError() const { return m_systemError.load(); }
    HRESULT GetErrorValue() const { return m_errorValue.load(); }
    // The error kind; the error value and the system error through the pointers given.
    int32_t GetStatus(HRESULT* value, DWORD* systemError) const;

protected:
    // Whether the recording is open, so that Start may go.
    virtual bool IsOpen() const = 0;
    // The walk, on the worker thread; true when the whole file (or range) was written.
    virtual bool Export() = 0;

    bool Cancelled() const { return m_cancel.load(std::memory_order_relaxed); }
    // Cancels a running walk and waits for it.
    void StopWorker();

    // Opens the recording for reading and takes its size; false with kind 1 or 2 and the system
    // error (the file stays closed).
    bool OpenInput(const char* path, HANDLE* file, int64_t* size);
    // Reads count bytes at the position (or from where the file stands, for a negative position),
    // fewer only at the end of the file; false when a seek or read failed.
    static bool ReadInput(HANDLE file, int64_t position, BYTE* buffer, DWORD count, DWORD* got);

    // Records the failure and returns false.
    bool Fail(int32_t kind, DWORD systemError = 0, HRESULT value = S_OK);
    void ClearError();

    // Adds text to the output; false once a write has failed (kind 4 with its system error), and
    // from then on nothing more is written.
    bool Write(std::string_view text);
    bool WriteFailed() const { return m_writeFailed; }
    // Writes what is buffered; false when the write failed.
    bool Flush();

    CGpxTrackWriter m_gpx;

private:
    DWORD ThreadMain() override;

    std::atomic<bool> m_running{false};
    std::atomic<bool> m_cancel{false};
    bool m_started = false;
    std::mutex m_endLock;   // the cancel and the completion post never cross

    std::atomic<int32_t> m_errorKind{ExportErrorNone};
    std::atomic<DWORD> m_systemError{0};
    std::atomic<HRESULT> m_errorValue{S_OK};

    std::string m_buffer;
    bool m_writeFailed = false;
};
