#pragma once
// CPSAspectFixer: writes a copy of an MPEG-2 program stream whose video sequence headers, display
// extensions and the camera's own flag (private stream 2 'P' packets) all say 4:3 or 16:9, on a
// worker thread, counting packs for the owner's progress and posting one end message
// (wParam 0 success, 1 failure).
//
// The copy is written beside the output path and takes its place only when it is complete and on
// the disk, so the output path may be the source itself: on any failure, or when the fixer is
// deleted while it runs, the new file is removed and whatever was at the output path stays.

#include "core/base/ReplacementFile.h"
#include "core/base/Thread.h"
#include "core/export/MetaExportWorker.h"   // the error kinds the file jobs share
#include "win32/WinTypes.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

class CPSAspectFixer : private thread {
public:
    CPSAspectFixer();
    // Stops a running worker after its current pack (nothing is posted then) and removes its copy.
    ~CPSAspectFixer() override;
    // Asks a running worker to stop; true when it came in time (nothing is posted, the output path
    // keeps what it held), false once the copy is taking the output's place (the fix then ends and
    // reports as usual).
    bool RequestStop();
    CPSAspectFixer(const CPSAspectFixer&) = delete;
    CPSAspectFixer& operator=(const CPSAspectFixer&) = delete;

    bool m_wide = true;   // 16:9; false for 4:3
    HWND m_hOwner = nullptr;
    UINT m_uMessage = 0;

    // True when the source can be fixed; otherwise the error kind and system error say why and
    // nothing stays open.
    bool Open(const char* source);
    // Creates the copy beside output and starts the worker. False when a worker runs or no source
    // is open; kind 4 when the copy cannot be created, kind 8 when the thread cannot be started,
    // both with the system error.
    bool Start(const char* output);

    bool IsRunning() const { return m_running.load(); }
    int64_t GetPacksDone() const { return m_packsDone.load(std::memory_order_relaxed); }
    int64_t GetPacksTotal() const { return m_packsTotal; }
    int32_t GetErrorKind() const { return m_errorKind.load(); }
    DWORD GetSystemError() const { return m_systemError.load(); }

    // Called on the worker just before and just after the copy takes the output's place (-1, -2):
    // where a test stops it.
    void SetStepHook(void (*hook)(void* context, int64_t step), void* context)
    {
        m_stepHook = hook;
        m_stepContext = context;
    }
    static constexpr int64_t kBeforeCommit = -1;
    static constexpr int64_t kAfterCommit = -2;

    // True when the fix failed because the source holds no MPEG-2 sequence header to set: a copy
    // that changed nothing is not a fixed recording.
    bool FoundNoVideo() const { return m_noVideo.load(); }

    // The rewrites of one whole pack, in place; the number of sequence headers set.
    static int32_t FixPack(BYTE* pack, bool wide);

private:
    DWORD ThreadMain() override;
    bool Copy();
    bool Fail(int32_t kind, DWORD systemError);
    void CloseSource();

    HANDLE m_source = nullptr;
    int64_t m_sourceSize = 0;
    std::unique_ptr<BYTE[]> m_block;
    CReplacementFile m_output;
    std::atomic<bool> m_stop{false};
    bool m_committing = false;   // under m_endLock
    std::atomic<bool> m_running{false};
    std::mutex m_endLock;   // the stop and the end message never cross
    std::atomic<int32_t> m_errorKind{ExportErrorNone};
    std::atomic<DWORD> m_systemError{0};
    std::atomic<bool> m_noVideo{false};
    std::atomic<int64_t> m_packsDone{0};
    int64_t m_packsTotal = 0;
    void (*m_stepHook)(void*, int64_t) = nullptr;
    void* m_stepContext = nullptr;
    void Step(int64_t step)
    {
        if (m_stepHook)
            m_stepHook(m_stepContext, step);
    }
};
