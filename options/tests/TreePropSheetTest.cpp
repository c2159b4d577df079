// The tree property sheet: pages placed in a tree by their captions, the tree and Ctrl+Tab moving
// between pages, the caption bar naming the chosen path, and the layout measured from the buttons.

#include "options/PropPageFrameDefault.h"
#include "options/TreePropSheet.h"
#include "options/tests/TreeOutline.h"

#include "ui/UiTest.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using TreePropSheet::CTreePropSheet;

namespace {

// Page i is built from template 9601 + i, so the seven captions below occupy 9601 to 9607.
constexpr UINT kFirstTemplate = 9601;
constexpr int kValueEdit = 1001;

// The tests address pages by their index here (3 is Appearance, 4 is Output), so the order
// matters. "Burn-in" is both a page and a parent. "Tools" has no entry of its own, so its node
// gets no page. "burn-in" differs from "Burn-in" only in case and has to become a separate node.
const std::vector<std::string> kCaptions = {
    "General", "Burn-in", "Burn-in::Positioning", "Burn-in::Appearance", "Burn-in::Output", "Tools::Network", "burn-in::Lower",
};

// Runs during static initialization, after kCaptions because that is defined earlier in the same
// source file; placed above it, the loop would read a vector not yet constructed. The caption
// pointers stay valid because the vector is const and has static lifetime.
const bool g_registered = [] {
    for (size_t i = 0; i < kCaptions.size(); ++i)
        KobuRegisterDialog(KobuDialogTemplate{static_cast<UINT>(kFirstTemplate + i), kCaptions[i].c_str(), 0, 0, 220, 120,
                                              DS_SETFONT | WS_CHILD | WS_CAPTION, 0, "MS Shell Dlg", 8,
                                              {
                                                  {0xFFFF, "Static", "Value (0 to 10):", 7, 9, 60, 8, WS_VISIBLE},
                                                  {kValueEdit, "Edit", "", 70, 7, 40, 14, ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP | WS_VISIBLE},
                                              }});
    return true;
}();

// A page that checks its number when it is left.
class CTestPage : public CPropertyPage {
public:
    explicit CTestPage(size_t index) : CPropertyPage(static_cast<UINT>(kFirstTemplate + index)) {}
    int m_value = 1;

protected:
    void DoDataExchange(CDataExchange* pDX) override
    {
        DDX_Text(pDX, kValueEdit, m_value);
        // Follows its DDX_Text directly, because MFC's DDV routines report on the control the last
        // DDX call prepared. 42 fails here with a message box and stops the page change; 7 passes.
        DDV_MinMaxInt(pDX, m_value, 0, 10);
    }
};

// Owns the pages while the sheet is handed raw pointers, so it has to live until DoModal returns.
// Adding in caption order makes the sheet's page index equal to the index in kCaptions.
struct Pages {
    std::vector<std::unique_ptr<CTestPage>> pages;
    explicit Pages(CPropertySheet& sheet, size_t count = kCaptions.size())
    {
        for (size_t i = 0; i < count; ++i) {
            pages.push_back(std::make_unique<CTestPage>(i));
            sheet.AddPage(pages.back().get());
        }
    }
};

// Searches depth first in display order and returns the first exact, case-sensitive match, or
// null. A null first means the root, so the recursion is entered only with a real child; passing
// null down would start over from the top.
HTREEITEM Find(CTreeCtrl* tree, const std::string& text, HTREEITEM first = nullptr)
{
    for (HTREEITEM n = first ? first : tree->GetRootItem(); n; n = tree->GetNextSiblingItem(n)) {
        if (TreeItemText(tree, n) == text)
            return n;
        if (HTREEITEM child = tree->GetChildItem(n))
            if (HTREEITEM found = Find(tree, text, child))
                return found;
    }
    return nullptr;
}

class TreePropSheetUi : public testing::Test {
protected:
    // The refusal test counts recorded message boxes and expects exactly one, so records left by
    // an earlier test have to go first.
    void SetUp() override { KobuClearUiTestRecords(); }
};

} // namespace

TEST(TreePropSheetPath, FirstSegmentIsSplitAtTheFirstUnescapedSeparator)
{
    struct Case {
        const char* name;
        const char* path;
        const char* segment;
        const char* rest;
    };
    // With the C++ escaping removed, the fourth path is A\::B::C: the backslash protects the first
    // "::", the split falls at the second, and the segment comes back unescaped as A::B. In A\\::B
    // the backslash is itself escaped, so the separator counts. Where no split happens, A\::B
    // comes back whole with its escape kept.
    const Case cases[] = {
        {"plain", "General", "General", ""},
        {"two levels", "Burn-in::Output", "Burn-in", "Output"},
        {"three levels", "A::B::C", "A", "B::C"},
        {"escaped separator", "A\\::B::C", "A::B", "C"},
        {"escaped backslash before separator", "A\\\\::B", "A\\", "B"},
        {"only escaped", "A\\::B", "A\\::B", ""},
        {"empty", "", "", ""},
    };
    for (const Case& c : cases) {
        auto [segment, rest] = CTreePropSheet::TakeFirstPathSegment(c.path);
        EXPECT_EQ(std::string(segment.GetString()), c.segment) << c.name;
        EXPECT_EQ(std::string(rest.GetString()), c.rest) << c.name;
    }
}

TEST_F(TreePropSheetUi, CaptionsBecomeATreeBesideThePages)
{
    CTreePropSheet sheet("Options");
    Pages pages(sheet);
    EXPECT_TRUE(sheet.SetTreeMode());
    EXPECT_TRUE(sheet.SetTreePaneWidth(0));
    // Set only at the end of the hook, so the test also fails if the hook never runs or an ASSERT
    // leaves the lambda early.
    bool checked = false;
    KobuOnNextModal([&](HWND hwnd) {
        // Both setters succeed before the sheet exists and are refused once its window is up.
        EXPECT_FALSE(sheet.SetTreeMode());
        EXPECT_FALSE(sheet.SetTreePaneWidth(0));
        CTreeCtrl* tree = sheet.PageTree();
        ASSERT_NE(tree, nullptr);
        EXPECT_EQ(tree->GetDlgCtrlID(), static_cast<int>(CTreePropSheet::kTreeId));
        EXPECT_EQ(Outline(tree, tree->GetRootItem()),
                  (std::vector<std::string>{"General", "Burn-in", "  Positioning", "  Appearance", "  Output", "Tools*",
                                            "  Network", "burn-in*", "  Lower"}));
        EXPECT_EQ(TreeItemText(tree, tree->GetSelectedItem()), "General");
        EXPECT_FALSE(sheet.GetTabControl()->IsWindowVisible());

        // Measured from the OK button: the pane, the tree 5 pixels narrower, the caption bar.
        CRect ok, treeRect;
        ::GetWindowRect(::GetDlgItem(hwnd, IDOK), &ok);
        tree->GetWindowRect(&treeRect);
        // The width of 0 set earlier means "derive it from the button". With an OK button 23
        // pixels high, the pane is 149 (149.5 cut off), the tree 144 and the caption bar 25 (25.3
        // cut off).
        EXPECT_EQ(sheet.TreePaneWidth(), static_cast<int>(ok.Height() * 6.5));
        EXPECT_EQ(treeRect.Width(), sheet.TreePaneWidth() - 5);
        auto* frame = sheet.PageFrame();
        ASSERT_NE(frame, nullptr);
        EXPECT_TRUE(frame->CaptionBarShown());
        EXPECT_EQ(frame->CaptionBarHeight(), static_cast<int>(ok.Height() * 1.1));
        EXPECT_EQ(std::string(frame->CaptionBarText().GetString()), "General");

        // The page sits right of the tree, below the caption bar.
        CRect page, frameRect;
        pages.pages[0]->GetWindowRect(&page);
        frame->FrameWindow()->GetWindowRect(&frameRect);
        EXPECT_GE(page.left, treeRect.right);
        EXPECT_GE(page.top, frameRect.top + frame->CaptionBarHeight());

        tree->SelectItem(Find(tree, "Appearance"));
        KobuUiPump();
        EXPECT_EQ(sheet.GetActiveIndex(), 3);
        EXPECT_TRUE(pages.pages[3]->IsWindowVisible());
        EXPECT_EQ(std::string(frame->CaptionBarText().GetString()), "Burn-in  >  Appearance");
        KobuSaveWindowScreenshot(hwnd, KobuScreenshotPath("tree-property-sheet.png"));

        // The sheet's own page change moves the tree.
        EXPECT_TRUE(sheet.SetActivePage(4));
        EXPECT_EQ(TreeItemText(tree, tree->GetSelectedItem()), "Output");
        EXPECT_EQ(std::string(frame->CaptionBarText().GetString()), "Burn-in  >  Output");
        checked = true;
        sheet.PressButton(PSBTN_OK);
    });
    EXPECT_EQ(sheet.DoModal(), IDOK);
    EXPECT_TRUE(checked);
    // The tree and the frame exist only while the sheet is open; afterwards both accessors have to
    // answer null rather than a stale pointer.
    EXPECT_EQ(sheet.PageTree(), nullptr);
    EXPECT_EQ(sheet.PageFrame(), nullptr);
}

TEST_F(TreePropSheetUi, CtrlTabStepsThroughTheTreeAndWraps)
{
    CTreePropSheet sheet("Options");
    Pages pages(sheet);
    sheet.SetTreeMode();
    bool checked = false;
    KobuOnNextModal([&](HWND) {
        CTreeCtrl* tree = sheet.PageTree();
        ASSERT_NE(tree, nullptr);
        std::vector<std::string> forward;
        // There are nine nodes and General starts selected, so the ninth press wraps back to
        // General and the tenth lands on Burn-in. Nodes without a page are stops too.
        for (int i = 0; i < 10; ++i) {
            KobuTestKey(tree->m_hWnd, VK_TAB, true, false);
            forward.push_back(TreeItemText(tree, tree->GetSelectedItem()));
        }
        EXPECT_EQ(forward, (std::vector<std::string>{"Burn-in", "Positioning", "Appearance", "Output", "Tools", "Network",
                                                     "burn-in", "Lower", "General", "Burn-in"}));
        std::vector<std::string> backward;
        // Continues from Burn-in, where the forward run ended: one step back is General, and the
        // next wraps to the last node, Lower.
        for (int i = 0; i < 3; ++i) {
            KobuTestKey(tree->m_hWnd, VK_TAB, true, true);
            backward.push_back(TreeItemText(tree, tree->GetSelectedItem()));
        }
        EXPECT_EQ(backward, (std::vector<std::string>{"General", "Lower", "burn-in"}));
        checked = true;
        sheet.PressButton(PSBTN_CANCEL);
    });
    EXPECT_EQ(sheet.DoModal(), IDCANCEL);
    EXPECT_TRUE(checked);
}

TEST_F(TreePropSheetUi, NodeWithoutPageHidesThePageUnlessThePageRefuses)
{
    CTreePropSheet sheet("Options");
    Pages pages(sheet);
    sheet.SetTreeMode();
    bool checked = false;
    KobuOnNextModal([&](HWND) {
        CTreeCtrl* tree = sheet.PageTree();
        auto* frame = sheet.PageFrame();
        ASSERT_NE(tree, nullptr);
        CTestPage& general = *pages.pages[0];

        // A bad value keeps the page and its node.
        general.SetDlgItemText(kValueEdit, "42");
        // Queued before the selection, because the range check opens its message box while
        // SelectItem is still running.
        KobuQueueMessageBoxAnswer(IDOK);
        EXPECT_FALSE(tree->SelectItem(Find(tree, "Tools")));
        KobuUiPump();
        EXPECT_EQ(KobuRecordedMessageBoxes().size(), 1u);
        EXPECT_EQ(TreeItemText(tree, tree->GetSelectedItem()), "General");
        EXPECT_TRUE(general.IsWindowVisible());

        general.SetDlgItemText(kValueEdit, "7");
        EXPECT_TRUE(tree->SelectItem(Find(tree, "Tools")));
        KobuUiPump();
        EXPECT_FALSE(general.IsWindowVisible());
        EXPECT_EQ(std::string(frame->CaptionBarText().GetString()), "Tools");
        EXPECT_EQ(std::string(frame->FrameMessage().GetString()), "");

        // Back to the page that was only hidden.
        EXPECT_TRUE(tree->SelectItem(Find(tree, "General")));
        KobuUiPump();
        EXPECT_TRUE(general.IsWindowVisible());
        EXPECT_EQ(std::string(frame->CaptionBarText().GetString()), "General");
        checked = true;
        sheet.PressButton(PSBTN_OK);
    });
    EXPECT_EQ(sheet.DoModal(), IDOK);
    EXPECT_TRUE(checked);
    // The refused 42 must not survive; the 7 typed afterwards is what the page holds after OK.
    EXPECT_EQ(pages.pages[0]->m_value, 7);
}
