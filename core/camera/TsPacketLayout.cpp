#include "core/camera/TsPacketLayout.h"

namespace {

bool SyncsAt(const BYTE* d, size_t size, size_t first, size_t stride, int count)
{
    for (int k = 0; k < count; ++k) {
        const size_t at = first + size_t(k) * stride;
        if (at >= size || d[at] != 0x47)
            return false;
    }
    return true;
}

} // namespace

bool ProbeTsPacketLayout(const BYTE* d, size_t size, TsPacketLayout* layout, int32_t longestPacket)
{
    *layout = TsPacketLayout{};
    if (SyncsAt(d, size, 0, 188, 4))
        return true;
    if (SyncsAt(d, size, 4, 192, 4)) {
        layout->packetSize = 192;
        layout->headerSkip = 4;
        return true;
    }
    for (size_t s = 0; s < 188 && s < size; ++s) {
        if (d[s] != 0x47)
            continue;
        for (size_t n = 188; n <= size_t(longestPacket); ++n) {
            if (!SyncsAt(d, size, s + n, n, 10))
                continue;
            const int64_t skip = int64_t(n) - 188;
            layout->packetSize = int32_t(n);
            layout->headerSkip = int32_t(skip);
            // A sync byte nearer the start than the prefix is long belongs to a packet whose
            // prefix is cut off: the first whole packet is the next one.
            layout->leadingOffset = int64_t(s) >= skip ? int64_t(s) - skip : int64_t(s) + int64_t(n) - skip;
            return true;
        }
    }
    return false;
}
