/*
 * Reads and rewrites lists of 5-byte tagged entries that follow a count byte: spreading one over a
 * 256-slot table for lookup by tag, cutting one to whole entries, or refreshing a stored list from
 * a newer one. The number of entries handled is the smaller of the count byte and what the given
 * length can hold, so a short buffer lowers the count and is not read past its end.
 */
#include "avchd/AvcMetaSample.h"

#include <algorithm>
#include <cstring>

void MetaTagTable::Clear() { std::memset(entries, 0xFF, sizeof entries); }

void MetaTagTable::Fill(const BYTE* list, int32_t length)
{
    Clear();
    if (!list || length < 1)
        return;
    const int32_t count = std::min<int32_t>(list[0], (length - 1) / 5);
    for (int32_t i = 0; i < count; ++i) {
        const BYTE* e = list + 1 + 5 * i;
        std::memcpy(&entries[e[0]], e, 5);
    }
}

int32_t TrimMetaList(BYTE* list, int32_t length)
{
    if (!list || length < 1)
        return 0;
    length = std::min(length, kAvcMetaListMax);
    // With length 12 and a count byte of 3, (12 - 1) / 5 = 2 whole entries fit, so the count byte
    // becomes 2 and 11 is returned.
    const int32_t count = std::min<int32_t>(list[0], (length - 1) / 5);
    list[0] = BYTE(count);
    return 1 + 5 * count;
}

void MergeMetaTags(BYTE* stored, int32_t* storedLength, const BYTE* added, int32_t addedLength)
{
    if (!added || addedLength < 1)
        return;
    const int32_t storedCount = *storedLength >= 1 ? std::min<int32_t>(stored[0], (*storedLength - 1) / 5) : 0;
    if (storedCount == 0) {
        const int32_t n = std::min(addedLength, kAvcMetaListMax);
        std::memcpy(stored, added, size_t(n));
        *storedLength = TrimMetaList(stored, n);
        return;
    }
    const int32_t addedCount = std::min<int32_t>(added[0], (addedLength - 1) / 5);
    for (int32_t i = 0; i < addedCount; ++i) {
        const BYTE* e = added + 1 + 5 * i;
        for (int32_t k = 0; k < storedCount; ++k) {
            BYTE* s = stored + 1 + 5 * k;
            if (s[0] == e[0]) {
                std::memcpy(s, e, 5);
                break;
            }
        }
    }
}
