/*
 * Looks up what a file type needs by walking a fixed table of family descriptions and the type
 * entries in each; the first match wins. The ability test, the choice of player and the choice of
 * exporter build on these lookups. The table is constant, so lookups change no state.
 */
#include "families/FamilyTable.h"

#include "avchd/AvchdFamilyDescription.h"
#include "core/export/MetaExportWorker.h"
#include "core/graph/PlayGraph.h"
#include "dv/DvFamilyDescription.h"
#include "hdv/HdvFamilyDescription.h"
#include "mp4/Mp4FamilyDescription.h"
#include "mpegps/PsFamilyDescription.h"

namespace {

const FamilyDescription* const kFamilies[] = {
    &kDvFamilyDescription, &kHdvFamilyDescription, &kAvchdFamilyDescription, &kPsFamilyDescription,
    &kMp4FamilyDescription,
};

} // namespace

std::span<const FamilyDescription* const> AllFamilies() { return kFamilies; }

const FileTypeDescription* FindFileType(int32_t type)
{
    for (const FamilyDescription* family : kFamilies)
        for (const FileTypeDescription& entry : family->types)
            if (entry.type == type)
                return &entry;
    return nullptr;
}

const FamilyDescription* FindFamily(int32_t type)
{
    for (const FamilyDescription* family : kFamilies)
        for (const FileTypeDescription& entry : family->types)
            if (entry.type == type)
                return family;
    return nullptr;
}

bool FileTypeCan(int32_t type, uint32_t abilities)
{
    const FileTypeDescription* entry = FindFileType(type);
    // Every requested bit must be present: with abilities 6, asking for 2 succeeds, but asking for
    // 3 gives 6 & 3 = 2 and fails.
    return entry && (entry->can & abilities) == abilities;
}

const FamilyDescription* FindPlayerFamily(int32_t type)
{
    return FileTypeCan(type, kCanDvFrames) ? &kDvFamilyDescription : FindFamily(type);
}

std::unique_ptr<CPlayGraph> CreatePlayer(int32_t type)
{
    const FamilyDescription* family = FindPlayerFamily(type);
    // A family may have no player factory, so the pointer is tested before the call.
    return family && family->createPlayer ? family->createPlayer() : nullptr;
}

std::unique_ptr<CMetaExportWorker> CreateMetaExporter(int32_t type)
{
    const FileTypeDescription* entry = FindFileType(type);
    // The fallback reads the DV family's first entry, so that list must not be empty.
    return (entry ? entry : &kDvFamilyDescription.types[0])->createExporter();
}
