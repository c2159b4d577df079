/*
 * Joins the two FILETIME halves into one 64-bit count, widening the high half before shifting.
 */
#include "core/graph/LayerRunReport.h"

#include "win32/Kernel.h"

int64_t FileTimeOfDate(const SYSTEMTIME& date)
{
    FILETIME ft{};
    if (!SystemTimeToFileTime(&date, &ft))
        return 0;
    return int64_t(uint64_t(ft.dwHighDateTime) << 32 | ft.dwLowDateTime);
}
