#pragma once
// The stream probes' read of a block at a position of the file, with the result codes they share.

#include "win32/WinTypes.h"

#include <cstdint>

enum ProbeBlockReadResult : int32_t {
    ProbeBlockRead = 0,
    ProbeBlockSeekFailed = 2,
    ProbeBlockReadFailed = 3,
};

// Reads up to count bytes at position into buffer; got is what came.
int32_t ReadProbeBlock(HANDLE file, int64_t position, BYTE* buffer, DWORD count, DWORD* got);
