// File > Save Image and Copy Image to Clipboard, driven through the main window: every family and
// variant, what ffprobe reads of the saved picture, where the burn-in is drawn, the clipboard's
// picture against the saved one, and the variants that cannot draw saving nothing.

#include "PlayerSupport.h"

#include "fixtures/Tools.h"
#include "gdi/Clipboard.h"
#include "resources/ResourceIds.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QImage>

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
        {"mp4", Family::Mp4, true},     {"ps", Family::MpegPs, true},      {"hdv720", Family::Hdv720, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto made = Make(c.family);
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
