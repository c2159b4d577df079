#pragma once
// Runs options pages in a property sheet through the test hook, for the page tests.

#include "ui/AfxDlgs.h"
#include "ui/UiTest.h"

#include <QImage>
#include <QWidget>

#include <gtest/gtest.h>

#include <functional>
#include <initializer_list>
#include <string>

namespace pagetest {

// The action drives the sheet and ends it (OK or Cancel).
inline INT_PTR RunSheet(std::initializer_list<CPropertyPage*> pages, const std::function<void(CPropertySheet&)>& action)
{
    CPropertySheet sheet("Options");
    sheet.m_psh.dwFlags |= PSH_NOAPPLYNOW;
    for (CPropertyPage* p : pages)
        sheet.AddPage(p);
    bool ran = false;
    KobuOnNextModal([&](HWND) {
        ran = true;
        action(sheet);
    });
    const INT_PTR result = sheet.DoModal();
    EXPECT_TRUE(ran);
    return result;
}

inline void PressOk(CPropertySheet& sheet) { KobuTestClick(::GetDlgItem(sheet.m_hWnd, IDOK)); }
inline void PressCancel(CPropertySheet& sheet) { KobuTestClick(::GetDlgItem(sheet.m_hWnd, IDCANCEL)); }

inline std::string LastBox()
{
    const auto boxes = KobuRecordedMessageBoxes();
    return boxes.empty() ? std::string() : std::string(boxes.back().text);
}

inline bool Checked(CWnd& page, UINT id) { return page.IsDlgButtonChecked(static_cast<int>(id)) == BST_CHECKED; }
inline bool Enabled(CWnd& page, UINT id) { return ::IsWindowEnabled(page.GetDlgItem(static_cast<int>(id))->m_hWnd); }
inline std::string Text(CWnd& page, UINT id)
{
    CString s;
    page.GetDlgItemText(static_cast<int>(id), s);
    return std::string(s);
}
inline void Click(CWnd& page, UINT id) { KobuTestClick(page.GetDlgItem(static_cast<int>(id))->m_hWnd); }

// OK pressed while the page should refuse: the message shown, with the page still the active one.
inline std::string RefusalOnOk(CPropertySheet& sheet, CPropertyPage& page)
{
    KobuClearRecordedMessageBoxes();
    KobuQueueMessageBoxAnswer(IDOK);
    PressOk(sheet);
    EXPECT_TRUE(::IsWindow(page.m_hWnd));
    EXPECT_EQ(sheet.GetActivePage(), &page);
    return LastBox();
}

inline bool FocusIn(CWnd& page, UINT id) { return ::GetFocus() == page.GetDlgItem(static_cast<int>(id))->m_hWnd; }

// Pixels of the control, as it paints now, that are plainly red.
inline int RedPixels(CWnd& page, UINT id)
{
    QWidget* w = KobuWidgetOf(page.GetDlgItem(static_cast<int>(id))->m_hWnd);
    if (!w)
        return -1;
    const QImage picture = w->grab().toImage();
    int n = 0;
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x) {
            const QColor c = picture.pixelColor(x, y);
            n += c.red() > 200 && c.green() < 90 && c.blue() < 90;
        }
    return n;
}

inline void Screenshot(CPropertySheet& sheet, const std::string& name)
{
    EXPECT_TRUE(KobuSaveWindowScreenshot(sheet.m_hWnd, KobuScreenshotPath(name)));
}

} // namespace pagetest
