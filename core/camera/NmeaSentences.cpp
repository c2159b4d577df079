/*
 * Cuts a text into NMEA sentences in place and gathers what its RMC and GGA sentences hold into
 * one GpsFixValues. ReadNmeaSentences picks a reader by tag, and that reader pulls its fields in
 * sentence order through a shared NmeaFields. Each value gets its valid flag only once its field
 * has parsed, so values from several sentences add up in the same fix.
 */
#include "core/camera/NmeaSentences.h"

#include "core/base/ValueHelpers.h"

#include <cstdio>
#include <cstring>

namespace {

// The century turns at 91: 90 gives 2090, 91 gives 1991.
int NmeaYear(int twoDigits) { return twoDigits < 91 ? twoDigits + 2000 : twoDigits + 1900; }

// Reads an RMC sentence (after its tag) into the fix; false when it ends before a field it needs.
bool ReadRmc(NmeaFields& f, GpsFixValues* fix)
{
    const char* v = f.Next();
    if (!v)
        return false;
    int h, m;
    double s;
    if (std::sscanf(v, "%02d%02d%lf", &h, &m, &s) == 3) {
        fix->hour = h;
        fix->minute = m;
        fix->seconds = s;
        fix->timeValid = true;
    }
    if (!(v = f.Next()))
        return false;
    // Any status but "A" takes the time's validity back and still counts as complete, so the
    // sentences after this one are read.
    if (std::strcmp(v, "A") != 0) {
        fix->timeValid = false;
        return true;
    }
    double value;
    if (!(v = f.Next()))
        return false;
    if (ReadNmeaDegreesMinutes(v, 2, &value)) {
        fix->latitude = value;
        fix->latitudeValid = true;
    }
    if (!(v = f.Next()))
        return false;
    if (std::strcmp(v, "S") == 0)
        fix->latitude = -fix->latitude;
    if (!(v = f.Next()))
        return false;
    if (ReadNmeaDegreesMinutes(v, 3, &value)) {
        fix->longitude = value;
        fix->longitudeValid = true;
    }
    if (!(v = f.Next()))
        return false;
    if (std::strcmp(v, "W") == 0)
        fix->longitude = -fix->longitude;
    if (!(v = f.Next()))
        return false;
    if (std::sscanf(v, "%lf", &value) == 1) {
        // Knots to km/h: 10 becomes 18.52.
        fix->speed = value * 1.852;
        fix->speedValid = true;
    }
    if (!(v = f.Next()))
        return false;
    if (std::sscanf(v, "%lf", &value) == 1) {
        fix->course = value;
        fix->courseValid = true;
    }
    if (!(v = f.Next()))
        return false;
    int d, mo, y;
    // Day, month, year: "230394" gives 23, 3 and 1994.
    if (std::sscanf(v, "%2d%2d%2d", &d, &mo, &y) == 3) {
        fix->day = d;
        fix->month = mo;
        fix->year = NmeaYear(y);
        fix->dateValid = true;
    }
    return true;
}

bool ReadGga(NmeaFields& f, GpsFixValues* fix)
{
    // Passes the time, the position and its two hemisphere letters, which stand before the fix
    // quality. Quality "0" means no fix, so the altitude is left alone.
    if (!f.Skip(5))
        return false;
    const char* v = f.Next();
    if (!v)
        return false;
    if (std::strcmp(v, "0") == 0)
        return true;
    if (!f.Skip(2) || !(v = f.Next()))
        return false;
    double altitude;
    if (std::sscanf(v, "%lf", &altitude) == 1) {
        fix->altitude = altitude;
        fix->altitudeValid = true;
    }
    return true;
}

} // namespace

// One byte more than the longest field, for the terminator.
NmeaFields::NmeaFields(const char* sentence, size_t fieldSize) : m_next(sentence), m_field(fieldSize + 1, '\0') {}

// Every field lands in the same buffer, so a caller must finish with one before asking for the
// next.
const char* NmeaFields::Next()
{
    m_next = NextCsvField(m_next, m_field.data(), m_field.size());
    return m_next ? m_field.data() : nullptr;
}

bool NmeaFields::Skip(int count)
{
    for (int i = 0; i < count; ++i)
        if (!Next())
            return false;
    return true;
}

bool ReadNmeaDegreesMinutes(const char* field, int degreeDigits, double* seconds)
{
    double degrees = 0, minutes = 0;
    char format[16];
    // The width splits degrees from minutes: with 2 digits the format is "%2lf%lf", and "4807.038"
    // reads as 48 and 7.038, giving 173222.28.
    std::snprintf(format, sizeof format, "%%%dlf%%lf", degreeDigits);
    if (std::sscanf(field, format, &degrees, &minutes) != 2)
        return false;
    *seconds = degrees * 3600 + minutes * 60;
    return true;
}

bool LooksLikeNmea(const char* text) { return std::strncmp(text, "$GP", 3) == 0 && std::strlen(text) > 6 && text[6] == ','; }

void ReadNmeaSentences(char* text, size_t fieldSize, GpsFixValues* fix)
{
    const size_t length = std::strlen(text);
    // Line ends become terminators, which is why the length is taken first. A CR LF pair leaves an
    // empty string that the loop below skips.
    for (size_t i = 0; i < length; ++i)
        if (text[i] == '\r' || text[i] == '\n')
            text[i] = 0;
    for (size_t at = 0; at < length; at += std::strlen(text + at) + 1) {
        const char* sentence = text + at;
        if (!*sentence)
            continue;
        NmeaFields f(sentence, fieldSize);
        const char* tag = f.Next();
        if (!tag)
            continue;
        bool complete = true;
        if (std::strcmp(tag, "$GPRMC") == 0)
            complete = ReadRmc(f, fix);
        else if (std::strcmp(tag, "$GPGGA") == 0)
            complete = ReadGga(f, fix);
        if (!complete)
            break;
    }
}
