#pragma once
// The wording of the batch log: an entry as it reaches the pane and "Batch-log.txt" (wrapped at
// 120 characters, continuation lines beginning "> "), the header and footer lines, the end-of-run
// warning, and the names of metadata sources and missing decoders.

#include <cstdint>
#include <string>

// The entry (UTF-8) with "\r\n" made "\n", lines above 120 characters broken at their first blank
// past the 120th, no-break spaces made blanks, each break made "\r\n> " and "\r\n" appended.
std::string FormatBatchLogEntry(const std::string& entry);

// "KOBU Pro 7.5.11 32/32 -  Batch processing log file".
std::string BatchLogTitle();
// "%d file%s successfully processed, %d failed".
std::string BatchLogTally(int succeeded, int failed);
// The warning of a run with failed files; freeBytes below 50 MiB on a drive-letter folder (given
// as a negative number when unknown) adds the "almost full" sentence.
std::string BatchFailedWarning(int failed, const std::string& outputFolder, int64_t freeBytes);
// The caption of the log pane after a run.
std::string BatchLogCaption(int failed);

// "Metadata Source: " names, by source code.
const char* MetadataSourceName(int32_t code);
// "Required ... decoder is not installed or not yet configured in KOBU Pro's options"; empty for
// kinds 0 and below.
std::string MakeMissingDecoderText(int32_t kind);

// A burn-in's "WARNING: %lld frames lost ..." line with its line break; empty when none was lost.
std::string FramesLostWarning(int64_t lost);
// The burn-in's skip of a file without metadata, in its family's words.
std::string MetadataNotFoundLine(int32_t type);

// The system's message for an error code.
std::string SystemErrorText(uint32_t code);
// Why a worker-thread job failed, by its error kind: "Failed to open file - ", "Failed to read file
// - " or "Failed to write file - " with the system message (kinds 1, 2, 4), "Out of memory" (5),
// "Parse error" with what it means (6), nothing (7), else the job's own text with the reason.
std::string WorkerFailureText(int32_t kind, uint32_t systemError, const char* otherwise);
// What follows "ERROR: Failed to open file" when such a job cannot open its input: " - " and the
// system message, " - out of memory", " - parse error" with what it means, or " - " and the reason.
std::string OpenFailureSuffix(int32_t kind, uint32_t systemError);
