/*
 * Decodes single GPMF items and the GPS time text they may carry. A walker follows each item's
 * next offset, which is set only after the item is known to fit.
 */
#include "core/camera/GpmfPayload.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

bool GpmfItemAt(const BYTE* b, int64_t at, int64_t end, GpmfItem* item)
{
    if (at < 0 || at + 8 > end)
        return false;
    item->at = at;
    item->key = ReadBE32(b + at);
    item->type = b[at + 4];
    item->elementSize = b[at + 5];
    item->repeat = ReadBE16(b + at + 6);
    item->length = int64_t(item->elementSize) * item->repeat;
    // Data is padded to four bytes: a length of 5 occupies 8, so next lies 16 bytes after the key.
    const int64_t padded = (item->length + 3) & ~int64_t{3};
    if (padded > end - (at + 8))
        return false;
    item->next = at + 8 + padded;
    return true;
}

bool ReadGpsu(const BYTE* b, const GpmfItem& gpsu, int32_t* year, int32_t* month, int32_t* day, int32_t* hour,
              int32_t* minute, double* seconds)
{
    // The item's text has no terminator of its own, so at most 63 bytes are copied and closed with
    // a zero for sscanf.
    char text[64];
    const size_t n = size_t(std::min<int64_t>(gpsu.length, sizeof text - 1));
    std::memcpy(text, b + gpsu.Data(), n);
    text[n] = 0;
    int y, mo, d, h, mi;
    double s;
    // Seconds beyond a minute are no time of a fix (and could not be counted in).
    if (std::sscanf(text, "%2d%2d%2d%2d%2d%lf", &y, &mo, &d, &h, &mi, &s) != 6 || !(s >= 0 && s < 61))
        return false;
    *year = y + 2000;
    *month = mo;
    *day = d;
    *hour = h;
    *minute = mi;
    *seconds = s;
    return true;
}
