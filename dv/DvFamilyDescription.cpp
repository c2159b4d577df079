/*
 * Describes the DV file types to the rest of the program through one constant table: what each
 * type can do, its names, its exporter, its property page and the player for the family. It holds
 * data and one small factory function, with no state that changes.
 */
#include "dv/DvFamilyDescription.h"

#include "core/export/DVFrameMetaExport.h"
#include "dv/DVPlayerGraph.h"

namespace {

// One exporter accepts all three DV types, so every row of the type table can share this function.
std::unique_ptr<CMetaExportWorker> NewDvExporter()
{
    return std::make_unique<CDVFrameMetaExport>(
        std::initializer_list<int32_t>{VideoFileDvAvi1, VideoFileDvAvi2, VideoFileRawDv});
}

constexpr uint32_t kDvFile = kCanDvFrames | kCanFrameIndex | kCanDvConvert | kCanExtractAudio;
// The AVI types can do everything raw DV can, so a flag added to kDvFile reaches all three types.
constexpr uint32_t kDvAviFile =
    kDvFile | kCanDvAviRewrite | kCanDvModify | kCanTapeTimecode | kCanBurnIn | kCanReelName;

const FileTypeDescription kTypes[] = {
    {VideoFileDvAvi1, kDvAviFile, "DV AVI Type 1", "DV AVI Type 1", "AVI Type 1", NewDvExporter, "MsDVAVI"},
    {VideoFileDvAvi2, kDvAviFile, "DV AVI Type 2", "DV AVI Type 2", "AVI Type 2", NewDvExporter, "MsDVAVI"},
    // Raw DV has no header a burn-in, a Premiere start time code or the program's chunks could go to.
    {VideoFileRawDv, kDvFile, "Raw DV", "Raw DV", "Raw DV", NewDvExporter, "MsDVAVI"},
};

constexpr TypePropertyPages kPages[] = {
    {VideoFileDvAvi1, FilePropertyPages::DvFile},
    {VideoFileDvAvi2, FilePropertyPages::DvFile},
    {VideoFileRawDv, FilePropertyPages::DvFile},
};

} // namespace

const FamilyDescription kDvFamilyDescription{
    .name = "DV",
    .types = kTypes,
    .unsupported = " not supported",
    .burnInFailure = nullptr,
    .createSoundGraph = nullptr,
    .soundSourceName = "AVI",
    .createOverlayAvi = nullptr,
    .propertyPages = kPages,
    .createPlayer = NewPlayer<CDVPlayerGraph>,
    .playFailure = "Failed while attempting to play DV file",
};
