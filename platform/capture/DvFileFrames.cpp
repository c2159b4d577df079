/*
 * Indexes a DV file once and then reads its frames on demand. Open looks at the first 12 bytes to
 * choose between IndexRaw and IndexAvi; both fill m_frames with the offset and size of each frame,
 * without keeping picture data. Read turns a frame number into one of those places and fetches its
 * bytes through ReadAt, the one function that touches file contents. Since the index goes by
 * structure alone, Open finishes by reading frame 0 and testing that it really is DV.
 */
#include "platform/capture/DvFileFrames.h"

#include "dshow/filters/DvDif.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Built byte by byte, so the result depends on neither host byte order nor alignment: 00 01 00 00
// gives 256.
uint32_t Le32(const BYTE* p)
{
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

bool Is(const BYTE* p, const char* fourcc)
{
    return std::memcmp(p, fourcc, 4) == 0;
}

// Larger frames than 50 Mb/s PAL are no DV.
constexpr uint32_t kMaxFrame = 2 * dvdif::kFrameSize625;

} // namespace

DvFileFrames::~DvFileFrames()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

// All or nothing: pread may return fewer bytes than asked, so the loop goes on until size is used
// up, and reaching the end of the file early is a failure. pread leaves the descriptor's position
// alone, so calls don't depend on each other's order.
bool DvFileFrames::ReadAt(uint64_t offset, void* data, size_t size) const
{
    auto* out = static_cast<BYTE*>(data);
    while (size) {
        const ssize_t got = ::pread(m_fd, out, size, static_cast<off_t>(offset));
        if (got <= 0)
            return false;
        out += got;
        size -= static_cast<size_t>(got);
        offset += static_cast<uint64_t>(got);
    }
    return true;
}

bool DvFileFrames::Open(const std::filesystem::path& path, std::string* error)
{
    m_path = path;
    // Not blocking: a pipe or a device named in place of a file must not hold the open.
    m_fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    struct stat st {};
    if (m_fd < 0 || ::fstat(m_fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        *error = "cannot be read";
        return false;
    }
    BYTE head[12] = {};
    if (!ReadAt(0, head, sizeof head)) {
        *error = "is too short for DV";
        return false;
    }
    // A RIFF file starts with the tag, a 4-byte size and the form type, hence the second test at
    // byte 8.
    const bool avi = Is(head, "RIFF") && Is(head + 8, "AVI ");
    if (!(avi ? IndexAvi(static_cast<uint64_t>(st.st_size)) : IndexRaw(static_cast<uint64_t>(st.st_size)))) {
        *error = avi ? "is an AVI file without DV frames" : "holds no DV frame";
        return false;
    }
    // A 'vids' stream may hold some other codec, which the index can't tell; the content of the
    // first frame decides.
    std::vector<BYTE> first;
    if (!Read(0, &first) || !dvdif::LooksLikeFrame(first.data(), LONG(first.size()))) {
        *error = "does not start with a DV frame";
        return false;
    }
    m_pal = dvdif::IsPal(first.data());
    return true;
}

// Raw DV has no index, but its frames are all of one size, which the first block's system gives. A
// partial frame at the end is left out: with 120000-byte frames, a file of 250000 bytes yields
// offsets 0 and 120000.
bool DvFileFrames::IndexRaw(uint64_t fileSize)
{
    BYTE header[dvdif::kBlockSize];
    if (!ReadAt(0, header, sizeof header))
        return false;
    const uint32_t size = uint32_t(dvdif::FrameSize(dvdif::IsPal(header)));
    for (uint64_t offset = 0; offset + size <= fileSize; offset += size)
        m_frames.push_back(Place{offset, size});
    return !m_frames.empty();
}

bool DvFileFrames::IndexAvi(uint64_t fileSize)
{
    // Which stream carries DV: the first 'iavs' (type 1) or 'vids' (type 2) stream.
    int dvStream = -1;
    uint64_t pos = 0;
    // OpenDML files continue in further RIFF segments. dvStream is kept across them, because the
    // stream headers stand only in the first.
    while (pos + 12 <= fileSize) {
        BYTE riff[12];
        if (!ReadAt(pos, riff, sizeof riff) || !Is(riff, "RIFF"))
            break;
        // Clamped to the file size, so a truncated recording still gives the frames it has.
        const uint64_t riffEnd = std::min<uint64_t>(pos + 8 + Le32(riff + 4), fileSize);
        uint64_t at = pos + 12;
        while (at + 8 <= riffEnd) {
            BYTE chunk[12];
            if (!ReadAt(at, chunk, 8))
                break;
            const uint32_t size = Le32(chunk + 4);
            if (Is(chunk, "LIST") && at + 12 <= riffEnd && ReadAt(at + 8, chunk + 8, 4)) {
                if (Is(chunk + 8, "hdrl")) {
                    // strl lists, in stream order; their strh tells the type.
                    uint64_t s = at + 12;
                    const uint64_t hdrlEnd = std::min<uint64_t>(at + 8 + size, riffEnd);
                    int stream = 0;
                    while (s + 12 <= hdrlEnd && dvStream < 0) {
                        BYTE list[12];
                        if (!ReadAt(s, list, 12))
                            break;
                        const uint32_t listSize = Le32(list + 4);
                        if (Is(list, "LIST") && Is(list + 8, "strl")) {
                            BYTE strh[12];
                            if (ReadAt(s + 12, strh, 12) && Is(strh, "strh") &&
                                (Is(strh + 8, "iavs") || Is(strh + 8, "vids")))
                                dvStream = stream;
                            // Streams of every type count, since chunk names use this number: with
                            // audio first and video second, dvStream becomes 1 and the frames are
                            // named "01..".
                            ++stream;
                        }
                        s += 8 + uint64_t(listSize) + (listSize & 1);
                    }
                } else if (Is(chunk + 8, "movi") && dvStream >= 0) {
                    WalkMovi(at + 12, std::min<uint64_t>(at + 8 + size, riffEnd), dvStream);
                }
            }
            // Chunks are padded to even length, but their size leaves the pad byte out: size 5
            // advances by 8 + 5 + 1 = 14.
            at += 8 + uint64_t(size) + (size & 1);
        }
        pos = pos + 8 + Le32(riff + 4);
        pos += pos & 1;
    }
    return !m_frames.empty();
}

void DvFileFrames::WalkMovi(uint64_t begin, uint64_t end, int stream)
{
    char wanted[3];
    std::snprintf(wanted, sizeof wanted, "%02d", stream);
    uint64_t at = begin;
    while (at + 8 <= end) {
        BYTE chunk[12];
        if (!ReadAt(at, chunk, 8))
            return;
        const uint32_t size = Le32(chunk + 4);
        // Only the 12-byte list header is skipped, so the chunks inside are met by this same loop
        // and no recursion is needed.
        if (Is(chunk, "LIST")) {
            // 'rec ' lists hold the chunks of one interleave step.
            at += 12;
            continue;
        }
        // A chunk cut off by the end of the file is not a whole frame.
        if (at + 8 + size > end)
            return;
        // Type 2 names its frames '00dc', type 1 '00__' or '00db'.
        if (std::memcmp(chunk, wanted, 2) == 0 && size > 0 && size <= kMaxFrame)
            m_frames.push_back(Place{at + 8, size});
        at += 8 + uint64_t(size) + (size & 1);
    }
}

// The range check comes before the cast to size_t, which would turn a negative n into a huge
// index. When reading fails, frame has already been resized and its contents are not a usable
// frame.
bool DvFileFrames::Read(LONGLONG n, std::vector<BYTE>* frame) const
{
    if (n < 0 || n >= Count())
        return false;
    const Place& place = m_frames[static_cast<size_t>(n)];
    frame->resize(place.size);
    return ReadAt(place.offset, frame->data(), place.size);
}
