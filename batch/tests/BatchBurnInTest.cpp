// The burn-in operations of DV AVI and DV in MOV run by a batch: each output read back by ffprobe,
// the source unchanged, a failing write leaving no half file.

#include "BatchWindowFixture.h"

#include "codecs/CodecIds.h"
#include "core/testsupport/OverlayAviChecks.h"
#include "fixtures/AvchdClipWriter.h"
#include "fixtures/HdvClipWriter.h"
#include "fixtures/PsWriter.h"

#include <cstdlib>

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

// HDV, AVCHD, program-stream and MP4/MOV files go to the real burn-in program, which writes the
// output type the options name; what it cannot burn is skipped and leaves no file.
class BatchBurnInJobIntegration : public BatchBurnInGraph {
protected:
    void SetUp() override
    {
        BatchBurnInGraph::SetUp();
        unsetenv("KOBU_BURNER_LIBRARY");
        if (!fixtures::HaveProgram("ffmpeg") || !fixtures::HaveProgram("ffprobe"))
            GTEST_SKIP() << "ffmpeg and ffprobe are needed";
    }
    std::string RunJobs(const std::vector<std::string>& paths)
    {
        Open();
        Drop(paths);
        EXPECT_EQ(dlg->m_lstFiles.GetItemCount(), static_cast<int>(paths.size()));
        SetFolder(out);
        ReadOptionValues(host.options, 0, 0);
        host.options.BurnTBG = false;
        host.options.BurnFType = 5;   // MP4 with AVC/H.264 video
        host.options.MsM2PS = 4;      // the .MOI file
        host.options.MsMP4 = 3;       // the container's own date
        // The program's own decoders, as a new user's main window chooses them.
        host.options.Mpeg2Guid = CLSID_KobuMpeg2VideoDecoder;
        host.options.AvcVGuid = CLSID_KobuH264VideoDecoder;
        host.options.Ac3AGuid = CLSID_KobuAc3AudioDecoder;
        host.options.AacAGuid = CLSID_KobuAacAudioDecoder;
        SelectOperation("Burn-in Time Stamp");
        Start();
        EXPECT_TRUE(WaitIdle(300));
        return ReadLog(out / "Batch-log.txt");
    }
};

TEST_F(BatchBurnInJobIntegration, EachFamilyIsBurnedIntoAnMp4ThatFfprobeReads)
{
    fixtures::HdvClipPlan hdv;
    hdv.camera = fixtures::DefaultHdvCameraTable(hdv.rateNum, hdv.rateDen);
    ASSERT_TRUE(fixtures::WriteHdvClip(hdv, dir / "tape.m2t"));
    fixtures::AvchdClipPlan avchd;
    avchd.mdpm = fixtures::DefaultCameraTable();
    ASSERT_TRUE(fixtures::WriteAvchdClip(avchd, dir / "clip.mts"));
    fixtures::PsClipPlan ps;
    ps.seconds = 1;
    const auto psClip = fixtures::PsClip(ps);
    ASSERT_TRUE(psClip);
    fs::copy_file(*psClip, dir / "MOV001.MOD");
    fixtures::SaveBytes(dir / "MOV001.MOI", fixtures::BuildMoiFile(2011, 3, 4, 10, 20, 30000));
    const auto phone = fixtures::FfmpegClip({"-f", "lavfi", "-i", "testsrc=size=320x240:rate=25:duration=1", "-c:v",
                                             "libx264", "-pix_fmt", "yuv420p", "-metadata",
                                             "creation_time=2020-01-02T03:04:05Z"},
                                            "mp4");
    ASSERT_TRUE(phone);
    fs::copy_file(*phone, dir / "phone.mp4");
    const std::vector<std::string> inputs{(dir / "tape.m2t").string(), (dir / "clip.mts").string(),
                                          (dir / "MOV001.MOD").string(), (dir / "phone.mp4").string()};
    std::vector<std::vector<uint8_t>> before;
    for (const auto& path : inputs)
        before.push_back(dvtest::FileBytes(path));
    const std::string log = RunJobs(inputs);
    EXPECT_NE(log.find("4 files successfully processed, 0 failed"), std::string::npos) << log;
    EXPECT_EQ(log.find("ERROR"), std::string::npos) << log;
    EXPECT_NE(log.find("Encoder: Intel,"), std::string::npos) << log;
    EXPECT_NE(log.find("Rotation: None (auto)"), std::string::npos) << log;
    for (size_t i = 0; i < inputs.size(); ++i) {
        const fs::path output = out / (fs::path(inputs[i]).stem().string() + "-burn.mp4");
        SCOPED_TRACE(output.string());
        EXPECT_EQ(dvtest::FileBytes(inputs[i]), before[i]) << "the source is unchanged";
        EXPECT_NE(log.find("Output file: " + output.string()), std::string::npos) << log;
        const std::string probe = testsupport::ProbeStream(output, "v:0", "stream=codec_name,nb_read_frames");
        EXPECT_NE(probe.find("codec_name=h264"), std::string::npos) << probe;
        EXPECT_EQ(probe.find("nb_read_frames=0"), std::string::npos) << probe;
    }
    EXPECT_EQ(log.find("not available"), std::string::npos) << log;
}

TEST_F(BatchBurnInJobIntegration, AFileWithoutMetadataIsSkippedAndLeavesNoOutput)
{
    fixtures::PsClipPlan ps;
    ps.seconds = 1;
    const auto psClip = fixtures::PsClip(ps);
    ASSERT_TRUE(psClip);
    fs::copy_file(*psClip, dir / "nodate.mpg");   // no .MOI beside it
    const std::string log = RunJobs({(dir / "nodate.mpg").string()});
    EXPECT_NE(log.find("File skipped - metadata not found for this MPEG-2 Program Stream file"), std::string::npos)
        << log;
    EXPECT_NE(log.find("0 files successfully processed, 1 failed"), std::string::npos) << log;
    EXPECT_FALSE(fs::exists(out / "nodate-burn.mp4"));
}
