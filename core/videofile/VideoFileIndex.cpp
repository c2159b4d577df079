#include "core/videofile/VideoFile.h"

#include "core/videofile/AviMoviList.h"
#include "core/videofile/VideoFileInternal.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <set>
#include <vector>

using namespace videofile;

namespace {

constexpr int64_t Even(int64_t size) { return (size + 1) & ~int64_t{1}; }

// A frame size is whole DIF sequences of a one- or two-channel frame.
bool PlausibleFrameSize(uint32_t size)
{
    return size >= kDvFrameSize525 && size <= 2 * kDvFrameSize625 && size % kDifSequenceSize == 0;
}

bool PresentSize(uint32_t size) { return (size & 0x7FFF) != 0; }

// The chunk id of an index entry names a stream ("00dc", "01wb" ...) or a "rec " list.
bool StreamChunkId(const BYTE* id)
{
    auto digit = [](BYTE c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); };
    return (digit(id[0]) && digit(id[1])) || std::memcmp(id, "rec ", 4) == 0;
}

// The legacy index is read in pieces of this many entries; so many entries in a row that name no
// stream end it (a damaged size field that reaches into whatever follows the index).
constexpr size_t kIdx1PieceEntries = 4096;
constexpr int64_t kIdx1ForeignRun = 4096;
// What may follow the legacy index and still belong to a copy's trailer: a frame's worth of
// padding. More than that is not the file's structure, and a copy does not carry it.
constexpr int64_t kTrailerAfterIndex = 2 * kDvFrameSize625;
// An OpenDML file's trailer ends with the RIFF chunk that holds its last frame.
constexpr int64_t kEndOfLastFramesChunk = -1;
// Top-level chunks walked to find that one; past that many the file's end stands in.
constexpr int kTopLevelChunksWalked = 4096;

} // namespace

int64_t CVideoFile::GetFrameOffset(int64_t n) const
{
    return n >= 0 && n < static_cast<int64_t>(m_index.size()) ? m_index[static_cast<size_t>(n)] : -1;
}

void CVideoFile::SetGeometryFromFrameSize()
{
    m_linePeriod = (m_frameSize == kDvFrameSize625 || m_frameSize == 2 * kDvFrameSize625) ? 6.4e-05 : 6.3492e-05;
}

bool CVideoFile::BuildFrameIndex()
{
    ClearFailure();
    if (!m_file)
        return false;
    if (m_indexBuilt)
        return true;
    m_presentCount = 0;
    m_index.clear();
    m_entrySizes.clear();
    m_videoChunkId = 0;
    m_indexRebuilt = false;
    bool built = false;
    switch (m_type) {
    case VideoFileRawDv: built = BuildRawDvIndex(); break;
    case VideoFileDvAvi1:
    case VideoFileDvAvi2: built = BuildAviIndex(); break;
    case VideoFileDvMov: built = BuildMovIndex(); break;
    default: break;
    }
    m_entrySizes.clear();
    m_entrySizes.shrink_to_fit();
    if (!built || m_index.empty()) {
        m_index.clear();
        m_frameCount = 0;
        m_presentCount = 0;
        // No step failed to read: the file's own structure gave no frames.
        if (m_lastError == 0)
            FailStructure("building the frame index");
        return false;
    }
    m_frameCount = static_cast<int64_t>(m_index.size());
    m_indexBuilt = true;
    SetGeometryFromFrameSize();
    return true;
}

bool CVideoFile::BuildRawDvIndex()
{
    if (m_fileSize < static_cast<int64_t>(kDvFrameSize525))
        return false;
    if (m_fileSize < static_cast<int64_t>(kDvFrameSize625)) {
        // Room for one 525/60 frame only; a 625/50 frame this short is cut off.
        BYTE head[4];
        if (!ReadAt(0, head, sizeof head))
            return false;
        if (head[3] & 0x80)
            return false;
        m_frameSize = kDvFrameSize525;
    } else {
        auto b = std::unique_ptr<BYTE[]>(new (std::nothrow) BYTE[kDvFrameSize625]);
        if (!b) {
            Fail(VideoFileOutOfMemory, "allocating a frame");
            return false;
        }
        if (!ReadAt(0, b.get(), kDvFrameSize625) || !HasRawDvSignature(b.get()))
            return false;
        const BYTE* p = b.get();
        if ((p[120000] & 0xF0) != 0x10 || p[120002] != 0x00 || (p[120080] & 0xF0) != 0x30 || p[120082] != 0x00 ||
            (p[120160] & 0xF0) != 0x30 || p[120162] != 0x01 || (p[120240] & 0xF0) != 0x50)
            return false;
        const bool twelve = (p[120001] & 0xF0) == 0xA0 || (p[120081] & 0xF0) == 0xA0;
        m_frameSize = twelve ? kDvFrameSize625 : kDvFrameSize525;
    }
    const int64_t count = m_fileSize / m_frameSize;
    try {
        m_index.resize(static_cast<size_t>(count));
    } catch (const std::bad_alloc&) {
        Fail(VideoFileOutOfMemory, "allocating the frame index");
        return false;
    }
    for (int64_t k = 0; k < count; ++k)
        m_index[static_cast<size_t>(k)] = k * m_frameSize;
    m_presentCount = count;
    m_largestBlock = m_frameSize;
    return true;
}

bool CVideoFile::BuildAviIndex()
{
    int64_t pos = 164;
    bool openDmlBroken = false;
    for (;;) {
        BYTE h[8];
        // A header chunk whose size walks past the end is the file's fault, not the disk's.
        if (pos + int64_t(sizeof h) > m_fileSize)
            return FailStructure("reading a chunk header");
        if (!ReadAt(pos, h, sizeof h)) {
            Fail(VideoFileReadFailed, "reading a chunk header");
            return false;
        }
        const uint32_t id = Le32(h);
        if (id == FourCC("indx")) {
            bool lost = false;
            if (ReadOpenDmlIndex(pos, 0, &lost) && !lost && ResolveOffsets(0, kEndOfLastFramesChunk))
                return true;
            // A broken OpenDML index, or one whose standard indexes a cut took: the chunks of every
            // RIFF are still there, the legacy index names those of the first one only.
            m_index.clear();
            m_entrySizes.clear();
            ClearFailure();
            openDmlBroken = true;
            break;
        }
        if (id == FourCC("LIST"))
            break;
        pos += 8 + Even(Le32(h + 4));
    }

    // The legacy index, after the header list.
    AviMoviList movi([this](int64_t offset, void* buffer, DWORD count) { return ReadAt(offset, buffer, count); },
                     m_fileSize);
    pos = 20 + Even(Le32(m_header + 16));
    m_moviOffset = 0;
    int64_t idx1 = -1;
    while (pos < m_fileSize) {
        BYTE h[12];
        if (!ReadAt(pos, h, 8))
            break;
        const uint32_t id = Le32(h);
        if (id == FourCC("LIST")) {
            if (!ReadExact(m_file, h + 8, 4))
                break;
            if (Le32(h + 8) == FourCC("movi") && !movi.Found()) {
                m_moviOffset = pos;
                movi.Set(pos, Le32(h + 4));
            }
        } else if (id == FourCC("idx1")) {
            idx1 = pos;
            break;
        }
        pos += 8 + Even(Le32(h + 4));
    }
    if (idx1 >= 0 && !openDmlBroken && IndexFromIdx1(idx1, movi))
        return true;
    // No index, or none that names the frames: the chunks before the file's end are the frames.
    if (IndexFromMoviList(movi) || (idx1 >= 0 && openDmlBroken && IndexFromIdx1(idx1, movi)))
        return true;
    if (m_lastError == 0)
        FailStructure("finding the frames");
    return false;
}

bool CVideoFile::IndexFromIdx1(int64_t position, const AviMoviList& movi)
{
    m_index.clear();
    m_entrySizes.clear();
    BYTE h[8];
    int64_t indexEnd = 0;
    if (!ReadAt(position, h, sizeof h) || !ReadIdx1(position + 8, Le32(h + 4), movi, &indexEnd))
        return false;
    const int64_t structureEnd = std::min(m_fileSize, indexEnd + kTrailerAfterIndex);
    return ResolveOffsets(0, structureEnd) || (m_moviOffset > 0 && ResolveOffsets(m_moviOffset, structureEnd));
}

bool CVideoFile::IndexFromMoviList(const AviMoviList& movi)
{
    m_index.clear();
    m_entrySizes.clear();
    m_videoChunkId = 0;
    int64_t walkEnd = 0;
    try {
        if (!movi.Walk([this](const AviChunk& chunk) {
                const BYTE* id = reinterpret_cast<const BYTE*>(&chunk.id);
                if (m_videoChunkId == 0 && id[0] == '0' && id[1] == '0')
                    m_videoChunkId = chunk.id;
                if (chunk.id != m_videoChunkId)
                    return;
                m_index.push_back(PresentSize(chunk.size) ? chunk.data : -1);
                m_entrySizes.push_back(chunk.size);
            }, &walkEnd))
            return false;
    } catch (const std::bad_alloc&) {
        Fail(VideoFileOutOfMemory, "growing the frame index");
        return false;
    }
    ClearFailure();
    // The trailer: a frame cut off by the end of the file, not the rest of a file never finished.
    if (!ResolveOffsets(0, std::min(m_fileSize, walkEnd + kTrailerAfterIndex)))
        return false;
    m_indexRebuilt = true;
    return true;
}

bool CVideoFile::ReadIdx1(int64_t offset, DWORD size, const AviMoviList& movi, int64_t* end)
{
    // The size field cannot reach past the RIFF chunk that holds the index (when that chunk's own
    // size is sane) nor past the file; an index cut off by either gives the entries that are there.
    int64_t last = offset + static_cast<int64_t>(size);
    const int64_t riffEnd = 8 + static_cast<int64_t>(Le32(m_header + 4));
    if (riffEnd > offset)
        last = std::min(last, riffEnd);
    last = std::min(last, m_fileSize);
    *end = offset;

    std::vector<BYTE> piece;
    try {
        piece.resize(kIdx1PieceEntries * 16);
        int64_t foreign = 0;
        for (int64_t pos = offset; pos + 16 <= last && foreign < kIdx1ForeignRun;) {
            const size_t count = static_cast<size_t>(std::min<int64_t>(kIdx1PieceEntries, (last - pos) / 16));
            if (!ReadAt(pos, piece.data(), static_cast<DWORD>(count * 16))) {
                Fail(VideoFileReadFailed, "reading the idx1 index");
                return false;
            }
            for (size_t i = 0; i < count && foreign < kIdx1ForeignRun; ++i) {
                const BYTE* e = piece.data() + i * 16;
                // A damaged size field reaches into whatever follows the index: the first entry
                // that cannot name a chunk of this file ends it.
                if (!movi.EntryPossible(e)) {
                    last = pos;
                    break;
                }
                if (!StreamChunkId(e)) {
                    ++foreign;
                    continue;
                }
                foreign = 0;
                *end = pos + static_cast<int64_t>(i + 1) * 16;
                const uint32_t id = Le32(e);
                if (m_videoChunkId == 0 && e[0] == '0' && e[1] == '0')
                    m_videoChunkId = id;
                if (id != m_videoChunkId)
                    continue;
                const uint32_t chunkSize = Le32(e + 12);
                m_index.push_back(PresentSize(chunkSize) ? static_cast<int64_t>(Le32(e + 8)) + 8 : -1);
                m_entrySizes.push_back(chunkSize);
            }
            pos += static_cast<int64_t>(count) * 16;
        }
    } catch (const std::bad_alloc&) {
        Fail(VideoFileOutOfMemory, "growing the frame index");
        return false;
    }
    return true;
}

bool CVideoFile::ReadOpenDmlIndex(int64_t offset, int depth, bool* lost)
{
    BYTE h[32];
    if (!ReadAt(offset, h, sizeof h)) {
        Fail(VideoFileReadFailed, "reading an OpenDML index");
        return false;
    }
    const int64_t chunkSize = Le32(h + 4);
    const BYTE* header = h + 8;
    const uint32_t entrySize = Le16(header) * 4u;
    const BYTE subType = header[2];
    const BYTE indexType = header[3];
    const uint32_t inUse = Le32(header + 4);
    if (m_videoChunkId == 0)
        m_videoChunkId = Le32(header + 8);
    const int64_t base = static_cast<int64_t>(Le64(header + 12));

    // The count comes from the file: never more entries than the chunk and the file hold.
    const int64_t entriesStart = offset + 32;
    const int64_t room = std::min<int64_t>(chunkSize - 24, m_fileSize - entriesStart);
    auto entriesFitting = [&](uint32_t minimumSize) -> size_t {
        if (entrySize < minimumSize || room <= 0)
            return 0;
        return static_cast<size_t>(std::min<int64_t>(inUse, room / entrySize));
    };

    // What a super index names must be a standard index (zeros where a cut took one are not).
    if (depth > 0 && indexType != 1)
        return false;
    if (indexType == 0) {
        const size_t count = entriesFitting(16);
        auto data = std::unique_ptr<BYTE[]>(new (std::nothrow) BYTE[count * entrySize + 1]);
        if (!data) {
            Fail(VideoFileOutOfMemory, "allocating an OpenDML index");
            return false;
        }
        if (count && !ReadAt(entriesStart, data.get(), static_cast<DWORD>(count * entrySize))) {
            Fail(VideoFileReadFailed, "reading an OpenDML index");
            return false;
        }
        std::set<int64_t> read;
        for (size_t i = 0; i < count; ++i) {
            const int64_t standard = static_cast<int64_t>(Le64(data.get() + i * entrySize));
            // A standard index listed twice holds the same frames: it is read once.
            if (!read.insert(standard).second)
                continue;
            // A standard index that cannot be read (a cut took it) ends the index; the frames before
            // it stay, and the caller may walk the chunks instead.
            if (standard < 0 || standard >= m_fileSize || !ReadOpenDmlIndex(standard, depth + 1)) {
                ClearFailure();
                if (lost)
                    *lost = true;
                break;
            }
        }
        return true;
    }
    if (indexType != 1 || subType != 0)
        return true;
    const size_t count = entriesFitting(8);
    // Every entry takes 8 bytes of the file: indexes that overlap cannot claim more frames than that.
    if (m_index.size() + count > static_cast<size_t>(m_fileSize / 8)) {
        Fail(VideoFileBadStructure, "counting the OpenDML entries");
        return false;
    }
    auto data = std::unique_ptr<BYTE[]>(new (std::nothrow) BYTE[count * entrySize + 1]);
    if (!data) {
        Fail(VideoFileOutOfMemory, "allocating an OpenDML index");
        return false;
    }
    if (count && !ReadAt(entriesStart, data.get(), static_cast<DWORD>(count * entrySize))) {
        Fail(VideoFileReadFailed, "reading an OpenDML index");
        return false;
    }
    try {
        for (size_t i = 0; i < count; ++i) {
            const BYTE* e = data.get() + i * entrySize;
            const uint32_t chunkSize = Le32(e + 4);
            // Offsets past the end of the file all mean a missing frame; capping them keeps the sum
            // from overflowing.
            const int64_t at =
                base > m_fileSize ? m_fileSize : std::min(base + static_cast<int64_t>(Le32(e)), m_fileSize);
            m_index.push_back(PresentSize(chunkSize) ? at : -1);
            m_entrySizes.push_back(chunkSize & 0x7FFFFFFF);
        }
    } catch (const std::bad_alloc&) {
        Fail(VideoFileOutOfMemory, "allocating the frame index");
        return false;
    }
    return true;
}

bool CVideoFile::ResolveOffsets(int64_t base, int64_t structureEnd)
{
    const auto first = std::find_if(m_index.begin(), m_index.end(), [](int64_t e) { return e >= 0; });
    if (first == m_index.end())
        return false;
    BYTE b[32];
    if (!ReadAt(*first + base - 8, b, sizeof b))
        return false;
    int k = 0;
    while (k < 7 && Le32(b + 4 * k) != m_videoChunkId)
        ++k;
    if (k == 7)
        return false;
    const uint32_t frameSize = Le32(b + 4 * k + 4);
    if (!PlausibleFrameSize(frameSize)) {
        Fail(VideoFileBadStructure, "reading the frame size");
        return false;
    }
    ClearFailure();
    m_frameSize = frameSize;
    m_presentCount = 0;
    m_largestBlock = frameSize;
    int64_t previous = 0;
    for (size_t i = 0; i < m_index.size(); ++i) {
        int64_t& e = m_index[i];
        if (e < 0)
            continue;
        e += base + 4 * k;
        // A chunk shorter than a frame, or one running past the end of the file (a cut-off
        // recording), holds no whole frame: it counts as missing.
        const bool shortChunk = i < m_entrySizes.size() && m_entrySizes[i] < frameSize;
        if (shortChunk || e < 0 || e + frameSize > m_fileSize) {
            e = -1;
            continue;
        }
        ++m_presentCount;
        m_largestBlock = std::max(m_largestBlock, e - previous);
        previous = e;
    }
    if (m_presentCount == 0)
        return false;
    // The trailer: what follows the last frame, as far as the file's structure reaches.
    if (structureEnd == kEndOfLastFramesChunk)
        structureEnd = TopLevelChunkEnd(previous);
    m_largestBlock = std::max(m_largestBlock, std::min(m_fileSize, structureEnd) - (previous + frameSize));
    return true;
}

int64_t CVideoFile::TopLevelChunkEnd(int64_t position)
{
    int64_t pos = 0;
    for (int n = 0; n < kTopLevelChunksWalked && pos + 8 <= m_fileSize; ++n) {
        BYTE h[8];
        if (!ReadAt(pos, h, sizeof h))
            break;
        const int64_t end = pos + 8 + Even(Le32(h + 4));
        if (position < end)
            return std::min(end, m_fileSize);
        pos = end;
    }
    return m_fileSize;
}

bool CVideoFile::SeekToFrame(int64_t n, bool* missing)
{
    if (missing)
        *missing = false;
    if (!BuildFrameIndex())
        return false;
    ClearFailure();
    if (n < 0 || n >= m_frameCount) {
        Fail(VideoFileReadFailed, "finding the frame");
        return false;
    }
    const int64_t offset = m_index[static_cast<size_t>(n)];
    if (offset < 0) {
        if (missing)
            *missing = true;
        return false;
    }
    if (!Seek(offset)) {
        Fail(VideoFileReadFailed, "seeking to the frame");
        return false;
    }
    return true;
}

bool CVideoFile::ReadFrame(int64_t n, BYTE* buffer, bool* missing)
{
    if (!SeekToFrame(n, missing))
        return false;
    if (!buffer || !ReadExact(m_file, buffer, m_frameSize)) {
        Fail(VideoFileReadFailed, "reading the frame");
        return false;
    }
    return true;
}

bool CVideoFile::ReadHeaderBlock(BYTE* buffer, DWORD* size)
{
    ClearFailure();
    if (m_type != VideoFileDvAvi1 && m_type != VideoFileDvAvi2)
        return false;
    if (!BuildFrameIndex())
        return false;
    const auto first = std::find_if(m_index.begin(), m_index.end(), [](int64_t e) { return e >= 0; });
    if (first == m_index.end())
        return false;
    if (*first > m_largestBlock) {
        Fail(VideoFileBadStructure, "sizing the header block");
        return false;
    }
    const DWORD count = static_cast<DWORD>(*first);
    if (!Seek(0) || !ReadExact(m_file, buffer, count)) {
        Fail(VideoFileReadFailed, "reading the header block");
        return false;
    }
    if (size)
        *size = count;
    m_copyCursor = 0;
    return true;
}

bool CVideoFile::ReadNextFrame(BYTE* buffer, DWORD* size)
{
    ClearFailure();
    if ((m_type != VideoFileDvAvi1 && m_type != VideoFileDvAvi2) || !m_indexBuilt)
        return false;
    const int64_t count = static_cast<int64_t>(m_index.size());
    while (m_copyCursor < count && m_index[static_cast<size_t>(m_copyCursor)] < 0)
        ++m_copyCursor;
    if (m_copyCursor >= count)
        return false;
    const int64_t here = m_index[static_cast<size_t>(m_copyCursor)];
    int64_t next = m_copyCursor + 1;
    while (next < count && m_index[static_cast<size_t>(next)] < 0)
        ++next;
    const int64_t span = next < count ? m_index[static_cast<size_t>(next)] - here : m_frameSize;
    if (span <= 0 || span > m_largestBlock) {
        Fail(VideoFileBadStructure, "sizing a frame block");
        return false;
    }
    if (!ReadExact(m_file, buffer, static_cast<DWORD>(span))) {
        Fail(VideoFileReadFailed, "reading a frame block");
        return false;
    }
    if (size)
        *size = static_cast<DWORD>(span);
    m_copyCursor = next;
    return true;
}

bool CVideoFile::ReadTrailerBlock(BYTE* buffer, DWORD* size)
{
    ClearFailure();
    if ((m_type != VideoFileDvAvi1 && m_type != VideoFileDvAvi2) || !m_indexBuilt)
        return false;
    const auto last = std::find_if(m_index.rbegin(), m_index.rend(), [](int64_t e) { return e >= 0; });
    if (last == m_index.rend())
        return false;
    const int64_t from = *last + m_frameSize;
    const int64_t span = m_fileSize - from;
    if (span < 0 || span > m_largestBlock) {
        Fail(VideoFileBadStructure, "sizing the trailer block");
        return false;
    }
    if (!Seek(from) || !ReadExact(m_file, buffer, static_cast<DWORD>(span))) {
        Fail(VideoFileReadFailed, "reading the trailer block");
        return false;
    }
    if (size)
        *size = static_cast<DWORD>(span);
    return true;
}
