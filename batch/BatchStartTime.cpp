/*
 * Finds when a recording was made from one source, chosen by the date option and the file type:
 * the file's own times, the first DV frame, the family's stream probe or the metadata exporter.
 * Both public functions go through RecordedStart for that choice. One then applies the user's
 * correction to the broken-down time, while the other packs the uncorrected time into 64 bits. A
 * source without a usable date returns false, and no second source is tried after it.
 */
#include "batch/BatchStartTime.h"

#include "app/common/ExportSettingsHandOver.h"
#include "core/base/DateAdjust.h"
#include "core/camera/AvcDateSource.h"
#include "core/camera/StreamProbe.h"
#include "core/export/MetaExportWorker.h"
#include "core/videofile/VideoFile.h"
#include "families/FamilyTable.h"
#include "win32/Kernel.h"

#include <memory>

namespace {

constexpr int32_t kEmbedded = 2, kCreation = 7, kLastWrite = 8;

// The range tests come before the casts to WORD, because a negative month or day would turn into a
// large positive number there. On false the caller's time is left untouched.
bool FromFields(int32_t year, int32_t month, int32_t day, int32_t hour, int32_t minute, int32_t second, SYSTEMTIME* t)
{
    if (year < 1 || month < 1 || month > 12 || day < 1 || day > 31)
        return false;
    *t = SYSTEMTIME{};
    t->wYear = static_cast<WORD>(year);
    t->wMonth = static_cast<WORD>(month);
    t->wDay = static_cast<WORD>(day);
    t->wHour = static_cast<WORD>(hour);
    t->wMinute = static_cast<WORD>(minute);
    t->wSecond = static_cast<WORD>(second);
    return true;
}

bool FromFileTime(int64_t value, SYSTEMTIME* t)
{
    // Zero or less counts as no date and is not shown as a day in 1601, where FILETIME starts.
    if (value <= 0)
        return false;
    FILETIME ft;
    ft.dwLowDateTime = DWORD(uint64_t(value));
    ft.dwHighDateTime = DWORD(uint64_t(value) >> 32);
    return FileTimeToSystemTime(&ft, t) != FALSE;
}

// The creation or last-write time of the file, on the local clock.
bool FromFileTimes(const std::string& path, bool creation, SYSTEMTIME* t)
{
    int64_t utc = 0;
    if (!(creation ? ReadClipCreationTime(path.c_str(), &utc) : ReadClipLastWriteTime(path.c_str(), &utc)))
        return false;
    FILETIME u, local;
    u.dwLowDateTime = DWORD(uint64_t(utc));
    u.dwHighDateTime = DWORD(uint64_t(utc) >> 32);
    // FileTimeToSystemTime does not change the time zone, so the shift to local time has to come
    // first.
    return FileTimeToLocalFileTime(&u, &local) && FileTimeToSystemTime(&local, t);
}

template <class Probe>
bool FromStream(const std::string& path, Probe probe, int32_t centuryThreshold, SYSTEMTIME* t)
{
    // Sharing for writing lets the open succeed while another program still has the recording open
    // for writing.
    HANDLE file = CreateFile(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    ProbeDateTime d;
    const bool found = probe(file, &d) == ProbeFound;
    CloseHandle(file);
    if (!found || d.year < 0)
        return false;
    int32_t year = d.year;
    // HDV cameras store two digits.
    if (centuryThreshold >= 0) {
        // With a threshold of 80, a year of 11 becomes 2011 and 95 becomes 1995. A negative
        // threshold skips this and keeps the year as the probe gave it.
        const int32_t twoDigits = ((year % 100) + 100) % 100;
        year = twoDigits < centuryThreshold ? 2000 + twoDigits : 1900 + twoDigits;
    }
    return FromFields(year, d.month, d.day, d.hour, d.minute, d.second, t);
}

bool FromDvFrames(const std::string& path, SYSTEMTIME* t)
{
    CVideoFile file;
    if (!file.Open(path.c_str(), false))
        return false;
    int32_t year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    BYTE zone = 0;
    return file.ReadFirstFrameMetadata(&year, &month, &day, &hour, &minute, &second, &zone) &&
           FromFields(year, month, day, hour, minute, second, t);
}

// The date base the type's exporter resolves from the option (playlist, companion files, the
// container's own date or the file's times). A source that resolves to the camera's own date is read
// from the stream by the family's probe.
bool FromExporter(const std::string& path, int32_t type, const MetaExportSettings& settings,
                  const FamilyDescription& family, SYSTEMTIME* t)
{
    const std::unique_ptr<CMetaExportWorker> exporter = CreateMetaExporter(type);
    // The settings must be in place before Open. The dateSource tested below is the exporter's own
    // and may differ from the one passed in.
    static_cast<MetaExportSettings&>(*exporter) = settings;
    if (!exporter->Open(path.c_str()) || exporter->dateSource == 1)
        return false;
    if (exporter->dateSource == kEmbedded)
        return family.probeStart && FromStream(path, family.probeStart, -1, t);
    return FromFileTime(exporter->BaseTime(), t);
}

bool RecordedStart(const std::string& path, int32_t type, const MetaExportSettings& s, int32_t centuryThreshold,
                   SYSTEMTIME* start)
{
    // The order of the tests decides the source: the two file-time modes win for every type, then
    // DV frames, and only then the family's own way.
    const int32_t mode = s.dateSource;
    if (mode == kCreation || mode == kLastWrite)
        return FromFileTimes(path, mode == kCreation, start);
    if (FileTypeCan(type, kCanDvFrames))
        return FromDvFrames(path, start);
    const FamilyDescription* family = FindFamily(type);
    if (!family)
        return false;
    if (family->startFrom == RecordingStartFrom::Stream)
        return family->probeStart && FromStream(path, family->probeStart, centuryThreshold, start);
    return FromExporter(path, type, s, *family, start);
}

} // namespace

bool RecordingStartTime(const std::string& path, int32_t type, const COptionValues& options, SYSTEMTIME* start)
{
    const MetaExportSettings s = MetaExportSettingsFromOptions(options, MetaExportKind::Table, type);
    if (!RecordedStart(path, type, s, options.CentThresh, start))
        return false;
    // Only a start that was found gets here, so the correction is never applied to an unset time.
    if (s.adjust.enable)
        AdjustSystemTime(*start, s.adjust.years, s.adjust.months, s.adjust.days, s.adjust.hours, s.adjust.minutes,
                         s.adjust.seconds);
    return true;
}

int64_t RecordingStartFileTime(const std::string& path, int32_t type, const COptionValues& options)
{
    const MetaExportSettings s = MetaExportSettingsFromOptions(options, MetaExportKind::Table, type);
    SYSTEMTIME start{};
    FILETIME value{};
    // SystemTimeToFileTime converts no time zone, so the value still stands for the local clock.
    // It refuses impossible dates such as 31 April, which then give 0 as well.
    if (!RecordedStart(path, type, s, options.CentThresh, &start) || !SystemTimeToFileTime(&start, &value))
        return 0;
    return int64_t((uint64_t(value.dwHighDateTime) << 32) | value.dwLowDateTime);
}
