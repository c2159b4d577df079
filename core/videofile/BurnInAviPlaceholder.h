#pragma once
// What the main program does to a finished burn-in output: an AVI (uncompressed or Cineform) carries
// a placeholder that the burn-in program cannot fill itself, and that becomes the video properties
// chunk holding the source's display aspect, which players read first.

#include <cstdint>

// True for the output types written as AVI with that placeholder.
bool BurnInOutputIsAvi(int32_t outputType);

// Fills the placeholder of a finished AVI output with the picture aspect and interlacing the job
// reported; other output types are left alone (true). False when the file cannot be patched.
bool FillBurnInAviPlaceholder(const char* path, int32_t outputType, int32_t aspectX, int32_t aspectY,
                              bool interlaced);
