// The batch operations that put the recording's start date and time on the input files: the name,
// Date Created and Date Modified, each read back by other tools.

#include "BatchWindowFixture.h"

#include "core/text/StatusText.h"
#include "win32/Kernel.h"

using namespace batchtest;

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
