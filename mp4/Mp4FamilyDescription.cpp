/*
 * Describes the MP4/MOV family as one constant record of data: two file types with their
 * capability flags and exporters, then messages, graph factories, batch weights, decoders and
 * property pages. The helper tables are private to this unit and reach other code through that
 * record, so a new file type or decoder is added as a table row, without any new logic.
 */
#include "mp4/Mp4FamilyDescription.h"

#include "mp4/MP4AviBurnGraph.h"
#include "mp4/MP4DVMetaExport.h"
#include "mp4/MP4LayerGraph.h"
#include "mp4/MP4MetaExport.h"
#include "mp4/MP4PlayGraph.h"

namespace {

// The DV row trades the burn-in job, audio extraction and GPS track flags of the MP4 row for DV
// frames, DV modification and reel names. Both rows can burn in and give a movie track, and each
// names its own exporter class.
const FileTypeDescription kTypes[] = {
    {VideoFileMp4, kCanBurnIn | kCanBurnInJob | kCanExtractAudio | kCanGpsTrack | kCanMovieTrack, "MP4/MOV",
     "MP4/MOV", nullptr, NewExporter<CMP4MetaExport>, "MsMP4"},
    {VideoFileDvMov, kCanDvFrames | kCanDvModify | kCanBurnIn | kCanMovieTrack | kCanReelName, "DV MOV", "MP4/MOV",
     nullptr, NewExporter<CMP4DVMetaExport>, "MsDVMOV"},
};

// A burn-in's times by the detection's codec value: 1 AVC, 2 HEVC, 3 MPEG-4 Part 2; others once.
constexpr int32_t kBurnInTimesByCodec[] = {4, 12, 14, 4};

// The family record stores the address of this object, so it must keep static storage.
constexpr BatchWeighing kBatchWeighing{
    .burnIn = {1, 1},
    .extractAudio = {1, 10},
    .exportMetadata = {1, 8},
    .exportGpsTrack = {1, 8},
    .burnInTimesByCodec = kBurnInTimesByCodec,
};

// The video decoder is the one of the track's codec; the batch checks the AVC, MPEG-4 and AAC choices.
constexpr BurnInDecoderUse kBurnInDecoders[] = {
    {kDecoderMpeg2Video, false}, {kDecoderAvcVideo},  {kDecoderHevcVideo, false},
    {kDecoderMpeg4Video},        {kDecoderAacAudio}, {kDecoderAc3Audio, false},
};
// Holds one row for each type in kTypes; keep the two tables in step.
constexpr TypePropertyPages kPages[] = {
    {VideoFileMp4, FilePropertyPages::Mp4Movie},
    {VideoFileDvMov, FilePropertyPages::DvMovie},
};

} // namespace

// Designated initialisers must follow the declaration order of the structure's members. The extern
// declaration in the included header gives this constant external linkage; a namespace-scope const
// would otherwise be local to this unit.
const FamilyDescription kMp4FamilyDescription{
    .name = "MP4/MOV",
    .types = kTypes,
    .unsupported = " not currently supported",
    .burnInFailure = "Failed while burning-in MOV/MP4 file",
    .createSoundGraph = nullptr,
    .soundSourceName = "MP4/MOV",
    .createOverlayAvi = NewOverlayAvi<CMP4AviBurnGraph>,
    .createStillLayer = NewStillLayer<CMP4LayerGraph>,
    .batchWeighing = &kBatchWeighing,
    .burnInReportsMissingDecoder = true,
    .metadataNotFound =
        "A source of metadata could not be found for this file.\n\nNot all camcorders which create MP4 and MOV "
        "video files are capable of storing metadata, so you may have a camcorder that does not store metadata. "
        "Alternatively you may have selected an inappropriate \"Metadata Source\" in the menu "
        "Tools>Options>Metadata\u00A0Sources. Please see the \"Options - Metadata Sources\" help topic which "
        "describes how to choose a metadata source.",
    .metadataNotFoundSkip = "metadata not found for this MOV/MP4 file",
    .overlayPercentHeld = true,
    .playerTurnsPicture = true,
    .burnInBurner = BurnInBurner::Movie,
    .burnInDecoders = kBurnInDecoders,
    .burnInRangeAsPositions = true,
    .burnInRotationFromSource = true,
    .burnInProgressInGraphTime = true,
    .propertyPages = kPages,
    .createPlayer = NewPlayer<CMP4PlayGraph>,
    .playFailure = "Failed while attempting to play MP4/MOV file",
    .playUndatedName = "MP4 or MOV",
    .playUndatedHeaderMode = 3,
};
