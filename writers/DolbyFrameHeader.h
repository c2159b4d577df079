#pragma once
// The header fields of AC-3 (ATSC A/52) and E-AC-3 (ETSI TS 102 366 Annex E) syncframes that the
// 'dac3' and 'dec3' configuration boxes carry.

#include "win32/WinTypes.h"

#include <cstddef>
#include <cstdint>

namespace Mpeg4MuxNamespace {

struct Ac3FrameInfo {
    int fscod = 0;
    int frmsizecod = 0;
    int bsid = 0;
    int bsmod = 0;
    int acmod = 0;
    int lfeon = 0;
};

struct Eac3FrameInfo {
    uint32_t frameSize = 0;  // bytes
    uint32_t dataRate = 0;   // bits per second
    int strmtyp = 0;
    int substreamid = 0;
    int fscod = 0;
    int bsid = 0;
    int bsmod = 0;
    int acmod = 0;
    int lfeon = 0;
    uint32_t chanmap = 0;
};

// false for a wrong sync word (0B 77, or 77 0B read in the same bit order) or fscod 3; fields beyond
// the given bytes read as 0.
bool ParseAc3FrameHeader(const BYTE* data, size_t size, Ac3FrameInfo& info);
// Also false for fscod2 3.
bool ParseEac3FrameHeader(const BYTE* data, size_t size, Eac3FrameInfo& info);

} // namespace Mpeg4MuxNamespace
