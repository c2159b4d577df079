#include "mp4/Mp4FamilyDescription.h"

#include "mp4/MP4AviBurnGraph.h"
#include "mp4/MP4DVMetaExport.h"
#include "mp4/MP4LayerGraph.h"
#include "mp4/MP4MetaExport.h"

namespace {

const FileTypeDescription kTypes[] = {
    {VideoFileMp4, kCanBurnIn | kCanBurnInJob | kCanExtractAudio | kCanGpsTrack | kCanMovieTrack, "MP4/MOV",
     "MP4/MOV", nullptr, NewExporter<CMP4MetaExport>},
    {VideoFileDvMov, kCanDvFrames | kCanDvModify | kCanBurnIn | kCanMovieTrack, "DV MOV", "MP4/MOV", nullptr,
     NewExporter<CMP4DVMetaExport>},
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
    .createStillLayer = NewStillLayer<CMP4LayerGraph>,
};
