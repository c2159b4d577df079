/*
 * Checks how CVideoFile turns the packs of DV frames into time code, recording date, camera
 * settings and audio format. Some tests put packs straight into the pack table of a CVideoFile
 * with no file open; others write whole frames to scratch files and go through Open and the
 * reading or scanning calls. On the first route the order is FillPackTable, Store, DecodePacks and
 * then the current record, because decoding works on whatever the table holds at that moment.
 * Where ffmpeg makes the material, exiftool and ffprobe supply the values to compare with.
 */
#include "core/videofile/VideoFile.h"

#include "core/text/TimeCode.h"

#include "core/testsupport/DvTestSupport.h"
#include "win32/Kernel.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

using namespace dvtest;
using namespace fixtures;

namespace {

// Decodes exactly the packs given and returns the file's own record. The reference must not
// outlive the file, and a caller that wants to keep the values across another decode takes a copy.
const DvFrameRecord& Decode(CVideoFile& file, std::initializer_list<DvPack> packs)
{
    // Empties the table first. Without this a pack stored by an earlier call would still be there,
    // and a test for an absent pack would see the old value.
    file.FillPackTable();
    for (const DvPack& p : packs)
        file.PackTable().Store(p.data());
    file.DecodePacks();
    return file.GetCurrentRecord();
}

// Uses the date format of exiftool, colons included, so the text can be compared directly with its
// output.
std::string DateText(int y, int mo, int d, int h, int mi, int s)
{
    char text[32];
    std::snprintf(text, sizeof text, "%04d:%02d:%02d %02d:%02d:%02d", y, mo, d, h, mi, s);
    return text;
}

// Writes the time code the way ffmpeg and ffprobe do, with a semicolon before the frames for
// drop-frame and a colon otherwise: 10:00:59;28 against 10:00:00:05. A failed read gives "none",
// which can't be mistaken for a time.
std::string ReadTimecodeText(CVideoFile& file, int64_t n)
{
    int32_t h = -1, m = -1, s = -1, f = -1;
    bool drop = false;
    if (!file.ReadFrameTimecode(n, &h, &m, &s, &f, &drop))
        return "none";
    char text[16];
    std::snprintf(text, sizeof text, drop ? "%02d:%02d:%02d;%02d" : "%02d:%02d:%02d:%02d", h, m, s, f);
    return text;
}

std::string FfprobeTimecode(const fs::path& file)
{
    auto r = RunProgram({"ffprobe", "-v", "error", "-show_entries", "format_tags=timecode", "-of", "csv=p=0",
                         file.string()});
    // Keeps the first line of the output. Without a line break find returns npos, and substr then
    // takes the whole text.
    return r.out.substr(0, r.out.find('\n'));
}

} // namespace

TEST(VideoFilePacks, TimeCodeAndRecordingDate)
{
    CVideoFile file;
    // A copy, not a reference, since the same file decodes other packs further down and r is
    // assigned again.
    DvFrameRecord r = Decode(file, {TimecodePack({23, 59, 59, 24}), RecDatePack(2089, 12, 31), RecTimePack(23, 58, 7)});
    EXPECT_EQ(r.tcHours, 23);
    EXPECT_EQ(r.tcMinutes, 59);
    EXPECT_EQ(r.tcSeconds, 59);
    EXPECT_EQ(r.tcFrames, 24);
    EXPECT_EQ(r.year, 2089);
    EXPECT_EQ(r.month, 12);
    EXPECT_EQ(r.day, 31);
    EXPECT_EQ(r.hour, 23);
    EXPECT_EQ(r.minute, 58);
    EXPECT_EQ(r.second, 7);
    EXPECT_EQ(r.instant, DvRecordingInstant(2089, 12, 31, 23, 58, 7));
    EXPECT_TRUE(r.decoded);

    // The date pack holds the last two digits of the year, and the pivot picks the century. By
    // default 90 becomes 1990, while 89 became 2089 above; with the pivot at 95, 90 lies below it
    // and becomes 2090.
    EXPECT_EQ(Decode(file, {RecDatePack(1990, 1, 1), RecTimePack(0, 0, 0)}).year, 1990);
    file.SetCenturyPivot(95);
    EXPECT_EQ(Decode(file, {RecDatePack(1990, 1, 1), RecTimePack(0, 0, 0)}).year, 2090);
    file.SetCenturyPivot(90);

    // Absent or invalid packs.
    r = Decode(file, {{0x13, 0xFF, 0xFF, 0xFF, 0xFF}, {0x62, 0xFF, 0xFF, 0xFF, 0xFF}, {0x63, 0xFF, 0xFF, 0xFF, 0xFF}});
    // A pack whose four data bytes are all 0xFF carries no value: its fields read -1, the instant
    // takes its own marker, and the two Has calls return false.
    EXPECT_EQ(r.tcHours, -1);
    EXPECT_EQ(r.tcFrames, -1);
    EXPECT_EQ(r.year, -1);
    EXPECT_EQ(r.hour, -1);
    EXPECT_EQ(r.instant, kNoRecordingInstant);
    EXPECT_FALSE(r.HasTimecode());
    EXPECT_FALSE(r.HasDateTime());
}

TEST(VideoFilePacks, RecordingInstantIsUtcSecondsSince1970)
{
    EXPECT_EQ(DvRecordingInstant(1970, 1, 1, 0, 0, 1), 1);
    // 1 March 2000 is day 11017: 30 × 365 = 10950, plus 7 leap days up to 1996, plus 31 days of
    // January and 29 of February. Times 86400 that is 951868800, so the leap day of 2000 is
    // counted.
    EXPECT_EQ(DvRecordingInstant(2000, 3, 1, 0, 0, 0), 951868800);
    EXPECT_EQ(DvRecordingInstant(2024, 1, 1, 0, 0, 0) - DvRecordingInstant(2023, 12, 31, 23, 59, 59), 1);
    // A month beyond 12 runs over into the next year instead of being refused: month 13 of 2023 is
    // January 2024.
    EXPECT_EQ(DvRecordingInstant(2023, 13, 1, 0, 0, 0), DvRecordingInstant(2024, 1, 1, 0, 0, 0));
}

TEST(VideoFilePacks, TimeShiftMovesTheDecodedDate)
{
    CVideoFile file;
    // Shifts by one day and two hours. From 28 February 2004, 23:00, the day leads to the 29th,
    // since 2004 is a leap year, and the two hours then cross into 1 March, 01:00.
    file.SetTimeShift(true, 0, 0, 1, 2, 0, 0);
    const DvFrameRecord& r = Decode(file, {RecDatePack(2004, 2, 28), RecTimePack(23, 0, 0)});
    EXPECT_EQ(r.year, 2004);
    EXPECT_EQ(r.month, 3);
    EXPECT_EQ(r.day, 1);
    EXPECT_EQ(r.hour, 1);
    EXPECT_EQ(r.instant, DvRecordingInstant(2004, 3, 1, 1, 0, 0));
    // With the shift switched off the same packs decode to their own date again, so the shift must
    // not leave a trace in the file object.
    file.SetTimeShift(false, 0, 0, 0, 0, 0, 0);
    EXPECT_EQ(Decode(file, {RecDatePack(2004, 2, 28), RecTimePack(23, 0, 0)}).day, 28);
}

TEST(VideoFilePacks, CameraAndAudioValues)
{
    CVideoFile file;
    // The pointer to member picks the record field a row is about, which lets one loop check all
    // the rows although they look at different fields.
    struct Case {
        const char* name;
        std::vector<DvPack> packs;
        int32_t DvFrameRecord::*field;
        int32_t expected;
    };
    // Rows without packs fix the value that stands for "not there", which differs by field: 63 for
    // the iris, 15 for gain, 255 for focus, 0x7FFF for the shutter. The exposure rows test a
    // limit: 4 and 15 make 0x4F, which is still accepted, while 5 and 0 make 0x50 and read as
    // absent. White balance likewise takes 0x65 but not 0x66. Two flags run against their first
    // impression: audioUnlocked is 0 for locked sound, and recStart is 0 where a recording starts.
    const std::vector<Case> cases = {
        {"iris", {Camera1Pack(21, 0, 1, 0, 0x40)}, &DvFrameRecord::iris, 21},
        {"iris absent", {}, &DvFrameRecord::iris, 63},
        {"gain", {Camera1Pack(21, 3, 7, 0, 0x40)}, &DvFrameRecord::gain, 7},
        {"gain absent", {}, &DvFrameRecord::gain, 15},
        {"exposure", {Camera1Pack(21, 4, 15, 0, 0x40)}, &DvFrameRecord::exposure, 4},
        {"exposure beyond 0x4F", {Camera1Pack(21, 5, 0, 0, 0x40)}, &DvFrameRecord::exposure, 15},
        {"white balance auto", {Camera1Pack(0, 0, 0, 0x00, 0)}, &DvFrameRecord::whiteBalance, 0},
        {"white balance preset 5", {Camera1Pack(0, 0, 0, 0x65, 0)}, &DvFrameRecord::whiteBalance, 0x65},
        {"white balance preset 6", {Camera1Pack(0, 0, 0, 0x66, 0)}, &DvFrameRecord::whiteBalance, 255},
        {"white balance 0x5F", {Camera1Pack(0, 0, 0, 0x5F, 0)}, &DvFrameRecord::whiteBalance, 0x5F},
        {"white balance bit 7", {Camera1Pack(0, 0, 0, 0x81, 0)}, &DvFrameRecord::whiteBalance, 255},
        {"focus", {Camera1Pack(0, 0, 0, 0, 0x9A)}, &DvFrameRecord::focus, 0x9A},
        {"focus absent", {}, &DvFrameRecord::focus, 255},
        {"shutter", {ShutterPack(312)}, &DvFrameRecord::shutter, 312},
        {"shutter empty", {{0x7F, 0xFF, 0xFF, 0xFF, 0xFF}}, &DvFrameRecord::shutter, 0x7FFF},
        {"shutter absent", {}, &DvFrameRecord::shutter, 0x7FFF},
        {"stabiliser on", {Camera2Pack(true)}, &DvFrameRecord::stabiliser, 1},
        {"stabiliser off", {Camera2Pack(false)}, &DvFrameRecord::stabiliser, 0},
        {"stabiliser absent", {}, &DvFrameRecord::stabiliser, 15},
        {"audio locked", {AauxSourcePack(DvSystem::Pal, 0, 0, true)}, &DvFrameRecord::audioUnlocked, 0},
        {"audio unlocked", {AauxSourcePack(DvSystem::Pal, 0, 0, false)}, &DvFrameRecord::audioUnlocked, 1},
        {"audio lock absent", {}, &DvFrameRecord::audioUnlocked, 15},
        {"sampling 44.1", {AauxSourcePack(DvSystem::Pal, 1)}, &DvFrameRecord::audioSampling, 1},
        {"sampling 32", {AauxSourcePack(DvSystem::Pal, 2)}, &DvFrameRecord::audioSampling, 2},
        {"sampling reserved", {AauxSourcePack(DvSystem::Pal, 5)}, &DvFrameRecord::audioSampling, 7},
        {"recording start", {VauxSourceControlPack(false, true)}, &DvFrameRecord::recStart, 0},
        {"recording goes on", {VauxSourceControlPack(false, false)}, &DvFrameRecord::recStart, 1},
        {"recording start absent", {}, &DvFrameRecord::recStart, 15},
    };
    for (const Case& c : cases) {
        // Does by hand what Decode does, because an initializer_list can't be made from the vector
        // in the row.
        file.FillPackTable();
        for (const DvPack& p : c.packs)
            file.PackTable().Store(p.data());
        file.DecodePacks();
        EXPECT_EQ(file.GetCurrentRecord().*c.field, c.expected) << c.name;
    }
    EXPECT_EQ(Decode(file, {BinaryGroupPack(0x12345678)}).binaryGroup, 0x12345678u);
    // An absent binary group reads as 0xFFFF, although the field itself holds 32 bits, as the line
    // above shows.
    EXPECT_EQ(Decode(file, {}).binaryGroup, 0xFFFFu);
}

// The rate is decided by the first frame that tells it; frames before it do not make an NTSC
// recording 25 frames a second.
TEST(VideoFilePacks, FrameRateTypeComesFromTheFirstFrameThatCarriesIt)
{
    const fs::path dir = ScratchDir("VideoFilePacksRate");
    // Each row is a recording of eight frames. code is the frame rate type expected after the
    // scan, and fieldRate is twice the frame rate.
    struct Case {
        const char* name;
        DvSystem system;
        bool drop;
        int withoutPacks;   // leading frames without VAUX source and time code
        int32_t code, fieldRate;
    } cases[] = {
        {"pal", DvSystem::Pal, false, 0, FrameRate25, 50},
        {"pal-late", DvSystem::Pal, false, 3, FrameRate25, 50},
        {"ntsc", DvSystem::Ntsc, false, 0, FrameRate30, 60},
        {"ntsc-drop", DvSystem::Ntsc, true, 0, FrameRate2997Drop, 60},
        {"ntsc-drop-late", DvSystem::Ntsc, true, 3, FrameRate2997Drop, 60},
        {"ntsc-late", DvSystem::Ntsc, false, 2, FrameRate30, 60},
    };
    for (const Case& c : cases) {
        Frames frames;
        for (int n = 0; n < 8; ++n) {
            DvFrameDesc desc = RecordingFrame(c.system, n, {1, 0, 0, 0, c.drop}, 2020, 1, 1, 0, 0, 0);
            // Takes both the video source and the time code out of the leading frames, so nothing
            // in them tells the rate or sets a time for the next frame to follow.
            if (n < c.withoutPacks) {
                desc.vauxSource = false;
                desc.timecode.reset();
            }
            frames.push_back(MakeDvFrame(desc));
        }
        const fs::path path = Write(dir, std::string(c.name) + ".dv", c.system, frames, Options(DvContainer::Raw));
        CVideoFile file;
        ASSERT_NE(file.Open(path.c_str(), false), nullptr);
        // The rate type is asked for after a scan of the whole file; nullptr means no progress is
        // reported.
        ASSERT_TRUE(file.ScanWithProgress(nullptr));
        EXPECT_EQ(file.GetFrameRateType(), c.code) << c.name;
        EXPECT_EQ(file.GetFieldRate(), c.fieldRate) << c.name;
        // Half the field rate in whole numbers: drop-frame NTSC gives 60 / 2 = 30, not 29.97.
        EXPECT_EQ(file.GetFrameRate(), c.fieldRate / 2) << c.name;
        // The time code runs on without a jump once it appears.
        const auto& jumps = file.GetChangeSet(DvChangeTimecode);
        // The frame where the time code first appears counts as a change: with three frames
        // without it, the set is {3}. With time code from frame 0 on the set is empty, since the
        // first frame has nothing before it to differ from.
        EXPECT_EQ(std::set<int64_t>(jumps.begin(), jumps.end()),
                  c.withoutPacks ? std::set<int64_t>{c.withoutPacks} : std::set<int64_t>{})
            << c.name;
    }
}

TEST(VideoFilePacks, SingleFrameReaders)
{
    const fs::path dir = ScratchDir("VideoFilePacksReaders");
    Frames pal = Recording(DvSystem::Pal, 6);
    Frames ntsc;
    // Starts two frames before a full minute in drop-frame counting, so that frame 2 crosses it.
    for (int n = 0; n < 4; ++n)
        ntsc.push_back(MakeDvFrame(RecordingFrame(DvSystem::Ntsc, n, {10, 0, 59, 28, true}, 2004, 7, 1, 12, 0, 0)));
    const fs::path palPath = Write(dir, "pal.avi", DvSystem::Pal, pal, Options(DvContainer::Avi2));
    const fs::path ntscPath = Write(dir, "ntsc.dv", DvSystem::Ntsc, ntsc, Options(DvContainer::Raw));

    CVideoFile file;
    ASSERT_NE(file.Open(palPath.c_str(), false), nullptr);
    // The readers work straight after Open, with neither a scan nor a BuildFrameIndex call from
    // the test.
    EXPECT_EQ(ReadTimecodeText(file, 5), "10:00:00:05");
    EXPECT_EQ(file.GetFieldRate(), 50);
    int32_t y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
    BYTE zone = 0;
    ASSERT_TRUE(file.ReadFirstFrameMetadata(&y, &mo, &d, &h, &mi, &s, &zone));
    EXPECT_EQ(DateText(y, mo, d, h, mi, s), "2004:07:01 12:00:00");
    // 0xFF stands for a date pack without a time zone; the zone case below gives 0x2A instead.
    EXPECT_EQ(zone, 0xFF);

    ASSERT_NE(file.Open(ntscPath.c_str(), false), nullptr);
    EXPECT_EQ(ReadTimecodeText(file, 0), "10:00:59;28");
    EXPECT_EQ(ReadTimecodeText(file, 1), "10:00:59;29");
    // At the start of minute 1 the labels ;00 and ;01 are skipped, so ;29 is followed by ;02.
    EXPECT_EQ(ReadTimecodeText(file, 2), "10:01:00;02");

    // The first frame of another file at this file's first frame offset.
    HANDLE other = CreateFile(palPath.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    // CreateFile reports failure with INVALID_HANDLE_VALUE and not with null, so a null check
    // would miss it.
    ASSERT_NE(other, INVALID_HANDLE_VALUE);
    CVideoFile copy;
    const fs::path shifted = Write(dir, "later.avi", DvSystem::Pal, Recording(DvSystem::Pal, 2, 100),
                                   Options(DvContainer::Avi2));
    ASSERT_NE(copy.Open(shifted.c_str(), false), nullptr);
    int32_t th = 0, tm = 0, ts = 0, tf = 0;
    bool drop = true;
    // The offset comes from copy and the bytes from the other handle. This works here because both
    // files are AVIs written with the same options, which puts their first frame at the same
    // place.
    ASSERT_TRUE(copy.ReadFrameTimecodeFromFile(other, &th, &tm, &ts, &tf, &drop));
    EXPECT_EQ(tf, 0);   // frame 0 of pal.avi, not frame 100
    EXPECT_FALSE(drop);
    CloseHandle(other);

    // A 625/50 time-code pack with bit 6 of its frame byte set is no drop-frame time code.
    DvFrameDesc desc = RecordingFrame(DvSystem::Pal, 0, {0, 0, 4, 24}, 2010, 2, 16, 21, 36, 28);
    // The pack bytes are BCD with flag bits above the digits. 0x64 is bit 6 plus 24 frames, 0x84
    // is bit 7 plus 4 seconds, and 0x80 and 0xC0 leave zero minutes and hours, which gives
    // 00:00:04:24 with a colon.
    desc.extra = {{0, DvArea::Subcode, 0, {0x13, 0x64, 0x84, 0x80, 0xC0}}};
    ASSERT_NE(file.Open(Write(dir, "df.dv", DvSystem::Pal, {MakeDvFrame(desc)}, Options(DvContainer::Raw)).c_str(), false),
              nullptr);
    EXPECT_EQ(ReadTimecodeText(file, 0), "00:00:04:24");

    // Without a VAUX source pack the rate is unknown and the time code cannot be read.
    desc.vauxSource = false;
    ASSERT_NE(file.Open(Write(dir, "norate.dv", DvSystem::Pal, {MakeDvFrame(desc)}, Options(DvContainer::Raw)).c_str(),
                        false),
              nullptr);
    EXPECT_EQ(ReadTimecodeText(file, 0), "none");

    // A date pack with a time-zone byte; a frame without a valid time pack has no first date.
    desc = RecordingFrame(DvSystem::Pal, 0, {0, 0, 0, 0}, 2001, 9, 8, 7, 6, 5);
    desc.recDate = RecDatePack(2001, 9, 8, 0x2A);
    ASSERT_NE(file.Open(Write(dir, "zone.dv", DvSystem::Pal, {MakeDvFrame(desc)}, Options(DvContainer::Raw)).c_str(), false),
              nullptr);
    ASSERT_TRUE(file.ReadFirstFrameMetadata(&y, &mo, &d, &h, &mi, &s, &zone));
    EXPECT_EQ(DateText(y, mo, d, h, mi, s), "2001:09:08 07:06:05");
    EXPECT_EQ(zone, 0x2A);
    // The date pack stays valid. One unusable half is enough for the call to fail, so a caller
    // does not get a date with an invented time.
    desc.recTime = DvPack{0x63, 0xFF, 0xFF, 0xFF, 0xFF};
    ASSERT_NE(file.Open(Write(dir, "notime.dv", DvSystem::Pal, {MakeDvFrame(desc)}, Options(DvContainer::Raw)).c_str(),
                        false),
              nullptr);
    EXPECT_FALSE(file.ReadFirstFrameMetadata(&y, &mo, &d, &h, &mi, &s, &zone));
}

TEST(VideoFilePacks, FrameFormat)
{
    const fs::path dir = ScratchDir("VideoFilePacksFormat");
    // Left are the values written into the frame, right what ReadFrameDate should return. Sampling
    // codes 0, 1 and 2 give 480, 441 and 320 in units of 100 Hz, and quantisation codes 0, 1 and 2
    // give 16, 12 and 20 bits; codes 3 and 5 give -1. Without audio packs rate, bits and lock are
    // -1, while the wide flag still comes from the video packs.
    struct Case {
        int sampling, quantisation;
        bool locked, wide, aaux;
        int32_t rate, bits, lock, wideFlag;
    } cases[] = {
        {0, 0, true, false, true, 480, 16, 1, 0},  {1, 0, false, true, true, 441, 16, 0, 1},
        {2, 1, true, true, true, 320, 12, 1, 1},   {0, 2, true, false, true, 480, 20, 1, 0},
        {3, 5, true, false, true, -1, -1, 1, 0},   {0, 0, true, true, false, -1, -1, -1, 1},
    };
    int i = 0;
    for (const Case& c : cases) {
        DvFrameDesc desc = RecordingFrame(DvSystem::Ntsc, 0, {0, 0, 0, 0}, 2001, 1, 1, 0, 0, 0);
        desc.wide = c.wide;
        desc.aaux = c.aaux;
        desc.aauxSource = AauxSourcePack(DvSystem::Ntsc, c.sampling, c.quantisation, c.locked);
        // i is raised here, so the number in a failure message is one higher than that of the
        // file: the row stored as 0.dv is reported as 1.
        const fs::path path = Write(dir, std::to_string(i++) + ".dv", DvSystem::Ntsc, {MakeDvFrame(desc)},
                                    Options(DvContainer::Raw));
        CVideoFile file;
        ASSERT_NE(file.Open(path.c_str(), false), nullptr);
        // 9 is not an expected result in the table, so an output left unwritten is noticed.
        int32_t wide = 9, rate = 9, bits = 9, lock = 9;
        ASSERT_TRUE(file.ReadFrameDate(0, &wide, &rate, &bits, &lock));
        EXPECT_EQ(rate, c.rate) << i;
        EXPECT_EQ(bits, c.bits) << i;
        EXPECT_EQ(lock, c.lock) << i;
        EXPECT_EQ(wide, c.wideFlag) << i;
        // The file has one frame, numbered 0. For a frame that does not exist the call fails and
        // also sets the wide flag to -1, so no value of the previous frame remains.
        EXPECT_FALSE(file.ReadFrameDate(1, &wide, &rate, &bits, &lock));
        EXPECT_EQ(wide, -1);
    }
}

// What ffmpeg encoded, read back as exiftool and ffprobe read it.
TEST(VideoFilePacks, FfmpegDvAgreesWithExiftoolAndFfprobe)
{
    // created and timecode go to ffmpeg; date is the same moment in the format exiftool prints.
    struct Case {
        DvSystem system;
        const char* created;
        const char* timecode;
        bool wide;
        const char* date;
    } cases[] = {
        {DvSystem::Pal, "2021-05-06T07:08:09Z", "01:02:03:04", false, "2021:05:06 07:08:09"},
        {DvSystem::Ntsc, "1999-12-31T23:59:58Z", "12:34:56;10", true, "1999:12:31 23:59:58"},
    };
    for (const Case& c : cases) {
        std::string error;
        const auto raw = FfmpegDvClip(c.system, 0.4, c.created, c.timecode, c.wide, &error);
        ASSERT_TRUE(raw) << error;
        const auto avi = FfmpegDvAvi(*raw, &error);
        ASSERT_TRUE(avi) << error;
        const std::string exifDate = Exiftool(*raw, "DateTimeOriginal");
        // The outside tools are checked first. If these fail, the clip or the tools are at fault
        // and CVideoFile has not been involved yet.
        ASSERT_EQ(exifDate, c.date);
        ASSERT_EQ(FfprobeTimecode(*raw), c.timecode);
        for (const fs::path& path : {*raw, *avi}) {
            SCOPED_TRACE(path.string());
            CVideoFile file;
            ASSERT_NE(file.Open(path.c_str(), false), nullptr);
            int32_t y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
            // The last argument may be null when the time zone is of no interest.
            ASSERT_TRUE(file.ReadFirstFrameMetadata(&y, &mo, &d, &h, &mi, &s, nullptr));
            EXPECT_EQ(DateText(y, mo, d, h, mi, s), exifDate);
            EXPECT_EQ(ReadTimecodeText(file, 0), c.timecode);
            int32_t wide = -1, rate = -1, bits = -1, lock = -1;
            ASSERT_TRUE(file.ReadFrameDate(0, &wide, &rate, &bits, &lock));
            EXPECT_EQ(wide, c.wide ? 1 : 0);
            // ReadFrameDate reports the picture shape as 1 or 0, and exiftool must name the
            // matching ratio for the same clip.
            EXPECT_EQ(Exiftool(*raw, "AspectRatio"), c.wide ? "16:9" : "4:3");
            EXPECT_EQ(rate, 480);
            EXPECT_EQ(bits, 16);
            ASSERT_TRUE(file.ScanWithProgress(nullptr));
            // The NTSC clip was made with a semicolon in its time code, so the scan must find
            // drop-frame and not plain 30.
            EXPECT_EQ(file.GetFrameRateType(), c.system == DvSystem::Pal ? FrameRate25 : FrameRate2997Drop);
            // A clip in one piece has no jumps. For NTSC this also requires the scan to count in
            // drop-frame steps, in line with the time code ffmpeg wrote.
            EXPECT_TRUE(file.GetChangeSet(DvChangeTimecode).empty());
            EXPECT_TRUE(file.GetChangeSet(DvChangeRecDateTime).empty());
            EXPECT_EQ(file.GetFrameCount(), FfprobeFrames(path));
        }
    }
}

// ffmpeg's pictures with the writer's packs: exiftool and ffmpeg still read the result.
TEST(VideoFilePacks, RewrittenFfmpegFramesKeepTheirPictures)
{
    std::string error;
    const auto raw = FfmpegDvClip(DvSystem::Pal, 0.2, "2021-05-06T07:08:09Z", "01:02:03:04", false, &error);
    ASSERT_TRUE(raw) << error;
    Frames frames = ReadDvFrames(*raw, DvSystem::Pal);
    // 0.2 seconds at 25 frames a second.
    ASSERT_EQ(frames.size(), 5u);
    // Writes the new packs into the existing frame buffers in place, with time code and date
    // counted on from 20:00:00:00 and 1995-06-07 by the frame number n.
    for (size_t n = 0; n < frames.size(); ++n)
        WriteDvPacks(frames[n].data(), RecordingFrame(DvSystem::Pal, static_cast<int64_t>(n), {20, 0, 0, 0}, 1995, 6, 7,
                                                      8, 9, 10));
    const fs::path dir = ScratchDir("VideoFilePacksRewritten");
    const fs::path path = Write(dir, "rewritten.dv", DvSystem::Pal, frames, Options(DvContainer::Raw));
    EXPECT_EQ(Exiftool(path, "DateTimeOriginal"), "1995:06:07 08:09:10");
    EXPECT_EQ(FfprobeTimecode(path), "20:00:00:00");
    // Decodes everything and throws the pictures away. With the log level at error, an empty error
    // text together with exit code 0 means ffmpeg found nothing to complain about.
    auto decode = RunProgram({"ffmpeg", "-v", "error", "-i", path.string(), "-f", "null", "-"});
    EXPECT_EQ(decode.exitCode, 0) << decode.err;
    EXPECT_EQ(decode.err, "");
    CVideoFile file;
    ASSERT_NE(file.Open(path.c_str(), false), nullptr);
    // The last of the five frames shows that the time code was written per frame and not just to
    // the first.
    EXPECT_EQ(ReadTimecodeText(file, 4), "20:00:00:04");
}

// The partial frame of ExifTool's test images: its packs read as its README lists.
TEST(VideoFilePacks, ExiftoolSampleValues)
{
    const fs::path sample = SamplePath("exiftool-DV.dv");
    // Without the sample the test is skipped, not failed, so the suite runs on machines that lack
    // the folder.
    if (sample.empty() || !fs::exists(sample))
        GTEST_SKIP() << "samples folder absent";
    const std::vector<uint8_t> bytes = FileBytes(sample);
    ASSERT_EQ(bytes.size(), 4400u);

    // Too short to open as a DV file ...
    CVideoFile file;
    // 4400 bytes are far less than the 144000 of a whole 625/50 frame.
    EXPECT_EQ(file.Open(sample.c_str(), false), nullptr);

    // ... but its packs gathered from the bytes that are there decode.
    file.FillPackTable();
    // Takes the length of the data, so it can stop where the bytes end; FillPackTable before it
    // makes sure that the packs found come from this sample.
    GatherDvPacksPartial(file.PackTable(), bytes.data(), bytes.size());
    file.DecodePacks();
    const DvFrameRecord& r = file.GetCurrentRecord();
    EXPECT_EQ(DateText(r.year, r.month, r.day, r.hour, r.minute, r.second), "2010:02:16 21:36:28");
    EXPECT_TRUE(r.HasTimecode());
    // The identifiers cover time code, recording control, camera, shutter, video source and audio
    // source, so one look shows which group is lost if gathering breaks.
    for (BYTE id : {0x13, 0x70, 0x71, 0x7F, 0x60, 0x61, 0x50})
        EXPECT_TRUE(file.GetPackTable().Has(id)) << std::hex << int(id);
    EXPECT_EQ(file.GetFieldRate(), 50);

    // Its first sequence in a whole 625/50 frame reads through the file model.
    std::vector<uint8_t> frame = MakeBlankDvFrame(DvSystem::Pal);
    // Lays the 4400 sample bytes over the start of a blank frame. The file then has the full
    // length that Open needs, while the values read back come from the sample.
    std::memcpy(frame.data(), bytes.data(), bytes.size());
    const fs::path path = ScratchDir("VideoFilePacksExiftool") / "whole.dv";
    WriteBytes(path, frame);
    ASSERT_NE(file.Open(path.c_str(), false), nullptr);
    int32_t y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
    ASSERT_TRUE(file.ReadFirstFrameMetadata(&y, &mo, &d, &h, &mi, &s, nullptr));
    EXPECT_EQ(DateText(y, mo, d, h, mi, s), "2010:02:16 21:36:28");
    int32_t wide = -1, rate = -1, bits = -1, lock = -1;
    ASSERT_TRUE(file.ReadFrameDate(0, &wide, &rate, &bits, &lock));
    EXPECT_EQ(wide, 1);     // 16:9
    EXPECT_EQ(rate, 320);   // 32 kHz
    EXPECT_EQ(bits, 12);
    // exiftool reads the same file as a cross-check: 32000 Hz against 320 in units of 100 Hz, and
    // 12 bits in both.
    EXPECT_EQ(Exiftool(path, "AudioSampleRate"), "32000");
    EXPECT_EQ(Exiftool(path, "AudioBitsPerSample"), "12");
    EXPECT_EQ(Exiftool(path, "AudioChannels"), "4");
    EXPECT_NE(ReadTimecodeText(file, 0), "none");
}

TEST(VideoFilePacks, TimecodeAtTheFilesRate)
{
    const fs::path dir = ScratchDir("VideoFilePacksRateTc");
    CVideoFile file;
    ASSERT_NE(file.Open(Write(dir, "ntsc.dv", DvSystem::Ntsc, Recording(DvSystem::Ntsc, 2), Options(DvContainer::Raw)).c_str(),
                        false),
              nullptr);
    // The scan has to come first, because the time code arithmetic below follows the rate type it
    // finds.
    ASSERT_TRUE(file.ScanWithProgress(nullptr));
    ASSERT_EQ(file.GetFrameRateType(), FrameRate2997Drop);
    int32_t h = 0, m = 0, s = 59, f = 29;
    // Works on the four variables in place. One frame after 00:00:59;29 is 00:01:00;02, since
    // drop-frame leaves out two labels at the start of this minute.
    file.IncrementTimecode(h, m, s, f);
    EXPECT_EQ((std::vector<int32_t>{h, m, s, f}), (std::vector<int32_t>{0, 1, 0, 2}));
    // Every tenth minute keeps all its labels, so this step leads to 00:10:00;00 and not to ;02.
    h = 0, m = 9, s = 59, f = 29;
    file.IncrementTimecode(h, m, s, f);
    EXPECT_EQ((std::vector<int32_t>{h, m, s, f}), (std::vector<int32_t>{0, 10, 0, 0}));
    // Minute 0 uses up 60 × 30 = 1800 labels, frames 0 to 1799, so frame 1800 is the first of
    // minute 1 and gets ;02.
    file.FramesToTimecode(1800, h, m, s, f);
    EXPECT_EQ((std::vector<int32_t>{h, m, s, f}), (std::vector<int32_t>{0, 1, 0, 2}));

    ASSERT_NE(file.Open(Write(dir, "pal.dv", DvSystem::Pal, Recording(DvSystem::Pal, 2), Options(DvContainer::Raw)).c_str(),
                        false),
              nullptr);
    ASSERT_TRUE(file.ScanWithProgress(nullptr));
    // The last frame of the day at 25 frames a second; the next one wraps to zero and does not
    // reach hour 24.
    h = 23, m = 59, s = 59, f = 24;
    file.IncrementTimecode(h, m, s, f);
    EXPECT_EQ((std::vector<int32_t>{h, m, s, f}), (std::vector<int32_t>{0, 0, 0, 0}));
    // A day has 24 × 3600 × 25 = 2160000 frames, so 2160001 is one frame past midnight.
    file.FramesToTimecode(2160001, h, m, s, f);
    EXPECT_EQ((std::vector<int32_t>{h, m, s, f}), (std::vector<int32_t>{0, 0, 0, 1}));
}
