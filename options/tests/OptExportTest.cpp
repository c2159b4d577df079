// The options pages "Export Metadata" and "Export Subtitles": each value shows its button and comes
// back, out-of-range values show the last choice the page reads back as.

#include "options/OptExport.h"
#include "options/OptSubtitle.h"

#include "PageTestSupport.h"
#include "resources/OptExportIds.h"
#include "resources/OptSubtitleIds.h"
#include "ui/UiTest.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {

// Drives the two export pages through a dialog: a test sets a page's member, looks at the buttons
// inside the RunPage callback, and compares the member once RunPage has returned. The table tests
// feed in stored values, including ones without a button, while the click tests start from the
// defaults and change them. The last test stays outside the fixture because it calls OnApply on
// pages that have no window.
class OptExportUi : public testing::Test {
protected:
    void SetUp() override
    {
        KobuClearUiTestRecords();
        KobuUiPump();
    }
};

} // namespace

TEST_F(OptExportUi, ExportModeAndHeaderRoundTrip)
{
    struct Case {
        const char* name;
        int mode;
        BYTE header;
        int button, back;
    };
    // Mode 7 has no button: the scene button is checked instead and the mode reads back as 2, so
    // showing the page replaces an unknown stored mode.
    const Case cases[] = {
        {"all frames", 0, FALSE, IDC_EXPORT_ALL_FRAMES, 0},
        {"at any change", 1, TRUE, IDC_EXPORT_AT_CHANGE, 1},
        {"at scene change", 2, FALSE, IDC_EXPORT_AT_SCENE, 2},
        {"unknown mode", 7, TRUE, IDC_EXPORT_AT_SCENE, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        COptExport page;
        page.m_exportMode = c.mode;
        page.m_exportHeader = c.header;
        RunPage(page, [&](HWND dlg, HWND) {
            for (int id : {IDC_EXPORT_ALL_FRAMES, IDC_EXPORT_AT_CHANGE, IDC_EXPORT_AT_SCENE})
                EXPECT_EQ(Checked(dlg, id), id == c.button) << id;
            EXPECT_EQ(Checked(dlg, IDC_EXPORT_HEADER), c.header != 0);
        });
        EXPECT_EQ(page.m_exportMode, c.back);
        EXPECT_EQ(page.m_exportHeader, c.header);
    }
}

TEST_F(OptExportUi, ExportChoicesMadeOnThePageComeBack)
{
    COptExport page;
    EXPECT_EQ(page.m_exportMode, 0);
    EXPECT_FALSE(page.m_exportHeader);
    RunPage(page, [&](HWND dlg, HWND sheet) {
        // The page starts with mode 0 and the header off, so one click on the header box switches
        // it on.
        KobuTestClick(GetDlgItem(dlg, IDC_EXPORT_AT_CHANGE));
        KobuTestClick(GetDlgItem(dlg, IDC_EXPORT_HEADER));
        EXPECT_TRUE(KobuSaveWindowScreenshot(sheet, KobuScreenshotPath("options-export-metadata.png")));
    });
    EXPECT_EQ(page.m_exportMode, 1);
    EXPECT_TRUE(page.m_exportHeader);
}

TEST_F(OptExportUi, SubtitleFormatRoundTrips)
{
    struct Case {
        const char* name;
        int format, button, back;
    };
    // Format 9 falls back to time then date and reads back as 4, although the highest format with
    // a button is 5.
    const Case cases[] = {
        {"all metadata", 0, IDC_SUBTITLE_ALL_METADATA, 0},
        {"date above time", 1, IDC_SUBTITLE_DATE_ABOVE_TIME, 1},
        {"time above date", 2, IDC_SUBTITLE_TIME_ABOVE_DATE, 2},
        {"date then time", 3, IDC_SUBTITLE_DATE_THEN_TIME, 3},
        {"time then date", 4, IDC_SUBTITLE_TIME_THEN_DATE, 4},
        {"with geotagging", 5, IDC_SUBTITLE_WITH_GEOTAGGING, 5},
        {"unknown", 9, IDC_SUBTITLE_TIME_THEN_DATE, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        COptSubtitle page;
        page.m_subtitleFormat = c.format;
        RunPage(page, [&](HWND dlg, HWND) {
            // Walks the ids by number, so the subtitle button ids must stay consecutive, with the
            // all-metadata id first and the geotagging id last.
            for (int id = IDC_SUBTITLE_ALL_METADATA; id <= IDC_SUBTITLE_WITH_GEOTAGGING; ++id)
                EXPECT_EQ(Checked(dlg, id), id == c.button) << id;
        });
        EXPECT_EQ(page.m_subtitleFormat, c.back);
    }
}

TEST_F(OptExportUi, SubtitleChoiceMadeOnThePageComesBack)
{
    COptSubtitle page;
    EXPECT_EQ(page.m_subtitleFormat, 0);
    RunPage(page, [&](HWND dlg, HWND sheet) {
        KobuTestClick(GetDlgItem(dlg, IDC_SUBTITLE_WITH_GEOTAGGING));
        EXPECT_TRUE(KobuSaveWindowScreenshot(sheet, KobuScreenshotPath("options-export-subtitles.png")));
    });
    EXPECT_EQ(page.m_subtitleFormat, 5);
}

TEST(OptExport, PagesNeverShownKeepTheirValues)
{
    COptExport exportPage;
    exportPage.m_exportMode = 7;
    // Without a window there are no buttons to read, so OnApply must leave 7 alone; on a shown
    // page it would come back as 2.
    exportPage.OnApply();
    EXPECT_EQ(exportPage.m_exportMode, 7);
    COptSubtitle subtitlePage;
    subtitlePage.m_subtitleFormat = 9;
    subtitlePage.OnApply();
    EXPECT_EQ(subtitlePage.m_subtitleFormat, 9);
}
