/*
 * Patches a finished DV AVI in place and then dates it. Both functions return nothing and give up
 * silently when the file cannot be opened or read, so a caller cannot tell whether the change was
 * made. WriteOutputFileInfo should run before SetOutputFileTime, because a later write would move
 * the last-write time again.
 */
#include "capture/split/SplitFileFinish.h"

#include "capture/split/ReelName.h"
#include "core/base/FileHelpers.h"
#include "core/videofile/VideoFile.h"
#include "win32/Kernel.h"

#include <cstring>

namespace {

constexpr int64_t kStreamFormatOffset = 164;

bool ReadAt(HANDLE file, int64_t offset, BYTE* buffer, DWORD size)
{
    LARGE_INTEGER at;
    at.QuadPart = offset;
    DWORD got = 0;
    // A short read counts as failure, so the caller never compares a partly filled buffer.
    return SetFilePointerEx(file, at, nullptr, FILE_BEGIN) && ReadFile(file, buffer, size, &got, nullptr) && got == size;
}

bool WriteAt(HANDLE file, int64_t offset, const BYTE* buffer, DWORD size)
{
    LARGE_INTEGER at;
    at.QuadPart = offset;
    DWORD put = 0;
    return SetFilePointerEx(file, at, nullptr, FILE_BEGIN) && WriteFile(file, buffer, size, &put, nullptr) &&
           put == size;
}

} // namespace

void WriteOutputFileInfo(const char* path, const BYTE* dvInfo, const std::string& timecode,
                         const std::string& reelName)
{
    CVideoFile file;
    int32_t type = 0;
    if (!file.Open(path, true, nullptr, &type))
        return;
    if (type != VideoFileDvAvi1 && type != VideoFileDvAvi2)
        return;
    if (type == VideoFileDvAvi1 && dvInfo) {
        // The format is overwritten only where a "strf" chunk of exactly 32 bytes (little-endian
        // 32, 0, 0, 0) stands, matching dvInfo's length; otherwise this step is skipped and the
        // Tdat step still runs.
        BYTE head[8];
        if (ReadAt(file.GetFileHandle(), kStreamFormatOffset, head, sizeof head) && std::memcmp(head, "strf", 4) == 0 &&
            head[4] == 32 && head[5] == 0 && head[6] == 0 && head[7] == 0)
            WriteAt(file.GetFileHandle(), kStreamFormatOffset + 8, dvInfo, 32);
    }
    file.WriteTdatChunk(timecode, CReelName::ForField(reelName));
}

void SetOutputFileTime(const char* path, int yearPivot)
{
    int32_t year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    {
        // The inner block ends the reader's life before the time is set on the same path.
        CVideoFile file;
        if (!file.Open(path, false))
            return;
        file.SetCenturyPivot(yearPivot);
        if (!file.ReadFirstFrameMetadata(&year, &month, &day, &hour, &minute, &second, nullptr))
            return;
    }
    SetFileWriteTimeLocal(path, year, month, day, hour, minute, second);
}
