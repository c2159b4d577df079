#include "mp4/Mp4FamilyDescription.h"

#include "mp4/MP4AviBurnGraph.h"
#include "mp4/MP4DVMetaExport.h"
#include "mp4/MP4MetaExport.h"

namespace {

const FileTypeDescription kTypes[] = {
    {VideoFileMp4, kCanBurnIn | kCanBurnInJob | kCanExtractAudio | kCanGpsTrack | kCanMovieTrack, "MP4/MOV",
     "MP4/MOV", nullptr, NewExporter<CMP4MetaExport>, "MsMP4"},
    {VideoFileDvMov, kCanDvFrames | kCanDvModify | kCanBurnIn | kCanMovieTrack, "DV MOV", "MP4/MOV", nullptr,
     NewExporter<CMP4DVMetaExport>, "MsDVMOV"},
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
    .burnInDecoder = BurnInJobDecoder::OfTrack,
    .metadataNotFound =
        "A source of metadata could not be found for this file.\n\nNot all camcorders which create MP4 and MOV "
        "video files are capable of storing metadata, so you may have a camcorder that does not store metadata. "
        "Alternatively you may have selected an inappropriate \"Metadata Source\" in the menu "
        "Tools>Options>Metadata\u00A0Sources. Please see the \"Options - Metadata Sources\" help topic which "
        "describes how to choose a metadata source.",
    .overlayPercentHeld = true,
    .playerTurnsPicture = true,
};
