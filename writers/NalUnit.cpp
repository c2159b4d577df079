/*
 * Splits an H.264 byte stream at its start codes and reads the picture geometry out of a sequence
 * parameter set. FindStartCode gives both the end of one unit and the start of the next, a NALUnit
 * wraps the bytes between without copying them, and ParseSps turns such a unit into an SpsInfo.
 */
#include "writers/NalUnit.h"

#include "core/base/StartCodeScan.h"


namespace Mpeg4MuxNamespace {

bool FindStartCode(const BYTE* data, size_t size, size_t from, StartCode& found)
{
    // A code whose 01 is the last byte has no payload: it is not looked at.
    if (size < 1 || from >= size)
        return false;
    const BYTE* prefix = FindStartCodePrefix(data + from, data + size - 1);
    if (!prefix)
        return false;
    // For 00 00 00 01 65 searched from 0, the prefix is at 1, the zero run starts at 0 and the
    // payload at 4.
    size_t zero = size_t(prefix - data);
    while (zero > from && data[zero - 1] == 0)
        --zero;
    found.zeroRunStart = zero;
    found.payload = size_t(prefix - data) + 3;
    return true;
}

NALUnit::NALUnit(const BYTE* payload, size_t size) : m_payload(payload), m_size(payload ? size : 0)
{
    m_reader.Init(m_payload, m_size, true);
}

bool ParseSps(const NALUnit& unit, SpsInfo& info)
{
    info = SpsInfo{};
    if (unit.Type() != 7)
        return false;
    AvcSpsInfo sps;
    const bool parsed = ParseAvcSpsInfo(unit.Payload() + 1, unit.Size() - 1, true, sps);
    info.profile = sps.profile;
    info.constraintFlags = sps.constraintFlags;
    info.level = sps.level;
    if (!parsed)
        return false;
    info.frameNumBits = sps.frameNumBits;
    info.frameMbsOnly = sps.frameMbsOnly;
    const int32_t codedHeight = sps.frameMbsOnly ? sps.height : sps.height / 2;
    if (sps.width > 2000 || codedHeight > 2000)
        return false;
    // Crop offsets count in two-pixel units (4:2:0), doubled again per field.
    const int64_t fieldFactor = sps.frameMbsOnly ? 1 : 2;
    // A frame-coded height of 1088 with cropBottom 4 gives bottom = 8 and a lower edge of 1080;
    // with field coding, cropBottom 2 gives the same. The sums are 64-bit so that large offsets
    // cannot overflow before the check.
    const int64_t left = int64_t(sps.cropLeft) * 2, right = int64_t(sps.cropRight) * 2;
    const int64_t top = int64_t(sps.cropTop) * 2 * fieldFactor, bottom = int64_t(sps.cropBottom) * 2 * fieldFactor;
    if (left + right > sps.width || top + bottom > sps.height)
        return false;
    info.width = sps.width;
    info.height = sps.height;
    info.cropLeft = int32_t(left);
    info.cropRight = int32_t(sps.width - right);
    info.cropTop = int32_t(top);
    info.cropBottom = int32_t(sps.height - bottom);
    return true;
}

} // namespace Mpeg4MuxNamespace
