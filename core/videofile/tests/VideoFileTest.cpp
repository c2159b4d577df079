/*
 * Exercises CVideoFile against recordings written to scratch directories: which type it gives
 * them, which it refuses and why, and how it changes access to an open file. OpenFile collects the
 * results of one Open call, which the tests compare with the object's own getters. Good files are
 * paired with copies that have a few bytes patched, cut off or missing, so a changed result can be
 * traced to that one difference. Several tests use one CVideoFile for several files in a row, so
 * they also check that nothing of an earlier open shows through.
 */
#include "core/videofile/VideoFile.h"

#include "core/testsupport/DvTestSupport.h"
#include "core/testsupport/HostileInputs.h"
#include "core/testsupport/TsTestStreams.h"
#include "win32/Kernel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>

using namespace dvtest;
using fixtures::DvContainer;
using fixtures::DvSystem;

namespace {

struct Opened {
    HANDLE handle;
    int32_t status, type;
    uint32_t codec;
};

Opened OpenFile(CVideoFile& file, const fs::path& path)
{
    // The -1 values are markers that no expected status or type uses. The transport stream test
    // relies on them: after a refused open it expects the type to be still -1, which shows that
    // Open left the output alone.
    Opened o{nullptr, -1, -1, 0};
    o.handle = file.Open(path.c_str(), false, &o.status, &o.type, &o.codec);
    return o;
}

// Packs four characters with the first in the lowest byte, the order in which a FourCC lies in a
// file read on a little-endian machine. "dvsd" gives 0x64737664. The array reference of five takes
// a four-letter literal with its terminator and refuses other lengths at compile time.
uint32_t Fcc(const char (&s)[5])
{
    // The last character is made unsigned before its shift by 24, so that it cannot run into the
    // sign bit of an int.
    return static_cast<uint32_t>(s[0]) | s[1] << 8 | s[2] << 16 | static_cast<uint32_t>(s[3]) << 24;
}

} // namespace

TEST(VideoFile, TypeNames)
{
    // The position in the array is the type number. Types 1 to 9 have names, while 0 and 10 lie
    // just outside them and must give "?" rather than read past a table.
    const char* shortNames[] = {"?", "DV AVI 1", "DV AVI 2", "Raw DV", "HDV2", "HDV1", "AVCHD", "MPEG-2 PS", "MP4 / MOV",
                                "DV MOV", "?"};
    const char* longNames[] = {"?", "DV AVI Type 1", "DV AVI Type 2", "Raw DV", "HDV2 (1080)", "HDV1 (720)",
                               "AVCHD M2TS", "MPEG-2 Program Stream", "MP4 / MOV", "DV MOV", "?"};
    for (int type = 0; type <= 10; ++type) {
        EXPECT_STREQ(GetFileTypeShortName(type), shortNames[type]);
        EXPECT_STREQ(GetFileTypeLongName(type), longNames[type]);
    }
    EXPECT_STREQ(GetFileTypeShortName(-1), "?");
}

// Writes the same three frames in three containers, so only the container can account for the
// different types. The codec is "dvsd" for all three, even for the raw file, which has no AVI
// header to name one.
TEST(VideoFile, DvRecordingsAreTypedByTheirContent)
{
    const Frames frames = Recording(DvSystem::Pal, 3);
    const fs::path dir = fixtures::ScratchDir("VideoFileTyping");
    struct Case {
        const char* name;
        DvContainer container;
        int32_t type;
    } cases[] = {{"raw.dv", DvContainer::Raw, VideoFileRawDv},
                 {"type1.avi", DvContainer::Avi1, VideoFileDvAvi1},
                 {"type2.avi", DvContainer::Avi2, VideoFileDvAvi2}};
    for (const Case& c : cases) {
        const fs::path path = Write(dir, c.name, DvSystem::Pal, frames, Options(c.container));
        CVideoFile file;
        const Opened o = OpenFile(file, path);
        ASSERT_NE(o.handle, nullptr) << c.name;
        EXPECT_EQ(o.status, 0);
        EXPECT_EQ(o.type, c.type) << c.name;
        EXPECT_EQ(o.codec, Fcc("dvsd"));
        EXPECT_EQ(file.GetType(), c.type);
        EXPECT_EQ(file.GetFileHandle(), o.handle);
        // The object keeps the first 164 bytes of the file as they were read. The short file test
        // uses 163 bytes to fall one short of this header.
        EXPECT_EQ(std::memcmp(file.GetHeader(), FileBytes(path).data(), 164), 0);
        file.Close();
        // Close must clear the type and codec as well as the handle, or a closed object would
        // still describe its last file.
        EXPECT_EQ(file.GetType(), 0);
        EXPECT_EQ(file.GetCodec(), 0u);
        EXPECT_EQ(file.GetFileHandle(), nullptr);
        file.Close();   // safe twice
    }
}

// Repeats the typing with files made by FFmpeg, so that recognition does not depend on the layout
// of the fixtures' own writer.
TEST(VideoFile, FfmpegDvIsTyped)
{
    std::string error;
    const auto raw = fixtures::FfmpegDvClip(DvSystem::Ntsc, 0.2, "2020-01-02T03:04:05Z", "00:00:00;00", false, &error);
    ASSERT_TRUE(raw) << error;
    const auto avi = fixtures::FfmpegDvAvi(*raw, &error);
    ASSERT_TRUE(avi) << error;
    CVideoFile file;
    // The second open follows without a Close in between, so Open itself has to replace the file
    // and type left by the first.
    EXPECT_EQ(OpenFile(file, *raw).type, VideoFileRawDv);
    EXPECT_EQ(OpenFile(file, *avi).type, VideoFileDvAvi2);
}

// Starts from AVI files that open and overwrites one FourCC at a time. The expected status is 4
// where the stream no longer counts as DV, and 0 where the other spelling is still accepted.
TEST(VideoFile, AviStreamsOtherThanDvAreRejected)
{
    const fs::path dir = fixtures::ScratchDir("VideoFileAviCodecs");
    const Frames frames = Recording(DvSystem::Pal, 2);
    auto type1 = FileBytes(Write(dir, "t1.avi", DvSystem::Pal, frames, Options(DvContainer::Avi1)));
    auto type2 = FileBytes(Write(dir, "t2.avi", DvSystem::Pal, frames, Options(DvContainer::Avi2)));

    // The bytes are taken by value, so each call patches a fresh copy and no earlier FourCC stays
    // behind. The offset goes into the file name to keep apart cases with the same FourCC, such as
    // CDVC112.avi and CDVC188.avi.
    auto check = [&](std::vector<uint8_t> bytes, size_t at, const char* fourcc, int32_t status, int32_t type) {
        std::memcpy(&bytes[at], fourcc, 4);
        const fs::path path = dir / (std::string(fourcc) + std::to_string(at) + ".avi");
        WriteBytes(path, bytes);
        CVideoFile file;
        const Opened o = OpenFile(file, path);
        EXPECT_EQ(o.status, status) << fourcc << " at " << at;
        if (status == 0) {
            EXPECT_EQ(o.type, type);
            // The codec must come back exactly as stored, with its case kept, and not be turned
            // into a common "dvsd".
            EXPECT_EQ(std::memcmp(&o.codec, fourcc, 4), 0);
        } else {
            EXPECT_EQ(o.handle, nullptr);
            EXPECT_EQ(file.GetType(), 0);
        }
    };
    check(type1, 112, "CDVC", 4, 0);                       // type 1 takes only "dvsd"
    check(type2, 188, "CDVC", 0, VideoFileDvAvi2);
    for (const char* fourcc : {"DVSD", "DVCS", "DSVD", "dv25", "52vd"})
        check(type2, 188, fourcc, 0, VideoFileDvAvi2);
    check(type2, 188, "MJPG", 4, 0);
    // "auds" marks an AVI stream as audio, so the file is refused although its format still names
    // a DV codec.
    check(type2, 108, "auds", 4, 0);
}

// Separates three refusals: too few bytes for the header, no file at all, and a full header with
// unknown content.
TEST(VideoFile, ShortAndMissingFiles)
{
    const fs::path dir = fixtures::ScratchDir("VideoFileShort");
    WriteBytes(dir / "163.bin", std::vector<uint8_t>(163, 0));
    CVideoFile file;
    Opened o = OpenFile(file, dir / "163.bin");
    EXPECT_EQ(o.handle, nullptr);
    EXPECT_EQ(o.status, OpenStatusShortRead);
    EXPECT_EQ(file.GetType(), 0);
    EXPECT_EQ(file.GetFileHandle(), nullptr);

    o = OpenFile(file, dir / "missing.dv");
    EXPECT_EQ(o.status, OpenStatusCannotOpen);
    EXPECT_EQ(file.GetLastError(), VideoFileOpenFailed);
    // The Win32 error has to survive the clean-up inside Open, because callers may read it
    // afterwards.
    EXPECT_EQ(::GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));

    // 200000 bytes are far more than the header needs, so this refusal comes from the content and
    // not from a short read.
    WriteBytes(dir / "zeros.bin", std::vector<uint8_t>(200000, 0));
    o = OpenFile(file, dir / "zeros.bin");
    EXPECT_EQ(o.status, OpenStatusUnknownType);
    EXPECT_EQ(file.GetTsChunkSize(), 0);
}

// Checks that a failure leaves three matching records: the error code, the HRESULT and the name of
// the step that failed. The cases fail at different depths, two while opening and two after a
// successful open.
TEST(VideoFile, EveryFailureKeepsItsCodeResultAndStep)
{
    const fs::path dir = fixtures::ScratchDir("VideoFileFailures");
    WriteBytes(dir / "163.bin", std::vector<uint8_t>(163, 0));
    const fs::path raw = Write(dir, "raw.dv", DvSystem::Pal, Recording(DvSystem::Pal, 2), Options(DvContainer::Raw));
    struct Case {
        const char* name;
        std::function<bool(CVideoFile&)> run;   // false: the operation failed
        int32_t error;
        HRESULT result;
        const char* step;
    } cases[] = {
        {"missing file", [&](CVideoFile& f) { return f.Open((dir / "missing.dv").c_str(), false) != nullptr; },
         VideoFileOpenFailed, HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND), "opening the file"},
        {"short header", [&](CVideoFile& f) { return f.Open((dir / "163.bin").c_str(), false) != nullptr; },
         VideoFileShortRead, HRESULT_FROM_WIN32(ERROR_HANDLE_EOF), "reading the header"},
        {"frame past the end",
         [&](CVideoFile& f) { return f.Open(raw.c_str(), false) && f.SeekToFrame(2); }, VideoFileReadFailed,
         HRESULT_FROM_WIN32(ERROR_READ_FAULT), "finding the frame"},
        {"a frame into no buffer",
         [&](CVideoFile& f) { return f.Open(raw.c_str(), false) && f.ReadFrame(0, nullptr); }, VideoFileReadFailed,
         HRESULT_FROM_WIN32(ERROR_READ_FAULT), "reading the frame"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new object for each case keeps the record of one failure from passing for that of the
        // next.
        CVideoFile file;
        EXPECT_FALSE(c.run(file));
        EXPECT_EQ(file.GetLastError(), c.error);
        EXPECT_EQ(file.GetLastResult(), c.result);
        EXPECT_STREQ(file.GetLastStep(), c.step);
        // The next operation that succeeds starts with a clean record.
        if (file.GetFileHandle()) {
            // Only a case that failed after its file was opened gets here. The failed seek or read
            // must leave the file usable, so going to frame 0 works and wipes the record.
            EXPECT_TRUE(file.SeekToFrame(0));
            EXPECT_EQ(file.GetLastError(), VideoFileOk);
            EXPECT_EQ(file.GetLastResult(), S_OK);
            EXPECT_STREQ(file.GetLastStep(), "");
        }
    }
}

TEST(VideoFile, RawDvNeedsOneWholeFrame)
{
    const fs::path dir = fixtures::ScratchDir("VideoFileRawSize");
    // A 525/60 frame is exactly 120000 bytes.
    std::vector<uint8_t> frame = Recording(DvSystem::Ntsc, 1)[0];
    WriteBytes(dir / "whole.dv", frame);
    // One byte less, 119999, leaves no whole frame, and the file is then of unknown type rather
    // than a damaged or partial raw DV success.
    frame.pop_back();
    WriteBytes(dir / "cut.dv", frame);
    CVideoFile file;
    EXPECT_EQ(OpenFile(file, dir / "whole.dv").type, VideoFileRawDv);
    EXPECT_EQ(OpenFile(file, dir / "cut.dv").status, OpenStatusUnknownType);
}

// Covers HDV and AVCHD streams with packets of 188, 192 and 204 bytes, mostly in pairs on either
// side of a limit.
TEST(VideoFile, TransportStreamsAreFramedAndTyped)
{
    const fs::path dir = fixtures::ScratchDir("VideoFileTs");
    // The packetSize field holds the bytes of 256 packets, not of one, because it is compared with
    // GetTsChunkSize: 188 * 256 = 48128, 192 * 256 = 49152 and 204 * 256 = 52224.
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        int32_t status, type, packetSize;
    };
    // The sizes sit right at the limits. For HDV, 48128 bytes are 256 packets and pass, while
    // 47940 are 255 and fail. For AVCHD, 94000 / 192 * 192 + 192 = 94080 is the first whole number
    // of 192-byte packets above 94000, while 94000 - 188 = 93812 falls one packet short. Keep the
    // sizes multiples of the packet length when changing them.
    const std::vector<Case> cases = {
        {"hdv1080.m2t", TsStream(HdvPackets(0x810, 0x814, 0x811), kTsProbe), 0, VideoFileHdv1080, 188 * 256},
        {"hdv720.m2t", TsStream(HdvPackets(0x1000, 0x1002, 0xF02), kTsProbe), 0, VideoFileHdv720, 188 * 256},
        // A file shorter than the probe is judged on all of it, down to 256 packets.
        {"hdv-short.m2t", TsStream(HdvPackets(0x810, 0x814, 0x811), 2 << 20), 0, VideoFileHdv1080, 188 * 256},
        {"hdv-256-packets.m2t", TsStream(HdvPackets(0x1000, 0x1002, 0xF02), 48128), 0, VideoFileHdv720, 188 * 256},
        {"hdv-255-packets.m2t", TsStream(HdvPackets(0x810, 0x814, 0x811), 48128 - 188), OpenStatusUnknownType, 0, 0},
        // Without the auxiliary stream it is no HDV either.
        {"hdv-noaux.m2t", TsStream(HdvPackets(0x810, 0x1FFF, 0x811), kTsProbe), OpenStatusUnknownType, 0, 0},
        {"avchd.mts",
         TsStream({TsPacket(0x1011, true, kAccessUnitDelimiter, false), TsPacket(0x1100, true, {0x0B, 0x77})},
                  400000, 192),
         0, VideoFileAvchd, 192 * 256},
        {"avchd-204.mts",
         TsStream({TsPacket(0x1011, true, kAccessUnitDelimiter), TsPacket(0x1100, true, {0x0B, 0x77})}, 400000, 204),
         0, VideoFileAvchd, 204 * 256},
        // A clip shorter than the AVCHD probe is judged on all of it, down to the 94,000 bytes every
        // transport stream needs; its sound need not have begun before a cut.
        {"avchd-short.mts",
         TsStream({TsPacket(0x1011, true, kAccessUnitDelimiter), TsPacket(0x1100, true, {0x0B, 0x77})}, 300000),
         0, VideoFileAvchd, 188 * 256},
        {"avchd-cut-before-sound.mts",
         TsStream({TsPacket(0x1011, true, kAccessUnitDelimiter)}, 94000 / 192 * 192 + 192, 192), 0, VideoFileAvchd,
         192 * 256},
        {"avchd-too-short.mts",
         TsStream({TsPacket(0x1011, true, kAccessUnitDelimiter), TsPacket(0x1100, true, {0x0B, 0x77})}, 94000 - 188),
         OpenStatusUnknownType, 0, 0},
        // Without its sound, a clip longer than the probe is not AVCHD.
        {"avchd-no-sound.mts", TsStream({TsPacket(0x1011, true, kAccessUnitDelimiter)}, 4 << 20), OpenStatusUnknownType,
         0, 0},
        // HDV packets of 2 MB that also carry the AVCHD video and audio PIDs: read whole, they are HDV.
        {"hdv-avchd.m2t",
         TsStream({TsPacket(0x810, true, kSequenceHeader), TsPacket(0x814, false), TsPacket(0x811, false),
                   TsPacket(0x1011, true, kAccessUnitDelimiter), TsPacket(0x1100, false)},
                  2 << 20),
         0, VideoFileHdv1080, 188 * 256},
        // AVCHD video and audio PIDs without the HDV streams are AVCHD, however short.
        {"avchd-2mb.m2t",
         TsStream({TsPacket(0x810, false), TsPacket(0x1011, true, kAccessUnitDelimiter), TsPacket(0x1100, false)},
                  2 << 20),
         0, VideoFileAvchd, 188 * 256},
    };
    for (const Case& c : cases) {
        WriteBytes(dir / c.name, c.bytes);
        CVideoFile file;
        const Opened o = OpenFile(file, dir / c.name);
        EXPECT_EQ(o.status, c.status) << c.name;
        // A refused file leaves the -1 set by OpenFile, not 0, so the type in the table is used
        // only for files that open.
        EXPECT_EQ(o.type, c.status == 0 ? c.type : -1) << c.name;
        if (c.status == 0) {
            EXPECT_EQ(file.GetTsChunkSize(), c.packetSize) << c.name;
            // A transport stream has no DV FourCC, and its codec is four spaces rather than 0, the
            // value after Close.
            EXPECT_EQ(o.codec, Fcc("    ")) << c.name;
        }
    }
}

namespace {

using Bytes = std::vector<uint8_t>;

// The size must not exceed the number of bytes, since the end iterator is computed without a
// check.
Bytes Head(const Bytes& bytes, size_t size) { return Bytes(bytes.begin(), bytes.begin() + std::ptrdiff_t(size)); }

// A program stream's first pack header (MPEG-2, or MPEG-1 when asked) and zeros to the size.
Bytes ProgramStream(size_t size, bool mpeg1 = false)
{
    Bytes b(size, 0);
    // The fifth byte tells the two versions apart: 0x44 starts with the bits 01 of an MPEG-2 pack
    // header, 0x21 with the bits 0010 of an MPEG-1 one. The size asked for must leave room for
    // these five bytes.
    const uint8_t pack[] = {0x00, 0x00, 0x01, 0xBA, uint8_t(mpeg1 ? 0x21 : 0x44)};
    std::memcpy(b.data(), pack, sizeof pack);
    return b;
}

} // namespace

// A recording of a kind the model types, cut short (an interrupted copy) or with a broken structure,
// is refused with that reason; a file of no known kind is not called damaged.
TEST(VideoFile, ARecordingCutShortOrDamagedIsToldFromAFileOfAnotherKind)
{
    const fs::path dir = fixtures::ScratchDir("VideoFileDamaged");
    constexpr char kCutShort[] =
        "The file ends before its first whole frame: it may have been cut off while it was copied.";
    constexpr char kBroken[] = "The file is damaged or its format is not valid.";
    // 1920000 bytes are 10000 packets of 192. The first case keeps one percent, 19200 bytes or 100
    // whole packets, so the cut falls between packets and leaves the framing intact.
    const Bytes avchd = TsStream({TsPacket(0x1011, true, kAccessUnitDelimiter), TsPacket(0x1100, true, {0x0B, 0x77})},
                                 1920000, 192);
    const Bytes dvAvi = FileBytes(Write(dir, "whole.avi", DvSystem::Pal, Recording(DvSystem::Pal, 2),
                                        Options(DvContainer::Avi2)));
    std::string error;
    // With its sound, a movie whose video track the reader drops still has a track.
    const Bytes movie = testsupport::PhoneMovie(&error, true);
    ASSERT_FALSE(movie.empty()) << error;
    struct Case {
        const char* name;
        Bytes bytes;
        const char* reason;   // null: a file of another kind
    };
    // Cases with a reason keep enough of a known format to be recognised, and the last four must
    // stay without one. The MPEG-1 stream differs from the refused MPEG-2 one only in its fifth
    // byte, yet counts as another kind of file. The HDV case has 200 packets, below the 256 that
    // typing needs.
    const Case cases[] = {
        {"avchd-cut-to-1-percent.mts", Head(avchd, avchd.size() / 100 / 192 * 192), kCutShort},
        {"hdv-cut-short.m2t", TsStream(HdvPackets(0x810, 0x814, 0x811), 188 * 200), kCutShort},
        {"avchd-without-a-delimiter.mts",
         TsStream({TsPacket(0x1011, true, {0x00, 0x00, 0x00, 0x01, 0x67})}, 200064, 192), kBroken},
        {"ps-cut-to-1-percent.mpg", ProgramStream(30000), kCutShort},
        {"raw-dv-cut-in-its-first-frame.dv", Head(Recording(DvSystem::Ntsc, 1)[0], 100000), kCutShort},
        {"dv-avi-cut-in-its-header.avi", Head(dvAvi, 150), kCutShort},
        {"dv-avi-cut-before-its-format.avi", Head(dvAvi, 200), kCutShort},
        {"movie-cut-in-its-header.mp4", Head(movie, 100), kCutShort},
        {"movie-with-a-hostile-count.mp4",
         testsupport::WithHostileCount(movie, testsupport::kSampleTableCounts[0], testsupport::kLargestSignedCount),
         kBroken},
        {"movie-with-a-bad-box-size.mp4", testsupport::WithBadBoxSize(movie, "stbl"), kBroken},
        {"zeros.bin", Bytes(200000, 0), nullptr},
        {"notes.txt", Bytes(500, 'x'), nullptr},
        {"mpeg1.mpg", ProgramStream(30000, true), nullptr},
        {"broadcast.ts", TsStream({TsPacket(0x0, false), TsPacket(0x1000, false), TsPacket(0x100, true)}, 200000),
         nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteBytes(dir / c.name, c.bytes);
        CVideoFile file;
        const Opened o = OpenFile(file, dir / c.name);
        EXPECT_EQ(o.handle, nullptr);
        // Either status is right, depending on the length: a file below the 164 bytes of the
        // header, such as the AVI cut to 150, ends in a short read, while longer ones are read and
        // not recognised.
        EXPECT_TRUE(o.status == OpenStatusUnknownType || o.status == OpenStatusShortRead) << o.status;
        // A null reason also requires the damage flag to be false, so a plain text file is not
        // reported as a broken recording.
        EXPECT_EQ(file.IsDamagedRecording(), c.reason != nullptr);
        if (c.reason)
            EXPECT_EQ(file.GetFailureText(), c.reason);
    }
}

TEST(VideoFile, ProgramStreamsNeedPackHeadersEvery2048Bytes)
{
    const fs::path dir = fixtures::ScratchDir("VideoFilePs");
    // 65536 bytes is the smallest size accepted here, as the copy one byte shorter is refused. The
    // 0xFF filling contains no start code, so the only ones present are those written below.
    std::vector<uint8_t> ps(65536, 0xFF);
    for (size_t at : {0, 2048, 4096}) {
        const uint8_t pack[] = {0x00, 0x00, 0x01, 0xBA};
        std::memcpy(&ps[at], pack, 4);
    }
    // Puts a start code prefix at bytes 14 to 16, where the next unit begins after an MPEG-2 pack
    // header of 14 bytes.
    ps[14] = 0x00;
    ps[15] = 0x00;
    ps[16] = 0x01;
    WriteBytes(dir / "ok.mpg", ps);
    std::vector<uint8_t> shortPs(ps.begin(), ps.end() - 1);
    WriteBytes(dir / "short.mpg", shortPs);
    // Changes the second start code, at 2048, from a pack header to another kind. The first and
    // third stay right, so the check cannot stop at the start of the file.
    ps[2048 + 3] = 0xBB;
    WriteBytes(dir / "gap.mpg", ps);
    CVideoFile file;
    Opened o = OpenFile(file, dir / "ok.mpg");
    EXPECT_EQ(o.type, VideoFileMpeg2Ps);
    EXPECT_EQ(o.codec, Fcc("    "));
    EXPECT_EQ(OpenFile(file, dir / "short.mpg").status, OpenStatusUnknownType);
    EXPECT_EQ(OpenFile(file, dir / "gap.mpg").status, OpenStatusUnknownType);
}

// Opening for writing checks the container but does no typing, so the type stays 0 even for a
// valid DV AVI.
TEST(VideoFile, OpenForWritingTakesOnlyRiffAvi)
{
    const fs::path dir = fixtures::ScratchDir("VideoFileForWriting");
    const fs::path avi = Write(dir, "a.avi", DvSystem::Pal, Recording(DvSystem::Pal, 2),
                               Options(DvContainer::Avi2));
    const fs::path raw = Write(dir, "a.dv", DvSystem::Pal, Recording(DvSystem::Pal, 2),
                               Options(DvContainer::Raw));
    CVideoFile file;
    EXPECT_NE(file.OpenForWriting(avi.c_str()), nullptr);
    EXPECT_EQ(file.GetType(), 0);
    EXPECT_TRUE(file.IsWritable());
    EXPECT_EQ(file.OpenForWriting(raw.c_str()), nullptr);
    EXPECT_NE(file.GetFileHandle(), nullptr);   // left open for the caller to close
    file.Close();
    EXPECT_EQ(file.GetFileHandle(), nullptr);
}

// Changes an open file between reading and writing without losing what was learned about it, and
// checks that a failed change leaves the earlier access in place.
TEST(VideoFile, ReopenSwitchesAccessAndKeepsTheModel)
{
    const fs::path avi = Write(fixtures::ScratchDir("VideoFileReopen"), "a.avi", DvSystem::Pal, Recording(DvSystem::Pal, 4),
                               Options(DvContainer::Avi2));
    CVideoFile file;
    EXPECT_FALSE(file.Reopen(avi.c_str(), true));   // nothing open
    ASSERT_NE(file.Open(avi.c_str(), false), nullptr);
    ASSERT_TRUE(file.BuildFrameIndex());
    ASSERT_TRUE(file.Reopen(avi.c_str(), true));
    EXPECT_TRUE(file.IsWritable());
    EXPECT_EQ(file.GetType(), VideoFileDvAvi2);
    // The index was built before the reopen and is not built again, so the count of 4 shows that
    // it was carried over.
    EXPECT_EQ(file.GetFrameCount(), 4);
    // Goes back to reading first, because the reader below shares the file for reading only and
    // could not be opened beside a writable handle.
    ASSERT_TRUE(file.Reopen(avi.c_str(), false));
    // While another reader refuses writers, the writable open fails and the read-only one stays.
    HANDLE reader = CreateFile(avi.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    // CreateFile reports failure with INVALID_HANDLE_VALUE, not with null.
    ASSERT_NE(reader, INVALID_HANDLE_VALUE);
    EXPECT_FALSE(file.Reopen(avi.c_str(), true));
    EXPECT_EQ(::GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
    EXPECT_NE(file.GetFileHandle(), nullptr);
    EXPECT_FALSE(file.IsWritable());
    // Frame 3 is the last of the four, so reaching it shows that both the old handle and the index
    // still work.
    EXPECT_TRUE(file.SeekToFrame(3));
    CloseHandle(reader);
}
