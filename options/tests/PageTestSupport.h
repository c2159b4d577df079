#pragma once
// What the options pages' tests share: running one page alone in a sheet, reading its controls,
// and map tokens of a given length.

#include "ui/AfxDlgs.h"
#include "ui/UiTest.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

inline std::string ItemText(HWND dlg, int id)
{
    char text[1024] = {};
    GetDlgItemText(dlg, id, text, sizeof text);
    return text;
}

inline bool Checked(HWND dlg, int id) { return IsDlgButtonChecked(dlg, id) == BST_CHECKED; }

// Runs the page alone in a sheet; the action gets the page and the sheet windows, then the sheet's
// endButton is pressed.
inline void RunPage(CPropertyPage& page, const std::function<void(HWND page, HWND sheet)>& action, int endButton = IDOK)
{
    CPropertySheet sheet("Options");
    sheet.AddPage(&page);
    KobuOnNextModal([&](HWND hwnd) {
        action(page.m_hWnd, hwnd);
        KobuTestClick(GetDlgItem(hwnd, endButton));
    });
    EXPECT_EQ(sheet.DoModal(), endButton);
}

// A token of n characters with the map service's prefix.
inline std::string MapTestToken(size_t n)
{
    std::string t = "pk.eyJ1Ijoia29idSJ9.";
    while (t.size() < n)
        t += static_cast<char>('a' + t.size() % 26);
    t.resize(n);
    return t;
}
