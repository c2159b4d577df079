#include "batch/BatchOperations.h"

#include "core/base/ValueHelpers.h"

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

enum : int32_t { DvAvi1 = 1, DvAvi2, RawDv, Hdv1080, Hdv720, Avchd, MpegPs, Mp4, DvMov };

BatchFileVerdict Skip(const std::string& text) { return {false, "File skipped - " + text, {}}; }
BatchFileVerdict Run(const std::string& startLine) { return {true, {}, startLine}; }

// The shared skip texts of the conversions for the families that are not DV.
BatchFileVerdict SkipConversion(int32_t type, const char* target)
{
    const char* from = type == Hdv1080 || type == Hdv720 ? "HDV M2T"
                       : type == Avchd                   ? "AVCHD M2TS"
                       : type == MpegPs                  ? "MPEG-2 PS"
                                                         : "MP4/MOV";
    return Skip(std::string("conversion of ") + from + " to " + target + " not currently supported");
}

// "<what> of <family> file type not [currently ]supported" for the families of operations 6 and 8.
BatchFileVerdict SkipDvOnly(int32_t type, const char* what)
{
    switch (type) {
    case RawDv:
        return Skip(std::string(what) + " of Raw DV file type not supported");
    case Hdv1080:
    case Hdv720:
        return Skip(std::string(what) + " of HDV M2T file type not currently supported");
    case Avchd:
        return Skip(std::string(what) + " of AVCHD M2TS file type not currently supported");
    case MpegPs:
        return Skip(std::string(what) + " of MPEG-2 PS file type not currently supported");
    default:
        return Skip(std::string(what) + " of MP4/MOV file type not currently supported");
    }
}

} // namespace

BatchFileVerdict JudgeBatchFile(int32_t op, int32_t type)
{
    switch (op) {
    case BatchBurnTimeStamp:
        if (type == RawDv)
            return Skip("time stamping of Raw DV file type not currently supported");
        // The DV AVI line is worded so.
        return Run(type == DvAvi1 || type == DvAvi2 ? "Buring-in the Time Stamp ..." : "Burning-in the Time Stamp ...");
    case BatchBurnMetadata:
        if (type == RawDv)
            return Skip("burn-in of Raw DV file type not currently supported");
        return Run("Burning-in metadata ...");
    case BatchConvertToType1:
        if (type == DvAvi2)
            return Run("Converting from AVI Type 2 to AVI Type 1 ...");
        if (type == RawDv)
            return Run("Converting from Raw DV to AVI Type 1 ...");
        if (type == DvAvi1)
            return Skip("conversion to same file type was requested");
        return SkipConversion(type, "DV AVI");
    case BatchConvertToType2:
        if (type == DvAvi1)
            return Run("Converting from AVI Type 1 to AVI Type 2 ...");
        if (type == RawDv)
            return Run("Converting from Raw DV to AVI Type 2 ...");
        if (type == DvAvi2)
            return Skip("conversion to same file type was requested");
        return SkipConversion(type, "DV AVI");
    case BatchConvertToRawDv:
        if (type == DvAvi1 || type == DvAvi2)
            return Run("Converting from AVI Type " + std::to_string(type) + " to Raw DV ...");
        if (type == RawDv)
            return Skip("conversion to same file type was requested");
        return SkipConversion(type, "Raw DV");
    case BatchExtractAudio:
        if (type == DvMov)
            return Skip("audio extraction from DV MOV file type not currently supported");
        return Run("Extracting audio ...");
    case BatchModifyDvMetadata:
        if (type == DvAvi1 || type == DvAvi2)
            return Run("Modifying DV metadata ...");
        return SkipDvOnly(type, "metadata modification");
    case BatchFixAspectRatio:
        switch (type) {
        case MpegPs:
            return Run("");
        case DvAvi1:
            return Skip("fixing aspect ratio of DV AVI Type 1 file type not supported");
        case DvAvi2:
            return Skip("fixing aspect ratio of DV AVI Type 2 file type not supported");
        case RawDv:
            return Skip("fixing aspect ratio of Raw DV file type not supported");
        case Hdv1080:
        case Hdv720:
            return Skip("fixing aspect ratio of HDV M2T file type not currently supported");
        case Avchd:
            return Skip("fixing aspect ratio of AVCHD M2TS file type not currently supported");
        default:
            return Skip("fixing aspect ratio of MP4/MOV file type not currently supported");
        }
    case BatchSplitDvAvi:
        if (type == DvAvi1 || type == DvAvi2)
            return Run("Splitting DV AVI File ...");
        return SkipDvOnly(type, "splitting");
    case BatchExportGpsTrack:
        switch (type) {
        case Avchd:
        case MpegPs:
        case Mp4:
            return Run("");
        case DvAvi1:
            return Skip("GPS Track export from DV AVI Type 1 file type not supported");
        case DvAvi2:
            return Skip("GPS Track export from DV AVI Type 2 file type not supported");
        case RawDv:
            return Skip("GPS Track export from Raw DV file type not supported");
        case Hdv1080:
        case Hdv720:
            return Skip("GPS Track export from HDV M2T file type not currently supported");
        default:
            return Skip("GPS Track export from DV MOV file type not currently supported");
        }
    case BatchFixPremiereTimecode:
        switch (type) {
        case DvAvi1:
        case DvAvi2:
            return Run("Fixing Premiere start timecode ...");
        case RawDv:
            return Skip("Raw DV file type does not support a Premiere start timecode");
        case Hdv1080:
        case Hdv720:
            return Skip("fixing Premiere start timecode in HDV M2T file type not currently supported");
        case Avchd:
            return Skip("AVCHD M2TS file type does not support a Premiere start timecode");
        case MpegPs:
            return Skip("MPEG-2 PS file type does not support a Premiere start timecode");
        default:
            return Skip("MP4/MOV file type does not support a Premiere start timecode");
        }
    default:
        // Exports of metadata and subtitles, and the file date and name operations, take every type.
        return Run("");
    }
}

int64_t BatchWeightBase(int32_t type, int64_t frameCount, int64_t fileSize, int32_t tsChunk)
{
    switch (type) {
    case Hdv1080:
    case Hdv720:
        return fileSize / (tsChunk > 0 ? tsChunk : 48128);
    case Avchd:
        return fileSize / (tsChunk > 0 ? tsChunk : 49152);
    case MpegPs:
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
    case Hdv1080:
    case Hdv720:
        w = burn ? w * 14 / 10 : op == BatchExtractAudio ? w * 8 / 20 : export_ && op != BatchExportGpsTrack ? w / 8 : 0;
        break;
    case Avchd:
        w = burn ? w * 30 / 10 : op == BatchExtractAudio ? w / 10 : export_ ? w / 8 : 0;
        break;
    case MpegPs:
        w = burn ? w * 6 : op == BatchExtractAudio || op == BatchFixAspectRatio || export_ ? w : 0;
        break;
    case Mp4:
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
