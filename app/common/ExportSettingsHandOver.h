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

// The option that holds the recording-date source (MsHDV, MsMTS ...) of the VideoFileType, as its
// family names it; null for a type no family reads.
int32_t COptionValues::*DateSourceField(int32_t videoFileType);
// Its value; 9 for a type no family reads.
int32_t DateSourceOption(const COptionValues& options, int32_t videoFileType);

// videoFileType: the open file's VideoFileType, which chooses the date-source option.
MetaExportSettings MetaExportSettingsFromOptions(const COptionValues& options, MetaExportKind kind,
                                                 int32_t videoFileType);
