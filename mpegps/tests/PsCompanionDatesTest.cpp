// Recording dates from the ".MOI" and ".THM" companions and the file times.

#include "mpegps/PsCompanionDates.h"

#include "fixtures/JpegExifWriter.h"
#include "fixtures/PsWriter.h"
#include "fixtures/Tools.h"
#include "win32/Kernel.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

using namespace fixtures;
namespace fs = std::filesystem;

namespace {

// Writes the date as exiftool prints it, 19 characters, so the two compare as text. A FILETIME
// that does not convert gives "?", which matches no expected date.
std::string DateText(const FILETIME& date)
{
    SYSTEMTIME t;
    if (!FileTimeToSystemTime(&date, &t))
        return "?";
    char text[64];
    std::snprintf(text, sizeof text, "%04d:%02d:%02d %02d:%02d:%02d", t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute,
                  t.wSecond);
    return text;
}

TEST(PsCompanionDates, TheRealMoiFileGivesExiftoolsDate)
{
    const fs::path sample = SamplePath("exiftool-MOI.moi");
    if (sample.empty() || !fs::exists(sample))
        GTEST_SKIP() << "no shared samples";
    const fs::path dir = ScratchDir("ps-moi-sample");
    fs::copy_file(sample, dir / "clip.MOI");
    // The recording is just zeros: the date has to come from the companion beside it.
    SaveBytes(dir / "clip.MOD", PsBytes(4096, 0));
    FILETIME date{};
    ASSERT_TRUE(ReadMoiDate((dir / "clip.MOD").c_str(), &date));
    std::string expected = "2011:05:15 17:58:48";
    if (HaveProgram("exiftool")) {
        const ProgramResult r = RunProgram({"exiftool", "-s3", "-DateTimeOriginal", sample.string()});
        ASSERT_EQ(0, r.exitCode);
        // Cuts off the line end after the 19 characters of the date. Without exiftool the fixed
        // date above is used.
        expected = r.out.substr(0, 19);
    }
    EXPECT_EQ(expected, DateText(date));
}

TEST(PsCompanionDates, MoiHeaders)
{
    // The cases sit on both sides of each limit. The last field is seconds in milliseconds: 59999
    // is cut down to 59, not rounded up, while 60000 is second 60 and refused. 243 bytes is the
    // shortest file accepted, so 242 fails with the same contents.
    struct Case {
        const char* name;
        PsBytes bytes;
        const char* expected;   // null: no date
    } cases[] = {
        {"valid", BuildMoiFile(2010, 7, 15, 14, 30, 59000), "2010:07:15 14:30:59"},
        {"milliseconds dropped", BuildMoiFile(2010, 7, 15, 14, 30, 59999), "2010:07:15 14:30:59"},
        {"seconds 60", BuildMoiFile(2010, 7, 15, 14, 30, 60000), nullptr},
        {"month 0 does not convert", BuildMoiFile(2010, 0, 15, 14, 30, 0), nullptr},
        {"month 13", BuildMoiFile(2010, 13, 15, 14, 30, 0), nullptr},
        {"day 32", BuildMoiFile(2010, 7, 32, 14, 30, 0), nullptr},
        {"hour 24", BuildMoiFile(2010, 7, 15, 24, 30, 0), nullptr},
        {"minute 60", BuildMoiFile(2010, 7, 15, 14, 60, 0), nullptr},
        {"year 1989", BuildMoiFile(1989, 7, 15, 14, 30, 0), nullptr},
        {"year 3000", BuildMoiFile(3000, 7, 15, 14, 30, 0), nullptr},
        {"version 5", [] { PsBytes b = BuildMoiFile(2010, 7, 15, 14, 30, 0); b[1] = '5'; return b; }(), nullptr},
        {"242 bytes", [] { PsBytes b = BuildMoiFile(2010, 7, 15, 14, 30, 0); b.resize(242); return b; }(), nullptr},
        {"243 bytes", [] { PsBytes b = BuildMoiFile(2010, 7, 15, 14, 30, 0); b.resize(243); return b; }(),
         "2010:07:15 14:30:00"},
    };
    const fs::path dir = ScratchDir("ps-moi");
    SaveBytes(dir / "clip.MOD", PsBytes(4096, 0));
    for (const Case& c : cases) {
        // Overwrites the same companion for each case, so the recording's path stays the same and
        // just the header changes.
        SaveBytes(dir / "clip.MOI", c.bytes);
        FILETIME date{};
        const bool ok = ReadMoiDate((dir / "clip.MOD").c_str(), &date);
        EXPECT_EQ(c.expected != nullptr, ok) << c.name;
        if (ok && c.expected) {
            EXPECT_EQ(c.expected, DateText(date)) << c.name;
        }
    }
}

// No recording is written here, just the companions, so the answers depend on the name passed in.
// The extension matches in either case: clip.mod still finds clip.MOI, while .MPG or no extension
// gives no date although clip.MOI is there.
TEST(PsCompanionDates, OnlyAModSourceReadsAMoiFile)
{
    const fs::path dir = ScratchDir("ps-moi-names");
    SaveBytes(dir / "clip.MOI", BuildMoiFile(2010, 7, 15, 14, 30, 0));
    SaveBytes(dir / "low.moi", BuildMoiFile(2012, 1, 2, 3, 4, 5000));
    FILETIME date{};
    EXPECT_TRUE(ReadMoiDate((dir / "clip.MOD").c_str(), &date));
    EXPECT_TRUE(ReadMoiDate((dir / "clip.mod").c_str(), &date));
    EXPECT_FALSE(ReadMoiDate((dir / "clip.MPG").c_str(), &date));
    EXPECT_FALSE(ReadMoiDate((dir / "clip").c_str(), &date));
    // A lower-case companion beside a lower-case recording.
    ASSERT_TRUE(ReadMoiDate((dir / "low.mod").c_str(), &date));
    EXPECT_EQ("2012:01:02 03:04:05", DateText(date));
    // A dot in a folder name is no extension.
    fs::create_directories(dir / "a.mod");
    EXPECT_FALSE(ReadMoiDate((dir / "a.mod" / "clip").c_str(), &date));
}

// Builds a small JPEG whose Exif directory holds the given date and fixed camera values;
// ThmPictures checks several of them, such as 28/10 read back as 2.8.
PsBytes ThmPicture(const std::string& date)
{
    std::vector<TiffTag> exif = {
        TiffRational(0x829A, 1, 250),        // exposure time
        TiffRational(0x829D, 28, 10),        // f-number
        TiffShort(0x8822, {2}),              // exposure program
        TiffAscii(0x9003, date),             // date/time original
        TiffShort(0x9208, {1}),              // light source
        TiffShort(0xA402, {0}),              // exposure mode
        TiffShort(0xA403, {0}),              // white balance
    };
    const Bytes tiff = TiffBlock({TiffDirectory(0x8769, exif)}, false);
    return MinimalJpeg({ExifApp1(tiff)});
}

TEST(PsCompanionDates, ThmPictures)
{
    const fs::path dir = ScratchDir("ps-thm");
    SaveBytes(dir / "clip.THM", ThmPicture("2009:08:01 10:20:30"));
    // A different date from clip.THM, so the later check shows which of the two files was read.
    SaveBytes(dir / "bare.THM", ThmPicture("2009:08:02 11:21:31"));
    FILETIME date{};
    JpegExifValues values;
    ASSERT_TRUE(ReadThmDate((dir / "clip.MPG").c_str(), &date, &values));
    EXPECT_EQ("2009:08:01 10:20:30", DateText(date));
    EXPECT_FLOAT_EQ(1.0f / 250, values.exposureTime);
    EXPECT_FLOAT_EQ(2.8f, values.fNumber);
    EXPECT_EQ(2, values.exposureProgram);
    EXPECT_EQ(1, values.lightSource);
    if (HaveProgram("exiftool")) {
        const ProgramResult r = RunProgram({"exiftool", "-s3", "-DateTimeOriginal", (dir / "clip.THM").string()});
        EXPECT_EQ(r.out.substr(0, 19), DateText(date));
    }
    // The source's extension does not matter; a source without one looks for name.THM.
    ASSERT_TRUE(ReadThmDate((dir / "bare").c_str(), &date, nullptr));
    EXPECT_EQ("2009:08:02 11:21:31", DateText(date));
    EXPECT_FALSE(ReadThmDate((dir / "none.MOD").c_str(), &date, nullptr));
    // A JPEG starts with FF D8; these bytes are all FF, so the file exists but holds no picture to
    // read a date from.
    SaveBytes(dir / "broken.THM", PsBytes(100, 0xFF));
    EXPECT_FALSE(ReadThmDate((dir / "broken.MOD").c_str(), &date, nullptr));
}

TEST(PsCompanionDates, FileTimes)
{
    const fs::path dir = ScratchDir("ps-times");
    const fs::path file = dir / "clip.MPG";
    SaveBytes(file, PsBytes(100, 0));
    // Moves just the write time five hours back, so the creation time must come out later. Mixing
    // up the two times, or returning one for both, would fail the comparison.
    fs::last_write_time(file, fs::file_time_type::clock::now() - std::chrono::hours(5));
    FILETIME written{}, created{};
    ASSERT_TRUE(ReadFileLastWriteTime(file.c_str(), &written));
    ASSERT_TRUE(ReadFileCreationTime(file.c_str(), &created));
    EXPECT_GT(FileTimeValue(created), FileTimeValue(written));
    EXPECT_FALSE(ReadFileLastWriteTime((dir / "missing.MPG").c_str(), &written));
    // The two 32-bit halves differ and the low one has its top bit set, so swapped halves or a
    // sign-extended low half would change the value on the round trip.
    EXPECT_EQ(int64_t(0x0123456789ABCDEF), FileTimeValue(FileTimeFromValue(0x0123456789ABCDEF)));
}

} // namespace
