/*
 * Resets the result to its defaults, then fills it from the parsed SPS with the rate last. False
 * therefore means either an unusable NAL with all defaults, or a good one whose rate alone is the
 * default.
 */
#include "avchd/AvcSpsTiming.h"

#include "core/camera/H264Parser.h"

bool ParseSpsTiming(const BYTE* nal, size_t size, AvcSpsTiming* t)
{
    *t = AvcSpsTiming{};
    AvcSpsInfo info;
    if (size < 2 || (nal[0] & 0x1F) != 7 || !ParseAvcSpsInfo(nal + 1, size - 1, true, info))
        return false;
    t->interlaceMode = info.frameMbsOnly ? 0 : info.mbAdaptiveFrameField ? 1 : 2;
    t->aspectX = info.sarWidth > 0 ? info.sarWidth : 1;
    t->aspectY = info.sarHeight > 0 ? info.sarHeight : 1;
    t->picStructPresent = info.picStructPresent;
    if (!info.timingInfoPresent || info.timeScale == 0)
        return false;
    t->rateNum = int32_t(info.timeScale > 0x7FFFFFFFu ? 0x7FFFFFFFu : info.timeScale);
    // Doubled in 64 bits so it cannot overflow before the clamp; 60000 over 2 × 1001 is 29.97
    // frames a second.
    const uint64_t den = uint64_t(info.numUnitsInTick) * 2;
    t->rateDen = den == 0 ? 1 : int32_t(den > 0x7FFFFFFFu ? 0x7FFFFFFFu : den);
    return true;
}
