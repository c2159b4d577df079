/*
 * Describes the AVCHD family to the rest of the program as constant data. Shared code finds here
 * the factories for the player, exporter, sound, overlay and still graphs, the probing functions,
 * the batch weights and the messages. Nothing runs in this file; the graph classes are named only
 * as template arguments, so a new operation is added by filling in another field.
 */
#include "avchd/AvchdFamilyDescription.h"

#include "avchd/AVCAudioGraph.h"
#include "avchd/AVCAviBurnGraph.h"
#include "avchd/AVCLayerGraph.h"
#include "avchd/AVCMetaExport.h"
#include "avchd/AVCPlayGraph.h"
#include "core/camera/StreamProbe.h"

namespace {

const FileTypeDescription kTypes[] = {
    {VideoFileAvchd, kCanBurnIn | kCanBurnInJob | kCanExtractAudio | kCanGpsTrack | kCanGpxNamedAlone,
     "AVCHD M2TS", "AVCHD M2TS", nullptr, NewExporter<CAVCMetaExport>, "MsMTS"},
};

// The unit of 49152 bytes is 256 packets of 192 bytes, one chunk of the reader for such clips.
constexpr BatchWeighing kBatchWeighing{
    .unitBytes = 49152,
    .unitIsTsChunk = true,
    .burnIn = {30, 10},
    .extractAudio = {1, 10},
    .exportMetadata = {1, 8},
    .exportGpsTrack = {1, 8},
};

constexpr BurnInDecoderUse kBurnInDecoders[] = {{kDecoderAvcVideo}, {kDecoderAc3Audio}};
constexpr TypePropertyPages kPages[] = {{VideoFileAvchd, FilePropertyPages::AvchdStream}};

} // namespace

// Refers to the weights by address, so they have to live as long as this object; the tables above
// are static for that reason too.
const FamilyDescription kAvchdFamilyDescription{
    .name = "AVCHD",
    .types = kTypes,
    .unsupported = " not currently supported",
    .burnInFailure = "Failed while burning-in MTS/M2TS file",
    .createSoundGraph = NewSoundGraph<CAVCAudioGraph>,
    .soundSourceName = "M2TS",
    .createOverlayAvi = NewOverlayAvi<CAVCAviBurnGraph>,
    .createStillLayer = NewStillLayer<CAVCLayerGraph>,
    .startFrom = RecordingStartFrom::Exporter,
    .probeStart = ReadAvchdFirstRecordingTime,
    .probeGps = ProbeAvchdCameraFlag,
    .batchWeighing = &kBatchWeighing,
    .overlayPercentHeld = true,
    .probeSoundCoding = ProbeTsAudioCodec,
    .soundWavCoding = ProbeAudioLpcm,
    .burnInBurner = BurnInBurner::AvchdTransport,
    .burnInDecoders = kBurnInDecoders,
    .propertyPages = kPages,
    .createPlayer = NewPlayer<CAVCPlayGraph>,
    .playFailure = "Failed while attempting to play AVCHD file",
};
