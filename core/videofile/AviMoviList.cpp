/*
 * Walks the chunks of an AVI file's 'movi' lists and judges whether legacy index entries can be
 * real. Set records the list, and Walk needs it first. Walk alternates between WalkList, which
 * reports one list's chunks, and NextExtensionList, which finds the following list; both advance a
 * shared position by reference.
 */
#include "core/videofile/AviMoviList.h"

#include <algorithm>
#include <cstring>

namespace {

// Top-level chunks passed over between one 'movi' list and the next (an index, padding, the
// headers of an extension chunk).
constexpr int kChunksBetweenLists = 64;

uint32_t Le32(const BYTE* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
bool Is(const BYTE* p, const char* fourcc) { return std::memcmp(p, fourcc, 4) == 0; }
// Chunks are padded to even length, so 5 takes 6 bytes; widening first keeps the largest size from
// wrapping to 0.
int64_t Even(uint32_t size) { return int64_t(size) + (size & 1); }

} // namespace

bool AviChunkIdPrintable(const BYTE* id)
{
    for (int i = 0; i < 4; ++i)
        if (id[i] < 0x20 || id[i] > 0x7E)
            return false;
    return true;
}

void AviMoviList::Set(int64_t position, uint32_t size)
{
    m_position = position;
    m_size = size;
}

int64_t AviMoviList::ListEnd(int64_t position, uint32_t size) const
{
    // A writer that never finished leaves the size it started with (0): the list runs to the end.
    if (size < 4)
        return m_fileSize;
    return std::min(position + 8 + int64_t(size), m_fileSize);
}

bool AviMoviList::EntryPossible(const BYTE* entry) const
{
    // The top bit of the size is masked off, so it cannot make an entry look too large.
    if (!AviChunkIdPrintable(entry) || int64_t(Le32(entry + 12) & 0x7FFFFFFF) > m_fileSize)
        return false;
    const int64_t offset = Le32(entry + 8);
    if (!Found())
        return offset < m_fileSize;
    const int64_t end = ListEnd(m_position, m_size);
    // Writers count offsets either from the file's start or from the 'movi' word, which stands 8
    // bytes into the list.
    return (offset >= m_position && offset < end) || m_position + 8 + offset < end;
}

bool AviMoviList::Walk(const std::function<void(const AviChunk&)>& chunk, int64_t* end) const
{
    if (!Found())
        return false;
    int64_t position = m_position + 12;
    int64_t listEnd = ListEnd(m_position, m_size);
    while (WalkList(position, listEnd, chunk)) {
        int64_t next = listEnd;
        listEnd = NextExtensionList(next);
        if (!listEnd)
            break;
        // Moved only once a further list is found; otherwise *end stays where the last chunks
        // ended, not where the search gave up.
        position = next;
    }
    if (end)
        *end = position;
    return true;
}

bool AviMoviList::WalkList(int64_t& position, int64_t end, const std::function<void(const AviChunk&)>& chunk) const
{
    while (position + 8 <= end) {
        BYTE h[12];
        if (!m_read(position, h, 8) || !AviChunkIdPrintable(h))
            return false;
        const uint32_t size = Le32(h + 4);
        if (Is(h, "LIST")) {
            if (!m_read(position + 8, h + 8, 4))
                return false;
            // The chunks of a 'rec ' list are walked as if they stood in the 'movi' list.
            position += Is(h + 8, "rec ") ? 12 : 8 + Even(size);
            continue;
        }
        const int64_t data = position + 8;
        // Checked against the file, not the list, whose stated size may be too small.
        if (data + int64_t(size) > m_fileSize)
            return false;
        chunk(AviChunk{Le32(h), data, size});
        position = data + Even(size);
    }
    return true;
}

int64_t AviMoviList::NextExtensionList(int64_t& position) const
{
    for (int n = 0; n < kChunksBetweenLists && position + 12 <= m_fileSize; ++n) {
        BYTE h[12];
        if (!m_read(position, h, sizeof h) || !AviChunkIdPrintable(h))
            return 0;
        const uint32_t size = Le32(h + 4);
        if (Is(h, "RIFF") && Is(h + 8, "AVIX")) {
            // Steps inside the RIFF chunk, since its 'movi' list is nested there.
            position += 12;
            continue;
        }
        if (Is(h, "LIST") && Is(h + 8, "movi")) {
            const int64_t end = ListEnd(position, size);
            position += 12;
            return end;
        }
        position += 8 + Even(size);
    }
    return 0;
}
