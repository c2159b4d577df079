#pragma once
// The checks every family's metadata export shares as its owners run it: deletion mid-walk and a
// full disk, each over a set of modes, with GoogleTest failures naming the mode.

#include "core/export/MetaExportWorker.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <memory>

namespace exporttest {

// Makes and opens an exporter of the family in a mode; null when Open fails.
using OpenExporter = std::function<std::unique_ptr<CMetaExportWorker>(int mode)>;

// Opens path with an Exporter in the mode asked for, the settings applied after the mode.
template <class Exporter>
OpenExporter Opener(std::filesystem::path path, std::function<void(Exporter&)> settings = {})
{
    return [path, settings](int mode) -> std::unique_ptr<CMetaExportWorker> {
        auto e = std::make_unique<Exporter>();
        e->mode = mode;
        if (settings)
            settings(*e);
        if (!e->Open(path.c_str()))
            return nullptr;
        return e;
    };
}

// For each mode, the owner deletes the exporter once its progress reaches cancelAtProgress: the
// deletion returns within a second, nothing is posted after it and no output is left; the recording
// stays as it was. A busy machine may let a walk end before the owner gets to delete it: such a run
// is repeated, and only a mode that never could be deleted mid-walk fails.
void ExpectDeletingMidWalkStopsAtOnce(const OpenExporter& open, const std::filesystem::path& recording,
                                      std::initializer_list<int> modes, int64_t cancelAtProgress);

// For each mode, a disk that takes limitBytes only ends the export with a write error
// (ERROR_FILE_TOO_LARGE) and no output.
void ExpectFullDiskEndsWithWriteError(const OpenExporter& open, std::initializer_list<int> modes,
                                      uint64_t limitBytes = 2048);

} // namespace exporttest
