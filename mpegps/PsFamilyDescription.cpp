#include "mpegps/PsFamilyDescription.h"

#include "core/camera/StreamProbe.h"
#include "mpegps/PSAudioGraph.h"
#include "mpegps/PSAviBurnGraph.h"
#include "mpegps/PSMetaExport.h"

namespace {

const FileTypeDescription kTypes[] = {
    {VideoFileMpeg2Ps,
     kCanBurnIn | kCanBurnInJob | kCanExtractAudio | kCanGpsTrack | kCanFixAspect, "MPEG-2 PS",
     "MPEG-2 PS", nullptr, NewExporter<CPSMetaExport>},
};

} // namespace

const FamilyDescription kPsFamilyDescription{"MPEG-2 PS", kTypes, " not currently supported",
                                             "Failed while burning-in PS file",
                                             NewSoundGraph<CPSAudioGraph>, "PS",
                                             NewOverlayAvi<CPSAviBurnGraph>,
                                             RecordingStartFrom::Exporter, ReadPsFirstRecordingTime};
