/*
 * Finds files that sit beside a recording and turns their dates into FILETIME values. ReadThmDate
 * goes through CompanionPath to the picture's EXIF fields, while the two file-time readers share
 * ReadFileTimes and pass null for the time they don't need. Failures come back as false.
 */
#include "core/camera/CompanionDates.h"

#include "core/base/FileHelpers.h"
#include "win32/Kernel.h"

#include <cctype>
#include <cstring>

namespace {

std::string WithExtension(const char* source, const char* extension)
{
    std::string path = source;
    const char* dot = std::strrchr(source, '.');
    const char* slash = std::strrchr(source, '/');
    // A dot before the last slash belongs to a folder: "/a.b/clip" keeps its whole path and just
    // gains the extension.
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

std::string CompanionPath(const char* source, const char* extension)
{
    const std::string path = WithExtension(source, extension);
    if (FileExists(path.c_str()))
        return path;
    // Swaps the case of each letter, so ".THM" is retried as ".thm". If neither file exists the
    // first path is returned, and opening it is left to fail.
    std::string other = extension;
    for (char& c : other)
        c = char(std::isupper(static_cast<unsigned char>(c)) ? std::tolower(c) : std::toupper(c));
    const std::string alternative = WithExtension(source, other.c_str());
    return FileExists(alternative.c_str()) ? alternative : path;
}

bool ReadThmDate(const char* source, FILETIME* date, JpegExifValues* values)
{
    const std::string path = CompanionPath(source, ".THM");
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
    // The exposure values are handed over even if the date conversion below then fails.
    if (values)
        *values = read;
    return SystemTimeToFileTime(&time, date) != FALSE;
}

bool ReadFileCreationTime(const char* source, FILETIME* date) { return ReadFileTimes(source, date, nullptr); }

bool ReadFileLastWriteTime(const char* source, FILETIME* date) { return ReadFileTimes(source, nullptr, date); }
