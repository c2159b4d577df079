// The resource tables are in every program that uses windows, found by id.

#include "resources/ResourceIds.h"
#include "ui/Resources.h"
#include "ui/UiTest.h"
#include "ui/WinUser.h"

#include <gtest/gtest.h>

// KobuUiPump runs before the first lookup. The ASSERT checks guard what the next lines dereference
// or index, so a missing table or item ends the test instead of crashing it.
TEST(ResourceTablesUi, DialogsAndIconsAreFoundById)
{
    KobuUiPump();
    const KobuDialogTemplate* aspect = KobuFindDialog(MAKEINTRESOURCE(IDD_ASPECT_RATIO_SELECT));
    ASSERT_NE(aspect, nullptr);
    EXPECT_STREQ(aspect->caption, "Fix Aspect Ratio");
    const KobuDialogTemplate* split = KobuFindDialog(MAKEINTRESOURCE(IDD_SPLIT_FILE_DIALOG));
    ASSERT_NE(split, nullptr);
    ASSERT_EQ(split->items.size(), 2u);
    EXPECT_EQ(split->items[1].id, IDC_REEL_NAME);

    HICON icon = LoadIcon(nullptr, MAKEINTRESOURCE(IDR_MAINFRAME));
    ASSERT_NE(icon, nullptr);
    ICONINFO info{};
    ASSERT_TRUE(GetIconInfo(icon, &info));
    BITMAP bm{};
    GetObject(info.hbmColor, sizeof bm, &bm);
    EXPECT_EQ(bm.bmWidth, 32);
    // GetIconInfo creates both bitmaps for the caller, so the colour and the mask bitmap are each
    // deleted here.
    DeleteObject(info.hbmColor);
    DeleteObject(info.hbmMask);
}
