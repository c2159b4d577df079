#pragma once
// The metadata exporter of a file type, for the main window's and the batch's Export commands alike;
// the caller gives it its settings and opens the recording through the exporter's Open.

#include "core/export/MetaExportWorker.h"

#include <cstdint>
#include <memory>

// type: a VideoFileType. DV AVI and raw DV, and any type no other family reads, get the DV exporter,
// whose Open refuses what it does not read.
std::unique_ptr<CMetaExportWorker> CreateMetaExporter(int32_t type);
