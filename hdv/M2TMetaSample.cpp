/*
 * Walks the records of a camera-pack payload by their lengths, and reads or rewrites the 33-bit
 * DTS key inside a record so found; the two key functions check no bounds themselves.
 */
#include "hdv/M2TMetaSample.h"

int32_t FindHdvRecord(const BYTE* payload, int32_t length, BYTE tag, int32_t need)
{
    if (!payload)
        return -1;
    for (int32_t at = 0; at < length;) {
        const BYTE t = payload[at];
        int32_t size = 5;
        if (t >= 0x40) {
            if (at + 1 >= length)
                return -1;
            size = payload[at + 1];
            // A length of 0 would keep the walk on the same record for good.
            if (size == 0)
                return -1;
        }
        if (size > length - at)
            return -1;
        // A record too short for what is read of it is passed over.
        if (t == tag && size >= need)
            return at;
        at += size;
    }
    return -1;
}

int64_t HdvRecordDtsKey(const BYTE* r)
{
    using namespace HdvRecord44;
    return int64_t(r[DtsKey]) | int64_t(r[DtsKey + 1]) << 8 | int64_t(r[DtsKey + 2]) << 16 |
           int64_t(r[DtsKey + 3]) << 24 | int64_t(r[DtsKeyHigh] & 1) << 32;
}

void SetHdvRecordDtsKey(BYTE* r, int64_t key)
{
    using namespace HdvRecord44;
    // Wraps a corrected key into 33 bits, so -1 is stored as 0x1FFFFFFFF.
    const uint64_t k = uint64_t(key) & ((uint64_t(1) << 33) - 1);
    for (int i = 0; i < 4; ++i)
        r[DtsKey + i] = BYTE(k >> (8 * i));
    r[DtsKeyHigh] = BYTE((r[DtsKeyHigh] & 0xFE) | (k >> 32 & 1));
}
