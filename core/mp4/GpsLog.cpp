/*
 * Finds the GPS log whose header carries a recording's start time, reads its NMEA sentences into
 * fixes and answers which fix holds at a moment. Load drives it: Search leaves the matching file
 * open in m_file, Load reads it whole into m_buffer, ParseLines turns pairs of sentences into
 * fixes, and CloseFile drops handle and buffer. What stays is m_fixes, ordered by key, and m_keys,
 * which lists the same keys by index. The lookups use only these two, so they work after the file
 * is closed.
 */
#include "core/mp4/GpsLog.h"

#include "core/base/FileHelpers.h"
#include "core/base/UtcFields.h"
#include "core/base/ValueHelpers.h"
#include "core/camera/NmeaSentences.h"
#include "win32/Kernel.h"

#include <sys/stat.h>

#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

constexpr int64_t kUnits = 10000000;
constexpr int64_t kDay = 24 * 3600 * kUnits;
// This is 60 MiB; a larger log is refused, which also keeps the size within the DWORD that Load
// reads with.
constexpr int64_t kMaxLogSize = 62914560;
constexpr size_t kFieldSize = 512;
constexpr char kHeaderTag[] = "@Sonygps/ver";

int64_t TimeOfDay(int hour, int minute, double seconds)
{
    // For example, 01:02:03.5 gives 3720 * 10000000 + 35000000 = 37235000000.
    return (int64_t(hour) * 3600 + minute * 60) * kUnits + int64_t(seconds * kUnits);
}

// A time of day a receiver can give; others are not counted as times.
bool ValidTime(int hour, int minute, double seconds)
{
    return hour >= 0 && hour < 24 && minute >= 0 && minute < 60 && seconds >= 0 && seconds < 61;
}

// Gives "/a" for "/a/b", "/" for "/a", and an empty string for "/" or a name without a slash,
// which ends the climb in Load.
std::string Parent(const std::string& folder)
{
    const size_t slash = folder.find_last_of("/\\");
    if (slash == std::string::npos)
        return {};
    if (slash == 0)
        return folder == "/" ? std::string() : "/";
    return folder.substr(0, slash);
}

} // namespace

bool GpggaTimeOfDay(const char* sentence, int64_t* time)
{
    if (!sentence || std::strncmp(sentence, "$GPGGA,", 7) != 0)
        return false;
    int h, m;
    double s;
    // The field has no separators: "123519.00" splits into 12, 35 and 19.00, giving 453190000000.
    // On failure *time is left as it was.
    if (std::sscanf(sentence + 7, "%02d%02d%lf", &h, &m, &s) != 3 || !ValidTime(h, m, s))
        return false;
    *time = TimeOfDay(h, m, s);
    return true;
}

CGpsLog::CGpsLog() = default;

CGpsLog::~CGpsLog()
{
    CloseFile();
    ClearFixes();
}

void CGpsLog::CloseFile()
{
    if (m_file) {
        CloseHandle(m_file);
        m_file = nullptr;
    }
    m_buffer.reset();
}

void CGpsLog::ClearFixes()
{
    m_fixes.clear();
    m_keys.clear();
    m_fixCount = 0;
}

// Tries the files that match the pattern until one has the right header. On a match the file stays
// open in m_file for Load to read and close; the handles of the others are closed here.
bool CGpsLog::Search(const std::string& folder, const std::string& pattern, const std::string& stamp)
{
    WIN32_FIND_DATA found;
    const std::string wildcard = folder + pattern;
    HANDLE find = FindFirstFile(wildcard.c_str(), &found);
    if (find == INVALID_HANDLE_VALUE)
        return false;
    bool matched = false;
    do {
        if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
            continue;
        const size_t n = std::strlen(found.cFileName);
        if (n < 4 || found.cFileName[n - 4] != '.')
            continue;
        const std::string path = folder + "/" + found.cFileName;
        HANDLE file = CreateFile(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                 FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
        if (file == INVALID_HANDLE_VALUE)
            continue;
        char header[128];
        DWORD got = 0;
        // A file shorter than 128 bytes cannot match. The 14 digits at offset 23 must equal the
        // start time, so stamp must hold at least 14 characters, which Load checks beforehand.
        if (::ReadFile(file, header, sizeof header, &got, nullptr) && got == sizeof header &&
            std::memcmp(header, kHeaderTag, sizeof kHeaderTag - 1) == 0 &&
            std::memcmp(header + 23, stamp.data(), 14) == 0) {
            m_path = path;
            m_file = file;
            matched = true;
            break;
        }
        CloseHandle(file);
    } while (FindNextFile(find, &found));
    FindClose(find);
    return matched;
}

bool CGpsLog::Load(const char* videoPath, uint64_t creationTime)
{
    CloseFile();
    ClearFixes();
    m_path.clear();
    if (!videoPath)
        return false;
    int32_t y, mo, d, h, mi, s;
    UnixSecondsToUtcFields(int64_t(creationTime) - kMp4EpochTo1970, &y, &mo, &d, &h, &mi, &s);
    char pattern[64], stamp[64];
    // A start at 2021-03-05 14:07:09 gives the pattern "/210305*.log" and the stamp
    // "20210305140709".
    std::snprintf(pattern, sizeof pattern, "/%02d%02d%02d*.log", y % 1000, mo, d);
    std::snprintf(stamp, sizeof stamp, "%04d%02d%02d%02d%02d%02d", y, mo, d, h, mi, s);
    if (std::strlen(stamp) != 14)
        return false;

    const std::string folder = GetFolderPart(videoPath);
    bool found = Search(folder.empty() ? "." : folder, pattern, stamp);
    // A clip copied from or still on the card: its log lies in the card's PRIVATE/SONY/GPS. The card
    // is a volume of its own, so the folders up to the volume's root are tried.
    struct stat clip{};
    if (!found && ::stat(folder.empty() ? "." : folder.c_str(), &clip) == 0) {
        for (std::string up = Parent(folder); !found && !up.empty(); up = Parent(up)) {
            struct stat st{};
            if (::stat(up.c_str(), &st) != 0 || st.st_dev != clip.st_dev)
                break;
            const std::string base = up == "/" ? std::string() : up;
            found = Search(base + "/PRIVATE/SONY/GPS", pattern, stamp);
            if (up == "/")
                break;
        }
    }
    if (!found)
        return false;

    LARGE_INTEGER size{};
    if (!GetFileSizeEx(m_file, &size) || size.QuadPart > kMaxLogSize) {
        CloseFile();
        return false;
    }
    m_fileSize = size.QuadPart;
    m_buffer.reset(new (std::nothrow) char[size_t(m_fileSize) + 1]);
    // Search has already read 128 bytes through this handle, so the position goes back to the
    // start.
    if (!m_buffer || SeekFile(m_file, FILE_BEGIN, 0, 0) < 0) {
        CloseFile();
        return false;
    }
    const DWORD got = ReadFileBytes(m_file, m_buffer.get(), DWORD(m_fileSize));
    if (got <= 100) {
        CloseFile();
        return false;
    }
    m_buffer[got] = 0;
    char* text = m_buffer.get();
    // Both searches must run before ParseLines, which cuts the text at line ends, so that a search
    // from its start would then see one line only.
    const char* first = std::strstr(text, "$GPGGA");
    const char* last = FindGpggaSentence(text);
    if (!first || !last || !GpggaTimeOfDay(first, &m_firstTime) || !GpggaTimeOfDay(last, &m_lastTime)) {
        CloseFile();
        return false;
    }
    ParseLines(text, m_firstTime);
    CloseFile();
    return m_fixCount > 0;
}

void CGpsLog::ParseLines(char* text, int64_t firstTime)
{
    m_firstTime = firstTime;
    const size_t length = std::strlen(text);
    // Each line becomes a string of its own. length was taken before the cutting, so the loop
    // below can still step over the zeros to the end.
    for (size_t i = 0; i < length; ++i)
        if (text[i] == '\r' || text[i] == '\n')
            text[i] = 0;

    // A fix is built from two sentences: $GPGGA opens it with time and altitude, and the next
    // $GPRMC completes it. A second $GPGGA before that replaces the pending one. When a needed
    // field cannot be fetched the whole parse ends, and fixes stored earlier remain.
    std::unique_ptr<GpsLogFix> pending;
    int64_t key = 0;
    int64_t previousTime = -1, dayOffset = 0;
    for (size_t at = 0; at < length; at += std::strlen(text + at) + 1) {
        const char* sentence = text + at;
        if (!*sentence)
            continue;
        NmeaFields f(sentence, kFieldSize - 1);
        const char* tag = f.Next();
        if (!tag)
            continue;
        if (std::strcmp(tag, "$GPGGA") == 0) {
            pending = std::make_unique<GpsLogFix>();
            const char* v = f.Next();
            if (!v)
                return;
            int h, m;
            double s;
            if (std::sscanf(v, "%02d%02d%lf", &h, &m, &s) == 3 && ValidTime(h, m, s)) {
                pending->hour = h;
                pending->minute = m;
                pending->seconds = s;
                pending->timeValid = true;
                const int64_t time = TimeOfDay(h, m, s);
                // Times of day that go back by more than half a day have passed midnight.
                if (previousTime >= 0 && time < previousTime - kDay / 2)
                    dayOffset += kDay;
                previousTime = time;
                // With firstTime at 23:59:59 (863990000000), a sentence at 00:00:01 has time
                // 10000000 and dayOffset 864000000000, so its key is 20000000, two seconds.
                key = time + dayOffset - firstTime;
            }
            if (!f.Skip(4) || !(v = f.Next()))
                return;
            if (std::strcmp(v, "0") != 0) {
                if (!f.Skip(2) || !(v = f.Next()))
                    return;
                double altitude;
                if (std::sscanf(v, "%lf", &altitude) == 1) {
                    pending->altitude = altitude;
                    pending->altitudeValid = true;
                }
            }
        } else if (std::strcmp(tag, "$GPRMC") == 0) {
            if (!pending)
                continue;
            std::unique_ptr<GpsLogFix> fix = std::move(pending);
            if (!f.Skip(1))
                return;
            const char* v = f.Next();
            if (!v)
                return;
            // Any status but A means there is no valid position; clearing timeValid keeps the fix
            // from being stored below.
            if (std::strcmp(v, "A") != 0) {
                fix->timeValid = false;
            } else {
                double value;
                if (!(v = f.Next()))
                    return;
                if (ReadNmeaDegreesMinutes(v, 2, &value)) {
                    fix->latitude = value;
                    fix->latitudeValid = true;
                }
                if (!(v = f.Next()))
                    return;
                if (std::strcmp(v, "S") == 0)
                    fix->latitude = -fix->latitude;
                if (!(v = f.Next()))
                    return;
                const char* point = std::strchr(v, '.');
                const size_t before = point ? size_t(point - v) : std::strlen(v);
                // The last two digits before the point are whole minutes and those ahead of them
                // degrees, so "01131.5" has 5 digits and passes 3 as the degree width.
                if (before >= 3 && before <= 5 && ReadNmeaDegreesMinutes(v, int(before) - 2, &value)) {
                    fix->longitude = value;
                    fix->longitudeValid = true;
                }
                if (!(v = f.Next()))
                    return;
                if (std::strcmp(v, "W") == 0)
                    fix->longitude = -fix->longitude;
                if (!(v = f.Next()))
                    return;
                if (std::sscanf(v, "%lf", &value) == 1) {
                    // Speed comes in knots and is kept in km/h: 10 becomes 18.52.
                    fix->speed = value * 1.852;
                    fix->speedValid = true;
                }
                if (!(v = f.Next()))
                    return;
                if (std::sscanf(v, "%lf", &value) == 1) {
                    fix->course = value;
                    fix->courseValid = true;
                }
                if (!(v = f.Next()))
                    return;
                int d, mo, y;
                if (std::sscanf(v, "%2d%2d%2d", &d, &mo, &y) == 3) {
                    fix->day = d;
                    fix->month = mo;
                    // Two-digit years split at 91: 90 is 2090 and 91 is 1991.
                    fix->year = y < 91 ? y + 2000 : y + 1900;
                    fix->dateValid = true;
                }
            }
            // Of several fixes with the same key the first is kept. The index counts stored fixes,
            // so it is also the key's position in m_keys, and the steps below must stay together.
            // An unreadable time leaves key at an older value, which timeValid keeps from being
            // used.
            if (fix->timeValid && m_fixes.find(key) == m_fixes.end()) {
                fix->index = m_fixCount++;
                m_keys.push_back(key);
                m_fixes.emplace(key, std::move(fix));
            }
        }
    }
}

// A fix holds from its key until the next one: with keys 0, 10000000 and 20000000, t = 15000000
// gives the second. A time before the first key gives the first fix, and one after the last key
// gives the last.
const GpsLogFix* CGpsLog::FixAt(int64_t t) const
{
    if (m_fixes.empty())
        return nullptr;
    auto it = m_fixes.upper_bound(t);
    if (it == m_fixes.begin())
        return it->second.get();
    return std::prev(it)->second.get();
}

int32_t CGpsLog::FixIndexAt(int64_t t) const
{
    const GpsLogFix* fix = FixAt(t);
    return fix ? fix->index : -1;
}

HRESULT CGpsLog::Lookup(int64_t t, GpsFixValues* out) const
{
    out->Clear();
    const GpsLogFix* fix = FixAt(t);
    if (!fix)
        return E_FAIL;
    out->latitude = fix->latitude;
    out->latitudeValid = fix->latitudeValid;
    out->longitude = fix->longitude;
    out->longitudeValid = fix->longitudeValid;
    out->altitude = fix->altitude;
    out->altitudeValid = fix->altitudeValid;
    out->course = fix->course;
    out->courseValid = fix->courseValid;
    out->speed = fix->speed;
    out->speedValid = fix->speedValid;
    out->hour = fix->hour;
    out->minute = fix->minute;
    out->seconds = fix->seconds;
    out->timeValid = fix->timeValid;
    out->year = fix->year;
    out->month = fix->month;
    out->day = fix->day;
    out->dateValid = fix->dateValid;
    return S_OK;
}

int64_t CGpsLog::KeyAt(int32_t index) const
{
    return index >= 0 && size_t(index) < m_keys.size() ? m_keys[size_t(index)] : -1;
}

HRESULT CGpsLog::LookupIndex(int32_t index, GpsFixValues* fix) const
{
    if (index < 0 || size_t(index) >= m_keys.size()) {
        fix->Clear();
        return E_FAIL;
    }
    // A stored key finds exactly its own fix, since FixAt takes the last key not above t.
    return Lookup(m_keys[size_t(index)], fix);
}
