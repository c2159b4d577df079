/*
 * Turns one MP4 sample entry into the kind, dimensions, codec code and decoder configuration of a
 * track. Parse picks a branch by the entry's type, reads fixed fields at set payload offsets, and
 * then either returns at once or has the child boxes scanned from childOffset. SearchConfiguration
 * walks those children, and ParseEsds unpacks nested descriptors with EsdsDescriptor. Child
 * payloads and the wave formats built here both go through SetConfiguration into the same member,
 * so a later store replaces an earlier one.
 */
#include "core/Mp4SampleDescription.h"

#include <cstring>

using Mpeg4DemuxNamespace::Atom;
using Mpeg4DemuxNamespace::AtomPayloadHold;

namespace {

// Payload offsets of the fields of visual and sound sample entries.
constexpr int64_t kVisualChildren = 78;
constexpr int64_t kSoundChildren = 28;

void PutLE16(BYTE* p, uint32_t v)
{
    p[0] = BYTE(v);
    p[1] = BYTE(v >> 8);
}

void PutLE32(BYTE* p, uint32_t v)
{
    PutLE16(p, v);
    PutLE16(p + 2, v >> 16);
}

} // namespace

// Reads a tag byte followed by a size held in groups of seven bits, highest first, where a set top
// bit means another byte follows. Bytes 04 81 05 give tag 4, size (1 << 7) | 5 = 133 and header
// length 3, so the result is true only if length is at least 136. Four groups make 28 bits, which
// cannot overflow s. The outputs may be filled even when the result is false.
bool EsdsDescriptor(const BYTE* data, int64_t length, uint8_t* tag, uint32_t* size, int32_t* headerLength)
{
    *tag = 0;
    *size = 0;
    *headerLength = 0;
    if (!data || length < 2)
        return false;
    *tag = data[0];
    uint32_t s = 0;
    int32_t i = 1;
    // At most four size bytes; a longer run is not a descriptor.
    for (;; ++i) {
        if (i >= length || i > 4)
            return false;
        s = (s << 7) | (data[i] & 0x7F);
        if (!(data[i] & 0x80))
            break;
    }
    *size = s;
    *headerLength = i + 1;
    return int64_t(*headerLength) + int64_t(s) <= length;
}

Mp4TrackFormat::Mp4TrackFormat()
{
    std::memset(dvInfo, 0xFF, sizeof dvInfo);
}

Mp4TrackFormat::~Mp4TrackFormat() = default;

bool Mp4TrackFormat::SetConfiguration(const BYTE* data, int64_t size)
{
    // The length is kept as an int32_t, so larger sizes are refused before the cast.
    // configurationLength changes only after Assign succeeds.
    if (size < 0 || size > 0x7FFFFFFF)
        return false;
    if (!configuration.Assign(data, size_t(size)))
        return false;
    configurationLength = int32_t(size);
    return true;
}

// Builds a little-endian WAVEFORMATEX by hand, with format tag 1 and no extra bytes. Two channels
// of 16 bits at 48000 Hz give a block of 4 bytes and 192000 bytes per second.
bool Mp4TrackFormat::SetWaveFormat(uint16_t channels, uint32_t samplesPerSec, uint16_t bits)
{
    BYTE w[kWaveFormatExSize] = {};
    const uint32_t blockAlign = uint32_t(channels) * bits / 8;
    PutLE16(w + 0, 1);
    PutLE16(w + 2, channels);
    PutLE32(w + 4, samplesPerSec);
    PutLE32(w + 8, samplesPerSec * blockAlign);
    PutLE16(w + 12, blockAlign);
    PutLE16(w + 14, bits);
    PutLE16(w + 16, 0);
    return SetConfiguration(w, sizeof w);
}

bool Mp4TrackFormat::HasWaveFormat() const
{
    // This test comes first because the two bytes of cbSize at offset 16 can be read only when the
    // fixed part is present. The extra bytes that cbSize announces must be stored as well.
    if (configurationLength < kWaveFormatExSize || configuration.Empty())
        return false;
    const BYTE* p = configuration.Data();
    const int32_t cbSize = p[16] | (p[17] << 8);
    return configurationLength >= kWaveFormatExSize + cbSize;
}

// Returns 0 when no complete wave format is stored, so check the result before dividing by it.
int32_t Mp4TrackFormat::StoredBlockAlign() const
{
    if (!HasWaveFormat())
        return 0;
    const BYTE* p = configuration.Data();
    return p[12] | (p[13] << 8);
}

// Skips four bytes of version and flags, then descends from the tag 3 descriptor to the decoder
// configuration and the decoder-specific information. Each range is cut out of the one around it
// after EsdsDescriptor has confirmed that the size fits, so an inner size cannot reach beyond its
// parent.
bool Mp4TrackFormat::ParseEsds(Atom* esds)
{
    AtomPayloadHold hold;
    if (!hold.Hold(esds))
        return false;
    const ByteRange pl = hold.Payload();
    if (pl.Size() < 4 || pl.U8(0) != 0)
        return false;

    uint8_t tag;
    uint32_t size;
    int32_t header;
    ByteRange rest = pl.From(4);
    if (!EsdsDescriptor(rest.Data(), rest.Size(), &tag, &size, &header) || tag != 3)
        return false;
    ByteRange es = rest.Sub(header, size);
    // ES id and flags, then the optional fields the flags announce.
    int64_t at = 3;
    const uint8_t flags = es.U8(2);
    if (flags & 0x80)
        at += 2;
    if (flags & 0x40)
        at += 1 + es.U8(at);
    if (flags & 0x20)
        at += 2;
    // The optional fields are added up without a check on each, so this one test covers them all.
    // With flags 0x80 and 0x20 the next descriptor starts at 3 + 2 + 2 = 7.
    if (es.Overrun() || !es.Fits(at, 0))
        return false;

    ByteRange next = es.From(at);
    if (!EsdsDescriptor(next.Data(), next.Size(), &tag, &size, &header))
        return false;
    ByteRange dcd = next.Sub(header, size);
    // The fixed part of the decoder configuration takes 13 bytes, with the two bit rates in the
    // last eight; nested descriptors start right after it.
    if (tag == 4 && dcd.Fits(0, 13)) {
        maxBitRate = int32_t(dcd.BE32(5));
        averageBitRate = int32_t(dcd.BE32(9));
    }
    // The decoder-specific information lies inside the decoder configuration.
    ByteRange dsi = dcd.From(13);
    if (dcd.Fits(13, 0) && EsdsDescriptor(dsi.Data(), dsi.Size(), &tag, &size, &header))
        return SetConfiguration(dsi.Data() + header, size);
    // MPEG audio may come without decoder-specific information. It still succeeds, and the wave
    // format that Parse stored earlier for an mp4a entry stays in place.
    if (dcd.Size() > 0 && dcd.U8(0) == 0x6B) {
        kind = Mp4KindMpegAudio;
        return true;
    }
    return false;
}

// Takes the first child that can supply the configuration. With onlyAvcC or onlyHvcC set, children
// of other types are passed over. A false result alone just means that nothing was stored, while
// rejected tells Parse that a child could not be read and the whole entry must be refused.
bool Mp4TrackFormat::SearchConfiguration(Atom* entry, bool onlyAvcC, bool onlyHvcC, bool& rejected)
{
    rejected = false;
    const int32_t n = entry->ChildCount();
    for (int32_t i = 0; i < n; ++i) {
        Atom* child = entry->Child(i);
        if (!child) {
            rejected = true;
            return false;
        }
        const uint32_t type = child->Type();
        if (onlyAvcC || onlyHvcC) {
            if (type != Mp4FourCC(onlyAvcC ? "avcC" : "hvcC"))
                continue;
            AtomPayloadHold hold;
            if (!hold.Hold(child)) {
                rejected = true;
                return false;
            }
            const ByteRange pl = hold.Payload();
            return SetConfiguration(pl.Data(), pl.Size());
        }
        if (type == Mp4FourCC("d263") || type == Mp4FourCC("damr"))
            return false;
        if (type == Mp4FourCC("esds")) {
            if (!ParseEsds(child))
                rejected = true;
            return !rejected;
        }
        if (type == Mp4FourCC("dac3")) {
            AtomPayloadHold hold;
            if (!hold.Hold(child)) {
                rejected = true;
                return false;
            }
            const ByteRange pl = hold.Payload();
            return SetConfiguration(pl.Data(), pl.Size());
        }
        // QuickTime files can nest the esds box inside a wave box. A failure in here does not set
        // rejected; the search moves on to the next child.
        if (type == Mp4FourCC("wave")) {
            const int32_t m = child->ChildCount();
            for (int32_t j = 0; j < m; ++j) {
                Atom* w = child->Child(j);
                if (w && w->Type() == Mp4FourCC("esds") && ParseEsds(w))
                    return true;
            }
        }
    }
    return false;
}

// Fills the members as it goes, so after a false result some of them, such as kind or width, may
// already be set. mpeg2Flag has to be set before the call, because it decides how an mp4v entry is
// treated.
bool Mp4TrackFormat::Parse(int64_t frameDuration, Atom* entry)
{
    if (!entry)
        return false;
    averageFrameDuration = frameDuration;
    AtomPayloadHold hold;
    if (!hold.Hold(entry))
        return false;
    const ByteRange pl = hold.Payload();
    const uint32_t type = entry->Type();
    entryType = type;

    auto visual = [&]() {
        width = pl.BE16(24);
        height = pl.BE16(26);
        return pl.Fits(0, kVisualChildren);
    };
    auto sound = [&](uint16_t& version, uint16_t& channels, uint16_t& bits, uint32_t& rate) {
        version = pl.BE16(8);
        channels = pl.BE16(16);
        bits = pl.BE16(18);
        // The rate is 16.16 fixed point and the shift drops the fraction: 0xBB800000 becomes
        // 48000.
        rate = pl.BE32(24) >> 16;
        return pl.Fits(0, kSoundChildren);
    };
    auto fourccOf = [](uint32_t t) {
        // The little-endian FOURCC code of a type read big-endian.
        return ((t & 0xFF) << 24) | ((t & 0xFF00) << 8) | ((t >> 8) & 0xFF00) | (t >> 24);
    };

    // Which children carry the configuration, and whether it is required.
    int64_t childOffset = -1;
    bool required = false, onlyAvcC = false, onlyHvcC = false;

    switch (type) {
    case Mp4FourCC("mp4v"):
        if (!visual())
            return false;
        if (mpeg2Flag) {
            kind = Mp4KindMpeg2Video;
            return true;
        }
        kind = Mp4KindMpeg4Video;
        childOffset = kVisualChildren;
        required = true;
        break;
    case Mp4FourCC("jvt1"):
        if (!visual())
            return false;
        kind = Mp4KindH264;
        childOffset = kVisualChildren;
        required = true;
        break;
    case Mp4FourCC("s263"):
    case Mp4FourCC("M263"):
        if (!visual())
            return false;
        kind = Mp4KindH263;
        childOffset = kVisualChildren;
        required = true;
        break;
    case Mp4FourCC("avc1"):
    case Mp4FourCC("avc3"):
        if (!visual())
            return false;
        kind = Mp4KindH264;
        childOffset = kVisualChildren;
        required = onlyAvcC = true;
        break;
    case Mp4FourCC("hvc1"):
    case Mp4FourCC("hev1"):
        if (!visual())
            return false;
        kind = Mp4KindHevc;
        childOffset = kVisualChildren;
        required = onlyHvcC = true;
        break;
    case Mp4FourCC("dvc "):
    case Mp4FourCC("dvcp"):
    case Mp4FourCC("dvsd"):
    case Mp4FourCC("dvpp"):
        if (!visual())
            return false;
        depth = pl.BE16(74);
        kind = Mp4KindDv;
        fourcc = fourccOf(Mp4FourCC("dvsd"));
        return true;
    case Mp4FourCC("rle "):
    case Mp4FourCC("I420"):
    case Mp4FourCC("YUY2"):
        if (!visual())
            return false;
        depth = pl.BE16(74);
        kind = Mp4KindUncompressed;
        fourcc = fourccOf(type);
        return true;
    case Mp4FourCC("mpg2"):
    case Mp4FourCC("xdvc"):
    case Mp4FourCC("xdv3"):
        if (!visual())
            return false;
        kind = Mp4KindMpeg2Video;
        return true;
    case Mp4FourCC("mp4a"): {
        uint16_t version, channels, bits;
        uint32_t rate;
        if (!sound(version, channels, bits, rate))
            return false;
        kind = Mp4KindAac;
        if (!SetWaveFormat(channels, rate, bits))
            return false;
        // Version 1 adds 16 bytes to the fixed fields and version 2 adds 36, hence 28 + 16 = 44
        // and 28 + 36 = 64. If the search below finds no "wave" either, this offset is kept.
        childOffset = version == 1 ? 44 : version == 2 ? 64 : kSoundChildren;
        if (version != 0 && (!pl.Fits(childOffset, 8) || pl.BE32(childOffset + 4) != Mp4FourCC("wave"))) {
            // Writers disagree on the size of the version 1 and 2 fields: look for the "wave" box.
            for (int64_t p = kSoundChildren; p + 8 < pl.Size(); ++p)
                if (pl.BE32(p + 4) == Mp4FourCC("wave")) {
                    childOffset = p;
                    break;
                }
        }
        break;
    }
    case Mp4FourCC("ac-3"): {
        uint16_t version, channels, bits;
        uint32_t rate;
        if (!sound(version, channels, bits, rate))
            return false;
        kind = Mp4KindAc3;
        childOffset = kSoundChildren;
        required = true;
        break;
    }
    case Mp4FourCC("lpcm"):
    case Mp4FourCC("alaw"):
    case Mp4FourCC("ulaw"):
    case Mp4FourCC("samr"):
    case Mp4FourCC("samw"): {
        uint16_t version, channels, bits;
        uint32_t rate;
        if (!sound(version, channels, bits, rate))
            return false;
        kind = Mp4KindPcm;
        // A version 2 entry holds the constants 3 and 16 in the old channel and bit fields. The
        // real values come later: the rate as a 64-bit float at 32, channels at 40, bits at 48 and
        // format flags at 52. A NaN rate fails both comparisons below and becomes 0.
        if (type == Mp4FourCC("lpcm") && version == 2 && channels == 3 && bits == 16) {
            if (!pl.Fits(0, 56))
                return false;
            const uint64_t bitsOfRate = pl.BE64(32);
            double r;
            std::memcpy(&r, &bitsOfRate, sizeof r);
            // Out-of-range rates would make the conversion undefined.
            const uint32_t sampleRate = (r >= 0.0 && r < 4294967296.0) ? uint32_t(r) : 0;
            const uint16_t ch = uint16_t(pl.BE32(40));
            const uint16_t b = uint16_t(pl.BE32(48));
            const bool bigEndian = (pl.BE32(52) & 2) != 0;
            fourcc = bigEndian ? Mp4FourCC("twos") : Mp4FourCC("lpcm");
            return SetWaveFormat(ch, sampleRate, b);
        }
        childOffset = kSoundChildren;
        break;
    }
    case Mp4FourCC("twos"):
    case Mp4FourCC("sowt"):
    case Mp4FourCC("in24"):
    case Mp4FourCC("in32"):
    case Mp4FourCC("raw "): {
        uint16_t version, channels, bits;
        uint32_t rate;
        if (!sound(version, channels, bits, rate))
            return false;
        if (type == Mp4FourCC("in24"))
            bits = 24;
        else if (type == Mp4FourCC("in32"))
            bits = 32;
        kind = Mp4KindPcm;
        // The type is stored as read, without the byte swap that fourccOf applies in the video
        // cases.
        fourcc = type;
        return SetWaveFormat(channels, rate, bits);
    }
    case Mp4FourCC("text"):
        kind = Mp4KindText;
        return true;
    case Mp4FourCC("rtmd"):
        kind = Mp4KindRtmd;
        return true;
    case Mp4FourCC("gpmd"):
        kind = Mp4KindGpmd;
        return true;
    case Mp4FourCC("camm"):
        kind = Mp4KindCamm;
        return true;
    case Mp4FourCC("fdsc"):
        kind = Mp4KindFdsc;
        return true;
    default:
        return false;
    }

    // The scan has to come first, since SearchConfiguration goes through the children it finds.
    entry->ScanChildren(childOffset);
    bool rejected = false;
    SearchConfiguration(entry, onlyAvcC, onlyHvcC, rejected);
    // The search's own result is not needed: a configuration that is missing but required shows up
    // as a zero configurationLength, which relies on that length being zero when Parse began.
    if (rejected)
        return false;
    // Entries whose configuration is required are rejected without one.
    return !(required && configurationLength == 0);
}
