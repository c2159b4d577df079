// The list control reports the start of a drag once and leaves the rest of the drag to its owner.

#include "ui/AfxCmn.h"
#include "ui/UiTest.h"
#include <gtest/gtest.h>
namespace {
// Counts its own drag notifications, so the test can tell one report for a whole drag from one for
// each mouse move.
class CSpyList : public CListCtrl {
public:
    int begins = 0;
    void OnBeginDrag(NMHDR*, LRESULT* r) { ++begins; *r = 0; }
    DECLARE_MESSAGE_MAP()
};
// The notification goes to the parent, here a plain CWnd with no handler for it. The reflect entry
// brings it back to the list itself, where it is counted.
BEGIN_MESSAGE_MAP(CSpyList, CListCtrl)
    ON_NOTIFY_REFLECT(LVN_BEGINDRAG, &CSpyList::OnBeginDrag)
END_MESSAGE_MAP()
}
TEST(ListControlUi, DragBeginIsReportedAndLeavesTheSelection)
{
    KobuUiPump();
    CWnd host;
    ASSERT_TRUE(host.CreateEx(0, nullptr, "Batch", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 40, 40, 420, 360, nullptr, nullptr));
    CSpyList list;
    ASSERT_TRUE(list.Create(WS_CHILD | WS_VISIBLE | WS_BORDER | LVS_REPORT | LVS_SHOWSELALWAYS, CRect(10, 10, 400, 320), &host, 1001));
    list.InsertColumn(0, "File", LVCFMT_LEFT, 200);
    for (int i = 0; i < 10; ++i)
        list.InsertItem(i, "row");
    KobuUiPump();
    list.SetItemState(2, LVIS_SELECTED, LVIS_SELECTED);
    CRect r2, r8;
    list.GetItemRect(2, &r2, LVIR_LABEL);
    list.GetItemRect(8, &r8, LVIR_LABEL);
    KobuTestDrag(list.m_hWnd, POINT{r2.left + 20, r2.CenterPoint().y}, POINT{r8.left + 20, r8.CenterPoint().y}, 6);
    EXPECT_EQ(list.begins, 1);
    // The drag runs from the selected row 2 to row 8. Had the list swept a selection along with
    // the mouse, more than one row would be selected here.
    EXPECT_EQ(list.GetSelectedCount(), 1u);
    EXPECT_TRUE(list.GetItemState(2, LVIS_SELECTED));
    host.DestroyWindow();
}
