// The AVI demultiplexer: loading and its reasons, the pins and their types, the index of either
// kind; then in graphs: every frame of every layout with its time and packs, seeking, dropped
// frames and the audio stream.

#include "DvSourceTestSupport.h"

#include "core/testsupport/UserMessageCheck.h"
#include "dv/AVIDemultiplexor.h"
#include "dv/DvMetaSample.h"

#include "win32/Kernel.h"

#include <algorithm>
#include <cstdint>
#include <fstream>

using namespace dvsrc;

namespace {

// The prefix keeps these folders apart from those of the graph tests, which use the same scratch
// area.
fs::path Dir(const std::string& name) { return fixtures::ScratchDir("avidemux-" + name); }

// A file written by the fixture writer (PAL, type 2, idx1 unless told).
fs::path Fixture(const fs::path& dir, const std::string& name, int frames = 3, DvContainer c = DvContainer::Avi2,
                 DvAviIndex index = DvAviIndex::Idx1, DvSystem system = DvSystem::Pal)
{
    return dvtest::Write(dir, name, system, dvtest::Recording(system, frames), dvtest::Options(c, index));
}

// Searches bytes, not chunks, so it returns the first place where the four characters occur, even
// inside other data. Adding 4 on the left of the comparison avoids an unsigned wrap for inputs
// shorter than four bytes. The callers use the result as an index without testing for npos, so the
// code they look for must be in the file.
size_t Find(const std::vector<uint8_t>& bytes, const char* fourcc, size_t from = 0)
{
    for (size_t i = from; i + 4 <= bytes.size(); ++i)
        if (std::memcmp(&bytes[i], fourcc, 4) == 0)
            return i;
    return std::string::npos;
}

// Each byte is widened before it is shifted; otherwise a top byte of 0x80 or more would be shifted
// into the sign bit of an int.
uint32_t Le32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
void Put32(uint8_t* p, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = uint8_t(v >> (8 * i));
}

// The raw pointer gives access to the class's own methods and is valid only as long as hold keeps
// the filter alive. The results start as a failure, so a default object can't pass for a loaded
// one.
struct Loaded {
    CComPtr<IBaseFilter> hold;
    AVIDemultiplexor* demux = nullptr;
    HRESULT hr = E_FAIL;
    int32_t reason = -1;
};
// Returns the result instead of asserting, so the same helper serves the tests that expect a
// failure.
Loaded Load(const fs::path& path)
{
    Loaded l;
    l.demux = new AVIDemultiplexor;
    // The reference is taken before Load runs and travels with the returned struct, so the filter
    // lives until the last copy of the struct is gone.
    l.hold = l.demux;
    l.hr = l.demux->Load(path.c_str(), &l.reason);
    return l;
}

// A missing pin gives a readable mismatch in the test output instead of a null dereference.
std::string PinName(CBasePin* pin) { return pin ? pin->Name() : "(none)"; }

} // namespace

// ---------------------------------------------------------------------------------------------
// Loading

struct ReasonCase {
    // Serves as folder name and as test name, so it has to be unique and may contain only
    // characters that GoogleTest accepts in a name.
    const char* name;
    // Makes the file (or leaves it missing) in the folder.
    fs::path (*make)(const fs::path& dir);
    int32_t reason;
    HRESULT hr;
};
// GoogleTest finds this by its signature and prints the name instead of the raw bytes of the
// struct.
void PrintTo(const ReasonCase& c, std::ostream* os) { *os << c.name; }

// The cases follow the file from the outside in: opening it, reading the header, its signature,
// the stream headers and finally the index. The lambdas capture nothing, so that they convert to
// the plain function pointer in the struct.
const ReasonCase kReasons[] = {
    {"Missing", [](const fs::path& dir) { return dir / "missing.avi"; }, AviCannotOpen,
     HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)},
    {"EndsInsideTheHeader",
     [](const fs::path& dir) {
         // The signature is right, but the file stops after these 12 bytes, so the reason must be
         // the early end and not the format.
         dvtest::WriteBytes(dir / "short.avi", {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'A', 'V', 'I', ' '});
         return dir / "short.avi";
     },
     AviEndsEarly, HRESULT_FROM_WIN32(ERROR_HANDLE_EOF)},
    {"NotRiff",
     [](const fs::path& dir) {
         // 400 bytes are enough for the signature to be judged; a much shorter text could fail as
         // a file that ends early.
         dvtest::WriteBytes(dir / "text.avi", std::vector<uint8_t>(400, 'x'));
         return dir / "text.avi";
     },
     AviNotRiffAvi, E_FAIL},
    {"RawDv",
     [](const fs::path& dir) { return Fixture(dir, "raw.dv", 2, DvContainer::Raw); }, AviNotRiffAvi, E_FAIL},
    {"AudioFirst",
     [](const fs::path& dir) {
         auto path = Fixture(dir, "audio-first.avi");
         auto bytes = dvtest::FileBytes(path);
         // Byte 108 is the type field of the first stream header: 12 bytes of RIFF header, 12 of
         // the 'hdrl' list, 64 of 'avih', 12 of the 'strl' list and 8 of the 'strh' chunk header.
         // The fixed position holds for files laid out as the fixture writer does it.
         std::memcpy(&bytes[108], "auds", 4);
         dvtest::WriteBytes(path, bytes);
         return path;
     },
     AviNotDvLayout, E_FAIL},
    {"OtherHandler",
     [](const fs::path& dir) {
         auto path = Fixture(dir, "handler.avi", 3, DvContainer::Avi1);
         auto bytes = dvtest::FileBytes(path);
         // The handler follows the four-byte stream type at 108. The type itself stays as written,
         // so only the handler can cause the refusal.
         std::memcpy(&bytes[112], "xvid", 4);
         dvtest::WriteBytes(path, bytes);
         return path;
     },
     AviNotDvLayout, E_FAIL},
    {"NoIndexNorChunks",
     [](const fs::path& dir) {
         auto path = Fixture(dir, "no-index.avi");
         auto bytes = dvtest::FileBytes(path);
         // Both names must go. With 'movi' still in place, the chunks could be found by walking
         // the list and the file would load with a rebuilt index. Replacing four bytes with four
         // keeps every size and offset in the file as it was.
         std::memcpy(&bytes[Find(bytes, "idx1")], "JUNK", 4);
         std::memcpy(&bytes[Find(bytes, "movi")], "JUNK", 4);
         dvtest::WriteBytes(path, bytes);
         return path;
     },
     AviNoIndex, E_FAIL},
};

class AVIDemultiplexorReason : public testing::TestWithParam<ReasonCase> {};

// Checks the reason and the HRESULT separately, since several reasons share E_FAIL and only the
// reason code tells them apart.
TEST_P(AVIDemultiplexorReason, GivesItsReasonAndAFailure)
{
    const auto path = GetParam().make(Dir(GetParam().name));
    Loaded l = Load(path);
    EXPECT_EQ(l.reason, GetParam().reason);
    EXPECT_EQ(l.hr, GetParam().hr);
    EXPECT_TRUE(FAILED(l.hr));
    // The graphs' text: the fixed words with the code, then what it means.
    const std::string text = AviLoadFailureText(l.reason);
    // Searching backwards from position 0 can match only at the very start, so this tests for a
    // prefix; the explanation after it may vary.
    EXPECT_EQ(text.rfind("Could not load AVI file (reason " + std::to_string(l.reason) + ")\r\n\r\n", 0), 0u) << text;
    EXPECT_EQ(testsupport::UserMessageFault(text), "");
}

INSTANTIATE_TEST_SUITE_P(Reasons, AVIDemultiplexorReason, testing::ValuesIn(kReasons),
                         [](const auto& info) { return std::string(info.param.name); });

// A type 1 file has a single interleaved stream, so there is no audio pin and "Meta" directly
// follows "Video".
TEST(AVIDemultiplexor, TypeOneHasVideoAndMeta)
{
    auto path = Fixture(Dir("type1"), "t1.avi", 3, DvContainer::Avi1);
    Loaded l = Load(path);
    ASSERT_EQ(l.hr, S_OK);
    EXPECT_EQ(l.demux->GetFileType(), 1);
    ASSERT_EQ(l.demux->GetPinCount(), 2);
    EXPECT_EQ(PinName(l.demux->GetPin(0)), "Video");
    EXPECT_EQ(PinName(l.demux->GetPin(1)), "Meta");
    EXPECT_EQ(l.demux->GetPin(2), nullptr);

    CMediaType video, meta;
    ASSERT_EQ(l.demux->GetPin(0)->GetMediaType(0, &video), S_OK);
    EXPECT_EQ(*video.Type(), MEDIATYPE_Interleaved);
    EXPECT_EQ(*video.Subtype(), MEDIASUBTYPE_dvsd);
    EXPECT_EQ(*video.FormatType(), FORMAT_DvInfo);
    EXPECT_FALSE(video.IsFixedSize());
    // Each pin offers one type, so position 1 is already past the end of the list.
    EXPECT_EQ(l.demux->GetPin(0)->GetMediaType(1, &video), VFW_S_NO_MORE_ITEMS);
    ASSERT_EQ(l.demux->GetPin(1)->GetMediaType(0, &meta), S_OK);
    EXPECT_EQ(*meta.Type(), MEDIATYPE_Stream);
    EXPECT_EQ(*meta.Subtype(), MEDIASUBTYPE_None);
    EXPECT_EQ(*meta.FormatType(), FORMAT_None);
    EXPECT_EQ(meta.FormatLength(), 0u);
    // One PAL frame in 100 ns units: 10000000 / 25.
    EXPECT_EQ(l.demux->GetFrameDuration(), 400000);
}

// With an audio stream the meta pin moves from index 1 to 2, so code that needs it can't rely on a
// fixed index.
TEST(AVIDemultiplexor, TypeTwoHasVideoAudioAndMeta)
{
    auto path = Fixture(Dir("type2"), "t2.avi", 3, DvContainer::Avi2, DvAviIndex::Idx1, DvSystem::Ntsc);
    Loaded l = Load(path);
    ASSERT_EQ(l.hr, S_OK);
    EXPECT_EQ(l.demux->GetFileType(), 2);
    ASSERT_EQ(l.demux->GetPinCount(), 3);
    EXPECT_EQ(PinName(l.demux->GetPin(0)), "Video");
    EXPECT_EQ(PinName(l.demux->GetPin(1)), "Audio");
    EXPECT_EQ(PinName(l.demux->GetPin(2)), "Meta");

    CMediaType video, audio;
    ASSERT_EQ(l.demux->GetPin(0)->GetMediaType(0, &video), S_OK);
    EXPECT_EQ(*video.Type(), MEDIATYPE_Video);
    EXPECT_EQ(*video.Subtype(), MEDIASUBTYPE_dvsd);
    ASSERT_EQ(*video.FormatType(), FORMAT_VideoInfo);
    auto* vih = reinterpret_cast<const VIDEOINFOHEADER*>(video.Format());
    // The offered format holds the frame time cut down to 333666, while GetFrameDuration below
    // rounds it up. The two differ by one unit, so neither should be compared with the other for
    // equality.
    EXPECT_EQ(vih->AvgTimePerFrame, 333666);
    // Compares the four characters as a little-endian number, the form in which the header stores
    // them.
    EXPECT_EQ(vih->bmiHeader.biCompression, Le32(reinterpret_cast<const uint8_t*>("dvsd")));
    ASSERT_EQ(l.demux->GetPin(1)->GetMediaType(0, &audio), S_OK);
    EXPECT_EQ(*audio.Subtype(), MEDIASUBTYPE_PCM);
    // 18 bytes is a WAVEFORMATEX with nothing after it.
    ASSERT_EQ(audio.FormatLength(), 18u);
    auto* wfx = reinterpret_cast<const WAVEFORMATEX*>(audio.Format());
    EXPECT_EQ(wfx->nSamplesPerSec, 48000u);
    EXPECT_EQ(audio.GetSampleSize(), wfx->nBlockAlign);
    // 29.97 frames per second: 333666.67 units, given as 333667.
    EXPECT_EQ(l.demux->GetFrameDuration(), 333667);
}

TEST(AVIDemultiplexor, AnyDvCompressionIsTypeTwoAndOffersDvsd)
{
    auto path = Fixture(Dir("cdvc"), "cdvc.avi");
    auto bytes = dvtest::FileBytes(path);
    // The stream format's data starts at 172: the stream header's data at 108, its 56 bytes and
    // the 8 bytes of the 'strf' chunk header. The compression field is 16 bytes into the
    // BITMAPINFOHEADER, at 188.
    std::memcpy(&bytes[172 + 16], "CDVC", 4);
    dvtest::WriteBytes(path, bytes);
    Loaded l = Load(path);
    ASSERT_EQ(l.hr, S_OK);
    EXPECT_EQ(l.demux->GetFileType(), 2);
    CMediaType video;
    l.demux->GetPin(0)->GetMediaType(0, &video);
    EXPECT_EQ(*video.Subtype(), MEDIASUBTYPE_dvsd);
}

TEST(AVIDemultiplexor, ATypeOneFormatWithoutAudioModeOffersModeZero)
{
    auto path = Fixture(Dir("nibble"), "nibble.avi", 3, DvContainer::Avi1);
    auto bytes = dvtest::FileBytes(path);
    // Sets only the low four bits of the second format byte. The offered type must have them as
    // zero with the upper four unchanged, so a stored 0xCF, for example, would be offered as 0xC0.
    bytes[172 + 1] |= 0x0F;
    dvtest::WriteBytes(path, bytes);
    Loaded l = Load(path);
    ASSERT_EQ(l.hr, S_OK);
    CMediaType video;
    l.demux->GetPin(0)->GetMediaType(0, &video);
    EXPECT_EQ(video.Format()[1] & 0x0F, 0);
    EXPECT_EQ(video.Format()[1] & 0xF0, bytes[173] & 0xF0);
}

// The same four frames are indexed in three ways: offsets relative to the list, offsets from the
// start of the file, and the latter moved by four bytes. One model serves all three, since the
// pictures are the same.
TEST(AVIDemultiplexor, Idx1OffsetsOfEveryBaseFindTheChunks)
{
    const auto dir = Dir("idx1");
    auto relative = Fixture(dir, "relative.avi", 4);
    auto options = dvtest::Options(DvContainer::Avi2);
    options.idx1Absolute = true;
    auto absolute = dvtest::Write(dir, "absolute.avi", DvSystem::Pal, dvtest::Recording(DvSystem::Pal, 4), options);
    // Offsets that point 4 bytes before the chunks are corrected.
    auto early = dir / "early.avi";
    auto bytes = dvtest::FileBytes(absolute);
    const size_t idx1 = Find(bytes, "idx1");
    // Entries are 16 bytes and begin after the 8-byte chunk header; the chunk's offset is at byte
    // 8 of each. The index is the last chunk here, so the loop runs to the end of the file.
    for (size_t e = idx1 + 8; e + 16 <= bytes.size(); e += 16)
        Put32(&bytes[e + 8], Le32(&bytes[e + 8]) - 4);
    dvtest::WriteBytes(early, bytes);

    const auto model = ReadModel(relative);
    for (const auto& path : {relative, absolute, early}) {
        Loaded l = Load(path);
        ASSERT_EQ(l.hr, S_OK) << path;
        const auto& video = l.demux->GetStreamIndex(0);
        ASSERT_EQ(video.map.size(), 4u);
        int n = 0;
        for (const auto& [time, entry] : video.map) {
            std::vector<BYTE> frame(144000);
            // Reading the data back shows that the offset is right; an index with the proper
            // number of entries could still point to the wrong bytes.
            ASSERT_EQ(l.demux->ReadChunk(entry.offset, 0, frame.data(), 144000), 144000u) << path;
            EXPECT_TRUE(SameBytes(frame, model.frames[size_t(n)])) << path << " frame " << n;
            EXPECT_EQ(time, n * 400000);
            ++n;
        }
    }
}

TEST(AVIDemultiplexor, OpenDmlIndexAcrossRiffExtensions)
{
    auto options = dvtest::Options(DvContainer::Avi2, DvAviIndex::OpenDml);
    // An NTSC frame has 120000 bytes, so six frames can't fit under this limit and the writer has
    // to continue in further RIFF chunks.
    options.riffLimit = 300000;
    // Without an idx1 the frames can be found only through the OpenDML index, so a fallback can't
    // hide a fault in reading it.
    options.odmlWithIdx1 = false;
    const auto dir = Dir("odml");
    auto path = dvtest::Write(dir, "avix.avi", DvSystem::Ntsc, dvtest::Recording(DvSystem::Ntsc, 6), options);
    Loaded l = Load(path);
    ASSERT_EQ(l.hr, S_OK);
    EXPECT_EQ(l.demux->GetStreamIndex(0).map.size(), 6u);
    EXPECT_EQ(l.demux->GetStreamIndex(1).map.size(), 6u);
    // Six NTSC frames last 2002000 units; six times the rounded 333667 would give 2002002.
    EXPECT_EQ(l.demux->GetDuration(), int64_t(6 * 10000000.0 * 1001 / 30000 + 0.5));
}

// A recording cut short (a capture that stopped, a copy that failed) loads with every whole chunk
// before the cut, found by walking the 'movi' lists; a file with its index is not walked.
TEST(AVIDemultiplexor, RecordingsCutShortLoadEveryWholeChunk)
{
    const auto dir = Dir("cut");
    struct Case {
        const char* name;
        DvContainer container;
        DvAviIndex index;
        // Zero leaves the writer's default limit. With 700000, the seven PAL frames of 144000
        // bytes before the cut don't fit in one RIFF chunk, so the walk has to go on into the next
        // one.
        uint64_t riffLimit;
    } cases[] = {{"type2-idx1", DvContainer::Avi2, DvAviIndex::Idx1, 0},
                 {"type1-idx1", DvContainer::Avi1, DvAviIndex::Idx1, 0},
                 {"type2-odml", DvContainer::Avi2, DvAviIndex::OpenDml, 0},
                 {"type2-avix", DvContainer::Avi2, DvAviIndex::OpenDml, 700000}};
    const auto frames = dvtest::Recording(DvSystem::Pal, 10);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto options = dvtest::Options(c.container, c.index);
        if (c.riffLimit)
            options.riffLimit = c.riffLimit;
        const auto whole = dvtest::Write(dir, std::string(c.name) + ".avi", DvSystem::Pal, frames, options);
        int64_t eighth = 0;
        {
            Loaded l = Load(whole);
            ASSERT_EQ(l.hr, S_OK);
            EXPECT_FALSE(l.demux->IsIndexRebuilt());
            // Taken from the intact file's index, seven steps from the beginning, because the cut
            // file no longer has one to ask.
            eighth = std::next(l.demux->GetStreamIndex(0).map.begin(), 7)->second.offset;
        }
        auto bytes = dvtest::FileBytes(whole);
        // Keeps 60000 of the eighth frame's 144000 bytes, so seven frames are whole.
        bytes.resize(size_t(eighth + 60000));
        const auto path = dir / (std::string(c.name) + "-cut.avi");
        dvtest::WriteBytes(path, bytes);

        Loaded l = Load(path);
        ASSERT_EQ(l.reason, AviLoaded);
        ASSERT_EQ(l.hr, S_OK);
        EXPECT_TRUE(l.demux->IsIndexRebuilt());
        const auto& video = l.demux->GetStreamIndex(0);
        ASSERT_EQ(video.map.size(), 7u);
        // The duration follows the chunks that were found, 7 * 400000 = 2800000, and not the ten
        // frames that the header was written for.
        EXPECT_EQ(l.demux->GetDuration(), 7 * 400000);
        int n = 0;
        for (const auto& [time, entry] : video.map) {
            std::vector<BYTE> frame(144000);
            ASSERT_EQ(l.demux->ReadChunk(entry.offset, 0, frame.data(), 144000), 144000u);
            EXPECT_TRUE(SameBytes(frame, frames[size_t(n)])) << "frame " << n;
            EXPECT_EQ(time, n * 400000);
            ++n;
        }
        if (c.container == DvContainer::Avi2) {
            // At least seven, because audio that belongs to the eighth frame may lie before the
            // cut.
            EXPECT_GE(l.demux->GetStreamIndex(1).map.size(), 7u);
        }

        // The same cut with a 4 GiB unwritten tail (sparse, no disk used): the walk ends at the
        // first header that is none, instead of stepping through the zeros.
        const auto sparse = dir / (std::string(c.name) + "-sparse.avi");
        dvtest::WriteBytes(sparse, bytes);
        // The size goes past 4 GiB, so it also needs more than 32 bits.
        fs::resize_file(sparse, (uint64_t(1) << 32) + 65536);
        Loaded s = Load(sparse);
        ASSERT_EQ(s.hr, S_OK);
        // The tail's zeros complete the eighth chunk: it lies inside the file now.
        EXPECT_EQ(s.demux->GetStreamIndex(0).map.size(), 8u);
        // Releases the filter before the file is removed, because Windows normally refuses to
        // delete a file that is still open.
        s = Loaded();
        fs::remove(sparse);
    }
}

// A legacy index whose size field reaches past it: the first entry that cannot name a chunk of the
// file ends it, whether zeros or entries pointing past the 'movi' list follow.
TEST(AVIDemultiplexor, ADamagedIndexSizeEndsAtTheFirstImpossibleEntry)
{
    const auto dir = Dir("damaged-idx1");
    for (const bool zeros : {true, false}) {
        SCOPED_TRACE(zeros ? "zeros" : "entries past the list");
        auto bytes = dvtest::FileBytes(Fixture(dir, "base.avi", 5));
        const size_t idx1 = Find(bytes, "idx1");
        // The claimed size reaches almost 4 GiB, far beyond the file, so the size field can't tell
        // where the index ends.
        Put32(&bytes[idx1 + 4], 0xFFFFFFF0u);
        for (int i = 0; i < 100; ++i) {
            uint8_t entry[16] = {'0', '0', 'd', 'c', 0x10, 0, 0, 0};
            // Every offset is at or beyond the original file size and grows by a million each
            // time, so none of these entries can name a chunk of the list.
            Put32(entry + 8, uint32_t(bytes.size()) + 1000000u * uint32_t(i));
            Put32(entry + 12, 144000);
            bytes.insert(bytes.end(), entry, entry + 16);
            if (zeros)
                std::fill(bytes.end() - 16, bytes.end(), 0);
        }
        const auto path = dir / "damaged.avi";
        dvtest::WriteBytes(path, bytes);
        Loaded l = Load(path);
        ASSERT_EQ(l.hr, S_OK);
        // The five good entries of each stream are enough: a wrong size field alone must not lead
        // to the walk through the chunks.
        EXPECT_FALSE(l.demux->IsIndexRebuilt());
        EXPECT_EQ(l.demux->GetStreamIndex(0).map.size(), 5u);
        EXPECT_EQ(l.demux->GetStreamIndex(1).map.size(), 5u);
    }
}

TEST(AVIDemultiplexor, AudioTimesCountTheFormatsBlockAlign)
{
    // The same audio bytes declared as mono: two bytes a sample frame, not four.
    auto path = Fixture(Dir("mono"), "mono.avi", 3);
    auto bytes = dvtest::FileBytes(path);
    // The inner search finds the audio stream's header first; searching from the start would
    // return the video stream's format.
    const size_t strf = Find(bytes, "strf", Find(bytes, "auds"));
    uint8_t* wfx = &bytes[strf + 8];
    wfx[2] = 1;                       // nChannels
    Put32(wfx + 8, 96000);            // nAvgBytesPerSec
    wfx[12] = 2;                      // nBlockAlign
    dvtest::WriteBytes(path, bytes);
    Loaded l = Load(path);
    ASSERT_EQ(l.hr, S_OK);
    const auto& audio = l.demux->GetStreamIndex(1);
    ASSERT_EQ(audio.map.size(), 3u);
    int64_t bytesBefore = 0;
    for (const auto& [time, entry] : audio.map) {
        // Times are computed from the bytes before the chunk, so rounding doesn't add up. With the
        // block align of 2, a chunk of 7680 bytes lasts 800000 units; at four bytes a sample frame
        // it would be 400000.
        EXPECT_EQ(time, int64_t(bytesBefore * 10000000.0 / (48000.0 * 2) + 0.5));
        bytesBefore += entry.size;
    }
    // The stream's duration is the end of its last chunk, computed in the same way from all the
    // bytes.
    EXPECT_EQ(audio.duration, int64_t(bytesBefore * 10000000.0 / (48000.0 * 2) + 0.5));
}

TEST(AVIDemultiplexor, ReadChunkTakesTheSmallerOfTheStoredSizeAndTheBuffer)
{
    auto path = Fixture(Dir("chunk"), "chunk.avi", 2);
    Loaded l = Load(path);
    ASSERT_EQ(l.hr, S_OK);
    const auto& first = l.demux->GetStreamIndex(0).map.begin()->second;
    std::vector<BYTE> buffer(200000);
    EXPECT_EQ(l.demux->ReadChunk(first.offset, 0, buffer.data(), 200000), 144000u);
    EXPECT_EQ(l.demux->ReadChunk(first.offset, 0, buffer.data(), 1000), 1000u);
    // The buffer size counts from the start of the chunk, skipped bytes included: 1000 - 100 =
    // 900. A skip as large as the buffer therefore leaves nothing to read, as the next call shows.
    EXPECT_EQ(l.demux->ReadChunk(first.offset, 100, buffer.data(), 1000), 900u);
    EXPECT_EQ(l.demux->ReadChunk(first.offset, 1000, buffer.data(), 1000), 0u);
    // The size field is in the four bytes before the data, so a chunk can't start at offset 2. The
    // result is zero bytes, not a failure code.
    EXPECT_EQ(l.demux->ReadChunk(2, 0, buffer.data(), 1000), 0u);
}

// The index's size lets a chunk come in one read; a header or file that disagrees with the index
// must still give exactly what the header alone gives.
constexpr int64_t kKeep = INT64_MIN;
// One kind of disagreement between index and file. The numbers are 64 bits wide so that a header
// value of 0xFFFFFFFF and a negative cut both fit, and kKeep stays distinct from either.
struct ChunkDamage {
    const char* name;
    int64_t header;  // written over the first chunk's size field; kKeep leaves it
    int64_t cutAt;   // where the file ends, from the first chunk's data; kKeep leaves it whole
    DWORD expected;
};
void PrintTo(const ChunkDamage& c, std::ostream* os) { *os << c.name; }

class AVIDemultiplexorChunk : public ::testing::TestWithParam<ChunkDamage> {};

// Loads an intact file, damages it, then reads the same chunk with and without the index's size.
// Both reads must return the same count and the same bytes.
TEST_P(AVIDemultiplexorChunk, TheIndexSizeChangesNothingTheHeaderSays)
{
    const ChunkDamage& c = GetParam();
    auto path = Fixture(Dir(std::string("damage-") + c.name), "chunk.avi", 2);
    Loaded l = Load(path);
    ASSERT_EQ(l.hr, S_OK);
    // The damage is done after loading, so the index still says 144000 while the header or the
    // file says something else.
    const AviIndexEntry first = l.demux->GetStreamIndex(0).map.begin()->second;
    ASSERT_EQ(first.size, 144000);
    if (c.header != kKeep) {
        std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
        uint8_t field[4];
        Put32(field, uint32_t(c.header));
        // The size field is directly before the chunk's data, hence 4 bytes back from the offset.
        f.seekp(first.offset - 4);
        f.write(reinterpret_cast<const char*>(field), 4);
    }
    if (c.cutAt != kKeep)
        fs::resize_file(path, uintmax_t(first.offset + c.cutAt));

    // The two buffers start with different fill values, so a byte that is counted as read but
    // never written shows up as a mismatch.
    std::vector<BYTE> alone(200000, 0xAA), indexed(200000, 0x55);
    const DWORD got = l.demux->ReadChunk(first.offset, 0, alone.data(), 200000);
    EXPECT_EQ(got, c.expected);
    EXPECT_EQ(l.demux->ReadChunk(first.offset, 0, indexed.data(), 200000, DWORD(first.size)), got);
    EXPECT_TRUE(std::equal(alone.begin(), alone.begin() + got, indexed.begin()));
    // The buffer limit still holds when the index size is larger than the buffer: at most 1000
    // bytes, or fewer if the header or the file gives fewer, such as 0 for HeaderZero.
    EXPECT_EQ(l.demux->ReadChunk(first.offset, 0, indexed.data(), 1000, DWORD(first.size)), std::min<DWORD>(got, 1000));
}

// The expected counts are for a buffer of 200000 bytes. HeaderLarger reads 6000 bytes beyond the
// real chunk, because the header decides; HeaderHuge is limited by the buffer. A cut at 5000
// leaves that many bytes of data, and a cut at -2 leaves half of the size field, so nothing can be
// read.
const ChunkDamage kChunkDamage[] = {
    {"Intact", kKeep, kKeep, 144000},
    {"HeaderSmaller", 1000, kKeep, 1000},
    {"HeaderLarger", 150000, kKeep, 150000},
    {"HeaderHuge", 0xFFFFFFFF, kKeep, 200000},
    {"HeaderZero", 0, kKeep, 0},
    {"FileCutInsideTheChunk", kKeep, 5000, 5000},
    {"FileCutInsideTheHeader", kKeep, -2, 0},
};
INSTANTIATE_TEST_SUITE_P(Damage, AVIDemultiplexorChunk, ::testing::ValuesIn(kChunkDamage),
                         [](const auto& info) { return std::string(info.param.name); });
