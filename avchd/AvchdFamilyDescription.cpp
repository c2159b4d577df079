#include "avchd/AvchdFamilyDescription.h"

#include "avchd/AVCAudioGraph.h"
#include "avchd/AVCAviBurnGraph.h"
#include "avchd/AVCMetaExport.h"
#include "core/camera/StreamProbe.h"

namespace {

const FileTypeDescription kTypes[] = {
    {VideoFileAvchd, kCanBurnIn | kCanBurnInJob | kCanExtractAudio | kCanGpsTrack | kCanGpxNamedAlone,
     "AVCHD M2TS", "AVCHD M2TS", nullptr, NewExporter<CAVCMetaExport>},
};

} // namespace

const FamilyDescription kAvchdFamilyDescription{"AVCHD", kTypes, " not currently supported",
                                                "Failed while burning-in MTS/M2TS file",
                                                NewSoundGraph<CAVCAudioGraph>, "M2TS",
                                                NewOverlayAvi<CAVCAviBurnGraph>,
                                                RecordingStartFrom::Exporter, ReadAvchdFirstRecordingTime};
