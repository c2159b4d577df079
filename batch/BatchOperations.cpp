/*
 * Decides what a batch operation does with a file and how much the file counts in the run's
 * progress. JudgeBatchFile matches the operation against the capability bits of the file's type
 * and takes part of the skip wording from its family. For the weight, BatchWeightBase first turns
 * the file into frames or size units, then BatchFileWeight scales that by the family's share for
 * the operation. The rules come from the type and family tables, and nothing is remembered between
 * files.
 */
#include "batch/BatchOperations.h"

#include "core/base/ValueHelpers.h"
#include "core/base/VideoFileType.h"
#include "families/FamilyTable.h"

#include <algorithm>
#include <cstdio>

// Rows stand in display order, which differs from the code values, so a code must not be used as
// an index; BatchOperationText searches instead. A new operation needs both a row and a higher
// count, since a row left out would be filled with a null text and code 0.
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
    // The family's wording is joined without a blank, so it has to bring its own leading one.
    return Skip(std::string(what) + " of " + t.groupName + " file type" + f.unsupported);
}

// A conversion to one of the DV family's types (target), from the type of the entry.
BatchFileVerdict Convert(const FileTypeDescription& t, int32_t target)
{
    // The target must have a row in the type table, as it is used without a test; JudgeBatchFile
    // passes only three fixed types.
    const FileTypeDescription& to = *FindFileType(target);
    // This comes before the same-type test, so a type that cannot be converted gets this text in
    // every case. Both AVI targets are called "DV AVI" here; only the start line tells them apart.
    if (!(t.can & kCanDvConvert))
        return Skip(std::string("conversion of ") + t.groupName + " to " +
                    (to.can & kCanDvAviRewrite ? "DV AVI" : "Raw DV") + " not currently supported");
    if (t.type == target)
        return Skip("conversion to same file type was requested");
    return Run(std::string("Converting from ") + t.convertName + " to " + to.convertName + " ...");
}

const BatchWeighing* Weighing(int32_t type)
{
    const FamilyDescription* family = FindFamily(type);
    return family ? family->batchWeighing : nullptr;
}

// The share of its weight base a file of the family takes under the operation.
WeightShare ShareOf(const BatchWeighing& weighing, int32_t op, uint32_t codec)
{
    WeightShare s;
    switch (op) {
    case BatchBurnTimeStamp:
    case BatchBurnMetadata:
        s = weighing.burnIn;
        // A codec inside the family's table replaces the general burn-in share by a whole
        // multiple; a codec beyond its end keeps the general share. With two entries, codec 1 uses
        // the table and codec 2 does not.
        if (codec < weighing.burnInTimesByCodec.size())
            s = {weighing.burnInTimesByCodec[codec], 1};
        break;
    case BatchExtractAudio: s = weighing.extractAudio; break;
    case BatchFixAspectRatio: s = weighing.fixAspect; break;
    case BatchExportMetadata:
    case BatchExportSubtitles: s = weighing.exportMetadata; break;
    case BatchExportGpsTrack: s = weighing.exportGpsTrack; break;
    default: break;
    }
    return s;
}

} // namespace

BatchFileVerdict JudgeBatchFile(int32_t op, int32_t type)
{
    const FileTypeDescription* entry = FindFileType(type);
    // A type without a table row is let through with no start line, whatever the operation.
    if (!entry)
        return Run("");
    const FileTypeDescription& t = *entry;
    // Every type in the type table must also belong to a family, because the result is
    // dereferenced at once.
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
        // Types that can carry a tape timecode are told the fix is unsupported; the remaining ones
        // are told that they have no such timecode at all.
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
    const BatchWeighing* weighing = Weighing(type);
    if (!weighing || weighing->unitBytes == 0)
        return frameCount;
    // A detected chunk size takes precedence over the family's fixed unit, which was tested for
    // zero above, so the divisor is never 0. With 98304-byte units a file of 983040 bytes gives
    // 10, and one smaller than a unit gives 0, which BatchFileWeight raises to 1.
    return fileSize / (weighing->unitIsTsChunk && tsChunk > 0 ? tsChunk : weighing->unitBytes);
}

int64_t BatchFileWeight(int32_t op, int32_t type, int64_t base, uint32_t codec)
{
    // These operations count each file as 1, so their progress follows the number of files and not
    // their size.
    if (ChangesInputFiles(op))
        return 1;
    // An unknown, negative frame count becomes 0 here and leaves the function as 1.
    int64_t w = std::max<int64_t>(base, 0);
    const BatchWeighing* weighing = Weighing(type);
    // DV frames weigh as they are counted, whatever the family.
    if (weighing && !FileTypeCan(type, kCanDvFrames)) {
        const WeightShare s = ShareOf(*weighing, op, codec);
        // Multiplying before dividing loses less to rounding: a base of 5 at 3/2 gives 15 / 2 = 7,
        // while dividing first would give 6. The share's divisor must not be 0.
        w = w * s.times / s.per;
    }
    return std::max<int64_t>(w, 1);
}

std::string BatchSizeText(uint64_t bytes)
{
    // Both units round down: 1073741823 bytes show as 1048575 KiB before grouping, and one byte
    // more shows as 1024 MiB.
    if (bytes < (uint64_t{1} << 30))
        return FormatUInt64Grouped(bytes / 1024) + " KiB";
    return FormatUInt64Grouped(bytes / 1048576) + " MiB";
}
