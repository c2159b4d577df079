/*
 * Turns a sample entry into a track kind, picture or sound fields and codec configuration, and
 * builds DirectShow media types from the result. Parse looks the entry type up in a table whose
 * row says which fields to read and where the configuration comes from; SearchConfiguration then
 * walks the child boxes and ParseEsds unpacks nested descriptors. The configuration bytes are
 * shared state: they hold either the codec's own record or a WAVEFORMATEX, and
 * configurationFromEsds helps to tell them apart. GetOutputMediaType only reads these members, so
 * Parse has to come first.
 */
#include "core/mp4/Mp4SampleDescription.h"

#include "core/camera/H264Parser.h"
#include "core/mp4/Mp4FormatHandler.h"
#include "com/ObjBase.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

using Mpeg4DemuxNamespace::Atom;
using Mpeg4DemuxNamespace::AtomPayloadHold;

namespace {

// Payload offsets of the fields of visual and sound sample entries.
constexpr int64_t kVisualChildren = 78;
// The version 0 sound fields end here. An "mp4a" entry of version 1 adds 16 bytes (44) and one of
// version 2 adds 36 (64), which Parse handles separately.
constexpr int64_t kSoundChildren = 28;

// Which fields of the entry are read.
enum class EntryFields : uint8_t {
    None,
    Visual,       // width and height
    VisualDepth,  // width, height and depth
    Sound,        // version, channels, sample size and rate
};

// Where the configuration comes from.
enum class EntryConfig : uint8_t {
    None,      // nowhere: no children are read
    Optional,  // the children, when one carries it
    Required,  // the children; the entry is refused without it
    AvcC,      // only an "avcC" child, required
    HvcC,      // only an "hvcC" child, required
};

// What the fourcc field holds.
enum class EntryFourcc : uint8_t {
    None,
    // The original type stays available in entryType.
    Dvsd,          // "dvsd" as a little-endian FOURCC code, whatever the DV entry's type
    OwnCode,       // the entry's type as a little-endian FOURCC code
    OwnType,       // the entry's type as read
};

// What one sample entry type makes of its track.
struct SampleEntryTag {
    uint32_t type;
    Mp4TrackKind kind;
    EntryFields fields;
    EntryConfig config;
    EntryFourcc fourcc = EntryFourcc::None;
    bool waveFormat = false;  // the sound fields become a WAVEFORMATEX
    // For "in24" the entry's own size field is ignored and 24 is used.
    uint16_t bits = 0;        // the sample size the type fixes; 0 takes the entry's
};

// A type without a row makes Parse refuse the entry, so supporting a new one starts here. Members
// left out of a row keep their defaults: no fourcc, no wave format, sample size from the entry.
constexpr SampleEntryTag kSampleEntryTags[] = {
    {Mp4FourCC("mp4v"), Mp4KindMpeg4Video, EntryFields::Visual, EntryConfig::Required},
    {Mp4FourCC("jvt1"), Mp4KindH264, EntryFields::Visual, EntryConfig::Required},
    {Mp4FourCC("s263"), Mp4KindH263, EntryFields::Visual, EntryConfig::Required},
    {Mp4FourCC("M263"), Mp4KindH263, EntryFields::Visual, EntryConfig::Required},
    {Mp4FourCC("avc1"), Mp4KindH264, EntryFields::Visual, EntryConfig::AvcC},
    {Mp4FourCC("avc3"), Mp4KindH264, EntryFields::Visual, EntryConfig::AvcC},
    {Mp4FourCC("hvc1"), Mp4KindHevc, EntryFields::Visual, EntryConfig::HvcC},
    {Mp4FourCC("hev1"), Mp4KindHevc, EntryFields::Visual, EntryConfig::HvcC},
    {Mp4FourCC("dvc "), Mp4KindDv, EntryFields::VisualDepth, EntryConfig::None, EntryFourcc::Dvsd},
    {Mp4FourCC("dvcp"), Mp4KindDv, EntryFields::VisualDepth, EntryConfig::None, EntryFourcc::Dvsd},
    {Mp4FourCC("dvsd"), Mp4KindDv, EntryFields::VisualDepth, EntryConfig::None, EntryFourcc::Dvsd},
    {Mp4FourCC("dvpp"), Mp4KindDv, EntryFields::VisualDepth, EntryConfig::None, EntryFourcc::Dvsd},
    {Mp4FourCC("rle "), Mp4KindUncompressed, EntryFields::VisualDepth, EntryConfig::None, EntryFourcc::OwnCode},
    {Mp4FourCC("I420"), Mp4KindUncompressed, EntryFields::VisualDepth, EntryConfig::None, EntryFourcc::OwnCode},
    {Mp4FourCC("YUY2"), Mp4KindUncompressed, EntryFields::VisualDepth, EntryConfig::None, EntryFourcc::OwnCode},
    {Mp4FourCC("mpg2"), Mp4KindMpeg2Video, EntryFields::Visual, EntryConfig::None},
    {Mp4FourCC("xdvc"), Mp4KindMpeg2Video, EntryFields::Visual, EntryConfig::None},
    {Mp4FourCC("xdv3"), Mp4KindMpeg2Video, EntryFields::Visual, EntryConfig::None},
    {Mp4FourCC("mp4a"), Mp4KindAac, EntryFields::Sound, EntryConfig::Optional, EntryFourcc::None, true},
    {Mp4FourCC("ac-3"), Mp4KindAc3, EntryFields::Sound, EntryConfig::Required},
    {Mp4FourCC("lpcm"), Mp4KindPcm, EntryFields::Sound, EntryConfig::Optional},
    {Mp4FourCC("alaw"), Mp4KindPcm, EntryFields::Sound, EntryConfig::Optional},
    {Mp4FourCC("ulaw"), Mp4KindPcm, EntryFields::Sound, EntryConfig::Optional},
    {Mp4FourCC("samr"), Mp4KindPcm, EntryFields::Sound, EntryConfig::Optional},
    {Mp4FourCC("samw"), Mp4KindPcm, EntryFields::Sound, EntryConfig::Optional},
    {Mp4FourCC("twos"), Mp4KindPcm, EntryFields::Sound, EntryConfig::None, EntryFourcc::OwnType, true},
    {Mp4FourCC("sowt"), Mp4KindPcm, EntryFields::Sound, EntryConfig::None, EntryFourcc::OwnType, true},
    {Mp4FourCC("in24"), Mp4KindPcm, EntryFields::Sound, EntryConfig::None, EntryFourcc::OwnType, true, 24},
    {Mp4FourCC("in32"), Mp4KindPcm, EntryFields::Sound, EntryConfig::None, EntryFourcc::OwnType, true, 32},
    {Mp4FourCC("raw "), Mp4KindPcm, EntryFields::Sound, EntryConfig::None, EntryFourcc::OwnType, true},
    {Mp4FourCC("text"), Mp4KindText, EntryFields::None, EntryConfig::None},
    {Mp4FourCC("rtmd"), Mp4KindRtmd, EntryFields::None, EntryConfig::None},
    {Mp4FourCC("gpmd"), Mp4KindGpmd, EntryFields::None, EntryConfig::None},
    {Mp4FourCC("camm"), Mp4KindCamm, EntryFields::None, EntryConfig::None},
    {Mp4FourCC("fdsc"), Mp4KindFdsc, EntryFields::None, EntryConfig::None},
};

const SampleEntryTag* FindSampleEntryTag(uint32_t type)
{
    for (const SampleEntryTag& tag : kSampleEntryTags)
        if (tag.type == type)
            return &tag;
    return nullptr;
}

// The little-endian FOURCC code of a type read big-endian.
constexpr uint32_t FourccCode(uint32_t t)
{
    // Reverses the four bytes: "YUY2" read as 0x59555932 becomes 0x32595559, the form that bitmap
    // headers and MAKEFOURCC use.
    return ((t & 0xFF) << 24) | ((t & 0xFF00) << 8) | ((t >> 8) & 0xFF00) | (t >> 24);
}

} // namespace

// Reads a descriptor's tag and variable-length size. False also covers a body that runs past
// length; in that case the outputs are already filled in, so callers must test the result before
// using them.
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
        // Each byte adds seven bits, and its top bit says that another follows. The bytes 0x81
        // 0x05 give (1 << 7) | 5 = 133 and a header length of 3, tag included.
        s = (s << 7) | (data[i] & 0x7F);
        if (!(data[i] & 0x80))
            break;
    }
    *size = s;
    *headerLength = i + 1;
    // Summed in 64 bits, so a large size cannot wrap around and pass.
    return int64_t(*headerLength) + int64_t(s) <= length;
}

Mp4TrackFormat::Mp4TrackFormat()
{
    // GetOutputMediaType copies this block out as it stands for a DV track, so fields that nobody
    // fills in reach the consumer as 0xFF bytes.
    std::memset(dvInfo, 0xFF, sizeof dvInfo);
}

Mp4TrackFormat::~Mp4TrackFormat()
{
    // The format block hanging off the media type is a separate allocation and has to go with the
    // object.
    FreeMediaType(outputMediaType);
}

// Replaces whatever configuration was there. An "mp4a" entry relies on this: Parse first stores a
// WAVEFORMATEX, and a configuration found in an "esds" box then takes its place.
bool Mp4TrackFormat::SetConfiguration(const BYTE* data, int64_t size)
{
    // configurationLength is a signed 32-bit value, so larger sizes are refused.
    if (size < 0 || size > 0x7FFFFFFF)
        return false;
    if (!configuration.Assign(data, size_t(size)))
        return false;
    // Set only after the bytes have been taken, so a failed call leaves the old length.
    configurationLength = int32_t(size);
    return true;
}

bool Mp4TrackFormat::SetWaveFormat(uint16_t channels, uint32_t samplesPerSec, uint16_t bits)
{
    WAVEFORMATEX w{};
    w.wFormatTag = WAVE_FORMAT_PCM;
    w.nChannels = channels;
    w.nSamplesPerSec = samplesPerSec;
    // Bytes per sample frame: 2 channels of 16 bits give 4, and at 48000 Hz the next line gives
    // 192000 bytes per second.
    w.nBlockAlign = WORD(uint32_t(channels) * bits / 8);
    w.nAvgBytesPerSec = samplesPerSec * w.nBlockAlign;
    w.wBitsPerSample = bits;
    w.cbSize = 0;
    return SetConfiguration(reinterpret_cast<const BYTE*>(&w), sizeof w);
}

bool Mp4TrackFormat::HasWaveFormat() const
{
    // The length is tested before the copy, because the configuration may be a codec record of
    // only a few bytes.
    if (configurationLength < kWaveFormatExSize || configuration.Empty())
        return false;
    WAVEFORMATEX w;
    std::memcpy(&w, configuration.Data(), sizeof w);
    // The extra bytes announced by cbSize must be present too. GetOutputMediaType copies that many
    // behind the structure and would otherwise read past the end.
    return configurationLength >= kWaveFormatExSize + w.cbSize;
}

int32_t Mp4TrackFormat::StoredBlockAlign() const
{
    // 0 means that there is no stored wave format, so a caller must not divide by the result
    // unchecked.
    if (!HasWaveFormat())
        return 0;
    WAVEFORMATEX w;
    std::memcpy(&w, configuration.Data(), sizeof w);
    return w.nBlockAlign;
}

// Lists the SPS units and then the PPS units of an "avcC" record; spsCount marks where the first
// group ends. On failure units may hold the part read so far.
bool AvcConfigNalUnits(const BYTE* record, int32_t length, std::vector<ByteRange>* units, int32_t* spsCount)
{
    units->clear();
    *spsCount = 0;
    const ByteRange r(record, length);
    if (r.Size() < 7)
        return false;
    int64_t at = 6;
    for (int list = 0; list < 2; ++list) {
        // Only the low five bits of byte 5 count the SPS units, so 0xE1 means one. The PPS count
        // is a full byte right behind the last SPS, and at moves over it here.
        const int count = list == 0 ? (r.U8(5) & 0x1F) : r.U8(at++);
        for (int i = 0; i < count; ++i) {
            const uint16_t n = r.BE16(at);
            const ByteRange unit = r.Sub(at + 2, n);
            if (r.Overrun())
                return false;
            units->push_back(unit);
            at += 2 + n;
        }
        if (list == 0)
            *spsCount = count;
    }
    // Also catches a record that ends before its PPS count, when the loop has had no unit to test.
    return !r.Overrun();
}

// Lists the parameter sets of an "hvcC" record, whose fixed part is 23 bytes with the number of
// arrays in the last one. The units of all arrays go into one list in record order.
bool HevcConfigNalUnits(const BYTE* record, int32_t length, std::vector<ByteRange>* units)
{
    units->clear();
    const ByteRange r(record, length);
    if (r.Size() < 23)
        return false;
    const int arrays = r.U8(22);
    int64_t at = 23;
    for (int a = 0; a < arrays; ++a) {
        // Skips the array's first byte, so its unit type is not kept. For the first array at 23,
        // the count is at 24 and the first unit's length at 26.
        const uint16_t count = r.BE16(at + 1);
        at += 3;
        for (int i = 0; i < count; ++i) {
            const uint16_t n = r.BE16(at);
            const ByteRange unit = r.Sub(at + 2, n);
            // Tested for each unit, so a count of up to 65535 in a short record stops at the first
            // unit that does not fit.
            if (r.Overrun())
                return false;
            units->push_back(unit);
            at += 2 + n;
        }
    }
    return !r.Overrun();
}

// Compares the types and the format block byte by byte. The sample size and the fixed-size and
// compression flags are not compared. Two blocks of equal non-zero size with a null pointer count
// as different.
bool SameMediaType(const AM_MEDIA_TYPE& a, const AM_MEDIA_TYPE& b)
{
    if (a.majortype != b.majortype || a.subtype != b.subtype || a.formattype != b.formattype ||
        a.cbFormat != b.cbFormat)
        return false;
    return a.cbFormat == 0 || (a.pbFormat && b.pbFormat && std::memcmp(a.pbFormat, b.pbFormat, a.cbFormat) == 0);
}

// Descends from the ES descriptor through the decoder configuration to the decoder-specific
// information, which becomes the track's configuration. Each level is cut to the size its parent
// announces, so an inner descriptor cannot reach beyond the outer one.
bool Mp4TrackFormat::ParseEsds(Atom* esds)
{
    AtomPayloadHold hold;
    if (!hold.Hold(esds))
        return false;
    const ByteRange pl = hold.Payload();
    // The first four bytes are the box's version and flags; only version 0 is read.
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
    // The length byte counts the string that follows it: with only this flag set and a length of
    // 5, at goes from 3 to 9.
    if (flags & 0x40)
        at += 1 + es.U8(at);
    if (flags & 0x20)
        at += 2;
    // The two-byte steps above move at without reading, so the overrun mark alone would miss an
    // end passed that way.
    if (es.Overrun() || !es.Fits(at, 0))
        return false;

    ByteRange next = es.From(at);
    if (!EsdsDescriptor(next.Data(), next.Size(), &tag, &size, &header))
        return false;
    ByteRange dcd = next.Sub(header, size);
    // The largest and average bit rates lie behind the object type, the stream type and a
    // three-byte buffer size, hence offsets 5 and 9.
    if (tag == 4 && dcd.Fits(0, 13)) {
        objectType = dcd.U8(0);
        maxBitRate = int32_t(dcd.BE32(5));
        averageBitRate = int32_t(dcd.BE32(9));
    }
    // The decoder-specific information lies inside the decoder configuration.
    ByteRange dsi = dcd.From(13);
    if (dcd.Fits(13, 0) && EsdsDescriptor(dsi.Data(), dsi.Size(), &tag, &size, &header)) {
        // Makes GetOutputMediaType read an AAC track's configuration as codec data and not as a
        // WAVEFORMATEX.
        configurationFromEsds = true;
        return SetConfiguration(dsi.Data() + header, size);
    }
    // This object type is accepted without decoder-specific information. For an "mp4a" entry the
    // WAVEFORMATEX that Parse stored earlier stays in place, and the MPEG audio media type is
    // built from it.
    if (dcd.Size() > 0 && dcd.U8(0) == 0x6B) {
        kind = Mp4KindMpegAudio;
        return true;
    }
    return false;
}

// Takes the configuration from the first child that settles the matter. True means that one was
// found and rejected means that the entry must be refused; false without rejected leaves the
// decision to Parse, which accepts that for an Optional entry.
bool Mp4TrackFormat::SearchConfiguration(Atom* entry, bool onlyAvcC, bool onlyHvcC, bool& rejected)
{
    rejected = false;
    const int32_t n = entry->ChildCount();
    for (int32_t i = 0; i < n; ++i) {
        Atom* child = entry->Child(i);
        // A child that cannot be had refuses the whole entry, even when the configuration is
        // optional.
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
            // A record shorter than the parameter sets it lists is refused here, once.
            const ByteRange pl = hold.Payload();
            std::vector<ByteRange> units;
            int32_t sps = 0;
            if (pl.Size() > 0x7FFFFFFF || (onlyAvcC ? !AvcConfigNalUnits(pl.Data(), int32_t(pl.Size()), &units, &sps)
                                                    : !HevcConfigNalUnits(pl.Data(), int32_t(pl.Size()), &units))) {
                rejected = true;
                return false;
            }
            // The record is stored whole, and the unit list above serves only as a check;
            // GetOutputMediaType lists the units again when it needs them.
            return SetConfiguration(pl.Data(), pl.Size());
        }
        // These boxes end the search without storing anything, which still lets an entry with
        // optional configuration such as "samr" pass.
        if (type == Mp4FourCC("d263") || type == Mp4FourCC("damr"))
            return false;
        if (type == Mp4FourCC("esds")) {
            // An unusable "esds" directly under the entry refuses it, while one inside a "wave"
            // box below is merely passed over.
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
        // QuickTime files may wrap the "esds" in this box, one level further down. If nothing
        // usable is inside, the search goes on with the next child.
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

// Fills the track format from its sample entry. mpeg2Flag must be set before the call, since it
// decides what an "mp4v" entry becomes. A false return can leave some members already changed, so
// the object should not be used as a parsed format then.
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
    // Stored before the table lookup, so a refused entry still tells its type.
    entryType = type;

    const SampleEntryTag* tag = FindSampleEntryTag(type);
    if (!tag)
        return false;
    uint16_t version = 0, channels = 0, bits = 0;
    uint32_t rate = 0;
    switch (tag->fields) {
    case EntryFields::Visual:
    case EntryFields::VisualDepth:
        width = pl.BE16(24);
        height = pl.BE16(26);
        if (!pl.Fits(0, kVisualChildren))
            return false;
        if (tag->fields == EntryFields::VisualDepth)
            depth = pl.BE16(74);
        break;
    case EntryFields::Sound:
        version = pl.BE16(8);
        channels = pl.BE16(16);
        bits = tag->bits ? tag->bits : pl.BE16(18);
        // The rate is 16.16 fixed point, and the fraction is dropped: 0xBB800000 gives 48000.
        rate = pl.BE32(24) >> 16;
        if (!pl.Fits(0, kSoundChildren))
            return false;
        break;
    case EntryFields::None:
        break;
    }
    // Provisional for some entries: the MPEG-2 test below and ParseEsds can still change it.
    kind = tag->kind;
    switch (tag->fourcc) {
    case EntryFourcc::Dvsd: fourcc = FourccCode(Mp4FourCC("dvsd")); break;
    case EntryFourcc::OwnCode: fourcc = FourccCode(type); break;
    case EntryFourcc::OwnType: fourcc = type; break;
    case EntryFourcc::None: break;
    }

    // An "mp4v" track whose first sample is an MPEG-2 sequence header carries MPEG-2 video.
    if (type == Mp4FourCC("mp4v") && mpeg2Flag) {
        // Returns before the children are scanned, so such an entry needs no "esds".
        kind = Mp4KindMpeg2Video;
        return true;
    }
    // Version 2 "lpcm" with the placeholder channels and size: the real fields follow.
    if (type == Mp4FourCC("lpcm") && version == 2 && channels == 3 && bits == 16) {
        // The last field read below is four bytes at offset 52, which makes 56 the smallest usable
        // payload.
        if (!pl.Fits(0, 56))
            return false;
        // The rate is a big-endian double, so its bits are assembled first and then copied:
        // 0x40E7700000000000 is 48000.0. A NaN fails both range comparisons below and becomes 0,
        // like a negative rate.
        const uint64_t bitsOfRate = pl.BE64(32);
        double r;
        std::memcpy(&r, &bitsOfRate, sizeof r);
        // Out-of-range rates would make the conversion undefined.
        const uint32_t sampleRate = (r >= 0.0 && r < 4294967296.0) ? uint32_t(r) : 0;
        const uint16_t ch = uint16_t(pl.BE32(40));
        const uint16_t b = uint16_t(pl.BE32(48));
        // A WAVEFORMATEX has no field for byte order, so fourcc carries it: "twos" for big-endian,
        // "lpcm" for little-endian.
        const bool bigEndian = (pl.BE32(52) & 2) != 0;
        fourcc = bigEndian ? Mp4FourCC("twos") : Mp4FourCC("lpcm");
        return SetWaveFormat(ch, sampleRate, b);
    }
    // For "mp4a" this is the fallback that remains when no "esds" configuration replaces it.
    if (tag->waveFormat && !SetWaveFormat(channels, rate, bits))
        return false;
    if (tag->config == EntryConfig::None)
        return true;

    int64_t childOffset = tag->fields == EntryFields::Sound ? kSoundChildren : kVisualChildren;
    if (type == Mp4FourCC("mp4a")) {
        // With version 1, an entry whose "wave" box starts at 44 has the box type at 48, which the
        // next test checks.
        childOffset = version == 1 ? 44 : version == 2 ? 64 : kSoundChildren;
        if (version != 0 && (!pl.Fits(childOffset, 8) || pl.BE32(childOffset + 4) != Mp4FourCC("wave"))) {
            // Writers disagree on the size of the version 1 and 2 fields: look for the "wave" box.
            for (int64_t p = kSoundChildren; p + 8 < pl.Size(); ++p)
                if (pl.BE32(p + 4) == Mp4FourCC("wave")) {
                    // p is the start of the box, four bytes before its type. When no "wave" is
                    // found, the offset for the version stands.
                    childOffset = p;
                    break;
                }
        }
    }
    // Has to come before the search, which goes through the children by count and index.
    entry->ScanChildren(childOffset);
    bool rejected = false;
    // The result can be ignored: rejected and configurationLength tell everything the two tests
    // below need.
    SearchConfiguration(entry, tag->config == EntryConfig::AvcC, tag->config == EntryConfig::HvcC, rejected);
    if (rejected)
        return false;
    // Entries whose configuration is required are rejected without one.
    return tag->config == EntryConfig::Optional || configurationLength != 0;
}

namespace {

// A format block of size bytes in task memory, zeroed; FreeMediaType releases it.
BYTE* AllocFormat(AM_MEDIA_TYPE* mt, size_t size)
{
    mt->pbFormat = static_cast<BYTE*>(CoTaskMemAlloc(size));
    if (mt->pbFormat)
        std::memset(mt->pbFormat, 0, size);
    // After a failed allocation the pointer is null and the size 0, so the media type stays
    // consistent and can still be released.
    mt->cbFormat = mt->pbFormat ? ULONG(size) : 0;
    return mt->pbFormat;
}

DWORD FourCCOf(const char (&t)[5])
{
    return MAKEFOURCC(t[0], t[1], t[2], t[3]);
}

// Bytes per row of 24-bit pixels rounded down to whole DWORDs, times the height, as the system sizes
// compressed pictures.
DWORD CompressedImageSize(int32_t width, int32_t height)
{
    // Adding 31 bits before the division makes the mask round a row up: a width of 5 needs 15
    // bytes and gets 16, while 1920 stays at 5760. A negative height counts by its magnitude.
    const int64_t row = ((int64_t(width) * 24 + 31) / 8) & ~int64_t(3);
    return DWORD(row * (height < 0 ? -int64_t(height) : height));
}

// Indexed by the four-bit frequency index of the AAC configuration; the last three indexes have no
// rate and give 0.
constexpr uint32_t kAacRates[16] = {96000, 88200, 64000, 48000, 44100, 32000, 24000, 22050,
                                    16000, 12000, 11025, 8000,  7350,  0,     0,     0};
// In kbit/s; the AC-3 case converts to bytes per second.
constexpr uint32_t kAc3Rates[19] = {32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384, 448, 512, 576, 640};

} // namespace

// Builds the index-th media type for the track's kind. H.264 and HEVC offer two, 0 with the
// parameter sets and 1 with a plain VIDEOINFOHEADER2; the other supported kinds offer only 0. The
// caller releases the format block on success, and no block is left behind on failure. The old
// contents of mt are overwritten without being released, so it must not own a block.
bool Mp4TrackFormat::GetOutputMediaType(AM_MEDIA_TYPE* mt, int32_t index) const
{
    if (!mt)
        return false;
    *mt = AM_MEDIA_TYPE{};
    mt->bFixedSizeSamples = TRUE;
    mt->bTemporalCompression = FALSE;
    mt->lSampleSize = 1;
    const BYTE* cfg = configuration.Data();
    const ByteRange config(cfg, configurationLength);

    auto videoInfo2 = [&](DWORD compression) {
        mt->majortype = MEDIATYPE_Video;
        mt->subtype = KobuFourccGuid(compression);
        mt->formattype = FORMAT_VideoInfo2;
        auto* vih = reinterpret_cast<VIDEOINFOHEADER2*>(AllocFormat(mt, sizeof(VIDEOINFOHEADER2)));
        if (!vih)
            return false;
        vih->rcSource = vih->rcTarget = RECT{0, 0, width, height};
        vih->AvgTimePerFrame = averageFrameDuration;
        // The picture size doubles as the aspect ratio here, which amounts to square pixels.
        vih->dwPictAspectRatioX = DWORD(width);
        vih->dwPictAspectRatioY = DWORD(height);
        vih->bmiHeader.biWidth = width;
        vih->bmiHeader.biHeight = height;
        vih->bmiHeader.biCompression = compression;
        return true;
    };
    // Lays out an MPEG2VIDEOINFO with the sequence bytes at its end. The subtype is left for the
    // caller to set.
    auto mpeg2VideoInfo = [&](DWORD compression, const BYTE* sequence, size_t sequenceSize) -> MPEG2VIDEOINFO* {
        mt->majortype = MEDIATYPE_Video;
        mt->formattype = FORMAT_MPEG2Video;
        const size_t size = offsetof(MPEG2VIDEOINFO, dwSequenceHeader) + sequenceSize;
        // The structure already contains one element of the sequence array, so the block is never
        // made smaller than the structure, even for an empty sequence.
        auto* info = reinterpret_cast<MPEG2VIDEOINFO*>(AllocFormat(mt, std::max(size, sizeof(MPEG2VIDEOINFO))));
        if (!info)
            return nullptr;
        mt->cbFormat = ULONG(std::max(size, sizeof(MPEG2VIDEOINFO)));
        info->hdr.AvgTimePerFrame = averageFrameDuration;
        BITMAPINFOHEADER& bmi = info->hdr.bmiHeader;
        bmi.biSize = sizeof(BITMAPINFOHEADER);
        bmi.biWidth = width;
        bmi.biHeight = height;
        bmi.biPlanes = 1;
        bmi.biBitCount = 24;
        bmi.biCompression = compression;
        info->cbSequenceHeader = DWORD(sequenceSize);
        if (sequenceSize)
            std::memcpy(MPEG2_SEQUENCE_INFO(info), sequence, sequenceSize);
        return info;
    };

    switch (kind) {
    case Mp4KindH264:
        if (index == 1)
            return videoInfo2(FourCCOf("H264"));
        if (index == 0) {
            std::vector<ByteRange> units;
            int32_t spsCount = 0;
            if (!AvcConfigNalUnits(cfg, configurationLength, &units, &spsCount))
                return false;
            std::vector<BYTE> sequence;
            for (const auto& u : units) {
                // Each length is written high byte first: a 25-byte SPS goes in as 00 19 and then
                // its 25 bytes.
                sequence.push_back(BYTE(u.Size() >> 8));
                sequence.push_back(BYTE(u.Size()));
                sequence.insert(sequence.end(), u.Data(), u.Data() + u.Size());
            }
            // The record's own size: every SPS and PPS behind its 2-byte length.
            mt->bFixedSizeSamples = FALSE;
            mt->subtype = MEDIASUBTYPE_AVC1;
            MPEG2VIDEOINFO* info = mpeg2VideoInfo(FourCCOf("avc1"), sequence.data(), sequence.size());
            if (!info)
                return false;
            // Cuts the size back to header plus sequence, since the helper rounds short sequences
            // up to the full structure.
            mt->cbFormat = ULONG(offsetof(MPEG2VIDEOINFO, dwSequenceHeader) + sequence.size());
            info->hdr.bmiHeader.biXPelsPerMeter = 1;
            info->hdr.bmiHeader.biYPelsPerMeter = 1;
            info->dwProfile = config.U8(1);
            info->dwLevel = config.U8(3);
            // The record stores the size of the NAL length prefix minus one, so low bits of 3 mean
            // 4-byte prefixes.
            info->dwFlags = (config.U8(4) & 3) + 1;
            int32_t w, h, sarW, sarH;
            if (spsCount > 0 &&
                ParseAvcSpsForAspect(units[0].Data(), size_t(units[0].Size()), &w, &h, &sarW, &sarH)) {
                // Multiplies the sample aspect by the picture size and reduces it: 1440x1080 with
                // 4:3 samples gives 5760:3240, and dividing by 360 leaves 16:9. Without a readable
                // SPS the ratio stays 0:0.
                const uint64_t x = uint64_t(sarW) * uint64_t(width), y = uint64_t(sarH) * uint64_t(height);
                const uint64_t g = Gcd64(x, y);
                info->hdr.dwPictAspectRatioX = DWORD(x / g);
                info->hdr.dwPictAspectRatioY = DWORD(y / g);
            }
            return true;
        }
        return false;
    case Mp4KindHevc:
        if (index == 1)
            return videoInfo2(FourCCOf("H265"));
        if (index == 0) {
            // The fixed part of the record must be there, because the fields below are read as far
            // as byte 21.
            if (configurationLength < 23)
                return false;
            mt->bFixedSizeSamples = FALSE;
            mt->bTemporalCompression = TRUE;
            mt->subtype = KobuFourccGuid(FourCCOf("HVC1"));
            // Unlike the H.264 case, the sequence is the complete configuration record and not
            // just its parameter sets.
            MPEG2VIDEOINFO* info = mpeg2VideoInfo(FourCCOf("HVC1"), cfg, size_t(configurationLength));
            if (!info)
                return false;
            mt->cbFormat = ULONG(offsetof(MPEG2VIDEOINFO, dwSequenceHeader) + size_t(configurationLength));
            info->hdr.bmiHeader.biXPelsPerMeter = 1;
            info->hdr.bmiHeader.biYPelsPerMeter = 1;
            info->dwProfile = config.U8(1);
            info->dwLevel = config.U8(12);
            info->dwFlags = (config.U8(21) & 3) + 1;
            return true;
        }
        return false;
    case Mp4KindMpeg4Video:
    case Mp4KindH263: {
        if (index != 0)
            return false;
        mt->majortype = MEDIATYPE_Video;
        mt->subtype = MEDIASUBTYPE_MP4V;
        mt->formattype = FORMAT_VideoInfo;
        // The configuration follows the header directly and is counted in cbFormat, so a decoder
        // finds it from the block's size.
        auto* vih = reinterpret_cast<VIDEOINFOHEADER*>(
            AllocFormat(mt, sizeof(VIDEOINFOHEADER) + size_t(configurationLength)));
        if (!vih)
            return false;
        vih->AvgTimePerFrame = averageFrameDuration;
        vih->bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
        vih->bmiHeader.biWidth = width;
        vih->bmiHeader.biHeight = height;
        vih->bmiHeader.biPlanes = 1;
        vih->bmiHeader.biBitCount = 24;
        vih->bmiHeader.biCompression = FourCCOf("MP4V");
        vih->bmiHeader.biSizeImage = CompressedImageSize(width, height);
        if (configurationLength)
            std::memcpy(mt->pbFormat + sizeof(VIDEOINFOHEADER), cfg, size_t(configurationLength));
        return true;
    }
    case Mp4KindDv:
        if (index != 0)
            return false;
        mt->majortype = MEDIATYPE_Interleaved;
        mt->subtype = MEDIASUBTYPE_dvsd;
        mt->formattype = FORMAT_DvInfo;
        if (!AllocFormat(mt, sizeof(DVINFO)))
            return false;
        std::memcpy(mt->pbFormat, dvInfo, sizeof(DVINFO));
        return true;
    case Mp4KindUncompressed: {
        if (index != 0)
            return false;
        mt->majortype = MEDIATYPE_Video;
        mt->subtype = KobuFourccGuid(fourcc);
        mt->formattype = FORMAT_VideoInfo;
        auto* vih = reinterpret_cast<VIDEOINFOHEADER*>(AllocFormat(mt, sizeof(VIDEOINFOHEADER)));
        if (!vih)
            return false;
        vih->AvgTimePerFrame = averageFrameDuration;
        vih->bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
        vih->bmiHeader.biWidth = width;
        vih->bmiHeader.biHeight = height;
        vih->bmiHeader.biPlanes = 1;
        vih->bmiHeader.biBitCount = WORD(depth);
        // Rows are rounded up to whole DWORDs: 720 pixels of 16 bits take 1440 bytes, and 5 pixels
        // of 24 bits take 16.
        const int64_t image = (int64_t(width) * depth + 31) / 32 * 4 * (height < 0 ? -int64_t(height) : height);
        vih->bmiHeader.biSizeImage = DWORD(image);
        vih->bmiHeader.biCompression = fourcc == FourCCOf("rle ") ? BI_RGB : fourcc;
        mt->lSampleSize = vih->bmiHeader.biSizeImage;
        return true;
    }
    case Mp4KindMpeg2Video: {
        if (index != 0)
            return false;
        mt->subtype = MEDIASUBTYPE_MPEG2_VIDEO;
        // No sequence header is supplied, so the format block announces one of size 0.
        MPEG2VIDEOINFO* info = mpeg2VideoInfo(FourCCOf("mpg2"), nullptr, 0);
        if (!info)
            return false;
        info->hdr.bmiHeader.biPlanes = 0;
        info->hdr.bmiHeader.biSizeImage = CompressedImageSize(width, height);
        return true;
    }
    case Mp4KindAac: {
        if (index != 0)
            return false;
        WAVEFORMATEX w{};
        w.wFormatTag = WAVE_FORMAT_RAW_AAC1;
        w.nBlockAlign = 1;
        w.wBitsPerSample = 16;
        const BYTE* extra = nullptr;
        size_t extraSize = 0;
        if (configurationFromEsds && configurationLength >= 2) {
            const uint8_t c0 = cfg[0], c1 = cfg[1];
            // The index straddles two bytes. For 0x11 0x90 it is (1 << 1) | 1 = 3, which is 48000
            // Hz, and the channel field below gives 2.
            uint32_t rate = kAacRates[((c0 & 7) << 1) | (c1 >> 7)];
            // Rates up to 24000 are reported doubled unless the object type in the top five bits
            // is 5. So 0x13 0x10, index 6, reports 48000 and not 24000.
            if (rate <= 24000 && !(c0 >= 0x28 && c0 <= 0x2F))
                rate *= 2;
            w.nSamplesPerSec = rate;
            const int channels = (c1 >> 3) & 0x0F;
            // A mono configuration is announced as two channels; other values pass unchanged.
            w.nChannels = WORD(channels == 1 ? 2 : channels);
            extra = cfg;
            extraSize = size_t(configurationLength);
        } else if (HasWaveFormat()) {
            // No AudioSpecificConfig: the sound fields of the entry are all there is.
            WAVEFORMATEX stored;
            std::memcpy(&stored, cfg, sizeof stored);
            w.nSamplesPerSec = stored.nSamplesPerSec;
            w.nChannels = stored.nChannels;
        } else {
            return false;
        }
        // The descriptor's rate is in bits, so 128000 becomes 16000. A zero maxBitRate selects
        // averageByteRate instead.
        w.nAvgBytesPerSec = maxBitRate != 0 ? DWORD(uint32_t(averageBitRate) / 8) : DWORD(averageByteRate);
        w.cbSize = WORD(extraSize);
        mt->majortype = MEDIATYPE_Audio;
        mt->subtype = MEDIASUBTYPE_RAW_AAC1;
        mt->formattype = FORMAT_WaveFormatEx;
        // cbSize has only 16 bits, so a longer configuration is refused before anything is
        // allocated.
        if (extraSize > 0xFFFF || !AllocFormat(mt, sizeof w + extraSize))
            return false;
        std::memcpy(mt->pbFormat, &w, sizeof w);
        if (extraSize)
            std::memcpy(mt->pbFormat + sizeof w, extra, extraSize);
        return true;
    }
    case Mp4KindAc3: {
        if (index != 0 || configurationLength < 3)
            return false;
        WAVEFORMATEX w{};
        w.wFormatTag = 0x2000;
        const int fscod = cfg[0] >> 6;
        w.nSamplesPerSec = fscod == 0 ? 48000 : fscod == 1 ? 44100 : 32000;
        // The rate code takes two bits from byte 1 and three from byte 2: 0x3D 0xC0 gives 8 | 6 =
        // 14, which is 384 kbit/s or 48000 bytes per second. Codes above 18 have no table entry
        // and report 0.
        const int rateCode = ((cfg[1] & 3) << 3) | (cfg[2] >> 5);
        w.nAvgBytesPerSec = rateCode < 19 ? kAc3Rates[rateCode] * 1000 / 8 : 0;
        static constexpr WORD kChannels[8] = {2, 1, 2, 3, 3, 4, 4, 5};
        // The table gives the full-range channels, and the next bit adds the low-frequency one:
        // 0x3D selects entry 7, so 5 + 1 = 6.
        w.nChannels = WORD(kChannels[(cfg[1] >> 3) & 7] + ((cfg[1] >> 2) & 1));
        w.nBlockAlign = 1;
        w.wBitsPerSample = 0;
        mt->majortype = MEDIATYPE_Audio;
        mt->subtype = MEDIASUBTYPE_DOLBY_AC3;
        mt->formattype = FORMAT_WaveFormatEx;
        if (!AllocFormat(mt, sizeof w))
            return false;
        std::memcpy(mt->pbFormat, &w, sizeof w);
        return true;
    }
    case Mp4KindPcm:
    case Mp4KindMpegAudio: {
        if (index != 0 || !HasWaveFormat())
            return false;
        WAVEFORMATEX w;
        std::memcpy(&w, cfg, sizeof w);
        // HasWaveFormat has confirmed that this many bytes are stored.
        const size_t size = sizeof w + w.cbSize;
        if (kind == Mp4KindMpegAudio)
            w.wFormatTag = WAVE_FORMAT_MPEGLAYER3;
        mt->majortype = MEDIATYPE_Audio;
        mt->subtype = kind == Mp4KindMpegAudio ? MEDIASUBTYPE_MPEG2_AUDIO : KobuFourccGuid(w.wFormatTag);
        mt->formattype = FORMAT_WaveFormatEx;
        if (!AllocFormat(mt, size))
            return false;
        std::memcpy(mt->pbFormat, cfg, size);
        // Written over the copy, because the format tag in w may have been changed for MPEG audio;
        // the extra bytes behind it stay.
        std::memcpy(mt->pbFormat, &w, sizeof w);
        return true;
    }
    // Text and camera metadata tracks end here, as they have no media type to offer.
    default:
        return false;
    }
}
