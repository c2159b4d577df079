#pragma once
// The batch window's sixteen operations: their codes, the order and texts of the operation list,
// which file types each one processes with the line logged before it starts, the skip text of the
// other types, and each file's weight in the run's overall progress.

#include <cstdint>
#include <string>

enum BatchOperation : int32_t {
    BatchBurnTimeStamp = 0,
    BatchBurnMetadata = 1,
    BatchConvertToType1 = 2,
    BatchConvertToType2 = 3,
    BatchConvertToRawDv = 4,
    BatchExtractAudio = 5,
    BatchModifyDvMetadata = 6,
    BatchFixAspectRatio = 7,
    BatchSplitDvAvi = 8,
    BatchExportMetadata = 9,
    BatchExportSubtitles = 10,
    BatchExportGpsTrack = 11,
    BatchAppendStartDate = 12,
    BatchSetDateCreated = 13,
    BatchSetDateModified = 14,
    BatchFixPremiereTimecode = 15,
};
inline constexpr int kBatchOperationCount = 16;

struct BatchOperationItem {
    const char* text;
    BatchOperation code;
};
// In the order the list shows them.
extern const BatchOperationItem kBatchOperationList[kBatchOperationCount];
// The list text of an operation code; "" for none.
const char* BatchOperationText(int32_t code);

// Operations 12 to 15 change the input files themselves and write no output.
inline bool ChangesInputFiles(int32_t op) { return op >= BatchAppendStartDate && op <= BatchFixPremiereTimecode; }

// What the runner does with a file of a type (VideoFileType 1 to 9) under an operation: a skip
// text for a type the operation does not process, else the start line it logs ("" for none).
struct BatchFileVerdict {
    bool processed = false;
    std::string skipText;
    std::string startLine;
};
BatchFileVerdict JudgeBatchFile(int32_t op, int32_t type);

// A file's share of the run in weight units. base is the frame count for DV files and MP4/MOV,
// else the size in transport chunks (HDV, AVCHD) or in 96 KiB units (program stream), as
// BatchWeightBase gives it; codec is the type detection's codec value. Never below 1, so that
// files too small or without an index still divide and advance the run.
int64_t BatchFileWeight(int32_t op, int32_t type, int64_t base, uint32_t codec);
// The unweighted base: frameCount for DV and MP4/MOV (negative when unknown), else the size over
// the transport chunk (tsChunk, 0 when detection found none) or 98304 for program streams.
int64_t BatchWeightBase(int32_t type, int64_t frameCount, int64_t fileSize, int32_t tsChunk);

// "n KiB" below 1 GiB, else "n MiB", with the user's thousands separator.
std::string BatchSizeText(uint64_t bytes);
