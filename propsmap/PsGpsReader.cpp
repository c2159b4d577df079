/*
 * Finds the first GPS block in the camera packets of a program stream and turns its fields into
 * display texts. ReadPsGps reads from the file's start in blocks of whole packs and hands
 * private-stream payloads tagged ARI_DATA to DecodeAriGps. That checks the length and the required
 * fields, then formats the rest through small readers of 16-bit numerators and denominators at
 * fixed offsets. The first block that decodes ends the search, and the result then rests on its
 * version bytes.
 */
#include "propsmap/PsGpsReader.h"

#include "core/base/FileHelpers.h"
#include "core/camera/PsPackWalk.h"
#include "win32/Kernel.h"

#include <cstring>
#include <new>
#include <vector>

namespace {

// Sizes up to this are refused, so the smallest file read has 20,480 bytes, ten packs.
constexpr int64_t kSmallestFile = 0x4FFF;
constexpr DWORD kBlockBytes = 98304;              // 48 packs
// The spare 26,999 ticks are one short of a millisecond (27,000), so a pack 30,000.9 ms after the
// first still passes.
constexpr int64_t kSearchClock = 810026999;       // 30 seconds at 27 MHz
constexpr size_t kBlockEnd = 348;                 // the date's terminator is the block's last byte

uint32_t Word(const BYTE* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }

// A rational field; a zero denominator leaves the value as it was.
void Take(const BYTE* p, double* value)
{
    const uint32_t num = uint32_t(p[0] << 8 | p[1]), den = uint32_t(p[2] << 8 | p[3]);
    if (den != 0)
        *value = double(num) / den;
}
void TakeWhole(const BYTE* p, int32_t* value)
{
    // Integer division drops the fraction: 7/2 gives 3.
    const uint32_t num = uint32_t(p[0] << 8 | p[1]), den = uint32_t(p[2] << 8 | p[3]);
    if (den != 0)
        *value = int32_t(num / den);
}

// Four FF bytes mark a field without a value.
bool Present(const BYTE* p) { return Word(p) != 0xFFFFFFFF; }

std::string Coordinate(const BYTE* b, size_t ref, size_t degrees, size_t minutes, size_t seconds)
{
    int32_t d = 0, m = 0;
    double s = 0;
    TakeWhole(b + degrees, &d);
    TakeWhole(b + minutes, &m);
    Take(b + seconds, &s);
    return GpsCoordinateText(d, m, s, char(b[ref]));
}

} // namespace

bool DecodeAriGps(const BYTE* b, size_t length, bool twelveHour, GpsPageValues* v, bool* version22)
{
    // The highest offset read below is 347, so this one length check covers the whole block. The
    // degrees and reference letters of both coordinates are required; the other texts stay as they
    // were when unset.
    if (length < kBlockEnd || b[253] == 0xFF || b[254] == 0xFF || b[257] == 0xFF || b[271] == 0xFF ||
        !Present(b + 259) || !Present(b + 273))
        return false;
    *version22 = b[253] == 2 && b[254] == 2;
    v->latitude = Coordinate(b, 257, 259, 263, 267);
    v->longitude = Coordinate(b, 271, 273, 277, 281);
    if (Present(b + 286)) {
        double metres = 0;
        Take(b + 286, &metres);
        // A reference of 0 or FF passes false, another value true.
        v->altitude = GpsAltitudeText(metres, b[285] != 0 && b[285] != 0xFF);
    }
    if (b[310] != 0xFF && Present(b + 312)) {
        double speed = 0;
        Take(b + 312, &speed);
        v->speed = GpsSpeedText(speed, char(b[310]));
    }
    if (b[316] != 0xFF && Present(b + 318)) {
        double track = 0;
        Take(b + 318, &track);
        v->track = GpsTrackText(track, char(b[316]));
    }
    if (Present(b + 290) && Present(b + 294) && Present(b + 298)) {
        int32_t h = 0, m = 0;
        double s = 0;
        TakeWhole(b + 290, &h);
        TakeWhole(b + 294, &m);
        Take(b + 298, &s);
        v->time = GpsTimeText(h, m, s > 59.9 ? 59.9 : s, twelveHour);
    }
    // The ten characters at 337 to 346 count only when the zero at 347 closes them.
    if (b[337] != 0xFF && b[347] == 0)
        v->date.assign(reinterpret_cast<const char*>(b + 337), 10);
    return true;
}

bool ReadPsGps(HANDLE file, bool twelveHour, GpsPageValues* v)
{
    *v = GpsPageValues{};
    LARGE_INTEGER size{};
    if (!file || file == INVALID_HANDLE_VALUE || !GetFileSizeEx(file, &size) || size.QuadPart <= kSmallestFile ||
        SeekFile(file, FILE_BEGIN, 0, 0) < 0)
        return false;
    std::vector<BYTE> block;
    try {
        block.resize(kBlockBytes);
    } catch (const std::bad_alloc&) {
        return false;
    }
    bool haveClock = false;
    int64_t firstClock = 0;
    for (;;) {
        const DWORD got = ReadFileBytes(file, block.data(), kBlockBytes);
        if (LastReadFailed || got < kPsPackBytes)
            return false;
        for (size_t at = 0; at + kPsPackBytes <= got; at += kPsPackBytes) {
            const BYTE* pack = block.data() + at;
            if (!IsPsPackStart(pack))
                return false;
            const int64_t clock = PsPackClock(pack);
            if (!haveClock)
                firstClock = clock, haveClock = true;
            else if (clock - firstClock > kSearchClock)
                return false;
            bool found = false, version22 = false;
            WalkPsPack(pack, [&](const BYTE* pes, const BYTE* end) {
                const BYTE* payload = PsPesPayload(pes, end);
                // The sub-stream byte and the eight-letter tag take nine bytes, checked before the
                // compare reads them.
                if (pes[3] != 0xBD || !payload || end - payload < 9 || payload[0] != 0xFF ||
                    std::memcmp(payload + 1, "ARI_DATA", 8) != 0)
                    return false;
                GpsPageValues values;
                if (!DecodeAriGps(payload, size_t(end - payload), twelveHour, &values, &version22))
                    return false;
                *v = values;
                found = true;
                return true;
            });
            // A block of another version still fills the values, but the result is false.
            if (found)
                return version22;
        }
        if (got < kBlockBytes)
            return false;
    }
}
