/*
 * Checks the batch's texts and arithmetic without opening a window: remaining time, file weights,
 * percentages, the operation table, log entries, warnings and unique log names. Most tests call
 * free functions with fixed inputs, often from a table of cases, and compare the result. The
 * values build on each other in a run: a file's size or index gives its weight base, the operation
 * turns that into a weight, and weights make up the overall percentage. The edge cases are mainly
 * zero totals, missing indexes, rounding and text that is just long enough to wrap.
 */
#include "app/common/OptionValues.h"
#include "batch/BatchBurnInJob.h"
#include "batch/BatchLogText.h"
#include "batch/BatchOperations.h"
#include "batch/BatchProgress.h"
#include "core/base/FileHelpers.h"
#include "families/FamilyTable.h"
#include "fixtures/Tools.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

// From a minute upwards the text shows the whole minutes plus one. 61 seconds are 1 + 1 = 2
// minutes, and 7260 are two hours with 60 seconds over, so again 1 + 1 = 2. 7199 are one hour and
// 59 + 1 = 60 minutes, which carries to "2 Hours 0 Mins". At the low end 2 seconds read as 5, and
// 1 gives no text.
TEST(BatchRemainingTime, WordsTheSecondsLeft)
{
    const struct {
        int64_t seconds;
        const char* text;
    } cases[] = {{3600, "1 Hour 1 Min Remaining"}, {7199, "2 Hours 0 Mins Remaining"}, {61, "2 Minutes Remaining"},
                 {45, "45 Seconds Remaining"},     {2, "5 Seconds Remaining"},        {1, ""},
                 {7260, "2 Hours 2 Mins Remaining"}};
    for (const auto& c : cases)
        EXPECT_EQ(RemainingTimeText(c.seconds), c.text) << c.seconds;
}

TEST(BatchRemainingTime, WaitsFiveSecondsAndAProgress)
{
    // -1 means that there is no estimate yet: the first call has only 4 seconds behind it, the
    // second no progress, and the third a last argument that is still too small.
    EXPECT_EQ(RemainingSeconds(4, 50, 4), -1);
    EXPECT_EQ(RemainingSeconds(10, 0, 10), -1);
    EXPECT_EQ(RemainingSeconds(10, 50, 1), -1);
    // The estimate is elapsed x (100 - percent) / percent: 10 x 50 / 50 = 10, and below it 30 x 75
    // / 25 = 90.
    EXPECT_EQ(RemainingSeconds(10, 50, 2), 10);
    EXPECT_EQ(RemainingSeconds(30, 25, 30), 90);
}

// Files without an index, or too small for their weighting, weigh 1: nothing divides by zero.
TEST(BatchWeight, EveryFileWeighsAtLeastOne)
{
    // Burn-ins multiply the base by a factor of the file type: 100 becomes 300 for type 6 and 140
    // for type 4. For type 8 the codec decides as well, so 10 becomes 120, 140 or 40 for codecs 1
    // to 3 and stays 10 for another one. The last two rows weigh 1 however large the base is.
    const struct {
        int32_t op, type;
        int64_t base;
        uint32_t codec;
        int64_t weight;
    } cases[] = {
        {BatchConvertToType1, 2, -1, 0, 1},          // DV without an index
        {BatchExtractAudio, 4, 1, 0, 1},             // tiny HDV: 1 x 8 / 20
        {BatchExtractAudio, 6, 9, 0, 1},             // tiny AVCHD: 9 / 10
        {BatchExportMetadata, 8, 7, 0, 1},           // short MP4: 7 / 8
        {BatchConvertToType1, 7, 50, 0, 1},          // an operation the type has no weighting for
        {BatchBurnMetadata, 6, 100, 0, 300},
        {BatchBurnMetadata, 4, 100, 0, 140},
        {BatchBurnTimeStamp, 7, 10, 0, 60},
        {BatchBurnTimeStamp, 8, 10, 1, 120},
        {BatchBurnTimeStamp, 8, 10, 2, 140},
        {BatchBurnTimeStamp, 8, 10, 3, 40},
        {BatchBurnTimeStamp, 8, 10, 9, 10},
        {BatchExtractAudio, 1, 250, 0, 250},
        {BatchAppendStartDate, 1, 250, 0, 1},
        {BatchFixPremiereTimecode, 6, 5000, 0, 1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(BatchFileWeight(c.op, c.type, c.base, c.codec), c.weight) << c.op << " " << c.type;
    // Without an index the base is the file size divided by a block size of the type. 48128 x 3
    // bytes give 3, and the five bytes over in the type 7 case are dropped.
    EXPECT_EQ(BatchWeightBase(4, 0, 48128 * 3, 0), 3);
    EXPECT_EQ(BatchWeightBase(6, 0, 49152 * 2, 0), 2);
    // 192 x 256 is the same 49152 as in the line above, passed this time as the last argument.
    EXPECT_EQ(BatchWeightBase(6, 0, 192 * 256 * 5, 192 * 256), 5);
    EXPECT_EQ(BatchWeightBase(7, 0, 98304 * 4 + 5, 0), 4);
    // With an index of 120 the size plays no part.
    EXPECT_EQ(BatchWeightBase(1, 120, 1 << 20, 0), 120);
}

// A burn-in that stops answering names the decoder its family's burn-in runs; only HDV's beeps.
TEST(BatchBurnInTimeOut, NamesTheDecoderTheFamilysBurnInRuns)
{
    const COptionValues options;
    const struct {
        int32_t type;
        bool beeps;
        const char* decoder;
    } cases[] = {
        {VideoFileHdv1080, true, "MPEG-2"}, {VideoFileHdv720, true, "MPEG-2"}, {VideoFileAvchd, false, "AVC"},
        {VideoFileMpeg2Ps, false, "MPEG-2"},
        {VideoFileMp4, false, "MPEG-2"},   // the program named no coding yet
    };
    for (const auto& c : cases) {
        // The job is only built and asked for its texts, never started, so it gets by with a null
        // first argument and an output name that is not written.
        const CBatchBurnInJob job(nullptr, c.type, options, "out.avi", "Burn-in Complete");
        EXPECT_EQ(job.BeepsOnTimeOut(), c.beeps) << c.type;
        EXPECT_NE(job.TimeOutText().find(std::string("selected third-party ") + c.decoder + " Decoder filter"),
                  std::string::npos)
            << c.type;
    }
}

TEST(BatchProgressArithmetic, NeverDividesByZero)
{
    // A total of 0 gives 0 %, and a position past the total is held at 100.
    EXPECT_EQ(FilePercent(5, 0), 0);
    EXPECT_EQ(FilePercent(50, 200), 25);
    EXPECT_EQ(FilePercent(500, 200), 100);
    // A divisor of 0 or less leaves the position as it is; otherwise the division rounds down, so
    // 10 / 4 gives 2.
    EXPECT_EQ(PositionToWeightUnits(10, 0), 10);
    EXPECT_EQ(PositionToWeightUnits(10, -3), 10);
    EXPECT_EQ(PositionToWeightUnits(10, 4), 2);
    // With no total weight the result is 100, even above the limit of 99 in the last argument.
    EXPECT_EQ(OverallPercent(5, 5, 0, 99), 100);
    // Finished and current weight are added: 10 + 10 of 20 is 100 %, which the limit holds at 99.
    // The last case is (1 + 2) / 12 = 25 %.
    EXPECT_EQ(OverallPercent(10, 10, 20, 99), 99);
    EXPECT_EQ(OverallPercent(10, 10, 20, 100), 100);
    EXPECT_EQ(OverallPercent(1, 2, 12, 99), 25);
}

TEST(BatchOperationTable, EveryTypeIsProcessedOrSkippedInWords)
{
    // VideoFileNone is added by hand so that a file of no known type is also put through every
    // operation. The other types come from the family table, so a new family is covered without a
    // change here.
    std::vector<int32_t> types = {VideoFileNone};
    for (const FamilyDescription* family : AllFamilies())
        for (const FileTypeDescription& entry : family->types)
            types.push_back(entry.type);
    for (const auto& item : kBatchOperationList) {
        for (int32_t type : types) {
            const BatchFileVerdict v = JudgeBatchFile(item.code, type);
            if (!v.processed) {
                // A refused file must always get a reason, as this text is what the log shows for
                // it.
                EXPECT_EQ(v.skipText.rfind("File skipped - ", 0), 0u) << item.text << " " << type;
            }
        }
    }
    // The type numbers can be read from the texts: 1 and 2 are the two DV AVI types, 3 is Raw DV,
    // 4 and 5 are HDV, 6 is AVCHD, 7 is MPEG-2 PS and 9 is DV MOV.
    const struct {
        int32_t op, type;
        bool processed;
        const char* text;
    } cases[] = {
        {BatchBurnTimeStamp, 1, true, "Buring-in the Time Stamp ..."},
        {BatchBurnTimeStamp, 6, true, "Burning-in the Time Stamp ..."},
        {BatchBurnTimeStamp, 3, false, "File skipped - time stamping of Raw DV file type not currently supported"},
        {BatchBurnMetadata, 9, true, "Burning-in metadata ..."},
        {BatchConvertToType1, 1, false, "File skipped - conversion to same file type was requested"},
        {BatchConvertToType1, 3, true, "Converting from Raw DV to AVI Type 1 ..."},
        {BatchConvertToType2, 5, false, "File skipped - conversion of HDV M2T to DV AVI not currently supported"},
        {BatchConvertToRawDv, 2, true, "Converting from AVI Type 2 to Raw DV ..."},
        {BatchConvertToRawDv, 9, false, "File skipped - conversion of MP4/MOV to Raw DV not currently supported"},
        {BatchExtractAudio, 9, false, "File skipped - audio extraction from DV MOV file type not currently supported"},
        {BatchModifyDvMetadata, 3, false, "File skipped - metadata modification of Raw DV file type not supported"},
        {BatchFixAspectRatio, 7, true, ""},
        {BatchFixAspectRatio, 2, false, "File skipped - fixing aspect ratio of DV AVI Type 2 file type not supported"},
        {BatchSplitDvAvi, 6, false, "File skipped - splitting of AVCHD M2TS file type not currently supported"},
        {BatchExportMetadata, 3, true, ""},
        {BatchExportGpsTrack, 4, false, "File skipped - GPS Track export from HDV M2T file type not currently supported"},
        {BatchExportGpsTrack, 8, true, ""},
        {BatchAppendStartDate, 6, true, ""},
        {BatchFixPremiereTimecode, 2, true, "Fixing Premiere start timecode ..."},
        {BatchFixPremiereTimecode, 7, false, "File skipped - MPEG-2 PS file type does not support a Premiere start timecode"},
    };
    for (const auto& c : cases) {
        const BatchFileVerdict v = JudgeBatchFile(c.op, c.type);
        EXPECT_EQ(v.processed, c.processed) << c.op << " " << c.type;
        // A processed file is compared by its start line and a skipped one by its reason. An empty
        // text in a processed row means that the operation gives no start line.
        EXPECT_EQ(c.processed ? v.startLine : v.skipText, c.text) << c.op << " " << c.type;
    }
}

TEST(BatchLogEntry, WrapsAt120WithContinuationMarks)
{
    EXPECT_EQ(FormatBatchLogEntry(""), "\r\n");
    // A bare line feed and a CR LF pair give the same result, and each continued line gets the ">
    // " mark.
    EXPECT_EQ(FormatBatchLogEntry("first\nsecond"), "first\r\n> second\r\n");
    EXPECT_EQ(FormatBatchLogEntry("first\r\nsecond"), "first\r\n> second\r\n");

    // 250 characters of 9-letter words and blanks: the break falls on the first blank past 120.
    std::string words;
    while (words.size() < 250)
        words += "abcdefghi ";
    words.resize(250);
    const std::string formatted = FormatBatchLogEntry(words);
    const size_t firstBreak = formatted.find("\r\n> ");
    ASSERT_NE(firstBreak, std::string::npos);
    // Blanks stand at 9, 19, 29 and so on, so the first one from 120 on is at 129. The break
    // replaces that blank.
    EXPECT_EQ(firstBreak, 129u);
    EXPECT_EQ(words.find(' ', 120), 129u);
    EXPECT_EQ(formatted.substr(0, 129), words.substr(0, 129));
    // After the break 120 characters are left, from 130 to 249. Their last blank is at index 119
    // of the new line, just short of a second break.
    EXPECT_EQ(formatted.find("\r\n> ", firstBreak + 4), std::string::npos) << "the rest is under 120 characters";

    // Words joined by a no-break space stay on one line and reach the file with a blank.
    std::string joined(118, 'x');
    joined += " Video\u00A0Decoders are missing here and there";
    const std::string out = FormatBatchLogEntry(joined);
    EXPECT_NE(out.find("Video Decoders"), std::string::npos);
    EXPECT_EQ(out.find("\u00A0"), std::string::npos);
}

TEST(BatchLogEntry, CountsCharactersNotBytes)
{
    // 121 two-byte letters then a blank and a word: past 120 characters, so the blank breaks.
    std::string text;
    for (int i = 0; i < 121; ++i)
        text += "\u00E9";
    text += " next";
    // The blank stands at index 121, and the next word moves to a continued line.
    EXPECT_NE(FormatBatchLogEntry(text).find("\r\n> next"), std::string::npos);
    std::string shorter;
    // This half tells characters from bytes: the 100 letters take 200 bytes, so a count of bytes
    // would break at the blank, while a count of characters reaches only 100.
    for (int i = 0; i < 100; ++i)
        shorter += "\u00E9";
    shorter += " next";
    EXPECT_EQ(FormatBatchLogEntry(shorter).find("\r\n> "), std::string::npos);
}

TEST(BatchLogTexts, FooterWarningAndNames)
{
    // The program's word size and the system's, as getconf reads the system's.
    const std::string systemBits = fixtures::OutputLines(fixtures::RunProgram({"getconf", "LONG_BIT"}).out).at(0);
    EXPECT_EQ(BatchLogTitle(), "KOBU Pro 7.5.11 " + std::to_string(sizeof(void*) * 8) + "/" + systemBits +
                                   " -  Batch processing log file");
    // The first number decides between "file" and "files"; the failed count has no noun to change.
    EXPECT_EQ(BatchLogTally(3, 2), "3 files successfully processed, 2 failed");
    EXPECT_EQ(BatchLogTally(1, 0), "1 file successfully processed, 0 failed");
    EXPECT_EQ(BatchLogCaption(2), "Output log (2 failed)");
    EXPECT_EQ(BatchLogCaption(0), "Output log");
    // The last argument is the free space in bytes. Only 1024 are left here, but without a drive
    // letter in the folder there is no partition to name, so the hint stays out.
    const std::string two = BatchFailedWarning(2, "/home/me/out", 1024);
    EXPECT_EQ(two.rfind("WARNING: 2 files were not processed.", 0), 0u);
    EXPECT_NE(two.find("while the files were being processed"), std::string::npos);
    EXPECT_EQ(two.find("almost full"), std::string::npos) << "a folder without a drive letter";
    // 10 MiB free on D: bring the hint, 60 MiB do not, and neither does a negative value.
    const std::string one = BatchFailedWarning(1, "D:\\out", 10 * 1048576);
    EXPECT_EQ(one.rfind("WARNING: 1 file was not processed.", 0), 0u);
    EXPECT_NE(one.find("Also the D: drive partition is almost full."), std::string::npos);
    EXPECT_EQ(BatchFailedWarning(1, "D:\\out", 60 * 1048576).find("almost full"), std::string::npos);
    EXPECT_EQ(BatchFailedWarning(1, "D:\\out", -1).find("almost full"), std::string::npos);
    EXPECT_STREQ(MetadataSourceName(4), "MOI");
    EXPECT_STREQ(MetadataSourceName(42), "Unknown");
    EXPECT_EQ(MakeMissingDecoderText(0), "");
    EXPECT_EQ(MakeMissingDecoderText(6),
              "Required AC-3 audio decoder is not installed or not yet configured in KOBU Pro's options");
    EXPECT_EQ(MakeMissingDecoderText(9),
              "Required unspecified decoder is not installed or not yet configured in KOBU Pro's options");
    EXPECT_EQ(MetadataNotFoundLine(VideoFileMpeg2Ps),
              "File skipped - metadata not found for this MPEG-2 Program Stream file");
    EXPECT_EQ(MetadataNotFoundLine(VideoFileMp4), "File skipped - metadata not found for this MOV/MP4 file");
    // Only the last four characters are compared, so the unit is tested and not the digits. The
    // unit changes to MiB at exactly 2^30 bytes; one byte less is still shown in KiB.
    EXPECT_EQ(BatchSizeText(1073741823).substr(BatchSizeText(1073741823).size() - 4), " KiB");
    EXPECT_EQ(BatchSizeText(1073741824).substr(BatchSizeText(1073741824).size() - 4), " MiB");
}

TEST(BatchLogPath, UniqueNamesHaveNoLengthLimit)
{
    auto dir = fixtures::ScratchDir("batch-unique");
    std::string deep = dir.string();
    // The length comes from many short folder names, because file systems limit the length of a
    // single name much more tightly than that of a path.
    while (deep.size() < 400)
        deep += "/a-rather-long-folder-name";
    std::filesystem::create_directories(deep);
    const std::string log = deep + "/Batch-log.txt";
    EXPECT_EQ(MakeUniqueFilePath(log), log);
    // The temporary stream closes at the end of this statement, so the file is on disk when the
    // next call looks for a free name.
    std::ofstream(log).put('x');
    EXPECT_EQ(MakeUniqueFilePath(log), deep + "/Batch-log (1).txt");
}
