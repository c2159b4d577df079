// The movie box ('moov') written at Stop: the times shifted to start at zero, the movie header,
// the object descriptor, the tracks and the user data with the recording's metadata and the
// program's marker box.

#include "writers/MovieBuilder.h"

#include "writers/DescriptorBuilder.h"

#include <cstdio>
#include <cstdlib>

namespace Mpeg4MuxNamespace {

namespace {

// 110,667 days of 86,400 seconds, from the FILETIME epoch to that of MP4 times.
constexpr int64_t kSeconds1601To1904 = 9561628800LL;
constexpr int kProgramVersion[3] = {7, 5, 10};
constexpr int kProgramBits = 32;

// Keeps the first failure. The second argument is evaluated before the call, so a write or Close
// passed in it runs even after an earlier failure.
HRESULT Keep(HRESULT result, HRESULT hr) { return SUCCEEDED(result) ? hr : result; }

// Zero stands for a time that was not given, so it is refused here instead of becoming 1 January
// 1601.
bool ToSystemTime(uint64_t fileTime, SYSTEMTIME& st)
{
    if (fileTime == 0)
        return false;
    FILETIME ft;
    ft.dwLowDateTime = DWORD(fileTime);
    ft.dwHighDateTime = DWORD(fileTime >> 32);
    return FileTimeToSystemTime(&ft, &st) != FALSE;
}

// "+hh" and "mm" of a count of minutes, the hours truncated toward zero.
std::string OffsetText(int minutes)
{
    char text[16];
    // 330 gives "+0530" and -210 gives "-0330"; the remainder carries the sign of the minutes, so
    // abs keeps a second minus out of the text.
    std::snprintf(text, sizeof(text), "%+03d%02d", minutes / 60, std::abs(minutes % 60));
    return text;
}

// The payload is a 16-bit byte count, a fixed 16-bit value and the text without a terminating
// zero, so 5 characters make 9 bytes.
HRESULT WriteTextEntry(Atom& udta, DWORD type, const std::string& text)
{
    Atom box(&udta, type);
    BYTE head[4];
    PutBE16(head, uint32_t(text.size()));
    PutBE16(head + 2, 0x15C7);
    HRESULT result = box.WriteEnd(head, 4);
    result = Keep(result, box.WriteEnd(reinterpret_cast<const BYTE*>(text.data()), LONG(text.size())));
    return Keep(result, box.Close());
}

} // namespace

int64_t Mp4TimeFromFileTime(uint64_t fileTime)
{
    SYSTEMTIME st;
    if (!ToSystemTime(fileTime, st))
        return 0;
    // FILETIME counts 100 ns units. 132539328000000000, the start of 2021, is 13253932800 seconds
    // and gives 3692304000. Dates before 1904 would be negative and become 0.
    const int64_t seconds = int64_t(fileTime / 10000000) - kSeconds1601To1904;
    return seconds > 0 ? seconds : 0;
}

// The caller must pass the same choice of width that it puts in the header's version byte, and
// uses the returned size to place the next field.
size_t PutMovieTimes(BYTE* p, bool large, const MovieBoxValues& values)
{
    if (large) {
        PutBE64(p, uint64_t(values.creationSeconds));
        PutBE64(p + 8, uint64_t(values.modificationSeconds));
        return 16;
    }
    PutBE32(p, uint32_t(values.creationSeconds));
    PutBE32(p + 4, uint32_t(values.modificationSeconds));
    return 8;
}

// Empty without a creation time. The offset is only appended to the text; the clock time is not
// shifted by it.
std::string MovieBuilder::DayText() const
{
    SYSTEMTIME st;
    if (!ToSystemTime(m_metadata.creationTime, st))
        return {};
    char text[64];
    std::snprintf(text, sizeof(text), "%04d-%02d-%02dT%02d:%02d:%02d", st.wYear, st.wMonth, st.wDay, st.wHour,
                  st.wMinute, st.wSecond);
    std::string day = text;
    // Accepts -12 to +14 hours. The initial value of 1500 lies outside, so an unset zone adds
    // nothing.
    if (m_metadata.timeZoneMinutes >= -720 && m_metadata.timeZoneMinutes <= 840)
        day += OffsetText(m_metadata.timeZoneMinutes);
    return day;
}

std::string MovieBuilder::LocationText() const
{
    // The initial 400.0 fails this test. Written as a negated "less than", it also turns NaN away.
    if (!(m_metadata.latitude < 399.0 && m_metadata.longitude < 399.0))
        return {};
    char text[96];
    // The widths count sign and point, which pads the degrees to two and three digits: 48.8577 and
    // 2.295 give "+48.857700+002.295000".
    std::snprintf(text, sizeof(text), "%+010.6f%+011.6f", m_metadata.latitude, m_metadata.longitude);
    std::string location = text;
    // The initial altitude of -1000000000.0 lies below this limit and is left out; 35 adds
    // "+035.000".
    if (m_metadata.altitude > -100000000.0) {
        std::snprintf(text, sizeof(text), "%+08.3f", m_metadata.altitude);
        location += text;
    }
    return location + "/";
}

// Builds one comma-separated line from the clock values the constructor took, the time elapsed
// since then, the source time and the rotation. An unset source time leaves its place empty, so
// the later values keep their positions.
std::string MovieBuilder::MakerText() const
{
    // The UTC offset and daylight-saving shift in force when the run started.
    int offset = 0, shift = 0;
    if (m_timeZoneResult != 0) {
        // Windows defines UTC as local time plus bias, hence the minus signs. A Bias of -60 with a
        // DaylightBias of -60 in summer gives an offset of "+0200" and a shift of "+0100".
        offset = -int(m_timeZone.Bias);
        if (m_timeZoneResult == TIME_ZONE_ID_STANDARD) {
            offset -= int(m_timeZone.StandardBias);
        } else if (m_timeZoneResult == TIME_ZONE_ID_DAYLIGHT) {
            offset -= int(m_timeZone.DaylightBias);
            shift = -int(m_timeZone.DaylightBias);
        }
    }
    char started[64];
    std::snprintf(started, sizeof(started), "%04d-%02d-%02dT%02d:%02d:%02d%s,%s", m_localTime.wYear,
                  m_localTime.wMonth, m_localTime.wDay, m_localTime.wHour, m_localTime.wMinute, m_localTime.wSecond,
                  OffsetText(offset).c_str(), OffsetText(shift).c_str());

    LARGE_INTEGER now{}, frequency{};
    QueryPerformanceCounter(&now);
    QueryPerformanceFrequency(&frequency);
    int64_t micros = 0;
    // The product needs 128 bits: at 10 million counts a second it would overflow 64 bits after
    // less than 11 days.
    if (frequency.QuadPart > 0)
        micros = int64_t((__int128(now.QuadPart - m_counterAtStart.QuadPart) * 1000000) / frequency.QuadPart);
    // Rounds to the nearest second: 2,500,000 microseconds give 3, one less gives 2.
    const int elapsed = int((micros + 500000) / 1000000);

    std::string source;
    SYSTEMTIME st;
    if (ToSystemTime(m_metadata.sourceTime, st)) {
        char text[48];
        // FILETIME starts in 1601, so a value within that year is taken as a time of day without a
        // date.
        if (st.wYear == 1601)
            std::snprintf(text, sizeof(text), "T%02d:%02d:%02dZ", st.wHour, st.wMinute, st.wSecond);
        else
            std::snprintf(text, sizeof(text), "%04d-%02d-%02dT%02d:%02d:%02dZ", st.wYear, st.wMonth, st.wDay,
                          st.wHour, st.wMinute, st.wSecond);
        source = text;
    }
    char text[256];
    std::snprintf(text, sizeof(text), "1,%d,%d.%d.%d,%d,%s,%d,%s,%d,%d", 1, kProgramVersion[0], kProgramVersion[1],
                  kProgramVersion[2], kProgramBits, started, elapsed, source.c_str(), m_metadata.dateSource,
                  m_rotation);
    return text;
}

HRESULT MovieBuilder::WriteMovieHeader(Atom& moov, int64_t duration, const MovieBoxValues& values)
{
    const int64_t movieDuration = duration * kMovieTimeScale / 10000000;
    // Ten seconds are 3,600,000 units. Above 2,147,483,647 units, a little over 99 minutes, the
    // header takes its 64-bit form.
    const bool large = movieDuration > 0x7FFFFFFF;
    // The 64-bit form fills exactly 112 bytes, the 32-bit form 100. Fields skipped below rely on
    // the zeros set here.
    BYTE b[112] = {};
    size_t p = 0;
    PutBE32(b, large ? 0x01000000 : 0);
    p = 4 + PutMovieTimes(b + 4, large, values);
    PutBE32(b + p, kMovieTimeScale);
    p += 4;
    if (large) {
        PutBE64(b + p, uint64_t(movieDuration));
        p += 8;
    } else {
        PutBE32(b + p, uint32_t(movieDuration));
        p += 4;
    }
    PutBE32(b + p, 0x00010000);
    PutBE16(b + p + 4, 0x0100);
    p += 16;  // rate, volume, 10 reserved bytes
    // The identity matrix; the rotation reaches the tracks through MovieBoxValues instead.
    const uint32_t matrix[9] = {0x00010000, 0, 0, 0, 0x00010000, 0, 0, 0, 0x40000000};
    for (uint32_t v : matrix) {
        PutBE32(b + p, v);
        p += 4;
    }
    p += 24;
    // The next free track id. Ids are the zero-based track numbers plus one, so two tracks use 1
    // and 2 and this is 3.
    PutBE32(b + p, uint32_t(m_tracks.size() + 1));
    p += 4;
    Atom mvhd(&moov, FourCC("mvhd"));
    HRESULT result = mvhd.WriteEnd(b, LONG(p));
    return Keep(result, mvhd.Close());
}

HRESULT MovieBuilder::WriteObjectDescriptor(Atom& moov)
{
    DescriptorBuilder od(0x10);
    const BYTE body[7] = {0x00, 0x4F, 0xFF, 0xFF, 0x0F, 0x03, 0xFF};
    od.Append(body, sizeof(body));
    for (const auto& track : m_tracks) {
        // Only visual and sound tracks are listed in the descriptor.
        if (!track->Handler()->IsVisual() && !track->Handler()->IsSound())
            continue;
        DescriptorBuilder id(0x0E);
        id.AppendBE32(uint32_t(track->Number() + 1));
        od.AddChild(id);
    }
    Atom iods(&moov, FourCC("iods"));
    HRESULT result = iods.WriteBE32(0);
    result = Keep(result, od.WriteTo(iods));
    return Keep(result, iods.Close());
}

// Values that were not given produce no box, but the KOBU box is always written.
HRESULT MovieBuilder::WriteUserData(Atom& moov)
{
    Atom udta(&moov, FourCC("udta"));
    HRESULT result = S_OK;
    if (!m_metadata.make.empty())
        result = Keep(result, WriteTextEntry(udta, 0xA96D616B, m_metadata.make));
    if (!m_metadata.model.empty())
        result = Keep(result, WriteTextEntry(udta, 0xA96D6F64, m_metadata.model));
    const std::string day = DayText();
    if (!day.empty())
        result = Keep(result, WriteTextEntry(udta, 0xA9646179, day));
    const std::string location = LocationText();
    if (!location.empty())
        result = Keep(result, WriteTextEntry(udta, 0xA978797A, location));
    if (m_metadata.timeLapse > 0.0001) {
        char text[32];
        std::snprintf(text, sizeof(text), "%.8g", m_metadata.timeLapse);
        result = Keep(result, WriteTextEntry(udta, FourCC("TMLF"), text));
    }
    result = Keep(result, WriteTextEntry(udta, FourCC("KOBU"), MakerText()));
    return Keep(result, udta.Close());
}

// Order matters: the media data is closed first so that the movie box follows it, and the timing
// is settled before start and end times are read. Errors do not end the work early; the first one
// is returned.
HRESULT MovieBuilder::WriteMovieBox(REFERENCE_TIME* duration)
{
    CAutoLock lock(&m_writeLock);
    HRESULT result = S_OK;
    if (m_mediaData) {
        result = m_mediaData->Close();
        m_mediaData.reset();
    }
    for (const auto& track : m_tracks)
        track->SettleTiming();
    if (!m_keepStartTimes) {
        bool found = false;
        REFERENCE_TIME earliest = 0;
        for (const auto& track : m_tracks) {
            // A non-zero stream control start takes the place of the first sample's time, and
            // counts even for a track without samples.
            REFERENCE_TIME start = track->StreamControlStart();
            if (!start) {
                if (!track->Timing().HasSamples())
                    continue;
                start = track->Timing().FirstStart();
            }
            if (!found || start < earliest)
                earliest = start;
            found = true;
        }
        // All tracks move by the same amount, so starts of 5,000,000 and 5,400,000 become 0 and
        // 400,000 and the tracks stay in step.
        if (found)
            for (const auto& track : m_tracks)
                if (track->Timing().HasSamples())
                    track->Timing().Shift(earliest);
    }
    // Measured after the shift: the latest end over all tracks, raised to the minimum duration if
    // shorter.
    REFERENCE_TIME movieDuration = 0;
    for (const auto& track : m_tracks)
        if (track->Timing().EndTime() > movieDuration)
            movieDuration = track->Timing().EndTime();
    if (m_minimumDuration > movieDuration)
        movieDuration = m_minimumDuration;
    if (duration)
        *duration = movieDuration;

    MovieBoxValues values;
    values.creationSeconds = Mp4TimeFromFileTime(m_metadata.creationTime);
    values.modificationSeconds = Mp4TimeFromFileTime(m_metadata.modificationTime);
    values.rotation = m_rotation;

    Atom moov(m_output, FourCC("moov"));
    result = Keep(result, WriteMovieHeader(moov, movieDuration, values));
    result = Keep(result, WriteObjectDescriptor(moov));
    for (const auto& track : m_tracks) {
        HRESULT hr = track->WriteTrackBox(moov, values);
        // Later tracks are skipped after a failure, but the user data and the closing of the box
        // still follow.
        if (FAILED(hr)) {
            result = Keep(result, hr);
            break;
        }
    }
    result = Keep(result, WriteUserData(moov));
    return Keep(result, moov.Close());
}

} // namespace Mpeg4MuxNamespace
