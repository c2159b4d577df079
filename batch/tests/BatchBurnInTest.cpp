// The burn-in operations of DV AVI and DV in MOV run by a batch: each output read back by ffprobe,
// the source unchanged, a failing write leaving no half file.

#include "BatchWindowFixture.h"

using namespace batchtest;

class BatchBurnInGraph : public BatchWindowFixture {
protected:
    std::string RunLog(const char* op)
    {
        // The options as the main window reads them from an empty registry: the burn-in draws then.
        ReadOptionValues(host.options, 0, 0);
        SelectOperation(op);
        Start();
        EXPECT_TRUE(WaitIdle(120));
        return Log();
    }
};

TEST_F(BatchBurnInGraph, StampsDvAviAndDvInMovIntoNewFiles)
{
    if (!fixtures::HaveProgram("ffprobe"))
        GTEST_SKIP() << "ffprobe absent";
    const fs::path avi = dvtest::Write(dir, "tape.avi", fixtures::DvSystem::Pal,
                                       dvtest::Recording(fixtures::DvSystem::Pal, 12),
                                       dvtest::Options(fixtures::DvContainer::Avi2));
    const auto before = dvtest::FileBytes(avi);
    std::vector<std::string> paths{avi.string()};
    const fs::path mov = fixtures::SamplePath("dv-ntsc-in-mov-15frames.mov");
    if (!mov.empty()) {
        fs::copy_file(mov, dir / "camera.mov");
        paths.push_back((dir / "camera.mov").string());
    } else {
        std::cout << "dv-ntsc-in-mov-15frames.mov: samples folder absent, DV in MOV not checked\n";
    }
    Open();
    Drop(paths);
    ASSERT_EQ(dlg->m_lstFiles.GetItemCount(), static_cast<int>(paths.size()));
    SetFolder(out);
    const std::string log = RunLog("Burn-in Time Stamp");
    EXPECT_NE(log.find("Buring-in the Time Stamp ..."), std::string::npos) << log;
    EXPECT_NE(log.find("Burn-in Time Stamp Complete"), std::string::npos) << log;
    EXPECT_NE(log.find(std::to_string(paths.size()) + " file"), std::string::npos) << log;
    EXPECT_NE(log.find("successfully processed, 0 failed"), std::string::npos) << log;
    EXPECT_EQ(dvtest::FfprobeFrames(out / "tape-burn.avi"), 12);
    EXPECT_NE(dvtest::FileBytes(out / "tape-burn.avi"), before) << "the pictures carry the stamp";
    EXPECT_EQ(dvtest::FileBytes(avi), before);
    if (!mov.empty())
        EXPECT_EQ(dvtest::FfprobeFrames(out / "camera-burn.mov"), 15);
}

TEST_F(BatchBurnInGraph, AFailingWriteLeavesNoHalfFile)
{
    const fs::path avi = dvtest::Write(dir, "tape.avi", fixtures::DvSystem::Pal,
                                       dvtest::Recording(fixtures::DvSystem::Pal, 40),
                                       dvtest::Options(fixtures::DvContainer::Avi2));
    Open();
    Drop({avi.string()});
    SetFolder(out);
    std::string log;
    {
        fixtures::FileSizeLimit full(1 << 20);
        log = RunLog("Burn-in Metadata");
    }
    EXPECT_NE(log.find("0 files successfully processed, 1 failed"), std::string::npos) << log;
    EXPECT_FALSE(fs::exists(out / "tape-burn.avi"));
}
