#include "avchd/AvchdFamilyDescription.h"

#include "avchd/AVCAviBurnGraph.h"
#include "avchd/AVCMetaExport.h"

namespace {

const FileTypeDescription kTypes[] = {
    {VideoFileAvchd, kCanBurnIn | kCanBurnInJob | kCanExtractAudio | kCanStreamSound | kCanGpsTrack | kCanGpxNamedAlone,
     "AVCHD M2TS", "AVCHD M2TS", nullptr, NewExporter<CAVCMetaExport>},
};

} // namespace

const FamilyDescription kAvchdFamilyDescription{"AVCHD", kTypes, " not currently supported",
                                                "Failed while burning-in MTS/M2TS file",
                                                NewOverlayAvi<CAVCAviBurnGraph>};
