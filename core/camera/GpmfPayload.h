#pragma once
// GoPro's GPMF metadata ("gpmd" samples): nested key-length-value items, the streams with a GPS time
// ("GPSU") and the scaled GPS5 entries after it.

#include "core/base/ByteOrder.h"
#include "win32/WinTypes.h"

#include <cstdint>

struct GpmfItem {
    int64_t at = 0;       // offset of the key
    uint32_t key = 0;
    BYTE type = 0;
    int32_t elementSize = 0;
    int32_t repeat = 0;
    int64_t length = 0;   // element size × repeat
    int64_t next = 0;     // offset after the padded data
    int64_t Data() const { return at + 8; }
};

// The item at offset 'at' of [.., end); false when its header or padded data runs past end.
bool GpmfItemAt(const BYTE* b, int64_t at, int64_t end, GpmfItem* item);

constexpr uint32_t kGpmfDevc = BigEndianFourCC("DEVC");
constexpr uint32_t kGpmfStrm = BigEndianFourCC("STRM");
constexpr uint32_t kGpmfGpsu = BigEndianFourCC("GPSU");
constexpr uint32_t kGpmfScal = BigEndianFourCC("SCAL");
constexpr uint32_t kGpmfGps5 = BigEndianFourCC("GPS5");

// Calls found(strm, gpsuItem) for each stream with a GPS time, until it returns true. False when the
// sample is no GPMF device block or an item runs past the data.
template <class Found>
bool WalkGpmf(const BYTE* b, int64_t size, Found found)
{
    GpmfItem devc;
    if (!GpmfItemAt(b, 0, size, &devc) || devc.key != kGpmfDevc)
        return false;
    const int64_t end = devc.next;
    for (int64_t at = 8; at < end;) {
        GpmfItem item;
        if (!GpmfItemAt(b, at, end, &item))
            return false;
        if ((item.key >> 16) == ((uint32_t('G') << 8) | 'P'))
            return false;
        if (item.key == kGpmfStrm) {
            for (int64_t in = item.Data(); in < item.next;) {
                GpmfItem inner;
                if (!GpmfItemAt(b, in, item.next, &inner))
                    break;
                if (inner.key == kGpmfGpsu && inner.length > 15) {
                    if (found(item, inner))
                        return true;
                    break;
                }
                in = inner.next;
            }
        }
        at = item.next;
    }
    return false;
}

// The date and time of a GPSU item ("yymmddhhmmss.sss"); false when it is none.
bool ReadGpsu(const BYTE* b, const GpmfItem& gpsu, int32_t* year, int32_t* month, int32_t* day, int32_t* hour,
              int32_t* minute, double* seconds);
