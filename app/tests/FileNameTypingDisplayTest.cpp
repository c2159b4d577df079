// A name typed straight after a file dialog opens goes into its File name box: the open dialog
// opens the typed recording, and the save dialog of Save Image writes the typed name in the type
// its extension names (not the proposed name), each confirmed by Enter as a person does it.

#include "DisplayInput.h"

#include "fixtures/Tools.h"
#include "resources/ResourceIds.h"

namespace fs = std::filesystem;
using namespace displayinput;

namespace {

class FileNameTypingDisplayUi : public DisplayWindowUi {};

// The next file dialog gets the text typed and Enter, as soon as it is on screen; the screen is
// saved once the text is typed.
void TypeIntoNextFileDialog(const std::string& text, const std::string& screenshot, bool& shown)
{
    KobuOnNextModal([&shown, text, screenshot](HWND dialog) {
        shown = true;
        QWindow* window = WindowOf(dialog);
        Type(window, text);
        SaveScreen(FrameOf(dialog), screenshot);
        Key(window, Qt::Key_Return);
        EndIfLeftOpen(dialog, "Enter left the dialog open: the typed name went nowhere");
    });
}

} // namespace

TEST_F(FileNameTypingDisplayUi, ANameTypedAtOnceIsTheFileOpenedOrSaved)
{
    if (!fixtures::HaveProgram("ffprobe"))
        GTEST_SKIP() << "ffprobe is needed";
    const auto made = Make(Family::DvAvi);
    ASSERT_TRUE(made);
    const fs::path first = CopyOf(*made, "typed-names");
    const fs::path dir = first.parent_path();
    const fs::path second = dir / "second.avi";
    fs::copy_file(first, second, fs::copy_options::overwrite_existing);
    const fs::path saved = dir / "frame-md.jpg";
    fs::remove(saved);
    SetOption("ImgTyp", 4);   // the dialog proposes a PNG
    std::string box;
    ASSERT_TRUE(Run([&](TestMainDlg& dlg) {
        QWindow* window = OpenOnScreen(dlg, first);
        ASSERT_TRUE(window);

        // File > Open by Ctrl+O: the typed path is the recording opened.
        bool opened = false;
        TypeIntoNextFileDialog(second.string(), "file-open-typed-name-xvfb.png", opened);
        Key(window, Qt::Key_O, Qt::ControlModifier);
        ASSERT_TRUE(WaitFor([&] { return opened; }, kSettle)) << "Ctrl+O showed no file dialog";
        EXPECT_TRUE(WaitFor(
            [&] {
                char title[512] = {};
                ::GetWindowText(dlg.m_hWnd, title, sizeof title);
                return std::string(title).find("second.avi") != std::string::npos && dlg.GraphReady();
            },
            kSettle))
            << "the typed recording was not opened";

        // Save Image with its metadata by Ctrl+Shift+S: the typed name, as JPEG.
        window = WindowOf(dlg.m_hWnd);
        ASSERT_TRUE(PauseBySpace(dlg, window));
        bool asked = false;
        TypeIntoNextFileDialog("frame-md.jpg", "save-image-typed-name-xvfb.png", asked);
        KobuOnNextModal([&](HWND done) {
            char text[256] = {};
            ::GetDlgItemText(done, 0xFFFF, text, sizeof text);
            box = text;
            ClickAt(KobuWidgetOf(::GetDlgItem(done, IDOK)));
        });
        Key(window, Qt::Key_S, Qt::ControlModifier | Qt::ShiftModifier);
        ASSERT_TRUE(WaitFor([&] { return asked; }, kSettle)) << "Ctrl+Shift+S showed no file dialog";
        EXPECT_TRUE(WaitFor([&] { return !box.empty(); }, kSettle));
    }));
    EXPECT_EQ(box, "Image with Metadata saved");
    ASSERT_TRUE(fs::exists(saved)) << "nothing saved under the typed name";
    const auto probe = fixtures::RunProgram(
        {"ffprobe", "-v", "error", "-show_entries", "stream=codec_name", "-of", "csv=p=0", saved.string()});
    EXPECT_EQ(probe.exitCode, 0) << probe.err;
    EXPECT_EQ(probe.out.substr(0, probe.out.find_first_of("\r\n")), "mjpeg");
    for (const auto& entry : fs::directory_iterator(dir))
        EXPECT_TRUE(entry.path() == saved || entry.path().extension() != ".png") << "also saved " << entry.path();
}
