/*
 * Reads a frame's DVINFO through dvdif and reports whether an AAUX source pack turned up.
 */
#include "core/camera/DvStreamInfo.h"

#include "dshow/filters/DvDif.h"

#include <algorithm>
#include <cstring>

bool BuildDvStreamInfo(const BYTE* frame, int32_t sequences, DVINFO* info)
{
    // A null frame or no sequences gives a length of 0.
    const int64_t bytes = frame && sequences > 0 ? int64_t(sequences) * dvdif::kSequenceSize : 0;
    dvdif::ReadDvInfo(frame, LONG(std::min<int64_t>(bytes, INT32_MAX)), info);
    return info->dwDVAAuxSrc != 0xFFFFFFFF;
}

bool BuildDvStreamInfoBytes(const BYTE* frame, int32_t size, int32_t sequences, BYTE out[32])
{
    // The product is taken in 64 bits, so a huge sequence count cannot wrap past the size check.
    if (!frame || size < 0 || sequences < 0 || int64_t(sequences) * dvdif::kSequenceSize > size)
        return false;
    DVINFO info;
    if (!BuildDvStreamInfo(frame, sequences, &info))
        return false;
    std::memcpy(out, &info, sizeof info);
    return true;
}
