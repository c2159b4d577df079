/*
 * Keeps the multiplexer's output in a byte vector, reads boxes and sample tables back out of it,
 * and builds media types to feed the handlers. Bytes arrive through MemoryWriter. Children cuts a
 * range into boxes, Find and ChildrenOf descend from there with ChildOffset stepping over a
 * container's fixed fields, and ReadTrackTables joins one track's tables into a row per sample. A
 * Box holds offsets, not pointers, so it only has meaning together with the vector it was found
 * in. The walker and the type builders are free functions that share no state.
 */
#pragma once
// What the multiplexer's tests share: an in-memory output, a small box walker over written bytes,
// and builders of the media types the handlers take.

#include "dshow/base/MediaType.h"
#include "writers/Atom.h"
#include "writers/MuxMediaTypes.h"

#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace muxtest {

using Bytes = std::vector<BYTE>;

// The root writer over memory, noting what the tracks report.
class MemoryWriter : public Mpeg4MuxNamespace::AtomWriter {
public:
    // Counts only what WriteEnd appended; a WriteAt does not move it, even one that lengthens the
    // vector.
    LONGLONG CurrentSize() override { return LONGLONG(written); }
    LONGLONG StartOffset() override { return 0; }
    HRESULT WriteAt(LONGLONG offset, const BYTE* data, LONG length) override
    {
        // Counted ahead of the failure switch, so refused writes are included.
        ++writes;
        if (failWrites)
            return E_FAIL;
        // The vector only ever grows, so patching an earlier field keeps what follows. A gap is
        // filled with zeros: 8 bytes at offset 100 of a 50-byte vector make it 108 long, with 50
        // to 99 zero.
        if (size_t(offset) + size_t(length) > bytes.size())
            bytes.resize(size_t(offset) + size_t(length));
        std::memcpy(bytes.data() + offset, data, size_t(length));
        return S_OK;
    }
    HRESULT WriteEnd(const BYTE* data, LONG length) override
    {
        // Appends at the position CurrentSize reports, so a WriteAt made in between does not shift
        // the next append.
        HRESULT hr = WriteAt(LONGLONG(written), data, length);
        written += size_t(length);
        return hr;
    }
    // Keeps the track and length in order of arrival; the sample itself is not held, so its buffer
    // is free to be reused.
    void NoteSample(int track, IMediaSample*, LONG length) override { noted.push_back({track, length}); }

    Bytes bytes;
    size_t written = 0;
    int writes = 0;
    bool failWrites = false;
    std::vector<std::pair<int, LONG>> noted;
};

// The widening before the shift matters: a top byte of 0x80 or more would otherwise reach the sign
// bit of an int.
inline uint32_t Be32(const BYTE* p) { return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3]; }
inline uint16_t Be16(const BYTE* p) { return uint16_t((p[0] << 8) | p[1]); }
inline uint64_t Be64(const BYTE* p) { return (uint64_t(Be32(p)) << 32) | Be32(p + 4); }

// One box found in a byte range: where its payload starts and how long it is.
struct Box {
    std::string type;
    size_t offset = 0;   // of the header
    size_t payload = 0;  // of the payload
    size_t size = 0;     // header included
    // The pointer goes stale as soon as the vector reallocates, for instance on a later write.
    const BYTE* Data(const Bytes& b) const { return b.data() + payload; }
    // The header is 8 or 16 bytes long, so it is measured rather than assumed: offset 100, payload
    // 108 and size 24 leave 16.
    size_t PayloadSize() const { return size - (payload - offset); }
};

// Boxes directly inside [begin, end); skip bytes at the start of each container's payload (8 for
// 'stsd', the sample entries' fixed fields, ...).
inline std::vector<Box> Children(const Bytes& b, size_t begin, size_t end)
{
    std::vector<Box> out;
    size_t p = begin;
    // Fewer than 8 bytes cannot hold a header, so a short tail ends the walk without a box.
    while (p + 8 <= end) {
        Box box;
        box.offset = p;
        uint64_t size = Be32(b.data() + p);
        box.type.assign(reinterpret_cast<const char*>(b.data() + p + 4), 4);
        box.payload = p + 8;
        // A 32-bit size of 1 says that the real size follows the type as 64 bits, which moves the
        // payload from 8 to 16 bytes after the start.
        if (size == 1 && p + 16 <= end) {
            size = Be64(b.data() + p + 8);
            box.payload = p + 16;
        } else if (size == 0) {
            // Size 0 means that the box runs to the end of the enclosing range.
            size = end - p;
        }
        // A size below 8 would not even step over the header, and one past the end would leave the
        // range. Either stops the walk, and the boxes found so far are still returned.
        if (size < 8 || p + size > end)
            break;
        box.size = size_t(size);
        out.push_back(box);
        p += size_t(size);
    }
    return out;
}

// Bytes to skip before the children of a container type.
inline size_t ChildOffset(const std::string& type)
{
    // Four bytes of version and flags, then a four-byte entry count.
    if (type == "stsd" || type == "dref")
        return 8;
    if (type == "avc1" || type == "mp4v" || type == "jpeg" || type == "mjpa" || type == "CFHD")
        return 78;
    if (type == "mp4a" || type == "ac-3" || type == "ec-3" || type == "lpcm" || type == "ulaw" || type == "alaw")
        return 28;
    // 16 bytes more than the other sound entries: the longer QuickTime sound description.
    if (type == "sowt")
        return 44;
    if (type == "meta")
        return 4;
    return 0;
}

// The first box at a path such as {"moov", "trak", "mdia"}; index picks among same-typed
// siblings at the last step.
inline std::optional<Box> Find(const Bytes& b, std::initializer_list<std::string> path, size_t index = 0)
{
    size_t begin = 0, end = b.size();
    std::optional<Box> found;
    size_t step = 0;
    for (const std::string& type : path) {
        // The index counts only at the last step; earlier steps take the first match. {"moov",
        // "trak"} with index 1 is the second track, but {"moov", "trak", "mdia"} with index 1
        // looks for a second 'mdia' inside the first track.
        const bool last = ++step == path.size();
        size_t seen = 0;
        found.reset();
        for (const Box& box : Children(b, begin, end)) {
            if (box.type != type)
                continue;
            if (last && seen++ != index)
                continue;
            found = box;
            break;
        }
        if (!found)
            return std::nullopt;
        // The next step searches only inside this box, past its fixed fields.
        begin = found->payload + ChildOffset(type);
        end = found->offset + found->size;
    }
    return found;
}

inline std::vector<Box> ChildrenOf(const Bytes& b, const Box& box)
{
    return Children(b, box.payload + ChildOffset(box.type), box.offset + box.size);
}

// Media types.
inline CMediaType WaveType(WORD tag, WORD channels, DWORD rate, WORD bits, const Bytes& extra = {},
                           const GUID& subtype = GUID_NULL)
{
    CMediaType mt;
    mt.SetType(&MEDIATYPE_Audio);
    // A null subtype stands for "derive it from the format tag".
    const GUID sub = subtype == GUID_NULL ? KobuFourccGuid(tag) : subtype;
    mt.SetSubtype(&sub);
    mt.SetFormatType(&FORMAT_WaveFormatEx);
    Bytes block(sizeof(WAVEFORMATEX) + extra.size());
    WAVEFORMATEX wfx{};
    wfx.wFormatTag = tag;
    wfx.nChannels = channels;
    wfx.nSamplesPerSec = rate;
    wfx.wBitsPerSample = bits;
    // Types given with 0 bits are counted as 16-bit: two channels yield a block of 4 bytes.
    wfx.nBlockAlign = WORD(channels * (bits ? bits : 16) / 8);
    wfx.nAvgBytesPerSec = rate * wfx.nBlockAlign;
    // Only the bytes behind the structure count here, not the structure itself.
    wfx.cbSize = WORD(extra.size());
    std::memcpy(block.data(), &wfx, sizeof(wfx));
    if (!extra.empty())
        std::memcpy(block.data() + sizeof(wfx), extra.data(), extra.size());
    mt.SetFormat(block.data(), ULONG(block.size()));
    return mt;
}

inline CMediaType VideoInfoType(const GUID& subtype, LONG width, LONG height, WORD bits, DWORD compression,
                                REFERENCE_TIME frame = 400000, const Bytes& extra = {})
{
    CMediaType mt;
    mt.SetType(&MEDIATYPE_Video);
    mt.SetSubtype(&subtype);
    mt.SetFormatType(&FORMAT_VideoInfo);
    Bytes block(sizeof(VIDEOINFOHEADER) + extra.size());
    VIDEOINFOHEADER vih{};
    vih.AvgTimePerFrame = frame;
    vih.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    vih.bmiHeader.biWidth = width;
    vih.bmiHeader.biHeight = height;
    vih.bmiHeader.biPlanes = 1;
    vih.bmiHeader.biBitCount = bits;
    vih.bmiHeader.biCompression = compression;
    std::memcpy(block.data(), &vih, sizeof(vih));
    if (!extra.empty())
        std::memcpy(block.data() + sizeof(vih), extra.data(), extra.size());
    mt.SetFormat(block.data(), ULONG(block.size()));
    // Rows are rounded up to four bytes: 321 pixels of 24 bits are 7704 bits, which gives 964
    // bytes instead of 963.
    const LONG stride = (bits * width + 31) / 32 * 4;
    // A top-down picture has a negative height but needs the same number of bytes.
    mt.SetSampleSize(ULONG(stride * (height < 0 ? -height : height)));
    return mt;
}

// MPEG2VIDEOINFO with its sequence header (H.264: parameter sets each behind a 16-bit length).
inline CMediaType Mpeg2VideoType(const GUID& subtype, LONG width, LONG height, DWORD profile, DWORD level,
                                 DWORD flags, const Bytes& sequenceHeader, DWORD aspectX = 16, DWORD aspectY = 9,
                                 REFERENCE_TIME frame = 400000)
{
    CMediaType mt;
    mt.SetType(&MEDIATYPE_Video);
    mt.SetSubtype(&subtype);
    mt.SetFormatType(&FORMAT_MPEG2Video);
    // The structure ends in a placeholder array for the sequence header, so sizes and copies go by
    // that member's offset; sizeof would count the placeholder too.
    Bytes block(offsetof(MPEG2VIDEOINFO, dwSequenceHeader) + sequenceHeader.size());
    MPEG2VIDEOINFO info{};
    info.hdr.AvgTimePerFrame = frame;
    info.hdr.dwPictAspectRatioX = aspectX;
    info.hdr.dwPictAspectRatioY = aspectY;
    info.hdr.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.hdr.bmiHeader.biWidth = width;
    info.hdr.bmiHeader.biHeight = height;
    info.cbSequenceHeader = DWORD(sequenceHeader.size());
    info.dwProfile = profile;
    info.dwLevel = level;
    info.dwFlags = flags;
    std::memcpy(block.data(), &info, offsetof(MPEG2VIDEOINFO, dwSequenceHeader));
    if (!sequenceHeader.empty())
        std::memcpy(block.data() + offsetof(MPEG2VIDEOINFO, dwSequenceHeader), sequenceHeader.data(),
                    sequenceHeader.size());
    mt.SetFormat(block.data(), ULONG(block.size()));
    return mt;
}

} // namespace muxtest

namespace muxtest {

// One sample as the tables of a track describe it.
struct TableRow {
    uint64_t offset = 0;
    uint32_t size = 0;
    int64_t dts = 0;
    int64_t cts = 0;  // composition offset
    // Stays true when the track has no 'stss', which means that every sample is a sync sample.
    bool key = true;
};

struct TrackTables {
    uint32_t timeScale = 0;
    std::vector<TableRow> rows;
};

// The samples of track n (0-based) read back from the written sample tables.
inline std::optional<TrackTables> ReadTrackTables(const Bytes& file, size_t n)
{
    auto mdhd = Find(file, {"moov", "trak", "mdia", "mdhd"});
    auto trak = Find(file, {"moov", "trak"}, n);
    if (!trak)
        return std::nullopt;
    const Bytes& b = file;
    // Looks one level down from a given box. Find could not serve here, as it would go through the
    // first track whatever n is.
    auto child = [&](const Box& parent, const std::string& type) -> std::optional<Box> {
        for (const Box& c : ChildrenOf(b, parent))
            if (c.type == type)
                return c;
        return std::nullopt;
    };
    auto mdia = child(*trak, "mdia");
    auto minf = mdia ? child(*mdia, "minf") : std::nullopt;
    auto stbl = minf ? child(*minf, "stbl") : std::nullopt;
    auto header = mdia ? child(*mdia, "mdhd") : std::nullopt;
    if (!stbl || !header)
        return std::nullopt;
    (void)mdhd;
    TrackTables t;
    const BYTE* h = header->Data(b);
    // Version 1 stores its two times in 64 bits, so the time scale sits at 4 + 8 + 8 = 20 instead
    // of 4 + 4 + 4 = 12.
    t.timeScale = h[0] == 1 ? Be32(h + 20) : Be32(h + 12);
    auto stsz = child(*stbl, "stsz");
    auto stsc = child(*stbl, "stsc");
    auto stco = child(*stbl, "stco");
    auto co64 = child(*stbl, "co64");
    auto stts = child(*stbl, "stts");
    auto ctts = child(*stbl, "ctts");
    auto stss = child(*stbl, "stss");
    if (!stsz || !stsc)
        return t;
    const BYTE* sz = stsz->Data(b);
    // A nonzero common size applies to all samples, and then no size list follows.
    const uint32_t common = Be32(sz + 4), count = Be32(sz + 8);
    t.rows.resize(count);
    for (uint32_t i = 0; i < count; ++i)
        t.rows[i].size = common ? common : Be32(sz + 12 + 4 * i);
    std::vector<uint64_t> chunks;
    if (co64) {
        const BYTE* c = co64->Data(b);
        for (uint32_t i = 0; i < Be32(c + 4); ++i)
            chunks.push_back(Be64(c + 8 + 8 * i));
    } else if (stco) {
        const BYTE* c = stco->Data(b);
        for (uint32_t i = 0; i < Be32(c + 4); ++i)
            chunks.push_back(Be32(c + 8 + 4 * i));
    }
    const BYTE* sc = stsc->Data(b);
    const uint32_t runs = Be32(sc + 4);
    size_t sample = 0;
    for (uint32_t r = 0; r < runs; ++r) {
        // Chunk numbers in the file start at 1. A run lasts until the next run's first chunk, the
        // final one until the chunks end: runs (1, 3 samples) and (3, 2 samples) over 4 chunks
        // place 3, 3, 2 and 2 samples.
        const uint32_t first = Be32(sc + 8 + 12 * r) - 1;
        const uint32_t perChunk = Be32(sc + 12 + 12 * r);
        const uint32_t last = r + 1 < runs ? Be32(sc + 8 + 12 * (r + 1)) - 1 : uint32_t(chunks.size());
        for (uint32_t c = first; c < last && c < chunks.size(); ++c) {
            // Samples lie back to back in a chunk, so each offset is the sum of the sizes before
            // it; the sizes must be filled in by now.
            uint64_t at = chunks[c];
            for (uint32_t k = 0; k < perChunk && sample < count; ++k, ++sample) {
                t.rows[sample].offset = at;
                at += t.rows[sample].size;
            }
        }
    }
    if (stts) {
        const BYTE* s = stts->Data(b);
        size_t i = 0;
        // Each entry is a count and a duration, added after the row is set: (2, 10) and (1, 20)
        // give 0, 10, 20.
        int64_t dts = 0;
        for (uint32_t e = 0; e < Be32(s + 4); ++e)
            for (uint32_t k = 0; k < Be32(s + 8 + 8 * e) && i < count; ++k, ++i) {
                t.rows[i].dts = dts;
                dts += Be32(s + 12 + 8 * e);
            }
    }
    if (ctts) {
        const BYTE* s = ctts->Data(b);
        size_t i = 0;
        for (uint32_t e = 0; e < Be32(s + 4); ++e)
            for (uint32_t k = 0; k < Be32(s + 8 + 8 * e) && i < count; ++k, ++i)
                t.rows[i].cts = int32_t(Be32(s + 12 + 8 * e));
    }
    if (stss) {
        const BYTE* s = stss->Data(b);
        // Once the table exists, only the samples it lists are sync samples; an empty one leaves
        // none.
        for (TableRow& r : t.rows)
            r.key = false;
        for (uint32_t e = 0; e < Be32(s + 4); ++e) {
            const uint32_t number = Be32(s + 8 + 4 * e);
            // Sample numbers start at 1; those outside the track are passed over.
            if (number >= 1 && number <= count)
                t.rows[number - 1].key = true;
        }
    }
    return t;
}

} // namespace muxtest
