// The index of AVIDemultiplexor: the OpenDML super and standard indexes, else the legacy idx1,
// read into one time-keyed map per stream and checked against the chunks they point at.

#include "dv/AVIDemultiplexor.h"
#include "core/videofile/AviMoviList.h"
#include "dv/AviTimes.h"

#include <algorithm>
#include <cstring>
#include <set>

namespace {

// Entries are read from the file in blocks of this many bytes.
constexpr DWORD kIndexBlock = 64 * 1024;
// Offsets from the file are held below this, so that the corrections added to them cannot overflow.
constexpr uint64_t kOffsetLimit = uint64_t(1) << 62;

uint32_t Le32(const BYTE* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
uint64_t Le64(const BYTE* p) { return uint64_t(Le32(p)) | uint64_t(Le32(p + 4)) << 32; }
bool Is(const BYTE* p, const char* fourcc) { return std::memcmp(p, fourcc, 4) == 0; }
int64_t Even(uint32_t size) { return int64_t(size) + (size & 1); }

} // namespace

void AVIDemultiplexor::ClearStreams()
{
    for (AviStreamIndex& s : m_streams)
        s = AviStreamIndex{};
    m_streams[0].rate = m_frameRate;
    m_streams[0].start = m_rtVideoStart;
    m_streams[1].rate = m_audioRate;
    m_streams[1].start = m_rtAudioStart;
    m_videoEntries = m_audioEntries = 0;
    m_moviPosition = 0;
    m_indexRebuilt = false;
}

int64_t AVIDemultiplexor::EntryTime(int k, int64_t position) const
{
    if (k == 0)
        return RoundTime(double(position) * 10000000.0 / m_frameRate);
    return RoundTime(double(position) * 10000000.0 / (m_audioRate * AudioBlockAlign()));
}

void AVIDemultiplexor::AddEntry(int k, int64_t offset, int32_t size)
{
    AviStreamIndex& s = m_streams[k];
    const int64_t time = EntryTime(k, s.position);
    if (s.map.emplace(time, AviIndexEntry{offset, size}).second) {
        ++s.added;
        if (size)
            ++s.withData;
    }
    s.largest = std::max(s.largest, size);
    s.position += k == 0 ? 1 : size;
}

int AVIDemultiplexor::StreamOfChunk(DWORD id)
{
    const BYTE b0 = BYTE(id), b1 = BYTE(id >> 8);
    if (b0 != '0' || (b1 >> 4) != 3)
        return -1;
    const int k = b1 & 0x0F;
    if (k > 1 || (k == 1 && !m_pAudioPin))
        return -1;
    if (!m_streams[k].chunkId)
        m_streams[k].chunkId = id;
    return k;
}

bool AVIDemultiplexor::ReadIndex()
{
    ClearStreams();

    int loaded = ReadOpenDmlIndex();
    if (loaded <= 0) {
        // A broken OpenDML index (a cut may have taken its standard indexes) still leaves the
        // chunks of every RIFF, and the legacy index of the first one.
        if (loaded < 0)
            ClearStreams();
        if (!ReadIdx1Index(loaded < 0))
            return false;
    }
    for (int k = 0; k < 2; ++k)
        m_streams[k].duration = EntryTime(k, m_streams[k].position);
    m_videoEntries = static_cast<int64_t>(m_streams[0].map.size());
    m_audioEntries = static_cast<int64_t>(m_streams[1].map.size());
    return !m_streams[0].map.empty();
}

int AVIDemultiplexor::ReadOpenDmlIndex()
{
    int64_t position = 164;
    int64_t listEnd = 96 + Even(Le32(m_fileHeader + 92));
    int k = 0;
    while (k < 2) {
        BYTE h[12];
        if (ReadAt(position, h, 8) != ReadResult::Ok || !AviChunkIdPrintable(h))
            return -1;
        const uint32_t size = Le32(h + 4);
        if (Is(h, "LIST")) {
            if (ReadAt(position + 8, h + 8, 4) != ReadResult::Ok)
                return -1;
            if (Is(h + 8, "movi"))
                break;
            if (Is(h + 8, "strl")) {
                listEnd = position + 8 + Even(size);
                position += 12;
                continue;
            }
            position += 8 + Even(size);
        } else if (Is(h, "indx")) {
            if (!ReadIndxChunk(k, position + 8, position + 8 + size, 0))
                return -1;
            // An audio stream whose index lists nothing just has no audio.
            if ((k == 0 || !m_streams[k].map.empty()) && !ValidateStream(k, 0))
                return -1;
            ++k;
            position = listEnd;
        } else {
            position += 8 + Even(size);
        }
    }
    return k > 0 ? 1 : 0;
}

bool AVIDemultiplexor::ReadIndxChunk(int k, int64_t position, int64_t chunkEnd, int depth)
{
    // Only the two streams of a DV file; the audio stream only when it has a header.
    if (k >= 2 || (k == 1 && !m_pAudioPin))
        return k == 1;
    BYTE header[24];
    if (ReadAt(position, header, sizeof header) != ReadResult::Ok)
        return false;
    const BYTE indexType = header[3];
    const uint32_t inUse = Le32(header + 4);
    AviStreamIndex& s = m_streams[k];
    if (!s.chunkId)
        s.chunkId = Le32(header + 8);
    const uint64_t base = Le64(header + 12);

    const int64_t first = position + 24;
    const DWORD entrySize = indexType == 0 ? 16 : 8;
    const int64_t room = std::min(chunkEnd, m_fileSize) - first;
    // What a super index names must be a standard index (zeros where a cut took one are not).
    if (depth > 0 && indexType != 1)
        return false;
    if (indexType > 1 || room <= 0)
        return true;
    const int64_t count = std::min<int64_t>(inUse, room / entrySize);

    std::vector<BYTE> block;
    std::set<uint64_t> standardIndexes;
    for (int64_t done = 0; done < count;) {
        const int64_t n = std::min<int64_t>(count - done, kIndexBlock / entrySize);
        block.resize(size_t(n) * entrySize);
        if (ReadAt(first + done * entrySize, block.data(), static_cast<DWORD>(block.size())) != ReadResult::Ok)
            return false;
        for (int64_t i = 0; i < n; ++i) {
            const BYTE* e = block.data() + i * entrySize;
            if (indexType == 0) {
                // A standard index listed twice holds the same chunks and is read once.
                const uint64_t standard = Le64(e);
                if (!standardIndexes.insert(standard).second)
                    continue;
                BYTE ix[8];
                if (standard >= uint64_t(m_fileSize) || ReadAt(int64_t(standard), ix, 8) != ReadResult::Ok)
                    return false;
                const int64_t ixData = int64_t(standard) + 8;
                if (!ReadIndxChunk(k, ixData, ixData + Le32(ix + 4), depth + 1))
                    return false;
            } else {
                const int32_t size = static_cast<int32_t>(Le32(e + 4) & 0x7FFFFFFF);
                const int64_t offset = size ? int64_t(std::min(base + Le32(e), kOffsetLimit)) : -1;
                AddEntry(k, offset, size);
            }
        }
        done += n;
        // Every entry takes 8 bytes of the file; overlapping indexes claiming more are not read.
        if (m_streams[0].added + m_streams[1].added > m_fileSize / 8 + 1)
            return false;
    }
    return true;
}

bool AVIDemultiplexor::ReadIdx1Index(bool openDmlBroken)
{
    AviMoviList movi(
        [this](int64_t offset, void* buffer, DWORD count) { return ReadAt(offset, buffer, count) == ReadResult::Ok; },
        m_fileSize);
    int64_t position = 20 + Even(Le32(m_fileHeader + 16));
    int64_t idx1 = -1;
    while (position < m_fileSize) {
        BYTE h[12];
        // A header that is none ends the walk, or the zeros of a long unwritten tail would be
        // stepped through eight bytes at a time.
        if (ReadAt(position, h, 8) != ReadResult::Ok || !AviChunkIdPrintable(h))
            break;
        const uint32_t size = Le32(h + 4);
        if (Is(h, "idx1")) {
            idx1 = position;
            break;
        }
        if (Is(h, "LIST")) {
            if (ReadAt(position + 8, h + 8, 4) != ReadResult::Ok)
                break;
            if (Is(h + 8, "movi") && !movi.Found())
                movi.Set(position, size);
        }
        position += 8 + Even(size);
    }
    if (idx1 >= 0 && !openDmlBroken && IndexFromIdx1(idx1, movi))
        return true;
    // No index, or none that names the chunks: the chunks before the file's end are the index.
    return IndexFromMoviList(movi) || (idx1 >= 0 && openDmlBroken && IndexFromIdx1(idx1, movi));
}

bool AVIDemultiplexor::IndexFromIdx1(int64_t position, const AviMoviList& movi)
{
    ClearStreams();
    m_moviPosition = movi.Position();
    BYTE h[8];
    return ReadAt(position, h, sizeof h) == ReadResult::Ok && ReadIdx1(position + 8, Le32(h + 4), movi) &&
           ValidateStreams();
}

bool AVIDemultiplexor::ValidateStreams()
{
    if (!ValidateStream(0, 0) && !ValidateStream(0, m_moviPosition))
        return false;
    if (!m_streams[1].map.empty() && !ValidateStream(1, 0) && !ValidateStream(1, m_moviPosition))
        return false;
    return true;
}

bool AVIDemultiplexor::IndexFromMoviList(const AviMoviList& movi)
{
    ClearStreams();
    m_moviPosition = movi.Position();
    const bool walked = movi.Walk([this](const AviChunk& chunk) {
        const int k = StreamOfChunk(chunk.id);
        const int32_t size = static_cast<int32_t>(chunk.size & 0x7FFFFFFF);
        if (k >= 0)
            AddEntry(k, size ? chunk.data : -1, size);
    });
    if (!walked || !ValidateStreams())
        return false;
    m_indexRebuilt = true;
    return true;
}

bool AVIDemultiplexor::ReadIdx1(int64_t position, DWORD size, const AviMoviList& movi)
{
    // An index cut off by the end of the file gives the entries that are there.
    const int64_t available = std::clamp<int64_t>(m_fileSize - position, 0, size);
    const int64_t count = available / 16;
    std::vector<BYTE> block;
    for (int64_t done = 0; done < count;) {
        const int64_t n = std::min<int64_t>(count - done, kIndexBlock / 16);
        block.resize(size_t(n) * 16);
        if (ReadAt(position + done * 16, block.data(), static_cast<DWORD>(block.size())) != ReadResult::Ok)
            return false;
        for (int64_t i = 0; i < n; ++i) {
            const BYTE* e = block.data() + i * 16;
            // A damaged size field reaches into whatever follows the index: the first entry that
            // cannot name a chunk of this file ends it.
            if (!movi.EntryPossible(e))
                return true;
            const int k = StreamOfChunk(Le32(e));
            const int32_t chunkSize = static_cast<int32_t>(Le32(e + 12) & 0x7FFFFFFF);
            if (k >= 0)
                AddEntry(k, chunkSize ? int64_t(Le32(e + 8)) + 8 : -1, chunkSize);
        }
        done += n;
    }
    return true;
}

bool AVIDemultiplexor::ValidateStream(int k, int64_t base)
{
    auto& map = m_streams[k].map;
    // The first chunk with data tells where the offsets point (a dropped first frame has none).
    auto first = std::find_if(map.begin(), map.end(), [](const auto& e) { return e.second.offset >= 0; });
    if (first == map.end())
        return false;
    BYTE words[28];
    if (ReadAt(first->second.offset + base - 8, words, sizeof words) != ReadResult::Ok)
        return false;
    int found = -1;
    for (int i = 0; i < 7 && found < 0; ++i)
        if (Le32(words + 4 * i) == m_streams[k].chunkId)
            found = i;
    if (found < 0)
        return false;
    if (found == 0 && base == 0)
        return true;
    const int64_t add = 4 * found + base;
    for (auto& entry : map)
        if (entry.second.offset >= 0)
            entry.second.offset += add;
    return true;
}
