/*
 * Runs CDVModifyJob over small generated DV recordings and checks the result byte by byte, pack by
 * pack and through outside tools. Most tests build a file, set change fields on a job, run it
 * through RunJob into a new file or in place, then read the result back with CVideoFile. The later
 * ones break the run instead, by truncation, a size limit, a killed child, a read-only mode or a
 * stop request, and check what is left on disk. The job settings must be in place before the input
 * is opened and the job started.
 */
#include "dv/DVModifyJob.h"
#include "core/base/ReplacementFile.h"
#include "core/camera/DvItemTexts.h"
#include "dv/DvPackRewrite.h"
#include "dv/tests/DvBurnInTestSupport.h"

#include "core/testsupport/DvTestSupport.h"
#include "core/text/TimeCode.h"
#include "core/videofile/VideoFile.h"
#include "dshow/testsupport/DvTestFiles.h"
#include "tests/fixtures/DvFileWriter.h"
#include "tests/fixtures/DvFrameWriter.h"
#include "tests/fixtures/Tools.h"
#include "tests/fixtures/WaitingChild.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <filesystem>
#include <functional>
#include <set>

#include <csignal>
#include <sys/resource.h>

namespace {

using burnin::FileSizeLimit;
using burnin::TempDir;

namespace fs = std::filesystem;
using fixtures::DvSystem;


// A recording of count frames with a "Tdat" list at the end.
fs::path MakeRecording(const fs::path& dir, DvSystem system, fixtures::DvContainer container, int count,
                       bool drop, bool wide = false)
{
    // The frames carry values that the cases build on: timecode from 10:00:00:00, recorded at
    // 2004-12-31 23:30:00, half an hour before the year changes. The file is named pal.avi or
    // ntsc.avi after its system, and tests that list the directory compare with that name.
    dvtest::Frames frames;
    for (int n = 0; n < count; ++n) {
        fixtures::DvFrameDesc desc = fixtures::RecordingFrame(system, n, {10, 0, 0, 0, drop}, 2004, 12, 31, 23, 30, 0);
        desc.wide = wide;
        // Known user bits in the source, different from the ones the user-bits case sets, so that
        // the change shows.
        desc.userBits = 0x01020304;
        frames.push_back(fixtures::MakeDvFrame(desc));
    }
    fixtures::DvFileOptions options = dvtest::Options(container, fixtures::DvAviIndex::Idx1);
    // The list holds two timecode texts that a timecode change must update and two reel names that
    // it must leave alone.
    options.chunksAtEnd.push_back(fixtures::TdatListChunk("10:00:00:00", "10:00:00:00", "REEL1", "REEL2"));
    return dvtest::Write(dir, system == DvSystem::Pal ? "pal.avi" : "ntsc.avi", system, frames, options);
}


// What a file holds, read back through the index. The three vectors run in step: entry n of each
// belongs to frame n, with offsets giving the place of its first byte in the file.
struct Model {
    std::vector<int64_t> offsets;
    std::vector<std::vector<uint8_t>> frames;
    std::vector<DvPackTable> packs;
    uint32_t frameSize = 0;
};

// Opens the file afresh and copies out every frame with its packs. The checks here do not stop the
// function, so a file that fails to open gives test failures and whatever could be read; callers
// that index the result check its size first or use at().
Model ReadModel(const fs::path& path)
{
    Model m;
    CVideoFile file;
    EXPECT_TRUE(file.Open(path.c_str(), false));
    EXPECT_TRUE(file.BuildFrameIndex());
    m.frameSize = file.GetFrameSize();
    for (int64_t n = 0; n < file.GetFrameCount(); ++n) {
        std::vector<uint8_t> frame(file.GetFrameSize());
        EXPECT_TRUE(file.ReadFrame(n, frame.data()));
        DvPackTable packs;
        // The table is cleared before gathering, so that it describes this frame alone.
        packs.Reset();
        GatherDvPacks(packs, frame.data(), frame.size());
        m.offsets.push_back(file.GetFrameOffset(n));
        m.packs.push_back(packs);
        m.frames.push_back(std::move(frame));
    }
    return m;
}

// Every byte that differs between the files lies in a pack (of the output) whose id is allowed, or
// in the "Tdat" time-code texts.
void ExpectOnlyPacksChanged(const fs::path& before, const fs::path& after, const std::set<uint8_t>& ids)
{
    const auto a = dvtest::FileBytes(before), b = dvtest::FileBytes(after);
    // The comparison goes by position, so the sizes must match; a change to packs replaces bytes
    // and inserts none.
    ASSERT_EQ(a.size(), b.size());
    // One flag per byte of the file. The packs of the chosen ids and the timecode texts are opened
    // up first, then each difference is looked up here.
    std::vector<bool> allowed(b.size(), false);
    const Model model = ReadModel(after);
    for (int64_t offset : model.offsets) {
        const int sequences = static_cast<int>(model.frameSize / kDifSequenceBytes);
        // The walk goes over the whole-file copy rather than the frames in the model, so that p
        // minus the start of b is directly a file position. The cast only satisfies the parameter
        // type; the callback reads through the pointer and writes nothing.
        ForEachDvPack(const_cast<BYTE*>(b.data() + offset), sequences, DvAreaSubcode | DvAreaVaux | DvAreaAaux,
                      [&](BYTE* p, int) {
                          // The id is taken from the output, so a pack slot that got a chosen id
                          // is allowed even if it held something else before. All five bytes
                          // count, the id byte included.
                          if (ids.count(p[0]))
                              for (int i = 0; i < 5; ++i)
                                  allowed[static_cast<size_t>(p - b.data()) + static_cast<size_t>(i)] = true;
                      });
    }
    // An item is a four-byte id, a four-byte size and then the text, so bytes 8 to 19 after the
    // start of the id may differ. The id and the size themselves may not.
    for (const char* item : {"tc_O", "tc_A"}) {
        // The bound of 20 bytes keeps the marking loop below inside the file, even for an id found
        // near the end.
        for (size_t i = 0; i + 20 <= b.size(); ++i)
            if (std::memcmp(&b[i], item, 4) == 0)
                for (size_t k = 8; k < 20; ++k)
                    allowed[i + k] = true;
    }
    size_t changed = 0;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i] != b[i]) {
            ++changed;
            ASSERT_TRUE(allowed[i]) << "byte " << i << " changed outside the packs";
        }
    // Without this, a job that merely copied the file would pass.
    EXPECT_GT(changed, 0u);
}

// Gives the timecode as the program's own text code shows it, so the expected values can be
// written as plain strings. Bit 0x40 of the pack's first data byte selects rate type 4, whose text
// has a semicolon before the frames; otherwise type 3 is used.
std::string TimecodeText(const DvPackTable& packs)
{
    CDvItemTexts texts(DvTextVariant::Panel);
    texts.Settings().rateType = packs.entries[0x13][1] & 0x40 ? 4 : 3;
    DvTextFrame frame{&packs, {}, 0};
    return texts.Text(DvTextTimecode, frame);
}

// Runs a configured job from open to end. A null out means a rewrite in place. False can come from
// the open, the start or the run itself, so callers print the job's error text to tell them apart.
bool RunJob(CDVModifyJob& job, const fs::path& in, const fs::path* out)
{
    job.SetInputFile(in.c_str());
    job.SetOutputFile(out ? out->c_str() : nullptr);
    if (!job.OpenInput() || !job.Start())
        return false;
    return job.Wait();
}

// One change and its expected effect. The setter is a function because it is applied to two
// separate jobs, one for a new file and one in place; ids lists the packs whose bytes may differ
// afterwards.
struct ModifyCase {
    const char* name;
    DvSystem system;
    fixtures::DvContainer container;
    bool dropSource;
    std::function<void(CDVModifyJob&)> set;
    std::set<uint8_t> ids;
    // Checks frame n of the output.
    std::function<void(int n, const DvPackTable& packs)> check;
};

// Makes a failing test print the case's name instead of the raw bytes of the struct.
void PrintTo(const ModifyCase& c, std::ostream* os) { *os << c.name; }

const BYTE* Pack(const DvPackTable& t, uint8_t id) { return t.entries[id]; }

class DVModifyJobCases : public testing::TestWithParam<ModifyCase> {};

// Forty frames are more than a second in both systems, so the checks also see the seconds carry
// over. The output is tested in two ways: nothing outside the chosen packs may change, and each
// frame's packs must hold the new values.
TEST_P(DVModifyJobCases, ChangesOnlyTheChosenPacks)
{
    const ModifyCase& c = GetParam();
    TempDir dir;
    const fs::path in = MakeRecording(dir.path, c.system, c.container, 40, c.dropSource);
    const fs::path out = dir.path / "out.avi";
    CDVModifyJob job;
    c.set(job);
    ASSERT_TRUE(RunJob(job, in, &out)) << job.GetErrorText();
    EXPECT_EQ(job.GetFramesWritten(), 40);
    ExpectOnlyPacksChanged(in, out, c.ids);
    const Model model = ReadModel(out);
    // Fatal, because the loop below indexes the packs by frame number.
    ASSERT_EQ(model.packs.size(), 40u);
    for (int n = 0; n < 40; ++n) {
        SCOPED_TRACE(n);
        c.check(n, model.packs[static_cast<size_t>(n)]);
    }
    // In place on a copy gives the same bytes.
    const fs::path copy = dir.path / "copy.avi";
    fs::copy_file(in, copy);
    // A second job with the same settings, so that nothing left over from the first run can
    // influence the in-place result.
    CDVModifyJob again;
    c.set(again);
    ASSERT_TRUE(RunJob(again, copy, nullptr)) << again.GetErrorText();
    EXPECT_EQ(dvtest::FileBytes(copy), dvtest::FileBytes(out));
}

// Formats the expected timecode, with a semicolon before the frames for drop-frame. Values are not
// carried over, so a caller has to pass seconds below 60 and frames below the rate.
std::string Tc(int h, int m, int s, int f, bool drop = false)
{
    char text[48];
    std::snprintf(text, sizeof text, drop ? "%02d:%02d:%02d;%02d" : "%02d:%02d:%02d:%02d", h, m, s, f);
    return text;
}

// Compares the recording date and time as one tuple, so a failure shows all six values. With 90
// passed to the date reader, the cases expect a set year of 10 to read back as 2010 and 99 as
// 1999.
void ExpectDate(const DvPackTable& packs, int year, int month, int day, int hour, int minute, int second)
{
    int32_t y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
    ASSERT_TRUE(DvPackRecordingDate(packs, 90, y, mo, d));
    ASSERT_TRUE(DvPackRecordingTime(packs, h, mi, s));
    EXPECT_EQ(std::tie(y, mo, d, h, mi, s), std::tie(year, month, day, hour, minute, second));
}

// Each check computes its expected value from the frame number, so a job that stamped one value on
// all frames would fail from the first carry on. Pack 0x13 holds the timecode, 0x62 and 0x63 the
// video recording date and time, 0x52 and 0x53 the audio ones, 0x14 and 0x64 the user bits, and
// 0x61 the display flag.
const ModifyCase kCases[] = {
    {"PalNewTimecode", DvSystem::Pal, fixtures::DvContainer::Avi2, false,
     [](CDVModifyJob& j) {
         // Mode 1 gives the first frame the set value and counts on from there. Starting at frame
         // 4, the second changes at n = 21: 4 + 21 = 25, so the text is 01:02:04:00.
         j.m_timecodeChange = true;
         j.m_timecodeMode = 1;
         j.m_timecodeValue[0] = 1;
         j.m_timecodeValue[1] = 2;
         j.m_timecodeValue[2] = 3;
         j.m_timecodeValue[3] = 4;
     },
     {0x13}, [](int n, const DvPackTable& p) { EXPECT_EQ(TimecodeText(p), Tc(1, 2, 3 + (4 + n) / 25, (4 + n) % 25)); }},
    {"PalTimecodeOffset", DvSystem::Pal, fixtures::DvContainer::Avi1, false,
     [](CDVModifyJob& j) {
         // Mode 2 adds the value to the existing timecode: 10 hours plus 1 gives 11:00:00:00 for
         // the first frame, and 11:00:01:14 for frame 39.
         j.m_timecodeChange = true;
         j.m_timecodeMode = 2;
         j.m_timecodeValue[0] = 1;
     },
     {0x13}, [](int n, const DvPackTable& p) { EXPECT_EQ(TimecodeText(p), Tc(11, 0, n / 25, n % 25)); }},
    {"NtscNonDropToDrop", DvSystem::Ntsc, fixtures::DvContainer::Avi2, false,
     [](CDVModifyJob& j) {
         // The source is non-drop, and no new start value is set; only the way of counting
         // changes.
         j.m_dropFrameConversion = true;
         j.m_targetDropFrame = true;
         j.m_targetRateType = 4;
     },
     {0x13},
     [](int n, const DvPackTable& p) {
         // 10:00:00:00 counted without drop is 1,080,000 frames: 09:59:24;12 counted with drop.
         int32_t h, m, s, f;
         // The expected text comes from the same running frame number recounted with drop, so the
         // conversion has to keep the frame's number and change its label.
         FramesToTimecodeByFps(30, true, 1080000 + n, h, m, s, f);
         EXPECT_EQ(TimecodeText(p), Tc(h, m, s, f, true));
     }},
    {"PalNewDate", DvSystem::Pal, fixtures::DvContainer::Avi2, false,
     [](CDVModifyJob& j) { j.SetDateTime(true, 1, 10, 5, 6, 7, 8, 9); }, {0x62, 0x63, 0x52, 0x53},
     [](int n, const DvPackTable& p) { ExpectDate(p, 2010, 5, 6, 7, 8, 9 + n / 25); }},
    {"NtscNewDate", DvSystem::Ntsc, fixtures::DvContainer::Avi1, true,
     [](CDVModifyJob& j) { j.SetDateTime(true, 3, 99, 1, 2, 3, 4, 5); }, {0x62, 0x63, 0x52, 0x53},
     [](int n, const DvPackTable& p) { ExpectDate(p, 1999, 1, 2, 3, 4, 5 + n * 1001 / 30000); }},
    {"PalDateOffsetOverNewYear", DvSystem::Pal, fixtures::DvContainer::Avi2, false,
     [](CDVModifyJob& j) { j.SetDateTime(true, 2, 0, 0, 0, 1, 0, 0); }, {0x62, 0x63, 0x52, 0x53},
     [](int n, const DvPackTable& p) { ExpectDate(p, 2005, 1, 1, 0, 30, n / 25); }},
    {"PalUserBits", DvSystem::Pal, fixtures::DvContainer::Avi2, false,
     [](CDVModifyJob& j) { j.SetUserBits(true, 0x12, 0x34, 0x56, 0x78); }, {0x14, 0x64},
     [](int, const DvPackTable& p) {
         CDvItemTexts texts(DvTextVariant::Panel);
         EXPECT_EQ(texts.Text(DvTextUserBits, DvTextFrame{&p, {}, 0}), "12:34:56:78");
     }},
    {"PalToWide", DvSystem::Pal, fixtures::DvContainer::Avi2, false,
     [](CDVModifyJob& j) {
         // The display flag lies in the low three bits of byte 2 of pack 0x61. The wide value
         // depends on the system: 7 for PAL here, 2 in the NTSC case below.
         j.m_displayFlagChange = true;
         j.m_fourByThree = false;
     },
     {0x61}, [](int, const DvPackTable& p) { EXPECT_EQ(Pack(p, 0x61)[2] & 7, 7); }},
    {"NtscToWide", DvSystem::Ntsc, fixtures::DvContainer::Avi2, true,
     [](CDVModifyJob& j) {
         j.m_displayFlagChange = true;
         j.m_fourByThree = false;
     },
     {0x61}, [](int, const DvPackTable& p) { EXPECT_EQ(Pack(p, 0x61)[2] & 7, 2); }},
};

INSTANTIATE_TEST_SUITE_P(Changes, DVModifyJobCases, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<ModifyCase>& i) { return std::string(i.param.name); });

// The texts in the list at the end of the file describe the start of the recording, so they follow
// the first frame: hour 2 gives 02:00:00:00 in both. The reel name shows that the rest of the list
// survives.
TEST(DVModifyJobTest, TdatTextsTakeTheFirstFramesNewTimecode)
{
    TempDir dir;
    const fs::path in = MakeRecording(dir.path, DvSystem::Pal, fixtures::DvContainer::Avi2, 10, false);
    const fs::path out = dir.path / "out.avi";
    CDVModifyJob job;
    job.m_timecodeChange = true;
    job.m_timecodeMode = 1;
    job.m_timecodeValue[0] = 2;
    ASSERT_TRUE(RunJob(job, in, &out)) << job.GetErrorText();
    const auto bytes = dvtest::FileBytes(out);
    // A string built from the byte range keeps zero bytes, so the search covers the whole file.
    const std::string text(bytes.begin(), bytes.end());
    for (const char* item : {"tc_O", "tc_A"}) {
        const size_t at = text.find(item);
        ASSERT_NE(at, std::string::npos);
        // The text starts 8 bytes after the id, behind the chunk size, and is 11 characters long.
        EXPECT_EQ(text.substr(at + 8, 11), "02:00:00:00");
    }
    EXPECT_NE(text.find("REEL1"), std::string::npos);
}

TEST(DVModifyJobTest, WidenedFileReadsAsSixteenByNineInEstablishedTools)
{
    if (!fixtures::HaveProgram("ffprobe") || !fixtures::HaveProgram("exiftool"))
        GTEST_SKIP() << "ffprobe or exiftool missing";
    TempDir dir;
    const fs::path in = MakeRecording(dir.path, DvSystem::Pal, fixtures::DvContainer::Avi2, 10, false);
    const fs::path out = dir.path / "out.avi";
    CDVModifyJob job;
    // The fourByThree field is left as the job sets it up, and the result is expected to be wide.
    job.m_displayFlagChange = true;
    job.SetDateTime(true, 1, 11, 2, 3, 4, 5, 6);
    ASSERT_TRUE(RunJob(job, in, &out)) << job.GetErrorText();
    const auto probe = fixtures::RunProgram({"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                                             "stream=display_aspect_ratio", "-of", "csv=p=0", out.string()});
    EXPECT_EQ(probe.out.substr(0, 4), "16:9");
    // exiftool reads the recording date of a raw DV stream: the stored frames one after another.
    const fs::path raw = dir.path / "out.dv";
    // A raw DV stream has no container header, so joining the whole frames gives a valid one.
    std::vector<uint8_t> stream;
    for (const auto& frame : ReadModel(out).frames)
        stream.insert(stream.end(), frame.begin(), frame.end());
    dvtest::WriteBytes(raw, stream);
    EXPECT_EQ(dvtest::Exiftool(raw, "DateTimeOriginal"), "2011:02:03 04:05:06");
}

// The OpenDML video properties of a DV stream at the aspect x:y, as capture programs write them.
std::vector<uint8_t> VprpChunk(DvSystem system, uint16_t x, uint16_t y)
{
    const uint32_t height = system == DvSystem::Pal ? 576 : 480;
    // The aspect is the sixth 32-bit value, with x in the upper half and y in the lower: 16:9 is
    // 0x00100009. VprpAspect relies on this position.
    std::vector<uint32_t> v = {0, 0, system == DvSystem::Pal ? 25u : 30u, 720, height, uint32_t(x) << 16 | y,
                               720, height, 2};
    for (int field = 0; field < 2; ++field)
        v.insert(v.end(), {height / 2, 720, height / 2, 720, 0, 0, 0, field ? height / 2 : 0});
    std::vector<uint8_t> data;
    // Every value is written low byte first, as RIFF files need, whatever the byte order of the
    // machine.
    for (uint32_t value : v)
        for (int b = 0; b < 4; ++b)
            data.push_back(uint8_t(value >> (8 * b)));
    return fixtures::RiffChunk("vprp", data);
}

// Returns the first line without its line ending, so that it can be compared whole. It is empty
// when ffprobe prints nothing.
std::string FfprobeAspect(const fs::path& file)
{
    const auto probe = fixtures::RunProgram({"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                                             "stream=display_aspect_ratio", "-of", "csv=p=0", file.string()});
    return probe.out.substr(0, probe.out.find_first_of("\r\n"));
}

// The frame aspect ratio of the file's vprp chunk as x:y ("" without one).
std::string VprpAspect(const fs::path& file)
{
    const std::vector<uint8_t> data = dvtest::FileBytes(file);
    const std::string bytes(data.begin(), data.end());
    const size_t at = bytes.find("vprp");
    if (at == std::string::npos || at + 32 > bytes.size())
        return "";
    // The offset is counted from the chunk id: 8 bytes of id and size plus five 32-bit values make
    // 28. There y comes first, in bytes 28 and 29, and x follows in 30 and 31, so 16:9 is stored
    // as 09 00 10 00.
    const auto byte = [&](size_t i) { return uint32_t(uint8_t(bytes[at + i])); };
    return std::to_string(byte(30) | byte(31) << 8) + ":" + std::to_string(byte(28) | byte(29) << 8);
}

// The VAUX source-control word of a type-1 file's DVINFO ('strf'), as the file holds it.
uint32_t HeaderVauxControl(const fs::path& file)
{
    // The control word is the sixth 32-bit value of the format block, hence offset 20 and the
    // minimum of 24 bytes. On failure the result is 0, while FrameVauxControl gives all ones, so
    // two failed lookups cannot pass as equal.
    dvtest::AviFile avi;
    if (!dvtest::ReadAvi(file, &avi) || avi.streams.empty() || avi.streams[0].format.size() < 24)
        return 0;
    uint32_t word = 0;
    std::memcpy(&word, avi.streams[0].format.data() + 20, 4);
    return word;
}

// The first VAUX source-control pack of a frame as the same word (its four data bytes).
uint32_t FrameVauxControl(const std::vector<uint8_t>& frame)
{
    // Each DIF sequence is 12000 bytes, or 150 blocks of 80. Blocks 3 to 5 carry the video packs,
    // 15 in each, after a three-byte block id. For i = 17 that is block 4, pack 2: 80 * 4 + 3 + 10
    // = byte 333 of the sequence.
    for (size_t s = 0; s + 12000 <= frame.size(); s += 12000)
        for (int i = 0; i < 45; ++i) {
            const uint8_t* pack = frame.data() + s + 80 * (3 + i / 15) + 3 + 5 * (i % 15);
            if (pack[0] == 0x61)
                return uint32_t(pack[1]) | uint32_t(pack[2]) << 8 | uint32_t(pack[3]) << 16 | uint32_t(pack[4]) << 24;
        }
    return 0xFFFFFFFF;
}

// The aspect the word's display-select bits give.
std::string DisplayAspect(uint32_t vauxControl)
{
    // Bits 8 to 10 of the word are the low three bits of the pack's second data byte. Both wide
    // values count as 16:9, since PAL and NTSC frames use different ones.
    switch ((vauxControl >> 8) & 7) {
    case 0: return "4:3";
    case 2:
    case 7: return "16:9";
    default: return "other";
    }
}

// A recording in one system and file type, together with the aspect it starts from. The test
// always asks for the other aspect.
struct AspectCase {
    const char* name;
    DvSystem system;
    fixtures::DvContainer container;
    bool wideBefore;
};

void PrintTo(const AspectCase& c, std::ostream* os) { *os << c.name; }

class DVModifyJobAspect : public testing::TestWithParam<AspectCase> {};

// What ffprobe and other players show follows the new flag: the header's video properties say
// the same as the frames, both ways, in both file types and systems.
TEST_P(DVModifyJobAspect, TheHeaderSaysTheNewAspectToo)
{
    if (!fixtures::HaveProgram("ffprobe"))
        GTEST_SKIP() << "ffprobe missing";
    const AspectCase& c = GetParam();
    TempDir dir;
    dvtest::Frames frames;
    for (int n = 0; n < 6; ++n) {
        fixtures::DvFrameDesc desc = fixtures::RecordingFrame(c.system, n, {10, 0, 0, 0, false}, 2004, 12, 31, 23, 30, 0);
        // Frames and header start out agreeing, so a disagreement afterwards can only come from
        // the job.
        desc.wide = c.wideBefore;
        frames.push_back(fixtures::MakeDvFrame(desc));
    }
    fixtures::DvFileOptions options = dvtest::Options(c.container, fixtures::DvAviIndex::Idx1);
    options.streamListChunks.push_back(VprpChunk(c.system, c.wideBefore ? 16 : 4, c.wideBefore ? 9 : 3));
    const fs::path in = dvtest::Write(dir.path, "in.avi", c.system, frames, options);
    const std::string before = FfprobeAspect(in);
    // Confirms that ffprobe sees the starting aspect; otherwise the check after the job could pass
    // without any change.
    ASSERT_EQ(before, c.wideBefore ? "16:9" : "4:3");
    const std::vector<uint8_t> source = dvtest::FileBytes(in);
    for (bool inPlace : {false, true}) {
        SCOPED_TRACE(inPlace ? "in place" : "new file");
        const fs::path out = dir.path / "out.avi";
        const fs::path copy = dir.path / "copy.avi";
        // The job works on this copy, which is restored on each round because the in-place round
        // changes it.
        fs::copy_file(in, copy, fs::copy_options::overwrite_existing);
        CDVModifyJob job;
        job.m_displayFlagChange = true;
        // A wide source is turned to 4:3 and a 4:3 one to wide.
        job.m_fourByThree = c.wideBefore;
        ASSERT_TRUE(RunJob(job, copy, inPlace ? nullptr : &out)) << job.GetErrorText();
        const fs::path& result = inPlace ? copy : out;
        const std::string aspect = FfprobeAspect(result);
        EXPECT_EQ(aspect, c.wideBefore ? "4:3" : "16:9");
        // Read straight from the header, because ffprobe's answer alone does not show whether the
        // header or the frames supplied it.
        EXPECT_EQ(VprpAspect(result), aspect);
        if (c.container == fixtures::DvContainer::Avi1) {
            // The stream's format block copies the frames' pack, as readers of it expect.
            const uint32_t header = HeaderVauxControl(result);
            EXPECT_EQ(header, FrameVauxControl(ReadModel(result).frames.at(0)));
            EXPECT_EQ(DisplayAspect(header), aspect);
        }
        if (!inPlace)
            EXPECT_TRUE(dvtest::FileBytes(copy) == source) << "the source is never changed";
    }
}

// Widening is tried for both systems and both file types; narrowing once for each system, with a
// different file type.
const AspectCase kAspectCases[] = {
    {"PalType2Widened", DvSystem::Pal, fixtures::DvContainer::Avi2, false},
    {"NtscType2Widened", DvSystem::Ntsc, fixtures::DvContainer::Avi2, false},
    {"PalType1Widened", DvSystem::Pal, fixtures::DvContainer::Avi1, false},
    {"NtscType1Widened", DvSystem::Ntsc, fixtures::DvContainer::Avi1, false},
    {"NtscType2Narrowed", DvSystem::Ntsc, fixtures::DvContainer::Avi2, true},
    {"PalType1Narrowed", DvSystem::Pal, fixtures::DvContainer::Avi1, true},
};
INSTANTIATE_TEST_SUITE_P(Headers, DVModifyJobAspect, testing::ValuesIn(kAspectCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A DV AVI that ffmpeg wrote from a 4:3 camera clip (its own header, with its video properties).
TEST(DVModifyJobTest, AnFfmpegWrittenAviWidenedReadsSixteenByNine)
{
    if (!fixtures::HaveProgram("ffprobe") || !fixtures::HaveProgram("ffmpeg"))
        GTEST_SKIP() << "ffmpeg missing";
    std::string error;
    // A missing tool skips the test, but once the tools are present a clip that cannot be made is
    // a failure, reported with the error text.
    const auto clip = fixtures::FfmpegDvClip(DvSystem::Pal, 0.2, "2021-05-06T07:08:09Z", "01:02:03:04", false, &error);
    ASSERT_TRUE(clip) << error;
    const auto avi = fixtures::FfmpegDvAvi(*clip, &error);
    ASSERT_TRUE(avi) << error;
    ASSERT_EQ(FfprobeAspect(*avi), "4:3");
    TempDir dir;
    const fs::path out = dir.path / "wide.avi";
    CDVModifyJob job;
    job.m_displayFlagChange = true;
    ASSERT_TRUE(RunJob(job, *avi, &out)) << job.GetErrorText();
    EXPECT_EQ(FfprobeAspect(out), "16:9");
}

// The frames are ordinary DV, copied into the MOV without re-encoding, so the refusal is about the
// container. After a failed open, Start has to refuse as well.
TEST(DVModifyJobTest, DvInMovIsRefusedAtOpen)
{
    TempDir dir;
    const fs::path path = dir.path / "clip.mov";
    std::string error;
    auto raw = fixtures::FfmpegDvClip(DvSystem::Pal, 0.2, "2021-05-06T07:08:09Z", "01:02:03:04", false, &error);
    if (!raw)
        GTEST_SKIP() << error;
    const auto r = fixtures::RunProgram({"ffmpeg", "-v", "error", "-y", "-i", raw->string(), "-c", "copy", path.string()});
    ASSERT_EQ(r.exitCode, 0);
    CDVModifyJob job;
    job.SetInputFile(path.c_str());
    EXPECT_FALSE(job.OpenInput());
    EXPECT_EQ(job.GetErrorText(), "File type not supported");
    EXPECT_FALSE(job.Start());
}

TEST(DVModifyJobTest, MissingInputFailsToOpen)
{
    CDVModifyJob job;
    job.SetInputFile("/nonexistent/kobu.avi");
    EXPECT_FALSE(job.OpenInput());
    EXPECT_EQ(job.GetErrorText(), "Failed to open input file");
}

TEST(DVModifyJobTest, ShortLastFrameFailsAndInPlaceKeepsTheOriginal)
{
    TempDir dir;
    const fs::path in = MakeRecording(dir.path, DvSystem::Pal, fixtures::DvContainer::Avi2, 10, false);
    const auto original = dvtest::FileBytes(in);
    CDVModifyJob job;
    job.m_timecodeChange = true;
    job.m_timecodeMode = 1;
    job.SetInputFile(in.c_str());
    job.SetOutputFile(nullptr);
    // The open comes before the cut on purpose: the job has already indexed all ten frames and
    // must meet the missing data while it runs.
    ASSERT_TRUE(job.OpenInput());
    // The file loses its tail after indexing: the last frames cannot be read whole.
    fs::resize_file(in, original.size() - 150000);
    ASSERT_TRUE(job.Start());
    EXPECT_FALSE(job.Wait());
    EXPECT_EQ(job.GetErrorText(), "Failed to read input file");
    // The file must keep its bytes as they were after the cut, with no frame rewritten.
    auto expected = original;
    expected.resize(original.size() - 150000);
    EXPECT_EQ(dvtest::FileBytes(in), expected);
    // A working copy left behind would show up as an entry with another extension.
    for (const auto& entry : fs::directory_iterator(dir.path))
        EXPECT_EQ(entry.path().extension(), ".avi") << entry.path();
}

// A write that fails part-way (the file-size limit stands in for a full disk).
TEST(DVModifyJobTest, WriteFailureNamesTheWriteAndKeepsTheOriginal)
{
    TempDir dir;
    const fs::path in = MakeRecording(dir.path, DvSystem::Pal, fixtures::DvContainer::Avi2, 8, false);
    const auto original = dvtest::FileBytes(in);
    for (bool inPlace : {false, true}) {
        SCOPED_TRACE(inPlace);
        CDVModifyJob job;
        // Mode 1 with no value set; the test needs a change to write, whatever it is.
        job.m_timecodeChange = true;
        job.m_timecodeMode = 1;
        const fs::path out = dir.path / "out.avi";
        bool ok = false;
        {
            // Eight PAL frames take more than 1.1 million bytes, so 400000 stops the write during
            // the third frame. The inner scope lifts the limit as soon as the run ends, before the
            // test reads files or reports results.
            FileSizeLimit limit(400000);
            ok = RunJob(job, in, inPlace ? nullptr : &out);
        }
        EXPECT_FALSE(ok);
        EXPECT_EQ(job.GetErrorText(), "Failed writing to output file");
        EXPECT_EQ(job.GetErrorKind(), 4);
        // The cause given by the system must be kept along with the job's own text.
        EXPECT_NE(job.GetSystemError(), 0u);
        EXPECT_EQ(dvtest::FileBytes(in), original);
        if (!inPlace) {
            // A failed run into a new file may leave a partial output; the source is what has to
            // stay whole.
            EXPECT_LE(fs::file_size(out), 400000u);
        }
        // Clears the partial output before the next round and the final count. In the in-place
        // round there is no such file, and remove then just returns false.
        fs::remove(out);
    }
    // Nothing is left beside the original.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path), fs::directory_iterator()), 1);
}

// A rewrite in place killed while it wrote its new version leaves that hidden copy beside the
// recording; the next rewrite of the file, or the next open of it, removes it.
TEST(DVModifyJobTest, AKilledRewriteLeavesNoCopyAfterTheNextRunOrOpen)
{
    for (const bool rewrite : {true, false}) {
        SCOPED_TRACE(rewrite ? "next rewrite" : "next open");
        TempDir dir;
        const fs::path in = MakeRecording(dir.path, DvSystem::Pal, fixtures::DvContainer::Avi2, 10, false);
        const auto original = dvtest::FileBytes(in);
        // The child writes half of a new version, as the job does, and is killed there.
        const pid_t child = fixtures::StartWaitingChild([&] {
            // Never deleted, so no destructor gets the chance to tidy up the copy before the kill.
            auto* copy = new CReplacementFile;   // kept until the kill
            DWORD error = 0, written = 0;
            HANDLE h = copy->Create(in.c_str(), &error);
            return h && WriteFile(h, original.data(), DWORD(original.size() / 2), &written, nullptr);
        });
        ASSERT_GT(child, 0);
        fixtures::KillChild(child);
        // Two entries, the recording and the half copy. Without this check the cleanup below could
        // pass with nothing to clean.
        ASSERT_EQ(std::distance(fs::directory_iterator(dir.path), fs::directory_iterator()), 2)
            << "the killed rewrite left its copy";

        if (rewrite) {
            CDVModifyJob job;
            job.m_timecodeChange = true;
            job.m_timecodeMode = 1;
            EXPECT_TRUE(RunJob(job, in, nullptr)) << job.GetErrorText();
            EXPECT_NE(dvtest::FileBytes(in), original);
        } else {
            CVideoFile file;
            // Opening for reading must clear the leftover and leave the recording's own bytes
            // alone.
            EXPECT_NE(file.Open(in.c_str(), false), nullptr);
            EXPECT_EQ(dvtest::FileBytes(in), original);
        }
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(dir.path))
            names.push_back(entry.path().filename().string());
        EXPECT_EQ(names, std::vector<std::string>{"pal.avi"});
    }
}

TEST(DVModifyJobTest, PackHelpersKeepTheFlagBits)
{
    // The input has the flag bits set, so a helper that wrote whole bytes would show. Numbers are
    // stored as two decimal digits, one in each half byte: day 31 is 0x31, and with the two upper
    // bits 0xC0 kept it becomes 0xF1.
    BYTE date[5] = {0x62, 0xC5, 0xFF, 0xFF, 0x00};
    SetDVDatePack(date, 2009, 12, 31);
    EXPECT_EQ(date[1], 0xC5);
    EXPECT_EQ(date[2], 0xF1);   // bits 6 and 7 kept
    // Month 12 is 0x12, plus the three kept bits 0xE0.
    EXPECT_EQ(date[3], 0xF2);   // bits 5 to 7 kept
    EXPECT_EQ(date[4], 0x09);
    BYTE time[5] = {0x63, 0xFF, 0x80, 0x80, 0xC0};
    EXPECT_EQ(SetDVTimePack(time, 23, 59, 58), 0x80);
    // The same for the time: 58 seconds is 0x58 plus the kept 0x80, giving 0xD8. Hour 23 is 0x23
    // plus 0xC0, giving 0xE3.
    EXPECT_EQ(time[2], 0xD8);
    EXPECT_EQ(time[3], 0xD9);
    EXPECT_EQ(time[4], 0xE3);
}

} // namespace

namespace {

// The sum is the first 64 characters that sha256sum prints. The result is empty if the program
// fails, which the cancel test checks before it relies on the stored sum.
std::string Sha256(const fs::path& path)
{
    const auto r = fixtures::RunProgram({"sha256sum", path.string()});
    return r.exitCode == 0 ? r.out.substr(0, 64) : std::string();
}

// Lists the plain file names in whatever order the directory gives them. Callers expect exactly
// one name, so the order does not matter to them.
std::vector<std::string> NamesIn(const fs::path& dir)
{
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir))
        names.push_back(entry.path().filename().string());
    return names;
}

} // namespace

// A file its user made read-only is not rewritten in place, by root neither: nothing is written,
// the reason is access, and the file keeps its bytes and its mode.
TEST(DVModifyJobTest, InPlaceOnAReadOnlyFileIsRefused)
{
    TempDir dir;
    const fs::path in = MakeRecording(dir.path, DvSystem::Pal, fixtures::DvContainer::Avi2, 6, false);
    const auto original = dvtest::FileBytes(in);
    // Takes away every write permission, the owner's included.
    fs::permissions(in, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    CDVModifyJob job;
    job.m_timecodeChange = true;
    job.m_timecodeMode = 1;
    EXPECT_FALSE(RunJob(job, in, nullptr));
    EXPECT_EQ(job.GetErrorText(), "Failed to create output file");
    EXPECT_EQ(job.GetSystemError(), DWORD(ERROR_ACCESS_DENIED));
    EXPECT_EQ(dvtest::FileBytes(in), original);
    // The mode is compared as well, since a job could make the file writable to get its work done
    // and leave it so.
    EXPECT_EQ(fs::status(in).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    EXPECT_EQ(NamesIn(dir.path), std::vector<std::string>{"pal.avi"});
}

namespace {

// Where in an in-place rewrite the Cancel comes: after that many frames, or just before or after
// the new version takes the file's place.
struct CancelPoint {
    const char* name;
    // Either a number of frames done or one of the job's two commit constants; it is compared with
    // what the step hook reports.
    int64_t step;
    bool inTime;   // the stop is taken: the file stays as it was
};

// Shares one recording between all the points, since building it is the slow part. Only its
// checksum is kept for comparison: 100 PAL frames are over 14 million bytes.
class DVModifyCancel : public testing::TestWithParam<CancelPoint> {
protected:
    // One recording of four seconds for every point; each point starts from its original bytes.
    static void SetUpTestSuite()
    {
        s_dir = new TempDir;
        // Makes each frame when asked for it, from its number alone, so that a rebuilt recording
        // has the same contents.
        const auto frame = [](int64_t n, std::vector<uint8_t>& bytes) {
            bytes = fixtures::MakeDvFrame(
                fixtures::RecordingFrame(DvSystem::Pal, int(n), {10, 0, 0, 0, false}, 2004, 7, 1, 12, 0, 0));
        };
        s_path = s_dir->path / "long.avi";
        ASSERT_TRUE(fixtures::WriteDvFile(s_path, DvSystem::Pal, kFrames, frame,
                                          dvtest::Options(fixtures::DvContainer::Avi2)));
        s_hash = Sha256(s_path);
    }
    static void TearDownTestSuite()
    {
        delete s_dir;
        s_dir = nullptr;
    }
    static constexpr int64_t kFrames = 100;
    static TempDir* s_dir;
    static fs::path s_path;
    static std::string s_hash;
};

TempDir* DVModifyCancel::s_dir = nullptr;
fs::path DVModifyCancel::s_path;
std::string DVModifyCancel::s_hash;

// Connects a cancel point to a job. The hook holds the address of this object and of the job, so
// both must stay where they are until the run has ended. The results are read after the job has
// finished.
struct CancelAt {
    CDVModifyJob* job;
    int64_t step;
    int answers = 0;
    bool taken = false;

    // Asks the job to stop once, when it reaches the step.
    void Hook()
    {
        // The lambda captures nothing, so the object reaches it through the context pointer.
        job->SetStepHook(
            [](void* context, int64_t reached) {
                auto* c = static_cast<CancelAt*>(context);
                if (reached == c->step) {
                    ++c->answers;
                    // Keeps the job's own answer to the request: true if the stop is taken, false
                    // if it came too late.
                    c->taken = c->job->RequestStop();
                }
            },
            this);
    }
};

} // namespace

TEST_P(DVModifyCancel, TheEndTellsWhatTheFileIs)
{
    const CancelPoint& point = GetParam();
    ASSERT_FALSE(s_hash.empty());
    // The check makes each point independent of the order in which the points run.
    if (Sha256(s_path) != s_hash) {
        // A point before this one changed the file (as it should have): start again from the same bytes.
        TearDownTestSuite();
        SetUpTestSuite();
    }
    CDVModifyJob job;
    job.m_timecodeChange = true;
    job.m_timecodeMode = 1;
    job.m_timecodeValue[0] = 1;
    job.m_timecodeValue[1] = 2;
    CancelAt cancel{&job, point.step};
    // The hook has to be set before Start, or an early step such as the first frame could pass
    // unseen.
    cancel.Hook();
    job.SetInputFile(s_path.c_str());
    job.SetOutputFile(nullptr);
    ASSERT_TRUE(job.OpenInput());
    ASSERT_EQ(job.GetFrameCount(), kFrames);
    ASSERT_TRUE(job.Start());
    const bool completed = job.Wait();
    // Fatal, because if the step was never reached, the outcome says nothing about stopping there.
    ASSERT_EQ(cancel.answers, 1) << "the cancel point was reached once";
    EXPECT_EQ(cancel.taken, point.inTime);
    // A stop taken ends the job without success ("halted"); one refused lets it complete.
    EXPECT_EQ(completed, !point.inTime) << job.GetErrorText();
    const std::string after = Sha256(s_path);
    if (point.inTime) {
        EXPECT_EQ(after, s_hash) << "halted, and the file is as it was";
    } else {
        EXPECT_NE(after, s_hash) << "complete, and the file is the new version";
        CVideoFile file;
        ASSERT_TRUE(file.Open(s_path.c_str(), false));
        ASSERT_TRUE(file.BuildFrameIndex());
        EXPECT_EQ(file.GetFrameCount(), kFrames);
        int32_t h = 0, m = 0, s = 0, f = 0;
        bool drop = false;
        ASSERT_TRUE(file.ReadFrameTimecode(kFrames - 1, &h, &m, &s, &f, &drop));
        // The new start is 01:02:00:00. The last frame is 99 frames later, and 99 = 3 * 25 + 24,
        // which gives 01:02:03:24.
        EXPECT_EQ((std::array<int32_t, 4>{h, m, s, f}), (std::array<int32_t, 4>{1, 2, 3, 24}));
    }
    EXPECT_EQ(NamesIn(s_dir->path), std::vector<std::string>{"long.avi"}) << "no copy is left beside it";
}

// The frame steps cover the first, a middle and the last of the 100 frames. Even after the last
// one a stop still counts, because the new version has not yet taken the file's place.
INSTANTIATE_TEST_SUITE_P(DVModifyJob, DVModifyCancel,
                         testing::Values(CancelPoint{"first_frame", 1, true}, CancelPoint{"middle", 50, true},
                                         CancelPoint{"last_frame", 100, true},
                                         CancelPoint{"before_commit", CDVModifyJob::kBeforeCommit, true},
                                         CancelPoint{"after_commit", CDVModifyJob::kAfterCommit, false}),
                         [](const testing::TestParamInfo<CancelPoint>& info) { return info.param.name; });

// Into a new file the point of no return is that file written whole: a stop before it is taken (the
// job fails, the caller removes the file), one after it is refused and the job succeeds with the
// file complete; either way the source keeps its bytes and the job says the same as the stop did.
TEST(DVModifyJob, ANewFileCountsAsWrittenOnlyOnceWhole)
{
    TempDir dir;
    const fs::path in = MakeRecording(dir.path, DvSystem::Pal, fixtures::DvContainer::Avi2, 6, false);
    const auto original = dvtest::FileBytes(in);
    // Step 6 is the last frame of this recording. The three points lie around the moment when the
    // output becomes final.
    for (const CancelPoint& point : {CancelPoint{"last_frame", 6, true},
                                     CancelPoint{"before_commit", CDVModifyJob::kBeforeCommit, true},
                                     CancelPoint{"after_commit", CDVModifyJob::kAfterCommit, false}}) {
        SCOPED_TRACE(point.name);
        const fs::path out = dir.path / "out.avi";
        CDVModifyJob job;
        job.m_timecodeChange = true;
        job.m_timecodeMode = 1;
        job.m_timecodeValue[0] = 1;
        CancelAt cancel{&job, point.step};
        cancel.Hook();
        const bool completed = RunJob(job, in, &out);
        ASSERT_EQ(cancel.answers, 1) << "the cancel point was reached once";
        EXPECT_EQ(cancel.taken, point.inTime);
        // The job must report the same as RequestStop answered, so that a caller who asks later
        // gets no different story.
        EXPECT_EQ(job.StopTaken(), point.inTime);
        EXPECT_EQ(completed, !point.inTime) << job.GetErrorText();
        EXPECT_EQ(dvtest::FileBytes(in), original);
        if (!point.inTime) {
            CVideoFile file;
            ASSERT_TRUE(file.Open(out.c_str(), false));
            ASSERT_TRUE(file.BuildFrameIndex());
            EXPECT_EQ(file.GetFrameCount(), 6);
            int32_t h = 0, m = 0, s = 0, f = 0;
            bool drop = false;
            ASSERT_TRUE(file.ReadFrameTimecode(5, &h, &m, &s, &f, &drop));
            // Frame 5 is five frames after the new start of 01:00:00:00.
            EXPECT_EQ((std::array<int32_t, 4>{h, m, s, f}), (std::array<int32_t, 4>{1, 0, 0, 5}));
        }
        // The next point has to start without an output from this one. If none exists, remove does
        // nothing.
        fs::remove(out);
    }
}
