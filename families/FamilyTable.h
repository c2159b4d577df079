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

// The family whose player plays a type: the DV family's for every type whose pictures are DV frames,
// whichever family's container holds them; null for a type no family reads.
const FamilyDescription* FindPlayerFamily(int32_t type);
// That family's player of the type, not yet built; null for a type no family plays, or out of memory.
std::unique_ptr<CPlayGraph> CreatePlayer(int32_t type);

// The metadata exporter of a type; a type no family reads gets the DV exporter, whose Open refuses it.
std::unique_ptr<CMetaExportWorker> CreateMetaExporter(int32_t type);
