#pragma once
// What the multiplexer's tests share: an in-memory output, a small box walker over written bytes,
// and builders of the media types the handlers take.

#include "dshow/MediaType.h"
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
    LONGLONG CurrentSize() override { return LONGLONG(written); }
    LONGLONG StartOffset() override { return 0; }
    HRESULT WriteAt(LONGLONG offset, const BYTE* data, LONG length) override
    {
        ++writes;
        if (failWrites)
            return E_FAIL;
        if (size_t(offset) + size_t(length) > bytes.size())
            bytes.resize(size_t(offset) + size_t(length));
        std::memcpy(bytes.data() + offset, data, size_t(length));
        return S_OK;
    }
    HRESULT WriteEnd(const BYTE* data, LONG length) override
    {
        HRESULT hr = WriteAt(LONGLONG(written), data, length);
        written += size_t(length);
        return hr;
    }
    void NoteSample(int track, IMediaSample*, LONG length) override { noted.push_back({track, length}); }

    Bytes bytes;
    size_t written = 0;
    int writes = 0;
    bool failWrites = false;
    std::vector<std::pair<int, LONG>> noted;
};

inline uint32_t Be32(const BYTE* p) { return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3]; }
inline uint16_t Be16(const BYTE* p) { return uint16_t((p[0] << 8) | p[1]); }
inline uint64_t Be64(const BYTE* p) { return (uint64_t(Be32(p)) << 32) | Be32(p + 4); }

// One box found in a byte range: where its payload starts and how long it is.
struct Box {
    std::string type;
    size_t offset = 0;   // of the header
    size_t payload = 0;  // of the payload
    size_t size = 0;     // header included
    const BYTE* Data(const Bytes& b) const { return b.data() + payload; }
    size_t PayloadSize() const { return size - (payload - offset); }
};

// Boxes directly inside [begin, end); skip bytes at the start of each container's payload (8 for
// 'stsd', the sample entries' fixed fields, ...).
inline std::vector<Box> Children(const Bytes& b, size_t begin, size_t end)
{
    std::vector<Box> out;
    size_t p = begin;
    while (p + 8 <= end) {
        Box box;
        box.offset = p;
        uint64_t size = Be32(b.data() + p);
        box.type.assign(reinterpret_cast<const char*>(b.data() + p + 4), 4);
        box.payload = p + 8;
        if (size == 1 && p + 16 <= end) {
            size = Be64(b.data() + p + 8);
            box.payload = p + 16;
        } else if (size == 0) {
            size = end - p;
        }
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
    if (type == "stsd" || type == "dref")
        return 8;
    if (type == "avc1" || type == "mp4v" || type == "jpeg" || type == "mjpa" || type == "CFHD")
        return 78;
    if (type == "mp4a" || type == "ac-3" || type == "ec-3" || type == "lpcm" || type == "ulaw" || type == "alaw")
        return 28;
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
    const GUID sub = subtype == GUID_NULL ? KobuFourccGuid(tag) : subtype;
    mt.SetSubtype(&sub);
    mt.SetFormatType(&FORMAT_WaveFormatEx);
    Bytes block(sizeof(WAVEFORMATEX) + extra.size());
    WAVEFORMATEX wfx{};
    wfx.wFormatTag = tag;
    wfx.nChannels = channels;
    wfx.nSamplesPerSec = rate;
    wfx.wBitsPerSample = bits;
    wfx.nBlockAlign = WORD(channels * (bits ? bits : 16) / 8);
    wfx.nAvgBytesPerSec = rate * wfx.nBlockAlign;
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
    const LONG stride = (bits * width + 31) / 32 * 4;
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
