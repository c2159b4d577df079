#include "hdv/HdvFamilyDescription.h"

#include "hdv/M2TAviBurnGraph.h"
#include "hdv/M2TMetaExport.h"
#include "hdv/M2TMetaExport720.h"

namespace {

constexpr uint32_t kHdvFile = kCanTapeTimecode | kCanBurnIn | kCanBurnInJob | kCanExtractAudio | kCanStreamSound;

const FileTypeDescription kTypes[] = {
    {VideoFileHdv1080, kHdvFile, "HDV M2T", "HDV M2T", nullptr, NewExporter<CM2TMetaExport>},
    {VideoFileHdv720, kHdvFile, "HDV M2T", "HDV M2T", nullptr, NewExporter<CM2TMetaExport720>},
};

} // namespace

const FamilyDescription kHdvFamilyDescription{"HDV", kTypes, " not currently supported",
                                              "Failed while burning-in M2T file",
                                              NewOverlayAvi<CM2TAviBurnGraph>};
