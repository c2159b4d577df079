// Tools > Engineering Settings: the item is in the Tools menu only while Shift is held when a popup
// opens, and its dialog shows and saves "Ximode" exactly as the encoder choice reads it.

#include "MainWindowFixture.h"

#include "app/EngineeringSettings.h"
#include "core/base/RegistryQueries.h"
#include "resources/ResourceIds.h"

#include <optional>

namespace {

// The last item of the Tools submenu.
UINT LastToolsItem(TestMainDlg& dlg)
{
    // The Tools submenu is found by the ID_TOOLS_OPTIONS item it holds, not by its position, so a
    // reordered menu bar does not disturb the search. It goes one level deep, and the answer is 0
    // when no submenu holds that item.
    for (UINT i = 0; i < dlg.m_menu.GetMenuItemCount(); ++i)
        if (CMenu* sub = dlg.m_menu.GetSubMenu(int(i)))
            for (UINT j = 0; j < sub->GetMenuItemCount(); ++j)
                if (sub->GetMenuItemID(int(j)) == ID_TOOLS_OPTIONS)
                    return sub->GetMenuItemID(int(sub->GetMenuItemCount() - 1));
    return 0;
}

// Recurses into submenus, so an item counts wherever it sits in the tree. An entry that opens a
// submenu is not compared itself, and an item added twice gives 2.
int CountItems(CMenu& menu, UINT id)
{
    int n = 0;
    for (UINT i = 0; i < menu.GetMenuItemCount(); ++i) {
        if (CMenu* sub = menu.GetSubMenu(int(i)))
            n += CountItems(*sub, id);
        else if (menu.GetMenuItemID(int(i)) == id)
            ++n;
    }
    return n;
}

// Sends the message a menu sends before it opens, without showing one. SendMessage returns after
// the handler has run, so the forced Shift state covers exactly that handler and is put back up
// straight afterwards.
void OpenPopup(TestMainDlg& dlg, bool shift)
{
    KobuSetKeyStateForTesting(VK_SHIFT, shift);
    dlg.SendMessage(WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(dlg.m_menu.GetSubMenu(0)->GetSafeHmenu()), 0);
    KobuSetKeyStateForTesting(VK_SHIFT, false);
}

// Takes the type and raw bytes, so that values of the wrong registry type can be stored as well.
// The ASSERT leaves only this helper; the calling test goes on.
void WriteXimode(DWORD type, const void* data, DWORD size)
{
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, kOptionsKeyPath, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    RegSetValueEx(key, "Ximode", 0, type, static_cast<const BYTE*>(data), size);
    RegCloseKey(key);
}

std::optional<DWORD> StoredXimode()
{
    HKEY key = nullptr;
    if (RegOpenKeyEx(HKEY_CURRENT_USER, kOptionsKeyPath, 0, KEY_READ, &key) != ERROR_SUCCESS)
        return std::nullopt;
    // The size goes in as the room available, 4 bytes. A longer value such as a REG_QWORD makes
    // the query fail and so reads as nothing stored, like a missing key or a value of another
    // type.
    DWORD type = 0, value = 0, size = sizeof value;
    const LSTATUS status = RegQueryValueEx(key, "Ximode", nullptr, &type, reinterpret_cast<BYTE*>(&value), &size);
    RegCloseKey(key);
    if (status != ERROR_SUCCESS || type != REG_DWORD)
        return std::nullopt;
    return value;
}

// Runs the dialog: answers whether the box was shown checked, after setting it and pressing button.
bool RunDialog(CWnd& parent, bool check, int button)
{
    bool shownChecked = false;
    // Registered before DoModal, which returns only once the dialog has closed; the clicks must
    // therefore come from this callback.
    KobuOnNextModal([&](HWND hwnd) {
        shownChecked = IsDlgButtonChecked(hwnd, IDC_ENGINEERING_MODE2) == BST_CHECKED;
        EXPECT_TRUE(KobuSaveWindowScreenshot(hwnd, KobuScreenshotPath("engineering-settings.png")));
        // A click toggles the box, so it is clicked only when its state differs from the one
        // wanted.
        if (shownChecked != check)
            KobuTestClick(GetDlgItem(hwnd, IDC_ENGINEERING_MODE2));
        KobuTestClick(GetDlgItem(hwnd, button));
    });
    CEngineeringSettings dialog(&parent);
    EXPECT_EQ(dialog.DoModal(), button);
    return shownChecked;
}

} // namespace

TEST_F(MainWindowTest, EngineeringSettingsAreInTheToolsMenuOnlyWithShiftHeld)
{
    ASSERT_TRUE(Run([&](TestMainDlg& dlg) {
        EXPECT_NE(LastToolsItem(dlg), UINT(ID_TOOLS_ENGINEERING_SETTINGS));
        OpenPopup(dlg, true);
        EXPECT_EQ(LastToolsItem(dlg), UINT(ID_TOOLS_ENGINEERING_SETTINGS));
        // A second opening with Shift still held must find the item already there and not append
        // another.
        OpenPopup(dlg, true);
        EXPECT_EQ(CountItems(dlg.m_menu, ID_TOOLS_ENGINEERING_SETTINGS), 1);
        CString text;
        dlg.m_menu.GetMenuString(ID_TOOLS_ENGINEERING_SETTINGS, text, MF_BYCOMMAND);
        EXPECT_STREQ(text.GetString(), "Engineering Settings...");
        // Opening without Shift has to take the item out again, not just refrain from adding it.
        OpenPopup(dlg, false);
        EXPECT_EQ(CountItems(dlg.m_menu, ID_TOOLS_ENGINEERING_SETTINGS), 0);
    }));
}

TEST_F(MainWindowTest, EngineeringSettingsShowAndSaveTheEncoderMode)
{
    const DWORD two = 2, one = 1;
    // The same number in eight bytes: only a REG_DWORD of 2 may show the box checked.
    const uint64_t twoWide = 2;
    struct Shown {
        const char* name;
        DWORD type;
        const void* data;
        DWORD size;
        bool checked;
    };
    const Shown shown[] = {
        {"mode 2", REG_DWORD, &two, sizeof two, true},
        {"another mode", REG_DWORD, &one, sizeof one, false},
        {"2 as text", REG_SZ, "2", 2, false},
        {"2 as a 64-bit value", REG_QWORD, &twoWide, sizeof twoWide, false},
    };
    ASSERT_TRUE(Run([&](TestMainDlg& dlg) {
        for (const auto& c : shown) {
            SCOPED_TRACE(c.name);
            WriteXimode(c.type, c.data, c.size);
            // The wanted state equals the expected one, so nothing is clicked when the case
            // passes, and Cancel keeps the dialog from saving.
            EXPECT_EQ(RunDialog(dlg, c.checked, IDCANCEL), c.checked);
        }

        // SAVE writes 2 or 0 as a number; Cancel leaves what was stored.
        EXPECT_FALSE(RunDialog(dlg, true, IDOK));
        // The loop left the 64-bit value stored, which is why the box opened unchecked.
        // StoredXimode answers only for a REG_DWORD, so this also proves that the type was
        // replaced.
        EXPECT_EQ(StoredXimode(), 2u);
        EXPECT_TRUE(IsEngineeringModeSet());
        EXPECT_TRUE(RunDialog(dlg, false, IDCANCEL));
        EXPECT_EQ(StoredXimode(), 2u);
        EXPECT_TRUE(RunDialog(dlg, false, IDOK));
        EXPECT_EQ(StoredXimode(), 0u);

        // Without the option key nothing is made.
        RegDeleteTree(HKEY_CURRENT_USER, kOptionsKeyPath);
        EXPECT_FALSE(RunDialog(dlg, true, IDOK));
        HKEY key = nullptr;
        // A save that created the key would make this open succeed.
        EXPECT_NE(RegOpenKeyEx(HKEY_CURRENT_USER, kOptionsKeyPath, 0, KEY_READ, &key), ERROR_SUCCESS);
    }));
}
