#include "mp4/Mp4FamilyDescription.h"

#include "mp4/MP4DVMetaExport.h"
#include "mp4/MP4MetaExport.h"

namespace {

const FileTypeDescription kTypes[] = {
    {VideoFileMp4, kCanBurnIn | kCanBurnInJob | kCanExtractAudio | kCanGpsTrack | kCanMovieTrack, "MP4/MOV",
     "MP4/MOV", nullptr},
    {VideoFileDvMov, kCanDvFrames | kCanDvModify | kCanBurnIn | kCanMovieTrack, "DV MOV", "MP4/MOV", nullptr},
};

std::unique_ptr<CMetaExportWorker> CreateExporter(int32_t type)
{
    if (type == VideoFileDvMov)
        return std::make_unique<CMP4DVMetaExport>();
    return std::make_unique<CMP4MetaExport>();
}

} // namespace

const FamilyDescription kMp4FamilyDescription{"MP4/MOV", kTypes, " not currently supported",
                                              "Failed while burning-in MOV/MP4 file", CreateExporter};
