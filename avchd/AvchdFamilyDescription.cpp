#include "avchd/AvchdFamilyDescription.h"

#include "avchd/AVCAudioGraph.h"
#include "avchd/AVCAviBurnGraph.h"
#include "avchd/AVCLayerGraph.h"
#include "avchd/AVCMetaExport.h"
#include "core/camera/StreamProbe.h"

namespace {

const FileTypeDescription kTypes[] = {
    {VideoFileAvchd, kCanBurnIn | kCanBurnInJob | kCanExtractAudio | kCanGpsTrack | kCanGpxNamedAlone,
     "AVCHD M2TS", "AVCHD M2TS", nullptr, NewExporter<CAVCMetaExport>},
};

} // namespace

const FamilyDescription kAvchdFamilyDescription{
    .name = "AVCHD",
    .types = kTypes,
    .unsupported = " not currently supported",
    .burnInFailure = "Failed while burning-in MTS/M2TS file",
    .createSoundGraph = NewSoundGraph<CAVCAudioGraph>,
    .soundSourceName = "M2TS",
    .createOverlayAvi = NewOverlayAvi<CAVCAviBurnGraph>,
    .startFrom = RecordingStartFrom::Exporter,
    .probeStart = ReadAvchdFirstRecordingTime,
    .createStillLayer = NewStillLayer<CAVCLayerGraph>,
};
