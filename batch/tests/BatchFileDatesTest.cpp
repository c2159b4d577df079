// The batch operations that put the recording's start date and time on the input files: the name,
// Date Created and Date Modified, each read back by other tools.

#include "BatchWindowFixture.h"

#include "batch/BatchStartTime.h"
#include "core/text/StatusText.h"
#include "fixtures/AvchdClipWriter.h"
#include "fixtures/HdvClipWriter.h"
#include "fixtures/PsWriter.h"
#include "win32/Kernel.h"

#include <array>
#include <vector>

using namespace batchtest;

namespace {

// A 720p tape from 2007-08-14 10:20:30 with the "DVPK" block a camera's first date is looked for in.
fixtures::HdvClipPlan DatedHdv720Tape()
{
    fixtures::HdvClipPlan hdv;
    hdv.format = fixtures::HdvFormat::Hdv720p;
    hdv.rateNum = 50;
    hdv.frames = 48;
    hdv.gop = 12;
    hdv.dvpkDate = true;
    hdv.camera = fixtures::DefaultHdvCameraTable(hdv.rateNum, hdv.rateDen);
    return hdv;
}

} // namespace

class BatchFileDatesUi : public BatchWindowFixture {
protected:
    // A DV AVI recorded from 2004-07-01 12:00:00.
    fs::path Recording(const std::string& name)
    {
        return dvtest::Write(dir, name, fixtures::DvSystem::Pal, dvtest::Recording(fixtures::DvSystem::Pal, 5),
                             dvtest::Options(fixtures::DvContainer::Avi2));
    }
    std::string RunLog(const char* op)
    {
        KobuQueueMessageBoxAnswer(IDYES);   // the warning that the inputs themselves change
        SelectOperation(op);
        Start();
        EXPECT_TRUE(WaitIdle(60));
        return Log();
    }
};

TEST_F(BatchFileDatesUi, AppendsTheStartToTheNameAndNeverReplacesAFile)
{
    const fs::path clip = Recording("clip.avi");
    const fs::path dated = Recording("old 09-07-15 14.30.05.avi");
    const fs::path taken = Recording("taken.avi");
    std::ofstream(dir / "taken 04-07-01 12.00.00.avi") << "someone else's";
    const fs::path blank = dir / "blank.avi";
    ASSERT_TRUE(dvtest::WriteBlankDv(blank, fixtures::DvContainer::Avi2, fixtures::DvAviIndex::Idx1));
    Open();
    Drop({clip.string(), dated.string(), taken.string(), blank.string()});
    ASSERT_EQ(dlg->m_lstFiles.GetItemCount(), 4);
    SetFolder(out);
    const std::string log = RunLog("Append Start Date/Time to file name");
    EXPECT_NE(log.find("Renamed to \"clip 04-07-01 12.00.00.avi\""), std::string::npos) << log;
    EXPECT_TRUE(fs::exists(dir / "clip 04-07-01 12.00.00.avi"));
    EXPECT_FALSE(fs::exists(clip));
    EXPECT_EQ(dlg->m_lstFiles.GetItemText(0, 0).GetString(), (dir / "clip 04-07-01 12.00.00.avi").string());
    EXPECT_NE(log.find("File skipped - file name already ends with a date/time"), std::string::npos) << log;
    EXPECT_TRUE(fs::exists(dated));
    EXPECT_NE(log.find("ERROR: File not renamed - a file named \"taken 04-07-01 12.00.00.avi\" already exists"),
              std::string::npos) << log;
    EXPECT_EQ(ReadText(dir / "taken 04-07-01 12.00.00.avi"), "someone else's");
    EXPECT_TRUE(fs::exists(taken));
    EXPECT_NE(log.find("ERROR: Start date/time not found"), std::string::npos) << log;
    EXPECT_NE(log.find("1 file successfully processed, 3 failed"), std::string::npos) << log;
}

TEST_F(BatchFileDatesUi, SetsDateModifiedAndSaysDateCreatedCannotBeSet)
{
    const fs::path clip = Recording("clip.avi");
    const auto before = dvtest::FileBytes(clip);
    Open();
    Drop({clip.string()});
    SetFolder(out);
    std::string log = RunLog("Set \"Date Modified\" to Start Date/Time");
    EXPECT_NE(log.find("Date Modified set to 2004-07-01 12:00:00"), std::string::npos) << log;
    const auto shown = fixtures::RunProgram({"date", "-r", clip.string(), "+%Y-%m-%d %H:%M:%S"});
    EXPECT_EQ(shown.out.substr(0, 19), "2004-07-01 12:00:00");

    // Linux keeps a birth time but no call sets it: the time read back is unchanged.
    log = RunLog("Set \"Date Created\" to Start Date/Time");
    SetLastError(ERROR_NOT_SUPPORTED);
    EXPECT_NE(log.find("ERROR: " + GetLastErrorText()), std::string::npos) << log;
    EXPECT_EQ(dvtest::FileBytes(clip), before) << "only the file's times change";
}

TEST_F(BatchFileDatesUi, AnHdv720pTapeIsDatedFromItsCameraPacks)
{
    ASSERT_TRUE(fixtures::WriteHdvClip(DatedHdv720Tape(), dir / "tape720.m2t"));
    Open();
    Drop({(dir / "tape720.m2t").string()});
    SetFolder(out);
    ReadOptionValues(host.options, 0, 0);
    const std::string log = RunLog("Set \"Date Modified\" to Start Date/Time");
    EXPECT_NE(log.find("Date Modified set to 2007-08-14 10:20:30"), std::string::npos) << log;
}

// The new time stamp's dialog and the batch start from one date: the recording's own, which the
// batch alone then corrects by the options' adjustment.
TEST(BatchStartTime, TheRecordedStartIsUncorrectedAndTheBatchsStartIsCorrected)
{
    const fs::path dir = fixtures::ScratchDir("batch-start-time");
    const fs::path clip = dvtest::Write(dir, "clip.avi", fixtures::DvSystem::Pal,
                                        dvtest::Recording(fixtures::DvSystem::Pal, 5),
                                        dvtest::Options(fixtures::DvContainer::Avi2));
    COptionValues o;
    ReadOptionValues(o, 0, 0);
    o.MsTAdj = true;
    o.MsTAdjHo = 2;
    const SYSTEMTIME recorded{2004, 7, 4, 1, 12, 0, 0, 0};
    FILETIME expected{};
    ASSERT_TRUE(SystemTimeToFileTime(&recorded, &expected));
    EXPECT_EQ(RecordingStartFileTime(clip.string(), VideoFileDvAvi2, o),
              int64_t((uint64_t(expected.dwHighDateTime) << 32) | expected.dwLowDateTime));
    SYSTEMTIME corrected{};
    ASSERT_TRUE(RecordingStartTime(clip.string(), VideoFileDvAvi2, o, &corrected));
    EXPECT_EQ(corrected.wHour, 14);
    EXPECT_EQ(RecordingStartFileTime((dir / "absent.avi").string(), VideoFileDvAvi2, o), 0);
}

// Each family's recording starts at the first date its camera wrote, found through the family's own
// probe or exporter: HDV 1080 and 720p tapes, an AVCHD clip and a program stream with camera records.
TEST(BatchStartTime, EachFamilyStartsAtTheDateItsCameraWroteFirst)
{
    const fs::path dir = fixtures::ScratchDir("batch-start-families");
    struct Row {
        const char* name;
        int32_t type;
        SYSTEMTIME expected;
    };
    std::vector<Row> rows;

    fixtures::HdvClipPlan hdv;
    hdv.camera = fixtures::DefaultHdvCameraTable(hdv.rateNum, hdv.rateDen);
    ASSERT_TRUE(fixtures::WriteHdvClip(hdv, dir / "tape1080.m2t"));
    // A 1080 pack carries the values of the picture two before its own in display order: the tape's
    // first pack, on its first picture, holds the second before the fixture's start.
    rows.push_back({"tape1080.m2t", VideoFileHdv1080, {2007, 8, 2, 14, 10, 20, 29, 0}});
    ASSERT_TRUE(fixtures::WriteHdvClip(DatedHdv720Tape(), dir / "tape720.m2t"));
    rows.push_back({"tape720.m2t", VideoFileHdv720, {2007, 8, 2, 14, 10, 20, 30, 0}});

    fixtures::AvchdClipPlan avchd;
    avchd.mdpm = fixtures::DefaultCameraTable();
    ASSERT_TRUE(fixtures::WriteAvchdClip(avchd, dir / "clip.mts"));
    rows.push_back({"clip.mts", VideoFileAvchd, {2024, 5, 5, 17, 14, 30, 0, 0}});

    fixtures::PsSyntheticPlan ps;
    for (int g = 0; g < 2; ++g) {
        const auto gop = fixtures::IbbpGop(12, 90000 + g * 12 * 3600, 3600, false, 4000);
        ps.pictures.insert(ps.pictures.end(), gop.begin(), gop.end());
    }
    ps.packsBefore[0] = fixtures::BuildAriPack(fixtures::BuildAriRecord(fixtures::AriRecordValues{}), 90000, 0);
    ASSERT_TRUE(fixtures::SaveBytes(dir / "MOV001.MOD", fixtures::BuildSyntheticPs(ps)));
    rows.push_back({"MOV001.MOD", VideoFileMpeg2Ps, {2010, 7, 4, 15, 14, 30, 0, 0}});

    COptionValues o;
    ReadOptionValues(o, 0, 0);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        SYSTEMTIME start{};
        ASSERT_TRUE(RecordingStartTime((dir / row.name).string(), row.type, o, &start));
        EXPECT_EQ((std::array<int, 6>{start.wYear, start.wMonth, start.wDay, start.wHour, start.wMinute, start.wSecond}),
                  (std::array<int, 6>{row.expected.wYear, row.expected.wMonth, row.expected.wDay, row.expected.wHour,
                                      row.expected.wMinute, row.expected.wSecond}));
    }
    // A type no family reads has no start.
    SYSTEMTIME none{};
    EXPECT_FALSE(RecordingStartTime((dir / "clip.mts").string(), 99, o, &none));
}
