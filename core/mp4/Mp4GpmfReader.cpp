/*
 * Finds the GPS fix that shows at a given time, or entry m of sample n, and converts it to
 * position, speed and UTC time. Each query first goes through Load, which parses one sample into
 * the cache: clock time, scales and the place of its GPS5 entries. Span and Fix work from that
 * cache, so they must follow a Load that found entries. Span also reads the next sample to learn
 * how far the fix times stretch. Probe sets the cache's fix period, which stands in when a sample
 * has no duration.
 */
#include "core/mp4/Mp4GpmfReader.h"

#include "core/base/UtcFields.h"
#include "core/camera/GpmfPayload.h"
#include "core/mp4/Mp4Track.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr int64_t kUnits = 10000000;

// The GPS time of a sample's first qualifying GPSU, in seconds since 1970; false when none reads.
bool SampleGpsTime(const BYTE* b, int32_t size, double* unixSeconds)
{
    bool found = false;
    WalkGpmf(b, size, [&](const GpmfItem&, const GpmfItem& gpsu) {
        int32_t year, month, day, hour, minute;
        double seconds;
        if (!ReadGpsu(b, gpsu, &year, &month, &day, &hour, &minute, &seconds))
            return false;
        *unixSeconds = double(UtcFieldsToUnixSeconds(year, month, day, hour, minute, 0)) + seconds;
        found = true;
        return true;
    });
    return found;
}

} // namespace

bool Mp4GpmfReader::Probe()
{
    const auto& index = m_track.Index();
    const auto& time = m_track.TimeTable();
    if (m_track.GetKind() != Mp4KindGpmd || !index || !time)
        return false;
    const int32_t first = m_track.SyncTable()->SyncSampleBefore(0);
    const int32_t own = index->SampleSize(first);
    int64_t duration = time->TimeOfSample(1) - time->TimeOfSample(0);
    if (duration < 0)
        duration = 0;
    // A small first sample is accepted as long as the track has one above 64 bytes, but an empty
    // first sample is not.
    if (std::max(own, index->largestSampleSize) <= 64 || own <= 0)
        return false;
    std::vector<BYTE> b;
    int32_t size = 0;
    if (FAILED(m_track.ReadMetaSample(first, b, &size)))
        return false;
    bool found = false;
    WalkGpmf(b.data(), size, [&](const GpmfItem& strm, const GpmfItem& gpsu) {
        // A GPSU alone makes the probe succeed; the search for GPS5 behind it only refines the fix
        // period.
        found = true;
        for (int64_t at = gpsu.next; at < strm.next;) {
            GpmfItem item;
            if (!GpmfItemAt(b.data(), at, strm.next, &item))
                break;
            if (item.key == kGpmfGps5) {
                // A sample of 1.001 s with 18 entries gives 10010000 / 18 = 556111. Without a
                // duration or entries the period stays as it was.
                if (duration > 0 && item.repeat > 0)
                    m_cache.fixPeriod = duration / item.repeat;
                break;
            }
            at = item.next;
        }
        return true;
    });
    return found;
}

HRESULT Mp4GpmfReader::Load(int32_t n, bool timeLookup, int64_t t)
{
    Mp4GpmfCache& c = m_cache;
    const auto& time = m_track.TimeTable();
    // A sample without usable entries is parsed again on each call, because a time look-up can
    // reject entries that an index look-up accepts.
    if (n == c.sample && c.gps5Offset >= 0)
        return S_OK;
    int32_t size = 0;
    const HRESULT hr = m_track.ReadMetaSample(n, c.buffer, &size);
    // The buffer may already have changed, so the old layout is dropped before the read result is
    // checked. Otherwise a failed read could leave an offset that belongs to another sample.
    c.sample = n;
    c.bytes = 0;
    c.gps5Offset = -1;
    c.entrySize = c.entryCount = 0;
    if (FAILED(hr)) {
        c.sample = -1;
        return hr;
    }
    c.bytes = size;
    c.start = time->TimeOfSample(n);
    c.duration = time->TimeOfSample(n + 1) - c.start;
    if (c.duration < 0)
        c.duration = 0;
    const BYTE* b = c.buffer.data();
    WalkGpmf(b, size, [&](const GpmfItem& strm, const GpmfItem& gpsu) {
        if (!ReadGpsu(b, gpsu, &c.year, &c.month, &c.day, &c.hour, &c.minute, &c.seconds))
            return false;
        for (int64_t at = gpsu.next; at < strm.next;) {
            GpmfItem item;
            if (!GpmfItemAt(b, at, strm.next, &item))
                break;
            // Fix needs four divisors, so shorter lists are passed over. Signed values are kept as
            // their 32-bit pattern and cast back in Fix: a 16-bit FFFF is stored as FFFFFFFF and
            // reads as -1 again.
            if (item.key == kGpmfScal && item.repeat > 3 && (item.elementSize == 4 || item.elementSize == 2)) {
                for (int i = 0; i < 4; ++i) {
                    const BYTE* v = b + item.Data() + i * item.elementSize;
                    const int64_t s = item.elementSize == 4 ? int64_t(int32_t(ReadBE32(v))) : int64_t(ReadSignedBE16(v));
                    c.scale[i] = uint32_t(s);
                }
            } else if (item.key == kGpmfGps5) {
                // A divisor of 0 leaves nothing to scale the values by.
                const bool scaled = c.scale[0] && c.scale[1] && c.scale[2] && c.scale[3];
                if (item.elementSize >= 20 && item.repeat > 0 && scaled) {
                    // With no duration from the time table, the entry count supplies one: 18
                    // entries at the default period make 18 * 555555 = 9999990, just under a
                    // second. A time look-up past that end leaves gps5Offset at -1.
                    int64_t duration = c.duration;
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
    // Success means only that the sample was read; callers must still test gps5Offset for entries.
    return S_OK;
}

// Requires a loaded sample and an entry below entryCount; neither is checked here. Angles come out
// in arc seconds: 515000000 at scale 10000000 is 51.5 degrees, or 185400. Speed goes from metres
// per second to km/h: 10000 at scale 1000 becomes 36.
void Mp4GpmfReader::Fix(int32_t entry, double secondsIntoSample, GpsFixValues* fix) const
{
    const Mp4GpmfCache& c = m_cache;
    const BYTE* e = c.buffer.data() + c.gps5Offset + int64_t(entry) * c.entrySize;
    auto value = [&](int i) { return double(int32_t(ReadBE32(e + 4 * i))); };
    auto scale = [&](int i) { return double(int32_t(c.scale[i])); };
    fix->latitude = value(0) * 3600 / scale(0);
    fix->longitude = value(1) * 3600 / scale(1);
    fix->altitude = value(2) / scale(2);
    fix->speed = value(3) * 3.6 / scale(3);
    fix->latitudeValid = fix->longitudeValid = fix->altitudeValid = fix->speedValid = true;

    const double s = secondsIntoSample + c.seconds;
    if (s < 60) {
        fix->year = c.year;
        fix->month = c.month;
        fix->day = c.day;
        fix->hour = c.hour;
        fix->minute = c.minute;
        fix->seconds = s;
    } else {
        // Whole seconds go through Unix time so that the carry reaches minute, hour and date. At
        // 12:59 with s = 60.25, whole is 60 and the result is 13:00 and 0.25 seconds.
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

double Mp4GpmfReader::Span()
{
    Mp4GpmfCache& c = m_cache;
    // The result is kept per sample, so stepping through a sample's fixes reads the following
    // sample once.
    if (c.spanSample == c.sample)
        return c.span;
    const auto& index = m_track.Index();
    const auto& time = m_track.TimeTable();
    const bool last = !index || c.sample + 1 >= index->sampleCount;
    // The sample's own duration; the last one has no next time, its table gives it.
    int64_t duration = c.duration;
    bool inside = false;
    if (last && time) {
        const int64_t own = time->GetSampleDuration(c.sample, &inside);
        if (inside && own > 0)
            duration = own;
    }
    double span = double(duration > 0 ? duration : c.fixPeriod * c.entryCount) / kUnits;
    // Up to the next sample's GPS time, unless that is no later (nothing to spread over) or more
    // than twice the sample's duration away (data lost between them).
    c.spanToNext = false;
    int32_t size = 0;
    double next = 0;
    // The next sample goes into its own buffer, since Fix still needs the current entries in
    // c.buffer.
    if (!last && SUCCEEDED(m_track.ReadMetaSample(c.sample + 1, c.nextBuffer, &size)) &&
        SampleGpsTime(c.nextBuffer.data(), size, &next)) {
        const double gap =
            next - (double(UtcFieldsToUnixSeconds(c.year, c.month, c.day, c.hour, c.minute, 0)) + c.seconds);
        // For a sample of 1 s, a gap of 1.8 s is used, while 2.5 s is refused and the sample's own
        // duration stays.
        c.spanToNext = gap > 0 && gap <= 2 * span;
        if (c.spanToNext)
            span = gap;
    }
    c.spanSample = c.sample;
    c.span = span;
    return span;
}

HRESULT Mp4GpmfReader::PositionAt(int64_t t, int32_t* sample, int32_t* fixIndex)
{
    *sample = -1;
    *fixIndex = -1;
    const auto& time = m_track.TimeTable();
    if (!time)
        return S_FALSE;
    const int32_t n = time->SampleAtTime(t);
    if (FAILED(Load(n, true, t)))
        return S_FALSE;
    const Mp4GpmfCache& c = m_cache;
    // The duration is the divisor below, so 0 has to be ruled out first.
    if (c.gps5Offset < 0 || c.duration <= 0)
        return S_FALSE;
    // Entries share the duration evenly: 0.5 s into a 1 s sample with 18 entries gives index 9.
    // Times before the start are tested separately, as a small negative offset could round to
    // index 0.
    const int64_t i = MulDiv64(t - c.start, c.entryCount, c.duration);
    if (t < c.start || i < 0 || i >= c.entryCount)
        return S_FALSE;
    *sample = n;
    *fixIndex = int32_t(i);
    return S_OK;
}

HRESULT Mp4GpmfReader::FixAt(int64_t t, GpsFixValues* fix)
{
    int32_t n, i;
    if (PositionAt(t, &n, &i) != S_OK)
        return S_FALSE;
    // Within a sample spread to the next one's GPS time, the time runs at that pace; otherwise at
    // the movie's.
    const double span = Span();
    // With a span of 0.9 s over a duration of 1 s, the middle of the sample lies 0.45 s after its
    // GPS time.
    const double into = m_cache.spanToNext ? span * double(t - m_cache.start) / double(m_cache.duration)
                                           : double(t - m_cache.start) / kUnits;
    Fix(i, into, fix);
    return S_OK;
}

HRESULT Mp4GpmfReader::EntryFix(int32_t n, int32_t m, GpsFixValues* fix)
{
    const auto& index = m_track.Index();
    if (!index || n < 0 || n >= index->sampleCount || m < 0)
        return S_FALSE;
    if (FAILED(Load(n, false, 0)))
        return S_FALSE;
    if (m_cache.gps5Offset < 0 || m >= m_cache.entryCount)
        return S_FALSE;
    // The time follows from the entry's index alone: entry 9 of 18 over a span of 1 s lies 0.5 s
    // into the sample.
    Fix(m, Span() * m / m_cache.entryCount, fix);
    return S_OK;
}

int32_t Mp4GpmfReader::FixCount(int32_t n)
{
    const auto& index = m_track.Index();
    if (!index || n < 0 || n >= index->sampleCount || FAILED(Load(n, false, 0)))
        return 0;
    // The sample stays cached, so reading its entries after counting them needs no second parse.
    return m_cache.gps5Offset >= 0 ? m_cache.entryCount : 0;
}
