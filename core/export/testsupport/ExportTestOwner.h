#pragma once
// Drives a metadata exporter in a test as the main window, the batch and the map window do:
// create the output, hand it over, start, follow the progress while pumping messages, take
// WM_MODIFY_COMPLETE, and delete the output when the export failed or was cancelled.

#include "core/export/MetaExportWorker.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace exporttest {

struct ExportOutcome {
    bool started = false;
    bool completed = false;          // the completion message arrived
    bool failed = false;             // its wParam was 1
    bool cancelled = false;          // the owner deleted the exporter while it ran
    double cancelMilliseconds = 0;   // how long deleting it took
    bool postedAfterCancel = false;  // a completion message arrived all the same
    int32_t kind = 0;
    DWORD systemError = 0;
    HRESULT value = S_OK;
    std::vector<int64_t> progress;   // every reading taken while it ran, and the last one after
    int64_t total = 0;               // GetProgressTotal
    int64_t gpxPoints = 0;
    bool outputKept = false;         // the output exists after the owner is done
    std::string text;                // its bytes
};

// Runs an opened exporter into output. With cancelAtProgress, the owner deletes the exporter as soon
// as a reading reaches that value (the exporter is then gone).
ExportOutcome RunExport(std::unique_ptr<CMetaExportWorker>& exporter, const std::filesystem::path& output,
                        std::optional<int64_t> cancelAtProgress = std::nullopt);

// The bytes of a file; empty when it cannot be read.
std::string ReadText(const std::filesystem::path& path);
// The lines of a text, without their CR LF; and the comma-separated fields of a row.
std::vector<std::string> TextLines(const std::string& text);
std::vector<std::string> Fields(const std::string& row);

// Opens the recording with a new exporter of the family, the settings applied first, and runs it
// into output; a failed Open gives an outcome that did not start, with its kind and error.
template <class Exporter>
ExportOutcome OpenAndRunExport(const std::filesystem::path& path, const std::function<void(Exporter&)>& settings,
                               const std::filesystem::path& output)
{
    auto exporter = std::make_unique<Exporter>();
    if (settings)
        settings(*exporter);
    if (!exporter->Open(path.c_str())) {
        ExportOutcome o;
        o.kind = exporter->GetStatus(&o.value, &o.systemError);
        return o;
    }
    std::unique_ptr<CMetaExportWorker> worker(exporter.release());
    return RunExport(worker, output);
}

// Every kind of export (modes 0 to 4) of the file, each opened by open and run to its end without
// an owner window, for the hostile-input table: true when all of them ended well. An exporter whose
// progress passes its total is an insane result.
bool ExportEveryKind(const std::function<std::unique_ptr<CMetaExportWorker>(int mode)>& open,
                     const std::filesystem::path& path);

// A file's bytes and last-write time: an export leaves its recording as it was.
struct FileSnapshot {
    std::string bytes;
    int64_t writtenSeconds = 0, writtenNanoseconds = 0;
    bool operator==(const FileSnapshot&) const = default;
};
FileSnapshot TakeSnapshot(const std::filesystem::path& path);

// "yyyy-mm-dd,hh:mm:ss" of seconds since 1970 in the computer's local time: the date and time cells
// of the file-time sources.
std::string LocalDateCells(int64_t unixSeconds);

// Runs the export in a child process whose files may grow to limitBytes only (a full disk's
// stand-in); openExporter makes and opens the exporter there. The outcome's kind, system error,
// completion and whether the output was kept; started is false when the child could not run it.
ExportOutcome RunExportWithFileSizeLimit(const std::function<std::unique_ptr<CMetaExportWorker>()>& openExporter,
                                         const std::filesystem::path& output, uint64_t limitBytes);

} // namespace exporttest
