#include "batch/BatchOperations.h"

#include "core/base/ValueHelpers.h"
#include "core/base/VideoFileType.h"
#include "families/FamilyTable.h"

#include <algorithm>
#include <cstdio>

const BatchOperationItem kBatchOperationList[kBatchOperationCount] = {
    {"Burn-in Time Stamp", BatchBurnTimeStamp},
    {"Burn-in Metadata", BatchBurnMetadata},
    {"Fix Aspect Ratio of MOD/MPEG-2 PS files", BatchFixAspectRatio},
    {"Extract Audio", BatchExtractAudio},
    {"Export Metadata", BatchExportMetadata},
    {"Export Subtitles", BatchExportSubtitles},
    {"Export GPS Track", BatchExportGpsTrack},
    {"Convert DV file to DV AVI Type 1", BatchConvertToType1},
    {"Convert DV file to DV AVI Type 2", BatchConvertToType2},
    {"Convert DV file to Raw DV", BatchConvertToRawDv},
    {"Modify DV Metadata", BatchModifyDvMetadata},
    {"Split DV AVI File", BatchSplitDvAvi},
    {"Set \"Date Created\" to Start Date/Time", BatchSetDateCreated},
    {"Set \"Date Modified\" to Start Date/Time", BatchSetDateModified},
    {"Append Start Date/Time to file name", BatchAppendStartDate},
    {"Fix Premiere Start Timecode in DV AVI", BatchFixPremiereTimecode},
};

const char* BatchOperationText(int32_t code)
{
    for (const auto& item : kBatchOperationList)
        if (item.code == code)
            return item.text;
    return "";
}

namespace {

BatchFileVerdict Skip(const std::string& text) { return {false, "File skipped - " + text, {}}; }
BatchFileVerdict Run(const std::string& startLine) { return {true, {}, startLine}; }

// "<what> of <type> file type not [currently ]supported", the type named with its container's kin.
BatchFileVerdict SkipOfType(const FileTypeDescription& t, const FamilyDescription& f, const char* what)
{
    return Skip(std::string(what) + " of " + t.groupName + " file type" + f.unsupported);
}

// A conversion to one of the DV family's types (target), from the type of the entry.
BatchFileVerdict Convert(const FileTypeDescription& t, int32_t target)
{
    const FileTypeDescription& to = *FindFileType(target);
    if (!(t.can & kCanDvConvert))
        return Skip(std::string("conversion of ") + t.groupName + " to " +
                    (target == VideoFileRawDv ? "Raw DV" : "DV AVI") + " not currently supported");
    if (t.type == target)
        return Skip("conversion to same file type was requested");
    return Run(std::string("Converting from ") + t.convertName + " to " + to.convertName + " ...");
}

} // namespace

BatchFileVerdict JudgeBatchFile(int32_t op, int32_t type)
{
    const FileTypeDescription* entry = FindFileType(type);
    if (!entry)
        return Run("");
    const FileTypeDescription& t = *entry;
    const FamilyDescription& f = *FindFamily(type);
    switch (op) {
    case BatchBurnTimeStamp:
        if (!(t.can & kCanBurnIn))
            return Skip(std::string("time stamping of ") + t.name + " file type not currently supported");
        // The DV AVI line is worded so.
        return Run(t.can & kCanDvAviRewrite ? "Buring-in the Time Stamp ..." : "Burning-in the Time Stamp ...");
    case BatchBurnMetadata:
        if (!(t.can & kCanBurnIn))
            return Skip(std::string("burn-in of ") + t.name + " file type not currently supported");
        return Run("Burning-in metadata ...");
    case BatchConvertToType1:
        return Convert(t, VideoFileDvAvi1);
    case BatchConvertToType2:
        return Convert(t, VideoFileDvAvi2);
    case BatchConvertToRawDv:
        return Convert(t, VideoFileRawDv);
    case BatchExtractAudio:
        if (!(t.can & kCanExtractAudio))
            return Skip(std::string("audio extraction from ") + t.name + " file type" + f.unsupported);
        return Run("Extracting audio ...");
    case BatchModifyDvMetadata:
        if (t.can & kCanDvAviRewrite)
            return Run("Modifying DV metadata ...");
        return SkipOfType(t, f, "metadata modification");
    case BatchFixAspectRatio:
        if (t.can & kCanFixAspect)
            return Run("");
        return SkipOfType(t, f, "fixing aspect ratio");
    case BatchSplitDvAvi:
        if (t.can & kCanDvAviRewrite)
            return Run("Splitting DV AVI File ...");
        return SkipOfType(t, f, "splitting");
    case BatchExportGpsTrack:
        if (t.can & kCanGpsTrack)
            return Run("");
        return Skip(std::string("GPS Track export from ") + t.name + " file type" + f.unsupported);
    case BatchFixPremiereTimecode:
        if (t.can & kCanDvAviRewrite)
            return Run("Fixing Premiere start timecode ...");
        if (t.can & kCanTapeTimecode)
            return Skip(std::string("fixing Premiere start timecode in ") + t.groupName + " file type" + f.unsupported);
        return Skip(std::string(t.groupName) + " file type does not support a Premiere start timecode");
    default:
        // Exports of metadata and subtitles, and the file date and name operations, take every type.
        return Run("");
    }
}

int64_t BatchWeightBase(int32_t type, int64_t frameCount, int64_t fileSize, int32_t tsChunk)
{
    switch (type) {
    case VideoFileHdv1080:
    case VideoFileHdv720:
        return fileSize / (tsChunk > 0 ? tsChunk : 48128);
    case VideoFileAvchd:
        return fileSize / (tsChunk > 0 ? tsChunk : 49152);
    case VideoFileMpeg2Ps:
        return fileSize / 98304;
    default:
        return frameCount;
    }
}

int64_t BatchFileWeight(int32_t op, int32_t type, int64_t base, uint32_t codec)
{
    if (ChangesInputFiles(op))
        return 1;
    const bool burn = op == BatchBurnTimeStamp || op == BatchBurnMetadata;
    const bool export_ = op == BatchExportMetadata || op == BatchExportSubtitles || op == BatchExportGpsTrack;
    int64_t w = std::max<int64_t>(base, 0);
    switch (type) {
    case VideoFileHdv1080:
    case VideoFileHdv720:
        w = burn ? w * 14 / 10 : op == BatchExtractAudio ? w * 8 / 20 : export_ && op != BatchExportGpsTrack ? w / 8 : 0;
        break;
    case VideoFileAvchd:
        w = burn ? w * 30 / 10 : op == BatchExtractAudio ? w / 10 : export_ ? w / 8 : 0;
        break;
    case VideoFileMpeg2Ps:
        w = burn ? w * 6 : op == BatchExtractAudio || op == BatchFixAspectRatio || export_ ? w : 0;
        break;
    case VideoFileMp4:
        if (burn)
            w *= codec == 1 ? 12 : codec == 2 ? 14 : codec == 0 || codec == 3 ? 4 : 1;
        else
            w = op == BatchExtractAudio ? w / 10 : export_ ? w / 8 : 0;
        break;
    default:
        break;
    }
    return std::max<int64_t>(w, 1);
}

std::string BatchSizeText(uint64_t bytes)
{
    if (bytes < (uint64_t{1} << 30))
        return FormatUInt64Grouped(bytes / 1024) + " KiB";
    return FormatUInt64Grouped(bytes / 1048576) + " MiB";
}
