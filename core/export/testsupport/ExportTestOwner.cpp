/*
 * Plays the owner of an export worker: it gives the worker an output file and a message window,
 * polls its progress while pumping messages, and gathers the results in an ExportOutcome. The
 * window procedure hands the completion message to the running RunExport through a thread-local
 * pointer, so one run at a time is followed on a thread. RunExportWithFileSizeLimit does the same
 * run in a forked child and brings the main results back through a pipe. The remaining functions
 * split exported text, snapshot files and run the modes in turn without a window.
 */
#include "core/export/testsupport/ExportTestOwner.h"

#include "core/base/FileHelpers.h"
#include "core/testsupport/HostileInputs.h"
#include "fixtures/FileContents.h"
#include "win32/Kernel.h"

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <iterator>
#include <thread>

namespace exporttest {

namespace {

constexpr char kOwnerClass[] = "KobuExportTestOwner";
constexpr auto kLongestExport = std::chrono::seconds(300);

struct Completion {
    bool arrived = false;
    WPARAM wParam = 0;
};
// Points at the Completion on RunExport's stack while a run lasts and is null otherwise.
// Thread-local is enough because a window's messages are dispatched on the thread that created it.
thread_local Completion* g_completion = nullptr;

LRESULT OwnerProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_MODIFY_COMPLETE && g_completion) {
        g_completion->arrived = true;
        g_completion->wParam = wParam;
        return 0;
    }
    return DefWindowProc(hwnd, message, wParam, lParam);
}

// HWND_MESSAGE makes a message-only window: it is never shown, yet it can receive the posted
// completion.
HWND MakeOwnerWindow()
{
    WNDCLASSEX wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = OwnerProc;
    wc.lpszClassName = kOwnerClass;
    RegisterClassEx(&wc);   // already registered on later calls
    return CreateWindowEx(0, kOwnerClass, "export owner", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
}

void Pump()
{
    MSG msg;
    while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessage(&msg);
    }
}

} // namespace

std::string ReadText(const std::filesystem::path& path)
{
    return fixtures::FileContents(path);
}

// Only the pair CR LF ends a line. "a\r\nb" gives "a" and "b", "a\r\n" gives just "a", and an
// empty text gives no lines, while an empty line in the middle is kept as an empty string.
std::vector<std::string> TextLines(const std::string& text)
{
    std::vector<std::string> lines;
    size_t at = 0;
    for (size_t end; (end = text.find("\r\n", at)) != std::string::npos; at = end + 2)
        lines.push_back(text.substr(at, end - at));
    if (at < text.size())
        lines.push_back(text.substr(at));
    return lines;
}

// There is one more field than there are commas: "a,,b" gives "a", "" and "b", and an empty row
// gives one empty field. Quotes have no special meaning, so a comma inside them splits too.
std::vector<std::string> Fields(const std::string& row)
{
    std::vector<std::string> f;
    size_t at = 0;
    for (size_t comma; (comma = row.find(',', at)) != std::string::npos; at = comma + 1)
        f.push_back(row.substr(at, comma - at));
    f.push_back(row.substr(at));
    return f;
}

// Takes the exporter by reference because it deletes it itself, either in the middle of the run or
// after reading the results; the caller's pointer is then null. Only when the window or the file
// cannot be made does the exporter stay with the caller, with started false.
ExportOutcome RunExport(std::unique_ptr<CMetaExportWorker>& exporter, const std::filesystem::path& output,
                        std::optional<int64_t> cancelAtProgress)
{
    ExportOutcome o;
    Completion completion;
    g_completion = &completion;
    const HWND owner = MakeOwnerWindow();
    HANDLE file = CreateWriteFile(output.c_str());
    if (!owner || !file) {
        if (owner)
            DestroyWindow(owner);
        g_completion = nullptr;
        return o;
    }
    // File, window and message are set before Start, so the worker has them from its first moment.
    exporter->outputFile = file;
    exporter->ownerWindow = owner;
    exporter->completionMessage = WM_MODIFY_COMPLETE;
    o.total = exporter->GetProgressTotal();
    o.started = exporter->Start();
    if (o.started) {
        const auto deadline = std::chrono::steady_clock::now() + kLongestExport;
        // Gives up after kLongestExport, so a worker that never posts yields completed as false
        // instead of hanging the test.
        while (!completion.arrived && std::chrono::steady_clock::now() < deadline) {
            const int64_t p = exporter->GetProgress();
            o.progress.push_back(p);
            // IsRunning is asked as well, because an export that has already ended can also show a
            // reading this high, and deleting it then would not be a cancellation.
            if (cancelAtProgress && p >= *cancelAtProgress && exporter->IsRunning()) {
                const auto t0 = std::chrono::steady_clock::now();
                exporter.reset();
                o.cancelMilliseconds =
                    std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
                o.cancelled = true;
                // Dispatches whatever is still queued after the deletion, so a completion that was
                // posted all the same is noticed.
                Pump();
                o.postedAfterCancel = completion.arrived;
                break;
            }
            Pump();
            if (!completion.arrived)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    // After a cancellation the exporter is gone, so kind, value, systemError and gpxPoints keep
    // their defaults.
    if (exporter) {
        o.progress.push_back(exporter->GetProgress());
        o.completed = completion.arrived;
        o.failed = completion.wParam != 0;
        o.kind = exporter->GetStatus(&o.value, &o.systemError);
        o.gpxPoints = exporter->GetGpxPointsWritten();
        if (!o.started)
            o.failed = true;
        // The owner closes the output by deleting the exporter, as the main window does.
        exporter.reset();
    }
    // Comes after the exporter is deleted, since that is what closes the file.
    if (!o.started || o.failed || o.cancelled || !o.completed)
        DeleteFileIfWritable(output.c_str());
    o.outputKept = std::filesystem::exists(output);
    if (o.outputKept)
        o.text = ReadText(output);
    // The completion record is a local of this function, so the pointer to it must be cleared
    // before returning.
    DestroyWindow(owner);
    g_completion = nullptr;
    return o;
}

// Stops at the first mode that cannot be opened, started or finished without an error. Progress
// equal to the total is fine; only a higher value is reported as insane.
bool ExportEveryKind(const std::function<std::unique_ptr<CMetaExportWorker>(int mode)>& open,
                     const std::filesystem::path& path)
{
    for (int mode = ExportCsvEveryFrame; mode <= ExportGpsTrack; ++mode) {
        std::unique_ptr<CMetaExportWorker> e = open(mode);
        if (!e)
            return false;
        const std::filesystem::path output = path.string() + ".out";
        e->outputFile = CreateWriteFile(output.c_str());
        if (!e->outputFile || !e->Start())
            return false;
        // No window is set here, so there is no message to wait for and the end is found by
        // polling.
        while (e->IsRunning())
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        if (e->GetProgress() > e->GetProgressTotal())
            testsupport::Insane("progress " + std::to_string(e->GetProgress()) + " past its total " +
                                std::to_string(e->GetProgressTotal()));
        if (e->GetErrorKind() != ExportErrorNone) {
            // The owners put the system's text or the status's after an open, read or write failure:
            // one without either would read "The operation completed successfully".
            HRESULT value = S_OK;
            DWORD systemError = 0;
            const int32_t kind = e->GetStatus(&value, &systemError);
            if ((kind == ExportErrorOpen || kind == ExportErrorRead || kind == ExportErrorWrite) && systemError == 0 &&
                value == S_OK)
                testsupport::Insane("an export failure of kind " + std::to_string(kind) + " with no reason");
            return false;
        }
    }
    return true;
}

FileSnapshot TakeSnapshot(const std::filesystem::path& path)
{
    // Zeroed first, so a file that stat cannot read gives a write time of 0.
    struct stat st {};
    stat(path.c_str(), &st);
    return {ReadText(path), int64_t(st.st_mtim.tv_sec), int64_t(st.st_mtim.tv_nsec)};
}

std::string LocalDateCells(int64_t unixSeconds)
{
    const time_t t = time_t(unixSeconds);
    std::tm tm{};
    localtime_r(&t, &tm);
    char text[96];
    // tm_year counts from 1900 and tm_mon from 0. With local time at UTC, 86400 gives
    // "1970-01-02,00:00:00".
    std::snprintf(text, sizeof text, "%04d-%02d-%02d,%02d:%02d:%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                  tm.tm_hour, tm.tm_min, tm.tm_sec);
    return text;
}

// The size limit applies to a whole process, so the export runs in a child and the test's own
// files stay unlimited. Progress, text, value and gpxPoints are not sent back and keep their
// defaults.
ExportOutcome RunExportWithFileSizeLimit(const std::function<std::unique_ptr<CMetaExportWorker>()>& openExporter,
                                         const std::filesystem::path& output, uint64_t limitBytes)
{
    // Plain values only, so that the struct can cross the pipe as raw bytes.
    struct Report {
        bool started, completed, failed, outputKept;
        int32_t kind;
        DWORD systemError;
    };
    ExportOutcome o;
    int fds[2];
    if (pipe(fds) != 0)
        return o;
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        // Past the limit a write fails with EFBIG instead of ending the process.
        signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{limitBytes, limitBytes};
        setrlimit(RLIMIT_FSIZE, &limit);
        // Opened after the fork because a forked child has only the thread that called fork; a
        // worker thread made earlier would not exist here.
        std::unique_ptr<CMetaExportWorker> exporter = openExporter();
        // Stays all zero when the exporter cannot be opened, which the parent sees as not started.
        Report r{};
        if (exporter) {
            const ExportOutcome run = RunExport(exporter, output);
            r = {run.started, run.completed, run.failed, run.outputKept, run.kind, run.systemError};
        }
        const ssize_t written = write(fds[1], &r, sizeof r);
        // _exit skips the exit handlers and the flushing of stdio buffers that the child inherited
        // from the test process.
        _exit(written == ssize_t(sizeof r) ? 0 : 1);
    }
    // The parent must close its copy of the write end, or the read below would wait forever when
    // the child dies without reporting.
    close(fds[1]);
    Report r{};
    const bool read = pid > 0 && ::read(fds[0], &r, sizeof r) == ssize_t(sizeof r);
    close(fds[0]);
    int status = 0;
    // Collects the child so that it does not remain as a zombie.
    if (pid > 0)
        waitpid(pid, &status, 0);
    if (read) {
        o.started = r.started;
        o.completed = r.completed;
        o.failed = r.failed;
        o.outputKept = r.outputKept;
        o.kind = r.kind;
        o.systemError = r.systemError;
    }
    return o;
}

} // namespace exporttest
