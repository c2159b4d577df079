// Tools > Burn-In on the HDV, AVCHD, program-stream and MP4/MOV families, driven through the main
// window: an AVI with "Transparent background" burns an overlay AVI in process (what ffprobe reads,
// its alpha, its video properties), every other output type goes to the burn-in program (here with
// the tests' burner); the names, the boxes and what a failure leaves.

#include "PlayerSupport.h"

#include "core/testsupport/OverlayAviChecks.h"
#include "core/window/ProgressWnd.h"
#include "fixtures/Tools.h"
#include "resources/ResourceIds.h"

#include <cstdlib>

namespace fs = std::filesystem;
using namespace playertest;

namespace {

constexpr char kFfv1[] = "KOBU FFV1 Lossless Video Compressor";

void ConfirmSheet()
{
    KobuOnNextModal([](HWND sheet) {
        KobuUiPump();
        KobuTestClick(GetDlgItem(sheet, IDOK));
    });
}

int Frames(const fs::path& path)
{
    const std::string probe = testsupport::ProbeStream(path, "v:0", "stream=nb_read_frames");
    const size_t at = probe.find("nb_read_frames=");
    return at == std::string::npos ? -1 : std::atoi(probe.c_str() + at + 15);
}

class BurnInRoutesUi : public PlayerWindowUi {
protected:
    void SetUp() override
    {
        PlayerWindowUi::SetUp();
        if (!fixtures::HaveProgram("ffmpeg") || !fixtures::HaveProgram("ffprobe"))
            GTEST_SKIP() << "ffmpeg and ffprobe are needed";
    }
};

// The burn-in program runs the tests' burner: it draws into frames of its own and writes the last
// one as a PNG to the output path; "testburn:" in the input path scripts its failures.
class BurnInJobRouteUi : public BurnInRoutesUi {
protected:
    void SetUp() override
    {
        BurnInRoutesUi::SetUp();
        const fs::path folder = fs::read_symlink("/proc/self/exe").parent_path();
        setenv("KOBU_BURNER_LIBRARY", (folder / "libkobu_test_burner.so").c_str(), 1);
    }
    void TearDown() override
    {
        unsetenv("KOBU_BURNER_LIBRARY");
        BurnInRoutesUi::TearDown();
    }
};

} // namespace

TEST_F(BurnInRoutesUi, AnAviWithTransparentBackgroundIsAnOverlayAviOfEveryFrame)
{
    struct Case {
        const char* name;
        Family family;
        const char* compressor;
    };
    const Case cases[] = {
        {"hdv1080", Family::Hdv1080, kFfv1},
        {"hdv720", Family::Hdv720, kFfv1},
        {"avchd", Family::Avchd, "Uncompressed"},
        {"ps", Family::MpegPs, kFfv1},
        {"mp4", Family::Mp4, kFfv1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto made = Make(c.family);
        ASSERT_TRUE(made);
        const fs::path input = CopyOf(*made, std::string("route-") + c.name);
        const std::string before = FileBytes(input);
        const fs::path output = input.parent_path() / (input.stem().string() + "-burn.avi");
        fs::remove(output);
        SetOption("BurnTBG", 1);
        SetOption("BurnFType", 0);
        app->WriteProfileString("Options", "BurnCompName", c.compressor);
        ASSERT_TRUE(Run([&](TestMainDlg& dlg) {
            OpenPath(dlg, input);
            ASSERT_TRUE(WaitFor([&] { return dlg.GraphReady(); }, kSettle));
            KobuClearUiTestRecords();
            ConfirmSheet();
            KobuQueueFileDialogAnswer({output.string()});
            SendCommand(dlg, ID_TOOLS_BURNIN_METADATA);
            auto boxes = WaitForReport(dlg);
            ASSERT_FALSE(boxes.empty());
            const bool uncompressed = std::string(c.compressor) == "Uncompressed";
            if (uncompressed) {
                EXPECT_EQ(boxes[0].caption, "\"Uncompressed\" AVI video compressor is selected");
                boxes.erase(boxes.begin());
            }
            ASSERT_EQ(boxes.size(), 1u);
            EXPECT_EQ(boxes[0].text.rfind("Burn-in complete.", 0), 0u) << boxes[0].text;
            const auto dialogs = KobuRecordedFileDialogs();
            ASSERT_EQ(dialogs.size(), 1u);
            EXPECT_EQ(dialogs[0].fileName, output.filename().string());
            for (const auto& tool : dlg.m_tools)
                EXPECT_FALSE(tool);
            EXPECT_EQ(dlg.m_nProgressTimer, 0u);
        }));
        EXPECT_EQ(FileBytes(input), before);
        const std::string probe = testsupport::ProbeStream(output, "v:0", "stream=codec_name,pix_fmt");
        EXPECT_NE(probe.find("pix_fmt=bgra"), std::string::npos) << probe;
        EXPECT_EQ(Frames(output), Frames(input));
        // The placeholder became the video properties.
        const std::string written = FileBytes(output);
        EXPECT_NE(written.find("vprp"), std::string::npos);
        EXPECT_EQ(written.find(std::string(87, '*')), std::string::npos);
        const auto size = fixtures::RunProgram({"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                                                "stream=width,height", "-of", "csv=p=0", output.string()});
        int width = 0, height = 0;
        ASSERT_EQ(std::sscanf(size.out.c_str(), "%d,%d", &width, &height), 2);
        const QImage overlay = testsupport::OverlayFrame(output, 0, width, height);
        ASSERT_FALSE(overlay.isNull());
        testsupport::OverCheckerboard(overlay).save(
            QString::fromStdString(KobuScreenshotPath(std::string("burnin-overlay-") + c.name + ".png")));
        fs::remove(output);
    }
}

TEST_F(BurnInJobRouteUi, EveryOtherOutputGoesToTheBurnInProgram)
{
    const auto made = Make(Family::Avchd);
    ASSERT_TRUE(made);
    const fs::path input = CopyOf(*made, "job");
    const fs::path dir = input.parent_path();
    SetOption("BurnTBG", 1);
    SetOption("BurnFType", 5);
    ASSERT_TRUE(Run([&](TestMainDlg& dlg) {
        OpenPath(dlg, input);
        ASSERT_TRUE(WaitFor([&] { return dlg.GraphReady(); }, kSettle));
        const fs::path output = dir / "job-burn.mp4";
        KobuClearUiTestRecords();
        ConfirmSheet();
        KobuQueueFileDialogAnswer({output.string()});
        SendCommand(dlg, ID_TOOLS_BURNIN_TIMESTAMP);
        auto boxes = WaitForReport(dlg);
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].text, "Burn-in complete.");
        EXPECT_EQ(KobuRecordedFileDialogs().at(0).fileName, "job-burn.mp4");
        EXPECT_TRUE(fs::exists(output)) << "the burner's picture";
        for (const auto& tool : dlg.m_tools)
            EXPECT_FALSE(tool);

        // The burner's failures: each told in its words, and no output left.
        struct Failure {
            const char* script;
            const char* caption;
            const char* text;   // the start of the box's text
        };
        const Failure failures[] = {
            {"testburn:fail=build", "Error building filter graph", nullptr},
            {"testburn:frames=200;fail=overlay;at=5", "Error!", "Failed while burning-in MTS/M2TS file"},
        };
        for (const auto& f : failures) {
            SCOPED_TRACE(f.script);
            const fs::path failed = dir / "failed-burn.mp4";
            const std::string path = dlg.m_szFilePath;
            dlg.m_szFilePath = f.script;
            KobuClearUiTestRecords();
            ConfirmSheet();
            KobuQueueFileDialogAnswer({failed.string()});
            SendCommand(dlg, ID_TOOLS_BURNIN_METADATA);
            boxes = WaitForReport(dlg);
            dlg.m_szFilePath = path;
            ASSERT_EQ(boxes.size(), 1u);
            EXPECT_EQ(boxes[0].caption, f.caption) << boxes[0].text;
            if (f.text)
                EXPECT_EQ(boxes[0].text.rfind(f.text, 0), 0u) << boxes[0].text;
            EXPECT_FALSE(fs::exists(failed));
            EXPECT_EQ(dlg.m_pProgressWnd, nullptr);
        }
    }));
}

TEST_F(BurnInRoutesUi, ACancelledOverlayAviLeavesNoFile)
{
    const auto made = Make(Family::Avchd);
    ASSERT_TRUE(made);
    const fs::path input = CopyOf(*made, "route-cancel");
    const std::string before = FileBytes(input);
    const fs::path output = input.parent_path() / "route-cancel-burn.avi";
    SetOption("BurnTBG", 1);
    SetOption("BurnFType", 0);
    app->WriteProfileString("Options", "BurnCompName", kFfv1);
    ASSERT_TRUE(Run([&](TestMainDlg& dlg) {
        OpenPath(dlg, input);
        ASSERT_TRUE(WaitFor([&] { return dlg.GraphReady(); }, kSettle));
        KobuClearUiTestRecords();
        ConfirmSheet();
        KobuQueueFileDialogAnswer({output.string()});
        SendCommand(dlg, ID_TOOLS_BURNIN_METADATA);
        ASSERT_NE(dlg.m_pProgressWnd, nullptr);
        dlg.m_pProgressWnd->m_bCancelled = 1;
        dlg.SendMessage(WM_TIMER, kProgressTimerId, 0);
        const auto boxes = KobuRecordedMessageBoxes();
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].text, "Operation Cancelled");
        PumpFor(300);
        EXPECT_EQ(KobuRecordedMessageBoxes().size(), 1u) << "the graph's last events find the slot empty";
        for (const auto& tool : dlg.m_tools)
            EXPECT_FALSE(tool);
    }));
    EXPECT_FALSE(fs::exists(output));
    EXPECT_EQ(FileBytes(input), before);
}
