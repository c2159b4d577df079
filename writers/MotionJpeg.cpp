/*
 * Turns the JPEG fields of a sample into Motion-JPEG format A by inserting the segments a field
 * lacks and correcting the sizes and offsets in those it already has. ConvertToMotionJpegA goes
 * through the sample from SOI to SOI: WalkField scans one field and notes where its segments lie,
 * then ConvertField uses these notes to append the rewritten field to the output. The insertion
 * shifts what follows it, so the offsets written out are the noted ones plus the number of
 * inserted bytes.
 */
#include "writers/MotionJpeg.h"

#include "dshow/base/Errors.h"
#include "writers/Atom.h"

#include <array>
#include <cstring>

namespace Mpeg4MuxNamespace {

namespace {

// ITU-T T.81 Annex K.3: code counts by length, then the values, per table.
constexpr BYTE kDcLuminanceBits[16] = {0, 1, 5, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0};
constexpr BYTE kDcChrominanceBits[16] = {0, 3, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0};
constexpr BYTE kDcValues[12] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
constexpr BYTE kAcLuminanceBits[16] = {0, 2, 1, 3, 3, 2, 4, 3, 5, 5, 4, 4, 0, 0, 1, 0x7D};
constexpr BYTE kAcLuminanceValues[162] = {
    0x01, 0x02, 0x03, 0x00, 0x04, 0x11, 0x05, 0x12, 0x21, 0x31, 0x41, 0x06, 0x13, 0x51, 0x61, 0x07, 0x22, 0x71,
    0x14, 0x32, 0x81, 0x91, 0xA1, 0x08, 0x23, 0x42, 0xB1, 0xC1, 0x15, 0x52, 0xD1, 0xF0, 0x24, 0x33, 0x62, 0x72,
    0x82, 0x09, 0x0A, 0x16, 0x17, 0x18, 0x19, 0x1A, 0x25, 0x26, 0x27, 0x28, 0x29, 0x2A, 0x34, 0x35, 0x36, 0x37,
    0x38, 0x39, 0x3A, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48, 0x49, 0x4A, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58, 0x59,
    0x5A, 0x63, 0x64, 0x65, 0x66, 0x67, 0x68, 0x69, 0x6A, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x79, 0x7A, 0x83,
    0x84, 0x85, 0x86, 0x87, 0x88, 0x89, 0x8A, 0x92, 0x93, 0x94, 0x95, 0x96, 0x97, 0x98, 0x99, 0x9A, 0xA2, 0xA3,
    0xA4, 0xA5, 0xA6, 0xA7, 0xA8, 0xA9, 0xAA, 0xB2, 0xB3, 0xB4, 0xB5, 0xB6, 0xB7, 0xB8, 0xB9, 0xBA, 0xC2, 0xC3,
    0xC4, 0xC5, 0xC6, 0xC7, 0xC8, 0xC9, 0xCA, 0xD2, 0xD3, 0xD4, 0xD5, 0xD6, 0xD7, 0xD8, 0xD9, 0xDA, 0xE1, 0xE2,
    0xE3, 0xE4, 0xE5, 0xE6, 0xE7, 0xE8, 0xE9, 0xEA, 0xF1, 0xF2, 0xF3, 0xF4, 0xF5, 0xF6, 0xF7, 0xF8, 0xF9, 0xFA};
constexpr BYTE kAcChrominanceBits[16] = {0, 2, 1, 2, 4, 4, 3, 4, 7, 5, 4, 4, 0, 1, 2, 0x77};
constexpr BYTE kAcChrominanceValues[162] = {
    0x00, 0x01, 0x02, 0x03, 0x11, 0x04, 0x05, 0x21, 0x31, 0x06, 0x12, 0x41, 0x51, 0x07, 0x61, 0x71, 0x13, 0x22,
    0x32, 0x81, 0x08, 0x14, 0x42, 0x91, 0xA1, 0xB1, 0xC1, 0x09, 0x23, 0x33, 0x52, 0xF0, 0x15, 0x62, 0x72, 0xD1,
    0x0A, 0x16, 0x24, 0x34, 0xE1, 0x25, 0xF1, 0x17, 0x18, 0x19, 0x1A, 0x26, 0x27, 0x28, 0x29, 0x2A, 0x35, 0x36,
    0x37, 0x38, 0x39, 0x3A, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48, 0x49, 0x4A, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58,
    0x59, 0x5A, 0x63, 0x64, 0x65, 0x66, 0x67, 0x68, 0x69, 0x6A, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x79, 0x7A,
    0x82, 0x83, 0x84, 0x85, 0x86, 0x87, 0x88, 0x89, 0x8A, 0x92, 0x93, 0x94, 0x95, 0x96, 0x97, 0x98, 0x99, 0x9A,
    0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7, 0xA8, 0xA9, 0xAA, 0xB2, 0xB3, 0xB4, 0xB5, 0xB6, 0xB7, 0xB8, 0xB9, 0xBA,
    0xC2, 0xC3, 0xC4, 0xC5, 0xC6, 0xC7, 0xC8, 0xC9, 0xCA, 0xD2, 0xD3, 0xD4, 0xD5, 0xD6, 0xD7, 0xD8, 0xD9, 0xDA,
    0xE2, 0xE3, 0xE4, 0xE5, 0xE6, 0xE7, 0xE8, 0xE9, 0xEA, 0xF2, 0xF3, 0xF4, 0xF5, 0xF6, 0xF7, 0xF8, 0xF9, 0xFA};

// Built at compile time: 2 marker bytes, 2 length bytes, then for each table a class-and-id byte,
// 16 counts and the values. That makes 4 + 4 * 17 + 12 + 12 + 162 + 162 = 420, so the size
// constant must change together with the tables.
constexpr std::array<BYTE, kDefaultHuffmanSegmentSize> MakeDefaultHuffmanSegment()
{
    std::array<BYTE, kDefaultHuffmanSegmentSize> s{};
    size_t p = 0;
    s[p++] = 0xFF;
    s[p++] = 0xC4;
    // The length field leaves out the marker: 418, stored as 0x01 0xA2.
    s[p++] = BYTE((kDefaultHuffmanSegmentSize - 2) >> 8);
    s[p++] = BYTE(kDefaultHuffmanSegmentSize - 2);
    auto table = [&](BYTE classAndId, const BYTE* bits, const BYTE* values, size_t count) {
        s[p++] = classAndId;
        for (size_t i = 0; i < 16; ++i)
            s[p++] = bits[i];
        for (size_t i = 0; i < count; ++i)
            s[p++] = values[i];
    };
    // The high half of the first argument is the class, 0 for DC and 1 for AC; the low half is the
    // table id.
    table(0x00, kDcLuminanceBits, kDcValues, 12);
    table(0x01, kDcChrominanceBits, kDcValues, 12);
    table(0x10, kAcLuminanceBits, kAcLuminanceValues, 162);
    table(0x11, kAcChrominanceBits, kAcChrominanceValues, 162);
    return s;
}

constexpr std::array<BYTE, kDefaultHuffmanSegmentSize> kDefaultHuffman = MakeDefaultHuffmanSegment();

// Marks avi1, mjpg and lastApp1 as not found, where the other offsets use 0.
constexpr size_t kNone = size_t(-1);
constexpr size_t kApp0Size = 18;
constexpr size_t kApp1Size = 44;

uint32_t Be32(const BYTE* p) { return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3]; }

// What the walk notes of one field; offsets count from its SOI, 0 meaning none.
struct Field {
    // Positions in the whole sample, unlike the offsets below.
    size_t start = 0;
    size_t end = 0;  // the next SOI, or the end of the sample
    size_t dqt = 0, dht = 0, sof = 0, sos = 0, scan = 0;
    size_t size = 0;  // to the end of EOI
    size_t avi1 = kNone, mjpg = kNone;
    size_t lastApp0End = 0, lastApp1 = kNone;

    // New segments go behind the last APP0, else in front of the last APP1, else right behind the
    // 2-byte SOI.
    size_t InsertionPoint() const { return lastApp0End ? lastApp0End : lastApp1 != kNone ? lastApp1 : 2; }
};

// Expects an SOI at start. For DQT, DHT, SOF0 and SOS the first one counts, for APP0 and APP1 the
// last. A segment that runs past the sample fails the walk, while a lone 0xFF as the last byte
// just ends it.
HRESULT WalkField(const BYTE* data, size_t length, size_t start, Field& f)
{
    f = Field{};
    f.start = start;
    f.end = length;
    size_t p = start + 2;
    while (p < length) {
        if (data[p] != 0xFF) {
            ++p;
            continue;
        }
        if (p + 1 >= length)
            break;
        const BYTE m = data[p + 1];
        if (m == 0xFF) {
            ++p;
            continue;
        }
        // These carry no length: a stuffed zero in scan data, the restart markers, SOI and EOI.
        // Reading a length here would skip over image data.
        if (m == 0x00 || (m >= 0xD0 && m <= 0xD9)) {
            if (m == 0xD8) {
                f.end = p;
                break;
            }
            // The walk goes on to the next SOI, so padding behind EOI counts in end but not in
            // size.
            if (m == 0xD9)
                f.size = p + 2 - start;
            p += 2;
            continue;
        }
        if (p + 4 > length)
            return VFW_E_BUFFER_UNDERFLOW;
        // The length counts its own two bytes but not the marker, so the whole segment takes
        // segment + 2 bytes.
        const size_t segment = (size_t(data[p + 2]) << 8) | data[p + 3];
        if (p + 2 + segment > length)
            return VFW_E_BUFFER_UNDERFLOW;
        const size_t at = p - start;
        switch (m) {
        case 0xDB:
            if (!f.dqt)
                f.dqt = at;
            break;
        case 0xC4:
            if (!f.dht)
                f.dht = at;
            break;
        case 0xC0:
            if (!f.sof)
                f.sof = at;
            break;
        case 0xDA:
            if (!f.sos) {
                f.sos = at;
                f.scan = at + 2 + segment;
            }
            break;
        case 0xE0:
            f.lastApp0End = at + 2 + segment;
            // The sizes are rewritten in place, so the segment must hold them.
            if (segment + 2 >= kApp0Size && std::memcmp(data + p + 4, "AVI1", 4) == 0)
                f.avi1 = at;
            break;
        case 0xE1:
            f.lastApp1 = at;
            if (segment + 2 >= kApp1Size && std::memcmp(data + p + 8, "mjpg", 4) == 0)
                f.mjpg = at;
            break;
        default:
            break;
        }
        p += 2 + segment;
        if (m == 0xDA) {
            // A field that says how long it is need not be searched for its end.
            size_t known = 0;
            // AVI1 is asked first. Both reads stay inside their segments because a match required
            // the full segment size.
            if (f.avi1 != kNone)
                known = Be32(data + start + f.avi1 + 14);
            else if (f.mjpg != kNone)
                known = Be32(data + start + f.mjpg + 12);
            // The stated size is used only if it leads forward and stays within the sample;
            // otherwise the byte-by-byte search goes on through the scan.
            if (known && start + known > p && start + known <= length) {
                f.size = known;
                p = start + known;
            }
        }
    }
    // With neither an EOI nor a stated size, the field is taken to fill everything up to its end.
    if (!f.size || start + f.size > f.end)
        f.size = f.end - start;
    return S_OK;
}

void AddTo(BYTE* p, uint32_t n) { PutBE32(p, Be32(p) + n); }

bool ConvertField(const BYTE* data, const Field& f, bool last, ByteBuffer& out)
{
    // A field with none of the three segments grows by 420 + 18 + 44 = 482 bytes.
    const size_t n = (f.dht ? 0 : kDefaultHuffmanSegmentSize) + (f.avi1 == kNone ? kApp0Size : 0) +
                     (f.mjpg == kNone ? kApp1Size : 0);
    const size_t insert = f.InsertionPoint();
    const uint32_t fieldSize = uint32_t(f.size + n);
    // Unlike fieldSize, this includes the padding up to the next SOI, so it is also the distance
    // to the next field.
    const uint32_t padded = uint32_t(f.end - f.start + n);
    const uint32_t next = last ? 0 : padded;
    // The default tables go in last, behind the new APP segments. With insert at 20 and both APPs
    // missing they land at 20 + 18 + 44 = 82, and a DQT that stood at 20 moves to 502.
    const uint32_t dhtInserted = uint32_t(insert + (f.avi1 == kNone ? kApp0Size : 0) + (f.mjpg == kNone ? kApp1Size : 0));
    auto moved = [n](size_t offset) { return offset ? uint32_t(offset + n) : 0u; };
    const uint32_t dht = f.dht ? moved(f.dht) : dhtInserted;

    // out may already hold earlier fields, so positions in this one count from here.
    const size_t base = out.Length();
    if (!out.Append(data + f.start, insert))
        return false;
    if (f.avi1 == kNone) {
        BYTE app0[kApp0Size] = {0xFF, 0xE0, 0x00, 0x10, 'A', 'V', 'I', '1', 1, 0};
        // APP0 holds the padded size first and the field size second; APP1 below has them the
        // other way round.
        PutBE32(app0 + 10, padded);
        PutBE32(app0 + 14, fieldSize);
        if (!out.Append(app0, sizeof(app0)))
            return false;
    }
    if (f.mjpg == kNone) {
        BYTE app1[kApp1Size] = {0xFF, 0xE1, 0x00, 0x2A, 0, 0, 0, 0, 'm', 'j', 'p', 'g'};
        const uint32_t fields[8] = {fieldSize, padded, next, moved(f.dqt), dht, moved(f.sof), moved(f.sos), moved(f.scan)};
        for (int i = 0; i < 8; ++i)
            PutBE32(app1 + 12 + 4 * i, fields[i]);
        if (!out.Append(app1, sizeof(app1)))
            return false;
    }
    if (!f.dht && !out.Append(kDefaultHuffman.data(), kDefaultHuffman.size()))
        return false;
    if (!out.Append(data + f.start + insert, f.end - f.start - insert))
        return false;

    // Segments that were there already get the new sizes and offsets.
    auto outputAt = [&](size_t offset) { return out.Data() + base + (offset < insert ? offset : offset + n); };
    // outputAt reads out.Data() at each call, after the last Append, so no pointer is kept while
    // the buffer grows.
    if (f.avi1 != kNone) {
        AddTo(outputAt(f.avi1) + 10, uint32_t(n));
        AddTo(outputAt(f.avi1) + 14, uint32_t(n));
    }
    if (f.mjpg != kNone) {
        BYTE* app1 = outputAt(f.mjpg);
        AddTo(app1 + 12, uint32_t(n));
        AddTo(app1 + 16, uint32_t(n));
        // Zero means that no field follows and must stay zero.
        if (Be32(app1 + 20))
            AddTo(app1 + 20, uint32_t(n));
        AddTo(app1 + 24, uint32_t(n));
        if (Be32(app1 + 28))
            AddTo(app1 + 28, uint32_t(n));
        else
            PutBE32(app1 + 28, dhtInserted);
        for (int at = 32; at <= 40; at += 4)
            AddTo(app1 + at, uint32_t(n));
    }
    return true;
}

} // namespace

const BYTE* DefaultHuffmanSegment() { return kDefaultHuffman.data(); }

// Fields are converted one by one, and each WalkField result supplies the start of the next. A
// failure leaves the fields done before it in out.
HRESULT ConvertToMotionJpegA(const BYTE* data, size_t length, ByteBuffer& out, MotionJpegOutcome& outcome)
{
    out.Clear();
    outcome = MotionJpegOutcome::Converted;
    if (length < 2 || data[0] != 0xFF || data[1] != 0xD8)
        return VFW_E_INVALIDMEDIATYPE;
    size_t start = 0;
    bool first = true;
    while (start < length) {
        Field f;
        HRESULT hr = WalkField(data, length, start, f);
        if (FAILED(hr))
            return hr;
        const bool last = f.end >= length;
        // A single field spanning the sample is an ordinary JPEG image and is copied unchanged,
        // even if it has the format A segments.
        if (first && last) {
            outcome = MotionJpegOutcome::PhotoJpeg;
            return out.Append(data, length) ? S_OK : E_OUTOFMEMORY;
        }
        first = false;
        // This field and everything after it are copied as they are, behind any fields already
        // converted.
        if (f.dht && f.avi1 != kNone && f.mjpg != kNone) {
            outcome = MotionJpegOutcome::AlreadyFormatA;
            return out.Append(data + start, length - start) ? S_OK : E_OUTOFMEMORY;
        }
        if (!ConvertField(data, f, last, out))
            return E_OUTOFMEMORY;
        // Always moves forward, since the walk looks for the next SOI only from start + 2 on.
        start = f.end;
    }
    return S_OK;
}

} // namespace Mpeg4MuxNamespace
