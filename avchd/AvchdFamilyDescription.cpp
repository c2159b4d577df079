#include "avchd/AvchdFamilyDescription.h"

#include "avchd/AVCMetaExport.h"

namespace {

const FileTypeDescription kTypes[] = {
    {VideoFileAvchd, kCanBurnIn | kCanBurnInJob | kCanExtractAudio | kCanStreamSound | kCanGpsTrack, "AVCHD M2TS",
     "AVCHD M2TS", nullptr},
};

std::unique_ptr<CMetaExportWorker> CreateExporter(int32_t) { return std::make_unique<CAVCMetaExport>(); }

} // namespace

const FamilyDescription kAvchdFamilyDescription{"AVCHD", kTypes, " not currently supported",
                                                "Failed while burning-in MTS/M2TS file", CreateExporter};
