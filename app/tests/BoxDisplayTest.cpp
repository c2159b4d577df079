// The program's message boxes on a real display (ctest runs these under Xvfb): the "Unrecognized
// format" box, which has OK and Help, closes by Escape and by its close box as by OK, opens over
// the main window and is wide enough for its caption.

#include "PlayerSupport.h"

#include "core/testsupport/PlayerDisplayWindows.h"
#include "core/testsupport/SettledScreen.h"
#include "dv/DVPlayerGraph.h"
#include "fixtures/Tools.h"

#include <QFont>
#include <QFontMetrics>
#include <QScreen>
#include <QTimer>
#include <QWindow>
#include <QtTest/QTest>

#include <cstdlib>
#include <fstream>
#include <string>

using namespace playertest;

namespace {

class BoxDisplayUi : public PlayerWindowUi {
protected:
    void SetUp() override
    {
        KOBU_SKIP_WITHOUT_X_DISPLAY();
        PlayerWindowUi::SetUp();
    }
};

QPoint Centre(const RECT& r) { return QPoint((r.left + r.right) / 2, (r.top + r.bottom) / 2); }

} // namespace

TEST_F(BoxDisplayUi, TheUnrecognizedFormatBoxClosesByEscapeAndByItsCloseBoxOverTheMainWindow)
{
    const std::filesystem::path file = fixtures::ScratchDir("box-display") / "notes.avi";
    std::ofstream(file) << std::string(4096, 'x');
    const struct {
        const char* name;
        bool escape;   // else the close box
    } ways[] = {{"Escape", true}, {"close box", false}};
    for (const auto& way : ways) {
        SCOPED_TRACE(way.name);
        ASSERT_TRUE(Run([&](TestMainDlg& dlg) {
            QWidget* main = KobuWidgetOf(dlg.m_hWnd)->window();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(main));
            bool shown = false, stayed = false;
            HWND seen = nullptr;
            RECT box{}, owner{};
            std::string caption;
            KobuOnNextModal([&](HWND hwnd) {
                shown = true;
                seen = hwnd;
                char text[128] = {};
                ::GetWindowText(hwnd, text, sizeof text);
                caption = text;
                ::GetWindowRect(hwnd, &box);
                dlg.GetWindowRect(&owner);
                QWidget* window = KobuWidgetOf(hwnd)->window();
                ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
                // A box that stays open is ended by OK a while later, so that the test fails instead of hanging.
                QTimer::singleShot(5000, [hwnd, &stayed] {
                    if (::IsWindow(hwnd)) {
                        stayed = true;
                        ::PostMessage(hwnd, WM_COMMAND, IDOK, 0);
                    }
                });
                if (way.escape) {
                    const QImage shot = testsupport::SettledScreenGrab(window->screen(), window->screen()->geometry());
                    EXPECT_TRUE(shot.save(QString::fromStdString(KobuScreenshotPath("unrecognized-format-box-xvfb.png"))));
                    QTest::keyClick(window->windowHandle(), Qt::Key_Escape);
                } else {
                    window->close();
                }
            });
            OpenPath(dlg, file);
            EXPECT_TRUE(shown);
            EXPECT_EQ(caption, "Unrecognized format");
            EXPECT_FALSE(stayed) << "the box stayed open";
            EXPECT_FALSE(::IsWindow(seen));
            EXPECT_FALSE(PlayerAs<CDVPlayerGraph>(dlg));
            const QPoint off = Centre(box) - Centre(owner);
            EXPECT_LE(std::abs(off.x()), 2);
            EXPECT_LE(std::abs(off.y()), 2);
            QFont bold = main->font();
            bold.setBold(true);
            EXPECT_GE(box.right - box.left, QFontMetrics(bold).horizontalAdvance("Unrecognized format") + 100);
        }));
        const auto boxes = KobuRecordedMessageBoxes();
        EXPECT_TRUE(boxes.empty()) << "a box was answered by the test hook instead of shown";
    }
}
