#include "dv/AviVideoAspect.h"

#include <cstring>

namespace {

constexpr size_t kVprpAspectOffset = 8 + 20;  // within the chunk: its header, then five values

uint32_t VprpLe32(const BYTE* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

int WalkForVprp(BYTE* data, size_t begin, size_t end, uint32_t aspect, int depth)
{
    int changed = 0;
    size_t at = begin;
    while (at + 8 <= end) {
        const BYTE* id = data + at;
        const uint64_t size = VprpLe32(data + at + 4);
        const uint64_t next = at + 8 + size + (size & 1);
        if (at + 8 + size > end)
            break;
        if (std::memcmp(id, "LIST", 4) == 0 && size >= 4 && depth < 2 &&
            (std::memcmp(id + 8, "hdrl", 4) == 0 || std::memcmp(id + 8, "strl", 4) == 0)) {
            changed += WalkForVprp(data, at + 12, at + 8 + size_t(size), aspect, depth + 1);
        } else if (std::memcmp(id, "vprp", 4) == 0 && depth == 2 && size + 8 >= kVprpAspectOffset + 4) {
            BYTE* p = data + at + kVprpAspectOffset;
            p[0] = BYTE(aspect);
            p[1] = BYTE(aspect >> 8);
            p[2] = BYTE(aspect >> 16);
            p[3] = BYTE(aspect >> 24);
            ++changed;
        }
        at = size_t(next);
    }
    return changed;
}

} // namespace

int SetAviVideoAspect(BYTE* header, size_t size, uint16_t x, uint16_t y)
{
    if (!header || size < 12 || std::memcmp(header, "RIFF", 4) != 0 || std::memcmp(header + 8, "AVI ", 4) != 0)
        return 0;
    return WalkForVprp(header, 12, size, uint32_t(x) << 16 | y, 0);
}
