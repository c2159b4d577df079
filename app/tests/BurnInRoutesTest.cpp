// Tools > Burn-In on the HDV, AVCHD, program-stream and MP4/MOV families, driven through the main
// window: an AVI with "Transparent background" burns an overlay AVI in process (what ffprobe reads,
// its alpha, its video properties, only the marked pictures), every other output type goes to the
// burn-in program (the tests' burner, and the family burners of kobubi-32); the names, the boxes and
// what a failure leaves.

#include "BurnInSupport.h"

#include "core/window/ProgressWnd.h"
#include "fixtures/PsWriter.h"
#include "resources/ResourceIds.h"

#include <cstdio>
#include <cstdlib>
#include <utility>
#include <vector>

namespace fs = std::filesystem;
using namespace playertest;
using namespace burnintest;

namespace {

constexpr char kFfv1[] = "KOBU FFV1 Lossless Video Compressor";

class BurnInRoutesUi : public BurnInUi {};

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

// What exiftool reads of one tag ("" when it cannot).
std::string Exif(const fs::path& path, const char* tag)
{
    const auto r = fixtures::RunProgram({"exiftool", "-s3", "-n", std::string("-") + tag, path.string()});
    std::string out = r.exitCode == 0 ? r.out : std::string();
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r'))
        out.pop_back();
    return out;
}

// What mediainfo counts of the video.
std::string MediainfoFrames(const fs::path& path)
{
    const auto r = fixtures::RunProgram({"mediainfo", "--Inform=Video;%FrameCount%", path.string()});
    std::string out = r.out;
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r'))
        out.pop_back();
    return out;
}

// A tapeless camcorder's MOV001.MOD with its .MOI dated 2011-03-04 10:20:30.
fs::path ModWithMoi(const fs::path& ps, const fs::path& dir)
{
    const fs::path mod = dir / "MOV001.MOD";
    fs::copy_file(ps, mod, fs::copy_options::overwrite_existing);
    fixtures::SaveBytes(dir / "MOV001.MOI", fixtures::BuildMoiFile(2011, 3, 4, 10, 20, 30000));
    return mod;
}

// The pictures from the In mark to the Out mark of a stream player's marks, as ffprobe counts the
// source: a mark's group is the key picture stored nearest its byte position, and the pictures
// of a group are its packets up to the next key picture.
int MarkedPictures(const fs::path& source, const CKOBUDlg::GroupMark& in, const CKOBUDlg::GroupMark& out)
{
    const auto r = fixtures::RunProgram({"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                                         "packet=pos,flags", "-of", "csv=p=0", source.string()});
    std::vector<std::pair<long long, size_t>> keys;   // byte position, packet number
    size_t packet = 0;
    for (const auto& line : fixtures::OutputLines(r.out)) {
        long long pos = 0;
        char flags[8] = {};
        if (std::sscanf(line.c_str(), "%lld,%7s", &pos, flags) != 2)
            continue;
        if (flags[0] == 'K')
            keys.emplace_back(pos, packet);
        ++packet;
    }
    auto numberOf = [&](const CKOBUDlg::GroupMark& m) -> long long {
        if (keys.empty())
            return -1;
        auto nearest = keys.front();
        for (const auto& k : keys)
            if (std::llabs(k.first - m.position) < std::llabs(nearest.first - m.position))
                nearest = k;
        return static_cast<long long>(nearest.second) + m.frame;
    };
    return int(numberOf(out) - numberOf(in) + 1);
}

// The family burners of kobubi-32 itself.
class BurnInProgramRouteUi : public BurnInRoutesUi {
protected:
    void SetUp() override
    {
        BurnInRoutesUi::SetUp();
        if (!fixtures::HaveProgram("exiftool") || !fixtures::HaveProgram("mediainfo"))
            GTEST_SKIP() << "exiftool and mediainfo are needed";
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
        const auto made = MakeShort(c.family);
        ASSERT_TRUE(made);
        const fs::path input = CopyOf(*made, std::string("route-") + c.name);
        const std::string before = FileBytes(input);
        const fs::path output = input.parent_path() / (input.stem().string() + "-burn.avi");
        fs::remove(output);
        SetOption("BurnTBG", 1);
        SetOption("BurnFType", 0);
        app->WriteProfileString("Options", "BurnCompName", c.compressor);
        ASSERT_TRUE(Run([&](TestMainDlg& dlg) {
            ASSERT_TRUE(OpenAndSettle(dlg, input));
            auto boxes = BurnFromMenu(dlg, ID_TOOLS_BURNIN_METADATA, output);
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
        // One count of the output's pictures read with its pixel format and size.
        const std::string probe =
            testsupport::ProbeStream(output, "v:0", "stream=codec_name,width,height,pix_fmt,nb_read_frames");
        EXPECT_NE(probe.find("pix_fmt=bgra"), std::string::npos) << probe;
        const size_t count = probe.find("nb_read_frames=");
        ASSERT_NE(count, std::string::npos) << probe;
        EXPECT_EQ(std::atoi(probe.c_str() + count + 15), Frames(input));
        // The placeholder became the video properties.
        const std::string written = FileBytes(output);
        EXPECT_NE(written.find("vprp"), std::string::npos);
        EXPECT_EQ(written.find(std::string(87, '*')), std::string::npos);
        const size_t size = probe.find("width=");
        ASSERT_NE(size, std::string::npos) << probe;
        int width = 0, height = 0;
        ASSERT_EQ(std::sscanf(probe.c_str() + size, "width=%d|height=%d", &width, &height), 2) << probe;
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
        ASSERT_TRUE(OpenAndSettle(dlg, input));
        // The tests' burner runs at 25 pictures a second, so a 720 x 480 target is questioned; the
        // question reads the size of the output type only.
        COptionValues& o = dlg.m_options;
        o.BurnWmvResize = true;
        o.BurnMp4H264ResizeW = o.BurnWmvResizeW = 720;
        o.BurnMp4H264ResizeH = o.BurnWmvResizeH = 480;
        const fs::path output = dir / "job-burn.mp4";
        auto boxes = BurnFromMenu(dlg, ID_TOOLS_BURNIN_TIMESTAMP, output);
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
            boxes = BurnFromMenu(dlg, ID_TOOLS_BURNIN_METADATA, failed);
            dlg.m_szFilePath = path;
            ASSERT_EQ(boxes.size(), 1u);
            EXPECT_EQ(boxes[0].caption, f.caption) << boxes[0].text;
            if (f.text) {
                EXPECT_EQ(boxes[0].text.rfind(f.text, 0), 0u) << boxes[0].text;
            }
            EXPECT_FALSE(fs::exists(failed));
            EXPECT_EQ(dlg.m_pProgressWnd, nullptr);
        }

        // Its own size questioned and the answer No: the job is given up before it runs.
        o.BurnMp4H264Resize = true;
        const fs::path refused = dir / "refused-burn.mp4";
        KobuClearUiTestRecords();
        ConfirmSheet();
        KobuQueueFileDialogAnswer({refused.string()});
        KobuQueueMessageBoxAnswer(IDNO);
        SendCommand(dlg, ID_TOOLS_BURNIN_METADATA);
        boxes = KobuRecordedMessageBoxes();
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].caption, "Unexpected standard definition dimensions");
        EXPECT_FALSE(fs::exists(refused));
        EXPECT_EQ(dlg.m_pProgressWnd, nullptr);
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
        ASSERT_TRUE(OpenAndSettle(dlg, input));
        StartFromMenu(dlg, ID_TOOLS_BURNIN_METADATA, output);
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

TEST_F(BurnInProgramRouteUi, TheFamilyBurnersWriteEachOutputTypeFromTheMenu)
{
    const auto avchd = MakeShort(Family::Avchd);
    const auto ps = MakeShort(Family::MpegPs);
    const auto hdv = MakeShort(Family::Hdv1080);
    ASSERT_TRUE(avchd && ps && hdv);
    const fs::path dir = fixtures::ScratchDir("route-burners");
    std::string error;
    const auto fifty = fixtures::FfmpegClip({"-f", "lavfi", "-i", "testsrc2=size=640x360:rate=50:duration=1", "-c:v",
                                             "libx264", "-pix_fmt", "yuv420p", "-preset", "veryfast", "-g", "25",
                                             "-metadata", "creation_time=2020-01-02T03:04:05Z"},
                                            "mp4", &error);
    ASSERT_TRUE(fifty) << error;
    const fs::path phone = fixtures::SamplePath("android-with-gps.mp4");
    struct Case {
        const char* name;
        fs::path input;
        int32_t type;          // BurnFType
        const char* suffix;
        int frameDivisor;      // 2: a DVD holds every other picture of a 50p source
        const char* created;   // the date the output carries, or null
    };
    std::vector<Case> cases = {
        {"avchd to mp4", CopyOf(*avchd, "burners-avchd"), 5, "-burn.mp4", 1, nullptr},
        // A 1080 pack dates the first of the three frames it describes, two before its picture.
        {"hdv 1080 to mp4", CopyOf(*hdv, "burners-hdv"), 5, "-burn.mp4", 1, "2007:08:14 10:20:29"},
        {"mod with moi to mp4", ModWithMoi(*ps, dir), 5, "-burn.mp4", 1, "2011:03:04 10:20:30"},
        {"mod to mpg", ModWithMoi(*ps, dir), 2, "-burn.mpg", 1, nullptr},
        {"50p mp4 to dvd", CopyOf(*fifty, "burners-fifty"), 3, "-burn.mpg", 2, nullptr},
    };
    if (phone.empty())
        std::printf("android-with-gps.mp4 skipped: samples folder absent\n");
    else
        cases.push_back({"android to mp4", CopyOf(phone, "burners-android"), 5, "-burn.mp4", 1, "2017:02:22 08:20:28"});
    SetOption("BurnTBG", 0);
    SetOption("MsM2PS", 4);
    SetOption("MsMP4", 3);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string before = FileBytes(c.input);
        const fs::path output = c.input.parent_path() / (c.input.stem().string() + c.suffix);
        fs::remove(output);
        SetOption("BurnFType", DWORD(c.type));
        ASSERT_TRUE(Run([&](TestMainDlg& dlg) {
            ASSERT_TRUE(OpenAndSettle(dlg, c.input));
            const auto boxes = BurnFromMenu(dlg, ID_TOOLS_BURNIN_TIMESTAMP, output);
            ASSERT_EQ(boxes.size(), 1u);
            EXPECT_EQ(boxes[0].text, "Burn-in complete.");
            EXPECT_EQ(KobuRecordedFileDialogs().at(0).fileName, output.filename().string());
            for (const auto& tool : dlg.m_tools)
                EXPECT_FALSE(tool);
        }));
        EXPECT_EQ(FileBytes(c.input), before);
        ASSERT_TRUE(fs::exists(output));
        const int source = Frames(c.input), burned = Frames(output);
        ASSERT_GT(source, 0);
        if (c.frameDivisor == 2)
            EXPECT_NEAR(burned, source / 2, 1);
        else
            EXPECT_EQ(burned, source);
        EXPECT_EQ(MediainfoFrames(output), std::to_string(burned));
        if (c.created) {
            EXPECT_EQ(Exif(output, "CreateDate"), c.created);
        }
        if (std::string(c.name) == "android to mp4") {
            double latitude = 0, longitude = 0;
            ASSERT_EQ(std::sscanf(Exif(output, "GPSCoordinates").c_str(), "%lf %lf", &latitude, &longitude), 2);
            EXPECT_NEAR(latitude, 51.4169, 1e-4);
            EXPECT_NEAR(longitude, -0.0806, 1e-4);
        }
        fs::remove(output);
    }

    // HEVC in MP4 is not written: the burner's refusal, and no file.
    const fs::path input = CopyOf(*avchd, "burners-hevc");
    const fs::path output = input.parent_path() / "burners-hevc-burn.mp4";
    fs::remove(output);
    SetOption("BurnFType", 6);
    ASSERT_TRUE(Run([&](TestMainDlg& dlg) {
        ASSERT_TRUE(OpenAndSettle(dlg, input));
        const auto boxes = BurnFromMenu(dlg, ID_TOOLS_BURNIN_METADATA, output);
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].caption, "Error building filter graph");
        EXPECT_NE(boxes[0].text.find("MP4 compressor not supported"), std::string::npos) << boxes[0].text;
        EXPECT_EQ(dlg.m_pProgressWnd, nullptr);
    }));
    EXPECT_FALSE(fs::exists(output));
}

TEST_F(BurnInJobRouteUi, AJobWithoutProgressForTenSecondsIsGivenUpAndLeavesNoFile)
{
    const auto made = Make(Family::Avchd);
    ASSERT_TRUE(made);
    const fs::path input = CopyOf(*made, "stalled");
    const fs::path output = input.parent_path() / "stalled-burn.mp4";
    SetOption("BurnTBG", 0);
    SetOption("BurnFType", 5);
    ASSERT_TRUE(Run([&](TestMainDlg& dlg) {
        ASSERT_TRUE(OpenAndSettle(dlg, input));
        const std::string path = dlg.m_szFilePath;
        // Its first picture takes far longer than the watchdog's fifty ticks of the timer.
        dlg.m_szFilePath = "testburn:frames=3;delay=4000";
        StartFromMenu(dlg, ID_TOOLS_BURNIN_METADATA, output);
        dlg.m_szFilePath = path;
        ASSERT_NE(dlg.m_pProgressWnd, nullptr);
        for (int tick = 0; tick < 50 && dlg.m_pProgressWnd; ++tick)
            dlg.SendMessage(WM_TIMER, kProgressTimerId, 0);
        const auto boxes = WaitForReport(dlg);
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].caption, "Burn-in operation timed out");
        EXPECT_EQ(boxes[0].text.rfind("Burn-in operation timed out.", 0), 0u) << boxes[0].text;
        EXPECT_NE(boxes[0].text.find("AVC"), std::string::npos) << boxes[0].text;
        EXPECT_EQ(dlg.m_pProgressWnd, nullptr);
        for (const auto& tool : dlg.m_tools)
            EXPECT_FALSE(tool);
    }));
    EXPECT_FALSE(fs::exists(output));
}

TEST_F(BurnInRoutesUi, TheMarksCutTheOverlayAviToTheMarkedPictures)
{
    struct Case {
        const char* name;
        Family family;
        // Four groups of pictures, or the whole recording: a program stream marked up to its last
        // group burns two pictures more than its groups hold.
        int groups;
    };
    const Case cases[] = {
        {"hdv1080", Family::Hdv1080, 4}, {"hdv720", Family::Hdv720, 4}, {"avchd", Family::Avchd, 4},
        {"ps", Family::MpegPs, 0},       {"mp4", Family::Mp4, 4},
    };
    SetOption("BurnTBG", 1);
    SetOption("BurnFType", 0);
    app->WriteProfileString("Options", "BurnCompName", kFfv1);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto made = c.groups ? MakeShort(c.family, c.groups) : Make(c.family);
        ASSERT_TRUE(made);
        const fs::path input = CopyOf(*made, std::string("marked-") + c.name);
        const std::string before = FileBytes(input);
        const fs::path output = input.parent_path() / (input.stem().string() + "-burn.avi");
        fs::remove(output);
        int marked = 0;
        ASSERT_TRUE(Run([&](TestMainDlg& dlg) {
            ASSERT_TRUE(OpenAndSettle(dlg, input));
            // From a quarter to three quarters of the slider.
            ASSERT_TRUE(MarkBetween(dlg, 16384, 49152));
            marked = c.family == Family::Mp4 ? int(dlg.m_nMarkOut - dlg.m_nMarkIn + 1)
                                             : MarkedPictures(input, dlg.m_markInGroup, dlg.m_markOutGroup);
            const auto boxes = BurnFromMenu(dlg, ID_TOOLS_BURNIN_METADATA, output);
            ASSERT_EQ(boxes.size(), 1u);
            EXPECT_EQ(boxes[0].text.rfind("Burn-in complete.", 0), 0u) << boxes[0].text;
        }));
        EXPECT_EQ(FileBytes(input), before);
        const int whole = Frames(input);
        ASSERT_GT(marked, 0);
        EXPECT_LT(marked, whole) << "the marks cut nothing";
        EXPECT_EQ(Frames(output), marked);
        fs::remove(output);
    }
}
