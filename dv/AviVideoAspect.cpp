/*
 * Edits a header block that is already in memory: chunks are found by walking the RIFF structure,
 * not by fixed positions in the file. One recursive walk hands each chunk of the stream lists to a
 * callback, and the two public functions differ in the callback they supply. Both first check for
 * the RIFF and "AVI " marks, overwrite four bytes in place without moving or resizing a chunk, and
 * count what they wrote. Storing the block back in the file is left to the caller.
 */
#include "dv/AviVideoAspect.h"

#include <cstring>

namespace {

constexpr size_t kVprpAspectOffset = 20;   // within the chunk's data: after five values
constexpr size_t kDvInfoVauxControlOffset = 20;
constexpr size_t kDvInfoSize = 32;
constexpr size_t kStrhTypeSize = 4;

uint32_t Le32(const BYTE* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

void PutLe32(BYTE* p, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = BYTE(v >> (8 * i));
}

// Calls visit(id, data, size, streamType) for each chunk of the stream lists inside the header list
// that lies whole within the block; streamType is the fccType of the list's "strh" seen before it.
template <class Visit>
void WalkStreamChunks(BYTE* data, size_t begin, size_t end, int depth, const BYTE* streamType, Visit& visit)
{
    size_t at = begin;
    while (at + 8 <= end) {
        const BYTE* id = data + at;
        // Held in 64 bits so that a size field near 4 GB cannot wrap the sum below. A chunk that
        // runs past the end stops the walk at its level.
        const uint64_t size = Le32(data + at + 4);
        if (at + 8 + size > end)
            break;
        BYTE* body = data + at + 8;
        // Each list entered adds one to depth, so the visitor gets chunks two lists down. The 12
        // skips the list's id, size and type.
        if (std::memcmp(id, "LIST", 4) == 0 && size >= 4 && depth < 2 &&
            (std::memcmp(body, "hdrl", 4) == 0 || std::memcmp(body, "strl", 4) == 0)) {
            WalkStreamChunks(data, at + 12, at + 8 + size_t(size), depth + 1, nullptr, visit);
        } else if (depth == 2) {
            if (std::memcmp(id, "strh", 4) == 0 && size >= kStrhTypeSize)
                streamType = body;
            visit(id, body, size_t(size), streamType);
        }
        // Data is padded to an even length that size does not count: 5 bytes of data advance 8 + 5
        // + 1 = 14.
        at += 8 + size_t(size) + (size & 1);
    }
}

bool IsAviHeader(const BYTE* header, size_t size)
{
    return header && size >= 12 && std::memcmp(header, "RIFF", 4) == 0 && std::memcmp(header + 8, "AVI ", 4) == 0;
}

} // namespace

int SetAviVideoAspect(BYTE* header, size_t size, uint16_t x, uint16_t y)
{
    if (!IsAviHeader(header, size))
        return 0;
    int changed = 0;
    auto visit = [&](const BYTE* id, BYTE* body, size_t length, const BYTE*) {
        if (std::memcmp(id, "vprp", 4) == 0 && length >= kVprpAspectOffset + 4) {
            // 16:9 becomes 0x00100009, stored as the bytes 09 00 10 00.
            PutLe32(body + kVprpAspectOffset, uint32_t(x) << 16 | y);
            ++changed;
        }
    };
    WalkStreamChunks(header, 12, size, 0, nullptr, visit);
    return changed;
}

int RewriteAviDvInfoVauxControl(BYTE* header, size_t size, const std::function<void(BYTE* pack)>& rewrite)
{
    if (!IsAviHeader(header, size))
        return 0;
    int changed = 0;
    auto visit = [&](const BYTE* id, BYTE* body, size_t length, const BYTE* streamType) {
        if (std::memcmp(id, "strf", 4) != 0 || length < kDvInfoSize || !streamType ||
            std::memcmp(streamType, "iavs", 4) != 0)
            return;
        BYTE* word = body + kDvInfoVauxControlOffset;
        if (Le32(word) == 0xFFFFFFFF)
            return;
        BYTE pack[5] = {0x61, word[0], word[1], word[2], word[3]};
        rewrite(pack);
        // The four data bytes go back; a change of pack[0] is dropped.
        std::memcpy(word, pack + 1, 4);
        ++changed;
    };
    WalkStreamChunks(header, 12, size, 0, nullptr, visit);
    return changed;
}
