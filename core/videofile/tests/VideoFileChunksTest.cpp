/*
 * Checks how CVideoFile finds, reads, writes and copies the RIFF chunks that lie around a movie's
 * frames. Most tests write a short DV AVI with chosen extra chunks into a scratch folder, run one
 * operation on it, then compare the raw bytes on disk with offsets worked out by hand. The bytes
 * are read after the file is closed, and many results are also read back through CVideoFile and
 * counted by ffprobe, so a chunk that looks right but breaks the file still fails. Refused
 * operations must leave the file byte for byte as it was.
 */
#include "core/videofile/VideoFile.h"

#include "core/testsupport/DvTestSupport.h"
#include "core/testsupport/TsTestStreams.h"
#include "win32/Kernel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>

using namespace dvtest;
using namespace fixtures;

namespace {

// Gives the first match at or after from, or npos. Callers take 8 off the result to step back from
// a list's type to its "LIST" id, so the text must be there: npos less 8 would be a wild offset.
size_t Find(const std::vector<uint8_t>& bytes, const std::string& text, size_t from = 0)
{
    const auto it = std::search(bytes.begin() + static_cast<std::ptrdiff_t>(from), bytes.end(), text.begin(), text.end());
    return it == bytes.end() ? std::string::npos : static_cast<size_t>(it - bytes.begin());
}

// Little-endian, as RIFF stores its sizes. The top byte is widened before its shift because a
// value of 128 or more shifted by 24 does not fit a signed int. There is no bounds check: at + 3
// must lie inside the buffer.
uint32_t Get32(const std::vector<uint8_t>& b, size_t at)
{
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}

// Stops at the first zero byte or after max bytes, so an 18-byte time-code item holding 11
// characters compares equal to the bare text, and a chunk id is read with a max of 4.
std::string Text(const std::vector<uint8_t>& b, size_t at, size_t max)
{
    return std::string(reinterpret_cast<const char*>(&b[at]), strnlen(reinterpret_cast<const char*>(&b[at]), max));
}

// The recording has three PAL frames, which is the count the tests later expect from ffprobe and
// the frame index. The chunks go into the file in the order given.
fs::path Avi(const fs::path& dir, const std::string& name, std::vector<std::vector<uint8_t>> before,
             std::vector<std::vector<uint8_t>> atEnd = {}, DvContainer container = DvContainer::Avi2)
{
    DvFileOptions o = Options(container);
    o.chunksBeforeMovi = std::move(before);
    o.chunksAtEnd = std::move(atEnd);
    return Write(dir, name, DvSystem::Pal, Recording(DvSystem::Pal, 3), o);
}

} // namespace

TEST(VideoFileChunks, FindsThePlaceholderInItsOwnOrAnotherFile)
{
    const fs::path dir = ScratchDir("VideoFileChunksFind");
    const fs::path with = Avi(dir, "with.avi", {JunkChunk(20), InfoPlaceholderChunk(160)});
    const fs::path without = Avi(dir, "without.avi", {RiffList("INFO", {RiffChunk("ISFT", {'x', 0})})});
    const auto bytes = FileBytes(with);
    // "INFO" follows the list's 4-byte id and 4-byte size, so the chunk itself starts 8 bytes
    // before the match.
    const size_t at = Find(bytes, "INFOKoBu") - 8;

    CVideoFile file;
    ASSERT_NE(file.Open(with.c_str(), false), nullptr);
    // The size returned counts the 8-byte chunk header. The call also leaves the handle's file
    // pointer at the start of the placeholder, which the next lines check.
    EXPECT_EQ(file.FindInfoPlaceholder(file.GetFileHandle()), 160);
    // A move by zero from the current position changes nothing and reports where the pointer is.
    LARGE_INTEGER zero{}, position{};
    SetFilePointerEx(file.GetFileHandle(), zero, &position, FILE_CURRENT);
    EXPECT_EQ(position.QuadPart, static_cast<int64_t>(at));

    // The search goes by the handle passed in, not by the file the object has open. An ordinary
    // INFO list is no placeholder, and the answer is then 0.
    HANDLE other = CreateFile(without.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    EXPECT_EQ(file.FindInfoPlaceholder(other), 0);
    CloseHandle(other);
}

// The Tdat list takes the place of the placeholder byte for byte, so nothing after it moves and
// the frame offsets in the index stay right.
TEST(VideoFileChunks, TimecodeListWrittenIntoThePlaceholder)
{
    const fs::path dir = ScratchDir("VideoFileChunksTdat");
    const fs::path path = Avi(dir, "a.avi", {InfoPlaceholderChunk(160)});
    const size_t before = FileBytes(path).size();
    CVideoFile file;
    ASSERT_NE(file.OpenForWriting(path.c_str()), nullptr);
    // The last argument picks the separator: true writes 01;02;03;04 and false writes colons.
    ASSERT_TRUE(file.WriteTdatChunk(1, 2, 3, 4, true));
    file.Close();

    const auto bytes = FileBytes(path);
    EXPECT_EQ(bytes.size(), before);
    const size_t at = Find(bytes, "Tdat") - 8;
    // The list's type takes 4 bytes, two time codes 8 + 18 each and two reel names 8 + 40 each: 4
    // + 52 + 96 = 152. With the list's own header that is the placeholder's 160. The same sums
    // give the item offsets 12, 38, 64 and 112.
    EXPECT_EQ(Get32(bytes, at + 4), 152u);
    EXPECT_EQ(Text(bytes, at + 12, 4), "tc_O");
    EXPECT_EQ(Get32(bytes, at + 16), 18u);
    EXPECT_EQ(Text(bytes, at + 20, 18), "01;02;03;04");
    EXPECT_EQ(Text(bytes, at + 38, 4), "tc_A");
    EXPECT_EQ(Text(bytes, at + 46, 18), "01;02;03;04");
    EXPECT_EQ(Text(bytes, at + 64, 4), "rn_O");
    EXPECT_EQ(Get32(bytes, at + 68), 40u);
    EXPECT_EQ(Text(bytes, at + 112, 4), "rn_A");
    // The reel name's 40 bytes are cleared, so none of the placeholder's old content can be read
    // as a name. That is why GetReelName gives null below.
    EXPECT_TRUE(std::all_of(bytes.begin() + at + 72, bytes.begin() + at + 112, [](uint8_t b) { return b == 0; }));

    ASSERT_NE(file.Open(path.c_str(), false), nullptr);
    EXPECT_STREQ(file.GetTdatTimecode(), "01;02;03;04");
    EXPECT_EQ(file.GetReelName(), nullptr);
    EXPECT_EQ(FfprobeFrames(path), 3);

    // Only a placeholder of 160 bytes takes it.
    const fs::path small = Avi(dir, "small.avi", {InfoPlaceholderChunk(108)});
    const auto smallBytes = FileBytes(small);
    ASSERT_NE(file.OpenForWriting(small.c_str()), nullptr);
    EXPECT_FALSE(file.WriteTdatChunk(1, 2, 3, 4, false));
    file.Close();
    // The size is checked before anything is written, so a refusal leaves no half-written list.
    EXPECT_TRUE(FileBytes(small) == smallBytes);
}

// Three outcomes by what the file holds: a list is appended, an existing one is changed in place,
// or a file that is not an AVI is refused.
TEST(VideoFileChunks, RewritingTheTimecode)
{
    const fs::path dir = ScratchDir("VideoFileChunksRewrite");
    // Without a list, a RIFF AVIX block carrying one is appended.
    const fs::path bare = Avi(dir, "bare.avi", {});
    const size_t before = FileBytes(bare).size();
    CVideoFile file;
    ASSERT_NE(file.Open(bare.c_str(), true), nullptr);
    EXPECT_EQ(file.GetTdatTimecode(), nullptr);
    EXPECT_EQ(file.RewriteTdatTimecode(0, 0, 10, 0, false), S_OK);
    EXPECT_STREQ(file.GetTdatTimecode(), "00:00:10:00");
    file.Close();
    const auto bytes = FileBytes(bare);
    // The appended block is 8 bytes of RIFF header, 4 of "AVIX" and the 160-byte list, 172 in all.
    // Its size field leaves out its own header: 164.
    ASSERT_EQ(bytes.size(), before + 172);
    EXPECT_EQ(Text(bytes, before, 4), "RIFF");
    EXPECT_EQ(Get32(bytes, before + 4), 164u);
    EXPECT_EQ(Text(bytes, before + 8, 4), "AVIX");
    EXPECT_EQ(Text(bytes, before + 20, 4), "Tdat");
    EXPECT_EQ(FfprobeFrames(bare), 3);

    // With a list, its time-code items change in place and its reel names stay.
    const fs::path listed = Avi(dir, "listed.avi", {TdatListChunk("00:00:00:00", "00:00:00:01", "Tape 1", "")});
    const size_t listedSize = FileBytes(listed).size();
    ASSERT_NE(file.Open(listed.c_str(), true), nullptr);
    // The two time codes differ on purpose: the one returned is tc_A, the second. The rewrite must
    // then change both, or a reader of the other would see the old time.
    EXPECT_STREQ(file.GetTdatTimecode(), "00:00:00:01");
    EXPECT_EQ(file.RewriteTdatTimecode(9, 8, 7, 6, true), S_OK);
    EXPECT_STREQ(file.GetTdatTimecode(), "09;08;07;06");
    EXPECT_STREQ(file.GetReelName(), "Tape 1");
    file.Close();
    const auto rewritten = FileBytes(listed);
    EXPECT_EQ(rewritten.size(), listedSize);
    const size_t at = Find(rewritten, "Tdat") - 8;
    EXPECT_EQ(Text(rewritten, at + 20, 18), "09;08;07;06");
    EXPECT_EQ(Text(rewritten, at + 46, 18), "09;08;07;06");

    const fs::path raw = Write(dir, "raw.dv", DvSystem::Pal, Recording(DvSystem::Pal, 1), Options(DvContainer::Raw));
    ASSERT_NE(file.Open(raw.c_str(), true), nullptr);
    // A raw DV stream has no chunks to hold a list. The refusal comes back only as the result; the
    // object's own error state stays clear.
    EXPECT_EQ(file.RewriteTdatTimecode(0, 0, 0, 0, false), HRESULT_FROM_WIN32(ERROR_NOT_SUPPORTED));
    EXPECT_EQ(file.GetLastError(), VideoFileOk);

    // Opened for reading only, the rewrite fails at its write, with the step that failed.
    ASSERT_NE(file.Open(listed.c_str(), false), nullptr);
    EXPECT_EQ(file.RewriteTdatTimecode(1, 2, 3, 4, false), HRESULT_FROM_WIN32(ERROR_WRITE_FAULT));
    EXPECT_EQ(file.GetLastError(), VideoFileWriteFailed);
    EXPECT_STREQ(file.GetLastStep(), "rewriting the Tdat list");
    EXPECT_EQ(file.GetLastResult(), HRESULT_FROM_WIN32(ERROR_WRITE_FAULT));
}

// The alternate items, tc_A and rn_A, win when they hold text; an empty one falls back to the
// original, and two empty ones give null rather than an empty string.
TEST(VideoFileChunks, ReelNameAndTimecodeTextPreferTheAlternate)
{
    const fs::path dir = ScratchDir("VideoFileChunksReel");
    struct Case {
        const char* tcO;
        const char* tcA;
        const char* rnO;
        const char* rnA;
        const char* timecode;
        const char* reel;
    } cases[] = {
        {"00:00:01:00", "", "Original", "", "00:00:01:00", "Original"},
        {"00:00:01:00", "00:00:02:00", "Original", "Alternate", "00:00:02:00", "Alternate"},
        {"", "", "", "", nullptr, nullptr},
        // At most the item size less three characters of a name.
        {"", "", "123456789012345678901234567890123456789", "", nullptr, "1234567890123456789012345678901234567"},
    };
    int i = 0;
    for (const Case& c : cases) {
        const fs::path path = Avi(dir, std::to_string(i++) + ".avi", {TdatListChunk(c.tcO, c.tcA, c.rnO, c.rnA)});
        CVideoFile file;
        ASSERT_NE(file.Open(path.c_str(), false), nullptr);
        if (c.timecode)
            EXPECT_STREQ(file.GetTdatTimecode(), c.timecode);
        else
            EXPECT_EQ(file.GetTdatTimecode(), nullptr);
        if (c.reel)
            EXPECT_STREQ(file.GetReelName(), c.reel);
        else
            EXPECT_EQ(file.GetReelName(), nullptr);
        DWORD size = 0;
        const auto content = file.ReadTdatChunk(&size);
        ASSERT_TRUE(content);
        // The size is the one the list declares, which counts the 4 bytes of "Tdat", while the
        // content handed back starts at the first item.
        EXPECT_EQ(size, 152u);
        EXPECT_EQ(std::memcmp(content.get(), "tc_O", 4), 0);
    }

    // A list whose items claim more than it holds is read no further than its end.
    auto bad = TdatListChunk("00:00:00:00", "", "Reel", "");
    // The low byte of the size goes from 18 to 255, so the item claims to run from byte 20 to 275
    // of a 160-byte chunk. Its text is still read, but it swallows the items after it, so the reel
    // name is not found.
    bad[12 + 4] = 0xFF;   // tc_O size
    const fs::path path = Avi(dir, "bad.avi", {bad});
    CVideoFile file;
    ASSERT_NE(file.Open(path.c_str(), false), nullptr);
    EXPECT_STREQ(file.GetTdatTimecode(), "00:00:00:00");
    EXPECT_EQ(file.GetReelName(), nullptr);
}

// The flag chooses the reach of the search: false looks in the first RIFF only, true goes on into
// the RIFF AVIX blocks. An appended list can be found only with true.
TEST(VideoFileChunks, ListsAreFoundInEveryRiffOrTheFirst)
{
    const fs::path dir = ScratchDir("VideoFileChunksLists");
    const fs::path path = Avi(dir, "a.avi", {});
    CVideoFile file;
    ASSERT_NE(file.Open(path.c_str(), true), nullptr);
    ASSERT_EQ(file.RewriteTdatTimecode(1, 1, 1, 1, false), S_OK);   // appended in a RIFF AVIX
    DWORD size = 0;
    // The id is the four characters read as a little-endian number, so its lowest byte, 0x54, is
    // the "T".
    EXPECT_FALSE(file.FindListChunk(0x74616454 /* "Tdat" */, false, &size));
    EXPECT_TRUE(file.FindListChunk(0x74616454, true, &size));
    EXPECT_EQ(size, 152u);
    EXPECT_TRUE(file.FindListChunk(0x69766F6D /* "movi" */, false, &size));
}

TEST(VideoFileChunks, HdvReelNameFromItsPrivatePacket)
{
    const fs::path dir = ScratchDir("VideoFileChunksHdvReel");
    std::vector<uint8_t> reel = TsPacket(0x1FFD, false);
    // Clears the 184 bytes after the 4-byte packet header, so the name placed at byte 72 of the
    // packet is the only text in it and ends in a zero.
    std::memset(&reel[4], 0, 184);
    std::memcpy(&reel[72], "TAPE-0042", 9);
    auto packets = HdvPackets(0x810, 0x814, 0x811);
    packets.insert(packets.begin() + 1, reel);
    WriteBytes(dir / "reel.m2t", TsStream(packets, kTsProbe));
    CVideoFile file;
    int32_t type = 0;
    ASSERT_NE(file.Open((dir / "reel.m2t").c_str(), false, nullptr, &type), nullptr);
    ASSERT_EQ(type, VideoFileHdv1080);
    EXPECT_STREQ(file.GetReelName(), "TAPE-0042");
    EXPECT_EQ(file.GetTdatTimecode(), nullptr);
}

namespace {

// These chunks serve twice: they are written into the source file, and their bytes are what the
// copy test expects to find in the target.
const std::vector<uint8_t> kPrmA = RiffChunk("PrmA", std::vector<uint8_t>(30, 0xA1));
const std::vector<uint8_t> kInfo = RiffList("INFO", {RiffChunk("ISFT", {'e', 'd', 'i', 't', 0})});
const std::vector<uint8_t> kCr8r = RiffChunk("Cr8r", std::vector<uint8_t>(21, 0xC8));   // padded to 22
const std::vector<uint8_t> kPdat = RiffList("Pdat", {RiffChunk("abcd", {1, 2})});

// A source with metadata chunks before "movi" and after the index.
fs::path Source(const fs::path& dir)
{
    // The JUNK chunk is there to be passed over; it is not part of the total.
    return Avi(dir, "source.avi", {kInfo, kPrmA, JunkChunk(10)}, {kCr8r, kPdat, RiffChunk("_PMX", {})});
}

// The last 8 bytes are the empty "_PMX" chunk, which is a header alone. The sum is 26 + 38 + 30 +
// 22 + 8 = 124, headers and pad bytes included.
int64_t SourceTotal() { return int64_t(kInfo.size() + kPrmA.size() + kCr8r.size() + kPdat.size() + 8); }

} // namespace

TEST(VideoFileChunks, CollectsTheEditingProgramsChunks)
{
    const fs::path dir = ScratchDir("VideoFileChunksCollect");
    CVideoFile file;
    ASSERT_NE(file.Open(Source(dir).c_str(), false), nullptr);
    int64_t total = 0;
    ASSERT_TRUE(file.CollectMetadataChunks(&total));
    EXPECT_EQ(total, SourceTotal());
    // A second call must not add the same chunks again.
    ASSERT_TRUE(file.CollectMetadataChunks(&total));   // kept
    EXPECT_EQ(total, SourceTotal());

    // The chunks are taken while their total stays below 73,732 bytes.
    const fs::path big = Avi(dir, "big.avi", {RiffChunk("PrmA", std::vector<uint8_t>(73700, 1)), kPrmA});
    ASSERT_NE(file.Open(big.c_str(), false), nullptr);
    ASSERT_TRUE(file.CollectMetadataChunks(&total));
    // 73700 + 8 is 73708, below the limit; the second chunk's 38 bytes would bring it to 73746, so
    // it is left out. The chunks kept from the source file are gone after the new Open.
    EXPECT_EQ(total, 73708);
    const fs::path over = Avi(dir, "over.avi", {RiffChunk("PrmA", std::vector<uint8_t>(73724, 1)), kPrmA});
    ASSERT_NE(file.Open(over.c_str(), false), nullptr);
    ASSERT_TRUE(file.CollectMetadataChunks(&total));
    // 73724 + 8 is exactly 73732, which is not below the limit. A chunk too big is skipped and the
    // search goes on, so the small one after it is still taken.
    EXPECT_EQ(total, int64_t(kPrmA.size()));
}

// The copied chunks fill the placeholder; what is left becomes a chunk of its own so the file's
// chunks stay whole, and nothing is written when that cannot be done.
TEST(VideoFileChunks, CopiesChunksIntoThePlaceholderAndKeepsTheFileWhole)
{
    const fs::path dir = ScratchDir("VideoFileChunksCopy");
    const int64_t t = SourceTotal();
    // A gap needs 8 bytes for a JUNK header, so 10 leaves 2 bytes of data and 40 leaves 32. A JUNK
    // that follows is absorbed, its old header becoming data: 6 + 28 - 8 = 26. A gap of 4 with no
    // JUNK after it cannot be filled, so the copy is refused. 0xFFFFFFFF marks a filler with no
    // data, since 0 here means no filler.
    struct Case {
        const char* name;
        int64_t placeholder;
        bool junkAfter;
        size_t junkAfterSize;
        bool copied;
        uint32_t fillerSize;   // the JUNK written after the chunks (data size), or none
    } cases[] = {
        {"exact", t, false, 0, true, 0},
        {"ten-byte gap", t + 10, false, 0, true, 2},
        {"forty-byte gap", t + 40, false, 0, true, 32},
        {"eight-byte gap", t + 8, false, 0, true, 0xFFFFFFFF},
        {"gap merged into the next JUNK", t + 6, true, 20, true, 26},
        {"gap merged into an empty JUNK", t + 2, true, 0, true, 2},
        {"four-byte gap", t + 4, false, 0, false, 0},
        {"too small", t - 2, false, 0, false, 0},
    };
    CVideoFile source;
    ASSERT_NE(source.Open(Source(dir).c_str(), false), nullptr);
    int64_t total = 0;
    ASSERT_TRUE(source.CollectMetadataChunks(&total));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::vector<uint8_t>> before = {InfoPlaceholderChunk(static_cast<size_t>(c.placeholder))};
        if (c.junkAfter)
            before.push_back(JunkChunk(c.junkAfterSize));
        const fs::path target = Avi(dir, std::string(c.name) + ".avi", before);
        const auto original = FileBytes(target);
        const size_t at = Find(original, "INFOKoBu") - 8;
        HANDLE out = CreateFile(target.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(out, INVALID_HANDLE_VALUE);
        // The source collected its chunks once, before the loop; copying must leave them in place
        // for the next target.
        EXPECT_EQ(source.CopyMetadataChunksTo(out), c.copied);
        CloseHandle(out);
        const auto bytes = FileBytes(target);
        ASSERT_EQ(bytes.size(), original.size());
        if (!c.copied) {
            EXPECT_TRUE(bytes == original);
            continue;
        }
        // The chunks, in file order.
        std::vector<uint8_t> expected;
        for (const auto* chunk : {&kInfo, &kPrmA, &kCr8r, &kPdat})
            expected.insert(expected.end(), chunk->begin(), chunk->end());
        const std::vector<uint8_t> pmx = RiffChunk("_PMX", {});
        expected.insert(expected.end(), pmx.begin(), pmx.end());
        EXPECT_TRUE(std::equal(expected.begin(), expected.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at)));
        const size_t end = at + static_cast<size_t>(t);
        if (c.fillerSize) {
            EXPECT_EQ(Text(bytes, end, 4), "JUNK");
            EXPECT_EQ(Get32(bytes, end + 4), c.fillerSize == 0xFFFFFFFF ? 0u : c.fillerSize);
        }
        // Everything after the placeholder is as it was, and the file still reads.
        const size_t after = at + static_cast<size_t>(c.placeholder) + (c.junkAfter ? 8 + c.junkAfterSize : 0);
        EXPECT_TRUE(std::equal(bytes.begin() + static_cast<std::ptrdiff_t>(after), bytes.end(),
                               original.begin() + static_cast<std::ptrdiff_t>(after)));
        CVideoFile check;
        ASSERT_NE(check.Open(target.c_str(), false), nullptr);
        int64_t copiedTotal = 0;
        ASSERT_TRUE(check.CollectMetadataChunks(&copiedTotal));
        // Collecting from the target gives the same total, so the filler is not mistaken for a
        // copied chunk.
        EXPECT_EQ(copiedTotal, t);
        EXPECT_TRUE(check.BuildFrameIndex());
        EXPECT_EQ(check.GetFrameCount(), 3);
        EXPECT_EQ(FfprobeFrames(target), 3);
    }
}

// The new chunk goes at the end of the stream list and what follows moves into the placeholder's
// room. File size and frame positions stay the same, but both lists around the chunk must grow by
// its 108 bytes.
TEST(VideoFileChunks, VideoPropertiesChunkMovesTheHeaderOn)
{
    const fs::path dir = ScratchDir("VideoFileChunksVprp");
    struct Case {
        const char* name;
        uint32_t x, y;
        bool interlaced;
        uint32_t aspect;
    } cases[] = {
        {"wide", 16, 9, true, 0x00100009},
        {"halved", 1048576, 589824, false, 32768u << 16 | 18432},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path path = Avi(dir, std::string(c.name) + ".avi", {JunkChunk(30), InfoPlaceholderChunk(108)});
        const auto original = FileBytes(path);
        // The first list starts at byte 12, so its size is at 16. The stream list inside it starts
        // at 88, with its size at 92 and its content from 96; 96 plus that size is where the new
        // chunk must appear.
        const uint32_t strlSize = Get32(original, 92);
        const uint32_t hdrlSize = Get32(original, 16);
        CVideoFile file;
        ASSERT_NE(file.OpenForWriting(path.c_str()), nullptr);
        ASSERT_TRUE(file.InsertVideoPropertiesChunk(c.x, c.y, c.interlaced));
        file.Close();
        const auto bytes = FileBytes(path);
        ASSERT_EQ(bytes.size(), original.size());
        EXPECT_EQ(Get32(bytes, 16), hdrlSize + 108);
        EXPECT_EQ(Get32(bytes, 92), strlSize + 108);
        const size_t vprp = 96 + strlSize;
        EXPECT_EQ(Text(bytes, vprp, 4), "vprp");
        EXPECT_EQ(Get32(bytes, vprp + 4), 100u);
        EXPECT_EQ(Get32(bytes, vprp + 16), 25u);      // refresh rate
        EXPECT_EQ(Get32(bytes, vprp + 20), 720u);
        EXPECT_EQ(Get32(bytes, vprp + 24), 576u);
        EXPECT_EQ(Get32(bytes, vprp + 28), c.aspect);
        // The field count is followed by two 32-byte records, at 44 and 76. Interlaced PAL fills
        // both, with 576 / 2 = 288 lines each, and the second one's last number is 288; a
        // progressive picture fills the first and leaves the second zero.
        EXPECT_EQ(Get32(bytes, vprp + 40), c.interlaced ? 2u : 1u);
        EXPECT_EQ(Get32(bytes, vprp + 44), c.interlaced ? 288u : 576u);
        EXPECT_EQ(Get32(bytes, vprp + 48), 720u);
        EXPECT_EQ(Get32(bytes, vprp + 44 + 28), 0u);
        EXPECT_EQ(Get32(bytes, vprp + 76), c.interlaced ? 288u : 0u);
        EXPECT_EQ(Get32(bytes, vprp + 76 + 28), c.interlaced ? 288u : 0u);
        // What lay between the stream list and the placeholder moved on by 108 bytes.
        EXPECT_TRUE(std::equal(original.begin() + vprp, original.begin() + Find(original, "INFOKoBu") - 8,
                               bytes.begin() + vprp + 108));
        EXPECT_EQ(FfprobeFrames(path), 3);
        CVideoFile check;
        ASSERT_NE(check.Open(path.c_str(), false), nullptr);
        EXPECT_TRUE(check.BuildFrameIndex());
        EXPECT_EQ(check.GetFrameCount(), 3);
    }

    const fs::path wrong = Avi(dir, "wrong.avi", {InfoPlaceholderChunk(160)});
    const auto original = FileBytes(wrong);
    CVideoFile file;
    ASSERT_NE(file.OpenForWriting(wrong.c_str()), nullptr);
    // The chunk takes a placeholder of 108 bytes; one of 160 is refused even though it is larger.
    EXPECT_FALSE(file.InsertVideoPropertiesChunk(4, 3, true));
    file.Close();
    EXPECT_TRUE(FileBytes(wrong) == original);
}

// The list the Premiere fix appends goes after every chunk's declared end: a file cut inside its
// last chunk gets none (it would sit in a frame's data) and keeps every byte; a file whose last
// chunk has an odd size and no pad byte gets the pad first.
TEST(VideoFileChunks, TheAppendedListNeverLandsInsideAChunk)
{
    const fs::path dir = ScratchDir("VideoFileChunksAppendPoint");
    struct Case {
        const char* name;
        std::function<void(std::vector<uint8_t>&)> damage;
        bool appended;
        size_t listAt;   // from the end of the damaged file
    } cases[] = {
        // The copy stopped 70000 bytes into the last frame's 144000: the chunk claims more.
        {"cut_inside_last_frame",
         [](std::vector<uint8_t>& b) { b.resize(Find(b, "idx1") - 144000 + 70000); }, false, 0},
        // The index is gone and the copy ends with the last whole frame: the first RIFF claims more.
        {"cut_after_last_frame", [](std::vector<uint8_t>& b) { b.resize(Find(b, "idx1")); }, false, 0},
        {"odd_last_chunk",
         [](std::vector<uint8_t>& b) {
             // Eleven bytes: an 8-byte header and 3 of data, with the pad byte left out. The RIFF
             // size grows by the same 11, so the chunk lies inside the first RIFF and its missing
             // pad is the only flaw.
             b.insert(b.end(), {'J', 'U', 'N', 'K', 3, 0, 0, 0, 'a', 'b', 'c'});
             const uint32_t riff = Get32(b, 4) + 11;
             std::memcpy(&b[4], &riff, 4);
         },
         true, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path path = Avi(dir, std::string(c.name) + ".avi", {});
        auto bytes = FileBytes(path);
        c.damage(bytes);
        WriteBytes(path, bytes);
        // The first 64 characters are the digest in hex; the file name that follows is cut off.
        const std::string hash = fixtures::RunProgram({"sha256sum", path.string()}).out.substr(0, 64);
        CVideoFile file;
        ASSERT_NE(file.Open(path.c_str(), true), nullptr);
        const HRESULT hr = file.RewriteTdatTimecode(1, 2, 3, 4, false);
        file.Close();
        const auto after = FileBytes(path);
        if (!c.appended) {
            EXPECT_EQ(hr, HRESULT_FROM_WIN32(ERROR_HANDLE_EOF));
            // The error state outlives Close, so it can still be asked for here.
            EXPECT_EQ(file.GetLastError(), VideoFileBadStructure);
            EXPECT_TRUE(after == bytes);
            EXPECT_EQ(fixtures::RunProgram({"sha256sum", path.string()}).out.substr(0, 64), hash) << "every frame, the cut one too, as it was";
            continue;
        }
        EXPECT_EQ(hr, S_OK);
        // One pad byte, then the 172-byte block. The pad brings the block to an even offset, where
        // a chunk walker looks for it after a chunk of odd size.
        ASSERT_EQ(after.size(), bytes.size() + c.listAt + 172);
        // The old bytes are all unchanged, the first RIFF's size field included: the new block
        // stands beside that RIFF, not inside it.
        EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), after.begin()));
        EXPECT_EQ(after[bytes.size()], 0);
        EXPECT_EQ(Text(after, bytes.size() + c.listAt, 4), "RIFF");
        EXPECT_EQ(Text(after, bytes.size() + c.listAt + 8, 4), "AVIX");
        ASSERT_NE(file.Open(path.c_str(), false), nullptr);
        EXPECT_STREQ(file.GetTdatTimecode(), "01:02:03:04");
        EXPECT_EQ(FfprobeFrames(path), 3);
    }
}
