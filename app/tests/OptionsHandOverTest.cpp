/*
 * Checks that an options record survives the trip through the options pages: PageSetFor picks the
 * pages for an opener, HandOptionsToPages fills them, and TakeOptionsFromPages writes their values
 * into a record. OptionValueDifferences then compares two records, and an empty list means they
 * match. Most tests never show the pages, so values pass only through the pages' own copies; the
 * last one opens the real sheet, visits its pages and presses OK. Both fixtures share the global
 * WindowsVersion, which decides whether the video resizer is offered.
 */
#include "app/OptionsHandOver.h"

#include "OptionValueLines.h"
#include "core/base/ProcessHelpers.h"
#include "options/OptBurnAppearance.h"
#include "options/OptGeneral.h"
#include "options/OptionsPageSet.h"
#include "resources/OptBurnAppearanceIds.h"
#include "ui/UiTest.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

// The tests that compare whole records pass all three bits. Those with an empty context check no
// renderer value that a page handed back.
constexpr int32_t kAllRenderers = kRendererBitEvr | kRendererBitVmr9 | kRendererBitVmr7;

// A value for every field a page holds, none of them a default, each one its control can show.
COptionValues Stored()
{
    return EveryOptionChanged();
}

class OptionsHandOver : public testing::Test {
protected:
    // The video resizer is offered from version 6 on, as the platform reports it.
    void SetUp() override { QueryWindowsVersion(); }
    // One test empties WindowsVersion, so it is queried again here to keep that from reaching
    // later tests in the same program.
    void TearDown() override { QueryWindowsVersion(); }
};

TEST_F(OptionsHandOver, PagesNeverShownHandBackWhatTheyWereGiven)
{
    const COptionValues stored = Stored();
    COptionsPages pages(PageSetFor(OptionsOpener::MainOptions));
    HandOptionsToPages(stored, OptionsHandOverContext{kAllRenderers, "/video/clip.mts"}, pages);
    // Starts from defaults, while the stored record holds none, so a field that no page hands back
    // shows up as a difference.
    COptionValues back;
    TakeOptionsFromPages(pages, back);
    EXPECT_EQ(OptionValueDifferences(back, stored), std::vector<std::string>{});
}

// Rules the hand-over applies to the page's copy; the record itself changes only by what comes back.
TEST_F(OptionsHandOver, ValuesOutOfRangeComeBackInRange)
{
    // Both functions edit a fresh Stored() record: set puts in the value to hand over, expect the
    // value that must come back.
    struct Case {
        const char* name;
        std::function<void(COptionValues&)> set;
        std::function<void(COptionValues&)> expect;
    };
    // Out of range does not always mean cut to the nearest limit: BurnOM 2 becomes 0, BurnDU -1
    // becomes 1 and TimeFormat 0 becomes 1. Sizes round down, never up: 722 is 180 * 4 + 2 and
    // gives 720, 579 gives 576. The WMV width stays 722, because that rounding does not apply to
    // it.
    const Case cases[] = {
        {"burn-in mode above 1", [](auto& o) { o.BurnMode = 5; }, [](auto& o) { o.BurnMode = 1; }},
        {"duration above 999", [](auto& o) { o.BurnD = 1500; }, [](auto& o) { o.BurnD = 999; }},
        {"negative duration unit", [](auto& o) { o.BurnDU = -1; }, [](auto& o) { o.BurnDU = 1; }},
        {"text brightness above 100", [](auto& o) { o.BurnTB = 150; }, [](auto& o) { o.BurnTB = 100; }},
        {"outline brightness above 100", [](auto& o) { o.BurnOB = 101; }, [](auto& o) { o.BurnOB = 100; }},
        {"transparency above 99", [](auto& o) { o.BurnTR = 100; }, [](auto& o) { o.BurnTR = 99; }},
        {"rectangular other than 1", [](auto& o) { o.BurnOM = 2; }, [](auto& o) { o.BurnOM = 0; }},
        {"font style beyond bold and italic", [](auto& o) { o.BurnUFP = 7; }, [](auto& o) { o.BurnUFP = 3; }},
        {"logo transparency above 99", [](auto& o) { o.BurnLogoTR = 120; }, [](auto& o) { o.BurnLogoTR = 99; }},
        {"AVI width down to a multiple of 4", [](auto& o) { o.BurnAviResizeW = 722; },
         [](auto& o) { o.BurnAviResizeW = 720; }},
        {"MPG height down to a multiple of 4", [](auto& o) { o.BurnMpgResizeH = 579; },
         [](auto& o) { o.BurnMpgResizeH = 576; }},
        {"MP4 Cineform height down to a multiple of 4", [](auto& o) { o.BurnMp4CfhdResizeH = 543; },
         [](auto& o) { o.BurnMp4CfhdResizeH = 540; }},
        {"WMV size as it is", [](auto& o) { o.BurnWmvResizeW = 722; }, [](auto& o) { o.BurnWmvResizeW = 722; }},
        {"Cineform quality 0", [](auto& o) { o.BurnMp4CfhdQual = 0; }, [](auto& o) { o.BurnMp4CfhdQual = 1; }},
        {"Cineform quality above 5", [](auto& o) { o.BurnAviCfhdQual = 9; }, [](auto& o) { o.BurnAviCfhdQual = 5; }},
        {"geotagging any non-zero", [](auto& o) { o.DMode = 7; }, [](auto& o) { o.DMode = 1; }},
        {"twelve-hour clock", [](auto& o) { o.TimeFormat = 2; }, [](auto& o) { o.TimeFormat = 2; }},
        {"any other clock is 24-hour", [](auto& o) { o.TimeFormat = 0; }, [](auto& o) { o.TimeFormat = 1; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        COptionValues stored = Stored();
        c.set(stored);
        // Kept to show that handing over leaves the record alone; the corrected value may arrive
        // only with TakeOptionsFromPages.
        const COptionValues given = stored;
        COptionsPages pages(PageSetFor(OptionsOpener::MainOptions));
        HandOptionsToPages(stored, {kAllRenderers}, pages);
        EXPECT_EQ(OptionValueDifferences(stored, given), std::vector<std::string>{});
        TakeOptionsFromPages(pages, stored);
        // Built from a fresh Stored(), so a rule that also changed some other field would fail the
        // case.
        COptionValues want = Stored();
        c.expect(want);
        EXPECT_EQ(OptionValueDifferences(stored, want), std::vector<std::string>{});
    }
}

TEST_F(OptionsHandOver, OkKeepsTheDvDecoderResolution)
{
    for (const auto& [opener, want] : {std::pair{OptionsOpener::MainOptions, 1}, std::pair{OptionsOpener::MainSplit, 1}}) {
        COptionValues o = Stored();
        o.DvDecoderRes = 1;
        COptionsPages pages(PageSetFor(opener));
        HandOptionsToPages(o, {}, pages);
        TakeOptionsFromPages(pages, o);
        EXPECT_EQ(o.DvDecoderRes, want);
    }
}

TEST_F(OptionsHandOver, ResizesComeBackOffWithoutTheVideoResizer)
{
    // Cleared after SetUp has queried it and before the pages are built and filled, so that both
    // steps see no version.
    WindowsVersion = {};
    COptionValues o = Stored();
    COptionsPages pages(PageSetFor(OptionsOpener::MainOptions));
    HandOptionsToPages(o, {kAllRenderers}, pages);
    TakeOptionsFromPages(pages, o);
    EXPECT_FALSE(o.BurnAviResize);
    EXPECT_FALSE(o.BurnMpgResize);
    EXPECT_TRUE(o.BurnMp4H264Resize);
    // Only the switch goes off; the stored width stays.
    EXPECT_EQ(o.BurnAviResizeW, 1280);
}

TEST_F(OptionsHandOver, PagesOutsideTheSetLeaveTheirValues)
{
    COptionValues o = Stored();
    COptionsPages pages(PageSetFor(OptionsOpener::MainSplit));
    HandOptionsToPages(Stored(), {}, pages);
    // The pages were filled from Stored(), and three fields of the receiving record are then set
    // separately. If a page outside the split set wrote its value back, it would replace one of
    // them.
    COptionValues changed = o;
    changed.DateFormat = 1;
    changed.Renderer = 5;
    changed.BurnItem = 0;
    TakeOptionsFromPages(pages, changed);
    EXPECT_EQ(changed.DateFormat, 1);
    EXPECT_EQ(changed.Renderer, 5);
    EXPECT_EQ(changed.BurnItem, 0);
    EXPECT_EQ(changed.SplitSeq, o.SplitSeq);
}

class OptionsHandOverUi : public OptionsHandOver {
protected:
    void SetUp() override
    {
        // The base fixture's version query has to run here too, since this override replaces it.
        OptionsHandOver::SetUp();
        KobuClearUiTestRecords();
        KobuUiPump();
        // A main window closed by an earlier test of this program leaves its quit behind.
        MSG quit;
        // A quit left in the queue would end the sheet's modal loop before the test could visit
        // the pages. The filter takes out quit messages and leaves others queued.
        while (PeekMessage(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) {
        }
    }
};

// Every page shown, its controls filled from the record and read back on OK.
TEST_F(OptionsHandOverUi, EveryValueRoundTripsThroughTheShownPages)
{
    const COptionValues stored = Stored();
    const OptionsPageSet set = PageSetFor(OptionsOpener::MainOptions);
    COptionsPages pages(set);
    COptionsSheet sheet(set.caption);
    pages.Prepare(sheet);
    HandOptionsToPages(stored, OptionsHandOverContext{kAllRenderers, "/video/clip.mts"}, pages);
    // Registered before DoModal, which does not return until the sheet closes. The callback runs
    // inside that call and must end by pressing a button, or the test would hang.
    KobuOnNextModal([&](HWND) {
        for (OptionsPage page : set.pages) {
            // A property page gets its window when it is first activated, so each page is visited
            // to have its controls filled and read back.
            sheet.SetActivePage(pages.Page(page));
            KobuUiPump();
            EXPECT_NE(pages.Page(page)->m_hWnd, nullptr);
            if (page == OptionsPage::General || page == OptionsPage::BurnAppearance)
                KobuSaveWindowScreenshot(sheet.m_hWnd, KobuScreenshotPath(page == OptionsPage::General
                                                                            ? "options-sheet-all-general.png"
                                                                            : "options-sheet-all-burn-in-appearance.png"));
        }
        // The preview of the custom text expands the open file's name.
        CString preview;
        // Needs the page's window, which exists because the loop above has visited the page.
        // "clip" is the open file's name without folder and extension.
        pages.Page(OptionsPage::BurnAppearance)->GetDlgItem(IDC_BAPP_TEXT_PREVIEW)->GetWindowText(preview);
        EXPECT_EQ(std::string(preview.GetString()), "clip - holiday");
        sheet.PressButton(PSBTN_OK);
    });
    ASSERT_EQ(sheet.DoModal(), IDOK);
    EXPECT_TRUE(KobuRecordedMessageBoxes().empty());
    // A position pair that no item owns stays as the record held it.
    COptionValues back;
    // Positions are stored in pairs, so pair 11 sits at indexes 22 and 23. The receiving record
    // gets 55 and 66 there, and both must still be there after the pages have written their
    // values.
    back.BurnUPV[2 * 11] = 55;
    back.BurnUPV[2 * 11 + 1] = 66;
    TakeOptionsFromPages(pages, back);
    COptionValues want = stored;
    want.BurnUPV[2 * 11] = 55;
    want.BurnUPV[2 * 11 + 1] = 66;
    EXPECT_EQ(OptionValueDifferences(back, want), std::vector<std::string>{});
}

} // namespace
