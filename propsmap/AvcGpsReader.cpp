/*
 * Finds the position, time, speed and camera details that a camera stores in the SEI units of its
 * H.264 video inside a transport stream. ReadAvcGps clears the result and hands it to
 * SearchStream, which walks the packets and gathers the start of each picture in a Collection.
 * SearchCollection looks through that for SEI units, and DecodeMdpmGps turns their entries into
 * texts. All of them fill the same AvcGpsReading, so entries from several pictures add up until
 * latitude and longitude are both there. The file position is moved and not put back.
 */
#include "propsmap/AvcGpsReader.h"

#include "core/base/FileHelpers.h"
#include "core/camera/H264Parser.h"
#include "core/camera/TsPacketLayout.h"
#include "core/ts/TsPacket.h"
#include "win32/Kernel.h"

#include <cstdlib>
#include <new>
#include <vector>

namespace {

constexpr int64_t kSmallestFile = 94000;
constexpr DWORD kHeadBytes = 0xFFF9C;
constexpr DWORD kLeastHead = 376000;
constexpr int32_t kLongestPacket = 200;
constexpr uint16_t kClockPid = 0x1001, kVideoPid = 0x1011;
// Limits the search to the start of a picture: 14 packets carry at most 14 * 184 = 2576 payload
// bytes.
constexpr int kCollectedPackets = 14;
constexpr size_t kCollectionTail = 48;
constexpr int64_t kSearchTicks = 2700089;   // 30 seconds at 90 kHz

// The camera's rationals: 16-bit numerator and denominator, big-endian.
struct Rational {
    uint32_t num, den;
};
// e points at the entry's tag, so the value is in the four bytes after it: 00 2D 00 01 gives 45/1.
// The denominator can be zero, which callers must check before dividing.
Rational RationalOf(const BYTE* e) { return {uint32_t(e[1] << 8 | e[2]), uint32_t(e[3] << 8 | e[4])}; }

// A coordinate as the camera gives it: degrees and minutes whole, seconds real.
struct Coordinate {
    // First in the struct, so that Coordinate{'N'} sets it and leaves the numbers zero.
    char reference;
    int32_t degrees = 0, minutes = 0;
    double seconds = 0;
};

// The payload gathered of one picture. It is open only after a picture start whose PES header
// could be parsed; packets arriving while it is closed are ignored.
struct Collection {
    std::vector<BYTE> bytes;
    int packets = 0;
    bool open = false;
};

} // namespace

// The first byte is the number of entries, each a tag and four bytes of value. A coordinate or
// time is put into text when its seconds arrive, so the reference, degrees, minutes and hour must
// come earlier in the same call. Returns true once r holds both coordinates, even if one came from
// an earlier call.
bool DecodeMdpmGps(const BYTE* entries, size_t length, bool twelveHour, AvcGpsReading* r)
{
    if (!entries || length < 1)
        return false;
    Coordinate latitude{'N'}, longitude{'E'};
    bool below = false;
    int32_t hour = 0, minute = 0;
    char speedUnit = 'K', trackRef = 'T', directionRef = 'T';
    // Filled in pieces of 4, 4 and 2 characters; a piece that has not come stays blank.
    std::string date(10, ' ');
    // 0xFF and 0xFFFF stand for not yet set. A value already taken from an earlier entry or
    // picture is kept.
    bool zoneTaken = r->camera.timeZone != 0xFF, makerTaken = r->camera.maker != 0xFFFF;
    const size_t count = entries[0];
    for (size_t i = 0; i < count; ++i) {
        const size_t at = 1 + 5 * i;
        // The count is not relied on: the first entry that does not fit ends the loop and what was
        // decoded stays. With a length of 12 and a count of 3, the third entry starts at 11 and
        // would need 16 bytes.
        if (at + 5 > length)
            break;
        const BYTE* e = entries + at;
        const Rational v = RationalOf(e);
        // A zero denominator leaves the value as it was instead of dividing by zero.
        const bool whole = v.den != 0;
        switch (e[0]) {
        case 0x18:
            if (!zoneTaken)
                r->camera.timeZone = e[1], zoneTaken = true;
            break;
        case 0xB0: r->version[0] = e[1], r->version[1] = e[2]; break;
        case 0xB1: latitude.reference = char(e[1]); break;
        case 0xB2: if (whole) latitude.degrees = int32_t(v.num / v.den); break;
        case 0xB3: if (whole) latitude.minutes = int32_t(v.num / v.den); break;
        case 0xB4:
            if (whole)
                latitude.seconds = double(v.num) / v.den;
            r->values.latitude =
                GpsCoordinateText(latitude.degrees, latitude.minutes, latitude.seconds, latitude.reference);
            break;
        case 0xB5: longitude.reference = char(e[1]); break;
        case 0xB6: if (whole) longitude.degrees = int32_t(v.num / v.den); break;
        case 0xB7: if (whole) longitude.minutes = int32_t(v.num / v.den); break;
        case 0xB8:
            if (whole)
                longitude.seconds = double(v.num) / v.den;
            r->values.longitude =
                GpsCoordinateText(longitude.degrees, longitude.minutes, longitude.seconds, longitude.reference);
            break;
        case 0xB9: below = e[1] != 0; break;
        case 0xBA: if (whole) r->values.altitude = GpsAltitudeText(double(v.num) / v.den, below); break;
        case 0xBB: if (whole) hour = int32_t(v.num / v.den); break;
        case 0xBC: if (whole) minute = int32_t(v.num / v.den); break;
        case 0xBD:
            if (whole) {
                const double seconds = double(v.num) / v.den;
                // Seconds are capped, so 59.9996 is passed on as 59.999 and cannot be rounded up
                // to 60.
                r->values.time = GpsTimeText(hour, minute, seconds > 59.999 ? 59.999 : seconds, twelveHour);
            }
            break;
        case 0xC1: speedUnit = char(e[1]); break;
        case 0xC2: if (whole) r->values.speed = GpsSpeedText(double(v.num) / v.den, speedUnit); break;
        case 0xC3: trackRef = char(e[1]); break;
        case 0xC4: if (whole) r->values.track = GpsTrackText(double(v.num) / v.den, trackRef); break;
        case 0xC5: directionRef = char(e[1]); break;
        case 0xC6: if (whole) r->values.direction = GpsTrackText(double(v.num) / v.den, directionRef); break;
        case 0xCA: date.replace(0, 4, reinterpret_cast<const char*>(e + 1), 4); r->values.date = date; break;
        case 0xCB: date.replace(4, 4, reinterpret_cast<const char*>(e + 1), 4); r->values.date = date; break;
        case 0xCC: date.replace(8, 2, reinterpret_cast<const char*>(e + 1), 2); r->values.date = date; break;
        case 0xE0:
            if (!makerTaken)
                r->camera.maker = uint16_t(e[1] << 8 | e[2]), makerTaken = true;
            break;
        case 0xE4: case 0xE5: case 0xE6:
            // The model is taken only for this maker, so the maker's entry must have come before.
            // The three tags fill bytes 0, 4 and 8 onwards; a part still missing before a later
            // one is held by zero bytes.
            if (r->camera.maker == 0x108) {
                const size_t slot = size_t(e[0] - 0xE4) * 4;
                if (r->camera.model.size() < slot + 4)
                    r->camera.model.resize(slot + 4, '\0');
                r->camera.model.replace(slot, 4, reinterpret_cast<const char*>(e + 1), 4);
            }
            break;
        default: break;
        }
    }
    return !r->values.latitude.empty() && !r->values.longitude.empty();
}

namespace {

// The NAL units of a collection (all but its last 48 bytes): SEI units are searched for MDPM data.
bool SearchCollection(const std::vector<BYTE>& bytes, bool twelveHour, AvcGpsReading* r)
{
    if (bytes.size() <= kCollectionTail)
        return false;
    const BYTE* p = bytes.data();
    const BYTE* const end = p + bytes.size() - kCollectionTail;
    while (p + 4 < end) {
        if (!(p[0] == 0 && p[1] == 0 && p[2] == 1)) {
            ++p;
            continue;
        }
        const int type = p[3] & 0x1F;
        // Parameter sets and delimiters may stand before the SEI units, so only their start code
        // is skipped. Any other type except 6 ends the search, as SEI units come ahead of the
        // picture's slices.
        if (type == 7 || type == 8 || type == 9) {
            p += 3;
            continue;
        }
        if (type != 6)
            return false;
        BYTE* copy = nullptr;
        int32_t offset = 0, length = 0;
        const BYTE* next = p;
        const bool found = FindMdpmSeiPayload(&next, int32_t(end - p), &copy, &offset, &length);
        const bool complete = found && DecodeMdpmGps(copy + offset, size_t(length), twelveHour, r);
        // The copy is owned here and freed whether or not it decoded; freeing null does nothing.
        std::free(copy);
        if (complete)
            return true;
        // Steps over the start code if the parser did not move forward; otherwise the loop would
        // never end.
        p = next > p ? next : p + 3;
    }
    return false;
}

} // namespace

namespace {

// The stream from its first packet until both coordinates were found, or 30 seconds passed.
bool SearchStream(HANDLE file, bool twelveHour, AvcGpsReading* r)
{
    LARGE_INTEGER size{};
    if (!file || file == INVALID_HANDLE_VALUE || !GetFileSizeEx(file, &size) || size.QuadPart < kSmallestFile)
        return false;
    std::vector<BYTE> block;
    try {
        block.resize(kHeadBytes);
    } catch (const std::bad_alloc&) {
        return false;
    }
    if (SeekFile(file, FILE_BEGIN, 0, 0) < 0)
        return false;
    const DWORD head = ReadFileBytes(file, block.data(), kHeadBytes);
    TsPacketLayout layout;
    if (LastReadFailed || head < kLeastHead || !ProbeTsPacketLayout(block.data(), head, &layout, kLongestPacket))
        return false;

    const size_t stride = size_t(layout.packetSize);
    // Whole packets only, so that a full read ends on a packet border and the next one starts on
    // one.
    block.resize(stride * kTsChunkPackets);
    int64_t position = layout.leadingOffset;
    bool haveClock = false;
    int64_t firstClock = 0;
    Collection collection;
    bool done = false;
    // Searches an open collection and empties it either way, so the following packets are ignored
    // until a new picture starts.
    auto finish = [&] {
        if (collection.open && SearchCollection(collection.bytes, twelveHour, r))
            done = true;
        collection = Collection{};
    };
    while (!done) {
        if (SeekFile(file, FILE_BEGIN, LONG(uint32_t(position)), LONG(uint32_t(uint64_t(position) >> 32))) < 0)
            return false;
        const DWORD got = ReadFileBytes(file, block.data(), DWORD(block.size()));
        if (LastReadFailed || got == 0)
            break;
        position += got;
        for (size_t at = 0; at + stride <= got && !done; at += stride) {
            const BYTE* p = block.data() + at + size_t(layout.headerSkip);
            if (p[0] != 0x47)
                return false;
            const uint16_t pid = TsPid(p);
            // The adaptation field must be present and at least 7 bytes long, one of flags and six
            // of clock, before the clock bytes can be read.
            if (pid == kClockPid && (p[3] & 0x20) && p[4] >= 7 && (p[5] & 0x10)) {
                // The clock's 33-bit base: 32 bits from four bytes, then the top bit of the fifth.
                // 00 00 00 01 80 gives 3. Widening before the shift keeps the highest bit.
                const int64_t clock = int64_t(uint32_t(p[6]) << 24 | uint32_t(p[7]) << 16 | uint32_t(p[8]) << 8 | p[9])
                                          << 1 |
                                      (p[10] >> 7);
                if (!haveClock)
                    firstClock = clock, haveClock = true;
                else if (clock - firstClock > kSearchTicks)
                    return false;
            } else if (pid == kVideoPid) {
                const int32_t payload = TsPayloadOffset(p);
                if (payload < 0)
                    continue;
                if (TsPayloadUnitStart(p)) {
                    // A new picture: what was collected of the last one is searched first.
                    finish();
                    if (done)
                        break;
                    TsPesHeader pes;
                    // finish has just closed the collection, so the rest of a picture with an
                    // unreadable header is passed over.
                    if (!ParseTsPesHeader(p, payload, &pes))
                        continue;
                    collection.open = true;
                    collection.bytes.assign(p + pes.esOffset, p + kTsPacketBytes);
                    collection.packets = 1;
                } else if (collection.open) {
                    collection.bytes.insert(collection.bytes.end(), p + payload, p + kTsPacketBytes);
                    ++collection.packets;
                }
                if (collection.open && collection.packets == kCollectedPackets)
                    finish();
            }
        }
        // A short read is the end of the file, so a picture with fewer than 14 packets is searched
        // now.
        if (got < block.size() && !done) {
            finish();
            break;
        }
    }
    return done;
}

} // namespace

// Succeeds only with both coordinates and version bytes 2 and 2. When it returns false, r still
// holds whatever was decoded. The model is cut at its first zero byte, which removes padding.
bool ReadAvcGps(HANDLE file, bool twelveHour, AvcGpsReading* r)
{
    *r = AvcGpsReading{};
    const bool found = SearchStream(file, twelveHour, r);
    const size_t modelEnd = r->camera.model.find('\0');
    if (modelEnd != std::string::npos)
        r->camera.model.resize(modelEnd);
    return found && r->version[0] == 2 && r->version[1] == 2;
}
