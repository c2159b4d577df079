#include "mpegps/PsFamilyDescription.h"

#include "core/camera/StreamProbe.h"
#include "mpegps/PSAudioGraph.h"
#include "mpegps/PSAviBurnGraph.h"
#include "mpegps/PSLayerGraph.h"
#include "mpegps/PSMetaExport.h"

namespace {

const FileTypeDescription kTypes[] = {
    {VideoFileMpeg2Ps,
     kCanBurnIn | kCanBurnInJob | kCanExtractAudio | kCanGpsTrack | kCanFixAspect, "MPEG-2 PS",
     "MPEG-2 PS", nullptr, NewExporter<CPSMetaExport>},
};

} // namespace

const FamilyDescription kPsFamilyDescription{
    .name = "MPEG-2 PS",
    .types = kTypes,
    .unsupported = " not currently supported",
    .burnInFailure = "Failed while burning-in PS file",
    .createSoundGraph = NewSoundGraph<CPSAudioGraph>,
    .soundSourceName = "PS",
    .createOverlayAvi = NewOverlayAvi<CPSAviBurnGraph>,
    .startFrom = RecordingStartFrom::Exporter,
    .probeStart = ReadPsFirstRecordingTime,
    .createStillLayer = NewStillLayer<CPSLayerGraph>,
};
