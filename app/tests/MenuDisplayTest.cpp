// The main window's menus on a real display (ctest runs these under Xvfb), driven as a person does:
// Qt's test functions give the window system's mouse and key events to the program's windows, never
// a command posted to the window. Each top-level menu opens by a click and by Alt and its letter,
// closes by Escape, and one command of each is reached by the keyboard alone.

#include "DisplayInput.h"

#include "batch/BatchDialog.h"
#include "dv/DVPlayerGraph.h"
#include "resources/OptBurnIds.h"
#include "ui/Prsht.h"

#include <QTimer>

#include <cstdlib>
#include <map>
#include <string>

using namespace displayinput;

namespace {

// The caption of the next modal window, which is then closed as its Cancel or close box would.
struct ModalSeen {
    std::string caption;
    bool seen = false;
    RECT rect{};
};

void WatchNextModal(ModalSeen& seen, const std::string& screenshot = {})
{
    KobuOnNextModal([&seen, screenshot](HWND modal) {
        char text[256] = {};
        ::GetWindowText(modal, text, sizeof text);
        seen.caption = text;
        seen.seen = true;
        ::GetWindowRect(modal, &seen.rect);
        if (!screenshot.empty()) {
            QWidget* window = FrameOf(modal);
            if (QTest::qWaitForWindowExposed(window))
                SaveScreen(window, screenshot);
        }
        ::PostMessage(modal, WM_COMMAND, IDCANCEL, 0);
    });
}

class MenuDisplayUi : public DisplayWindowUi {};

} // namespace

TEST_F(MenuDisplayUi, EachMenuOpensByAClickAndByItsLetterAndClosesByEscape)
{
    ASSERT_TRUE(Run([&](TestMainDlg& dlg) {
        ASSERT_TRUE(BarOf(dlg));
        QWindow* window = WindowOf(dlg.m_hWnd);
        const struct {
            const char* caption;
            Qt::Key letter;
        } menus[] = {{"File", Qt::Key_F}, {"Play", Qt::Key_P}, {"Tools", Qt::Key_T}, {"Help", Qt::Key_H}};
        for (const auto& m : menus) {
            SCOPED_TRACE(m.caption);
            QAction* title = TitleOf(dlg, m.caption);
            ASSERT_TRUE(title);
            QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, TitlePoint(dlg, title));
            KobuUiPump();
            ASSERT_TRUE(MenuOpens(title)) << "a click opens nothing";
            EXPECT_FALSE(OpenMenu()->actions().isEmpty());
            if (std::string(m.caption) == "File")
                SaveScreen(FrameOf(dlg.m_hWnd), "menu-file-open-xvfb.png");
            Key(window, Qt::Key_Escape);
            Key(window, Qt::Key_Escape);
            EXPECT_TRUE(WaitFor([] { return !OpenMenu(); }, 3000)) << "Escape leaves the menu open";

            Key(window, m.letter, Qt::AltModifier);
            ASSERT_TRUE(MenuOpens(title)) << "Alt and the letter open nothing";
            Key(window, Qt::Key_Escape);
            Key(window, Qt::Key_Escape);
            EXPECT_TRUE(WaitFor([] { return !OpenMenu(); }, 3000));
        }
        // F10 opens the first menu; the arrows move along the bar.
        Key(window, Qt::Key_F10);
        ASSERT_TRUE(MenuOpens(TitleOf(dlg, "File")));
        Key(window, Qt::Key_Right);
        EXPECT_TRUE(MenuOpens(TitleOf(dlg, "Play")));
        Key(window, Qt::Key_Escape);
        Key(window, Qt::Key_Escape);
        EXPECT_TRUE(WaitFor([] { return !OpenMenu(); }, 3000));
    }));
}

TEST_F(MenuDisplayUi, FileOpenAndHelpAboutAreReachedByTheKeyboardAndByPressAndHold)
{
    ASSERT_TRUE(Run([&](TestMainDlg& dlg) {
        QWindow* window = WindowOf(dlg.m_hWnd);

        ModalSeen open;
        WatchNextModal(open);
        Key(window, Qt::Key_F, Qt::AltModifier);
        ASSERT_TRUE(MenuOpens(TitleOf(dlg, "File")));
        ChooseByKeys(window, "Open...");
        EXPECT_TRUE(WaitFor([&] { return open.seen; }, kSettle)) << "File > Open shows no file dialog";

        ModalSeen about;
        WatchNextModal(about, "about-over-mainwindow-xvfb.png");
        Key(window, Qt::Key_H, Qt::AltModifier);
        ASSERT_TRUE(MenuOpens(TitleOf(dlg, "Help")));
        ChooseByKeys(window, "About...");
        EXPECT_TRUE(WaitFor([&] { return about.seen; }, kSettle)) << "Help > About shows nothing";
        EXPECT_NE(about.caption.find("About"), std::string::npos) << about.caption;
        // Over the main window, which opened in the middle of the screen.
        CRect main;
        dlg.GetWindowRect(&main);
        const QRect screen = FrameOf(dlg.m_hWnd)->screen()->geometry();
        EXPECT_LE(std::abs(main.CenterPoint().x - screen.center().x()), 2);
        EXPECT_LE(std::abs((about.rect.left + about.rect.right) / 2 - main.CenterPoint().x), 2);
        EXPECT_LE(std::abs((about.rect.top + about.rect.bottom) / 2 - main.CenterPoint().y), 2);

        // Pressed on Help and released on About.
        ModalSeen held;
        WatchNextModal(held);
        QAction* help = TitleOf(dlg, "Help");
        QTest::mousePress(window, Qt::LeftButton, Qt::NoModifier, TitlePoint(dlg, help));
        KobuUiPump();
        ASSERT_TRUE(MenuOpens(help));
        QMenu* menu = OpenMenu();
        QAction* item = nullptr;
        for (QAction* a : menu->actions())
            if (QString(a->text()).remove('&').startsWith("About"))
                item = a;
        ASSERT_TRUE(item);
        const QPoint at = FrameOf(dlg.m_hWnd)->mapFromGlobal(menu->mapToGlobal(menu->actionGeometry(item).center()));
        QTest::mouseMove(window, at);
        KobuUiPump();
        QTest::mouseRelease(window, Qt::LeftButton, Qt::NoModifier, at);
        KobuUiPump();
        EXPECT_TRUE(WaitFor([&] { return held.seen; }, kSettle)) << "press and hold chose nothing";
    }));
}

TEST_F(MenuDisplayUi, MarkInAndExportMetadataAreReachedByTheKeyboardOnAnOpenDvFile)
{
    const auto dv = Make(Family::DvAvi);
    ASSERT_TRUE(dv);
    ASSERT_TRUE(Run([&](TestMainDlg& dlg) {
        QWindow* window = OpenOnScreen(dlg, *dv);
        ASSERT_TRUE(window && PlayerAs<CDVPlayerGraph>(dlg));
        const int64_t frame = ReaderPosition(dlg);

        // The keys go to the menu while it is open: Down moves in the menu, not the video.
        Key(window, Qt::Key_P, Qt::AltModifier);
        ASSERT_TRUE(MenuOpens(TitleOf(dlg, "Play")));
        ChooseByKeys(window, "Mark In");
        EXPECT_TRUE(WaitFor([&] { return dlg.m_nMarkIn >= 0; }, kSettle)) << "Play > Mark In set no mark";
        EXPECT_TRUE(Paused(dlg));
        if (dlg.m_nMarkIn >= 0 && frame >= 0 && Paused(dlg))
            EXPECT_EQ(ReaderPosition(dlg), dlg.m_nMarkIn);

        ModalSeen exportSeen;
        WatchNextModal(exportSeen, "export-metadata-over-mainwindow-xvfb.png");
        Key(window, Qt::Key_T, Qt::AltModifier);
        ASSERT_TRUE(MenuOpens(TitleOf(dlg, "Tools")));
        ChooseByKeys(window, "Export Metadata");
        EXPECT_TRUE(WaitFor([&] { return exportSeen.seen; }, kSettle)) << "Tools > Export Metadata shows nothing";
    }));
}

// The batch window, a window without a menu bar, opens its system menu by Alt+Space; the menu
// takes the keys and Escape closes it, leaving the window open.
TEST_F(MenuDisplayUi, TheBatchWindowsSystemMenuOpensByAltSpaceAndClosesByEscape)
{
    ASSERT_TRUE(Run([&](TestMainDlg& dlg) {
        QWindow* window = WindowOf(dlg.m_hWnd);
        Key(window, Qt::Key_F, Qt::AltModifier);
        ASSERT_TRUE(MenuOpens(TitleOf(dlg, "File")));
        ChooseByKeys(window, "Batch Processing");
        ASSERT_TRUE(WaitFor([&] { return dlg.m_pBatchDlg && dlg.m_pBatchDlg->IsWindowVisible(); }, kSettle));
        const HWND batch = dlg.m_pBatchDlg->GetSafeHwnd();
        QWidget* frame = KobuWidgetOf(batch)->window();
        frame->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(frame));
        ASSERT_TRUE(WaitFor([&] { return QGuiApplication::focusWindow() == frame->windowHandle(); }, 3000));

        // The system menu runs its own loop: what it shows is looked at from inside it.
        QStringList items;
        QTimer::singleShot(200, [&] {
            if (QMenu* menu = OpenMenu()) {
                for (QAction* a : menu->actions())
                    items << QString(a->text()).remove('&');
                QTest::keyClick(menu->windowHandle(), Qt::Key_Down);
                QTest::keyClick(menu->windowHandle(), Qt::Key_Escape);
            }
        });
        Key(frame->windowHandle(), Qt::Key_Space, Qt::AltModifier);
        EXPECT_TRUE(WaitFor([] { return !OpenMenu(); }, 3000));
        EXPECT_TRUE(items.join('|').contains("Close")) << items.join('|').toStdString();
        EXPECT_TRUE(::IsWindow(batch) && ::IsWindowVisible(batch));
        ::SendMessage(batch, WM_CLOSE, 0, 0);
        KobuUiPump();
        EXPECT_TRUE(WaitFor([&] { return !dlg.m_pBatchDlg; }, kSettle));
    }));
}

// Mark In grays the commands that rewrite a whole DV file; Clear In/Out Marks, chosen from the Play
// menu by the keyboard, gives them back without the file being opened again.
TEST_F(MenuDisplayUi, ClearInOutMarksGivesBackTheDvCommandsThatAMarkGrayed)
{
    const auto dv = Make(Family::DvAvi);
    ASSERT_TRUE(dv);
    ASSERT_TRUE(Run([&](TestMainDlg& dlg) {
        QWindow* window = OpenOnScreen(dlg, *dv);
        ASSERT_TRUE(window && PlayerAs<CDVPlayerGraph>(dlg));
        // Whether each DV command is enabled in the Tools menu as it opens, with a picture of it.
        const auto toolsStates = [&](const std::string& screenshot) {
            std::map<std::string, bool> enabled;
            Key(window, Qt::Key_T, Qt::AltModifier);
            EXPECT_TRUE(MenuOpens(TitleOf(dlg, "Tools")));
            if (QMenu* menu = OpenMenu()) {
                for (QAction* a : menu->actions()) {
                    const std::string text = QString(a->text()).remove('&').toStdString();
                    for (const char* item : {"Convert DV to", "Modify DV Metadata...", "Split DV AVI File..."})
                        if (text == item)
                            enabled[item] = a->isEnabled();
                }
                const QImage shot =
                    testsupport::SettledScreenGrab(FrameOf(dlg.m_hWnd)->screen(), FrameOf(dlg.m_hWnd)->screen()->geometry());
                EXPECT_TRUE(shot.save(QString::fromStdString(KobuScreenshotPath(screenshot))));
            }
            Key(window, Qt::Key_Escape);
            Key(window, Qt::Key_Escape);
            EXPECT_TRUE(WaitFor([] { return !OpenMenu(); }, 3000));
            return enabled;
        };
        const std::map<std::string, bool> all = {
            {"Convert DV to", true}, {"Modify DV Metadata...", true}, {"Split DV AVI File...", true}};
        const std::map<std::string, bool> none = {
            {"Convert DV to", false}, {"Modify DV Metadata...", false}, {"Split DV AVI File...", false}};
        EXPECT_EQ(toolsStates("dv-tools-menu-opened-xvfb.png"), all);

        Key(window, Qt::Key_P, Qt::AltModifier);
        ASSERT_TRUE(MenuOpens(TitleOf(dlg, "Play")));
        ChooseByKeys(window, "Mark In");
        ASSERT_TRUE(WaitFor([&] { return dlg.m_nMarkIn >= 0; }, kSettle)) << "Play > Mark In set no mark";
        EXPECT_EQ(toolsStates("dv-tools-menu-marked-xvfb.png"), none);

        Key(window, Qt::Key_P, Qt::AltModifier);
        ASSERT_TRUE(MenuOpens(TitleOf(dlg, "Play")));
        ChooseByKeys(window, "Clear In/Out Marks");
        ASSERT_TRUE(WaitFor([&] { return dlg.m_nMarkIn < 0; }, kSettle)) << "Clear In/Out Marks left the mark";
        EXPECT_EQ(toolsStates("dv-tools-menu-marks-cleared-xvfb.png"), all);
    }));
}

// A burn-in of an AVCHD file shows "Audio (DV only)" unticked and grayed, as its family has no such
// item; confirming that sheet keeps the user's choice of it, so the next DV burn-in's sheet has
// it ticked as before. Both sheets are reached by the keyboard from the Tools menu.
TEST_F(MenuDisplayUi, ABurnInOfAnAvchdFileKeepsTheDvAudioItemTicked)
{
    const auto mts = Make(Family::Avchd);
    const auto dv = Make(Family::DvAvi);
    ASSERT_TRUE(mts && dv);
    constexpr uint32_t kAudioItem = 1u << 15;
    SetOption("BurnItem", 0x19FF3);
    struct Seen {
        bool shown = false, audioEnabled = false, audioChecked = false;
    };
    // Burn-In Metadata by the keyboard; the sheet is looked at and left by a click on its button,
    // and the output's file dialog that follows OK is left by Escape.
    const auto burnIn = [&](TestMainDlg& dlg, int button, const std::string& screenshot) {
        Seen seen;
        bool fileDialog = false;
        KobuOnNextModal([&](HWND sheet) {
            KobuUiPump();
            const HWND page = PropSheet_GetCurrentPageHwnd(sheet);
            seen.shown = page != nullptr;
            seen.audioEnabled = ::IsWindowEnabled(::GetDlgItem(page, IDC_BURN_ITEM_AUDIO)) != FALSE;
            seen.audioChecked = ::IsDlgButtonChecked(page, IDC_BURN_ITEM_AUDIO) == BST_CHECKED;
            KobuSaveWindowScreenshot(sheet, KobuScreenshotPath(screenshot));
            if (button == IDOK)
                KobuOnNextModal([&](HWND chooser) {
                    fileDialog = true;
                    QWidget* window = KobuWidgetOf(chooser)->window();
                    if (QTest::qWaitForWindowExposed(window))
                        QTest::keyClick(window->windowHandle(), Qt::Key_Escape);
                });
            KobuTestClick(::GetDlgItem(sheet, button));
        });
        QWindow* window = WindowOf(dlg.m_hWnd);
        Key(window, Qt::Key_T, Qt::AltModifier);
        EXPECT_TRUE(MenuOpens(TitleOf(dlg, "Tools")));
        ChooseByKeys(window, "Burn-In Metadata");
        EXPECT_TRUE(WaitFor([&] { return seen.shown && (button != IDOK || fileDialog); }, kSettle));
        EXPECT_TRUE(WaitFor([] { return !OpenMenu(); }, 3000));
        return seen;
    };
    ASSERT_TRUE(Run([&](TestMainDlg& dlg) {
        OpenPath(dlg, *mts);
        ASSERT_TRUE(WaitFor([&] { return dlg.GraphReady(); }, kSettle));
        const Seen avchd = burnIn(dlg, IDOK, "burnin-sheet-avchd-audio-xvfb.png");
        ASSERT_TRUE(avchd.shown);
        EXPECT_FALSE(avchd.audioEnabled);
        EXPECT_FALSE(avchd.audioChecked);
        EXPECT_TRUE(dlg.m_options.BurnItem & kAudioItem) << "confirming the sheet dropped the Audio item";

        OpenPath(dlg, *dv);
        ASSERT_TRUE(WaitFor([&] { return PlayerAs<CDVPlayerGraph>(dlg) && dlg.GraphReady(); }, kSettle));
        const Seen next = burnIn(dlg, IDCANCEL, "burnin-sheet-dv-after-avchd-xvfb.png");
        ASSERT_TRUE(next.shown);
        EXPECT_TRUE(next.audioEnabled);
        EXPECT_TRUE(next.audioChecked) << "the DV burn-in lost its Audio item to the AVCHD one";
    }));
    EXPECT_TRUE(app->GetProfileInt("Options", "BurnItem", 0) & kAudioItem);
}
