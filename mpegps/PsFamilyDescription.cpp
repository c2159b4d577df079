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

constexpr BatchWeighing kBatchWeighing{
    .unitBytes = 98304,
    .burnIn = {6, 1},
    .extractAudio = {1, 1},
    .fixAspect = {1, 1},
    .exportMetadata = {1, 1},
    .exportGpsTrack = {1, 1},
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
    .probeGps = ProbePsForAriData,
    .batchWeighing = &kBatchWeighing,
    .burnInDecoders = kNeedsMpeg2Video | kNeedsAc3Audio,
    .burnInVideoDecoder = BurnInVideoDecoder::Mpeg2,
    .burnInReportsMissingDecoder = true,
    .metadataNotFound = "metadata not found for this MPEG-2 Program Stream file",
    .probeSoundCoding = ProbePsAudioCodec,
};
