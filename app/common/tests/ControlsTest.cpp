// The shell's small controls: the drag-and-drop list, the aspect-ratio dialog, and the
// file-dialog hooks with the window centring.

#include "app/common/DisplayRatioDialog.h"
#include "app/common/DragDropListCtrl.h"
#include "app/common/FileDialogHooks.h"
#include "resources/ResourceIds.h"
#include "ui/DragDrop.h"
#include "ui/UiTest.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

// The list's drop callback is a plain function without a context argument, so it records the paths
// here and the test reads them afterwards.
std::vector<std::string> g_dropped;

void RememberDrop(HDROP drop)
{
    char path[512];
    // The index 0xFFFFFFFF asks for the number of files instead of a path.
    const UINT n = DragQueryFile(drop, 0xFFFFFFFF, nullptr, 0);
    for (UINT i = 0; i < n; ++i) {
        DragQueryFile(drop, i, path, sizeof path);
        g_dropped.emplace_back(path);
    }
    // Frees the memory behind the drop handle, so no path can be queried after it.
    DragFinish(drop);
}

// Gives each test a fresh list of ten rows. A row's number can be told from its name, its second
// column (number times 100) and its item data, so a test can see whether a moved row took
// everything along; row 2 alone is checked.
class DragDropListCtrlUi : public testing::Test {
protected:
    void SetUp() override
    {
        KobuUiPump();
        g_dropped.clear();
        ASSERT_TRUE(host.CreateEx(0, nullptr, "Batch", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 40, 40, 420, 360, nullptr, nullptr));
        ASSERT_TRUE(list.Create(WS_CHILD | WS_VISIBLE | WS_BORDER | WS_TABSTOP | LVS_REPORT | LVS_SHOWSELALWAYS,
                                CRect(10, 10, 400, 320), &host, 1001));
        list.SetExtendedStyle(LVS_EX_CHECKBOXES | LVS_EX_FULLROWSELECT);
        list.InsertColumn(0, "File", LVCFMT_LEFT, 200);
        list.InsertColumn(1, "Size", LVCFMT_RIGHT, 100);
        for (int i = 0; i < 10; ++i) {
            list.InsertItem(i, ("/videos/clip" + std::to_string(i) + ".dv").c_str());
            list.SetItemText(i, 1, std::to_string(i * 100).c_str());
            list.SetItemData(i, static_cast<DWORD_PTR>(i));
        }
        list.SetCheck(2, TRUE);
        list.m_pfnDropFiles = RememberDrop;
        KobuUiPump();
    }
    // Destroying the host destroys the list too, as its child window.
    void TearDown() override { host.DestroyWindow(); }

    std::vector<std::string> Order()
    {
        std::vector<std::string> out;
        for (int i = 0; i < list.GetItemCount(); ++i)
            out.emplace_back(list.GetItemText(i, 0).GetString());
        return out;
    }
    // Clears every row first, so exactly the given rows are selected whatever the test did before.
    void Select(std::initializer_list<int> rows)
    {
        for (int i = 0; i < list.GetItemCount(); ++i)
            list.SetItemState(i, 0, LVIS_SELECTED);
        for (int r : rows)
            list.SetItemState(r, LVIS_SELECTED, LVIS_SELECTED);
    }
    // A point in the list's client coordinates, 20 pixels into the label and halfway down the row.
    // LVIR_LABEL leaves out the check box, so a press there does not toggle it.
    POINT RowPoint(int row, int dy = 0)
    {
        CRect rc;
        list.GetItemRect(row, &rc, LVIR_LABEL);
        return POINT{rc.left + 20, rc.CenterPoint().y + dy};
    }

    CWnd host;
    CDragDropListCtrl list;
};

std::string Clip(int i) { return "/videos/clip" + std::to_string(i) + ".dv"; }

} // namespace

TEST_F(DragDropListCtrlUi, DraggedRowsMoveBelowALowerTarget)
{
    // Taking out rows 2 and 5 moves clip 8 up from index 8 to 6; the dragged pair then lands right
    // below it, at 7 and 8.
    Select({2, 5});
    KobuTestDrag(list.m_hWnd, RowPoint(2), RowPoint(8), 6);
    EXPECT_EQ(Order(), (std::vector<std::string>{Clip(0), Clip(1), Clip(3), Clip(4), Clip(6), Clip(7), Clip(8), Clip(2),
                                                 Clip(5), Clip(9)}));
    // The moved rows keep their other column, their data and their check box, and stay selected.
    EXPECT_STREQ(list.GetItemText(7, 1), "200");
    EXPECT_EQ(list.GetItemData(7), 2u);
    EXPECT_TRUE(list.GetCheck(7));
    EXPECT_FALSE(list.GetCheck(8));
    EXPECT_EQ(list.GetSelectedCount(), 2u);
    EXPECT_TRUE(list.GetItemState(7, LVIS_SELECTED));
    EXPECT_TRUE(list.GetItemState(8, LVIS_SELECTED));
}

TEST_F(DragDropListCtrlUi, DraggedRowsMoveAboveAnUpperTargetAndToTheEnd)
{
    Select({2, 5});
    // The drag starts on row 5, yet both selected rows move and clip 2 stays ahead of clip 5: the
    // order comes from the list, not from the row that was grabbed.
    KobuTestDrag(list.m_hWnd, RowPoint(5), RowPoint(0), 6);
    EXPECT_EQ(Order(), (std::vector<std::string>{Clip(2), Clip(5), Clip(0), Clip(1), Clip(3), Clip(4), Clip(6), Clip(7),
                                                 Clip(8), Clip(9)}));
    // Below the last row: appended.
    Select({0, 1});
    CRect last;
    list.GetItemRect(9, &last, LVIR_BOUNDS);
    // After the first drag rows 0 and 1 hold clips 2 and 5, so dropping them 30 pixels below the
    // last row puts those two at the end.
    KobuTestDrag(list.m_hWnd, RowPoint(0), POINT{last.left + 20, last.bottom + 30}, 6);
    EXPECT_EQ(Order(), (std::vector<std::string>{Clip(0), Clip(1), Clip(3), Clip(4), Clip(6), Clip(7), Clip(8), Clip(9),
                                                 Clip(2), Clip(5)}));
}

TEST_F(DragDropListCtrlUi, SingleSelectionListStaysSingleSelection)
{
    // The style is added after creation, and the check below makes sure that it is still there
    // once the drag has ended.
    list.ModifyStyle(0, LVS_SINGLESEL);
    Select({3});
    KobuTestDrag(list.m_hWnd, RowPoint(3), RowPoint(6), 6);
    // Clip 6 moves up to index 5 when row 3 is taken out, so the row dropped below it ends at 6.
    EXPECT_EQ(list.GetItemText(6, 0), CString(Clip(3).c_str()));
    EXPECT_TRUE(list.GetStyle() & LVS_SINGLESEL);
    EXPECT_EQ(list.GetSelectedCount(), 1u);
}

TEST_F(DragDropListCtrlUi, CtrlASelectsAllUnlessFrozen)
{
    Select({1});
    list.SetFocus();
    KobuTestKey(list.m_hWnd, 'A');
    EXPECT_EQ(list.GetSelectedCount(), 1u);   // A alone does nothing
    // The last argument holds Ctrl down; the call above without it must leave the selection alone.
    KobuTestKey(list.m_hWnd, 'A', true);
    EXPECT_EQ(list.GetSelectedCount(), 10u);

    // One row is selected before the freeze, because a frozen list would refuse it. The count of 1
    // after Ctrl+A then shows that the key was ignored.
    Select({1});
    EXPECT_TRUE(list.AcceptFiles(FALSE));
    EXPECT_FALSE(list.GetStyle() & WS_TABSTOP);
    KobuTestKey(list.m_hWnd, 'A', true);
    EXPECT_EQ(list.GetSelectedCount(), 1u);
    // A frozen list refuses every change of its rows' state.
    list.SetItemState(4, LVIS_SELECTED, LVIS_SELECTED);
    EXPECT_FALSE(list.GetItemState(4, LVIS_SELECTED));
    // In this test each AcceptFiles call returns the opposite of its argument, which fits the
    // state before the call.
    EXPECT_FALSE(list.AcceptFiles(TRUE));
}

TEST_F(DragDropListCtrlUi, TakesDroppedFilesAndFindsItsItems)
{
    KobuTestDropFiles(list.m_hWnd, {"/tmp/a.mts", "/tmp/b.m2ts"}, POINT{50, 50});
    EXPECT_EQ(g_dropped, (std::vector<std::string>{"/tmp/a.mts", "/tmp/b.m2ts"}));
    // The lookup ignores case but compares the extension as well, so the same clip name with .avi
    // is not found.
    EXPECT_TRUE(list.ContainsItem("/VIDEOS/CLIP3.DV"));
    EXPECT_FALSE(list.ContainsItem("/videos/clip3.avi"));
    EXPECT_TRUE(KobuSaveWindowScreenshot(host.m_hWnd, KobuScreenshotPath("drag-drop-list.png")));
}

TEST(AspectRatioSelectUi, ReturnsItsChoice)
{
    KobuUiPump();
    CAspectRatioSelect dlg;
    bool wideShown = false;
    // Registered before DoModal, which does not return until the dialog closes; the clicks have to
    // come from inside it.
    KobuOnNextModal([&](HWND hwnd) {
        wideShown = IsDlgButtonChecked(hwnd, IDC_ASPECT_WIDE) == BST_CHECKED;
        char text[64] = {};
        GetDlgItemText(hwnd, IDC_ASPECT_TEXT, text, sizeof text);
        // rfind with position 0 tests the beginning only, so the rest of the text may change
        // freely.
        EXPECT_EQ(std::string(text).rfind("This allows you to set the aspect ratio", 0), 0u);
        EXPECT_TRUE(KobuSaveWindowScreenshot(hwnd, KobuScreenshotPath("aspect-ratio-dialog.png")));
        KobuTestClick(GetDlgItem(hwnd, IDC_ASPECT_NARROW));
        KobuTestClick(GetDlgItem(hwnd, IDOK));
    });
    EXPECT_EQ(dlg.DoModal(), IDOK);
    EXPECT_TRUE(wideShown);
    EXPECT_EQ(dlg.m_bWide, 0);

    CAspectRatioSelect narrow;
    narrow.m_bWide = 0;
    KobuOnNextModal([&](HWND hwnd) {
        EXPECT_EQ(IsDlgButtonChecked(hwnd, IDC_ASPECT_NARROW), static_cast<UINT>(BST_CHECKED));
        // Wide is clicked and then cancelled, so m_bWide must keep the 0 it was given before the
        // dialog opened.
        KobuTestClick(GetDlgItem(hwnd, IDC_ASPECT_WIDE));
        KobuTestClick(GetDlgItem(hwnd, IDCANCEL));
    });
    EXPECT_EQ(narrow.DoModal(), IDCANCEL);
    EXPECT_EQ(narrow.m_bWide, 0);
}

namespace {

// Runs one save dialog with the split hook and template. While it is open, the handler notes the
// OK button's text and the window's place, and types a reel name if one is given; the queued
// answer supplies the path.
BOOL SaveWithSplitHook(const char* proposal, const std::string& typed, const std::string& answer, std::string& okText,
                       RECT& placed)
{
    static char file[260];
    std::snprintf(file, sizeof file, "%s", proposal);
    OPENFILENAME ofn{};
    ofn.lStructSize = sizeof ofn;
    // The filter is a list of strings closed by an empty one, hence the extra terminators.
    ofn.lpstrFilter = "AVI (*.avi)\0*.AVI\0\0";
    ofn.nFilterIndex = 1;
    ofn.lpstrFile = file;
    ofn.nMaxFile = sizeof file;
    ofn.lpstrTitle = "Split to output file ...";
    ofn.lpstrDefExt = "avi";
    // OFN_ENABLEHOOK and OFN_ENABLETEMPLATE make the dialog use lpfnHook and lpTemplateName;
    // without the flags both are ignored.
    ofn.Flags = OFN_HIDEREADONLY | OFN_NOCHANGEDIR | OFN_ENABLEHOOK | OFN_EXPLORER | OFN_ENABLESIZING | OFN_ENABLETEMPLATE;
    ofn.lpfnHook = SplitFileDialogHook;
    ofn.lpTemplateName = MAKEINTRESOURCE(IDD_SPLIT_FILE_DIALOG);
    KobuOnNextModal([&](HWND dialog) {
        char text[32] = {};
        GetWindowText(GetDlgItem(dialog, IDOK), text, sizeof text);
        okText = text;
        GetWindowRect(dialog, &placed);
        // An empty string leaves the proposed reel name untouched, which the second half of the
        // split test relies on.
        if (!typed.empty()) {
            HWND hook = nullptr;
            // EnumChildWindows also visits nested children, whereas GetDlgItem looks only at
            // direct ones and would miss a field inside the template's own child dialog.
            EnumChildWindows(
                dialog,
                [](HWND child, LPARAM lParam) -> BOOL {
                    if (GetDlgCtrlID(child) == IDC_REEL_NAME)
                        *reinterpret_cast<HWND*>(lParam) = child;
                    return TRUE;
                },
                reinterpret_cast<LPARAM>(&hook));
            SetWindowText(hook, typed.c_str());
        }
    });
    KobuQueueFileDialogAnswer({answer});
    return GetSaveFileName(&ofn);
}

} // namespace

TEST(FileDialogHooksUi, SplitDialogTakesATrimmedReelName)
{
    KobuUiPump();
    KobuClearUiTestRecords();
    const std::string out = (std::filesystem::temp_directory_path() / "split-out").string();
    g_strReelName = "Tape 3";
    std::string okText;
    RECT placed{};
    ASSERT_TRUE(SaveWithSplitHook("/tmp/clip.avi", "   Holiday 2011  ", out, okText, placed));
    EXPECT_EQ(okText, "&Split");
    EXPECT_EQ(g_strChosenReelName, CString("Holiday 2011"));
    // Centred on the screen.
    const int w = placed.right - placed.left;
    // A tolerance of one pixel absorbs the rounding when an odd difference is halved.
    EXPECT_NEAR(placed.left, (GetSystemMetrics(SM_CXSCREEN) - w) / 2, 1);

    // A longer proposal is shown whole; only its first 38 characters are read back.
    g_strReelName = "0123456789012345678901234567890123456789ABCDEF";
    // The proposal has 46 characters, so the last eight, "89ABCDEF", are missing from the name
    // read back.
    ASSERT_TRUE(SaveWithSplitHook("/tmp/clip.avi", "", out, okText, placed));
    EXPECT_EQ(g_strChosenReelName, CString("01234567890123456789012345678901234567"));
}

TEST(FileDialogHooksUi, CentringKeepsWideWindowsOnTheScreen)
{
    KobuUiPump();
    const int sx = GetSystemMetrics(SM_CXSCREEN);
    CWnd wide;
    ASSERT_TRUE(wide.CreateEx(0, nullptr, "Wide", WS_POPUP | WS_VISIBLE, 10, 10, sx + 200, 100, nullptr, nullptr));
    CenterWindowInWorkArea(wide.m_hWnd);
    CRect rc;
    wide.GetWindowRect(&rc);
    // Plain centring would give (sx - (sx + 200)) / 2 = -100; the left edge must stop at 0
    // instead, with the width unchanged.
    EXPECT_EQ(rc.left, 0);
    EXPECT_EQ(rc.Width(), sx + 200);
    CWnd small;
    ASSERT_TRUE(small.CreateEx(0, nullptr, "Small", WS_POPUP | WS_VISIBLE, 0, 0, 200, 100, nullptr, nullptr));
    CenterWindowInWorkArea(small.m_hWnd);
    small.GetWindowRect(&rc);
    EXPECT_EQ(rc.left, (sx - 200) / 2);
    EXPECT_EQ(rc.top, (GetSystemMetrics(SM_CYSCREEN) - 100) / 2);
}
