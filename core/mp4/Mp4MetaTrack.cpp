/*
 * Reads timed metadata from MP4 tracks, mainly GPS fixes, plus recording dates, a camera name and
 * DV stream information. DetectMetadataKind probes a track and sets a flag in m_meta; the parsing
 * methods refuse to work until that flag is set, so detection has to come first. Most paths load a
 * sample through ReadMetaSample, decode it with the helpers in the unnamed namespace and fill a
 * GpsFixValues whose valid flags tell which fields were found. Latitude and longitude are kept in
 * arc-seconds. GPMF samples hold many fixes each, so the last one read stays parsed in
 * m_meta.gpmfCache, which the lookups by time and by index share.
 */
#include "core/mp4/Mp4MetaTrack.h"

#include "core/mp4/Mp4Track.h"
#include "core/base/ValueHelpers.h"
#include "dshow/DvDif.h"
#include "dshow/MediaTypes.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>

using namespace Mpeg4DemuxNamespace;

namespace {

// Media time runs in units of 100 ns, so this is one second.
constexpr int64_t kUnits = 10000000;
// Metadata samples are small; anything larger is not read into memory.
constexpr int32_t kMaxMetaSample = 16 << 20;

// The value is put together byte by byte, so neither the alignment of p nor the byte order of the
// host matters; memcpy then reinterprets the bits without breaking the aliasing rules.
float FloatLe(const BYTE* p)
{
    uint32_t v = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
    float f;
    std::memcpy(&f, &v, 4);
    return f;
}

// Starts at the highest byte and shifts down to p[0], giving the same independence from host byte
// order as FloatLe.
double DoubleLe(const BYTE* p)
{
    uint64_t v = 0;
    for (int i = 7; i >= 0; --i)
        v = v << 8 | p[i];
    double d;
    std::memcpy(&d, &v, 8);
    return d;
}

// The text of a "text" sample: 16-bit length, then the characters. Null when the length does not fit.
const char* SampleText(std::vector<BYTE>& buffer, int32_t size)
{
    if (size < 2)
        return nullptr;
    const int32_t length = ReadBE16(buffer.data());
    if (length > size - 2)
        return nullptr;
    // Writes a terminator behind the text, which may be one byte past the sample: size 10 with
    // length 8 writes index 10. The buffer must therefore hold at least size + 1 bytes, which
    // ReadMetaSample provides.
    buffer[size_t(2 + length)] = 0;
    return reinterpret_cast<const char*>(buffer.data() + 2);
}

// Matches a start like "$GPRMC,": a five-letter tag after the dollar sign, then a comma at index
// 6. The strlen test comes first so that index 6 is not read past a shorter text.
bool LooksLikeNmea(const char* text) { return std::strncmp(text, "$GP", 3) == 0 && std::strlen(text) > 6 && text[6] == ','; }

// The fields of one comma-separated sentence.
class SentenceFields {
public:
    // The sentence is not copied and must outlive this object. One field buffer serves every call
    // of Next, so a returned pointer holds its text only until the following call.
    SentenceFields(const char* sentence, size_t fieldSize) : m_next(sentence), m_field(fieldSize + 1, '\0') {}
    // The next field; null once the sentence is used up.
    const char* Next()
    {
        m_next = NextCsvField(m_next, m_field.data(), m_field.size());
        return m_next ? m_field.data() : nullptr;
    }
    // Passes over count fields; false when the sentence ends first.
    bool Skip(int count)
    {
        for (int i = 0; i < count; ++i)
            if (!Next())
                return false;
        return true;
    }

private:
    const char* m_next;
    std::vector<char> m_field;
};

// Degrees and minutes of a position field with the given number of degree digits.
bool ReadDegreesMinutes(const char* field, int degreeDigits, double* seconds)
{
    // The degree digits are not separated from the minutes, so the field width has to split them.
    // With two degree digits the format is "%2lf%lf", and "4807.038" gives 48 degrees and 7.038
    // minutes, that is 172800 + 422.28 = 173222.28 arc-seconds. An empty field fails here and
    // leaves *seconds alone.
    double degrees = 0, minutes = 0;
    char format[16];
    std::snprintf(format, sizeof format, "%%%dlf%%lf", degreeDigits);
    if (std::sscanf(field, format, &degrees, &minutes) != 2)
        return false;
    *seconds = degrees * 3600 + minutes * 60;
    return true;
}

// Two-digit years pivot at 91: 91 becomes 1991, while 90 becomes 2090.
int NmeaYear(int twoDigits) { return twoDigits < 91 ? twoDigits + 2000 : twoDigits + 1900; }

// Reads an RMC sentence (after its tag) into the fix; false when it ends before a field it needs.
bool ReadRmc(SentenceFields& f, GpsFixValues* fix)
{
    // The fields are read strictly in sentence order, since SentenceFields can only move forward.
    // A field that is present but does not parse leaves its valid flag as it was and reading goes
    // on; only a missing field ends the sentence.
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
    // Any status other than "A" means the receiver has no valid position. The time is withdrawn
    // too, and true is returned because the sentence was not cut short, so the caller goes on to
    // the next one.
    if (std::strcmp(v, "A") != 0) {
        fix->timeValid = false;
        return true;
    }
    double value;
    if (!(v = f.Next()))
        return false;
    if (ReadDegreesMinutes(v, 2, &value)) {
        fix->latitude = value;
        fix->latitudeValid = true;
    }
    if (!(v = f.Next()))
        return false;
    // The hemisphere follows its value as a separate field, so the sign can only be applied now.
    // South and west are negative.
    if (std::strcmp(v, "S") == 0)
        fix->latitude = -fix->latitude;
    if (!(v = f.Next()))
        return false;
    if (ReadDegreesMinutes(v, 3, &value)) {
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
        // Knots to km/h: 10 knots become 18.52.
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
    // The date is ddmmyy: "170523" gives day 17, month 5 and year 2023.
    int d, mo, y;
    if (std::sscanf(v, "%2d%2d%2d", &d, &mo, &y) == 3) {
        fix->day = d;
        fix->month = mo;
        fix->year = NmeaYear(y);
        fix->dateValid = true;
    }
    return true;
}

// Only the altitude is taken from a GGA sentence; position and time come from RMC, and both
// sentences fill the same fix.
bool ReadGga(SentenceFields& f, GpsFixValues* fix)
{
    // Passes over the time, latitude, N/S, longitude and E/W, which leaves the fix quality as the
    // next field.
    if (!f.Skip(5))
        return false;
    const char* v = f.Next();
    if (!v)
        return false;
    // Quality 0 means no fix, so the altitude would mean nothing. This is still a complete
    // sentence, hence true.
    if (std::strcmp(v, "0") == 0)
        return true;
    // Satellite count and dilution of precision lie between the quality and the altitude.
    if (!f.Skip(2) || !(v = f.Next()))
        return false;
    double altitude;
    if (std::sscanf(v, "%lf", &altitude) == 1) {
        fix->altitude = altitude;
        fix->altitudeValid = true;
    }
    return true;
}

// ---- Real-time metadata

constexpr BYTE kRtmdPrefix[12] = {0x06, 0x0E, 0x2B, 0x34, 0x02, 0x53, 0x01, 0x01, 0x0C, 0x02, 0x01, 0x01};
// The last four key bytes that follow kRtmdPrefix. RtmdSetOf returns the row number, so
// kRtmdGpsSet has to follow any reordering of the rows.
constexpr BYTE kRtmdSets[3][4] = {{0x01, 0x01, 0x00, 0x00}, {0x02, 0x01, 0x00, 0x00}, {0x7F, 0x01, 0x00, 0x00}};
constexpr int kRtmdGpsSet = 2;

// Values from 0x8000 up come out negative, which lets callers reject such offsets and lengths with
// a plain test below zero.
int16_t SignedBE16(const BYTE* p) { return int16_t(ReadBE16(p)); }

// One KLV item of the area [at, end): key at 'at', value at *value for *length bytes. False when the
// item does not fit.
bool NextKlvItem(const BYTE* b, int64_t at, int64_t end, int64_t* value, int64_t* length)
{
    // 16 key bytes plus at least one length byte must be there before anything is read.
    if (at + 17 > end)
        return false;
    int64_t p = at + 16;
    const BYTE first = b[p++];
    int64_t len;
    // A first length byte below 0x80 is the length itself. Otherwise its low bits count the length
    // bytes that follow, high byte first: 0x82 0x01 0x10 means 272. At most four are accepted, so
    // len stays far from overflowing.
    if (first < 0x80) {
        len = first;
    } else {
        const int k = first - 0x80;
        if (k > 4 || p + k > end)
            return false;
        len = 0;
        for (int i = 0; i < k; ++i)
            len = len << 8 | b[p++];
    }
    // Compared with the space that is left, so on success the whole value lies inside the area and
    // callers can step to value + length.
    if (len > end - p)
        return false;
    *value = p;
    *length = len;
    return true;
}

// The known set of a key, -1 for another key with the prefix, -2 without the prefix.
int RtmdSetOf(const BYTE* key)
{
    // Reads 16 bytes at key in all, which NextKlvItem has already checked for the callers.
    if (std::memcmp(key, kRtmdPrefix, sizeof kRtmdPrefix) != 0)
        return -2;
    for (int i = 0; i < 3; ++i)
        if (std::memcmp(key + 12, kRtmdSets[i], 4) == 0)
            return i;
    return -1;
}

// Two decimal digits in one byte, the tens in the high half: 0x23 gives 23.
int Bcd(BYTE b) { return (b >> 4) * 10 + (b & 0x0F); }

// An eight-byte big-endian fraction. The denominator is signed, and the readers use the fraction
// only when it is positive, which also rules out a division by zero.
struct Rational {
    uint32_t num;
    int32_t den;
};
Rational RationalAt(const BYTE* p) { return {ReadBE32(p), int32_t(ReadBE32(p + 4))}; }

// Needs 24 bytes: three fractions for degrees, minutes and seconds. Degrees and minutes are cut to
// whole numbers and only the seconds keep their fraction; 35/1, 30/1, 1234/100 give 126000 + 1800
// + 12.34 = 127812.34. A part without a positive denominator counts as 0.
double DmsSeconds(const BYTE* p)
{
    const Rational d = RationalAt(p), m = RationalAt(p + 8), s = RationalAt(p + 16);
    const int64_t degrees = d.den > 0 ? int64_t(d.num) / d.den : 0;
    const int64_t minutes = m.den > 0 ? int64_t(m.num) / m.den : 0;
    const double seconds = s.den > 0 ? double(s.num) / s.den : 0.0;
    return double(degrees) * 3600 + double(minutes) * 60 + seconds;
}

// Stores one tagged item of n bytes at d. An item too short for its tag is ignored, as are unknown
// tags. The hemisphere letters only go to latRef and lonRef; ParseRtmdSample applies them once all
// items are read.
void RtmdLocalItem(uint16_t tag, const BYTE* d, int64_t n, RtmdValues* values, GpsFixValues* fix, char* latRef,
                   char* lonRef)
{
    switch (tag) {
    case 0x8109:
        if (n >= 8) {
            const Rational r = RationalAt(d);
            if (r.den > 0) {
                values->tag8109 = float(double(r.num) / r.den);
                values->tag8109Valid = true;
            }
        }
        break;
    case 0x8501:
        if (n >= 1)
            *latRef = char(d[0]);
        break;
    case 0x8502:
        if (n >= 24) {
            fix->latitude = DmsSeconds(d);
            fix->latitudeValid = true;
        }
        break;
    case 0x8503:
        if (n >= 1)
            *lonRef = char(d[0]);
        break;
    case 0x8504:
        if (n >= 24) {
            fix->longitude = DmsSeconds(d);
            fix->longitudeValid = true;
        }
        break;
    case 0x8506:
        if (n >= 8) {
            const Rational r = RationalAt(d);
            if (r.den >= 1) {
                fix->altitude = double(r.num) / r.den;
                fix->altitudeValid = true;
            }
        }
        break;
    case 0x8507:
        if (n >= 24) {
            const Rational h = RationalAt(d), m = RationalAt(d + 8), s = RationalAt(d + 16);
            // The hour alone decides whether the time is valid; minutes or seconds without a
            // usable denominator fall back to 0.
            if (h.den > 0) {
                fix->hour = int32_t(int64_t(h.num) / h.den);
                fix->timeValid = true;
            }
            fix->minute = m.den > 0 ? int32_t(int64_t(m.num) / m.den) : 0;
            fix->seconds = s.den > 0 ? double(s.num) / s.den : 0.0;
        }
        break;
    case 0x850D:
        if (n >= 8) {
            const Rational r = RationalAt(d);
            if (r.den > 0) {
                fix->speed = double(r.num) / r.den;
                fix->speedValid = true;
            }
        }
        break;
    case 0x850F:
        if (n >= 8) {
            const Rational r = RationalAt(d);
            if (r.den > 0) {
                fix->course = double(r.num) / r.den;
                fix->courseValid = true;
            }
        }
        break;
    case 0x851D:
        if (n >= 10) {
            // The ten characters, such as "2023:05:17", carry no terminator of their own, so
            // sscanf works on a terminated copy. The date goes to values, not to the fix.
            char text[11];
            std::memcpy(text, d, 10);
            text[10] = 0;
            int y, mo, dd;
            if (std::sscanf(text, "%4d:%2d:%2d", &y, &mo, &dd) == 3) {
                values->gpsYear = y;
                values->gpsMonth = mo;
                values->gpsDay = dd;
                values->gpsDateValid = true;
            }
        }
        break;
    case 0xE304:
        if (n >= 8) {
            values->dateTimeValid = true;
            const BYTE z = d[0];
            // With all four hour bits set there is no time zone, and timeZoneValid stays unset
            // while the date and time are still read.
            if ((z & 0x1E) != 0x1E) {
                // The zone is in minutes: bits 1 to 4 are hours, bit 0 adds half an hour and bit 5
                // makes it negative. 0x13 gives 9 * 60 + 30 = 570, and 0x2A gives -300.
                int32_t zone = ((z >> 1) & 0x0F) * 60 + (z & 1) * 30;
                values->timeZone = (z & 0x20) ? -zone : zone;
                values->timeZoneValid = true;
            }
            values->year = Bcd(d[1]) * 100 + Bcd(d[2]);
            // From here on the masks keep only the bits a tens digit can use, so flag bits above
            // them do not distort the number: a month byte of 0x92 still reads as 12.
            values->month = ((d[3] >> 4) & 1) * 10 + (d[3] & 0x0F);
            values->day = ((d[4] >> 4) & 3) * 10 + (d[4] & 0x0F);
            values->hour = ((d[5] >> 4) & 3) * 10 + (d[5] & 0x0F);
            values->minute = ((d[6] >> 4) & 7) * 10 + (d[6] & 0x0F);
            values->seconds = ((d[7] >> 4) & 7) * 10 + (d[7] & 0x0F);
        }
        break;
    default:
        break;
    }
}

// ---- GPMF

struct GpmfItem {
    // An item is an eight-byte header (key, type, element size, 16-bit repeat count) followed by
    // its data, padded to a multiple of four. Offsets count from the start of the sample.
    int64_t at = 0;       // offset of the key
    uint32_t key = 0;
    BYTE type = 0;
    int32_t elementSize = 0;
    int32_t repeat = 0;
    int64_t length = 0;   // element size × repeat
    int64_t next = 0;     // offset after the padded data
    int64_t Data() const { return at + 8; }
};

// The item at offset 'at' of [.., end); false when its header or padded data runs past end.
bool GpmfItemAt(const BYTE* b, int64_t at, int64_t end, GpmfItem* item)
{
    if (at < 0 || at + 8 > end)
        return false;
    item->at = at;
    item->key = ReadBE32(b + at);
    item->type = b[at + 4];
    item->elementSize = b[at + 5];
    item->repeat = ReadBE16(b + at + 6);
    item->length = int64_t(item->elementSize) * item->repeat;
    // Rounds up to a multiple of four: five data bytes take eight, so the next item starts 16
    // bytes after this one. As every item takes at least its eight header bytes, loops that step
    // to next come to an end.
    const int64_t padded = (item->length + 3) & ~int64_t{3};
    if (padded > end - (at + 8))
        return false;
    item->next = at + 8 + padded;
    return true;
}

constexpr uint32_t kDevc = Mp4FourCC("DEVC");
constexpr uint32_t kStrm = Mp4FourCC("STRM");
constexpr uint32_t kGpsu = Mp4FourCC("GPSU");
constexpr uint32_t kScal = Mp4FourCC("SCAL");
constexpr uint32_t kGps5 = Mp4FourCC("GPS5");

// Calls found(strm, gpsuItem) for each stream with a GPS time, until it returns true. False when the
// sample is no GPMF device block or an item runs past the data.
template <class Found>
bool WalkGpmf(const BYTE* b, int64_t size, Found found)
{
    // Only the first device block of the sample is walked; its end also bounds the streams inside.
    GpmfItem devc;
    if (!GpmfItemAt(b, 0, size, &devc) || devc.key != kDevc)
        return false;
    const int64_t end = devc.next;
    // Offset 8 is the first item inside the device block, just after its header.
    for (int64_t at = 8; at < end;) {
        GpmfItem item;
        if (!GpmfItemAt(b, at, end, &item))
            return false;
        // A key starting with "GP" directly under the device block, outside any stream, ends the
        // walk without a result.
        if ((item.key >> 16) == ((uint32_t('G') << 8) | 'P'))
            return false;
        if (item.key == kStrm) {
            for (int64_t in = item.Data(); in < item.next;) {
                GpmfItem inner;
                if (!GpmfItemAt(b, in, item.next, &inner))
                    break;
                // A GPS time of the form yymmddhhmmss.sss takes 16 characters, so anything shorter
                // is not reported. When found turns a stream down, the search moves on to the next
                // stream.
                if (inner.key == kGpsu && inner.length > 15) {
                    if (found(item, inner))
                        return true;
                    break;
                }
                in = inner.next;
            }
        }
        at = item.next;
    }
    return false;
}

// Reads a text such as "230517123045.500" as 2023-05-17 12:30:45.5. The outputs are written only
// when all six parts were read, so a failed call leaves the caller's values alone.
bool ReadGpsu(const BYTE* b, const GpmfItem& gpsu, int32_t* year, int32_t* month, int32_t* day, int32_t* hour,
              int32_t* minute, double* seconds)
{
    char text[64];
    const size_t n = size_t(std::min<int64_t>(gpsu.length, sizeof text - 1));
    std::memcpy(text, b + gpsu.Data(), n);
    text[n] = 0;
    int y, mo, d, h, mi;
    double s;
    // Seconds beyond a minute are no time of a fix (and could not be counted in).
    if (std::sscanf(text, "%2d%2d%2d%2d%2d%lf", &y, &mo, &d, &h, &mi, &s) != 6 || !(s >= 0 && s < 61))
        return false;
    *year = y + 2000;
    *month = mo;
    *day = d;
    *hour = h;
    *minute = mi;
    *seconds = s;
    return true;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// DV stream information

bool BuildDvStreamInfo(const BYTE* frame, int32_t sequences, DVINFO* info)
{
    // The product is formed in 64 bits and then limited to INT32_MAX, so a large count cannot
    // wrap. Without a frame or sequences the length is 0.
    const int64_t bytes = frame && sequences > 0 ? int64_t(sequences) * dvdif::kSequenceSize : 0;
    dvdif::ReadDvInfo(frame, LONG(std::min<int64_t>(bytes, INT32_MAX)), info);
    // All bits set in the audio source pack means that none was found, which counts as no stream
    // information.
    return info->dwDVAAuxSrc != 0xFFFFFFFF;
}

// The same information as 32 raw bytes, the size of DVINFO. The frame has to cover all its
// sequences at 12000 bytes each, so 10 sequences need 120000 bytes. On failure out is not written.
bool BuildDvStreamInfoBytes(const BYTE* frame, int32_t size, int32_t sequences, BYTE out[32])
{
    if (!frame || size < 0 || sequences < 0 || int64_t(sequences) * 12000 > size)
        return false;
    DVINFO info;
    if (!BuildDvStreamInfo(frame, sequences, &info))
        return false;
    std::memcpy(out, &info, sizeof info);
    return true;
}

// ---------------------------------------------------------------------------------------------
// Track operations

HRESULT Mp4Track::ReadSampleAt(int32_t n, BYTE* destination, int32_t length)
{
    // The length is not compared with the sample's own size; the caller has to ask for no more
    // than it needs and its destination can hold.
    if (!m_index || !m_root || n < 0 || n >= m_index->sampleCount || length < 0 || !destination)
        return E_INVALIDARG;
    const int64_t offset = m_index->GetSampleOffset(n);
    if (offset <= 0)
        return E_FAIL;
    return m_root->Read(offset, length, destination);
}

// Loads sample n into a buffer sized for the largest sample of the track, so a caller that loops
// over samples allocates once. *size is 0 on the early failures.
HRESULT Mp4Track::ReadMetaSample(int32_t n, std::vector<BYTE>& buffer, int32_t* size)
{
    *size = 0;
    const int32_t largest = m_index ? m_index->largestSampleSize : 0;
    if (largest <= 0)
        return E_FAIL;
    if (largest > kMaxMetaSample)
        return E_OUTOFMEMORY;
    // The extra byte leaves room for the terminator that SampleText and ProbeCameraName write
    // behind the sample.
    if (buffer.size() < size_t(largest) + 1) {
        try {
            buffer.assign(size_t(largest) + 1, 0);
        } catch (const std::bad_alloc&) {
            return E_OUTOFMEMORY;
        }
    }
    return ReadSample(n, buffer.data(), largest, size);
}

// Turns a time into a sample and a fix within it. Text, rtmd and camm samples count as one fix, so
// their index is 0, while GPMF has to look inside the sample. That path can return S_FALSE with
// both outputs at -1, so callers need to test for S_OK and not just for success.
HRESULT Mp4Track::MetaPositionAt(int64_t t, int32_t* sample, int32_t* fixIndex)
{
    *sample = -1;
    *fixIndex = -1;
    switch (GetKind()) {
    case Mp4KindText:
    case Mp4KindRtmd:
    case Mp4KindCamm:
        if (!m_time)
            return E_UNEXPECTED;
        *sample = m_time->SampleAtTime(t);
        *fixIndex = 0;
        return S_OK;
    case Mp4KindGpmd:
        return GpmfPositionAt(t, sample, fixIndex);
    default:
        return E_UNEXPECTED;
    }
}

// Starts from cleared metadata, which also drops the GPMF cache. The first probe that matches
// wins, so at most one kind flag is set. The camera name is looked for whatever the outcome.
void Mp4Track::DetectMetadataKind()
{
    m_meta = Mp4TrackMetadata{};
    if (!m_trackBox)
        return;
    if (IsNmeaTrack())
        m_meta.nmea = true;
    else if (ProbeDateTextTrack())
        m_meta.dateText = true;
    else if (IsRtmdTrack())
        m_meta.rtmd = true, m_meta.rtmdGps = RtmdHasGps();
    else if (ProbeGpmfTrack())
        m_meta.gpmf = true;
    else if (IsCammGpsTrack())
        m_meta.camm = true;
    ProbeCameraName();
}

// ---- NMEA and date texts

bool Mp4Track::IsNmeaTrack()
{
    // Only the sync sample at the start of the track is tested; the whole track is judged by it.
    if (GetKind() != Mp4KindText || !m_index || m_index->largestSampleSize <= 2)
        return false;
    std::vector<BYTE> buffer;
    int32_t size = 0;
    if (FAILED(ReadMetaSample(m_sync->SyncSampleBefore(0), buffer, &size)))
        return false;
    const char* text = SampleText(buffer, size);
    return text && LooksLikeNmea(text);
}

// Merges all RMC and GGA sentences of one sample into a single fix. S_OK only means that the
// sample was NMEA text; the valid flags tell what was found.
HRESULT Mp4Track::ParseNmeaSample(int32_t n, GpsFixValues* fix)
{
    fix->Clear();
    if (!m_meta.nmea || m_index->largestSampleSize <= 2)
        return E_FAIL;
    std::vector<BYTE> buffer;
    int32_t size = 0;
    HRESULT hr = ReadMetaSample(m_sync->SyncSampleBefore(n), buffer, &size);
    if (FAILED(hr))
        return hr;
    char* text = const_cast<char*>(SampleText(buffer, size));
    if (!text || !LooksLikeNmea(text))
        return E_FAIL;
    const size_t length = std::strlen(text);
    // Line ends become terminators, so each sentence is a string of its own. The loop below steps
    // from string to string up to the length measured beforehand, and the empty strings between CR
    // and LF are skipped.
    for (size_t i = 0; i < length; ++i)
        if (text[i] == '\r' || text[i] == '\n')
            text[i] = 0;
    for (size_t at = 0; at < length; at += std::strlen(text + at) + 1) {
        const char* sentence = text + at;
        if (!*sentence)
            continue;
        // No field can be longer than the sample, so its size is enough for the field buffer.
        SentenceFields f(sentence, size_t(size));
        const char* tag = f.Next();
        if (!tag)
            continue;
        bool complete = true;
        if (std::strcmp(tag, "$GPRMC") == 0)
            complete = ReadRmc(f, fix);
        else if (std::strcmp(tag, "$GPGGA") == 0)
            complete = ReadGga(f, fix);
        // A sentence that was cut off ends the reading, but what it and earlier sentences
        // delivered is kept.
        if (!complete)
            break;
    }
    return S_OK;
}

bool Mp4Track::ProbeDateTextTrack()
{
    if (GetKind() != Mp4KindText || !m_index || m_index->largestSampleSize != 24)
        return false;
    int32_t y, mo, d, h, mi;
    double s;
    bool valid = false;
    // ReadDateTextSample refuses to run without this flag, so it is raised for the trial read and
    // lowered again; DetectMetadataKind sets it for good on success.
    m_meta.dateText = true;
    const HRESULT hr = ReadDateTextSample(m_sync->SyncSampleBefore(0), &y, &mo, &d, &h, &mi, &s, &valid);
    m_meta.dateText = false;
    if (FAILED(hr) || !valid)
        return false;
    // Taken as UTC and moved from the 1970 epoch to the one MP4 dates use. A result that is not
    // positive is not stored, but the track still counts as a date track.
    const int64_t date = UtcFieldsToUnixSeconds(y, mo, d, h, mi, int64_t(s)) + kMp4EpochTo1970;
    if (date > 0)
        m_meta.recordingDate = date;
    return true;
}

// Reads sample n itself, without going back to a sync sample. The outputs other than *valid are
// written only on success.
HRESULT Mp4Track::ReadDateTextSample(int32_t n, int32_t* year, int32_t* month, int32_t* day, int32_t* hour,
                                     int32_t* minute, double* seconds, bool* valid)
{
    *valid = false;
    if (!m_meta.dateText || m_index->largestSampleSize != 24)
        return E_FAIL;
    BYTE b[25] = {};
    const HRESULT hr = ReadSampleAt(n, b, 24);
    if (FAILED(hr))
        return hr;
    // Checks the fixed layout before parsing: the 16-bit prefix 0x0018, then text like "2023/05/17
    // 12:30:45" from byte 2, which puts the slashes at 6 and 9 and the colons at 15 and 18.
    if (b[0] != 0 || b[1] != 0x18 || b[2] != '2' || b[3] != '0' || b[6] != '/' || b[9] != '/' || b[15] != ':' ||
        b[18] != ':')
        return E_FAIL;
    // Ends the text right after the two seconds digits at 19 and 20.
    b[21] = 0;
    int y, mo, d, h, mi, s;
    if (std::sscanf(reinterpret_cast<const char*>(b + 2), "%4d/%2d/%2d %2d:%2d:%2d", &y, &mo, &d, &h, &mi, &s) != 6)
        return E_FAIL;
    *year = y;
    *month = mo;
    *day = d;
    *hour = h;
    *minute = mi;
    *seconds = s;
    *valid = true;
    return S_OK;
}

// ---- Real-time metadata

bool Mp4Track::IsRtmdTrack()
{
    if (GetKind() != Mp4KindRtmd || !m_index || m_index->largestSampleSize <= 64)
        return false;
    std::vector<BYTE> b;
    int32_t size = 0;
    if (FAILED(ReadMetaSample(m_sync->SyncSampleBefore(0), b, &size)) || size < 8)
        return false;
    // The first two bytes give the offset of the KLV area. At least 64 bytes have to follow it, so
    // the key comparison stays inside the sample.
    const int64_t o = SignedBE16(b.data());
    return o >= 0 && o <= size - 64 && std::memcmp(b.data() + o, kRtmdPrefix, sizeof kRtmdPrefix) == 0;
}

// Looks for a tag 0x85xx in the GPS set of the first sample. Structure that does not fit gives
// false, even if a GPS item might follow later.
bool Mp4Track::RtmdHasGps()
{
    if (GetKind() != Mp4KindRtmd || !m_index || m_index->largestSampleSize <= 64)
        return false;
    std::vector<BYTE> b;
    int32_t size = 0;
    if (FAILED(ReadMetaSample(m_sync->SyncSampleBefore(0), b, &size)) || size < 8)
        return false;
    // Offset of the KLV area at byte 0 and its length at byte 4. Both are signed, so large values
    // turn negative and are rejected below.
    const int64_t o = SignedBE16(b.data()), l = SignedBE16(b.data() + 4);
    if (o < 0 || l < 0 || o > size - 64 || o + l > size - 16)
        return false;
    const int64_t end = o + l;
    for (int64_t at = o; at < end - 1;) {
        int64_t value, length;
        if (!NextKlvItem(b.data(), at, end, &value, &length))
            return false;
        const int set = RtmdSetOf(b.data() + at);
        if (set == -2)
            return false;
        if (set == kRtmdGpsSet) {
            // A local item is a 16-bit tag, a 16-bit length and then the data.
            for (int64_t p = value; p + 4 <= value + length;) {
                const uint16_t tag = ReadBE16(b.data() + p);
                const int64_t n = ReadBE16(b.data() + p + 2);
                if (p + 4 + n > value + length)
                    return false;
                if ((tag >> 8) == 0x85)
                    return true;
                p += 4 + n;
            }
        }
        at = value + length;
    }
    return false;
}

// Fills values and fix from one sample. Broken structure inside the KLV area ends the reading but
// not the call: what was read before it is kept and S_OK is returned.
HRESULT Mp4Track::ParseRtmdSample(int32_t n, RtmdValues* values, GpsFixValues* fix)
{
    values->Clear();
    fix->Clear();
    if (!m_meta.rtmd || m_index->largestSampleSize <= 2)
        return E_FAIL;
    std::vector<BYTE> buffer;
    int32_t size = 0;
    const HRESULT hr = ReadMetaSample(m_sync->SyncSampleBefore(n), buffer, &size);
    if (FAILED(hr))
        return hr;
    const BYTE* b = buffer.data();
    if (size < 8)
        return E_FAIL;
    const int64_t o = SignedBE16(b), l = SignedBE16(b + 4);
    if (o < 0 || l < 0 || o > size - 64 || o + l > size - 16)
        return E_FAIL;

    // The header values lie before the KLV area, so they are read only when the area starts beyond
    // them and the two marker bytes match.
    if (o > 27 && b[8] == 0xF0 && b[9] == 0x01) {
        values->headerValid = values->headerValuesValid = true;
        values->header[0] = b[13];
        values->header[1] = b[14];
        values->header[2] = b[15];
        values->header[3] = SignedBE16(b + 16);
        for (int i = 0; i < 4; ++i)
            values->header[4 + i] = b[20 + i];
    }

    // North and east hold unless a reference item says otherwise. The signs are applied after the
    // loop, so a reference may come before or after its value.
    char latRef = 'N', lonRef = 'E';
    const int64_t end = o + l;
    bool stop = false;
    for (int64_t at = o; at < end - 1 && !stop;) {
        int64_t value, length;
        if (!NextKlvItem(b, at, end, &value, &length))
            break;
        const int set = RtmdSetOf(b + at);
        if (set == -2)
            break;
        // Sets with the common prefix but an unknown ending give -1 and are stepped over whole.
        if (set >= 0) {
            for (int64_t p = value; p < value + length;) {
                if (p + 4 > value + length) {
                    // The flag ends the outer loop too, since break only leaves the inner one.
                    stop = true;
                    break;
                }
                const uint16_t tag = ReadBE16(b + p);
                const int64_t itemLength = ReadBE16(b + p + 2);
                if (p + 4 + itemLength > end) {
                    stop = true;
                    break;
                }
                RtmdLocalItem(tag, b + p + 4, itemLength, values, fix, &latRef, &lonRef);
                p += 4 + itemLength;
            }
        }
        at = value + length;
    }
    if (latRef == 'S')
        fix->latitude = -fix->latitude;
    if (lonRef == 'W')
        fix->longitude = -fix->longitude;
    return S_OK;
}

// ---- Camera motion

bool Mp4Track::IsCammGpsTrack()
{
    if (GetKind() != Mp4KindCamm || !m_time || !m_index)
        return false;
    // The samples of the first second are searched, because a camm track mixes packet types and
    // the first sample need not be a GPS packet.
    const int32_t last = std::min(m_time->SampleAtTime(kUnits), m_index->sampleCount - 1);
    std::vector<BYTE> b;
    for (int32_t n = 0; n <= last; ++n) {
        int32_t size = 0;
        if (FAILED(ReadMetaSample(n, b, &size)))
            return false;
        // Bytes 2 and 3 hold the packet type, low byte first; type 6 is the GPS packet, whose
        // fields fill 60 bytes.
        if (size >= 60 && (b[2] | b[3] << 8) == 6)
            return true;
    }
    return false;
}

// Takes the first GPS packet between the sync sample at or before a and sample b, and ignores
// later ones. If there is none, the result is still S_OK with a cleared fix, so callers have to
// look at the valid flags.
HRESULT Mp4Track::ReadCammFix(int32_t a, int32_t b, GpsFixValues* fix)
{
    fix->Clear();
    if (!m_meta.camm || m_index->largestSampleSize <= 2)
        return E_FAIL;
    b = std::min(b, m_index->sampleCount - 1);
    std::vector<BYTE> buffer;
    for (int32_t n = m_sync->SyncSampleBefore(a); n <= b; ++n) {
        int32_t size = 0;
        const HRESULT hr = ReadMetaSample(n, buffer, &size);
        if (FAILED(hr))
            return hr;
        const BYTE* p = buffer.data();
        // A GPS packet shorter than its fields is passed over.
        if (size < 60 || (p[2] | p[3] << 8) != 6)
            continue;
        const double time = DoubleLe(p + 4);
        // The packet holds degrees; the fix wants arc-seconds.
        fix->latitude = DoubleLe(p + 16) * 3600;
        fix->longitude = DoubleLe(p + 24) * 3600;
        fix->altitude = FloatLe(p + 32);
        fix->latitudeValid = fix->longitudeValid = fix->altitudeValid = true;
        const double east = FloatLe(p + 44), north = FloatLe(p + 48);
        const double horizontal = std::sqrt(east * east + north * north);
        // Velocities are in m/s and the fix wants km/h: 3 east and 4 north make 5 m/s, or 18 km/h.
        fix->speed = horizontal * 3.6;
        fix->speedValid = true;
        if (horizontal > 0.5) {
            // With east as the first argument the angle runs clockwise from north. Adding 360
            // before the remainder makes it non-negative: due west is -90 and becomes 270. At 0.5
            // m/s or slower no course is reported.
            fix->course = std::fmod(std::atan2(east, north) * 180.0 / M_PI + 360.0, 360.0);
            fix->courseValid = true;
        }
        // Keeps NaN, infinity and huge values away from the integer conversion, which would be
        // undefined for them; the position stays valid without a time.
        if (std::isfinite(time) && std::fabs(time) < 1e12) {
            const double whole = std::floor(time);
            int32_t y, mo, d, h, mi, s;
            UnixSecondsToUtcFields(int64_t(whole), &y, &mo, &d, &h, &mi, &s);
            fix->year = y;
            fix->month = mo;
            fix->day = d;
            fix->hour = h;
            fix->minute = mi;
            fix->seconds = s + std::round((time - whole) * 1000) / 1000;
            fix->timeValid = fix->dateValid = true;
        }
        return S_OK;
    }
    return S_OK;
}

// ---- GPMF

bool Mp4Track::ProbeGpmfTrack()
{
    if (GetKind() != Mp4KindGpmd || !m_index || !m_time)
        return false;
    const int32_t first = m_sync->SyncSampleBefore(0);
    const int32_t own = m_index->SampleSize(first);
    // The time from the first sample to the second, used below to estimate the spacing of the
    // fixes.
    int64_t duration = m_time->TimeOfSample(1) - m_time->TimeOfSample(0);
    if (duration < 0)
        duration = 0;
    if (std::max(own, m_index->largestSampleSize) <= 64 || own <= 0)
        return false;
    std::vector<BYTE> b;
    int32_t size = 0;
    if (FAILED(ReadMetaSample(first, b, &size)))
        return false;
    bool found = false;
    WalkGpmf(b.data(), size, [&](const GpmfItem& strm, const GpmfItem& gpsu) {
        found = true;
        // Looks for the GPS5 item behind the time in the same stream. A track counts as GPMF even
        // without one; then only the fix period stays unset.
        for (int64_t at = gpsu.next; at < strm.next;) {
            GpmfItem item;
            if (!GpmfItemAt(b.data(), at, strm.next, &item))
                break;
            if (item.key == kGps5) {
                if (duration > 0 && item.repeat > 0)
                    m_meta.gpmfCache.fixPeriod = duration / item.repeat;
                break;
            }
            at = item.next;
        }
        return true;
    });
    return found;
}

// Makes sample n the cached one. S_OK does not promise fixes: callers have to check that
// gps5Offset is not negative. With timeLookup set, fixes are accepted only if the sample reaches
// as far as t.
HRESULT Mp4Track::LoadGpmfSample(int32_t n, bool timeLookup, int64_t t)
{
    Mp4GpmfCache& c = m_meta.gpmfCache;
    // Only a sample with accepted fixes counts as a hit. One without is read again, since the
    // rejection may have come from the t of an earlier time lookup.
    if (n == c.sample && c.gps5Offset >= 0)
        return S_OK;
    int32_t size = 0;
    const HRESULT hr = ReadMetaSample(n, c.buffer, &size);
    c.sample = n;
    c.bytes = 0;
    c.gps5Offset = -1;
    c.entrySize = c.entryCount = 0;
    if (FAILED(hr)) {
        // The buffer can no longer be trusted to hold a known sample, so the next call has to read
        // again.
        c.sample = -1;
        return hr;
    }
    c.bytes = size;
    c.start = m_time->TimeOfSample(n);
    c.duration = m_time->TimeOfSample(n + 1) - c.start;
    if (c.duration < 0)
        c.duration = 0;
    const BYTE* b = c.buffer.data();
    WalkGpmf(b, size, [&](const GpmfItem& strm, const GpmfItem& gpsu) {
        // Returning false sends WalkGpmf on to the next stream, so a stream with an unreadable
        // time does not end the search.
        if (!ReadGpsu(b, gpsu, &c.year, &c.month, &c.day, &c.hour, &c.minute, &c.seconds))
            return false;
        for (int64_t at = gpsu.next; at < strm.next;) {
            GpmfItem item;
            if (!GpmfItemAt(b, at, strm.next, &item))
                break;
            // The divisors have to come between the time and GPS5, since the search ends at GPS5.
            // The first four are used: latitude, longitude, altitude and speed.
            if (item.key == kScal && item.repeat > 3 && (item.elementSize == 4 || item.elementSize == 2)) {
                for (int i = 0; i < 4; ++i) {
                    const BYTE* v = b + item.Data() + i * item.elementSize;
                    const int64_t s = item.elementSize == 4 ? int64_t(int32_t(ReadBE32(v))) : int64_t(SignedBE16(v));
                    // Two-byte divisors are sign-extended and kept as 32 raw bits; GpmfFix turns
                    // them back into signed numbers.
                    c.scale[i] = uint32_t(s);
                }
            } else if (item.key == kGps5) {
                // A divisor of 0 leaves nothing to scale the values by.
                const bool scaled = c.scale[0] && c.scale[1] && c.scale[2] && c.scale[3];
                // GpmfFix reads 32-bit values out of an entry, and a GPS5 entry has five of them,
                // hence at least 20 bytes.
                if (item.elementSize >= 20 && item.repeat > 0 && scaled) {
                    int64_t duration = c.duration;
                    // A sample without a duration of its own, such as the last one may be, gets
                    // its entry count times the fix period found by the probe.
                    if (duration == 0)
                        duration = c.fixPeriod * item.repeat;
                    if (!timeLookup || c.start + duration >= t) {
                        c.duration = duration;
                        c.gps5Offset = item.Data();
                        c.entrySize = item.elementSize;
                        c.entryCount = item.repeat;
                    }
                }
                break;
            }
            at = item.next;
        }
        return true;
    });
    return S_OK;
}

// Needs a cached sample with gps5Offset set and an entry from 0 to entryCount - 1; LoadGpmfSample
// has already made sure that no divisor is 0. A raw latitude of 334000000 with divisor 10000000 is
// 33.4 degrees, or 120240 arc-seconds. Speed goes from m/s to km/h.
void Mp4Track::GpmfFix(int32_t entry, double secondsIntoSample, GpsFixValues* fix) const
{
    const Mp4GpmfCache& c = m_meta.gpmfCache;
    const BYTE* e = c.buffer.data() + c.gps5Offset + int64_t(entry) * c.entrySize;
    auto value = [&](int i) { return double(int32_t(ReadBE32(e + 4 * i))); };
    auto scale = [&](int i) { return double(int32_t(c.scale[i])); };
    fix->latitude = value(0) * 3600 / scale(0);
    fix->longitude = value(1) * 3600 / scale(1);
    fix->altitude = value(2) / scale(2);
    fix->speed = value(3) * 3.6 / scale(3);
    fix->latitudeValid = fix->longitudeValid = fix->altitudeValid = fix->speedValid = true;

    // GPSU gives the time at the start of the sample, so the offset of the fix is added to it.
    const double s = secondsIntoSample + c.seconds;
    if (s < 60) {
        fix->year = c.year;
        fix->month = c.month;
        fix->day = c.day;
        fix->hour = c.hour;
        fix->minute = c.minute;
        fix->seconds = s;
    } else {
        // Going through Unix seconds carries the overflow into minutes, hours and the date.
        // 23:59:59.5 plus 0.8 is 60.3 seconds, which becomes 00:00:00.3 on the next day.
        const double whole = std::floor(s);
        int32_t y, mo, d, h, mi, sec;
        UnixSecondsToUtcFields(UtcFieldsToUnixSeconds(c.year, c.month, c.day, c.hour, c.minute, int64_t(whole)), &y,
                               &mo, &d, &h, &mi, &sec);
        fix->year = y;
        fix->month = mo;
        fix->day = d;
        fix->hour = h;
        fix->minute = mi;
        fix->seconds = sec + (s - whole);
    }
    fix->timeValid = fix->dateValid = true;
}

// Finds the sample and the fix for a time. Every failure, including one to read, comes back as
// S_FALSE with both outputs at -1.
HRESULT Mp4Track::GpmfPositionAt(int64_t t, int32_t* sample, int32_t* fixIndex)
{
    *sample = -1;
    *fixIndex = -1;
    if (!m_meta.gpmf || !m_time)
        return S_FALSE;
    const int32_t n = m_time->SampleAtTime(t);
    if (FAILED(LoadGpmfSample(n, true, t)))
        return S_FALSE;
    const Mp4GpmfCache& c = m_meta.gpmfCache;
    if (c.gps5Offset < 0 || c.duration <= 0)
        return S_FALSE;
    // The entries are taken as evenly spread over the sample: with 18 entries over 10000000 units,
    // a time 5000000 into the sample falls on entry 9. A time exactly at the end gives 18, which
    // is out of range.
    const int64_t i = MulDiv64(t - c.start, c.entryCount, c.duration);
    if (t < c.start || i < 0 || i >= c.entryCount)
        return S_FALSE;
    *sample = n;
    *fixIndex = int32_t(i);
    return S_OK;
}

HRESULT Mp4Track::ParseGpmfSample(int64_t t, GpsFixValues* fix)
{
    fix->Clear();
    int32_t n, i;
    // S_FALSE is a success code, so FAILED would let it through with n and i at -1.
    if (GpmfPositionAt(t, &n, &i) != S_OK)
        return S_FALSE;
    // Time counts from the real position of t in the sample, not from the start of the chosen
    // entry.
    GpmfFix(i, double(t - m_meta.gpmfCache.start) / kUnits, fix);
    return S_OK;
}

// The fix by sample and entry number. Its time is estimated from the fix period: entry 3 at 500000
// units lies 0.15 seconds into the sample.
HRESULT Mp4Track::ParseGpmfGps5(int32_t n, int32_t m, GpsFixValues* fix)
{
    fix->Clear();
    if (!m_meta.gpmf || !m_index || n < 0 || n >= m_index->sampleCount || m < 0)
        return S_FALSE;
    if (FAILED(LoadGpmfSample(n, false, 0)))
        return S_FALSE;
    const Mp4GpmfCache& c = m_meta.gpmfCache;
    if (c.gps5Offset < 0 || m >= c.entryCount)
        return S_FALSE;
    GpmfFix(m, double(c.fixPeriod) * m / kUnits, fix);
    return S_OK;
}

// Loads sample n and so replaces the cached one. A sample that cannot be read counts as having no
// fixes.
int32_t Mp4Track::GpmfFixCount(int32_t n)
{
    if (!m_meta.gpmf || !m_index || n < 0 || n >= m_index->sampleCount || FAILED(LoadGpmfSample(n, false, 0)))
        return 0;
    return m_meta.gpmfCache.gps5Offset >= 0 ? m_meta.gpmfCache.entryCount : 0;
}

// ---- Camera name of text and "fdsc" tracks

void Mp4Track::ProbeCameraName()
{
    const int32_t kind = GetKind();
    if ((kind != Mp4KindText && kind != Mp4KindFdsc) || !m_index || m_index->largestSampleSize <= 24)
        return;
    std::vector<BYTE> b;
    int32_t size = 0;
    if (FAILED(ReadMetaSample(m_sync->SyncSampleBefore(0), b, &size)))
        return;
    // Uses the spare byte of ReadMetaSample, so the text ends even when it fills the buffer.
    b[size_t(size)] = 0;
    if (kind == Mp4KindText) {
        if (size < 2 || ReadBE16(b.data()) > m_index->largestSampleSize)
            return;
        const char* text = reinterpret_cast<const char*>(b.data() + 2);
        // Takes the shorter of the stated length and the bytes really there, and strnlen then
        // stops at an earlier zero.
        const size_t length = std::min<size_t>(ReadBE16(b.data()), size_t(size - 2));
        const std::string all(text, strnlen(text, length));
        // rfind from position 0 can only match at the very start, so this tests the beginning of
        // the text.
        if (all.rfind("FW version:", 0) != 0)
            return;
        const size_t at = all.find("CAMERA NAME:");
        if (at == std::string::npos)
            return;
        // Skips the 12 characters of the label. The name runs to the next line end and is not
        // taken without one, as it could be cut off.
        const size_t from = at + 12;
        const size_t end = all.find_first_of("\r\n", from);
        if (end == std::string::npos)
            return;
        m_meta.cameraName = all.substr(from, end - from);
        return;
    }
    if (size < 4 || std::memcmp(b.data(), "GPRO", 4) != 0 || size <= 102)
        return;
    const char* text = reinterpret_cast<const char*>(b.data() + 102);
    // The name is a field of at most 32 bytes at offset 102, ended by a zero or by the end of the
    // sample.
    const std::string name(text, strnlen(text, size_t(std::min(size, 134) - 102)));
    // The comparison ignores case, so a name that already carries the prefix is kept as written
    // and does not get it twice.
    if (name.size() >= 5 && strncasecmp(name.c_str(), "GoPro", 5) == 0)
        m_meta.cameraName = name;
    else
        m_meta.cameraName = "GoPro " + name;
}
