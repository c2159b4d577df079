/*
 * Finds the date a clip starts at and turns it into the date of a single frame. The lookup picks a
 * source, such as a playlist or a file time, and returns its date in 100 ns units with the mode
 * that supplied it. That mode must go along to the frame calculation, because playlist dates are
 * already local time while file times are UTC.
 */
#include "core/camera/AvcDateSource.h"

#include "core/base/FileHelpers.h"
#include "core/base/ValueHelpers.h"
#include "core/camera/CompanionDates.h"
#include "core/camera/StreamProbe.h"
#include "win32/Kernel.h"

#include <algorithm>
#include <filesystem>
#include <vector>

namespace {

bool IsPlaylistName(const std::filesystem::path& p)
{
    std::string ext = p.extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return char(std::toupper(c)); });
    return ext == ".MPL";
}

bool SearchFolder(const std::filesystem::path& folder, const char* clipPath, int64_t* date, std::string* playlist)
{
    std::error_code ec;
    std::vector<std::filesystem::path> lists;
    // The error code keeps a missing folder from throwing; it simply yields no playlists.
    for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        if (!it->is_directory(ec) && IsPlaylistName(it->path()))
            lists.push_back(it->path());
    // The file system's order is not stable here; the name order is.
    std::sort(lists.begin(), lists.end());
    for (const auto& list : lists) {
        BYTE flag = 0;
        ProbeDateTime found;
        // The first playlist in name order that has a date for this clip decides; the others are
        // not read.
        if (!ReadPlaylistClipDate(clipPath, list.string().c_str(), &flag, &found))
            continue;
        SYSTEMTIME t{};
        t.wYear = WORD(found.year);
        t.wMonth = WORD(found.month);
        t.wDay = WORD(found.day);
        t.wHour = WORD(found.hour);
        t.wMinute = WORD(found.minute);
        t.wSecond = WORD(found.second);
        FILETIME ft;
        if (!SystemTimeToFileTime(&t, &ft))
            return false;
        *date = FileTimeValue(ft);
        if (playlist) {
            // Resolves the ".." that the sibling folder search puts into the path; if that fails,
            // the path is reported as built.
            std::filesystem::path canonical = std::filesystem::canonical(list, ec);
            *playlist = ec ? list.string() : canonical.string();
        }
        return true;
    }
    return false;
}

} // namespace

bool FindPlaylistDate(const char* clipPath, int64_t* date, std::string* playlist)
{
    if (!clipPath || !date)
        return false;
    // A bare file name has no folder part, so the current folder is searched. The clip's own
    // folder goes before the PLAYLIST folder beside it.
    std::string folder = GetFolderPart(clipPath);
    if (folder.empty())
        folder = ".";
    return SearchFolder(folder, clipPath, date, playlist) ||
           SearchFolder(std::filesystem::path(folder) / ".." / "PLAYLIST", clipPath, date, playlist);
}

bool ReadClipCreationTime(const char* clipPath, int64_t* date)
{
    FILETIME t{};
    if (!clipPath || !date || !ReadFileCreationTime(clipPath, &t))
        return false;
    *date = FileTimeValue(t);
    return true;
}

bool ReadClipLastWriteTime(const char* clipPath, int64_t* date)
{
    FILETIME t{};
    if (!clipPath || !date || !ReadFileLastWriteTime(clipPath, &t))
        return false;
    *date = FileTimeValue(t);
    return true;
}

ClipDateSource LookUpDateSource(const char* clipPath, int32_t requested, bool hasCameraMetadata, int64_t lengthTicks,
                                bool endsAtLastWrite)
{
    ClipDateSource s;
    s.mode = requested;
    switch (requested) {
    case DateSourceEmbedded: s.valid = hasCameraMetadata; break;
    case DateSourcePlaylist: s.valid = FindPlaylistDate(clipPath, &s.date, &s.playlist); break;
    case DateSourceCreation: s.valid = ReadClipCreationTime(clipPath, &s.date); break;
    case DateSourceLastWrite:
        s.valid = ReadClipLastWriteTime(clipPath, &s.date);
        // The write time marks the end of the recording here, so the length is taken off. The 90
        // kHz ticks become 100 ns units: 900000 ticks, 10 seconds, give 100000000.
        if (s.valid && endsAtLastWrite)
            s.date -= lengthTicks * 1000 / 9;
        break;
    // Camera metadata goes first, then a playlist. File times are never chosen automatically; with
    // neither source the mode reads as embedded but valid is not set.
    case DateSourceAutomatic:
        if (hasCameraMetadata) {
            s.mode = DateSourceEmbedded;
            s.valid = true;
        } else if (FindPlaylistDate(clipPath, &s.date, &s.playlist)) {
            s.mode = DateSourcePlaylist;
            s.valid = true;
        } else {
            s.mode = DateSourceEmbedded;
        }
        break;
    default: break;
    }
    return s;
}

bool SourceFrameDate(int32_t mode, int64_t base, int64_t elapsed100ns, SYSTEMTIME* date)
{
    // The embedded mode carries no base date to count from, so it is refused.
    if (mode != DateSourcePlaylist && mode != DateSourceCreation && mode != DateSourceLastWrite)
        return false;
    // Added as unsigned, since signed overflow would be undefined.
    const FILETIME at = FileTimeFromValue(int64_t(uint64_t(base) + uint64_t(elapsed100ns)));
    SYSTEMTIME t;
    if (!FileTimeToSystemTime(&at, &t))
        return false;
    // Converting a playlist date would shift it by the zone offset a second time.
    if (mode == DateSourcePlaylist)
        *date = t;
    else
        SystemTimeToLocal(t, *date);
    return true;
}
