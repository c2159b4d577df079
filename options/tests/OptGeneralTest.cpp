// The options page "General": its setter's rules, the controls it fills and reads back, the threshold
// check that keeps the page, and the JPEG quality's buddy text.

#include "options/OptGeneral.h"

#include "PageTestSupport.h"
#include "resources/OptGeneralIds.h"
#include "ui/UiTest.h"
#include "win32/MessageBox.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Checks the page at two levels: two tests call SetGeneralOptions without a window, and the
// fixture's tests run the dialog through RunPage. There the setter's values go into the controls,
// the callback inspects or changes them, and the members are compared after RunPage returns.
// Message boxes are read from a recorded list, which SetUp clears so that a test counts its own
// boxes alone.
class OptGeneralUi : public testing::Test {
protected:
    void SetUp() override
    {
        KobuClearUiTestRecords();
        KobuUiPump();
    }
    // The empty threshold test expects this same name as its box caption, so the two strings must
    // change together. Googletest builds a new fixture for each test, so the application object is
    // new each time too.
    CWinApp m_app{"KOBU Pro 7"};
};

} // namespace

TEST(OptGeneral, SetterBringsValuesIntoRange)
{
    struct Case {
        const char* name;
        int date, century, time, drop, jpeg;
        int wantDate, wantCentury, wantDrop, wantJpeg;
        bool want12Hour;
    };
    // A century of 150 wraps to 50 while -5 becomes 0. Date formats 0 and 7 both become 1, drop
    // notations 2 and -1 become 0, and quality is clamped, so -3 gives 0 and 250 gives 100. Of the
    // time values used here, 2 alone gives the 12-hour clock.
    const Case cases[] = {
        {"as given", 3, 45, 2, 1, 85, 3, 45, 1, 85, true},
        {"century wraps", 2, 150, 1, 0, 70, 2, 50, 0, 70, false},
        {"date format unknown", 7, 0, 1, 2, 70, 1, 0, 0, 70, false},
        {"negative threshold and quality", 0, -5, 0, -1, -3, 1, 0, 0, 0, false},
        {"quality too high", 1, 99, 2, 0, 250, 1, 99, 0, 100, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        COptGeneral page;
        EXPECT_EQ(page.m_jpegQuality, 70);
        // Geotagging is passed as 5 to see that the flag is stored as 1, not merely as some
        // nonzero value.
        page.SetGeneralOptions(c.date, c.century, c.time, c.drop, TRUE, FALSE, TRUE, 5, FALSE, c.jpeg);
        EXPECT_EQ(page.m_dateFormat, c.wantDate);
        EXPECT_EQ(page.m_centuryThreshold, c.wantCentury);
        EXPECT_EQ(page.m_dropNotation, c.wantDrop);
        EXPECT_EQ(page.m_jpegQuality, c.wantJpeg);
        EXPECT_EQ(page.m_time12Hour != 0, c.want12Hour);
        EXPECT_EQ(page.m_showGeotagging, 1);
    }
}

TEST(OptGeneral, PageNeverShownKeepsItsValues)
{
    COptGeneral page;
    page.SetGeneralOptions(2, 30, 2, 1, TRUE, TRUE, FALSE, TRUE, TRUE, 40);
    page.OnApply();
    EXPECT_EQ(page.m_dateFormat, 2);
    EXPECT_EQ(page.m_centuryThreshold, 30);
    EXPECT_EQ(page.m_jpegQuality, 40);
}

TEST_F(OptGeneralUi, ValuesRoundTripThroughTheControls)
{
    struct Case {
        const char* name;
        int date, century, time, drop;
        BOOL progress, decimal, imperial, geotag, remember;
        int jpeg;
        int dateButton, dropButton;
    };
    // The rows reach both ends of the threshold (0 and 99) and of the quality (0 and 100), so a
    // control with a narrower range would fail.
    const Case cases[] = {
        {"first choices", 1, 70, 1, 0, FALSE, FALSE, FALSE, FALSE, FALSE, 70, IDC_GEN_DATE_DMY, IDC_GEN_DROP_COLONS},
        {"second choices", 2, 0, 2, 1, TRUE, TRUE, TRUE, TRUE, TRUE, 100, IDC_GEN_DATE_MDY, IDC_GEN_DROP_SEMICOLONS},
        {"iso date", 3, 99, 2, 0, TRUE, FALSE, TRUE, FALSE, TRUE, 0, IDC_GEN_DATE_YMD, IDC_GEN_DROP_COLONS},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        COptGeneral page;
        page.SetGeneralOptions(c.date, c.century, c.time, c.drop, c.progress, c.decimal, c.imperial, c.geotag, c.remember, c.jpeg);
        RunPage(page, [&](HWND dlg, HWND) {
            EXPECT_EQ(IsDlgButtonChecked(dlg, c.dateButton), BST_CHECKED);
            EXPECT_EQ(IsDlgButtonChecked(dlg, c.dropButton), BST_CHECKED);
            EXPECT_EQ(ItemText(dlg, IDC_GEN_CENTURY_EDIT), std::to_string(c.century));
            EXPECT_EQ(IsDlgButtonChecked(dlg, IDC_GEN_TIME_12H) == BST_CHECKED, c.time == 2);
            EXPECT_EQ(IsDlgButtonChecked(dlg, IDC_GEN_FRAME_PROGRESS) == BST_CHECKED, c.progress != 0);
            EXPECT_EQ(IsDlgButtonChecked(dlg, IDC_GEN_GEOTAG_SHOW) == BST_CHECKED, c.geotag != 0);
            EXPECT_EQ(IsDlgButtonChecked(dlg, IDC_GEN_GEOTAG_DECIMAL) == BST_CHECKED, c.decimal != 0);
            EXPECT_EQ(IsDlgButtonChecked(dlg, IDC_GEN_GEOTAG_IMPERIAL) == BST_CHECKED, c.imperial != 0);
            EXPECT_EQ(IsDlgButtonChecked(dlg, IDC_GEN_REMEMBER_WINDOW) == BST_CHECKED, c.remember != 0);
            EXPECT_EQ(SendDlgItemMessage(dlg, IDC_GEN_JPEG_SLIDER, TBM_GETPOS, 0, 0), c.jpeg);
            EXPECT_EQ(ItemText(dlg, IDC_GEN_JPEG_VALUE), std::to_string(c.jpeg));
        });
        EXPECT_EQ(page.m_dateFormat, c.date);
        EXPECT_EQ(page.m_centuryThreshold, c.century);
        EXPECT_EQ(page.m_time12Hour != 0, c.time == 2);
        EXPECT_EQ(page.m_dropNotation, c.drop);
        EXPECT_EQ(page.m_frameProgress != 0, c.progress != 0);
        EXPECT_EQ(page.m_decimalLocations != 0, c.decimal != 0);
        EXPECT_EQ(page.m_imperialDistances != 0, c.imperial != 0);
        EXPECT_EQ(page.m_showGeotagging != 0, c.geotag != 0);
        EXPECT_EQ(page.m_rememberWindow != 0, c.remember != 0);
        EXPECT_EQ(page.m_jpegQuality, c.jpeg);
    }
}

TEST_F(OptGeneralUi, ChangedControlsComeBackAndTheScreenshotIsWritten)
{
    COptGeneral page;
    page.SetGeneralOptions(1, 70, 1, 0, FALSE, FALSE, FALSE, TRUE, FALSE, 70);
    RunPage(page, [&](HWND dlg, HWND hwnd) {
        EXPECT_TRUE(KobuSaveWindowScreenshot(hwnd, KobuScreenshotPath("options-general.png")));
        KobuTestClick(GetDlgItem(dlg, IDC_GEN_DATE_YMD));
        KobuTestClick(GetDlgItem(dlg, IDC_GEN_DROP_SEMICOLONS));
        KobuTestClick(GetDlgItem(dlg, IDC_GEN_TIME_12H));
        // Geotagging was set to TRUE above, so this click switches it off, whereas the one on the
        // 12-hour box switches it on.
        KobuTestClick(GetDlgItem(dlg, IDC_GEN_GEOTAG_SHOW));
        SetDlgItemText(dlg, IDC_GEN_CENTURY_EDIT, "35");
    });
    EXPECT_EQ(page.m_dateFormat, 3);
    EXPECT_EQ(page.m_dropNotation, 1);
    EXPECT_TRUE(page.m_time12Hour);
    EXPECT_FALSE(page.m_showGeotagging);
    EXPECT_EQ(page.m_centuryThreshold, 35);
    EXPECT_TRUE(KobuRecordedMessageBoxes().empty());
}

TEST_F(OptGeneralUi, EmptyThresholdKeepsThePage)
{
    COptGeneral page;
    page.SetGeneralOptions(1, 70, 1, 0, FALSE, FALSE, FALSE, FALSE, FALSE, 70);
    RunPage(page, [&](HWND dlg, HWND hwnd) {
        SetDlgItemText(dlg, IDC_GEN_CENTURY_EDIT, "");
        // OK is pressed while the callback still runs. The page must refuse: one box is recorded,
        // the sheet's window survives, and the focus goes to the threshold field.
        KobuTestClick(GetDlgItem(hwnd, IDOK));
        const auto boxes = KobuRecordedMessageBoxes();
        EXPECT_EQ(boxes.size(), 1u);
        // A default box is used when none was recorded, so the checks below fail instead of
        // indexing an empty list.
        const KobuMessageBox box = boxes.empty() ? KobuMessageBox{} : boxes[0];
        EXPECT_EQ(box.text, "Threshold year must be in the range 0 to 99");
        EXPECT_EQ(box.caption, "KOBU Pro 7");
        // Compares just the icon and button bits; other style flags may differ without failing the
        // test.
        EXPECT_EQ(box.style & (MB_ICONMASK | MB_TYPEMASK), MB_ICONEXCLAMATION | MB_OK);
        EXPECT_TRUE(IsWindow(hwnd));
        EXPECT_EQ(GetFocus(), GetDlgItem(dlg, IDC_GEN_CENTURY_EDIT));
        // A valid year is put in so that the page can be left after the callback, and 12 is what
        // the member then holds.
        SetDlgItemText(dlg, IDC_GEN_CENTURY_EDIT, "12");
    });
    EXPECT_EQ(page.m_centuryThreshold, 12);
}

TEST_F(OptGeneralUi, DraggingTheSliderUpdatesItsText)
{
    COptGeneral page;
    page.SetGeneralOptions(1, 70, 1, 0, FALSE, FALSE, FALSE, FALSE, FALSE, 70);
    RunPage(page, [&](HWND dlg, HWND) {
        HWND slider = GetDlgItem(dlg, IDC_GEN_JPEG_SLIDER);
        // TBM_SETPOS moves the thumb without notifying the parent, so the test sends WM_HSCROLL
        // itself.
        SendMessage(slider, TBM_SETPOS, TRUE, 42);
        SendMessage(dlg, WM_HSCROLL, MAKEWPARAM(TB_THUMBTRACK, 42), reinterpret_cast<LPARAM>(slider));
        EXPECT_EQ(ItemText(dlg, IDC_GEN_JPEG_VALUE), "42");
        SendMessage(slider, TBM_SETPOS, TRUE, 55);
        // The end of a track carries no position, only 0 in the high word, so the page has to ask
        // the slider to arrive at 55.
        SendMessage(dlg, WM_HSCROLL, MAKEWPARAM(TB_ENDTRACK, 0), reinterpret_cast<LPARAM>(slider));
        EXPECT_EQ(ItemText(dlg, IDC_GEN_JPEG_VALUE), "55");
    });
    EXPECT_EQ(page.m_jpegQuality, 55);
}
