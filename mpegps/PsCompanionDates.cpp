/*
 * Gets a recording date from the MOI file beside a MOD source. ReadMoiDate finds and reads the
 * companion, and ParseMoiDateHeader checks its head and fills a SYSTEMTIME.
 */
#include "mpegps/PsCompanionDates.h"

#include "core/base/FileHelpers.h"
#include "win32/Kernel.h"

#include <cstring>
#include <strings.h>

bool ParseMoiDateHeader(const BYTE* data, size_t size, SYSTEMTIME* time)
{
    using namespace MoiDateHeader;
    if (size < size_t(Size) || data[Magic] != 'V' || data[Magic + 1] != '6')
        return false;
    const int year = (data[Year] << 8) | data[Year + 1];
    const int month = data[Month], day = data[Day], hour = data[Hour], minute = data[Minute];
    // The field counts milliseconds within the minute: bytes AB E0 are 44000, so second 44. Two
    // bytes reach 65535, or second 65, hence the check against 59 below.
    const int second = ((data[Milliseconds] << 8) | data[Milliseconds + 1]) / 1000;
    if (year < 1990 || year > 2999 || month > 12 || day > 31 || hour > 23 || minute > 59 || second > 59)
        return false;
    *time = SYSTEMTIME{};
    time->wYear = WORD(year);
    time->wMonth = WORD(month);
    time->wDay = WORD(day);
    time->wHour = WORD(hour);
    time->wMinute = WORD(minute);
    time->wSecond = WORD(second);
    return true;
}

bool ReadMoiDate(const char* source, FILETIME* date)
{
    const char* extension = GetFileExtension(source);
    // The comparison ignores case, and other extensions return before any file is opened.
    if (!extension || strcasecmp(extension, "mod") != 0)
        return false;
    const std::string path = CompanionPath(source, ".MOI");
    HANDLE file = OpenReadFile(path.c_str());
    if (!file)
        return false;
    BYTE header[MoiDateHeader::Size];
    const DWORD got = ReadFileBytes(file, header, sizeof header);
    // Closed before the result is judged, so a short read or a bad header leaves no handle open.
    CloseHandle(file);
    SYSTEMTIME time;
    return got == sizeof header && ParseMoiDateHeader(header, got, &time) && SystemTimeToFileTime(&time, date);
}

