#include "mp4/Mp4FamilyDescription.h"

#include "mp4/MP4AviBurnGraph.h"
#include "mp4/MP4DVMetaExport.h"
#include "mp4/MP4MetaExport.h"

namespace {

const FileTypeDescription kTypes[] = {
    {VideoFileMp4, kCanBurnIn | kCanBurnInJob | kCanExtractAudio | kCanGpsTrack | kCanMovieTrack, "MP4/MOV",
     "MP4/MOV", nullptr, NewExporter<CMP4MetaExport>},
    {VideoFileDvMov, kCanDvFrames | kCanDvModify | kCanBurnIn | kCanMovieTrack | kCanReelName, "DV MOV", "MP4/MOV",
     nullptr, NewExporter<CMP4DVMetaExport>},
};

// A burn-in's times by the detection's codec value: 1 AVC, 2 HEVC, 3 MPEG-4 Part 2; others once.
constexpr int32_t kBurnInTimesByCodec[] = {4, 12, 14, 4};

constexpr BatchWeighing kBatchWeighing{
    .burnIn = {1, 1},
    .extractAudio = {1, 10},
    .exportMetadata = {1, 8},
    .exportGpsTrack = {1, 8},
    .burnInTimesByCodec = kBurnInTimesByCodec,
};

} // namespace

const FamilyDescription kMp4FamilyDescription{
    .name = "MP4/MOV",
    .types = kTypes,
    .unsupported = " not currently supported",
    .burnInFailure = "Failed while burning-in MOV/MP4 file",
    .createSoundGraph = nullptr,
    .soundSourceName = "MP4/MOV",
    .createOverlayAvi = NewOverlayAvi<CMP4AviBurnGraph>,
    .batchWeighing = &kBatchWeighing,
    .burnInDecoders = kNeedsAvcVideo | kNeedsMpeg4Video | kNeedsAacAudio,
    .burnInVideoDecoder = BurnInVideoDecoder::ByCoding,
    .burnInReportsMissingDecoder = true,
    .metadataNotFound = "metadata not found for this MOV/MP4 file",
};
