#include "mpegps/PsFamilyDescription.h"

#include "core/camera/StreamProbe.h"
#include "mpegps/PSAudioGraph.h"
#include "mpegps/PSAviBurnGraph.h"
#include "mpegps/PSLayerGraph.h"
#include "mpegps/PSMetaExport.h"
#include "mpegps/PSPlayGraph.h"

namespace {

const FileTypeDescription kTypes[] = {
    {VideoFileMpeg2Ps,
     kCanBurnIn | kCanBurnInJob | kCanExtractAudio | kCanGpsTrack | kCanFixAspect, "MPEG-2 PS",
     "MPEG-2 PS", nullptr, NewExporter<CPSMetaExport>, "MsM2PS"},
};

constexpr BatchWeighing kBatchWeighing{
    .unitBytes = 98304,
    .burnIn = {6, 1},
    .extractAudio = {1, 1},
    .fixAspect = {1, 1},
    .exportMetadata = {1, 1},
    .exportGpsTrack = {1, 1},
};

constexpr BurnInDecoderUse kBurnInDecoders[] = {{kDecoderMpeg2Video}, {kDecoderAc3Audio}};
constexpr TypePropertyPages kPages[] = {{VideoFileMpeg2Ps, FilePropertyPages::PsStream}};

} // namespace

const FamilyDescription kPsFamilyDescription{
    .name = "MPEG-2 PS",
    .types = kTypes,
    .unsupported = " not currently supported",
    .burnInFailure = "Failed while burning-in PS file",
    .createSoundGraph = NewSoundGraph<CPSAudioGraph>,
    .soundSourceName = "PS",
    .createOverlayAvi = NewOverlayAvi<CPSAviBurnGraph>,
    .createStillLayer = NewStillLayer<CPSLayerGraph>,
    .startFrom = RecordingStartFrom::Exporter,
    .probeStart = ReadPsFirstRecordingTime,
    .probeGps = ProbePsForAriData,
    .batchWeighing = &kBatchWeighing,
    .burnInReportsMissingDecoder = true,
    .metadataNotFound =
        "A source of metadata could not be found for this file.\n\nNot all camcorders which create MPEG-2 PS video "
        "files are capable of storing metadata, so you may have a camcorder that does not store metadata. "
        "Alternatively you may have selected an inappropriate \"Metadata Source\" in the menu "
        "Tools>Options>Metadata\u00A0Sources. Please see the \"Options - Metadata Sources\" help topic which "
        "describes how to choose a metadata source.",
    .metadataNotFoundSkip = "metadata not found for this MPEG-2 Program Stream file",
    .probeSoundCoding = ProbePsAudioCodec,
    .burnInBurner = BurnInBurner::ProgramStream,
    .burnInDecoders = kBurnInDecoders,
    .propertyPages = kPages,
    .createPlayer = NewPlayer<CPSPlayGraph>,
    .playFailure = "Failed while attempting to play MPEG-2 PS file",
    .playUndatedName = "MPEG-2 PS",
    .playUndatedModReminder = true,
};
