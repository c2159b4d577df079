// What a person types into a dialog is what the dialog takes: a time typed into a picker when Enter
// ends the dialog, a name typed at once into a file dialog, a folder typed into a folder dialog;
// and a control the Tab key reaches shows that it has the keyboard. Keys and clicks go to the
// widgets as the window system gives them.

#include "ui/DateTimePick.h"
#include "ui/FileDialogs.h"
#include "ui/Resources.h"
#include "ui/UiTest.h"

#include <QApplication>
#include <QCompleter>
#include <QImage>
#include <QLineEdit>
#include <QPointer>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace fs = std::filesystem;

namespace {

constexpr int kTime = 301, kCheck = 302, kPush = 303;

KobuDialogTemplate EntryTemplate()
{
    return KobuDialogTemplate{0, "Entry", 0, 0, 200, 90, DS_SETFONT | DS_MODALFRAME | WS_POPUP | WS_CAPTION | WS_VISIBLE, 0,
                              "MS Shell Dlg", 8,
                              {
                                  {kTime, DATETIMEPICK_CLASS, "", 10, 10, 80, 14, DTS_TIMEFORMAT | DTS_UPDOWN | WS_TABSTOP | WS_VISIBLE},
                                  {kCheck, "Button", "Keep it", 10, 30, 80, 10, BS_AUTOCHECKBOX | WS_TABSTOP | WS_VISIBLE},
                                  {kPush, "Button", "Other", 10, 45, 50, 14, BS_PUSHBUTTON | WS_TABSTOP | WS_VISIBLE},
                                  {IDOK, "Button", "OK", 90, 70, 50, 14, BS_DEFPUSHBUTTON | WS_TABSTOP | WS_VISIBLE},
                                  {IDCANCEL, "Button", "Cancel", 145, 70, 50, 14, BS_PUSHBUTTON | WS_TABSTOP | WS_VISIBLE},
                              }};
}

// The time the dialog's OK read from its picker.
SYSTEMTIME g_read{};

INT_PTR CALLBACK EntryProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM)
{
    switch (message) {
    case WM_INITDIALOG: {
        const SYSTEMTIME start{2021, 5, 0, 6, 7, 8, 9, 0};
        DateTime_SetFormat(GetDlgItem(hwnd, kTime), "HH:mm:ss");
        DateTime_SetSystemtime(GetDlgItem(hwnd, kTime), GDT_VALID, &start);
        return TRUE;
    }
    case WM_COMMAND:
        if (LOWORD(wParam) == IDOK)
            DateTime_GetSystemtime(GetDlgItem(hwnd, kTime), &g_read);
        if (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL)
            EndDialog(hwnd, LOWORD(wParam));
        return TRUE;
    default:
        return FALSE;
    }
}

void Type(QWidget* target, const char* text)
{
    for (const char* c = text; *c; ++c) {
        QTest::keyClick(target, *c);
        KobuUiPump();
    }
}

class KeyboardEntryUi : public testing::Test {
protected:
    void SetUp() override
    {
        KobuUiPump();
        KobuClearUiTestRecords();
        g_read = SYSTEMTIME{};
        dir = fs::temp_directory_path() / ("kobu-entry-" + std::to_string(::getpid()));
        fs::create_directories(dir / "typed");
    }
    void TearDown() override { fs::remove_all(dir); }
    fs::path dir;
};

} // namespace

TEST_F(KeyboardEntryUi, ATimeTypedIntoThePickerIsReadWhenEnterEndsTheDialog)
{
    const KobuDialogTemplate t = EntryTemplate();
    KobuOnNextModal([&](HWND dialog) {
        QWidget* picker = KobuWidgetOf(GetDlgItem(dialog, kTime));
        ASSERT_EQ(GetFocus(), GetDlgItem(dialog, kTime));
        Type(picker, "084500");
        KobuTestKey(GetDlgItem(dialog, kTime), VK_RETURN);
    });
    EXPECT_EQ(DialogBoxIndirectParam(nullptr, &t, nullptr, EntryProc, 0), IDOK);
    EXPECT_EQ(g_read.wHour, 8);
    EXPECT_EQ(g_read.wMinute, 45);
    EXPECT_EQ(g_read.wSecond, 0);
}

TEST_F(KeyboardEntryUi, ACheckBoxAndAPushButtonReachedByTabShowTheFocus)
{
    const KobuDialogTemplate t = EntryTemplate();
    KobuOnNextModal([&](HWND dialog) {
        for (const int id : {kCheck, kPush, IDOK}) {
            SCOPED_TRACE(id);
            QWidget* control = KobuWidgetOf(GetDlgItem(dialog, id));
            const QImage before = control->grab().toImage();
            KobuTestKey(GetFocus(), VK_TAB);
            ASSERT_EQ(GetFocus(), GetDlgItem(dialog, id));
            EXPECT_FALSE(control->grab().toImage() == before) << "no focus mark";
        }
        KobuTestKey(GetFocus(), VK_ESCAPE);
    });
    EXPECT_EQ(DialogBoxIndirectParam(nullptr, &t, nullptr, EntryProc, 0), IDCANCEL);
}

// (A whole path typed into the folder box is the batch window's test on a display.)
TEST_F(KeyboardEntryUi, AFileDialogTakesANameTypedAtOnceAndAFolderDialogTheTypedFolder)
{
    struct Case {
        KobuFileDialogSpec::Kind kind;
        std::string typed;
        std::string chosen;
    };
    const Case cases[] = {
        {KobuFileDialogSpec::Save, "frame-md.jpg", (dir / "frame-md.jpg").string()},
        {KobuFileDialogSpec::Folder, "typed", (dir / "typed").string()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        KobuFileDialogSpec request;
        request.kind = c.kind;
        request.folder = dir.string();
        if (c.kind == KobuFileDialogSpec::Save)
            request.fileName = "clip.png";
        QPointer<QCompleter> completer;
        KobuOnNextModal([&](HWND dialog) {
            // Where the window's keys go.
            auto* box = qobject_cast<QLineEdit*>(KobuWidgetOf(dialog)->window()->focusWidget());
            ASSERT_TRUE(box && box->objectName() == "fileNameEdit") << "the keyboard is not in the name box";
            completer = box->completer();
            // Typed fast and confirmed at once: the test hook's answer, which would end the
            // dialog, waits until the keys are handled.
            QTest::keyClicks(box, QString::fromStdString(c.typed));
            QTest::keyClick(box, Qt::Key_Return);
        });
        const KobuFileDialogResult r = KobuRunFileDialog(request);
        ASSERT_TRUE(r.ok);
        EXPECT_EQ(r.paths, std::vector<std::string>{c.chosen});
        // The completer's list does not outlive the dialog.
        EXPECT_TRUE(!completer || !completer->widget());
    }
}
