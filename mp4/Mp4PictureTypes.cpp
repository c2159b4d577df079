/*
 * Finds whether a compressed sample is an I, P, B or S picture by reading the few header bits that
 * say so. The two MPEG functions search for a picture start code directly, while the H.264 and
 * HEVC ones pass a visitor to WalkNalUnits, which splits the sample into units and stops when the
 * visitor returns true. HevcSliceHeaderValues reads from the decoder configuration record the two
 * values that HevcPictureType needs to find the slice type. Samples that are too short or
 * unreadable give Mp4PictureUnknown.
 */
#include "mp4/Mp4PictureTypes.h"

#include "core/camera/H264Parser.h"
#include "mp4/Mp4MetaSample.h"

#include <algorithm>

namespace {

// H.264 and HEVC look at the sample less its last 12 bytes, but at no more than 1012 bytes.
int32_t NalScanLength(int32_t length) { return length >= 1024 ? 1012 : length - 12; }

// The length test comes first, so no byte past the end is read.
bool StartCodeAt(const BYTE* p, int32_t left) { return left >= 3 && p[0] == 0 && p[1] == 0 && p[2] == 1; }

// Walks the NAL units of a sample, either behind start codes or behind length prefixes, and hands
// each unit's bytes (header first) to visit until it returns true.
template <class Visit>
void WalkNalUnits(const BYTE* data, int32_t length, int32_t lengthSize, Visit visit)
{
    const bool startCodes = StartCodeAt(data, length) || (length >= 4 && data[0] == 0 && StartCodeAt(data + 1, length - 1));
    int32_t at = 0;
    if (startCodes) {
        while (at < length) {
            while (at < length && !StartCodeAt(data + at, length - at))
                ++at;
            if (at >= length)
                return;
            at += 3;
            int32_t end = at;
            while (end < length && !StartCodeAt(data + end, length - end))
                ++end;
            int32_t unitEnd = end;
            // A 4-byte start code is matched at its second byte, which leaves its first zero at
            // the tail of the previous unit. The last unit keeps its zeros, as no start code
            // follows it.
            while (unitEnd > at && data[unitEnd - 1] == 0 && end < length)
                --unitEnd;   // the leading zero of a 4-byte start code
            if (unitEnd > at && visit(data + at, unitEnd - at))
                return;
            at = end;
        }
        return;
    }
    // A prefix size outside 1 to 4 is taken as 4.
    if (lengthSize < 1 || lengthSize > 4)
        lengthSize = 4;
    while (at + lengthSize < length) {
        uint32_t size = 0;
        for (int32_t i = 0; i < lengthSize; ++i)
            size = size << 8 | data[at + i];
        at += lengthSize;
        // The comparison is in 64 bits because a prefix can exceed the int32_t range. A unit
        // longer than the scanned part is cut, not skipped, since its header is all the visitor
        // needs.
        const int32_t unit = int32_t(std::min<int64_t>(size, length - at));
        if (unit <= 0)
            return;
        if (visit(data + at, unit))
            return;
        at += unit;
    }
}

} // namespace

// The top two bits after the start code 00 00 01 B6 are the coding type and are returned
// unchanged, so Mp4PictureType must number I, P, B, S from 0. A byte of 0x50 gives 1, a P picture.
// Short input makes scan negative and the loop does not run.
int32_t Mpeg4PartTwoPictureType(const BYTE* data, int32_t length)
{
    const int32_t scan = std::min(500, length - 6);
    for (int32_t i = 0; i < scan; ++i)
        if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1 && data[i + 3] == 0xB6)
            return data[i + 4] >> 6;
    return Mp4PictureUnknown;
}

int32_t Mpeg2PictureType(const BYTE* data, int32_t length)
{
    const int32_t scan = std::min(500, length - 7);
    for (int32_t i = 0; i < scan; ++i) {
        if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1 && data[i + 3] == 0) {
            // The type follows the 10-bit temporal reference, so it sits in bits 5 to 3 of the
            // second byte: 0x18 gives 3, returned as 2 for B. Other values let the search go on.
            const int type = (data[i + 5] >> 3) & 7;
            if (type >= 1 && type <= 3)
                return type - 1;
        }
    }
    return Mp4PictureUnknown;
}

int32_t H264PictureType(const BYTE* data, int32_t length, int32_t nalLengthSize)
{
    int32_t result = Mp4PictureUnknown;
    const int32_t scan = NalScanLength(length);
    if (!data || scan <= 0)
        return result;
    WalkNalUnits(data, scan, nalLengthSize, [&](const BYTE* unit, int32_t size) {
        const int type = unit[0] & 0x1F;
        // Supplemental information and parameter sets come before the slices and say nothing of
        // the picture type.
        if (type == 6 || type == 7 || type == 8)
            return false;
        if (type == 9) {
            // The delimiter's top three bits tell which slice types may occur; 7 allows all of
            // them, so the walk goes on to a slice. A delimiter without a payload is treated the
            // same way.
            const int primary = size > 1 ? unit[1] >> 5 : 7;
            if (primary == 7)
                return false;
            static constexpr int32_t kByPrimary[7] = {0, 1, 2, 0, 1, 0, 1};
            result = kByPrimary[primary];
            return true;
        }
        if (type == 1 || type == 5) {
            CNalBitReader bits;
            bits.Init(unit + 1, size_t(size - 1), true);
            // Skips the first macroblock's address, which stands before the slice type.
            bits.ReadUE();
            const uint32_t slice = bits.ReadUE();
            if (bits.overrun)
                return true;
            switch (slice) {
            case 2: case 4: case 7: case 9: result = Mp4PictureI; break;
            case 1: case 6: result = Mp4PictureB; break;
            case 0: case 3: case 5: case 8: result = Mp4PictureP; break;
            default: break;
            }
        }
        return true;
    });
    return result;
}

int32_t HevcPictureType(const BYTE* data, int32_t length, bool dependentSlices, int32_t extraSliceHeaderBits)
{
    int32_t result = Mp4PictureUnknown;
    const int32_t scan = NalScanLength(length);
    if (!data || scan <= 0)
        return result;
    WalkNalUnits(data, scan, 4, [&](const BYTE* unit, int32_t size) {
        const int type = (unit[0] >> 1) & 0x3F;
        // Passes over reserved types and everything from 22 up, which includes parameter sets and
        // supplemental information, to reach a slice.
        if ((type >= 10 && type <= 15) || type >= 22)
            return false;
        if (size < 3)
            return true;
        CNalBitReader bits;
        bits.Init(unit + 2, size_t(size - 2), true);
        const bool first = bits.ReadBit() != 0;
        if (type >= 16 && type <= 23)
            bits.ReadBit();
        bits.ReadUE();
        if (!first) {
            if (dependentSlices && bits.ReadBit())
                return true;   // a dependent slice segment carries no type of its own
            bits.ReadUE();
        }
        // These reserved bits stand right before the slice type, so a wrong count would shift the
        // reading of it.
        bits.SkipBits(extraSliceHeaderBits);
        const uint32_t slice = bits.ReadUE();
        if (bits.overrun)
            return true;
        // HEVC numbers its slices differently from H.264: here 0 is B and 1 is P.
        result = slice == 2 ? Mp4PictureI : slice == 1 ? Mp4PictureP : slice == 0 ? Mp4PictureB : Mp4PictureUnknown;
        return true;
    });
    return result;
}

// Walks the arrays behind the 23 fixed bytes; each has a type byte, a 16-bit count and units with
// 16-bit sizes. The outputs are written only for a picture parameter set that reads in full, so
// the caller's values survive a false result.
bool HevcSliceHeaderValues(const BYTE* record, int32_t length, bool* dependentSlices, int32_t* extraBits)
{
    if (!record || length < 23)
        return false;
    bool found = false;
    const int32_t arrays = record[22];
    int32_t at = 23;
    for (int32_t a = 0; a < arrays && at + 3 <= length; ++a) {
        const int32_t count = record[at + 1] << 8 | record[at + 2];
        at += 3;
        for (int32_t u = 0; u < count && at + 2 <= length; ++u) {
            const int32_t size = record[at] << 8 | record[at + 1];
            at += 2;
            // A unit running past the record ends the walk, but values already found still count.
            if (size > length - at)
                return found;
            const BYTE* unit = record + at;
            at += size;
            // The type is taken from the unit's own header, where 34 is a picture parameter set;
            // the array's type byte is not looked at.
            if (size < 3 || ((unit[0] >> 1) & 0x3F) != 34)
                continue;
            CNalBitReader bits;
            bits.Init(unit + 2, size_t(size - 2), true);
            bits.ReadUE();
            bits.ReadUE();
            const bool dependent = bits.ReadBit() != 0;
            bits.ReadBit();
            const int32_t extra = int32_t(bits.ReadBits(3));
            if (bits.overrun)
                continue;
            *dependentSlices = dependent;
            *extraBits = extra;
            found = true;
        }
    }
    return found;
}
