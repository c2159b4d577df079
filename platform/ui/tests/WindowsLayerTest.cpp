/*
 * Checks the windows layer from both sides: windows, dialogs, menus and message boxes are made
 * with Win32 calls, and the Qt widgets behind them are clicked, resized and grabbed. Window and
 * dialog procedures cannot reach a test's locals, so they write what they hear into the globals
 * g_seen, g_colourRequests and g_sizes, which the tests then read. The fixture resets only g_seen
 * and the records of the test helpers; a test that uses one of the other two clears it itself
 * before each step it examines. Messages may wait in a queue, so KobuUiPump usually stands between
 * an action and its check.
 */
#include "ui/Resources.h"
#include "ui/UiTest.h"

#include <QAction>
#include <QApplication>
#include <QMenuBar>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <thread>
#include <tuple>
#include <utility>
#include <vector>

namespace {

struct Seen {
    // Control id and notification code of each WM_COMMAND, in order of arrival.
    std::vector<std::pair<UINT, WPARAM>> commands;
    std::vector<int> scrolls;
};
Seen g_seen;

INT_PTR CALLBACK TestDlgProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM)
{
    switch (message) {
    case WM_INITDIALOG:
        // The range is set while the dialog is being initialised, so it holds before the first
        // drag.
        SendDlgItemMessage(hwnd, 104, TBM_SETRANGE, TRUE, MAKELPARAM(0, 100));
        return TRUE;
    case WM_COMMAND:
        g_seen.commands.emplace_back(LOWORD(wParam), HIWORD(wParam));
        // The id of the button becomes the result of a modal dialog. The tests with modeless
        // dialogs do not press these two.
        if (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL)
            EndDialog(hwnd, LOWORD(wParam));
        return TRUE;
    case WM_HSCROLL:
        g_seen.scrolls.push_back(LOWORD(wParam));
        return TRUE;
    default:
        return FALSE;
    }
}

KobuDialogTemplate TestTemplate()
{
    // Positions and sizes are dialog units, which depend on the font, so tests measure the pixels
    // instead of assuming them. The style lacks WS_VISIBLE, hence the ShowWindow after a modeless
    // creation.
    return KobuDialogTemplate{
        9001, "Layer test", 0, 0, 200, 120, DS_SETFONT | DS_MODALFRAME | WS_POPUP | WS_CAPTION | WS_SYSMENU, 0,
        "MS Shell Dlg", 8,
        {
            {IDOK, "Button", "OK", 90, 100, 50, 14, BS_DEFPUSHBUTTON | WS_TABSTOP | WS_VISIBLE},
            {IDCANCEL, "Button", "Cancel", 145, 100, 50, 14, BS_PUSHBUTTON | WS_TABSTOP | WS_VISIBLE},
            {102, "Edit", "", 10, 10, 100, 14, ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP | WS_VISIBLE},
            {103, "Button", "Check", 10, 30, 80, 10, BS_AUTOCHECKBOX | WS_TABSTOP | WS_VISIBLE},
            {104, TRACKBAR_CLASS, "", 10, 50, 150, 20, TBS_AUTOTICKS | WS_TABSTOP | WS_VISIBLE},
        }};
}

// What a dialog answered its edits' colour requests with: message and control id, in order.
std::vector<std::pair<UINT, int>> g_colourRequests;

INT_PTR CALLBACK ColourDlgProc(HWND, UINT message, WPARAM wParam, LPARAM lParam)
{
    // The brushes are static because the control paints with them after this procedure has
    // returned, and the receiver does not delete them.
    static HBRUSH yellow = CreateSolidBrush(RGB(255, 255, 200));
    static HBRUSH green = CreateSolidBrush(RGB(200, 255, 200));
    if (message != WM_CTLCOLOREDIT && message != WM_CTLCOLORSTATIC)
        return message == WM_INITDIALOG;
    // These messages carry the control's handle in lParam and its device context in wParam.
    const int id = GetDlgCtrlID(reinterpret_cast<HWND>(lParam));
    g_colourRequests.emplace_back(message, id);
    auto dc = reinterpret_cast<HDC>(wParam);
    switch (id) {
    case 201:
    case 203:
        SetTextColor(dc, RGB(255, 0, 0));
        // For the colour messages a dialog procedure returns the brush itself as its result, not
        // TRUE.
        return reinterpret_cast<INT_PTR>(yellow);
    case 202:
        SetTextColor(dc, RGB(0, 0, 255));
        return reinterpret_cast<INT_PTR>(green);
    default:
        // No brush means the default colours. The request has been recorded all the same.
        return FALSE;
    }
}

// Pixels of the picture near the colour.
int PixelsNear(const QImage& image, QColor colour)
{
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            // The comparison yields 0 or 1 and is added to n. Against pure red, (235, 20, 15)
            // differs by 20 + 20 + 15 = 55 and counts, while (230, 20, 15) differs by 60 and does
            // not.
            n += std::abs(c.red() - colour.red()) + std::abs(c.green() - colour.green()) +
                     std::abs(c.blue() - colour.blue()) < 60;
        }
    return n;
}

// What a window heard of its size: each WM_SIZE (kind, width, height), whether one came while it
// handled another, and the size a window manager gives while the window lays itself out.
struct SizesHeard {
    std::vector<std::tuple<WPARAM, int, int>> sizes;
    int depth = 0;
    bool nested = false;
    // While this is null, or the size below is invalid, SizeWndProc only records.
    QWidget* top = nullptr;
    QSize meanwhile;
};
SizesHeard g_sizes;

LRESULT CALLBACK SizeWndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message != WM_SIZE)
        return DefWindowProc(hwnd, message, wParam, lParam);
    // Looked at before the counter goes up: a depth above 0 means that an outer WM_SIZE is still
    // being handled.
    g_sizes.nested |= g_sizes.depth > 0;
    ++g_sizes.depth;
    g_sizes.sizes.emplace_back(wParam, LOWORD(lParam), HIWORD(lParam));
    // The window paints while it lays itself out (events are pumped), and the manager's size
    // arrives then.
    if (g_sizes.top && g_sizes.meanwhile.isValid()) {
        // The size is taken out before the resize, so a WM_SIZE caused by it cannot start another
        // resize.
        g_sizes.top->resize(std::exchange(g_sizes.meanwhile, QSize()));
        // Pumped while depth is still raised, which gives a nested WM_SIZE every chance to show
        // itself.
        KobuUiPump();
    }
    --g_sizes.depth;
    return 0;
}

class WindowsLayerUi : public testing::Test {
protected:
    void SetUp() override
    {
        g_seen = Seen{};
        // Records of an earlier test would upset exact counts, such as the single message box
        // expected below.
        KobuClearUiTestRecords();
    }
};

} // namespace

TEST_F(WindowsLayerUi, DialogFromTemplateReportsClicksAndTrackbarDrags)
{
    const KobuDialogTemplate t = TestTemplate();
    HWND dlg = CreateDialogIndirectParam(nullptr, &t, nullptr, TestDlgProc, 0);
    ASSERT_NE(dlg, nullptr);
    ShowWindow(dlg, SW_SHOW);
    KobuUiPump();
    HWND ok = GetDlgItem(dlg, IDOK);
    ASSERT_NE(ok, nullptr);
    EXPECT_EQ(GetDlgCtrlID(ok), IDOK);
    char text[32];
    GetWindowText(ok, text, sizeof text);
    EXPECT_STREQ(text, "OK");

    SetDlgItemText(dlg, 102, "hello");
    GetDlgItemText(dlg, 102, text, sizeof text);
    EXPECT_STREQ(text, "hello");

    QWidget* check = KobuWidgetOf(GetDlgItem(dlg, 103));
    ASSERT_NE(check, nullptr);
    // The click lands near the left edge, on the box. TestDlgProc does not set the check mark, so
    // the state read below is the automatic check box's own doing.
    QTest::mouseClick(check, Qt::LeftButton, {}, QPoint(5, check->height() / 2));
    KobuUiPump();
    EXPECT_EQ(IsDlgButtonChecked(dlg, 103), static_cast<UINT>(BST_CHECKED));
    ASSERT_FALSE(g_seen.commands.empty());
    // Only the last command is compared, as setting the edit's text may have sent notifications
    // before it.
    EXPECT_EQ(g_seen.commands.back(), std::make_pair(UINT(103), WPARAM(BN_CLICKED)));

    HWND track = GetDlgItem(dlg, 104);
    RECT thumb;
    SendMessage(track, TBM_GETTHUMBRECT, 0, reinterpret_cast<LPARAM>(&thumb));
    QWidget* tw = KobuWidgetOf(track);
    // The drag has to begin on the thumb, since a press beside it would page the trackbar instead.
    const QPoint start((thumb.left + thumb.right) / 2, (thumb.top + thumb.bottom) / 2);
    QTest::mousePress(tw, Qt::LeftButton, {}, start);
    KobuUiPump();
    QTest::mouseMove(tw, start + QPoint(60, 0));
    KobuUiPump();
    QTest::mouseRelease(tw, Qt::LeftButton, {}, start + QPoint(60, 0));
    KobuUiPump();
    // How many track messages a drag gives is left open. Only the first and the last are fixed.
    ASSERT_GE(g_seen.scrolls.size(), 2u);
    EXPECT_EQ(g_seen.scrolls.front(), TB_THUMBTRACK);
    EXPECT_EQ(g_seen.scrolls.back(), TB_ENDTRACK);
    EXPECT_GT(SendMessage(track, TBM_GETPOS, 0, 0), 0);
    DestroyWindow(dlg);
}

TEST_F(WindowsLayerUi, ModalDialogEndsWithItsResult)
{
    const KobuDialogTemplate t = TestTemplate();
    // Must be set before the dialog opens, because the call below does not return until the dialog
    // has ended.
    KobuOnNextModal([](HWND dlg) {
        QWidget* ok = KobuWidgetOf(GetDlgItem(dlg, IDOK));
        QTest::mouseClick(ok, Qt::LeftButton);
    });
    EXPECT_EQ(DialogBoxIndirectParam(nullptr, &t, nullptr, TestDlgProc, 0), IDOK);
}

TEST_F(WindowsLayerUi, ACentredDialogStaysOnTheScreenOverASmallOwnerAtItsEdge)
{
    InitCommonControls();
    // Centring over this owner would put the dialog partly off the screen: one 300 pixels wide
    // would start at (60 - 300) / 2 = -120. It is expected at the corner of the work area instead.
    HWND owner = CreateWindowEx(0, "Static", "owner", WS_POPUP | WS_VISIBLE, 0, 0, 60, 40, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(owner, nullptr);
    KobuUiPump();
    KobuDialogTemplate t = TestTemplate();
    t.style |= DS_CENTER;
    HWND dlg = CreateDialogIndirectParam(nullptr, &t, owner, TestDlgProc, 0);
    ASSERT_NE(dlg, nullptr);
    RECT work;
    SystemParametersInfo(SPI_GETWORKAREA, 0, &work, 0);
    RECT r;
    GetWindowRect(dlg, &r);
    EXPECT_EQ(r.left, work.left);
    EXPECT_EQ(r.top, work.top);
    // Over a large owner in the middle it is centred on the owner.
    MoveWindow(owner, 100, 100, 600, 500, TRUE);
    HWND centred = CreateDialogIndirectParam(nullptr, &t, owner, TestDlgProc, 0);
    GetWindowRect(centred, &r);
    // Uses the measured size of the dialog: one 400 pixels wide would start at 100 + (600 - 400) /
    // 2 = 200.
    EXPECT_EQ(r.left, 100 + (600 - (r.right - r.left)) / 2);
    EXPECT_EQ(r.top, 100 + (500 - (r.bottom - r.top)) / 2);
    DestroyWindow(centred);
    DestroyWindow(dlg);
    DestroyWindow(owner);
}

TEST_F(WindowsLayerUi, MessageBoxOfAWorkerIsAnsweredByTheHook)
{
    KobuQueueMessageBoxAnswer(IDNO);
    int answer = 0;
    std::thread worker([&] { answer = MessageBox(nullptr, "Overwrite?", "Question", MB_YESNO | MB_ICONQUESTION); });
    // This thread pumps nothing while it waits, so the answer has to reach the worker without its
    // help. The answer is queued beforehand for the same reason.
    worker.join();
    EXPECT_EQ(answer, IDNO);
    const auto boxes = KobuRecordedMessageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "Overwrite?");
}

TEST_F(WindowsLayerUi, EditsTakeTheColoursTheirParentGivesWhenTheyPaint)
{
    const KobuDialogTemplate t{
        9002, "Colours", 0, 0, 200, 90, DS_SETFONT | DS_MODALFRAME | WS_POPUP | WS_CAPTION, 0, "MS Shell Dlg", 8,
        {
            {201, "Edit", "-5 minutes", 10, 10, 120, 14, ES_AUTOHSCROLL | WS_BORDER | WS_VISIBLE},
            {202, "Edit", "read only", 10, 30, 120, 14, ES_READONLY | WS_BORDER | WS_VISIBLE},
            {203, "Edit", "disabled", 10, 50, 120, 14, WS_DISABLED | WS_BORDER | WS_VISIBLE},
            {204, "Edit", "plain", 10, 70, 120, 14, WS_BORDER | WS_VISIBLE},
        }};
    g_colourRequests.clear();
    HWND dlg = CreateDialogIndirectParam(nullptr, &t, nullptr, ColourDlgProc, 0);
    ASSERT_NE(dlg, nullptr);
    ShowWindow(dlg, SW_SHOW);
    KobuUiPump();
    struct Case {
        int id;
        UINT message;
        QColor background;
        QColor text;
        bool textShown;
    };
    // Read-only and disabled edits ask with WM_CTLCOLORSTATIC, others with WM_CTLCOLOREDIT. Edit
    // 204 gets no brush and no text colour, so it stays white and shows no red.
    const Case cases[] = {
        {201, WM_CTLCOLOREDIT, QColor(255, 255, 200), QColor(255, 0, 0), true},
        {202, WM_CTLCOLORSTATIC, QColor(200, 255, 200), QColor(0, 0, 255), true},
        {203, WM_CTLCOLORSTATIC, QColor(255, 255, 200), QColor(255, 0, 0), false},   // disabled text stays grey
        {204, WM_CTLCOLOREDIT, QColor(Qt::white), QColor(255, 0, 0), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        // Showing the dialog has already caused requests. Clearing them makes the first entry the
        // one from the grab below, which paints the edit at once.
        g_colourRequests.clear();
        QWidget* edit = KobuWidgetOf(GetDlgItem(dlg, c.id));
        ASSERT_NE(edit, nullptr);
        const QImage picture = edit->grab().toImage();
        ASSERT_FALSE(g_colourRequests.empty());
        EXPECT_EQ(g_colourRequests.front(), std::make_pair(c.message, c.id));
        // Four pixels from the right edge lies inside the border and beyond the short text, so
        // this is plain background.
        EXPECT_EQ(picture.pixelColor(picture.width() - 4, picture.height() / 2), c.background);
        // More than five pixels are asked for, because smoothed glyph edges only partly reach the
        // text colour.
        EXPECT_EQ(PixelsNear(picture, c.text) > 5, c.textShown);
    }
    // The parent is asked again at every paint: a colour it changes shows at the next one.
    QWidget* plain = KobuWidgetOf(GetDlgItem(dlg, 201));
    // The same edit asked with WM_CTLCOLOREDIT above. Once disabled it has to switch to the other
    // message.
    EnableWindow(GetDlgItem(dlg, 201), FALSE);
    g_colourRequests.clear();
    plain->grab();
    ASSERT_FALSE(g_colourRequests.empty());
    EXPECT_EQ(g_colourRequests.front().first, static_cast<UINT>(WM_CTLCOLORSTATIC));
    EXPECT_TRUE(KobuSaveWindowScreenshot(dlg, KobuScreenshotPath("edit-colours.png")));
    DestroyWindow(dlg);
}

// Graying and enabling entries of a window's menu bar changes them where they are; a new item
// builds the bar again with it.
TEST_F(WindowsLayerUi, AMenuBarEntryIsGrayedInPlace)
{
    KobuUiPump();   // binds the windows layer before the first window
    WNDCLASSEX wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = DefWindowProc;
    wc.lpszClassName = "KobuTestMenuBarWindow";
    RegisterClassEx(&wc);
    HWND hwnd = CreateWindowEx(0, "KobuTestMenuBarWindow", "menus", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 300, 200,
                               nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(hwnd, nullptr);
    HMENU bar = CreateMenu();
    HMENU file = CreatePopupMenu();
    AppendMenu(file, MF_STRING, 100, "&Open");
    AppendMenu(bar, MF_POPUP, reinterpret_cast<UINT_PTR>(file), "&File");
    // The separator gets no entry in the Qt bar, so three menu items make two actions.
    AppendMenu(bar, MF_SEPARATOR, 0, nullptr);
    AppendMenu(bar, MF_STRING, 200, "&Help");
    ASSERT_TRUE(SetMenu(hwnd, bar));
    KobuUiPump();
    QWidget* client = KobuWidgetOf(hwnd);
    ASSERT_NE(client, nullptr);
    QMenuBar* shown = client->window()->findChild<QMenuBar*>();
    ASSERT_NE(shown, nullptr);
    // Keeps the action pointers. An equal list later proves that the entries were changed and not
    // replaced.
    const QList<QAction*> entries = shown->actions();
    ASSERT_EQ(entries.size(), 2);
    // EnableMenuItem returns the state before the change, so both calls report MF_ENABLED. The
    // first names its entry by position, the second by command id.
    EXPECT_EQ(EnableMenuItem(bar, 0, MF_BYPOSITION | MF_GRAYED), MF_ENABLED);
    EXPECT_EQ(EnableMenuItem(bar, 200, MF_BYCOMMAND | MF_GRAYED), MF_ENABLED);
    EXPECT_EQ(shown->actions(), entries);
    EXPECT_FALSE(entries[0]->isEnabled());
    EXPECT_FALSE(entries[1]->isEnabled());
    EnableMenuItem(bar, 0, MF_BYPOSITION | MF_ENABLED);
    EXPECT_TRUE(entries[0]->isEnabled());
    EXPECT_FALSE(entries[1]->isEnabled());
    AppendMenu(bar, MF_STRING, 300, "&Extra");
    // The bar has been built again, so the actions are read afresh and the old pointers are not
    // used. The grayed state of Help must have carried over from the menu.
    ASSERT_EQ(shown->actions().size(), 3);
    EXPECT_TRUE(shown->actions()[0]->isEnabled());
    EXPECT_FALSE(shown->actions()[1]->isEnabled());
    DestroyWindow(hwnd);
}

// A window manager tells a maximize and a restore as a state and then a size, which may come while
// the window handles the first: the window hears each change after the last, the final one with
// its kind and the size it has, and IsZoomed says what the manager did.
TEST_F(WindowsLayerUi, AWindowManagersMaximizeAndRestoreReachTheWindowOneAfterAnother)
{
    KobuUiPump();
    WNDCLASSEX wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = SizeWndProc;
    wc.lpszClassName = "KobuTestSizedWindow";
    RegisterClassEx(&wc);
    HWND hwnd = CreateWindowEx(0, "KobuTestSizedWindow", "sized", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 300, 200,
                               nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(hwnd, nullptr);
    KobuUiPump();
    QWidget* client = KobuWidgetOf(hwnd);
    ASSERT_NE(client, nullptr);
    QWidget* top = client->window();
    // The size to come back to when the window is restored.
    const QSize before = top->size();
    struct Step {
        Qt::WindowState state;
        QSize meanwhile;
        WPARAM kind;
        BOOL zoomed;
    };
    for (const Step& step : {Step{Qt::WindowMaximized, before + QSize(240, 160), SIZE_MAXIMIZED, TRUE},
                             Step{Qt::WindowNoState, before, SIZE_RESTORED, FALSE}}) {
        SCOPED_TRACE(step.kind);
        // Started anew for each step and armed only after the window exists, so the sizes from its
        // creation neither count nor trigger the resize.
        g_sizes = SizesHeard{};
        g_sizes.top = top;
        g_sizes.meanwhile = step.meanwhile;
        // The state change leads to a first WM_SIZE, during which SizeWndProc applies the step's
        // size, as a window manager would do late.
        top->setWindowState(step.state);
        KobuUiPump();
        EXPECT_FALSE(g_sizes.nested) << "a WM_SIZE inside another";
        ASSERT_FALSE(g_sizes.sizes.empty());
        const auto [kind, width, height] = g_sizes.sizes.back();
        EXPECT_EQ(kind, step.kind);
        // Compared with the client widget and not with the top-level one, because WM_SIZE tells
        // the size of the client area.
        EXPECT_EQ(QSize(width, height), client->size()) << "the last size told is not the window's";
        EXPECT_EQ(IsZoomed(hwnd), step.zoomed);
    }
    DestroyWindow(hwnd);
}
