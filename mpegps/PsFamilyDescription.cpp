#include "mpegps/PsFamilyDescription.h"

#include "mpegps/PSAviBurnGraph.h"
#include "mpegps/PSMetaExport.h"

namespace {

const FileTypeDescription kTypes[] = {
    {VideoFileMpeg2Ps,
     kCanBurnIn | kCanBurnInJob | kCanExtractAudio | kCanStreamSound | kCanGpsTrack | kCanFixAspect, "MPEG-2 PS",
     "MPEG-2 PS", nullptr, NewExporter<CPSMetaExport>},
};

} // namespace

const FamilyDescription kPsFamilyDescription{"MPEG-2 PS", kTypes, " not currently supported",
                                             "Failed while burning-in PS file",
                                             NewOverlayAvi<CPSAviBurnGraph>};
