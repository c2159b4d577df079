/*
 * Searches the subcode packs of a frame, sequence by sequence, and returns the first time code
 * whose digits are all plausible.
 */
#include "platform/capture/DvFrameTimecode.h"

#include "dshow/filters/DvDif.h"

namespace {

bool Bcd(BYTE value, int maxTens)
{
    return (value & 0x0F) <= 9 && (value >> 4) <= maxTens;
}

} // namespace

bool DvFrameTimecode(const BYTE* frame, LONG size, DWORD* bcd, bool* dropFrame)
{
    if (!frame || size < dvdif::kSequenceSize)
        return false;
    const int sequences = size / dvdif::kSequenceSize;
    for (int s = 0; s < sequences; ++s) {
        const BYTE* sequence = frame + s * dvdif::kSequenceSize;
        for (int i = 0; i < dvdif::kSubcodePacksPerSequence; ++i) {
            const BYTE* pack = sequence + dvdif::SubcodePackOffset(i);
            if (pack[0] != 0x13)
                continue;
            // The masks strip the flag bits that share these bytes with the digits.
            const BYTE frames = pack[1] & 0x3F, seconds = pack[2] & 0x7F, minutes = pack[3] & 0x7F,
                       hours = pack[4] & 0x3F;
            // Bcd(hours, 2) alone would let 0x24 to 0x29 pass, hence the extra limit. A pack
            // filled with 0xFF fails at once, as its frame units digit is 15.
            if (!Bcd(frames, 2) || !Bcd(seconds, 5) || !Bcd(minutes, 5) || !Bcd(hours, 2) || hours > 0x23)
                continue;
            *bcd = (DWORD(hours) << 24) | (DWORD(minutes) << 16) | (DWORD(seconds) << 8) | frames;
            *dropFrame = (pack[1] & 0x40) != 0 && !dvdif::IsPal(frame);
            return true;
        }
    }
    return false;
}
