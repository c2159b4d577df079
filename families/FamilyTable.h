#pragma once
// The one table of the families: every family's description, found by the file model's type. The
// main window, the batch, the burn-in program and the properties find a family's tools here.

#include "core/videofile/FamilyDescription.h"

#include <cstdint>
#include <memory>
#include <span>

// Every family, in the order of their file types.
std::span<const FamilyDescription* const> AllFamilies();
// The family that reads the type, and the type's own entry; null for a type no family reads.
const FamilyDescription* FindFamily(int32_t type);
const FileTypeDescription* FindFileType(int32_t type);
// Whether the type can do all of the FileTypeAbility bits; false for a type no family reads.
bool FileTypeCan(int32_t type, uint32_t abilities);

// The metadata exporter of a type; a type no family reads gets the DV exporter, whose Open refuses it.
std::unique_ptr<CMetaExportWorker> CreateMetaExporter(int32_t type);
