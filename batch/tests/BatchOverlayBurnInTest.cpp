// The burn-in operations with "Transparent background" and an AVI output: HDV, AVCHD, program-stream
// and MP4/MOV files each become an overlay AVI that ffprobe reads with its alpha, as the main
// window writes it; a failing write and an abort leave no half file, and the source is unchanged.

#include "BatchWindowFixture.h"

#include "codecs/CodecIds.h"
#include "core/testsupport/OverlayAviChecks.h"
#include "fixtures/AvchdClipWriter.h"
#include "fixtures/HdvClipWriter.h"
#include "fixtures/PsWriter.h"

#include <limits>

using namespace batchtest;

namespace {

// The compressor name handed to SetOverlayOptions for FFV1 overlays; the first test expects
// ffprobe to report such files as ffv1 with bgra pictures.
constexpr char kFfv1[] = "KOBU FFV1 Lossless Video Compressor";

// Counts the frames ffprobe really reads from the video stream, so a cut or partly written file
// shows a lower number than its source. Returns -1 when the probe text has no such entry.
int Frames(const fs::path& path)
{
    const std::string probe = testsupport::ProbeStream(path, "v:0", "stream=nb_read_frames");
    const size_t at = probe.find("nb_read_frames=");
    // "nb_read_frames=" is 15 characters long, so atoi starts on the first digit:
    // "nb_read_frames=25" gives 25, and a following line break ends the number.
    return at == std::string::npos ? -1 : std::atoi(probe.c_str() + at + 15);
}

} // namespace

// A test makes its inputs, keeps their bytes, sets the options and then calls Run, which drives
// the dialog and hands back the log text. Inputs, saved bytes and outputs are matched by index or
// by file stem, so the order from MakeInputs must stay the same throughout a test.
class BatchOverlayBurnInGraph : public BatchWindowFixture {
protected:
    void SetUp() override
    {
        BatchWindowFixture::SetUp();
        // A skip raised in SetUp keeps the test body from running at all.
        if (!fixtures::HaveProgram("ffmpeg") || !fixtures::HaveProgram("ffprobe"))
            GTEST_SKIP() << "ffmpeg and ffprobe are needed";
    }

    // One recording of each family the overlay AVI is made for, by name.
    std::vector<fs::path> MakeInputs()
    {
        std::vector<fs::path> inputs;
        for (const auto format : {fixtures::HdvFormat::Hdv1080i, fixtures::HdvFormat::Hdv720p}) {
            fixtures::HdvClipPlan hdv;
            hdv.format = format;
            // The 720p plan gets its own rate, length and group size; the 1080i plan keeps the
            // defaults.
            if (format == fixtures::HdvFormat::Hdv720p) {
                hdv.rateNum = 50;
                hdv.frames = 100;
                hdv.gop = 12;
            }
            // Built only after the rate is final, because the table is made for that rate.
            hdv.camera = fixtures::DefaultHdvCameraTable(hdv.rateNum, hdv.rateDen);
            const fs::path path = dir / (format == fixtures::HdvFormat::Hdv720p ? "tape720.m2t" : "tape.m2t");
            // EXPECT rather than ASSERT: gtest's ASSERT macros return without a value, which a
            // function returning a vector cannot do.
            EXPECT_TRUE(fixtures::WriteHdvClip(hdv, path));
            inputs.push_back(path);
        }
        fixtures::AvchdClipPlan avchd;
        avchd.mdpm = fixtures::DefaultCameraTable();
        EXPECT_TRUE(fixtures::WriteAvchdClip(avchd, dir / "clip.mts"));
        inputs.push_back(dir / "clip.mts");
        fixtures::PsClipPlan ps;
        ps.seconds = 1;
        const auto psClip = fixtures::PsClip(ps);
        EXPECT_TRUE(psClip);
        // Without a clip there is nothing to dereference. The failure is already recorded, and the
        // path is still added below, so the list keeps its five entries.
        if (psClip)
            fs::copy_file(*psClip, dir / "MOV001.MOD");
        // Shares the stem MOV001 with the recording beside it; the first test looks for this path
        // in the log.
        fixtures::SaveBytes(dir / "MOV001.MOI", fixtures::BuildMoiFile(2011, 3, 4, 10, 20, 30000));
        inputs.push_back(dir / "MOV001.MOD");
        // 25 frames at 320x240, with a creation_time for the container date that SetOverlayOptions
        // selects.
        const auto phone = fixtures::FfmpegClip({"-f", "lavfi", "-i", "testsrc=size=320x240:rate=25:duration=1",
                                                 "-c:v", "libx264", "-pix_fmt", "yuv420p", "-metadata",
                                                 "creation_time=2020-01-02T03:04:05Z"},
                                                "mp4");
        EXPECT_TRUE(phone);
        if (phone)
            fs::copy_file(*phone, dir / "phone.mp4");
        inputs.push_back(dir / "phone.mp4");
        return inputs;
    }

    void SetOverlayOptions(const char* compressor)
    {
        // Comes first so that the assignments below are not overwritten by the values read here.
        ReadOptionValues(host.options, 0, 0);
        host.options.BurnTBG = true;
        host.options.BurnFType = 0;
        host.options.BurnCompName = compressor;
        host.options.MsM2PS = 4;   // the .MOI file
        host.options.MsMP4 = 3;    // the container's own date
        host.options.Ac3AGuid = CLSID_KobuAc3AudioDecoder;
        host.options.AacAGuid = CLSID_KobuAacAudioDecoder;
    }

    std::string Run(const std::vector<fs::path>& inputs, const char* op)
    {
        std::vector<std::string> paths;
        for (const auto& p : inputs)
            paths.push_back(p.string());
        // The dialog is opened once per test and reused by later calls, which is why the file list
        // is emptied before each drop.
        if (!dlg)
            Open();
        // A slow first frame on a loaded machine is not what these tests are about: no time-out.
        dlg->m_nBurnInTimeOutTicks = std::numeric_limits<int64_t>::max();
        dlg->m_lstFiles.DeleteAllItems();
        Drop(paths);
        EXPECT_EQ(dlg->m_lstFiles.GetItemCount(), static_cast<int>(paths.size()));
        SetFolder(out);
        SelectOperation(op);
        // Removing the earlier log means the text returned below cannot come from a previous run
        // in the same test.
        fs::remove(out / "Batch-log.txt");
        Start();
        EXPECT_TRUE(WaitIdle(300));
        return ReadLog(out / "Batch-log.txt");
    }

    static fs::path OutputOf(const fs::path& out, const fs::path& input)
    {
        // The input's extension is dropped: tape720.m2t becomes tape720-burn.avi. Inputs of one
        // run therefore need different stems.
        return out / (input.stem().string() + "-burn.avi");
    }
};

TEST_F(BatchOverlayBurnInGraph, EachFamilyBecomesAnOverlayAviWithItsAlpha)
{
    const auto inputs = MakeInputs();
    std::vector<std::vector<uint8_t>> before;
    for (const auto& path : inputs)
        before.push_back(dvtest::FileBytes(path));
    SetOverlayOptions(kFfv1);
    const std::string log = Run(inputs, "Burn-in Metadata");
    EXPECT_NE(log.find("5 files successfully processed, 0 failed"), std::string::npos) << log;
    EXPECT_EQ(log.find("ERROR"), std::string::npos) << log;
    EXPECT_EQ(log.find("not available"), std::string::npos) << log;
    EXPECT_NE(log.find("MOI File: " + (dir / "MOV001.MOI").string()), std::string::npos) << log;
    for (size_t i = 0; i < inputs.size(); ++i) {
        const fs::path output = OutputOf(out, inputs[i]);
        SCOPED_TRACE(output.string());
        EXPECT_EQ(dvtest::FileBytes(inputs[i]), before[i]) << "the source is unchanged";
        EXPECT_NE(log.find("Output file: " + output.string()), std::string::npos) << log;
        const std::string probe = testsupport::ProbeStream(output, "v:0", "stream=codec_name,pix_fmt");
        EXPECT_NE(probe.find("codec_name=ffv1"), std::string::npos) << probe;
        EXPECT_NE(probe.find("pix_fmt=bgra"), std::string::npos) << probe;
        EXPECT_EQ(Frames(output), Frames(inputs[i]));
        // The placeholder became the video properties.
        const auto written = dvtest::FileBytes(output);
        // Built from the whole byte range, so zero bytes in the AVI do not end the text early and
        // the searches reach all of it.
        const std::string text(written.begin(), written.end());
        EXPECT_NE(text.find("vprp"), std::string::npos);
        EXPECT_EQ(text.find(std::string(87, '*')), std::string::npos);
    }
    // A frame of the HDV overlay, to look at: the camera data over a checkerboard.
    const fs::path hdv = OutputOf(out, inputs[0]);
    const QImage overlay = testsupport::OverlayFrame(hdv, 0, 1440, 1080);
    ASSERT_FALSE(overlay.isNull());
    const auto alpha = testsupport::ReadAlphaPixels(overlay, {QRect(0, 0, 1440, 1080)});
    EXPECT_GT(alpha.atHighest, 0) << "the items are drawn";
    // A picture opaque from edge to edge would fill the full 1440 * 1080 = 1555200 pixels.
    EXPECT_LT(alpha.box.width() * alpha.box.height(), 1440 * 1080) << "around them it is transparent";
    testsupport::OverCheckerboard(overlay).save(QString::fromStdString(KobuScreenshotPath("batch-overlay-hdv.png")));
}

TEST_F(BatchOverlayBurnInGraph, AFailingWriteOrAnAbortLeavesNoHalfFile)
{
    const auto inputs = MakeInputs();
    std::vector<std::vector<uint8_t>> before;
    for (const auto& path : inputs)
        before.push_back(dvtest::FileBytes(path));
    // Uncompressed pictures pass the limit in the first frames.
    SetOverlayOptions("Uncompressed");
    std::string log;
    {
        // The limit is 1048576 bytes and lasts only for this block, so the abort runs below can
        // write normally. At four bytes a pixel a 320x240 picture takes 307200 bytes, so even the
        // smallest input passes the limit with its fourth frame.
        fixtures::FileSizeLimit full(1 << 20);
        log = Run(inputs, "Burn-in Time Stamp");
    }
    EXPECT_NE(log.find("0 files successfully processed, 5 failed"), std::string::npos) << log;
    for (size_t i = 0; i < inputs.size(); ++i) {
        SCOPED_TRACE(inputs[i].string());
        EXPECT_FALSE(fs::exists(OutputOf(out, inputs[i])));
        EXPECT_EQ(dvtest::FileBytes(inputs[i]), before[i]);
    }

    // Abort as soon as each graph runs: the timer's next tick stops it mid-file.
    SetOverlayOptions(kFfv1);
    for (size_t i = 0; i < inputs.size(); ++i) {
        SCOPED_TRACE(inputs[i].string());
        KobuClearRecordedMessageBoxes();
        std::string output;
        // Setting this needs the dialog that the earlier Run opened. The lambda refers to this
        // round's output string, so it is replaced in each round before Run uses it.
        dlg->worker = [&](TestBatchDialog& d, int32_t type) {
            // The real worker has to start the job first: the output path is read and the job
            // checked as running before the abort is sent.
            d.RealWorker(type);
            output = d.m_strOutputPath;
            ASSERT_TRUE(d.m_bJobRunning) << ItemText(d.m_hWnd, IDC_BATCH_LOG);
            d.SendMessage(WM_COMMAND, MAKEWPARAM(IDC_BATCH_ABORT, BN_CLICKED));
            // SendMessage returns only after the message is handled, so the tick follows the click
            // directly instead of waiting for the real timer.
            d.SendMessage(WM_TIMER, 3, 0);
        };
        log = Run({inputs[i]}, "Burn-in Metadata");
        EXPECT_NE(log.find("Operation ABORTED by user!"), std::string::npos) << log;
        // An empty path would make the next check pass without testing anything, since no file
        // exists under an empty name.
        EXPECT_FALSE(output.empty());
        EXPECT_FALSE(fs::exists(output));
        EXPECT_EQ(dvtest::FileBytes(inputs[i]), before[i]);
    }
}
