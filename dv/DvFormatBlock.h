#pragma once
// The DVINFO format block of an interleaved DV stream, read from the packs of a frame: the AAUX
// source and control packs of the first and of the second half of its DIF sequences, and the VAUX
// source and control packs; 0xFFFFFFFF where a pack is not found.

#include "dshow/base/Streams.h"

#include <cstddef>

// Reads the whole sequences inside size. With skipSilentSource, an AAUX source pack without audio
// mode (low nibble of its second data byte 0xF) does not count. True when the first half's AAUX
// source pack was found.
bool ReadDvFormatBlock(const BYTE* frame, size_t size, bool skipSilentSource, DVINFO* info);

// The interleaved DV type of a source pin: 'iavs' / 'dvsd', fixed-size samples, the DVINFO.
CMediaType InterleavedDvType(const DVINFO& info);

// An AAUX source pack without audio mode (low nibble of the DVINFO's second byte 0xF) would leave
// the DV splitter without audio: the mode becomes 0. The block holds at least two bytes.
inline void ClearSilentAudioMode(BYTE* dvInfo)
{
    if ((dvInfo[1] & 0x0F) == 0x0F)
        dvInfo[1] &= 0xF0;
}
