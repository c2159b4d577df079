/*
 * Decodes little-endian GPS packets byte by byte, so neither alignment nor the host's byte order
 * matters. IsCammGpsPacket has to pass first, because ReadCammGpsPacket reads at fixed offsets
 * without a size. Course and time are set when their values are usable; otherwise those fields of
 * the fix stay as the caller left them.
 */
#include "core/camera/CammPacket.h"

#include "core/base/UtcFields.h"

#include <cmath>
#include <cstring>

namespace {

float FloatLe(const BYTE* p)
{
    uint32_t v = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
    float f;
    std::memcpy(&f, &v, 4);
    return f;
}

double DoubleLe(const BYTE* p)
{
    uint64_t v = 0;
    for (int i = 7; i >= 0; --i)
        v = v << 8 | p[i];
    double d;
    std::memcpy(&d, &v, 8);
    return d;
}

} // namespace

bool IsCammGpsPacket(const BYTE* p, int32_t size) { return size >= 60 && (p[2] | p[3] << 8) == 6; }

void ReadCammGpsPacket(const BYTE* p, GpsFixValues* fix)
{
    const double time = DoubleLe(p + 4);
    fix->latitude = DoubleLe(p + 16) * 3600;
    fix->longitude = DoubleLe(p + 24) * 3600;
    fix->altitude = FloatLe(p + 32);
    fix->latitudeValid = fix->longitudeValid = fix->altitudeValid = true;
    // East 3 and north 4 give 5 m/s, so 18 km/h.
    const double east = FloatLe(p + 44), north = FloatLe(p + 48);
    const double horizontal = std::sqrt(east * east + north * north);
    fix->speed = horizontal * 3.6;
    fix->speedValid = true;
    if (horizontal > 0.5) {
        // Clockwise from north: due west gives -90, which becomes 270.
        fix->course = std::fmod(std::atan2(east, north) * 180.0 / M_PI + 360.0, 360.0);
        fix->courseValid = true;
    }
    // The bound keeps the cast to int64_t defined.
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
}
