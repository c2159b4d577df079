// The batch window's folder dialog on a real display (ctest runs this under Xvfb), driven as a
// person does: a click on Browse, the folder typed into the dialog's folder box, Enter or a click
// on OK. The typed folder is the one the window shows and the run writes into, and nothing of the
// dialog (its completer's list) stays on screen once it has closed.

#include "BatchWindowFixture.h"

#include "core/testsupport/PlayerDisplayWindows.h"
#include "core/testsupport/SettledScreen.h"

#include <QApplication>
#include <QLineEdit>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QWindow>
#include <QtTest/QTest>

using namespace batchtest;

namespace {

class BatchFolderDisplayUi : public BatchWindowFixture {
protected:
    void SetUp() override
    {
        KOBU_SKIP_WITHOUT_X_DISPLAY();
        BatchWindowFixture::SetUp();
    }
};

QWidget* Frame(HWND hwnd) { return KobuWidgetOf(hwnd)->window(); }

void Pump(int milliseconds)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    while (std::chrono::steady_clock::now() < end) {
        KobuUiPump();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

QWindow* Shown(HWND hwnd)
{
    QWidget* frame = Frame(hwnd);
    frame->activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(frame));
    for (int i = 0; i < 300 && QGuiApplication::focusWindow() != frame->windowHandle(); ++i)
        Pump(10);
    return frame->windowHandle();
}

void ClickOn(QWidget* control)
{
    QWidget* frame = control->window();
    QTest::mouseClick(frame->windowHandle(), Qt::LeftButton, Qt::NoModifier,
                      control->mapTo(frame, control->rect().center()));
    KobuUiPump();
}

// The windows of Qt's own popups (a completer's list, a menu) still on screen.
std::vector<std::string> PopupsOnScreen()
{
    std::vector<std::string> shown;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible() && (w->windowFlags() & Qt::Popup) == Qt::Popup)
            shown.push_back(w->metaObject()->className());
    return shown;
}

} // namespace

TEST_F(BatchFolderDisplayUi, TheFolderTypedInTheDialogIsTheOneUsed)
{
    enum class Confirm { Enter, ClickOk };
    const struct {
        const char* name;
        Confirm confirm;
    } cases[] = {{"enter", Confirm::Enter}, {"click-ok", Confirm::ClickOk}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path chosen = dir / (std::string("chosen-") + c.name);
        fs::create_directories(chosen);
        Open();
        Drop({Dv(std::string(c.name) + ".avi", fixtures::DvContainer::Avi1).string()});
        SelectOperation("Extract Audio");
        Shown(dlg->m_hWnd);
        bool asked = false;
        KobuOnNextModal([&](HWND folders) {
            asked = true;
            QWindow* window = Shown(folders);
            QLineEdit* box = nullptr;
            for (QLineEdit* e : Frame(folders)->findChildren<QLineEdit*>())
                if (e->objectName() == "fileNameEdit" && e->isVisible())
                    box = e;
            ASSERT_TRUE(box);
            ClickOn(box);
            QTest::keyClick(window, Qt::Key_A, Qt::ControlModifier);
            // The folder's parent typed key by key (the completer's list follows), the last part
            // and Enter at once, before the dialog has read the parent folder.
            const std::string parent = chosen.parent_path().string();
            for (const char ch : parent) {
                QTest::keyClick(window, ch);
                Pump(10);
            }
            Pump(300);
            for (const char ch : chosen.string().substr(parent.size()))
                QTest::keyClick(window, ch);
            if (c.confirm == Confirm::ClickOk) {
                Pump(300);
                const QImage shot = testsupport::SettledScreenGrab(Frame(folders)->screen(), Frame(folders)->screen()->geometry());
                shot.save(QString::fromStdString(KobuScreenshotPath("batch-folder-typed-xvfb.png")));
            }
            if (c.confirm == Confirm::Enter) {
                QTest::keyClick(window, Qt::Key_Return);
            } else {
                // The first click outside the completer's list closes the list (Qt's popups take
                // that click on this platform); the next one presses OK.
                QWidget* ok = KobuWidgetOf(::GetDlgItem(folders, IDOK));
                const bool listShown = QApplication::activePopupWidget() != nullptr;
                ClickOn(ok);
                if (listShown)
                    ClickOn(ok);
            }
            // Once the dialog has taken the folder, its list does not come back when the browser
            // has read the folder.
            Pump(500);
            EXPECT_EQ(PopupsOnScreen(), std::vector<std::string>{}) << "on screen after OK";
            KobuUiPump();
            // A dialog still open a while later is closed by its Cancel.
            QPointer<QWidget> frame = Frame(folders);
            QTimer::singleShot(5000, [frame, folders] {
                if (frame && frame->isVisible()) {
                    ADD_FAILURE() << "the dialog did not take the typed folder";
                    ClickOn(KobuWidgetOf(::GetDlgItem(folders, IDCANCEL)));
                }
            });
        });
        ClickOn(KobuWidgetOf(dlg->m_btnBrowse.m_hWnd));
        ASSERT_TRUE(WaitFor([&] { return asked; }, 15)) << "Browse showed no dialog";
        Pump(1000);
        const QImage after = testsupport::SettledScreenGrab(Frame(dlg->m_hWnd)->screen(), Frame(dlg->m_hWnd)->screen()->geometry());
        after.save(QString::fromStdString(KobuScreenshotPath(std::string("batch-folder-after-") + c.name + "-xvfb.png")));
        EXPECT_EQ(PopupsOnScreen(), std::vector<std::string>{}) << "left on screen over the batch window";
        ASSERT_EQ(ItemText(dlg->m_hWnd, IDC_BATCH_FOLDER), chosen.string());

        ClickOn(KobuWidgetOf(dlg->m_btnStart.m_hWnd));
        ASSERT_TRUE(WaitFor([&] { return dlg->IsRunning() || fs::exists(chosen / "Batch-log.txt"); }, 15));
        ASSERT_TRUE(WaitIdle(120));
        EXPECT_TRUE(fs::exists(chosen / "Batch-log.txt")) << "the run wrote its log elsewhere";
        EXPECT_TRUE(fs::exists(chosen / (std::string(c.name) + ".wav")));
        dlg->SendMessage(WM_CLOSE);
        KobuUiPump();
        host.closed = false;
    }
}
