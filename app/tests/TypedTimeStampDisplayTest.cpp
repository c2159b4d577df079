// Burn-In New Time Stamp with the time typed into its picker and the dialog ended by Enter, its
// default button, as a person does it: the output's first picture carries the typed time, read
// back from ffmpeg's decode by tesseract.

#include "DisplayInput.h"

#include "core/testsupport/BurnedLines.h"
#include "fixtures/Tools.h"
#include "resources/UserDateTimeIds.h"

#include <QDateTimeEdit>

namespace fs = std::filesystem;
using namespace displayinput;

namespace {

class TypedTimeStampDisplayUi : public DisplayWindowUi {};

// Percent of the picture from the bottom: where the time and the date are drawn, at the left (the
// time above the test picture's white ring, which would read as ink).
constexpr int kTimeFoot = 84, kDateFoot = 56;

} // namespace

TEST_F(TypedTimeStampDisplayUi, TheTimeTypedAndConfirmedByEnterIsBurned)
{
    if (!fixtures::HaveProgram("ffmpeg") || !fixtures::HaveProgram("tesseract"))
        GTEST_SKIP() << "ffmpeg and tesseract are needed";
    const auto made = Make(Family::DvAvi);
    ASSERT_TRUE(made);
    const fs::path input = CopyOf(*made, "typed-stamp");
    const fs::path output = input.parent_path() / "typed-stamp-burned.avi";
    fs::remove(output);
    // The two items large and bold at the left, where the reader looks for them.
    SetOption("DateFormat", 3);
    SetOption("TimeFormat", 1);
    const BYTE places[] = {5, 20, 5, 15, 5, 10, 24, 10, 4, kTimeFoot, 4, kDateFoot};
    app->WriteProfileBinary("Options", "BurnUPV", const_cast<BYTE*>(places), sizeof places);
    app->WriteProfileString("Options", "BurnUFN", "Arial");
    SetOption("BurnUFH", 100);
    SetOption("BurnUFP", 1);
    SetOption("BurnTB", 100);
    SetOption("BurnOB", 0);

    std::string typed, box;
    ASSERT_TRUE(Run([&](TestMainDlg& dlg) {
        QWindow* window = OpenOnScreen(dlg, input);
        ASSERT_TRUE(window);
        KobuOnNextModal([&](HWND stamp) {
            QWindow* w = WindowOf(stamp);
            auto* picker = qobject_cast<QDateTimeEdit*>(KobuWidgetOf(::GetDlgItem(stamp, IDC_UDT_TIME)));
            ASSERT_TRUE(picker);
            ASSERT_EQ(QApplication::focusWidget(), picker) << "the time does not have the keyboard";
            Type(w, "084500");
            typed = picker->text().toStdString();
            SaveScreen(picker, "typed-time-stamp-xvfb.png");
            // The burn-in sheet as it comes, then the output's name typed into its box.
            KobuOnNextModal([](HWND sheet) { Key(WindowOf(sheet), Qt::Key_Return); });
            KobuOnNextModal([&](HWND files) {
                QWindow* fw = WindowOf(files);
                QLineEdit* name = FileNameBox(files);
                ASSERT_TRUE(name);
                ClickAt(name);
                Key(fw, Qt::Key_A, Qt::ControlModifier);
                Type(fw, output.string());
                Key(fw, Qt::Key_Return);
            });
            KobuOnNextModal([&](HWND done) {
                char text[256] = {};
                ::GetDlgItemText(done, 0xFFFF, text, sizeof text);
                box = text;
                ClickAt(KobuWidgetOf(::GetDlgItem(done, IDOK)));
            });
            Key(w, Qt::Key_Return);
        });
        Key(window, Qt::Key_T, Qt::AltModifier);
        ASSERT_TRUE(MenuOpens(TitleOf(dlg, "Tools")));
        ChooseByKeys(window, "Burn-In New Time Stamp");
        EXPECT_TRUE(WaitFor([&] { return !box.empty(); }, kToTheEnd));
        EXPECT_TRUE(WaitFor([&] { return !dlg.m_pProgressWnd; }, kSettle));
    }));
    EXPECT_EQ(typed, " 08 : 45 : 00 ");
    EXPECT_EQ(box, "Burn-in complete.");
    ASSERT_TRUE(fs::exists(output));
    const QImage picture =
        burnedlines::DecodedFrame(output, 0, KobuScreenshotPath("typed-time-stamp-frame-xvfb.png"));
    ASSERT_FALSE(picture.isNull());
    const double pixelAspect = 4.0 / 3.0 * picture.height() / picture.width();
    const auto lines = burnedlines::ReadBurnedLines(picture, pixelAspect, {kTimeFoot},
                                                    KobuScreenshotPath("typed-time-stamp-xvfb"));
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "08:45:00");
}
