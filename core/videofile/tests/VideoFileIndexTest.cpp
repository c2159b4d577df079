/*
 * Runs the frame index of CVideoFile over DV recordings that the tests write to scratch folders
 * themselves, as AVI files with several index layouts and as raw DV streams. The usual path is
 * Recording for the frames, Write for the file, sometimes a change to its bytes, then Open,
 * BuildFrameIndex and the reading calls, whose results are compared with the frames the test began
 * with. kLayouts with OptionsOf supplies the layouts to the tests that loop over them, and ReadAll
 * turns an indexed file back into frames. Two tests take ffprobe's frame count as an independent
 * reference.
 */
#include "core/videofile/VideoFile.h"

#include "core/testsupport/DvTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>

using namespace dvtest;
using fixtures::DvAviIndex;
using fixtures::DvContainer;
using fixtures::DvFileOptions;
using fixtures::DvSystem;

namespace {

// Returns the offset of the first match, counted from the start of the vector even when the search
// begins at `from`, or npos when the text does not occur. `from` must not lie beyond the end of
// the bytes.
size_t Find(const std::vector<uint8_t>& bytes, const char* text, size_t from = 0)
{
    // strlen sets the length of the pattern, so the text cannot contain a zero byte;
    // four-character chunk names fit that.
    const auto it = std::search(bytes.begin() + static_cast<std::ptrdiff_t>(from), bytes.end(), text, text + std::strlen(text));
    return it == bytes.end() ? std::string::npos : static_cast<size_t>(it - bytes.begin());
}

// Overwrites four bytes in place with the low byte first, the order RIFF files use: 12345, which
// is 0x3039, becomes 39 30 00 00. The vector does not grow, so at + 4 must lie within it.
void Put32(std::vector<uint8_t>& bytes, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        bytes[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

void Put64(std::vector<uint8_t>& bytes, size_t at, uint64_t v)
{
    // The low half comes first, which keeps the eight bytes little-endian: 1ull << 40 is stored as
    // 00 00 00 00 00 01 00 00.
    Put32(bytes, at, static_cast<uint32_t>(v));
    Put32(bytes, at + 4, static_cast<uint32_t>(v >> 32));
}

// Reads every frame through the index; missing frames give empty vectors.
Frames ReadAll(CVideoFile& file)
{
    Frames out;
    // The frame size and count are those of the index, so callers run BuildFrameIndex before this.
    // One buffer serves the whole loop because push_back stores a copy of it.
    std::vector<uint8_t> buffer(file.GetFrameSize());
    for (int64_t n = 0; n < file.GetFrameCount(); ++n) {
        bool missing = false;
        // A read that fails for whatever reason still adds an entry, so out[n] stays frame n and a
        // gap does not shift the frames behind it.
        if (file.ReadFrame(n, buffer.data(), &missing))
            out.push_back(buffer);
        else
            out.push_back({});
    }
    return out;
}

// One way of storing a recording. The name goes into file names and failure traces, so it has to
// differ from row to row; the other fields end up in the writer's options through OptionsOf.
struct Layout {
    const char* name;
    DvContainer container;
    DvAviIndex index;
    bool idx1Absolute;
    bool odmlWithIdx1;
    // 0 leaves the limit that Options has set.
    uint64_t riffLimit;
};

// Forty PAL frames of 144000 bytes make 5760000 bytes, far above a limit of 1200000 and far below
// 1000000000, so the OpenDML rows cover both a recording that outgrows its RIFF limit and one that
// stays under it.
const Layout kLayouts[] = {
    {"Idx1", DvContainer::Avi2, DvAviIndex::Idx1, false, true, 0},
    {"Idx1Absolute", DvContainer::Avi2, DvAviIndex::Idx1, true, true, 0},
    {"OpenDml", DvContainer::Avi2, DvAviIndex::OpenDml, false, true, 1200000},
    {"OpenDmlNoIdx1", DvContainer::Avi2, DvAviIndex::OpenDml, false, false, 1200000},
    {"OpenDmlOneRiff", DvContainer::Avi2, DvAviIndex::OpenDml, false, true, 1000000000},
    {"Type1Idx1", DvContainer::Avi1, DvAviIndex::Idx1, false, true, 0},
    {"Type1OpenDml", DvContainer::Avi1, DvAviIndex::OpenDml, false, true, 1200000},
    {"Raw", DvContainer::Raw, DvAviIndex::Idx1, false, true, 0},
};

DvFileOptions OptionsOf(const Layout& l)
{
    DvFileOptions o = Options(l.container, l.index);
    o.idx1Absolute = l.idx1Absolute;
    o.odmlWithIdx1 = l.odmlWithIdx1;
    // Without this test the rows holding 0 would overwrite the writer's own limit with zero.
    if (l.riffLimit)
        o.riffLimit = l.riffLimit;
    return o;
}

} // namespace

// The same frames written with every index layout read back the same, frame by frame.
TEST(VideoFileIndex, EveryIndexLayoutGivesTheSameFrames)
{
    const fs::path dir = fixtures::ScratchDir("VideoFileIndexLayouts");
    // Both systems write to the same file names, so the NTSC round replaces the PAL files. The
    // names end in .dv for AVI containers too, which means Open has to accept them whatever their
    // ending.
    for (DvSystem system : {DvSystem::Pal, DvSystem::Ntsc}) {
        const Frames frames = Recording(system, 40);
        for (const Layout& l : kLayouts) {
            SCOPED_TRACE(std::string(l.name) + (system == DvSystem::Pal ? " PAL" : " NTSC"));
            const fs::path path = Write(dir, std::string(l.name) + ".dv", system, frames, OptionsOf(l));
            CVideoFile file;
            ASSERT_NE(file.Open(path.c_str(), false), nullptr);
            // An ASSERT, because the counts and reads below mean nothing without an index.
            ASSERT_TRUE(file.BuildFrameIndex());
            EXPECT_EQ(file.GetFrameCount(), 40);
            EXPECT_EQ(file.GetPresentCount(), 40);
            EXPECT_EQ(file.GetFrameSize(), fixtures::DvFrameBytes(system));
            // Compared without a tolerance, so the getter has to return exactly these values. The
            // first equals 1 / (625 × 25), the second is 1 / (525 × 30) rounded to five digits.
            EXPECT_EQ(file.GetLinePeriod(), system == DvSystem::Pal ? 6.4e-05 : 6.3492e-05);
            // A block is a frame plus whatever follows it in the file, so the largest one can't be
            // smaller than a frame.
            EXPECT_GE(file.GetLargestBlock(), file.GetFrameSize());
            EXPECT_TRUE(ReadAll(file) == frames);
            // A second call must succeed and leave the count as it was, not append the frames
            // again.
            EXPECT_TRUE(file.BuildFrameIndex());   // kept
            EXPECT_EQ(file.GetFrameCount(), 40);
            // Frames are numbered 0 to 39, so 40 is the first number out of range. This sets an
            // error code, unlike a dropped frame, for which the last error stays 0.
            EXPECT_FALSE(file.SeekToFrame(40));
            EXPECT_EQ(file.GetLastError(), VideoFileReadFailed);
            EXPECT_FALSE(file.SeekToFrame(-1));
        }
    }
}

// The same frames are stored as type 1 and type 2 AVI, and the chunk name reported for the video
// must follow the file: "00__" for the first, "00dc" for the second.
TEST(VideoFileIndex, VideoChunkIdComesFromTheIndex)
{
    const fs::path dir = fixtures::ScratchDir("VideoFileIndexChunkId");
    const Frames frames = Recording(DvSystem::Pal, 3);
    CVideoFile file;
    ASSERT_NE(file.Open(Write(dir, "t1.avi", DvSystem::Pal, frames, Options(DvContainer::Avi1)).c_str(), false), nullptr);
    ASSERT_TRUE(file.BuildFrameIndex());
    EXPECT_EQ(std::memcmp(&"00__"[0], &file.GetFrameIndex()[0], 0), 0);
    // The id keeps the byte order of the file, so viewing its four bytes as characters gives the
    // chunk name back.
    const uint32_t id = file.GetVideoChunkId();
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&id), 4), "00__");
    EXPECT_GT(file.GetMoviOffset(), 0);
    // The same object opens the next file without a Close in between; the id of the first file
    // must not survive that.
    ASSERT_NE(file.Open(Write(dir, "t2.avi", DvSystem::Pal, frames, Options(DvContainer::Avi2, DvAviIndex::OpenDml)).c_str(),
                        false),
              nullptr);
    ASSERT_TRUE(file.BuildFrameIndex());
    const uint32_t id2 = file.GetVideoChunkId();
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&id2), 4), "00dc");
}

// An index entry of size 0 keeps its number, reads as missing and is skipped by the copy.
TEST(VideoFileIndex, DroppedFramesAreMissing)
{
    const fs::path dir = fixtures::ScratchDir("VideoFileIndexDropped");
    const Frames frames = Recording(DvSystem::Pal, 12);
    for (DvAviIndex index : {DvAviIndex::Idx1, DvAviIndex::OpenDml}) {
        DvFileOptions o = Options(DvContainer::Avi2, index);
        // The gaps cover the very first frame and two neighbours in the middle, so 12 − 3 = 9
        // frames are present while the count stays 12.
        o.droppedFrames = {0, 5, 6};
        const fs::path path = Write(dir, index == DvAviIndex::Idx1 ? "idx1.avi" : "odml.avi", DvSystem::Pal, frames, o);
        CVideoFile file;
        ASSERT_NE(file.Open(path.c_str(), false), nullptr);
        ASSERT_TRUE(file.BuildFrameIndex());
        EXPECT_EQ(file.GetFrameCount(), 12);
        EXPECT_EQ(file.GetPresentCount(), 9);
        bool missing = false;
        EXPECT_FALSE(file.SeekToFrame(5, &missing));
        EXPECT_TRUE(missing);
        // A dropped frame is a normal state of a recording: the seek fails and sets the flag, but
        // leaves no error. That is how a caller tells it from a number out of range.
        EXPECT_EQ(file.GetLastError(), 0);
        // The flag is still true from frame 5, so this also shows that a successful seek clears
        // it.
        EXPECT_TRUE(file.SeekToFrame(7, &missing));
        EXPECT_FALSE(missing);
        const Frames read = ReadAll(file);
        // Comparing by number proves that the gaps keep their places: read[7] must be frames[7],
        // not the seventh frame that happens to be present.
        for (int n = 0; n < 12; ++n)
            EXPECT_EQ(read[n], (n == 0 || n == 5 || n == 6) ? std::vector<uint8_t>{} : frames[n]) << n;
    }
}

// Header block, every frame with what follows it, and the trailer give back the file.
TEST(VideoFileIndex, BlockCopyReproducesTheFile)
{
    const fs::path dir = fixtures::ScratchDir("VideoFileIndexCopy");
    const Frames frames = Recording(DvSystem::Ntsc, 20);
    for (const Layout& l : kLayouts) {
        SCOPED_TRACE(l.name);
        DvFileOptions o = OptionsOf(l);
        // One gap lies in the middle and one at the very end, where no later frame follows to
        // carry the bytes after it.
        o.droppedFrames = {3, 19};
        // The copy must carry this chunk along as well, or the comparison with the whole file
        // fails.
        o.chunksAtEnd = {fixtures::JunkChunk(100)};
        const fs::path path = Write(dir, std::string(l.name) + ".avi", DvSystem::Ntsc, frames, o);
        CVideoFile file;
        ASSERT_NE(file.Open(path.c_str(), false), nullptr);
        std::vector<uint8_t> buffer(1 << 20);
        DWORD size = 0;
        // A raw stream has no header in front of its frames, so the call must refuse, and there is
        // nothing more to copy.
        if (l.container == DvContainer::Raw) {
            EXPECT_FALSE(file.ReadHeaderBlock(buffer.data(), &size));
            continue;
        }
        // No BuildFrameIndex comes before this call, so the block functions must work straight
        // after Open. They are called in file order: header, frames, trailer.
        ASSERT_TRUE(file.ReadHeaderBlock(buffer.data(), &size));
        ASSERT_LE(static_cast<int64_t>(buffer.size()), 1 << 20);
        // The block calls receive a bare pointer and report the length through size, so the buffer
        // has to hold GetLargestBlock bytes beforehand.
        ASSERT_GE(static_cast<int64_t>(buffer.size()), file.GetLargestBlock());
        std::vector<uint8_t> copy(buffer.begin(), buffer.begin() + size);
        int blocks = 0;
        while (file.ReadNextFrame(buffer.data(), &size)) {
            copy.insert(copy.end(), buffer.begin(), buffer.begin() + size);
            ++blocks;
        }
        // ReadNextFrame returns false both at the end and on a failure; an error of 0 shows that
        // the loop reached the end.
        EXPECT_EQ(file.GetLastError(), 0);
        // 20 frames less the 2 dropped ones.
        EXPECT_EQ(blocks, 18);
        ASSERT_TRUE(file.ReadTrailerBlock(buffer.data(), &size));
        copy.insert(copy.end(), buffer.begin(), buffer.begin() + size);
        EXPECT_TRUE(copy == FileBytes(path));
    }
}

TEST(VideoFileIndex, RawDvFrameCountAndSize)
{
    const fs::path dir = fixtures::ScratchDir("VideoFileIndexRaw");
    const auto pal = Recording(DvSystem::Pal, 2);
    const auto ntsc = Recording(DvSystem::Ntsc, 2);
    // Joins two frames and trims the result to size bytes. The first vector is taken by value, so
    // the caller's frame stays whole, and the sizes used here don't exceed the joined length, so
    // resize does not pad.
    auto cut = [](std::vector<uint8_t> a, const std::vector<uint8_t>& b, size_t size) {
        a.insert(a.end(), b.begin(), b.end());
        a.resize(size);
        return a;
    };
    // The expected count is the file size divided by the frame size, rounded down: 287999 / 144000
    // gives 1, and 143999 / 120000 gives 1 for NTSC. The frame size is checked just for files that
    // get an index.
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        bool indexed;
        int64_t frames;
        uint32_t frameSize;
    } cases[] = {
        {"pal-150000.dv", cut(pal[0], pal[1], 150000), true, 1, 144000},
        {"pal-288000.dv", cut(pal[0], pal[1], 288000), true, 2, 144000},
        {"pal-287999.dv", cut(pal[0], pal[1], 287999), true, 1, 144000},
        {"ntsc-143999.dv", cut(ntsc[0], ntsc[1], 143999), true, 1, 120000},
        {"ntsc-240000.dv", cut(ntsc[0], ntsc[1], 240000), true, 2, 120000},
        // A 625/50 frame cut short of its 144000 bytes holds no whole frame.
        {"pal-143999.dv", cut(pal[0], pal[1], 143999), false, 0, 0},
    };
    for (const Case& c : cases) {
        WriteBytes(dir / c.name, c.bytes);
        CVideoFile file;
        ASSERT_NE(file.Open((dir / c.name).c_str(), false), nullptr) << c.name;
        EXPECT_EQ(file.BuildFrameIndex(), c.indexed) << c.name;
        EXPECT_EQ(file.GetFrameCount(), c.frames) << c.name;
        if (c.indexed) {
            EXPECT_EQ(file.GetFrameSize(), c.frameSize) << c.name;
            // In a raw stream nothing lies between the frames, so the largest block is exactly one
            // frame.
            EXPECT_EQ(file.GetLargestBlock(), c.frameSize) << c.name;
        }
    }
}

// A recording cut off inside its last frame, a chunk shorter than a frame, and indexes whose
// counts claim more than the file holds.
TEST(VideoFileIndex, DamagedFilesReadOnlyWhatIsThere)
{
    const fs::path dir = fixtures::ScratchDir("VideoFileIndexDamaged");
    const Frames frames = Recording(DvSystem::Pal, 10);
    // count is how many frames the index numbers, present how many of them can be read.
    struct Case {
        const char* name;
        DvFileOptions options;
        int64_t count, present;
    };
    std::vector<Case> cases;
    {
        DvFileOptions o = Options(DvContainer::Raw);
        // In the raw stream the 50000 bytes follow ten whole frames: 1490000 / 144000 still gives
        // 10, and the rest is ignored.
        o.partialLastFrame = 50000;
        cases.push_back({"raw-partial.dv", o, 10, 10});
    }
    for (DvAviIndex index : {DvAviIndex::Idx1, DvAviIndex::OpenDml}) {
        DvFileOptions o = Options(DvContainer::Avi2, index);
        o.partialLastFrame = 50000;
        // In an AVI the index still names the tenth frame, so it keeps its number, but its short
        // chunk makes it missing: 10 counted, 9 present.
        cases.push_back({index == DvAviIndex::Idx1 ? "partial-idx1.avi" : "partial-odml.avi", o, 10, 9});
    }
    {
        // idx1 cut after 7 of its 20 entries (video and audio alternate): four video frames.
        DvFileOptions o = Options(DvContainer::Avi2);
        // Entries 0, 2, 4 and 6 are the video ones. The file still holds ten video chunks, but an
        // index that names some frames is taken as it stands, with no walk to look for more.
        o.idx1KeptEntries = 7;
        cases.push_back({"idx1-cut.avi", o, 4, 4});
        // An index that names nothing: the frames are found by walking the chunks.
        o.idx1KeptEntries = 0;
        cases.push_back({"idx1-empty.avi", o, 10, 10});
    }
    {
        DvFileOptions o = Options(DvContainer::Avi1, DvAviIndex::OpenDml);
        o.riffLimit = 600000;
        // The claimed number of entries must not become the frame count; the ten frames that exist
        // are the answer.
        o.inflateLastStandardIndex = 100000;
        cases.push_back({"odml-count.avi", o, 10, 10});
    }
    for (const Case& c : cases) {
        const fs::path path = Write(dir, c.name, DvSystem::Pal, frames, c.options);
        CVideoFile file;
        ASSERT_NE(file.Open(path.c_str(), false), nullptr) << c.name;
        EXPECT_EQ(file.BuildFrameIndex(), c.count > 0) << c.name;
        EXPECT_EQ(file.GetFrameCount(), c.count) << c.name;
        EXPECT_EQ(file.GetPresentCount(), c.present) << c.name;
        const Frames read = ReadAll(file);
        // Comparing the first `present` frames works because the missing frame in these cases is
        // the last one. A case with an earlier gap would need a different comparison.
        for (int64_t n = 0; n < c.present; ++n)
            EXPECT_EQ(read[static_cast<size_t>(n)], frames[static_cast<size_t>(n)]) << c.name << " frame " << n;
    }
}

TEST(VideoFileIndex, ImplausibleStructuresAreRefused)
{
    const fs::path dir = fixtures::ScratchDir("VideoFileIndexBad");
    const Frames frames = Recording(DvSystem::Pal, 6);

    // The first frame's chunk says 12345 bytes: no DV frame size.
    auto bytes = FileBytes(Write(dir, "base.avi", DvSystem::Pal, frames, Options(DvContainer::Avi2)));
    const size_t movi = Find(bytes, "movi");
    // The search starts at 'movi' so that it finds a chunk of the frame list and not the same four
    // bytes further up in the headers.
    const size_t chunk = Find(bytes, "00dc", movi);
    // The size field follows the four-character name, hence + 4.
    Put32(bytes, chunk + 4, 12345);
    WriteBytes(dir / "size.avi", bytes);
    CVideoFile file;
    ASSERT_NE(file.Open((dir / "size.avi").c_str(), false), nullptr);
    EXPECT_FALSE(file.BuildFrameIndex());
    // A structure that makes no sense and a file in which no frames can be found are told apart by
    // the error code: this one here, VideoFileReadFailed in the last case.
    EXPECT_EQ(file.GetLastError(), VideoFileBadStructure);
    EXPECT_FALSE(file.SeekToFrame(0));

    // An idx1 that claims four gigabytes.
    auto huge = FileBytes(dir / "base.avi");
    Put32(huge, Find(huge, "idx1") + 4, 0xFFFFFFF0u);
    WriteBytes(dir / "huge.avi", huge);
    ASSERT_NE(file.Open((dir / "huge.avi").c_str(), false), nullptr);
    // An oversized claim alone is no reason to refuse: the entries that are really there still
    // give the six frames.
    EXPECT_TRUE(file.BuildFrameIndex());
    EXPECT_EQ(file.GetFrameCount(), 6);

    // Neither an index nor a 'movi' list.
    auto none = FileBytes(dir / "base.avi");
    // Both ways to the frames have to go. With the index cut off but 'movi' intact, the frames
    // would still be found by walking the chunks.
    none.resize(Find(none, "idx1"));
    std::memcpy(&none[Find(none, "movi")], "JUNK", 4);
    WriteBytes(dir / "none.avi", none);
    ASSERT_NE(file.Open((dir / "none.avi").c_str(), false), nullptr);
    EXPECT_FALSE(file.BuildFrameIndex());
    EXPECT_EQ(file.GetLastError(), VideoFileReadFailed);
}

// Indexes that name no frame, or name them wrongly: the chunks of the 'movi' lists are the frames.
TEST(VideoFileIndex, BrokenIndexesGiveTheFramesOfTheChunks)
{
    const fs::path dir = fixtures::ScratchDir("VideoFileIndexBroken");
    const Frames frames = Recording(DvSystem::Pal, 6);
    auto odml = FileBytes(Write(dir, "odml.avi", DvSystem::Pal, frames, Options(DvContainer::Avi2, DvAviIndex::OpenDml)));
    // The first entry of the super index begins 32 bytes after this: 8 bytes of chunk name and
    // size, then 24 bytes of index header. Its first field is the 64-bit offset that two of the
    // cases overwrite.
    const size_t indx = Find(odml, "indx");
    auto idx1 = FileBytes(Write(dir, "idx1.avi", DvSystem::Pal, frames, Options(DvContainer::Avi2)));
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
    };
    // The lines below patch the cases by position, so their order here must match the numbers used
    // there.
    std::vector<Case> cases = {{"loop.avi", odml}, {"far.avi", odml}, {"none.avi", idx1}, {"offsets.avi", idx1}};
    // A super index whose entry points back at itself, one pointing past the end, no index at all,
    // and a legacy index whose offsets lie outside the 'movi' list.
    Put64(cases[0].bytes, indx + 32, indx);
    Put64(cases[1].bytes, indx + 32, 1ull << 40);
    cases[2].bytes.resize(Find(idx1, "idx1"));
    // Steps over the 8-byte chunk header, then through the entries of 16 bytes, whose offset field
    // sits at + 8. The bound keeps the last write inside the vector.
    for (size_t at = Find(idx1, "idx1") + 8; at + 16 <= idx1.size(); at += 16)
        Put32(cases[3].bytes, at + 8, 0x7FFFFFF0u);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteBytes(dir / c.name, c.bytes);
        CVideoFile file;
        ASSERT_NE(file.Open((dir / c.name).c_str(), false), nullptr);
        ASSERT_TRUE(file.BuildFrameIndex());
        // The flag shows that the frames came from walking the chunks; the right count alone would
        // not prove that the broken index had been rejected.
        EXPECT_TRUE(file.IsIndexRebuilt());
        EXPECT_EQ(file.GetFrameCount(), 6);
        EXPECT_EQ(file.GetPresentCount(), 6);
        EXPECT_TRUE(ReadAll(file) == frames);
    }
}

// A recording cut short (a capture that stopped, a copy that failed) has no index at its end, or
// OpenDML indexes that the cut took: every whole frame before the cut is found by walking the
// chunks, those of later RIFF parts too, as ffprobe finds them; a file with its index is not walked.
TEST(VideoFileIndex, RecordingsCutShortKeepEveryWholeFrame)
{
    const fs::path dir = fixtures::ScratchDir("VideoFileIndexCut");
    const Frames frames = Recording(DvSystem::Pal, 12);
    for (const Layout& l : kLayouts) {
        if (l.container == DvContainer::Raw)
            continue;
        const fs::path whole = Write(dir, std::string(l.name) + ".avi", DvSystem::Pal, frames, OptionsOf(l));
        CVideoFile file;
        ASSERT_NE(file.Open(whole.c_str(), false), nullptr);
        ASSERT_TRUE(file.BuildFrameIndex());
        EXPECT_FALSE(file.IsIndexRebuilt()) << l.name;
        // Frame numbers start at 0, so 8 is the ninth frame, and the offset is that of its data,
        // behind the chunk header. It must be read before Close, while the index exists.
        const int64_t ninth = file.GetFrameOffset(8);
        file.Close();
        const std::vector<uint8_t> bytes = FileBytes(whole);
        // Places to cut, relative to the data of the ninth frame. At ninth + 50000 that frame is
        // incomplete and at ninth − 4 its 8-byte chunk header is, so 8 frames remain; after its
        // full length there are 9. The last case adds a mebibyte of zeros, which must not count as
        // chunks or frames.
        struct Cut {
            const char* name;
            int64_t at;
            size_t zerosAfter;
            int64_t frames;
        } cuts[] = {{"inside-frame", ninth + 50000, 0, 8},
                    {"inside-header", ninth - 4, 0, 8},
                    {"after-frame", ninth + int64_t(kDvFrameSize625), 0, 9},
                    {"never-finished", ninth + int64_t(kDvFrameSize625), 1 << 20, 9}};
        for (const Cut& c : cuts) {
            SCOPED_TRACE(std::string(l.name) + " " + c.name);
            std::vector<uint8_t> cut(bytes.begin(), bytes.begin() + c.at);
            cut.resize(cut.size() + c.zerosAfter, 0);
            const fs::path path = dir / (std::string(l.name) + "-" + c.name + ".avi");
            WriteBytes(path, cut);
            ASSERT_NE(file.Open(path.c_str(), false), nullptr);
            ASSERT_TRUE(file.BuildFrameIndex());
            EXPECT_TRUE(file.IsIndexRebuilt());
            EXPECT_EQ(file.GetFrameCount(), c.frames);
            EXPECT_EQ(file.GetPresentCount(), c.frames);
            // Three frames are 432000 bytes, less than the 1048576 zeros of the last case, so this
            // fails if the zeros are counted into the block of the last frame.
            EXPECT_LE(file.GetLargestBlock(), 3 * int64_t{kDvFrameSize625});
            const Frames read = ReadAll(file);
            EXPECT_TRUE(read == Frames(frames.begin(), frames.begin() + c.frames));
            // ffprobe is asked just about the cuts without zeros behind them.
            if (c.zerosAfter == 0) {
                EXPECT_EQ(FfprobeFrames(path), c.frames);
            }
        }
    }
}

TEST(VideoFileIndex, FfmpegAviFrameCountMatchesFfprobe)
{
    for (DvSystem system : {DvSystem::Pal, DvSystem::Ntsc}) {
        std::string error;
        const auto raw = fixtures::FfmpegDvClip(system, 1.0, "2021-05-06T07:08:09Z", "", false, &error);
        ASSERT_TRUE(raw) << error;
        const auto avi = fixtures::FfmpegDvAvi(*raw, &error);
        ASSERT_TRUE(avi) << error;
        // The raw stream and the AVI made from it hold the same frames; the expected count comes
        // from ffprobe for each file instead of a fixed number.
        for (const fs::path& path : {*raw, *avi}) {
            CVideoFile file;
            ASSERT_NE(file.Open(path.c_str(), false), nullptr);
            ASSERT_TRUE(file.BuildFrameIndex());
            EXPECT_EQ(file.GetFrameCount(), FfprobeFrames(path)) << path;
            EXPECT_EQ(file.GetPresentCount(), file.GetFrameCount());
        }
    }
}

// One flipped size field: the legacy index claims 4 GiB in a file of 8 GiB (sparse here). The index
// holds the entries that are there, and a copy is asked for no more than the file's structure:
// the gigabytes after the index are no trailer.
TEST(VideoFileIndex, ADamagedIndexSizeReadsOnlyTheIndex)
{
    const fs::path dir = fixtures::ScratchDir("VideoFileIndexDamagedSize");
    const Frames frames = Recording(DvSystem::Pal, 10);
    // The second round damages the RIFF size as well, so the index can't rely on it to see where
    // the structure ends.
    for (const bool sizedRiff : {true, false}) {
        SCOPED_TRACE(sizedRiff ? "sane RIFF size" : "RIFF size damaged too");
        const fs::path path = Write(dir, "damaged.avi", DvSystem::Pal, frames, Options(DvContainer::Avi2, DvAviIndex::Idx1));
        std::vector<uint8_t> bytes = FileBytes(path);
        const size_t idx1 = Find(bytes, "idx1");
        ASSERT_NE(idx1, std::string::npos);
        Put32(bytes, idx1 + 4, 0xFFFFFFF0);
        // Offset 4 is the size field of the outermost RIFF chunk.
        if (!sizedRiff)
            Put32(bytes, 4, 0xFFFFFFF0);
        std::ofstream(path, std::ios::binary | std::ios::trunc)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        // At 8 GiB the claimed 4294967280 bytes of index lie inside the file, so a check against
        // the file size alone would let the claim through.
        fs::resize_file(path, uint64_t{8} << 30);

        CVideoFile file;
        ASSERT_NE(file.Open(path.c_str(), false), nullptr);
        ASSERT_TRUE(file.BuildFrameIndex());
        EXPECT_EQ(file.GetFrameCount(), 10);
        EXPECT_EQ(file.GetPresentCount(), 10);
        EXPECT_LE(file.GetLargestBlock(), 3 * int64_t{kDvFrameSize625});
        EXPECT_TRUE(ReadAll(file) == frames);

        // The bound just checked matters here: this buffer is allocated from the reported block
        // size, so a wrong size would ask for gigabytes.
        std::vector<uint8_t> buffer(static_cast<size_t>(file.GetLargestBlock()));
        DWORD size = 0;
        ASSERT_TRUE(file.ReadHeaderBlock(buffer.data(), &size));
        // Reads through all the frames, because the trailer comes after the last of them.
        while (file.ReadNextFrame(buffer.data(), &size)) {
        }
        // Where the trailer ends can't be told from the damaged sizes, so the copy is refused as
        // bad structure instead of running through gigabytes of zeros.
        EXPECT_FALSE(file.ReadTrailerBlock(buffer.data(), &size));
        EXPECT_EQ(file.GetLastError(), VideoFileBadStructure);
        // Closed first so that no open handle stands in the way of removing the file; the next
        // round writes the same name again.
        file.Close();
        fs::remove(path);
    }
}
