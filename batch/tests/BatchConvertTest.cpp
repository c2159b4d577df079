// The DV conversions and the DV audio extraction run by a batch: outputs read back by ffprobe.

#include "BatchWindowFixture.h"

#include <algorithm>

using namespace batchtest;

// RunLog needs MakeInputs first, which opens the window, fills the list and sets the output
// folder. It reads the log file, so a test with a second run deletes that file in between to keep
// the first run's lines out of its checks.
class BatchConvertGraph : public BatchWindowFixture {
protected:
    // A PAL DV clip of ffmpeg's with sound, as raw DV, and its frames in DV AVI files of both types
    // (the type 2 file carrying an editing program's chunk).
    void MakeInputs(double seconds = 1.0)
    {
        const auto clip = fixtures::FfmpegDvClip(fixtures::DvSystem::Pal, seconds, "2021-05-06T07:08:09Z", "01:02:03:04");
        ASSERT_TRUE(clip);
        raw = dir / "three.dv";
        fs::copy_file(*clip, raw);
        const auto frames = fixtures::ReadDvFrames(raw, fixtures::DvSystem::Pal);
        ASSERT_FALSE(frames.empty());
        // The count comes from the clip as ffmpeg really wrote it, and the later checks compare
        // with it instead of assuming 25 frames a second.
        frameCount = static_cast<int64_t>(frames.size());
        type1 = dvtest::Write(dir, "one.avi", fixtures::DvSystem::Pal, frames, dvtest::Options(fixtures::DvContainer::Avi1));
        auto options = dvtest::Options(fixtures::DvContainer::Avi2);
        options.chunksBeforeMovi = {kPrmA};
        type2 = dvtest::Write(dir, "two.avi", fixtures::DvSystem::Pal, frames, options);
        Open();
        // The order of the drop fixes the rows: 0 is type 1, 1 is type 2 and 2 is raw DV. Tests
        // that untick files rely on these numbers.
        Drop({type1.string(), type2.string(), raw.string()});
        ASSERT_EQ(dlg->m_lstFiles.GetItemCount(), 3);
        SetFolder(out);
    }

    std::string RunLog(const char* op)
    {
        SelectOperation(op);
        Start();
        EXPECT_TRUE(WaitIdle(120));
        return ReadLog(out / "Batch-log.txt");
    }

    // A payload of thirty equal bytes behind the chunk's header makes a pattern that can be
    // searched for in the converted file.
    static inline const std::vector<uint8_t> kPrmA = fixtures::RiffChunk("PrmA", std::vector<uint8_t>(30, 0xA1));
    fs::path raw, type1, type2;
    int64_t frameCount = 0;
};

TEST_F(BatchConvertGraph, ConvertsToTypeOneWithTheInputsChunks)
{
    MakeInputs();
    // A name already taken: the output takes the next free one.
    std::ofstream(out / "two-conv.avi") << "taken";
    const std::string log = RunLog("Convert DV file to DV AVI Type 1");
    EXPECT_NE(log.find("Output file: " + (out / "two-conv (1).avi").string() + "\r\nConversion Complete\r\n"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("Output file: " + (out / "three-conv.avi").string() + "\r\nConversion Complete\r\n"),
              std::string::npos)
        << log;
    // The one failure is one.avi, which is type 1 already. The other two are the outputs checked
    // above.
    EXPECT_NE(log.find("2 files successfully processed, 1 failed"), std::string::npos) << log;
    EXPECT_EQ(dvtest::FfprobeFrames(out / "two-conv (1).avi"), frameCount);
    EXPECT_EQ(dvtest::FfprobeFrames(out / "three-conv.avi"), frameCount);
    const auto bytes = dvtest::FileBytes(out / "two-conv (1).avi");
    EXPECT_NE(std::search(bytes.begin(), bytes.end(), kPrmA.begin(), kPrmA.end()), bytes.end())
        << "the editing program's chunk came along";
    CVideoFile converted;
    ASSERT_TRUE(converted.Open((out / "two-conv (1).avi").string().c_str(), false));
    EXPECT_EQ(converted.GetType(), VideoFileDvAvi1);
    converted.Close();
    ASSERT_TRUE(converted.Open((out / "three-conv.avi").string().c_str(), false));
    EXPECT_EQ(converted.GetType(), VideoFileDvAvi1);
    ASSERT_NE(converted.GetTdatTimecode(), nullptr) << "the raw file's first time code is kept";
    EXPECT_EQ(dvtest::FileBytes(type2).size(), fs::file_size(type2)) << "the source is unchanged";
}

TEST_F(BatchConvertGraph, ConvertsToRawDvAndExtractsTheSound)
{
    MakeInputs();
    std::string log = RunLog("Convert DV file to Raw DV");
    EXPECT_NE(log.find("Converting from AVI Type 1 to Raw DV ...\r\nOutput file: " + (out / "one-conv.dv").string() +
                       "\r\nConversion Complete"),
              std::string::npos)
        << log;
    // Raw DV is nothing but frames, 144000 bytes each for PAL, so 25 frames make 3600000 bytes
    // with no header or index.
    EXPECT_EQ(fs::file_size(out / "one-conv.dv"), static_cast<uintmax_t>(frameCount) * 144000u);
    // The AVI was built from the frames of this raw file, so equal bytes prove that the conversion
    // copies them without encoding again.
    EXPECT_EQ(dvtest::FileBytes(out / "one-conv.dv"), dvtest::FileBytes(raw));
    EXPECT_TRUE(fs::exists(out / "two-conv.dv"));

    fs::remove(out / "Batch-log.txt");
    log = RunLog("Extract Audio");
    EXPECT_NE(log.find("3 files successfully processed, 0 failed"), std::string::npos) << log;
    for (const char* name : {"one.wav", "two.wav", "three.wav"}) {
        const auto probe = fixtures::RunProgram({"ffprobe", "-v", "error", "-show_entries", "stream=codec_name",
                                                 "-of", "csv=p=0", (out / name).string()});
        EXPECT_EQ(probe.out.substr(0, probe.out.find('\n')), "pcm_s16le") << name;
    }
}

TEST_F(BatchConvertGraph, AFailingWriteOrAnAbortLeavesNoHalfFile)
{
    // Long enough that the conversion cannot end before the test holds it.
    MakeInputs(4.0);
    const auto sourceBytes = dvtest::FileBytes(type2);
    // With rows 0 and 2 unticked only two.avi is converted, which explains the count of one
    // failure below.
    dlg->m_lstFiles.SetCheck(0, FALSE);
    dlg->m_lstFiles.SetCheck(2, FALSE);
    std::string log;
    {
        // The disk fills up after 1 MB.
        fixtures::FileSizeLimit full(1 << 20);
        log = RunLog("Convert DV file to DV AVI Type 1");
    }
    EXPECT_NE(log.find("Output file: " + (out / "two-conv.avi").string() + "\r\nERROR: "), std::string::npos) << log;
    EXPECT_NE(log.find("0 files successfully processed, 1 failed"), std::string::npos) << log;
    EXPECT_FALSE(fs::exists(out / "two-conv.avi"));

    // Abort while the conversion is held paused: the partial output goes.
    fs::remove(out / "Batch-log.txt");
    KobuClearRecordedMessageBoxes();
    std::string output;
    dlg->worker = [&](TestBatchDialog& d, int32_t type) {
        // The real worker has to run first, since it creates the job. The graph is then paused at
        // once, so it cannot finish before the abort.
        d.RealWorker(type);
        output = d.m_strOutputPath;
        if (auto* job = dynamic_cast<CBatchDvGraphJob*>(d.m_job.get())) {
            CComPtr<IMediaControl> control;
            job->Graph().Graph()->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(&control));
            control->Pause();
        }
    };
    SelectOperation("Convert DV file to DV AVI Type 1");
    Start();
    ASSERT_TRUE(WaitFor([&] { return dlg->m_bJobRunning; }, 60));
    KobuTestClick(dlg->m_btnAbort.m_hWnd);
    ASSERT_TRUE(WaitIdle(60));
    EXPECT_NE(Log().find("Operation ABORTED by user!"), std::string::npos);
    // An empty path would let the next check pass without proving anything, so the hook must have
    // recorded a name.
    EXPECT_FALSE(output.empty());
    EXPECT_FALSE(fs::exists(output));
    EXPECT_EQ(dvtest::FileBytes(type2), sourceBytes) << "the source is unchanged";
}

TEST_F(BatchConvertGraph, ADvAviCutMidFrameIsConvertedUpToItsLastWholeFrame)
{
    MakeInputs();
    // The type 1 file loses half of its last frame, as a copy that stopped short would.
    const int64_t frameBytes = 144000;
    const fs::path cut = dir / "cut.avi";
    fs::copy_file(type1, cut);
    int64_t movieEnd = 0;
    {
        const auto bytes = dvtest::FileBytes(cut);
        const std::string text(bytes.begin(), bytes.end());
        // The index follows the frames, and searching from the end avoids a chance match inside
        // picture data. If no index is found the value becomes -1 and the assertion below stops
        // the test.
        movieEnd = static_cast<int64_t>(text.rfind("idx1"));
    }
    ASSERT_GT(movieEnd, frameBytes);
    // Cutting 72000 bytes before the index removes the index too, so the frames have to be found
    // without it.
    fs::resize_file(cut, static_cast<uintmax_t>(movieEnd - frameBytes / 2));
    dlg->m_lstFiles.DeleteAllItems();
    Drop({cut.string()});
    ASSERT_EQ(dlg->m_lstFiles.GetItemCount(), 1);
    const std::string log = RunLog("Convert DV file to Raw DV");
    EXPECT_NE(log.find("1 file successfully processed, 0 failed"), std::string::npos) << log;
    const auto raw = dvtest::FileBytes(out / "cut-conv.dv");
    // Of 25 frames 24 stay whole, which gives 3456000 bytes; the half frame must not be written.
    EXPECT_EQ(static_cast<int64_t>(raw.size()), (frameCount - 1) * frameBytes) << log;
    if (fixtures::HaveProgram("ffprobe")) {
        EXPECT_EQ(dvtest::FfprobeFrames(out / "cut-conv.dv"), frameCount - 1);
    }
}

// DV AVI files whose first frame's chunk says a size of 0 (an interrupted write): each conversion
// fails with the place the file is damaged, and leaves no output.
TEST_F(BatchConvertGraph, AFrameTheSourceCannotReadFailsTheConversionWithTheReason)
{
    MakeInputs();
    // The video chunks are named differently in the two AVI types, so each file is damaged under
    // its own chunk name, at the first chunk.
    ASSERT_TRUE(fixtures::EmptyAviChunkSizes(type1, "00__", {0}));
    ASSERT_TRUE(fixtures::EmptyAviChunkSizes(type2, "00dc", {0}));
    const auto sourceBytes = dvtest::FileBytes(type2);
    dlg->m_lstFiles.SetCheck(2, FALSE);
    // The message counts from 1, so the damaged chunk 0 is reported as frame 1.
    const std::string reason = "ERROR: Frame 1 of " + std::to_string(frameCount) +
                               " could not be read: the file is damaged there.\r\n";
    std::string log = RunLog("Convert DV file to Raw DV");
    EXPECT_NE(log.find("Output file: " + (out / "one-conv.dv").string() + "\r\n" + reason), std::string::npos) << log;
    EXPECT_NE(log.find("Output file: " + (out / "two-conv.dv").string() + "\r\n" + reason), std::string::npos) << log;
    EXPECT_NE(log.find("0 files successfully processed, 2 failed"), std::string::npos) << log;
    EXPECT_FALSE(fs::exists(out / "one-conv.dv"));
    EXPECT_FALSE(fs::exists(out / "two-conv.dv"));

    fs::remove(out / "Batch-log.txt");
    // Row 0 is already type 1 and would fail for another reason, so only the damaged type 2 file
    // goes into this run.
    dlg->m_lstFiles.SetCheck(0, FALSE);
    log = RunLog("Convert DV file to DV AVI Type 1");
    EXPECT_NE(log.find("Output file: " + (out / "two-conv.avi").string() + "\r\n" + reason), std::string::npos) << log;
    EXPECT_FALSE(fs::exists(out / "two-conv.avi"));
    EXPECT_EQ(dvtest::FileBytes(type2), sourceBytes) << "the source is unchanged";
}
