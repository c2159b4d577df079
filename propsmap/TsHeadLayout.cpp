/*
 * Reads a fixed-size head from the file's start and lets ProbeTsPacketLayout find the packet
 * layout in it.
 */
#include "propsmap/TsHeadLayout.h"

#include "core/base/FileHelpers.h"
#include "win32/Kernel.h"

#include <vector>

namespace {
// 256 packets of 188 bytes; a shorter file is refused.
constexpr DWORD kHeadBytes = 0xBC00;
}

bool ReadTsHeadLayout(HANDLE file, TsPacketLayout* layout)
{
    if (!file || file == INVALID_HANDLE_VALUE || SeekFile(file, FILE_BEGIN, 0, 0) < 0)
        return false;
    std::vector<BYTE> head(kHeadBytes);
    const DWORD got = ReadFileBytes(file, head.data(), kHeadBytes);
    if (LastReadFailed || got < kHeadBytes)
        return false;
    return ProbeTsPacketLayout(head.data(), head.size(), layout);
}
