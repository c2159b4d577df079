/*
 * Steps through the NAL units at the head of an access unit and fills in the caller's
 * AvcUnitCamera. The walk ends at the first camera list, at a unit of another kind such as a
 * slice, or at the margin before the end. A structure that already holds a list is left unchanged.
 */
#include "avchd/AvcMdpmWalk.h"

#include "core/camera/H264Parser.h"

namespace {

constexpr int32_t kWalkMargin = 48;   // the leading units are looked for before the last 48 bytes

} // namespace

void WalkAvcUnitCamera(const BYTE* data, int32_t length, AvcUnitCamera* unit)
{
    if (!data || length <= kWalkMargin)
        return;
    int32_t type = unit->pictureType;
    const BYTE* p = data;
    const BYTE* walkEnd = data + (length - kWalkMargin);
    const BYTE* end = data + length;
    while (p < walkEnd && !unit->HasList()) {
        int32_t code = 0;
        if (end - p >= 4 && p[0] == 0 && p[1] == 0 && p[2] == 1)
            code = 3;
        else if (end - p >= 5 && p[0] == 0 && p[1] == 0 && p[2] == 0 && p[3] == 1)
            code = 4;
        if (!code) {
            ++p;
            continue;
        }
        const BYTE* nal = p + code;
        const int nalType = nal[0] & 0x1F;
        if (nalType == 9) {
            if (nal + 1 < end)
                type = nal[1] >> 5;
            if (type == 0 || type == 1)
                unit->referenceDelimiter = true;
            unit->pictureType = type;
            p = nal + 1;
        } else if (nalType == 7 || nalType == 8) {
            p = nal + 1;
        } else if (nalType == 6) {
            const BYTE* next = p;
            BYTE* copy = nullptr;
            int32_t offset = 0, listLength = 0;
            // The search may read up to end, beyond walkEnd, so an SEI that starts before the
            // margin is seen whole. The structure takes ownership of the copy.
            if (FindMdpmSeiPayload(&next, int32_t(end - p), &copy, &offset, &listLength)) {
                unit->sei.reset(copy);
                unit->listOffset = offset;
                unit->listLength = listLength;
                // An empty list ends the walk; later SEI units are not tried.
                if (listLength < 1)
                    break;
            }
            p = next > p ? next : nal + 1;
        } else {
            break;
        }
    }
}
