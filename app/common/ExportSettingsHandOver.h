#pragma once
// The settings of a metadata export taken from the option values, the same for the File commands,
// the batch operations and the map window: which frames a table gets ("ExpOp", "ExpH",
// "SceneDetect"), the subtitles' layout ("ExpSubOp"), the family's recording-date source and the
// date correction, and the formats of dates, times, positions and units.

#include "app/common/OptionValues.h"
#include "core/export/ExportSettings.h"

#include <cstdint>

enum class MetaExportKind {
    Table,       // CSV
    Subtitles,   // SRT
    GpsTrack,    // GPX
};

// The option block's recording-date source (MsHDV, MsMTS ...) of the VideoFileType.
int32_t DateSourceOption(const COptionValues& options, int32_t videoFileType);

// videoFileType: the open file's VideoFileType, which chooses the date-source option.
MetaExportSettings MetaExportSettingsFromOptions(const COptionValues& options, MetaExportKind kind,
                                                 int32_t videoFileType);
