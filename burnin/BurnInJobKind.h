#pragma once
// The jobs the burn-in program runs, one row per job kind (the file type of the recording, as the
// main program hands it over): the burner, the decoders its build takes and where the kinds' jobs
// differ. The program runs no kind without a row.

#include "core/base/BurnInBlocks.h"

#include <cstdint>
#include <span>

class CBurner;

struct BurnInJobKind {
    int32_t kind;
    CBurner* (*createBurner)();               // the family's burner, null when out of memory
    std::span<const BurnInDecoder> decoders;  // passed to BuildGraph, in this order
    // The HDV differences of the status block: no side file or compressor, fixed codec family and
    // audio type, corrupt data reported.
    bool hdv = false;
    bool reportsBuildDetail = false;  // the build's failure detail goes into the status block
    bool hdv720 = false;              // read by the 720-line reader
    // The marked range is handed to the burner as positions as they are, not through SetRange.
    bool rangeAsPositions = false;
    // The output turns as the source is turned, not as the job's rotation option says.
    bool rotationFromSource = false;
    // Progress is the graph's position past the start, not the frames processed.
    bool progressInGraphTime = false;
};

// The row of a job kind; null for a kind the program does not run.
const BurnInJobKind* FindBurnInJobKind(int32_t kind);
