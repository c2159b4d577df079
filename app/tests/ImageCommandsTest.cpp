// File > Save Image and Copy Image to Clipboard, driven through the main window: every family and
// variant, what ffprobe reads of the saved picture, where the burn-in is drawn, the clipboard's
// picture against the saved one, and the variants that cannot draw saving nothing.

#include "PlayerSupport.h"

#include "core/testsupport/OverlayAviChecks.h"
#include "fixtures/Tools.h"
#include "gdi/Clipboard.h"
#include "mp4/MP4PlayGraph.h"
#include "resources/ResourceIds.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QRect>
#include <QTransform>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>

namespace fs = std::filesystem;
using namespace playertest;

namespace {

QImage Decoded(const fs::path& path)
{
    QImage image;
    image.load(QString::fromStdString(path.string()));
    return image.convertToFormat(QImage::Format_RGB32);
}

// The pixels that differ between two pictures of one size.
int DifferingPixels(const QImage& a, const QImage& b)
{
    if (a.size() != b.size())
        return -1;
    int differ = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            differ += a.pixel(x, y) != b.pixel(x, y);
    return differ;
}

// Where two pictures of one size differ by more than the tolerance in a channel, inside the area
// when one is given, as a box; empty when they do not. A burn-in draws bright text and its edges on
// any picture.
QRect ChangedBox(const QImage& a, const QImage& b, QRect area = {})
{
    QRect box;
    if (a.size() != b.size())
        return box;
    area = area.isNull() ? a.rect() : area.intersected(a.rect());
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            if (std::abs(qRed(p) - qRed(q)) > 40 || std::abs(qGreen(p) - qGreen(q)) > 40 ||
                std::abs(qBlue(p) - qBlue(q)) > 40)
                box |= QRect(x, y, 1, 1);
        }
    return box;
}

// Where an overlay AVI's picture is not transparent.
QRect OpaqueBox(const QImage& overlay)
{
    QRect box;
    for (int y = 0; y < overlay.height(); ++y)
        for (int x = 0; x < overlay.width(); ++x)
            if (qAlpha(overlay.pixel(x, y)) > 40)
                box |= QRect(x, y, 1, 1);
    return box;
}

std::pair<int, int> VideoSize(const fs::path& path)
{
    const auto r = fixtures::RunProgram({"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                                         "stream=width,height", "-of", "csv=p=0", path.string()});
    int width = 0, height = 0;
    if (std::sscanf(r.out.c_str(), "%d,%d", &width, &height) != 2)
        return {0, 0};
    return {width, height};
}

class ImageCommandsUi : public PlayerWindowUi {
protected:
    void SetUp() override
    {
        PlayerWindowUi::SetUp();
        if (!fixtures::HaveProgram("ffprobe"))
            GTEST_SKIP() << "ffprobe is needed";
        SetOption("ImgTyp", 4);   // PNG
        SetOption("BurnItem", 0x30);
    }

    // Saves the frame on screen with the variant's command; the boxes shown.
    std::vector<KobuMessageBox> Save(TestMainDlg& dlg, UINT command, const fs::path& output)
    {
        fs::remove(output);
        KobuClearUiTestRecords();
        KobuQueueFileDialogAnswer({output.string()});
        SendCommand(dlg, command);
        return KobuRecordedMessageBoxes();
    }
};

} // namespace

TEST_F(ImageCommandsUi, EachFamilySavesTheFrameOnScreenPlainAndWithItsBurnIn)
{
    struct Case {
        const char* name;
        Family family;
        bool draws;   // the time stamp and metadata variants draw on this family
    };
    const Case cases[] = {
        {"dvavi", Family::DvAvi, true}, {"rawdv", Family::RawDv, true}, {"avchd", Family::Avchd, true},
        {"mp4", Family::Mp4, true},     {"ps", Family::MpegPs, true},      {"hdv1080", Family::Hdv1080, true},
        {"hdv720", Family::Hdv720, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto made = MakeShort(c.family);
        ASSERT_TRUE(made);
        const fs::path input = CopyOf(*made, std::string("still-") + c.name);
        const fs::path dir = input.parent_path();
        const fs::path plain = dir / "plain.png", stamped = dir / "stamped.png";
        QImage clipped;
        ASSERT_TRUE(Run([&](TestMainDlg& dlg) {
            OpenPath(dlg, input);
            ASSERT_TRUE(WaitFor([&] { return dlg.GraphReady(); }, kSettle));
            ASSERT_TRUE(WaitFor([&] { return Paused(dlg); }, kSettle));
            auto boxes = Save(dlg, ID_FILE_SAVE_IMAGE_ONLY, plain);
            ASSERT_EQ(boxes.size(), 1u);
            EXPECT_EQ(boxes[0].text, "Image saved");
            const auto dialogs = KobuRecordedFileDialogs();
            ASSERT_EQ(dialogs.size(), 1u);
            EXPECT_EQ(dialogs[0].title, "Save Image only");
            EXPECT_EQ(dialogs[0].filterIndex, 4) << "the stored type";
            EXPECT_EQ(dialogs[0].fileName, input.stem().string());

            boxes = Save(dlg, ID_FILE_SAVE_IMAGE_TIMESTAMP, stamped);
            ASSERT_EQ(boxes.size(), 1u);
            if (c.draws) {
                EXPECT_EQ(boxes[0].text, "Image with Time Stamp saved");
            } else {
                EXPECT_EQ(boxes[0].text, "Image burn-in failed");
                EXPECT_EQ(boxes[0].caption, "Error");
            }
            // The clipboard gets the picture the file got.
            KobuClearUiTestRecords();
            SendCommand(dlg, ID_FILE_COPY_IMAGE_ONLY);
            boxes = KobuRecordedMessageBoxes();
            ASSERT_EQ(boxes.size(), 1u);
            EXPECT_EQ(boxes[0].text, "Image copied to clipboard");
            clipped = QGuiApplication::clipboard()->image().convertToFormat(QImage::Format_RGB32);
        }));
        const auto probe = fixtures::RunProgram({"ffprobe", "-v", "error", "-show_entries", "stream=codec_name,width,height",
                                                 "-of", "csv=p=0", plain.string()});
        EXPECT_EQ(probe.exitCode, 0) << probe.err;
        EXPECT_EQ(probe.out.rfind("png,", 0), 0u) << probe.out;
        const QImage before = Decoded(plain);
        ASSERT_FALSE(before.isNull());
        EXPECT_EQ(DifferingPixels(clipped, before), 0) << "the clipboard holds the saved picture";
        if (c.draws) {
            const QImage after = Decoded(stamped);
            EXPECT_GT(DifferingPixels(before, after), 100) << "the time stamp is drawn";
            after.save(QString::fromStdString(KobuScreenshotPath(std::string("still-") + c.name + ".png")));
        } else {
            EXPECT_FALSE(fs::exists(stamped)) << "nothing saved";
        }
        fs::remove(plain);
        fs::remove(stamped);
    }
}

TEST_F(ImageCommandsUi, NoFileSavesNothingAndAnExistingFileIsKeptOnNo)
{
    const auto made = Make(Family::DvAvi);
    ASSERT_TRUE(made);
    const fs::path input = CopyOf(*made, "still-keep");
    const fs::path existing = input.parent_path() / "keep.png";
    ASSERT_TRUE(Run([&](TestMainDlg& dlg) {
        KobuClearUiTestRecords();
        SendCommand(dlg, ID_FILE_SAVE_IMAGE_METADATA);
        SendCommand(dlg, ID_FILE_COPY_IMAGE_METADATA);
        EXPECT_TRUE(KobuRecordedMessageBoxes().empty());
        EXPECT_TRUE(KobuRecordedFileDialogs().empty());

        OpenPath(dlg, input);
        ASSERT_TRUE(WaitFor([&] { return dlg.GraphReady(); }, kSettle));
        std::ofstream(existing) << "keep";
        KobuClearUiTestRecords();
        KobuQueueFileDialogAnswer({existing.string()});
        KobuQueueMessageBoxAnswer(IDNO);
        SendCommand(dlg, ID_FILE_SAVE_IMAGE_METADATA);
        const auto boxes = KobuRecordedMessageBoxes();
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].caption, "File Exists");
        EXPECT_EQ(FileBytes(existing), "keep");
        EXPECT_EQ(dlg.m_options.ImgTyp, 4);
    }));
    EXPECT_EQ(app->GetProfileInt("Options", "ImgTyp", 0), 4u);
}

TEST_F(ImageCommandsUi, TheStillsTimeStampSitsWhereTheBurnInOfTheSameFrameDrawsIt)
{
    if (!fixtures::HaveProgram("ffmpeg"))
        GTEST_SKIP() << "ffmpeg is needed";
    struct Case {
        const char* name;
        Family family;
        // Burned as an overlay AVI: its opaque pixels are the drawing, and the time stamp's box is the
        // same in its every frame. Otherwise the burned frame is compared with the source's.
        bool overlay;
        // The HDV and program-stream still layers draw square letters on the picture at its stored
        // size, where the burn-in draws them for the picture's pixel shape: as wide as the video's
        // letters look when it is shown.
        double widthOnStill;
    };
    const Case cases[] = {
        {"dvavi", Family::DvAvi, false, 1.0},        {"hdv1080", Family::Hdv1080, true, 4.0 / 3.0},
        {"avchd", Family::Avchd, true, 1.0},         {"ps", Family::MpegPs, true, 16.0 / 15.0},
        {"mp4", Family::Mp4, true, 1.0},
    };
    SetOption("BurnTBG", 1);
    SetOption("BurnFType", 0);
    app->WriteProfileString("Options", "BurnCompName", "KOBU FFV1 Lossless Video Compressor");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto made = MakeShort(c.family);
        if (!made) {
            ASSERT_TRUE(FromSamples(c.family));
            std::printf("%s skipped: samples folder absent\n", c.name);
            continue;
        }
        const fs::path input = CopyOf(*made, std::string("place-") + c.name);
        const fs::path dir = input.parent_path();
        const fs::path plain = dir / "plain.png", stamped = dir / "stamped.png";
        const fs::path output = dir / (input.stem().string() + "-burn.avi");
        fs::remove(output);
        int frame = 0;   // the DV frame on screen
        ASSERT_TRUE(Run([&](TestMainDlg& dlg) {
            OpenPath(dlg, input);
            ASSERT_TRUE(WaitFor([&] { return dlg.GraphReady(); }, kSettle));
            ASSERT_TRUE(WaitFor([&] { return Paused(dlg); }, kSettle));
            frame = int(ReaderPosition(dlg));
            ASSERT_EQ(Save(dlg, ID_FILE_SAVE_IMAGE_ONLY, plain).size(), 1u);
            const auto saved = Save(dlg, ID_FILE_SAVE_IMAGE_TIMESTAMP, stamped);
            ASSERT_EQ(saved.size(), 1u);
            ASSERT_EQ(saved[0].text, "Image with Time Stamp saved");
            KobuClearUiTestRecords();
            KobuOnNextModal([](HWND sheet) {
                KobuUiPump();
                KobuTestClick(GetDlgItem(sheet, IDOK));
            });
            KobuQueueFileDialogAnswer({output.string()});
            SendCommand(dlg, ID_TOOLS_BURNIN_TIMESTAMP);
            const auto boxes = WaitForReport(dlg);
            ASSERT_FALSE(boxes.empty());
            EXPECT_EQ(boxes.back().text.rfind("Burn-in complete.", 0), 0u) << boxes.back().text;
        }));
        const QRect still = ChangedBox(Decoded(plain), Decoded(stamped));
        ASSERT_FALSE(still.isEmpty());
        const auto [width, height] = VideoSize(output);
        ASSERT_GT(width, 0);
        QRect burned;
        if (c.overlay) {
            const QImage overlay = testsupport::OverlayFrame(output, 0, width, height);
            burned = OpaqueBox(overlay);
        } else {
            // Compressing the burned frame again moves a few blocks elsewhere: the drawing is looked
            // for around the still's.
            burned = ChangedBox(testsupport::OverlayFrame(input, frame, width, height),
                                testsupport::OverlayFrame(output, frame, width, height), still.adjusted(-24, -24, 24, 24));
        }
        ASSERT_FALSE(burned.isEmpty());
        // The still is the picture as shown; the burn-in's box is scaled to it.
        const QImage shown = Decoded(plain);
        const double sx = double(shown.width()) / width, sy = double(shown.height()) / height;
        const QRect scaled(QPoint(int(std::lround(burned.left() * sx)), int(std::lround(burned.top() * sy))),
                           QPoint(int(std::lround(burned.right() * sx)), int(std::lround(burned.bottom() * sy))));
        std::printf("%s: still %dx%d box %d,%d-%d,%d; burn-in %dx%d box %d,%d-%d,%d\n", c.name, shown.width(),
                    shown.height(), still.left(), still.top(), still.right(), still.bottom(), width, height,
                    scaled.left(), scaled.top(), scaled.right(), scaled.bottom());
        Decoded(stamped).save(QString::fromStdString(KobuScreenshotPath(std::string("place-still-") + c.name + ".png")));
        testsupport::OverlayFrame(output, c.overlay ? 0 : frame, width, height)
            .save(QString::fromStdString(KobuScreenshotPath(std::string("place-burn-") + c.name + ".png")));
        EXPECT_NEAR(still.left(), scaled.left(), 2);
        EXPECT_NEAR(still.top(), scaled.top(), 2);
        EXPECT_NEAR(still.width(), scaled.width() * c.widthOnStill, 2);
        EXPECT_NEAR(still.bottom(), scaled.bottom(), 2);
        fs::remove(output);
        fs::remove(plain);
        fs::remove(stamped);
    }
}

// The name typed in the save dialog picks the format, whatever type its list shows; a name of no
// image type takes the list's. Saved with Ctrl+S as a person does; ffprobe reads the codec.
TEST_F(ImageCommandsUi, TheTypedExtensionPicksTheFormatWhateverTheListShows)
{
    const auto made = Make(Family::DvAvi);
    ASSERT_TRUE(made);
    const fs::path input = CopyOf(*made, "still-typed");
    const fs::path dir = input.parent_path();
    const struct {
        const char* name;
        int shownType;   // 1 Bitmap, 2 JPEG, 3 TIFF, 4 PNG
        const char* codec;
    } cases[] = {
        {"typed.png", 2, "png"},    {"typed.PNG", 1, "png"},    {"typed.jpg", 4, "mjpeg"}, {"typed.jpeg", 3, "mjpeg"},
        {"typed.bmp", 4, "bmp"},    {"typed.tif", 2, "tiff"},   {"typed.tiff", 4, "tiff"}, {"typed.still", 4, "png"},
        {"typed.still2", 2, "mjpeg"},
    };
    ASSERT_TRUE(Run([&](TestMainDlg& dlg) {
        OpenPath(dlg, input);
        ASSERT_TRUE(WaitFor([&] { return dlg.GraphReady(); }, kSettle));
        ASSERT_TRUE(WaitFor([&] { return Paused(dlg); }, kSettle));
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            const fs::path output = dir / c.name;
            fs::remove(output);
            dlg.m_options.ImgTyp = c.shownType;
            KobuClearUiTestRecords();
            KobuQueueFileDialogAnswer({output.string()});
            KobuTestKey(dlg.m_hWnd, 'S', true);
            const auto dialogs = KobuRecordedFileDialogs();
            ASSERT_EQ(dialogs.size(), 1u);
            EXPECT_EQ(dialogs[0].filterIndex, c.shownType);
            const auto boxes = KobuRecordedMessageBoxes();
            ASSERT_EQ(boxes.size(), 1u);
            EXPECT_EQ(boxes[0].text, "Image with Time Stamp saved");
            const auto probe = fixtures::RunProgram(
                {"ffprobe", "-v", "error", "-show_entries", "stream=codec_name", "-of", "csv=p=0", output.string()});
            EXPECT_EQ(probe.exitCode, 0) << probe.err;
            EXPECT_EQ(probe.out.substr(0, probe.out.find_first_of("\r\n")), c.codec);
            fs::remove(output);
        }
    }));
    // The type the name asked for is the one proposed next time.
    EXPECT_EQ(app->GetProfileInt("Options", "ImgTyp", 0), 2u);
}

namespace {

// Mean of the channels' absolute differences of two pictures of one size; -1 when they differ in size.
double MeanDifference(const QImage& a, const QImage& b)
{
    if (a.size() != b.size() || a.isNull())
        return -1;
    double sum = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            sum += std::abs(qRed(p) - qRed(q)) + std::abs(qGreen(p) - qGreen(q)) + std::abs(qBlue(p) - qBlue(q));
        }
    return sum / (3.0 * a.width() * a.height());
}

} // namespace

// A phone recording held upright (stored 568 x 320, turned by its track's matrix) is saved as it
// is shown: standing, as ffmpeg's own turning of its first frame has it.
TEST_F(ImageCommandsUi, ATurnedPhoneRecordingIsSavedAsItIsShown)
{
    if (!fixtures::HaveProgram("ffmpeg"))
        GTEST_SKIP() << "ffmpeg is needed";
    for (const int degrees : {90, 180, 270}) {
        SCOPED_TRACE(degrees);
        const auto clip = fixtures::FfmpegClip({"-f", "lavfi", "-i", "testsrc2=size=568x320:rate=30:duration=1", "-c:v",
                                                "libx264", "-pix_fmt", "yuv420p", "-g", "1", "-metadata",
                                                "creation_time=2021-05-06T07:08:09Z"},
                                               "mov");
        ASSERT_TRUE(clip);
        const auto phone = TurnedCopy(*clip, degrees);
        ASSERT_TRUE(phone);
        const fs::path input = CopyOf(*phone, "still-turned-" + std::to_string(degrees));
        const fs::path dir = input.parent_path();
        const fs::path saved = dir / "shown.png", reference = dir / "ffmpeg.png";
        fs::remove(saved);
        // ffmpeg turns the picture by the matrix as players do.
        const auto ref = fixtures::RunProgram({"ffmpeg", "-v", "error", "-y", "-i", input.string(), "-frames:v", "1",
                                               reference.string()});
        ASSERT_EQ(ref.exitCode, 0) << ref.err;
        ASSERT_TRUE(Run([&](TestMainDlg& dlg) {
            OpenPath(dlg, input);
            ASSERT_NE(PlayerAs<CMP4PlayGraph>(dlg), nullptr);
            ASSERT_TRUE(WaitFor([&] { return dlg.GraphReady(); }, kSettle));
            ASSERT_TRUE(WaitFor([&] { return Paused(dlg); }, kSettle));
            KobuClearUiTestRecords();
            KobuQueueFileDialogAnswer({saved.string()});
            KobuTestKey(dlg.m_hWnd, 'S', true);
            const auto boxes = KobuRecordedMessageBoxes();
            ASSERT_EQ(boxes.size(), 1u);
            EXPECT_EQ(boxes[0].text, "Image with Time Stamp saved");
        }));
        const auto size = VideoSize(saved);
        const bool standing = degrees != 180;
        EXPECT_EQ(size.first, standing ? 320 : 568);
        EXPECT_EQ(size.second, standing ? 568 : 320);
        const QImage ours = Decoded(saved), theirs = Decoded(reference);
        ours.save(QString::fromStdString(KobuScreenshotPath("still-turned-" + std::to_string(degrees) + ".png")));
        theirs.save(QString::fromStdString(KobuScreenshotPath("still-turned-" + std::to_string(degrees) + "-ffmpeg.png")));
        ASSERT_EQ(ours.size(), theirs.size());
        // The same way up as ffmpeg's; turned half a turn the pictures would differ throughout. The
        // player may show another frame than ffmpeg's first: the colour bars are compared, at a
        // size where the moving parts and the drawn time stamp fade.
        const auto coarse = [](const QImage& image) {
            return image.scaled(image.width() / 16, image.height() / 16, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        };
        const double same = MeanDifference(coarse(ours), coarse(theirs));
        const double turned = MeanDifference(coarse(ours), coarse(theirs.transformed(QTransform().rotate(180))));
        EXPECT_LT(same, 25.0) << "turned: " << turned;
        EXPECT_GT(turned, 3 * same) << same;
    }
}
