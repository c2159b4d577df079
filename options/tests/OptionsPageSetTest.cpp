// The page sets of the options sheet's openers, and the sheet made from one.

#include "options/OptExport.h"
#include "options/OptGeneral.h"
#include "options/OptSceneDetect.h"
#include "options/OptionsPageSet.h"
#include "options/tests/TreeOutline.h"

#include "ui/UiTest.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using P = OptionsPage;

// Checks which pages, caption and start page an opener of the options sheet gets, and then the
// sheet built from such a set. PageSetFor turns an opener and a context into a plain description;
// COptionsPages makes the pages from it, and Prepare hands them to a COptionsSheet before DoModal.
// Values are put into the pages before the sheet runs and read from them afterwards, so the pages
// object has to outlive the sheet's run. The first test compares descriptions without any window,
// while the other two open the sheet and look at its page tree.
TEST(OptionsPageSets, EachOpenerGetsItsPagesCaptionAndStartPage)
{
    struct Case {
        const char* name;
        OptionsOpener opener;
        // Filled by position with three flags; an empty brace leaves them at their defaults, for
        // openers whose row does not depend on them.
        OptionsPageSetContext context;
        const char* caption;
        std::vector<OptionsPage> pages;
        // Empty for the sets of a single page, where there is nothing to choose between. The same
        // rows expect a pane of zero width, since a tree with one entry would be of no use.
        std::optional<OptionsPage> start;
        bool zeroPane;
    };
    // The lists are compared in order as well as in content. This one has the scenes page and no
    // output page, and the next one the reverse; a batch holding an MP4 file needs both.
    const std::vector<OptionsPage> burnDv = {P::SceneDetect, P::Burn, P::BurnUser, P::BurnAppearance};
    const std::vector<OptionsPage> burnOther = {P::Burn, P::BurnUser, P::BurnAppearance, P::BurnOutput};
    const Case cases[] = {
        {"burn-in of a DV file to a new file", OptionsOpener::MainBurnInNewFile, {false, true, false},
         "Confirm Settings for Burn-in", burnDv, P::Burn, false},
        {"time stamp of an HDV file to a new file", OptionsOpener::MainBurnInNewFile, {true, false, false},
         "Confirm Settings for Time Stamping", burnOther, P::Burn, false},
        {"burn-in into the input file", OptionsOpener::MainBurnInInPlace, {false, false, false}, "Confirm Settings for Burn-in",
         burnDv, P::Burn, false},
        {"split", OptionsOpener::MainSplit, {}, "Confirm Settings for DV AVI File Splitting", {P::Split}, std::nullopt, true},
        {"modify DV metadata", OptionsOpener::MainModifyDv, {}, "Confirm Settings for Modifying DV Metadata", {P::MetaEdit},
         std::nullopt, true},
        {"capture", OptionsOpener::CaptureOptions, {}, "Capture Options", {P::Capture, P::Split}, P::Capture, false},
        {"batch burn-in of DV files only", OptionsOpener::BatchBurnIn, {true, false, false},
         "Confirm Settings for Burning-in the Time Stamp", burnDv, P::Burn, false},
        {"batch burn-in with an MP4 file", OptionsOpener::BatchBurnIn, {false, false, true},
         "Confirm Settings for Burning-in Metadata",
         {P::SceneDetect, P::Burn, P::BurnUser, P::BurnAppearance, P::BurnOutput}, P::Burn, false},
        {"batch export", OptionsOpener::BatchExportMetadata, {}, "Confirm Settings for Exporting Metadata",
         {P::SceneDetect, P::Export}, P::Export, false},
        {"batch subtitles", OptionsOpener::BatchExportSubtitles, {}, "Confirm Settings for Subtitle Export", {P::Subtitle},
         std::nullopt, true},
        {"batch split", OptionsOpener::BatchSplit, {}, "Confirm Settings for DV AVI File Splitting", {P::Split}, std::nullopt, true},
        {"batch modify", OptionsOpener::BatchModifyDv, {}, "Confirm Settings for Modifying DV Metadata", {P::MetaEdit},
         std::nullopt, true},
    };
    // The checks do not stop the loop, and the row's name is added to each, so one run reports all
    // the rows that differ.
    for (const Case& c : cases) {
        const OptionsPageSet set = PageSetFor(c.opener, c.context);
        EXPECT_STREQ(set.caption, c.caption) << c.name;
        EXPECT_EQ(set.pages, c.pages) << c.name;
        EXPECT_EQ(set.start, c.start) << c.name;
        EXPECT_EQ(set.zeroPaneWidth, c.zeroPane) << c.name;
    }
    // Called without a context: the full sheet depends on the opener alone.
    const OptionsPageSet all = PageSetFor(OptionsOpener::MainOptions);
    EXPECT_STREQ(all.caption, "Options");
    ASSERT_EQ(all.pages.size(), 17u);
    // Ties the enum to the page order: the value 0 is the first page and 16 the last. Inserting or
    // moving an enumerator without moving its page breaks this.
    for (int i = 0; i < 17; ++i)
        EXPECT_EQ(all.pages[static_cast<size_t>(i)], static_cast<OptionsPage>(i));
    EXPECT_EQ(all.start, P::General);
}

TEST(OptionsPageSetUi, ExportSheetOpensOnItsPageWithoutApplyAndHandsBackUnshownValues)
{
    KobuClearUiTestRecords();
    const OptionsPageSet set = PageSetFor(OptionsOpener::BatchExportMetadata);
    COptionsPages pages(set);
    COptionsSheet sheet(set.caption);
    ASSERT_NE(pages.Get<COptSceneDetect>(P::SceneDetect), nullptr);
    ASSERT_NE(pages.Get<COptExport>(P::Export), nullptr);
    // A page outside the set is not made, and asking for it gives null, so callers must check
    // before using the result.
    EXPECT_EQ(pages.Page(P::General), nullptr);
    // 0x15 is 16 + 4 + 1, and the scenes page drops bit 4 when it is shown and confirmed. The
    // value can come back whole only if that page stays unopened.
    pages.Get<COptSceneDetect>(P::SceneDetect)->m_sceneMask = 0x15;
    // Has to come before DoModal, because it gives the sheet its pages and the one to start on.
    pages.Prepare(sheet);
    // Set near the end of the callback. An ASSERT that fails in there leaves the callback alone,
    // so this flag tells the test that the checks ran through.
    bool checked = false;
    KobuOnNextModal([&](HWND hwnd) {
        EXPECT_EQ(sheet.GetActivePage(), pages.Page(P::Export));
        ASSERT_NE(sheet.PageTree(), nullptr);
        EXPECT_EQ(std::string(sheet.PageTree()->GetItemText(sheet.PageTree()->GetSelectedItem()).GetString()),
                  "Export Metadata");
        HWND apply = ::GetDlgItem(hwnd, ID_APPLY_NOW);
        // A missing Apply button and a hidden one are both accepted.
        EXPECT_TRUE(!apply || !::IsWindowVisible(apply));
        // The window of a page is made when the page is first shown, so a null handle means that
        // the scenes page was never opened.
        EXPECT_EQ(pages.Page(P::SceneDetect)->m_hWnd, nullptr);
        KobuSaveWindowScreenshot(hwnd, KobuScreenshotPath("options-sheet-export.png"));
        checked = true;
        sheet.PressButton(PSBTN_OK);
    });
    EXPECT_EQ(sheet.DoModal(), IDOK);
    EXPECT_TRUE(checked);
    EXPECT_EQ(pages.Get<COptSceneDetect>(P::SceneDetect)->m_sceneMask, 0x15u);
}

// Tools > Options: "Burn-in" and "Add-ons" hold their sub-pages; every other page is a root.
TEST(OptionsPageSetUi, EveryPageOfToolsOptionsHasItsPlaceInTheTree)
{
    KobuClearUiTestRecords();
    const OptionsPageSet set = PageSetFor(OptionsOpener::MainOptions);
    COptionsPages pages(set);
    COptionsSheet sheet(set.caption);
    pages.Prepare(sheet);
    KobuOnNextModal([&](HWND) {
        CTreeCtrl* tree = sheet.PageTree();
        ASSERT_NE(tree, nullptr);
        // Two leading spaces stand for one level of depth. The list has 17 entries, one for each
        // page of the full set, and runs in the same order as the tree.
        EXPECT_EQ(Outline(tree, tree->GetRootItem()),
                  (std::vector<std::string>{"General", "Metadata Sources", "Video Decoders", "Audio Decoders", "Rendering",
                                            "Scenes", "Burn-in", "  Positioning", "  Appearance", "  Output", "Capture",
                                            "Splitter", "Modify Metadata", "Export Metadata", "Export Subtitles", "Add-ons",
                                            "  Display Map"}));
        EXPECT_EQ(TreeItemText(tree, tree->GetSelectedItem()), "General");
        // Cancel suffices here, since the test reads the tree and changes no values.
        sheet.PressButton(PSBTN_CANCEL);
    });
    EXPECT_EQ(sheet.DoModal(), IDCANCEL);
}
