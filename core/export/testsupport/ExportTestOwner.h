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

// Runs the export in a child process whose files may grow to limitBytes only (a full disk's
// stand-in); openExporter makes and opens the exporter there. The outcome's kind, system error,
// completion and whether the output was kept; started is false when the child could not run it.
ExportOutcome RunExportWithFileSizeLimit(const std::function<std::unique_ptr<CMetaExportWorker>()>& openExporter,
                                         const std::filesystem::path& output, uint64_t limitBytes);

} // namespace exporttest
