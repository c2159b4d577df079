/*
 * Reads one block at a file position, telling a failed seek from a failed read.
 */
#include "propsmap/ProbeBlockRead.h"

#include "core/base/FileHelpers.h"
#include "win32/Kernel.h"

int32_t ReadProbeBlock(HANDLE file, int64_t position, BYTE* buffer, DWORD count, DWORD* got)
{
    // The position is split into halves: 0x100000010 goes in as low 0x10 and high 1.
    if (SeekFile(file, FILE_BEGIN, LONG(uint32_t(position)), LONG(uint32_t(uint64_t(position) >> 32))) < 0)
        return ProbeBlockSeekFailed;
    *got = ReadFileBytes(file, buffer, count);
    return LastReadFailed ? ProbeBlockReadFailed : ProbeBlockRead;
}
