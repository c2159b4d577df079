/*
 * Reads the recording date, time zone and exposure settings from a JPEG's Exif data, given a file
 * path or a memory buffer. A collector cuts the image into marker segments and hands each to
 * StoreSegment, which passes Exif ones to ParseExifSegment; that walks the TIFF directories and
 * fills m_info. Finish then parses the date text and copies the values out, but only if the scan
 * reached marker 0xDA. m_info, m_bigEndian and the flags are shared by all these steps, so each
 * read clears them first, and one reader object can serve only one read at a time.
 */
#include "core/camera/JpegExif.h"

#include "win32/Kernel.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace {

constexpr int32_t kInitialSegments = 5;
// Marks "no time zone found", in minutes. ParseOffsetText yields at most 23 * 60 + 59 = 1439
// either way, so its results cannot collide with this.
constexpr int32_t kNoZone = 1500;

// Bytes per component of a TIFF field type. 0 marks a type the reader does not know, and
// ForEachIfdEntry skips such entries.
int32_t TypeSize(uint32_t type)
{
    switch (type) {
    case 1: case 2: case 6: case 7: return 1;
    case 3: case 8: return 2;
    case 4: case 9: case 11: return 4;
    case 5: case 10: case 12: return 8;
    default: return 0;
    }
}

// Copies up to a NUL, count bytes or capacity - 1 characters, whichever comes first, and then
// terminates the result. Text in the file need not carry its own NUL, hence the count; capacity
// must be at least 1.
void CopyText(char* to, size_t capacity, const BYTE* from, int64_t count)
{
    size_t n = 0;
    while (n + 1 < capacity && int64_t(n) < count && from[n])
        to[n] = char(from[n]), ++n;
    to[n] = 0;
}

// Tag values are whatever the file says: out-of-range numbers are clamped, not converted blindly.
int32_t ToInt(double v)
{
    if (!std::isfinite(v))
        return 0;
    // The clamp has to come before the cast, as converting a double outside the int32_t range is
    // undefined behaviour.
    return int32_t(std::clamp(v, -2147483648.0, 2147483647.0));
}

float ToFloat(double v)
{
    if (!std::isfinite(v))
        return 0;
    // The bound lies just under the largest finite float, so the conversion cannot overflow.
    return float(std::clamp(v, -3.0e38, 3.0e38));
}

// "+HH:MM" or "-HH:MM" of the EXIF offset-time tags.
bool ParseOffsetText(const BYTE* p, int64_t count, int32_t* minutes)
{
    char text[16];
    CopyText(text, sizeof text, p, count);
    int h, m;
    char sign;
    // The sign is read as a character of its own so that it covers hours and minutes alike:
    // "-03:30" gives -(3 * 60 + 30) = -210. The checks for negative numbers are needed because %2d
    // accepts a sign itself.
    if (std::sscanf(text, "%c%2d:%2d", &sign, &h, &m) != 3 || (sign != '+' && sign != '-') || h > 23 || m > 59 ||
        h < 0 || m < 0)
        return false;
    *minutes = (sign == '-' ? -1 : 1) * (h * 60 + m);
    return true;
}

} // namespace

// Accepts any single character between the date parts, and year-first as well as dotted day-first
// order. On failure only year and hour are written, both as -1; the other outputs keep what they
// held.
bool ParseExifDateText(const char* text, int32_t* year, int32_t* month, int32_t* day, int32_t* hour,
                       int32_t* minute, int32_t* second)
{
    *year = *hour = -1;
    if (!text)
        return false;
    int n1 = 0, n2 = 0, n3 = 0, h = 0, mi = 0, s = 0;
    int p1 = -1, p2 = -1, p3s = -1, p3e = -1;
    // The %n and %*c items do not count as fields, so a full date and time gives 6, and 5 means
    // the seconds are absent. The %n positions record where the first two numbers end and where
    // the third starts and ends.
    const int fields =
        std::sscanf(text, "%d%n%*c%d%n%*c%n%d%n%*c%d:%d:%d", &n1, &p1, &n2, &p2, &p3s, &n3, &p3e, &h, &mi, &s);
    if (fields < 5)
        return false;
    if (fields < 6)
        s = 0;
    int32_t y = n1, mo = n2, d = n3;
    int digits = 0;
    // Counts the digits of the third number, which tells a four-digit year at the end from a day.
    // "25.12.2023 10:15" has 4 digits there and dots at p1 and p2, so it is read as day 25, month
    // 12, year 2023. With five fields read, p1 and p2 have been set.
    for (int i = p3s; i >= 0 && i < p3e; ++i)
        digits += std::isdigit(static_cast<unsigned char>(text[i])) ? 1 : 0;
    if (digits == 4 && text[p1] == '.' && text[p2] == '.') {
        d = n1;
        mo = n2;
        y = n3;
    }
    // The plain range checks come first because the chrono month and day types hold only small
    // values and must not be built from arbitrary integers. ok() then rejects days the month
    // lacks, such as 29 February 2023.
    const bool dateOk = y >= 1 && y <= 9999 && mo >= 1 && mo <= 12 && d >= 1 && d <= 31 &&
                        std::chrono::year_month_day{std::chrono::year{y} / mo / d}.ok();
    if (!dateOk || h < 0 || h > 23 || mi < 0 || mi > 59 || s < 0 || s > 59)
        return false;
    *year = y;
    *month = mo;
    *day = d;
    *hour = h;
    *minute = mi;
    *second = s;
    return true;
}

CJpegExifReader::CJpegExifReader() { ClearImageInfo(); }

CJpegExifReader::~CJpegExifReader() { FreeSections(); }

// Resets the results and parse state but leaves stored segments alone; the read methods release
// those themselves. White balance and exposure mode start at -1 so that a stored 0 can be told
// from a missing tag.
void CJpegExifReader::ClearImageInfo()
{
    if (m_segments.capacity() == 0)
        m_segments.reserve(kInitialSegments);
    m_info = JpegImageInfo{};
    m_info.timeZone = kNoZone;
    m_info.whiteBalance = -1;
    m_info.exposureMode = -1;
    m_bigEndian = false;
    m_commentKept = false;
    m_offsetTimeRead = false;
}

// Releases the segments and also wipes m_info, so anything still needed from it must be copied out
// beforehand. Shrinking may drop the table's capacity to 0, in which case ClearImageInfo reserves
// the initial room again.
void CJpegExifReader::FreeSections()
{
    for (Segment& s : m_segments)
        std::free(s.data);
    m_segments.clear();
    m_segments.shrink_to_fit();
    ClearImageInfo();
}

// Makes room for one more segment before its data is allocated, so the push_back in StoreSegment
// neither reallocates nor throws while a raw buffer is waiting to be stored. Capacity grows by
// half: a table of 5 asks for 7, then 10, then 15.
bool CJpegExifReader::GrowSegmentTable()
{
    if (m_segments.size() < m_segments.capacity())
        return true;
    try {
        m_segments.reserve(std::max<size_t>(kInitialSegments, m_segments.capacity() * 3 / 2));
    } catch (...) {
        return false;
    }
    return true;
}

// Takes ownership of data, a malloc block that starts with the two length bytes. The result steers
// the collectors: -1 means go on, 1 means the scan data begins and the headers are complete, 0
// means the image ended without any. Segments left in the table are freed by FreeSections or by
// the next read.
int32_t CJpegExifReader::StoreSegment(BYTE* data, int32_t marker, int32_t length)
{
    m_segments.push_back({data, marker, length});
    switch (marker) {
    case 0xD9:
        return 0;
    case 0xDA:
        return 1;
    case 0xE1:
        // The payload starts after the two length bytes, so 6 bytes are the least that can hold
        // the four compared characters. Several Exif segments would all be parsed into the same
        // m_info, later ones overwriting earlier values.
        if (length >= 6 && std::memcmp(data + 2, "Exif", 4) == 0) {
            ParseExifSegment(data, length);
            return -1;
        }
        break;
    case 0xE0:
        break;
    case 0xFE:
        // Only the first comment stays in the table; later ones drop to the release below.
        if (!m_commentKept) {
            m_commentKept = true;
            return -1;
        }
        break;
    default:
        return -1;
    }
    // Reached by segments not worth keeping: marker 0xE0, 0xE1 without Exif, and repeated
    // comments. The entry pushed at the top is removed along with its data, so the table never
    // holds a freed pointer.
    std::free(data);
    m_segments.pop_back();
    return -1;
}

// Returns 1 once marker 0xDA is reached and 0 for anything that ends the scan sooner, be it a
// wrong signature, a truncated segment or failed memory. Tags parsed before such an end are
// discarded by Finish. The compressed image data after 0xDA is never read.
int32_t CJpegExifReader::CollectSegmentsFromFile(std::FILE* file)
{
    if (std::fgetc(file) != 0xFF || std::fgetc(file) != 0xD8)
        return 0;
    for (;;) {
        if (!GrowSegmentTable())
            return 0;
        int c = std::fgetc(file);
        // Up to an FF byte, then past any further FF bytes: the next byte is the marker.
        while (c != EOF && c != 0xFF)
            c = std::fgetc(file);
        while (c == 0xFF)
            c = std::fgetc(file);
        if (c == EOF)
            return 0;
        const int32_t marker = c;
        const int hi = std::fgetc(file), lo = std::fgetc(file);
        if (hi == EOF || lo == EOF)
            return 0;
        // The big-endian length counts its own two bytes. Bytes 01 0C give 268, of which 266 are
        // still to be read; a value below 2 is therefore malformed.
        const int32_t length = hi << 8 | lo;
        if (length < 2)
            return 0;
        BYTE* data = static_cast<BYTE*>(std::malloc(size_t(length)));
        if (!data)
            return 0;
        data[0] = BYTE(hi);
        data[1] = BYTE(lo);
        // The segment is not in the table yet, so a short read has to free it here.
        if (std::fread(data + 2, 1, size_t(length - 2), file) != size_t(length - 2)) {
            std::free(data);
            return 0;
        }
        const int32_t r = StoreSegment(data, marker, length);
        if (r >= 0)
            return r;
    }
}

// Same contract as the file version, with bounds checks in place of end-of-file tests. Each
// segment is copied, so the caller's buffer is not kept.
int32_t CJpegExifReader::CollectSegmentsFromMemory(const BYTE* bytes, int32_t size)
{
    if (!bytes || size < 2 || bytes[0] != 0xFF || bytes[1] != 0xD8)
        return 0;
    int64_t at = 2;
    for (;;) {
        if (!GrowSegmentTable())
            return 0;
        while (at < size && bytes[at] != 0xFF)
            ++at;
        while (at < size && bytes[at] == 0xFF)
            ++at;
        // The marker and both length bytes, at to at + 2, must lie inside the buffer.
        if (at + 2 >= size)
            return 0;
        const int32_t marker = bytes[at];
        const int32_t length = bytes[at + 1] << 8 | bytes[at + 2];
        if (length < 2 || int64_t(length) > size - (at + 1))
            return 0;
        BYTE* data = static_cast<BYTE*>(std::malloc(size_t(length)));
        if (!data)
            return 0;
        std::memcpy(data, bytes + at + 1, size_t(length));
        // Steps over the marker byte and the segment, whose length includes its length bytes: a
        // marker at 3 with length 16 moves on to 20.
        at += 1 + length;
        const int32_t r = StoreSegment(data, marker, length);
        if (r >= 0)
            return r;
    }
}

// Decodes in the byte order held in m_bigEndian at the moment of the call. Neither this nor
// ReadTiffLong checks bounds; callers must have done so.
uint32_t CJpegExifReader::ReadTiffShort(const BYTE* p) const
{
    return m_bigEndian ? uint32_t(p[0] << 8 | p[1]) : uint32_t(p[1] << 8 | p[0]);
}

uint32_t CJpegExifReader::ReadTiffLong(const BYTE* p) const
{
    return m_bigEndian ? (uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3])
                       : (uint32_t(p[3]) << 24 | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0]);
}

// Converts the first component of a value to double, whatever its numeric type, so WalkIfd need
// not care how a camera stored it. Text and undefined types (2 and 7) give 0, as does a fraction
// with denominator 0; 1/250 gives 0.004.
double CJpegExifReader::TagValueAsDouble(const BYTE* v, int32_t type) const
{
    switch (type) {
    case 1: return v[0];
    case 6: return int8_t(v[0]);
    case 3: return ReadTiffShort(v);
    case 8: return int16_t(ReadTiffShort(v));
    case 4: return ReadTiffLong(v);
    case 9: return int32_t(ReadTiffLong(v));
    case 5: {
        const uint32_t n = ReadTiffLong(v), d = ReadTiffLong(v + 4);
        return d ? double(n) / d : 0.0;
    }
    case 10: {
        const int32_t n = int32_t(ReadTiffLong(v)), d = int32_t(ReadTiffLong(v + 4));
        return d ? double(n) / d : 0.0;
    }
    case 11: {
        const uint32_t bits = ReadTiffLong(v);
        float f;
        std::memcpy(&f, &bits, 4);
        return f;
    }
    case 12: {
        // ReadTiffLong orders the bytes within each half, but which half comes first also depends
        // on the byte order: the high one in big-endian data, the low one otherwise.
        const uint64_t hi = ReadTiffLong(m_bigEndian ? v : v + 4), lo = ReadTiffLong(m_bigEndian ? v + 4 : v);
        const uint64_t bits = hi << 32 | lo;
        double d;
        std::memcpy(&d, &bits, 8);
        return d;
    }
    default: return 0.0;
    }
}

// Checks the TIFF header and starts the directory walk. The minimum of 16 is two length bytes, the
// six-byte Exif identifier and the eight-byte TIFF header. Offsets in the data count from that
// header, hence the block starting at segment + 8.
void CJpegExifReader::ParseExifSegment(const BYTE* segment, int32_t length)
{
    if (length < 16 || std::memcmp(segment + 2, "Exif\0\0", 6) != 0)
        return;
    const ExifBlock exif{segment + 8, length - 8};
    if (exif.tiff[0] == 'I' && exif.tiff[1] == 'I')
        m_bigEndian = false;
    else if (exif.tiff[0] == 'M' && exif.tiff[1] == 'M')
        m_bigEndian = true;
    else
        return;
    // 0x2A is the TIFF magic number; reading it also confirms the byte order just chosen.
    if (ReadTiffShort(exif.tiff + 2) != 0x2A)
        return;
    const int64_t first = ReadTiffLong(exif.tiff + 4);
    // A directory cannot start inside the eight-byte header. This is only a rough upper limit,
    // since offsets up to 16 pass even in a tiny block; ForEachIfdEntry does the exact check.
    if (first < 8 || (first > 16 && first > exif.size - 16))
        return;
    WalkIfd(exif, first, 0);
}

// Calls visit for each usable entry of the directory at offset, with its value located and
// bounds-checked. Returns the number of entries the directory declares, skipped ones included,
// because WalkIfd computes the end of the directory from it; -1 means the directory does not fit
// in the block. Entries are decoded as the loop goes, so a visitor that changes m_bigEndian must
// restore it.
template <class Visit>
int64_t CJpegExifReader::ForEachIfdEntry(const ExifBlock& exif, int64_t offset, Visit visit)
{
    if (offset < 0 || offset + 2 > exif.size)
        return -1;
    const BYTE* dir = exif.tiff + offset;
    const int64_t count = ReadTiffShort(dir);
    // Two bytes of count and 12 per entry: 10 entries at offset 8 end at 8 + 2 + 120 = 130.
    if (offset + 2 + 12 * count > exif.size)
        return -1;
    for (int64_t i = 0; i < count; ++i) {
        IfdEntry e;
        e.entry = dir + 2 + 12 * i;
        e.tag = ReadTiffShort(e.entry);
        e.type = ReadTiffShort(e.entry + 2);
        e.components = ReadTiffLong(e.entry + 4);
        const int32_t unit = TypeSize(e.type);
        // Skipping an entry leaves the rest of the directory readable. The component limit caps a
        // value at 65536 * 8 bytes.
        if (e.type > 12 || e.components > 65536 || unit == 0)
            continue;
        e.bytes = int64_t(e.components) * unit;
        e.value = e.entry + 8;
        // Values of up to four bytes sit in the entry itself; for longer ones that field holds an
        // offset from the TIFF header.
        if (e.bytes > 4) {
            const int64_t at = ReadTiffLong(e.entry + 8);
            if (at + e.bytes > exif.size)
                continue;
            e.value = exif.tiff + at;
        }
        visit(e);
    }
    return count;
}

// Gathers the known tags of a directory, its sub-directories and the directories linked after it
// into the one m_info, so for most tags a later occurrence overwrites an earlier one. depth grows
// for nested and linked directories alike, which limits the recursion to five levels when offsets
// form a loop.
void CJpegExifReader::WalkIfd(const ExifBlock& exif, int64_t offset, int depth)
{
    if (depth >= 5)
        return;
    const int64_t count = ForEachIfdEntry(exif, offset, [&](const IfdEntry& e) {
        const uint32_t type = e.type;
        const uint32_t components = e.components;
        const int64_t bytes = e.bytes;
        const BYTE* value = e.value;
        // With no components the value field holds nothing meaningful, so the number is taken as
        // 0.
        const double number = components > 0 ? TagValueAsDouble(value, int32_t(type)) : 0.0;
        switch (e.tag) {
        case 0x010F:
            CopyText(m_info.make, sizeof m_info.make, value, bytes);
            break;
        case 0x0110:
            CopyText(m_info.model, sizeof m_info.model, value, bytes);
            break;
        case 0x9003:
            CopyText(m_info.dateText, sizeof m_info.dateText, value, bytes);
            break;
        case 0x0132:
        case 0x9004:
            // 0x9003 is the preferred date and always overwrites. These two only fill in while no
            // text starting with a digit is stored, so the preference holds in whatever order the
            // tags appear.
            if (!std::isdigit(static_cast<unsigned char>(m_info.dateText[0])))
                CopyText(m_info.dateText, sizeof m_info.dateText, value, bytes);
            break;
        case 0x882A:
            // This tag counts whole hours, so 2 becomes 120 minutes. It is ignored once the offset
            // text has been read.
            if (!m_offsetTimeRead && components > 0)
                m_info.timeZone = ToInt(number * 60);
            break;
        case 0x9011: {
            // The offset of the picture-taken time; it names minutes too, so it wins.
            int32_t minutes;
            if (type == 2 && ParseOffsetText(value, bytes, &minutes)) {
                m_info.timeZone = minutes;
                m_offsetTimeRead = true;
            }
            break;
        }
        case 0x829A:
            m_info.exposureTime = ToFloat(number);
            break;
        case 0x9201:
            // A logarithmic shutter speed, used only while no exposure time is known: 8 gives 1 /
            // 2^8 = 1/256 s. The limit of 64 keeps the power well within float range.
            if (m_info.exposureTime == 0 && std::isfinite(number) && std::fabs(number) < 64)
                m_info.exposureTime = ToFloat(1.0 / std::pow(2.0, number));
            break;
        case 0x829D:
            m_info.fNumber = ToFloat(number);
            break;
        case 0x9202:
        case 0x9205:
            // Logarithmic apertures, used only while no f-number is known: 6 gives 2^(6/2) = f/8.
            // Tag 0x829D overwrites the result if it comes later.
            if (m_info.fNumber == 0 && std::isfinite(number) && std::fabs(number) < 64)
                m_info.fNumber = ToFloat(std::pow(2.0, number / 2));
            break;
        case 0x9206:
            m_info.subjectDistance = ToFloat(number);
            break;
        case 0xA403:
            m_info.whiteBalance = ToInt(number);
            break;
        case 0x8822:
            m_info.exposureProgram = ToInt(number);
            break;
        case 0xA402:
            m_info.exposureMode = ToInt(number);
            break;
        case 0xA407:
            m_info.gainControl = ToInt(number);
            break;
        case 0x9208:
            m_info.lightSource = ToInt(number);
            break;
        case 0x8769:
        case 0xA005: {
            // The offset is taken from the entry's own value field, whatever type the entry
            // declares. Only a rough limit is tested here, as the nested walk checks the
            // directory's full extent.
            const int64_t at = ReadTiffLong(e.entry + 8);
            if (at < exif.size)
                WalkIfd(exif, at, depth + 1);
            break;
        }
        case 0x927C:
            // Relies on the make having been read already. The notes are decoded as little-endian
            // whatever the file's order, and the old order must come back afterwards because the
            // loop is still reading this directory. ParseCanonNotes wants an offset from the TIFF
            // header, hence the pointer difference.
            if (std::strstr(m_info.make, "Canon")) {
                const bool order = m_bigEndian;
                m_bigEndian = false;
                ParseCanonNotes(exif, value - exif.tiff, bytes);
                m_bigEndian = order;
            }
            break;
        default:
            break;
        }
    });
    if (count < 0)
        return;
    // The link to the next directory follows the last entry directly; 0 ends the chain.
    const int64_t next = offset + 2 + 12 * count;
    if (next + 4 <= exif.size) {
        const int64_t at = ReadTiffLong(exif.tiff + next);
        if (at != 0 && at < exif.size)
            WalkIfd(exif, at, depth + 1);
    }
}

// Reads the maker notes as one more directory, whose value offsets also count from the TIFF
// header. What it finds goes into the same m_info fields as the standard tags.
void CJpegExifReader::ParseCanonNotes(const ExifBlock& exif, int64_t offset, int64_t size)
{
    (void)size;
    ForEachIfdEntry(exif, offset, [&](const IfdEntry& e) {
        const uint32_t tag = e.tag, type = e.type, components = e.components;
        const BYTE* value = e.value;
        if (tag == 4 && type == 3 && components > 7) {
            // Element 7 of this array of shorts is translated to the numbering used for
            // lightSource, so 2 becomes 10. A match replaces a light source stored earlier, while
            // other values leave it as it was.
            switch (ReadTiffShort(value + 2 * 7)) {
            case 1: m_info.lightSource = 1; break;
            case 2: m_info.lightSource = 10; break;
            case 3: m_info.lightSource = 3; break;
            case 4: m_info.lightSource = 2; break;
            case 5: m_info.lightSource = 4; break;
            case 8: m_info.lightSource = 11; break;
            default: break;
            }
            // Element 19 fills in the distance only if no positive one is known. It is stored in
            // hundredths, so 250 becomes 2.5, and 0xFFFF becomes -1.
            if (components > 19 && m_info.subjectDistance <= 0) {
                const uint32_t v = ReadTiffShort(value + 2 * 19);
                m_info.subjectDistance = v == 0xFFFF ? -1.0f : float(v) / 100.0f;
            }
        } else if (tag == 0x35 && type == 4 && components > 1) {
            // The second long is a signed offset in minutes and replaces whatever zone was found
            // before, including one from the offset text.
            m_info.timeZone = int32_t(ReadTiffLong(value + 4));
        }
    });
}

// Turns the collected state into the caller's values. It returns 1 only if the scan succeeded and
// the date text is valid; without a valid date the other tags are dropped too. After success the
// segments stay allocated until the next read or the destructor.
int32_t CJpegExifReader::Finish(int32_t collected, JpegExifValues* v)
{
    *v = JpegExifValues{};
    if (collected == 0) {
        FreeSections();
        return 0;
    }
    char text[sizeof m_info.dateText];
    std::memcpy(text, m_info.dateText, sizeof text);
    text[sizeof text - 1] = 0;
    if (!ParseExifDateText(text, &v->year, &v->month, &v->day, &v->hour, &v->minute, &v->second)) {
        FreeSections();
        v->year = v->hour = -1;
        return 0;
    }
    v->timeZone = m_info.timeZone;
    v->exposureTime = m_info.exposureTime;
    v->fNumber = m_info.fNumber;
    v->exposureMode = m_info.exposureMode;
    v->exposureProgram = m_info.exposureProgram;
    v->gainControl = m_info.gainControl;
    v->subjectDistance = m_info.subjectDistance;
    v->whiteBalance = m_info.whiteBalance;
    v->lightSource = m_info.lightSource;
    return 1;
}

int32_t CJpegExifReader::ReadFile(const char* path, JpegExifValues* values)
{
    // An earlier successful read leaves its segments in the table, so they are released before new
    // ones are collected.
    ClearImageInfo();
    for (Segment& s : m_segments)
        std::free(s.data);
    m_segments.clear();
    // A FIFO or device named like a picture must not block the reader.
    const int fd = path ? KobuOpenFileForReading(path) : -1;
    std::FILE* file = fd >= 0 ? fdopen(fd, "rb") : nullptr;
    // Once fdopen succeeds the stream owns the descriptor and fclose closes both; if it fails, the
    // descriptor must be closed here.
    if (fd >= 0 && !file)
        close(fd);
    if (!file) {
        *values = JpegExifValues{};
        return 0;
    }
    const int32_t collected = CollectSegmentsFromFile(file);
    std::fclose(file);
    return Finish(collected, values);
}

int32_t CJpegExifReader::ReadBuffer(const BYTE* data, int32_t size, JpegExifValues* values)
{
    ClearImageInfo();
    for (Segment& s : m_segments)
        std::free(s.data);
    m_segments.clear();
    return Finish(CollectSegmentsFromMemory(data, size), values);
}

namespace {

// Spreads the values over separate outputs. On failure just year and hour are set to -1, and
// either may be null; on success every pointer is written through and must be valid.
int32_t Deliver(int32_t result, const JpegExifValues& v, int32_t* year, int32_t* month, int32_t* day, int32_t* hour,
                int32_t* minute, int32_t* second, int32_t* timeZone, float* exposureTime, float* fNumber,
                int32_t* exposureMode, int32_t* exposureProgram, int32_t* gainControl, float* subjectDistance,
                int32_t* whiteBalance, int32_t* lightSource)
{
    if (result == 0) {
        if (year)
            *year = -1;
        if (hour)
            *hour = -1;
        return 0;
    }
    *year = v.year;
    *month = v.month;
    *day = v.day;
    *hour = v.hour;
    *minute = v.minute;
    *second = v.second;
    *timeZone = v.timeZone;
    *exposureTime = v.exposureTime;
    *fNumber = v.fNumber;
    *exposureMode = v.exposureMode;
    *exposureProgram = v.exposureProgram;
    *gainControl = v.gainControl;
    *subjectDistance = v.subjectDistance;
    *whiteBalance = v.whiteBalance;
    *lightSource = v.lightSource;
    return 1;
}

} // namespace

int32_t CJpegExifReader::ReadFile(const char* path, int32_t* year, int32_t* month, int32_t* day, int32_t* hour,
                                  int32_t* minute, int32_t* second, int32_t* timeZone, float* exposureTime,
                                  float* fNumber, int32_t* exposureMode, int32_t* exposureProgram,
                                  int32_t* gainControl, float* subjectDistance, int32_t* whiteBalance,
                                  int32_t* lightSource)
{
    JpegExifValues v;
    // v is filled by ReadFile while the arguments are being evaluated. This works because Deliver
    // takes it by reference and looks at it only after the call has finished; a by-value parameter
    // could be copied too early.
    return Deliver(ReadFile(path, &v), v, year, month, day, hour, minute, second, timeZone, exposureTime, fNumber,
                   exposureMode, exposureProgram, gainControl, subjectDistance, whiteBalance, lightSource);
}

int32_t CJpegExifReader::ReadBuffer(const BYTE* data, int32_t size, int32_t* year, int32_t* month, int32_t* day,
                                    int32_t* hour, int32_t* minute, int32_t* second, int32_t* timeZone,
                                    float* exposureTime, float* fNumber, int32_t* exposureMode,
                                    int32_t* exposureProgram, int32_t* gainControl, float* subjectDistance,
                                    int32_t* whiteBalance, int32_t* lightSource)
{
    JpegExifValues v;
    // Depends on the same by-reference passing of v as the file overload.
    return Deliver(ReadBuffer(data, size, &v), v, year, month, day, hour, minute, second, timeZone, exposureTime,
                   fNumber, exposureMode, exposureProgram, gainControl, subjectDistance, whiteBalance, lightSource);
}
