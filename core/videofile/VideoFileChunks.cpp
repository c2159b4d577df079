/*
 * Reads and writes the small RIFF chunks that sit around the media data: the Tdat list with time
 * code and reel name, metadata chunks carried into another file, and the vprp stream properties.
 * Writers mostly overwrite a reserved INFO/KoBu placeholder, so the chunks behind it keep their
 * offsets; the Tdat rewrite instead edits a list in place or appends one. The methods pass
 * positions through the file pointer: a finder leaves it at its result and the caller reads it
 * with Tell before any other file access. CollectMetadataChunks has to fill the chunk set before
 * CopyMetadataChunksTo can use it.
 */
#include "core/videofile/VideoFile.h"

#include "core/videofile/VideoFileInternal.h"

#include <algorithm>
#include <string>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <new>
#include <vector>

using namespace videofile;

namespace {

// RIFF data of odd length is followed by a pad byte that the size field does not count, so 5 gives
// 6 and 6 stays 6. The argument is 64-bit so that a size field of 0xFFFFFFFF rounds up to
// 0x100000000 instead of wrapping to 0.
constexpr int64_t Even(int64_t size) { return (size + 1) & ~int64_t{1}; }
// Exclusive bound on the collected chunks, headers and padding included. Each chunk adds an even
// number, so the largest total is 73730.
constexpr int64_t kMetadataChunksLimit = 73732;
constexpr int64_t kTdatChunkSize = 160;
constexpr int64_t kVprpChunkSize = 108;
constexpr int64_t kMoveLimit = 5242880;
// Bounds the allocation made from a size field that was read from the file.
constexpr DWORD kTdatContentLimit = 1 << 20;

// The program's time-code and reel-name list (its items lie at unaligned offsets).
#pragma pack(push, 1)
struct TdatChunk {
    // The file image of the list, written as one block: 12 bytes of list header, two items of 8 +
    // 18 and two of 8 + 40 give 160. Without the packing, the compiler would pad after the 18-byte
    // texts and shift the later items.
    BYTE list[4];
    uint32_t listSize;
    BYTE listType[4];
    BYTE tcOId[4];
    uint32_t tcOSize;
    char tcO[18];
    BYTE tcAId[4];
    uint32_t tcASize;
    char tcA[18];
    BYTE rnOId[4];
    uint32_t rnOSize;
    char rnO[40];
    BYTE rnAId[4];
    uint32_t rnASize;
    char rnA[40];
};
#pragma pack(pop)
// The struct goes to disk byte for byte, so a changed size or offset has to stop the build.
static_assert(sizeof(TdatChunk) == 160);
static_assert(offsetof(TdatChunk, listSize) == 4 && offsetof(TdatChunk, listType) == 8);
static_assert(offsetof(TdatChunk, tcOId) == 12 && offsetof(TdatChunk, tcOSize) == 16 && offsetof(TdatChunk, tcO) == 20);
static_assert(offsetof(TdatChunk, tcAId) == 38 && offsetof(TdatChunk, tcASize) == 42 && offsetof(TdatChunk, tcA) == 46);
static_assert(offsetof(TdatChunk, rnOId) == 64 && offsetof(TdatChunk, rnOSize) == 68 && offsetof(TdatChunk, rnO) == 72);
static_assert(offsetof(TdatChunk, rnAId) == 112 && offsetof(TdatChunk, rnASize) == 116 && offsetof(TdatChunk, rnA) == 120);

// The OpenDML video properties chunk.
struct VideoFieldDesc {
    // InsertVideoPropertiesChunk fills these by position, so their order matters in the code as
    // well as in the file.
    uint32_t compressedHeight, compressedWidth, validHeight, validWidth, validXOffset, validYOffset, xOffset,
        validStartLine;
};
struct VprpChunk {
    // Also written as raw bytes. It needs no packing because each member is aligned to four bytes
    // at most.
    BYTE id[4];
    uint32_t size;
    uint32_t formatToken;
    uint32_t standard;
    uint32_t verticalRefresh;
    uint32_t horizontalTotal;
    uint32_t verticalTotal;
    uint32_t aspect;
    uint32_t frameWidth;
    uint32_t frameHeight;
    uint32_t fieldsPerFrame;
    VideoFieldDesc field[2];
};
static_assert(sizeof(VprpChunk) == 108);
static_assert(offsetof(VprpChunk, verticalRefresh) == 16 && offsetof(VprpChunk, aspect) == 28);
static_assert(offsetof(VprpChunk, fieldsPerFrame) == 40 && offsetof(VprpChunk, field) == 44);
static_assert(sizeof(VideoFieldDesc) == 32);

// Semicolons mark drop frame, colons non-drop. The text takes 11 characters and a NUL when each
// number has two digits; snprintf cuts it to size - 1 characters and still terminates it, which
// lets callers pass a field of unknown length.
void FormatTimecode(char* out, size_t size, int32_t h, int32_t m, int32_t s, int32_t f, bool drop)
{
    std::snprintf(out, size, drop ? "%02d;%02d;%02d;%02d" : "%02d:%02d:%02d:%02d", h, m, s, f);
}

// End means that the walk ran out of RIFF chunks, Stopped that the visitor ended it. ShortRead is
// a header cut off by the end of the file, NotRiff other bytes where a RIFF header was due.
enum class WalkEnd { End, Stopped, ReadFailed, ShortRead, NotRiff };

// Walks the top-level chunks of every RIFF chunk of the file (or of the first only). The visitor
// gets the chunk's offset, id, size and, for a LIST, its type; it returns true to stop.
WalkEnd WalkRiffChunks(HANDLE file, bool allRiffChunks,
                       const std::function<bool(int64_t, uint32_t, uint32_t, uint32_t)>& visit)
{
    // Each header is reached by an absolute seek, so the visitor may move the file pointer. Lists
    // are reported but not entered.
    const int64_t fileSize = SizeOf(file);
    int64_t riff = 0;
    for (bool first = true;; first = false) {
        // The size test is skipped for the first RIFF chunk, so an empty file ends in a failed or
        // short read rather than in End.
        if (!first && (!allRiffChunks || riff >= fileSize))
            return WalkEnd::End;
        BYTE h[12];
        DWORD got = 0;
        bool failed = false;
        if (!SeekTo(file, riff))
            return WalkEnd::ReadFailed;
        if (!ReadExact(file, h, sizeof h, &failed, &got))
            return failed ? WalkEnd::ReadFailed : WalkEnd::ShortRead;
        if (Le32(h) != FourCC("RIFF"))
            return WalkEnd::NotRiff;
        // The end comes from the size field and may lie past the end of the file. If more chunk
        // headers are due there, the walk ends with ShortRead; if only the last chunk's data is
        // cut, it still ends with End, so a caller that cares must compare the chunk ends with the
        // file size itself.
        const int64_t riffEnd = riff + 8 + Even(Le32(h + 4));
        int64_t pos = riff + 12;
        while (pos + 8 <= riffEnd) {
            BYTE c[12];
            if (!SeekTo(file, pos))
                return WalkEnd::ReadFailed;
            if (!ReadExact(file, c, 8, &failed))
                return failed ? WalkEnd::ReadFailed : WalkEnd::ShortRead;
            const uint32_t id = Le32(c);
            const uint32_t size = Le32(c + 4);
            uint32_t listType = 0;
            if (id == FourCC("LIST")) {
                if (!ReadExact(file, c + 8, 4, &failed))
                    return failed ? WalkEnd::ReadFailed : WalkEnd::ShortRead;
                listType = Le32(c + 8);
            }
            if (visit(pos, id, size, listType))
                return WalkEnd::Stopped;
            pos += 8 + Even(size);
        }
        riff = riffEnd;
    }
}

// Up to size - 1 bytes of the text, NUL-padded.
void CopyField(char* field, size_t size, const std::string& text)
{
    // The field is cleared first, so no old bytes follow the text, and the last byte stays NUL: an
    // 18-byte field takes 17 characters, a 40-byte one 39.
    std::memset(field, 0, size);
    std::memcpy(field, text.data(), std::min(text.size(), size - 1));
}

// A "Tdat" list with both time-code items and both reel names set.
TdatChunk MakeTdatChunk(const std::string& timecode, const std::string& reelName)
{
    // The _O and _A items get identical text. An empty string leaves its fields all zero, which
    // ReadTdatItems treats as no text.
    TdatChunk chunk{};
    std::memcpy(chunk.list, "LIST", 4);
    // The list size leaves out its own 8-byte header: 160 - 8 = 152.
    chunk.listSize = 152;
    std::memcpy(chunk.listType, "Tdat", 4);
    std::memcpy(chunk.tcOId, "tc_O", 4);
    chunk.tcOSize = 18;
    CopyField(chunk.tcO, sizeof chunk.tcO, timecode);
    std::memcpy(chunk.tcAId, "tc_A", 4);
    chunk.tcASize = 18;
    std::memcpy(chunk.tcA, chunk.tcO, sizeof chunk.tcA);
    std::memcpy(chunk.rnOId, "rn_O", 4);
    chunk.rnOSize = 40;
    CopyField(chunk.rnO, sizeof chunk.rnO, reelName);
    std::memcpy(chunk.rnAId, "rn_A", 4);
    chunk.rnASize = 40;
    std::memcpy(chunk.rnA, chunk.rnO, sizeof chunk.rnA);
    return chunk;
}

bool IsTcItem(uint32_t id) { return id == FourCC("tc_O") || id == FourCC("tc_A"); }

} // namespace

// Returns the whole length of the placeholder with its 8-byte header, which callers compare with
// the length they want to write. Only an unreadable file head is recorded as a failure; a null
// handle, another file type or a missing placeholder gives a plain 0.
int64_t CVideoFile::FindInfoPlaceholder(HANDLE file)
{
    ClearFailure();
    if (!file)
        return 0;
    BYTE head[164];
    if (!SeekTo(file, 0) || !ReadExact(file, head, sizeof head)) {
        Fail(VideoFileReadFailed, "reading the AVI header");
        return 0;
    }
    if (Le32(head) != FourCC("RIFF") || Le32(head + 8) != FourCC("AVI "))
        return 0;
    const int64_t riffEnd = 8 + static_cast<int64_t>(Le32(head + 4));
    const int64_t fileSize = SizeOf(file);
    // Starts at the end of the first list: 12 bytes of RIFF header, 8 of list header, then the
    // list's size. This sum, not pos, is what is held against the end of the RIFF chunk.
    int64_t total = 20 + static_cast<int64_t>(Le32(head + 16));
    // Offset 164 lies inside the header list, just behind the stream header's data. Lists have no
    // end marker, so stepping by chunk sizes from here runs out of the nested lists and on into
    // the chunks that follow them.
    int64_t pos = 164;
    while (total < riffEnd && pos + 8 <= fileSize) {
        BYTE c[16];
        if (!SeekTo(file, pos) || !ReadExact(file, c, 8))
            break;
        const int64_t size = Even(Le32(c + 4));
        if (Le32(c) == FourCC("LIST") && ReadExact(file, c + 8, 8) && std::memcmp(c + 8, "INFOKoBu", 8) == 0) {
            // Reading the 16 bytes moved the pointer; callers take the placeholder's offset from
            // it with Tell.
            SeekTo(file, pos);
            return size + 8;
        }
        pos += size + 8;
        total += size + 8;
    }
    return 0;
}

bool CVideoFile::WriteTdatChunk(int32_t hours, int32_t minutes, int32_t seconds, int32_t frames, bool drop)
{
    char timecode[18];
    FormatTimecode(timecode, sizeof timecode, hours, minutes, seconds, frames, drop);
    // The empty reel name zeroes both name items.
    return WriteTdatChunk(timecode, std::string());
}

bool CVideoFile::WriteTdatChunk(const std::string& timecode, const std::string& reelName)
{
    ClearFailure();
    // The length must match exactly, because the list replaces the placeholder byte for byte and
    // nothing behind it moves. A placeholder of another length gives false without a recorded
    // failure.
    if (!m_file || FindInfoPlaceholder(m_file) != kTdatChunkSize)
        return false;
    const int64_t at = Tell(m_file);
    const TdatChunk chunk = MakeTdatChunk(timecode, reelName);
    if (!SeekTo(m_file, at) || !WriteExact(m_file, &chunk, sizeof chunk)) {
        Fail(VideoFileWriteFailed, "writing the Tdat list");
        return false;
    }
    // The next getter call reads the file again and replaces the cached string, so pointers handed
    // out earlier do not outlive that call.
    m_tdatTimecodeRead = false;
    m_reelNameRead = false;
    return true;
}

// Finds the first top-level list of the type. The size it reports still counts the four type bytes
// that the file pointer has already passed.
bool CVideoFile::FindListChunk(uint32_t listType, bool allRiffChunks, DWORD* listSize)
{
    ClearFailure();
    if (!m_file)
        return false;
    int64_t found = -1;
    uint32_t size = 0;
    const WalkEnd end = WalkRiffChunks(m_file, allRiffChunks, [&](int64_t pos, uint32_t id, uint32_t s, uint32_t type) {
        if (id == FourCC("LIST") && type == listType) {
            found = pos;
            size = s;
            return true;
        }
        return false;
    });
    // A walk that reaches the end without a match is reported as VideoFileShortRead, the same code
    // as for a file that is cut short.
    if (end != WalkEnd::Stopped)
        return Fail(end == WalkEnd::ShortRead || end == WalkEnd::End ? VideoFileShortRead
                    : end == WalkEnd::NotRiff                        ? VideoFileBadStructure
                                                                     : VideoFileReadFailed,
                    "finding the list");
    if (!SeekTo(m_file, found + 12)) {
        Fail(VideoFileReadFailed, "seeking to the list");
        return false;
    }
    if (listSize)
        *listSize = size;
    return true;
}

// On success the file pointer is left at the end of the content, from which RewriteTdatTimecode
// works back to its start.
std::unique_ptr<BYTE[]> CVideoFile::ReadTdatChunk(DWORD* listSize)
{
    DWORD size = 0;
    if (!FindListChunk(FourCC("Tdat"), true, &size))
        return nullptr;
    // The size comes from the file: it must fit what follows the list type.
    const int64_t contentStart = Tell(m_file);
    // The test for less than 4 comes first because size - 4 is unsigned and would wrap to a huge
    // value.
    if (size < 4 || size - 4 > kTdatContentLimit || contentStart + (size - 4) > SizeOf(m_file)) {
        Fail(VideoFileBadStructure, "sizing the Tdat list");
        return nullptr;
    }
    // One extra byte for a closing NUL: a list size of 152 gives 148 bytes of content and a buffer
    // of 149.
    std::unique_ptr<BYTE[]> content(new (std::nothrow) BYTE[size - 4 + 1]);
    if (!content) {
        Fail(VideoFileOutOfMemory, "allocating the Tdat list");
        return nullptr;
    }
    if (!ReadExact(m_file, content.get(), size - 4)) {
        Fail(VideoFileReadFailed, "reading the Tdat list");
        return nullptr;
    }
    content[size - 4] = 0;
    if (listSize)
        *listSize = size;
    return content;
}

HRESULT CVideoFile::RewriteTdatTimecode(int32_t hours, int32_t minutes, int32_t seconds, int32_t frames, bool drop)
{
    ClearFailure();
    // Type 0 is accepted when the header bytes say RIFF AVI, which covers a file whose type was
    // not detected.
    const bool avi = m_file && (m_type == VideoFileDvAvi1 || m_type == VideoFileDvAvi2 ||
                                (m_type == 0 && Le32(m_header) == FourCC("RIFF") && Le32(m_header + 8) == FourCC("AVI ")));
    if (!avi)
        return HRESULT_FROM_WIN32(ERROR_NOT_SUPPORTED);
    // Dropped before any write, so the getters read the file again even if the rewrite fails
    // halfway.
    m_tdatTimecodeRead = false;
    m_reelNameRead = false;
    DWORD listSize = 0;
    // Any failure to read a list, not just its absence, leads on to the appending branch below.
    if (auto content = ReadTdatChunk(&listSize)) {
        const size_t length = listSize - 4;
        const int64_t contentStart = Tell(m_file) - static_cast<int64_t>(length);
        BYTE* b = content.get();
        size_t at = 0;
        while (at + 8 <= length) {
            const uint32_t id = Le32(b + at);
            const size_t itemSize = Le32(b + at + 4);
            // The loop condition guarantees at + 8 <= length, so the subtraction cannot wrap. For
            // an item that claims more than the list holds, room stops at the list's end.
            const size_t room = std::min(itemSize, length - at - 8);
            // The item keeps its size, and a time code longer than the room is cut. In an 18-byte
            // item, 11 characters and the NUL are replaced and the last 6 bytes stay as they were.
            if (IsTcItem(id) && room > 0)
                FormatTimecode(reinterpret_cast<char*>(b + at + 8), room, hours, minutes, seconds, frames, drop);
            if (itemSize > length - at - 8)
                break;
            // With the layout of TdatChunk the items start at 0, 26, 52 and 100, and the loop ends
            // at 148, the length of the content.
            at += 8 + static_cast<size_t>(Even(static_cast<int64_t>(itemSize)));
        }
        if (!SeekTo(m_file, contentStart)) {
            Fail(VideoFileReadFailed, "seeking to the Tdat list");
            return m_lastResult;
        }
        // Only the content is written back, at its old length, so the list header and all later
        // offsets remain valid.
        if (!WriteExact(m_file, b, static_cast<DWORD>(length))) {
            Fail(VideoFileWriteFailed, "rewriting the Tdat list");
            return m_lastResult;
        }
        return S_OK;
    }
    // Drops the failure left by the search, which this branch treats as the normal case.
    ClearFailure();
    // The new list goes after every chunk's declared end; a file cut inside a chunk (a copy or
    // a recording stopped short) has none that is not inside a frame's data.
    const int64_t fileSize = SizeOf(m_file);
    // Uses the size without padding, so a file that lacks only its last pad byte passes. A chunk
    // at 100 with 5 bytes of data ends at 113; a file of 113 bytes is accepted and gets its pad
    // byte below.
    int64_t declaredEnd = 0;
    const WalkEnd walk = WalkRiffChunks(m_file, true, [&](int64_t pos, uint32_t, uint32_t size, uint32_t) {
        declaredEnd = std::max(declaredEnd, pos + 8 + int64_t{size});
        return false;
    });
    if (walk == WalkEnd::ReadFailed) {
        Fail(VideoFileReadFailed, "walking the chunks");
        return m_lastResult;
    }
    if (walk == WalkEnd::ShortRead || declaredEnd > fileSize) {
        Fail(VideoFileBadStructure, "the last chunk runs past the end of the file");
        // Fail stores a result of its own, so the specific one has to be set after it.
        m_lastResult = HRESULT_FROM_WIN32(ERROR_HANDLE_EOF);
        return m_lastResult;
    }
    LARGE_INTEGER zero;
    zero.QuadPart = 0;
    if (!SetFilePointerEx(m_file, zero, nullptr, FILE_END)) {
        Fail(VideoFileReadFailed, "seeking to the end");
        return m_lastResult;
    }
    // Chunks start on even offsets: a last chunk of odd size without its pad byte gets one.
    if ((fileSize & 1) != 0) {
        const BYTE pad = 0;
        if (!WriteExact(m_file, &pad, 1)) {
            Fail(VideoFileWriteFailed, "appending the Tdat list");
            return m_lastResult;
        }
    }
    // The list goes into a RIFF chunk of its own, so no size field already in the file has to
    // change. Its size is 164: 4 bytes for AVIX and 160 for the list, 172 bytes in all with the
    // header.
    BYTE block[12 + kTdatChunkSize] = {};
    std::memcpy(block, "RIFF", 4);
    PutLe32(block + 4, 164);
    std::memcpy(block + 8, "AVIX", 4);
    char timecode[18];
    FormatTimecode(timecode, sizeof timecode, hours, minutes, seconds, frames, drop);
    const TdatChunk chunk = MakeTdatChunk(timecode, std::string());
    std::memcpy(block + 12, &chunk, sizeof chunk);
    if (!WriteExact(m_file, block, sizeof block)) {
        Fail(VideoFileWriteFailed, "appending the Tdat list");
        return m_lastResult;
    }
    // The file has grown by 172 bytes, or 173 with the pad byte, so the stored size must follow.
    m_fileSize = SizeOf(m_file);
    return S_OK;
}

// Gives the preferred item's text, or the fallback's when the preferred one is missing or empty.
// True means only that the list was read: without any text the cache is left alone, which is why
// the callers reset it beforehand. If an item occurs twice, the later one counts.
bool CVideoFile::ReadTdatItems(const char* preferred, const char* fallback, std::optional<std::string>& cache)
{
    DWORD listSize = 0;
    auto content = ReadTdatChunk(&listSize);
    if (!content)
        return false;
    const size_t length = listSize - 4;
    const BYTE* b = content.get();
    std::string first, second;
    size_t at = 0;
    while (at + 8 <= length) {
        const uint32_t id = Le32(b + at);
        const size_t itemSize = Le32(b + at + 4);
        const size_t room = std::min(itemSize, length - at - 8);
        if (itemSize >= 3 && (id == Le32(reinterpret_cast<const BYTE*>(preferred)) ||
                              id == Le32(reinterpret_cast<const BYTE*>(fallback)))) {
            const char* text = reinterpret_cast<const char*>(b + at + 8);
            // Reads at most itemSize - 3 characters, so 15 from an 18-byte item and 37 from a
            // 40-byte one. The earlier test for at least 3 keeps this unsigned subtraction from
            // wrapping.
            const size_t n = strnlen(text, std::min(room, itemSize - 3));
            (id == Le32(reinterpret_cast<const BYTE*>(preferred)) ? first : second).assign(text, n);
        }
        if (itemSize > length - at - 8)
            break;
        at += 8 + static_cast<size_t>(Even(static_cast<int64_t>(itemSize)));
    }
    if (!first.empty())
        cache = first;
    else if (!second.empty())
        cache = second;
    return true;
}

// The returned pointer belongs to the cached string and ends with it.
const char* CVideoFile::GetReelName()
{
    if (!m_reelNameRead && m_file) {
        // Set before the attempt, so a file without a name is not searched again on each call.
        m_reelNameRead = true;
        m_reelName.reset();
        if (m_type == VideoFileDvAvi1 || m_type == VideoFileDvAvi2) {
            ReadTdatItems("rn_A", "rn_O", m_reelName);
        } else if (m_type == VideoFileHdv1080) {
            // In a transport stream the name is looked for in the first five 188-byte packets, 940
            // bytes. The result of the read is ignored because a shorter file can still hold whole
            // packets; got limits the loop.
            BYTE b[1024];
            DWORD got = 0;
            if (SeekTo(m_file, 0))
                ReadExact(m_file, b, sizeof b, nullptr, &got);
            for (size_t p = 0; p < 5 && (p + 1) * 188 <= got; ++p) {
                const BYTE* packet = b + p * 188;
                if (packet[0] != 0x47)
                    break;
                // The packet identifier has 13 bits: the low 5 of byte 1 and all of byte 2, so
                // 0x1F and 0xFD give 0x1FFD. The value 0x10 in byte 3 means an unscrambled packet
                // with payload only and a continuity counter of 0.
                const int pid = (packet[1] & 0x1F) << 8 | packet[2];
                if (pid == 0x1FFD && packet[3] == 0x10) {
                    const char* text = reinterpret_cast<const char*>(packet + 72);
                    // At most 39 characters from offset 72 end at 111, well inside the packet,
                    // even if no NUL follows.
                    const size_t n = strnlen(text, 39);
                    if (n)
                        m_reelName = std::string(text, n);
                    break;
                }
            }
        }
    }
    return m_reelName ? m_reelName->c_str() : nullptr;
}

const char* CVideoFile::GetTdatTimecode()
{
    // Works like GetReelName, but only for the two DV AVI types; for others the result is cached
    // as null.
    if (!m_tdatTimecodeRead && m_file) {
        m_tdatTimecodeRead = true;
        m_tdatTimecode.reset();
        if (m_type == VideoFileDvAvi1 || m_type == VideoFileDvAvi2)
            ReadTdatItems("tc_A", "tc_O", m_tdatTimecode);
    }
    return m_tdatTimecode ? m_tdatTimecode->c_str() : nullptr;
}

bool CVideoFile::CollectMetadataChunks(int64_t* totalSize)
{
    ClearFailure();
    // An earlier result is reused, but an empty one is not remembered: a file without such chunks
    // is walked again on each call.
    if (!m_metaChunks.empty()) {
        if (totalSize)
            *totalSize = m_metaChunksSize;
        return true;
    }
    if (!m_file)
        return false;
    static constexpr uint32_t kPlain[] = {FourCC("PrmA"), FourCC("PrmL"), FourCC("SCMD"), FourCC("_PMX"), FourCC("Cr8r")};
    static constexpr uint32_t kLists[] = {FourCC("INFO"), FourCC("Cdat"), FourCC("Pdat"), FourCC("Tdat")};
    int64_t total = 0;
    const WalkEnd end = WalkRiffChunks(m_file, true, [&](int64_t pos, uint32_t id, uint32_t size, uint32_t type) {
        const bool wanted = id == FourCC("LIST") ? std::find(std::begin(kLists), std::end(kLists), type) != std::end(kLists)
                                                 : std::find(std::begin(kPlain), std::end(kPlain), id) != std::end(kPlain);
        const int64_t chunk = Even(size) + 8;
        // A chunk that would reach the limit is skipped and the walk goes on, so a smaller one
        // behind it can still be taken.
        if (wanted && total + chunk < kMetadataChunksLimit) {
            m_metaChunks.insert(pos);
            total += chunk;
        }
        return false;
    });
    if (end != WalkEnd::End) {
        // A walk that did not reach the end discards what it found, so CopyMetadataChunksTo cannot
        // copy a partial set.
        m_metaChunks.clear();
        m_metaChunksSize = 0;
        return Fail(end == WalkEnd::ShortRead ? VideoFileShortRead
                    : end == WalkEnd::NotRiff ? VideoFileBadStructure
                                              : VideoFileReadFailed,
                    "collecting the metadata chunks");
    }
    m_metaChunksSize = total;
    if (totalSize)
        *totalSize = total;
    return true;
}

bool CVideoFile::CopyMetadataChunksTo(HANDLE file)
{
    ClearFailure();
    // The target must not be m_file itself: the writes below rely on the target's pointer staying
    // where the last write left it, while each ReadAt moves the source's.
    if (!m_file || !file || m_metaChunks.empty())
        return false;
    const int64_t placeholder = FindInfoPlaceholder(file);
    if (placeholder == 0)
        return false;
    const int64_t start = Tell(file);
    // Nothing is written unless the chunks fit the placeholder and what is left of it can be
    // covered by a chunk of its own: the chunks after the placeholder must stay intact.
    const int64_t gap = placeholder - m_metaChunksSize;
    if (gap < 0) {
        Fail(VideoFileBadStructure, "fitting the chunks into the placeholder");
        return false;
    }
    BYTE following[8] = {};
    // Looks at the chunk behind the placeholder, since a JUNK chunk there can absorb the gap. At
    // the end of the file the read fails and the gap has to stand alone.
    const bool followingJunk = SeekTo(file, start + placeholder) && ReadExact(file, following, 8) &&
                               Le32(following) == FourCC("JUNK");
    // A filler chunk needs 8 bytes for its header alone, so a smaller gap can only be joined to a
    // following JUNK chunk. A gap of exactly 8 becomes an empty JUNK chunk.
    if (gap > 0 && gap < 8 && !followingJunk) {
        Fail(VideoFileBadStructure, "fitting the chunks into the placeholder");
        return false;
    }
    if (!SeekTo(file, start)) {
        Fail(VideoFileReadFailed, "seeking to the placeholder");
        return false;
    }
    std::vector<BYTE> buffer;
    // The set is ordered, so the chunks keep the order they have in the source.
    for (int64_t offset : m_metaChunks) {
        BYTE h[8];
        if (!ReadAt(offset, h, 8)) {
            Fail(VideoFileReadFailed, "reading a chunk header");
            return false;
        }
        // Header and pad byte included, the same measure CollectMetadataChunks used for the total
        // that the gap was computed from.
        const int64_t size = Even(Le32(h + 4)) + 8;
        try {
            buffer.resize(static_cast<size_t>(size));
        } catch (const std::bad_alloc&) {
            Fail(VideoFileOutOfMemory, "allocating a chunk");
            return false;
        }
        if (!ReadAt(offset, buffer.data(), static_cast<DWORD>(size))) {
            Fail(VideoFileReadFailed, "reading a chunk");
            return false;
        }
        if (!WriteExact(file, buffer.data(), static_cast<DWORD>(size))) {
            Fail(VideoFileWriteFailed, "writing a chunk");
            return false;
        }
    }
    if (gap == 0)
        return true;
    BYTE junk[8];
    std::memcpy(junk, "JUNK", 4);
    int64_t zeros;
    if (followingJunk) {
        // The new JUNK header starts gap bytes before the old one and must end where the old chunk
        // ended. With a placeholder of 200, chunks of 196 and an old JUNK size of 1000, the new
        // size is 1004: 196 + 8 + 1004 equals 200 + 8 + 1000.
        const int64_t merged = static_cast<int64_t>(Le32(following + 4)) + gap;
        PutLe32(junk + 4, static_cast<uint32_t>(merged));
        // Zeroes what follows the new header without passing the end of the merged chunk. In the
        // example the old header at 200 to 208 is covered by the new one, which reaches 204, and
        // by the zeros after it.
        zeros = std::min<int64_t>(8, merged);
    } else {
        PutLe32(junk + 4, static_cast<uint32_t>(gap - 8));
        zeros = gap - 8;
    }
    if (!WriteExact(file, junk, sizeof junk)) {
        Fail(VideoFileWriteFailed, "writing the filler chunk");
        return false;
    }
    static const BYTE kZeros[4096] = {};
    while (zeros > 0) {
        const DWORD n = static_cast<DWORD>(std::min<int64_t>(zeros, sizeof kZeros));
        if (!WriteExact(file, kZeros, n)) {
            Fail(VideoFileWriteFailed, "writing the filler chunk");
            return false;
        }
        zeros -= n;
    }
    return true;
}

// Adds the vprp chunk at the end of the stream list. The chunks between that point and a 108-byte
// placeholder move back by 108 bytes and fill the placeholder, so everything behind it stays where
// it is.
bool CVideoFile::InsertVideoPropertiesChunk(uint32_t aspectX, uint32_t aspectY, bool interlaced)
{
    ClearFailure();
    if (!m_file || !m_writable || FindInfoPlaceholder(m_file) != kVprpChunkSize)
        return false;
    const int64_t placeholderAt = Tell(m_file);
    // The stream list starts at 88 with its size at 92, so its data begins at 96.
    const int64_t streamListEnd = 96 + static_cast<int64_t>(Le32(m_header + 92));
    const int64_t between = placeholderAt - streamListEnd;
    // Negative when the placeholder lies before the end of the stream list. The upper bound limits
    // the block that is held in memory.
    if (between < 0 || between + kVprpChunkSize > kMoveLimit) {
        Fail(VideoFileBadStructure, "making room for the vprp chunk");
        return false;
    }

    const uint32_t scale = Le32(m_header + 128);
    const uint32_t rate = Le32(m_header + 132);
    const uint32_t width = Le32(m_header + 64);
    const uint32_t height = Le32(m_header + 68);
    // Each value has to fit in 16 bits, and halving both keeps their ratio apart from rounding:
    // 131072 to 98304 becomes 32768 to 24576, still 4:3. Sixteen halvings are enough for any
    // 32-bit value.
    for (int i = 0; i < 17 && (aspectX > 65535 || aspectY > 65535); ++i) {
        aspectX /= 2;
        aspectY /= 2;
    }
    VprpChunk chunk{};
    std::memcpy(chunk.id, "vprp", 4);
    chunk.size = 100;
    // Frames per second rounded up: 30000 / 1001 gives 31000 / 1001 = 30, and 25 / 1 stays 25. A
    // scale of 0 gives 0 instead of a division by zero.
    chunk.verticalRefresh = scale ? (rate + scale - 1) / scale : 0;
    chunk.horizontalTotal = width;
    chunk.verticalTotal = height;
    chunk.aspect = (aspectX & 0xFFFF) << 16 | (aspectY & 0xFFFF);
    chunk.frameWidth = width;
    chunk.frameHeight = height;
    chunk.fieldsPerFrame = interlaced ? 2 : 1;
    if (interlaced) {
        for (int f = 0; f < 2; ++f)
            chunk.field[f] = {height / 2, width, height / 2, width, 0, 0, 0, f == 0 ? 0 : height / 2};
    } else {
        chunk.field[0] = {height, width, height, width, 0, 0, 0, 0};
    }

    std::vector<BYTE> moved;
    try {
        moved.resize(static_cast<size_t>(kVprpChunkSize + between));
    } catch (const std::bad_alloc&) {
        Fail(VideoFileOutOfMemory, "allocating the moved chunks");
        return false;
    }
    std::memcpy(moved.data(), &chunk, sizeof chunk);
    // The chunks that will be overwritten are read into the buffer behind vprp before anything is
    // written.
    if (between > 0 && !ReadAt(streamListEnd, moved.data() + kVprpChunkSize, static_cast<DWORD>(between))) {
        Fail(VideoFileReadFailed, "reading the moved chunks");
        return false;
    }

    // Offset 16 holds the header list's size, which grows by the 108 bytes of vprp.
    PutLe32(m_header + 16, Le32(m_header + 16) + kVprpChunkSize);
    if (!SeekTo(m_file, 0) || !WriteExact(m_file, m_header, sizeof m_header)) {
        Fail(VideoFileWriteFailed, "writing the header");
        return false;
    }
    if (!SeekTo(m_file, streamListEnd) || !WriteExact(m_file, moved.data(), static_cast<DWORD>(moved.size()))) {
        Fail(VideoFileWriteFailed, "writing the moved chunks");
        return false;
    }
    // The stream list's size is raised only once vprp is in place, so the list does not claim
    // bytes that still belong to the chunks being moved.
    PutLe32(m_header + 92, Le32(m_header + 92) + kVprpChunkSize);
    if (!SeekTo(m_file, 0) || !WriteExact(m_file, m_header, sizeof m_header)) {
        Fail(VideoFileWriteFailed, "writing the header");
        return false;
    }
    return true;
}
