#pragma once
// What a run of the AVI reader could not read: the chunks its index names whose data is not there
// (a size field of 0, a chunk beyond the end of the file), left out as dropped frames are.

#include <cstdint>

struct AviReadLosses {
    int64_t videoFramesRead = 0;
    int64_t videoChunksLost = 0;
    int64_t firstVideoChunkLost = -1;   // its frame number
    int64_t audioChunksLost = 0;
};
