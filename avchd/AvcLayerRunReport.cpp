// What the AVCHD layer reports after a run for the writers' metadata: the first frame's date and
// the span drawn, the camera's time zone, make and model, and the first GPS fix.

#include "avchd/AVCLayerTrans.h"

#include "core/camera/AvcDateSource.h"
#include "win32/Kernel.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

unsigned Be16(const BYTE* p) { return unsigned(p[0]) << 8 | p[1]; }

// The numerator is in the first two data bytes and the denominator in the next two, so 00 7B 00 0A
// gives 123 / 10 = 12.3. An absent entry and a zero denominator both give 0, which a caller cannot
// tell from a true zero.
double Quotient(const MetaTagEntry* e)
{
    if (!e)
        return 0;
    const unsigned d = Be16(e->data + 2);
    return d == 0 ? 0.0 : double(Be16(e->data)) / d;
}

} // namespace

// Keeps the first complete fix: taken is set last, and calls after that return at once. A frame
// without version 2.2 or without both coordinates leaves m_gps as it was, so a later frame can
// still supply the fix.
void CAVCLayerTrans::TakeGps(const MetaTagTable& tags)
{
    const MetaTagEntry* version = tags.Find(0xB0);
    if (m_gps.taken || !version || version->data[0] != 2 || version->data[1] != 2)
        return;
    double latitude = 0, longitude = 0;
    if (!MdpmPosition(tags, true, &latitude) || !MdpmPosition(tags, false, &longitude))
        return;
    m_gps.latitude = latitude;
    m_gps.longitude = longitude;
    if (const MetaTagEntry* altitude = tags.Find(0xBA)) {
        const MetaTagEntry* below = tags.Find(0xB9);
        m_gps.altitude = Quotient(altitude) * (below && below->data[0] != 0 ? -1 : 1);
    }
    // The GPS date is ten characters "YYYY:MM:DD" across tags 0xCA, 0xCB and 0xCC.
    char text[11] = {};
    // The pieces land at offsets 0, 4 and 8, and the eleventh byte stays zero to end the string. A
    // missing piece leaves zeros that cut the text short, so sscanf reads fewer than three numbers
    // and the 1601 date is used.
    for (int i = 0; i < 3; ++i)
        if (const MetaTagEntry* e = tags.Find(BYTE(0xCA + i)))
            std::memcpy(text + 4 * i, e->data, i < 2 ? 4 : 2);
    SYSTEMTIME st{};
    int year = 0, month = 0, day = 0;
    if (std::sscanf(text, "%4d:%2d:%2d", &year, &month, &day) == 3) {
        st.wYear = WORD(year);
        st.wMonth = WORD(month);
        st.wDay = WORD(day);
    } else {
        st.wYear = 1601;
        st.wMonth = st.wDay = 1;
    }
    const double seconds = std::min(Quotient(tags.Find(0xBD)), 59.999);
    st.wHour = WORD(Quotient(tags.Find(0xBB)));
    st.wMinute = WORD(Quotient(tags.Find(0xBC)));
    st.wSecond = WORD(seconds);
    st.wMilliseconds = WORD(std::lround((seconds - std::floor(seconds)) * 1000));
    m_gps.time = FileTimeOfDate(st);
    m_gps.taken = true;
}

// Returns true whatever was found, so a caller must judge by the values: empty strings for an
// unknown make or model, 0x7FFFFFFF for an unknown zone. Each output pointer may be null.
bool CAVCLayerTrans::GetRunReport(int64_t* creation, int64_t* modification, int32_t* zoneMinutes,
                                  int64_t* sourceTime, double* latitude, double* longitude, double* altitude,
                                  int32_t* dateSource, std::string* make, std::string* model) const
{
    const int64_t created = m_first.FileTime();
    MetaTagTable tags;
    tags.Clear();
    if (m_first.HasRecord())
        ReadAvcFrameRecord(m_first.RecordSeen(), nullptr, &tags);
    int32_t zone = 0x7FFFFFFF;
    // The low five bits count half hours and 0x20 makes them negative: 0x12 gives 18 * 30 = 540
    // minutes, 0x2A gives -300. The values 30 and 31 in those bits, or a date from another source,
    // leave the zone unknown.
    if (const MetaTagEntry* e = tags.Find(0x18); e && m_dates.mode == DateSourceEmbedded && (e->data[0] & 0x1E) != 0x1E)
        zone = int32_t(e->data[0] & 0x1F) * 30 * ((e->data[0] & 0x20) ? -1 : 1);
    std::string maker, name;
    if (const MetaTagEntry* e = tags.Find(0xE0)) {
        const unsigned code = Be16(e->data);
        maker = code == 0x0103 ? "Panasonic" : code == 0x0108 ? "Sony" : code == 0x1011 ? "Canon" : "";
        if (code == 0x0108) {
            // Twelve characters over tags 0xE4 to 0xE6; none when the first four are zero.
            char text[13] = {};
            for (int i = 0; i < 3; ++i)
                if (const MetaTagEntry* part = tags.Find(BYTE(0xE4 + i)))
                    std::memcpy(text + 4 * i, part->data, 4);
            if (text[0] || text[1] || text[2] || text[3])
                name.assign(text, ::strnlen(text, 12));
        }
    }
    if (creation)
        *creation = created;
    if (modification)
        *modification = created + DrawnSpan();
    if (zoneMinutes)
        *zoneMinutes = zone;
    if (sourceTime)
        *sourceTime = m_gps.time;
    if (latitude)
        *latitude = m_gps.latitude;
    if (longitude)
        *longitude = m_gps.longitude;
    if (altitude)
        *altitude = m_gps.altitude;
    if (dateSource)
        *dateSource = m_dates.mode;
    if (make)
        *make = maker;
    if (model)
        *model = name;
    return true;
}
