#pragma once
// The DV stream information (DVINFO) of a DV frame, as DV tracks and DV sources announce it.

#include "win32/WinTypes.h"

#include <cstdint>

struct DVINFO;

// The DV stream information of a frame of sequences 12,000-byte DIF sequences; false when the first
// half carries no AAUX source pack with audio. Pack values that were not found are -1.
bool BuildDvStreamInfo(const BYTE* frame, int32_t sequences, DVINFO* info);
// The same for a frame of size bytes, as the 32 bytes of the DVINFO block.
bool BuildDvStreamInfoBytes(const BYTE* frame, int32_t size, int32_t sequences, BYTE info[32]);
