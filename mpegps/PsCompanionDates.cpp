#include "mpegps/PsCompanionDates.h"

#include "core/base/FileHelpers.h"
#include "win32/Kernel.h"

#include <cctype>
#include <cstring>
#include <strings.h>

namespace {

std::string WithExtension(const char* source, const char* extension)
{
    std::string path = source;
    const char* dot = std::strrchr(source, '.');
    const char* slash = std::strrchr(source, '/');
    if (dot && (!slash || dot > slash))
        path.resize(size_t(dot - source));
    return path + extension;
}

bool ReadFileTimes(const char* source, FILETIME* creation, FILETIME* lastWrite)
{
    HANDLE file = OpenReadFile(source);
    if (!file)
        return false;
    const BOOL ok = GetFileTime(file, creation, nullptr, lastWrite);
    CloseHandle(file);
    return ok != FALSE;
}

} // namespace

std::string PsCompanionPath(const char* source, const char* extension)
{
    const std::string path = WithExtension(source, extension);
    if (FileExists(path.c_str()))
        return path;
    std::string other = extension;
    for (char& c : other)
        c = char(std::isupper(static_cast<unsigned char>(c)) ? std::tolower(c) : std::toupper(c));
    const std::string alternative = WithExtension(source, other.c_str());
    return FileExists(alternative.c_str()) ? alternative : path;
}

bool ParseMoiDateHeader(const BYTE* data, size_t size, SYSTEMTIME* time)
{
    using namespace MoiDateHeader;
    if (size < size_t(Size) || data[Magic] != 'V' || data[Magic + 1] != '6')
        return false;
    const int year = (data[Year] << 8) | data[Year + 1];
    const int month = data[Month], day = data[Day], hour = data[Hour], minute = data[Minute];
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
    if (!extension || strcasecmp(extension, "mod") != 0)
        return false;
    const std::string path = PsCompanionPath(source, ".MOI");
    HANDLE file = OpenReadFile(path.c_str());
    if (!file)
        return false;
    BYTE header[MoiDateHeader::Size];
    const DWORD got = ReadFileBytes(file, header, sizeof header);
    CloseHandle(file);
    SYSTEMTIME time;
    return got == sizeof header && ParseMoiDateHeader(header, got, &time) && SystemTimeToFileTime(&time, date);
}

bool ReadThmDate(const char* source, FILETIME* date, JpegExifValues* values)
{
    const std::string path = PsCompanionPath(source, ".THM");
    CJpegExifReader reader;
    JpegExifValues read;
    const bool ok = reader.ReadFile(path.c_str(), &read) == 1;
    reader.FreeSections();
    if (!ok)
        return false;
    SYSTEMTIME time{};
    time.wYear = WORD(read.year);
    time.wMonth = WORD(read.month);
    time.wDay = WORD(read.day);
    time.wHour = WORD(read.hour);
    time.wMinute = WORD(read.minute);
    time.wSecond = WORD(read.second);
    if (values)
        *values = read;
    return SystemTimeToFileTime(&time, date) != FALSE;
}

bool ReadFileCreationTime(const char* source, FILETIME* date) { return ReadFileTimes(source, date, nullptr); }

bool ReadFileLastWriteTime(const char* source, FILETIME* date) { return ReadFileTimes(source, nullptr, date); }
