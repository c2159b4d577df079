// The "Burn-in" and "Burn-in::Positioning" options pages, each in a property sheet driven through
// the test hook: values round-trip page ↔ controls, each check message keeps the page, the layout
// choice switches the positioning page, and each page leaves a screenshot.

#include "options/OptBurn.h"
#include "options/OptBurnUser.h"

#include "resources/OptBurnIds.h"
#include "resources/OptBurnUserIds.h"
#include "ui/AfxDlgs.h"
#include "ui/UiTest.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {

// Shared by the window tests here. The setter and position tests that open no sheet use plain TEST
// instead.
class OptBurnPagesUi : public testing::Test {
protected:
    void SetUp() override
    {
        // Pumping comes before clearing, so whatever leftover messages from an earlier test record
        // is wiped too and LastBox sees only this test's boxes.
        KobuUiPump();
        KobuClearUiTestRecords();
    }
};

// Asks the sheet for another page, as a click on its tab does: the page shown may refuse.
void ClickTab(CPropertySheet& sheet, int index)
{
    // The result is ignored because a refusal is an expected outcome; callers read GetActiveIndex
    // to learn whether the page changed.
    sheet.SetActivePage(index);
    KobuUiPump();
}

// Runs the sheet with the pages; the action drives it and ends it (OK or Cancel).
INT_PTR RunSheet(std::initializer_list<CPropertyPage*> pages, const std::function<void(CPropertySheet&)>& action)
{
    // Pages belong to the caller and must outlive this call; tests read their members after it
    // returns.
    CPropertySheet sheet("Options");
    for (CPropertyPage* p : pages)
        sheet.AddPage(p);
    // Set inside the hook, so a sheet that never reached the action fails the test instead of
    // passing with no checks run.
    bool ran = false;
    KobuOnNextModal([&](HWND) {
        ran = true;
        action(sheet);
    });
    // DoModal blocks until the sheet closes, so the hook has to be registered before it and the
    // action has to press OK or Cancel.
    const INT_PTR result = sheet.DoModal();
    EXPECT_TRUE(ran);
    return result;
}

void PressOk(CPropertySheet& sheet) { KobuTestClick(::GetDlgItem(sheet.m_hWnd, IDOK)); }

// Returns an empty string when no box was recorded, so comparing it with an expected message fails
// cleanly instead of reading past an empty list.
std::string LastBox()
{
    const auto boxes = KobuRecordedMessageBoxes();
    return boxes.empty() ? std::string() : std::string(boxes.back().text);
}

bool Checked(CWnd& page, UINT id) { return page.IsDlgButtonChecked(static_cast<int>(id)) == BST_CHECKED; }
// The id must exist on the page and the page must already have its window, since the result of
// GetDlgItem is dereferenced unchecked. A page gets its window when it is first shown.
bool Enabled(CWnd& page, UINT id) { return ::IsWindowEnabled(page.GetDlgItem(static_cast<int>(id))->m_hWnd); }

// Builds a table whose entries mostly differ, so a swapped or shifted position shows up in a
// comparison. Entry 0 is 3, entry 21 is 24 and entry 47 is 50; all values stay within the 0 to 99
// that the page accepts.
std::array<uint8_t, 64> SampleTable()
{
    std::array<uint8_t, 64> t{};
    for (size_t i = 0; i < t.size(); ++i)
        t[i] = static_cast<uint8_t>(i % 90 + 3);
    // These eight entries and the last sixteen share the value 7 in place of their running number.
    for (size_t i : {22, 23, 32, 33, 34, 35, 36, 37})
        t[i] = 7;
    for (size_t i = 48; i < 64; ++i)
        t[i] = 7;
    return t;
}

} // namespace

// Needs no window: the setters correct the values before any control exists.
TEST(OptBurnSetters, ClampAsTheStoreAllows)
{
    COptBurn page;
    page.SetBurnMode(5, 1500, 3);
    EXPECT_EQ(page.m_burnMode, 1u);
    EXPECT_EQ(page.m_duration, 999u);
    EXPECT_EQ(page.m_durationUnit, 1u);
    // A duration of 0 passes the setter, although the page itself refuses 0 when the user types
    // it.
    page.SetBurnMode(0, 0, 0);
    EXPECT_EQ(page.m_duration, 0u);
    // The three percentages are cut to their own maximum, 100, 100 and 99. The fourth value is not
    // cut to the nearest: 2 becomes 0, while 1 further down stays 1.
    page.SetTextLevels(101, 250, 100, 2);
    uint32_t b, o, t, r;
    page.GetTextLevels(&b, &o, &t, &r);
    EXPECT_EQ(b, 100u);
    EXPECT_EQ(o, 100u);
    EXPECT_EQ(t, 99u);
    EXPECT_EQ(r, 0u);
    page.SetTextLevels(1, 2, 3, 1);
    page.GetTextLevels(&b, &o, &t, &r);
    EXPECT_EQ(r, 1u);
}

TEST_F(OptBurnPagesUi, BurnPageRoundTripsItsValues)
{
    COptBurn page;
    page.SetBurnMode(1, 12, 1);
    page.SetTextLevels(80, 20, 35, 1);
    // The constant has bits 11 and 16 clear, so adding them gives 0x00F9FFFF. Neither has a check
    // box, which is why the mask read after OK is the bare constant again.
    page.m_itemMask = 0x00F8F7FFu | (1u << 11) | (1u << 16);
    page.m_textLayout = 7;
    page.m_area43 = 1;
    page.m_customTextOn = 1;
    page.m_logoOn = 0;
    EXPECT_EQ(RunSheet({&page}, [&](CPropertySheet& sheet) {
                  EXPECT_EQ(page.m_textLayout, 2);   // an unknown layout is taken as the last fixed one
                  EXPECT_TRUE(Checked(page, IDC_BURN_START_ONLY));
                  EXPECT_TRUE(Enabled(page, IDC_BURN_DURATION));
                  EXPECT_TRUE(Checked(page, IDC_BURN_LAYOUT_FIXED90));
                  EXPECT_TRUE(Enabled(page, IDC_BURN_AREA_4_3));
                  // Custom text is disabled under a fixed layout but keeps its check mark, so the
                  // setting survives until the advanced layout is chosen.
                  EXPECT_FALSE(Enabled(page, IDC_BURN_CUSTOM_TEXT));
                  EXPECT_TRUE(Checked(page, IDC_BURN_CUSTOM_TEXT));
                  EXPECT_FALSE(page.GetDlgItem(IDC_BURN_STAMP_NOTE)->IsWindowVisible());
                  CString text;
                  page.GetDlgItemText(IDC_BURN_DURATION, text);
                  EXPECT_EQ(std::string(text), "12");
                  KobuSaveWindowScreenshot(sheet.m_hWnd, KobuScreenshotPath("OptBurnPage.png"));
                  page.SetDlgItemText(IDC_BURN_BRIGHTNESS, "64");
                  // From here the action changes the controls; the values checked after the sheet
                  // closes combine these edits with the untouched settings.
                  KobuTestClick(page.GetDlgItem(IDC_BURN_ALL_FRAMES)->m_hWnd);
                  EXPECT_FALSE(Enabled(page, IDC_BURN_DURATION));
                  KobuTestClick(page.GetDlgItem(IDC_BURN_LAYOUT_ADVANCED)->m_hWnd);
                  EXPECT_FALSE(Enabled(page, IDC_BURN_AREA_4_3));
                  EXPECT_TRUE(Enabled(page, IDC_BURN_CUSTOM_TEXT));
                  KobuTestClick(page.GetDlgItem(IDC_BURN_LOGO)->m_hWnd);
                  PressOk(sheet);
              }),
              IDOK);
    EXPECT_EQ(page.m_burnMode, 0u);
    // The duration field was disabled by the switch to all frames, yet its 12 is still stored.
    EXPECT_EQ(page.m_duration, 12u);
    EXPECT_EQ(page.m_durationUnit, 1u);
    EXPECT_EQ(page.m_textBrightness, 64u);
    EXPECT_EQ(page.m_outlineBrightness, 20u);
    EXPECT_EQ(page.m_transparency, 35u);
    EXPECT_EQ(page.m_rectangular, 1);
    EXPECT_EQ(page.m_textLayout, 0);
    EXPECT_EQ(page.m_area43, 1);
    EXPECT_EQ(page.m_itemMask, 0x00F8F7FFu);   // bits without a box come back clear
    EXPECT_EQ(page.m_customTextOn, 1);
    EXPECT_EQ(page.m_logoOn, 1);
}

// Only the first page is shown, so the second never has controls to read from. Its odd values must
// come back unchanged on OK, whereas a shown page turns an unknown layout into 2 and drops mask
// bits without a box.
TEST_F(OptBurnPagesUi, PageNeverShownHandsBackItsValues)
{
    COptBurn first;
    COptBurn burn;
    burn.m_itemMask = 0xFFFFFFFFu;
    burn.m_textLayout = 9;
    EXPECT_EQ(RunSheet({&first, &burn}, [&](CPropertySheet& sheet) { PressOk(sheet); }), IDOK);
    EXPECT_EQ(burn.m_itemMask, 0xFFFFFFFFu);
    EXPECT_EQ(burn.m_textLayout, 9);
}

// The name becomes the test's suffix, so it must be unique and made of letters and digits.
struct FileTypeCase {
    const char* name;
    uint32_t fileType;
    bool frameType;
    bool audio;
};

// Adds the parameter through WithParamInterface because the fixture already derives from
// testing::Test; TestWithParam would bring in a second Test base.
class OptBurnFileTypes : public OptBurnPagesUi, public testing::WithParamInterface<FileTypeCase> {};

TEST_P(OptBurnFileTypes, ItemsTheFamilyCannotDrawAreOff)
{
    const FileTypeCase& c = GetParam();
    COptBurn page;
    page.m_fileType = c.fileType;
    // Bit 0 belongs to neither tested item and must survive for each family, which shows that only
    // the unavailable items are removed.
    page.m_itemMask = (1u << BurnItemFrameType) | (1u << BurnItemAudio) | 1u;
    RunSheet({&page}, [&](CPropertySheet& sheet) {
        EXPECT_EQ(Enabled(page, IDC_BURN_ITEM_FRAME_TYPE), c.frameType);
        EXPECT_EQ(Enabled(page, IDC_BURN_ITEM_AUDIO), c.audio);
        PressOk(sheet);
    });
    // For DvAvi this is bit 0 plus the audio bit, because a disabled item is stored as clear even
    // though it was set on the way in.
    const uint32_t expected = 1u | (c.frameType ? 1u << BurnItemFrameType : 0) | (c.audio ? 1u << BurnItemAudio : 0);
    EXPECT_EQ(page.m_itemMask, expected);
}

// File type 0 leaves both items available; 1 and 9 lose the frame type, 4 and 6 lose audio.
INSTANTIATE_TEST_SUITE_P(Families, OptBurnFileTypes,
                         testing::Values(FileTypeCase{"ToolsOptions", 0, true, true}, FileTypeCase{"DvAvi", 1, false, true},
                                         FileTypeCase{"Hdv", 4, true, false}, FileTypeCase{"Avchd", 6, true, false},
                                         FileTypeCase{"DvMov", 9, false, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(OptBurnPagesUi, TimeStampModeDrawsDateAndTimeOnly)
{
    COptBurn page;
    page.m_timeStampMode = 1;
    // Sixteen items go in set, and after OK only bits 4 and 5 remain, 0x10 + 0x20 = 0x30.
    page.m_itemMask = 0xFFFFu;
    RunSheet({&page}, [&](CPropertySheet& sheet) {
        EXPECT_TRUE(page.GetDlgItem(IDC_BURN_STAMP_NOTE)->IsWindowVisible());
        EXPECT_FALSE(Enabled(page, IDC_BURN_ITEM_REC_TIME));
        EXPECT_TRUE(Checked(page, IDC_BURN_ITEM_REC_DATE));
        EXPECT_FALSE(Checked(page, IDC_BURN_ITEM_TIMECODE));
        KobuSaveWindowScreenshot(sheet.m_hWnd, KobuScreenshotPath("OptBurnPageTimeStamp.png"));
        PressOk(sheet);
    });
    EXPECT_EQ(page.m_itemMask, 0x30u);
}

struct BadField {
    const char* name;
    UINT edit;
    const char* text;
    const char* message;
};

class OptBurnChecks : public OptBurnPagesUi, public testing::WithParamInterface<BadField> {};

TEST_P(OptBurnChecks, BadFieldKeepsThePage)
{
    const BadField& c = GetParam();
    COptBurn page;
    page.SetBurnMode(1, 5, 0);   // a disabled duration is checked too, but cannot take the focus
    // The second page exists to give the sheet a tab to switch to; the switch is what triggers the
    // check.
    COptBurnUser other;
    std::array<uint8_t, 64> table{};
    other.SetPositions(table, 0, 0);
    RunSheet({&page, &other}, [&](CPropertySheet& sheet) {
        page.SetDlgItemText(static_cast<int>(c.edit), c.text);
        // The answer must be queued before the tab click, because the message box opens and waits
        // inside that call.
        KobuQueueMessageBoxAnswer(IDOK);
        ClickTab(sheet, 1);
        EXPECT_EQ(sheet.GetActiveIndex(), 0);
        EXPECT_EQ(LastBox(), c.message);
        EXPECT_EQ(::GetFocus(), page.GetDlgItem(static_cast<int>(c.edit))->m_hWnd);
        // The bad text is still in the field, so the sheet is ended with Cancel, not OK.
        KobuTestClick(::GetDlgItem(sheet.m_hWnd, IDCANCEL));
    });
}

// An empty field is refused and not read as 0: brightness allows 0, yet empty text brings up the
// range message.
INSTANTIATE_TEST_SUITE_P(
    Fields, OptBurnChecks,
    testing::Values(BadField{"DurationZero", IDC_BURN_DURATION, "0", "Duration must be in the range 1 to 999"},
                    BadField{"BrightnessEmpty", IDC_BURN_BRIGHTNESS, "", "Text Brightness must be a percentage in the range 0 to 100"},
                    BadField{"OutlineTooHigh", IDC_BURN_OUTLINE, "101",
                             "Text Outline Brightness must be a percentage in the range 0 to 100"},
                    BadField{"TransparencyEmpty", IDC_BURN_TRANSPARENCY, "",
                             "Text Transparency must be a percentage in the range 0 to 99"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(OptBurnUserPositions, UnusedPairsAndWordsRoundTrip)
{
    COptBurnUser page;
    const auto table = SampleTable();
    page.SetPositions(table, 0x055A, 0x054B);
    // Starts as a copy of the table, so entries that GetPositions does not write still compare
    // equal.
    std::array<uint8_t, 64> back = table;
    uint32_t custom = 0, logo = 0;
    page.GetPositions(back, &custom, &logo);
    EXPECT_EQ(back, table);
    EXPECT_EQ(custom, 0x055Au);
    EXPECT_EQ(logo, 0x054Bu);
}

TEST_F(OptBurnPagesUi, PositionsRoundTripThroughTheControls)
{
    COptBurn burn;
    COptBurnUser page;
    // Links the two pages, so that the layout chosen on the first can enable or disable the
    // second's controls.
    burn.m_positionPage = &page;
    const auto table = SampleTable();
    page.SetPositions(table, 0x055A, 0x054B);
    // Not a known orientation; it reads back as 0 after OK.
    page.m_orientation = 7;
    page.m_fileType = 1;
    RunSheet({&burn, &page}, [&](CPropertySheet& sheet) {
        // The positioning page has no controls until it is first shown, so the tab click must come
        // before any of them is read.
        ClickTab(sheet, 1);
        ASSERT_EQ(sheet.GetActiveIndex(), 1);
        CString text;
        page.GetDlgItemText(1150, text);
        // The word holds X in its high byte and Y in its low byte: 0x055A is 5 and 0x5A, which is
        // 90.
        EXPECT_EQ(std::string(text), "5");
        page.GetDlgItemText(1152, text);
        EXPECT_EQ(std::string(text), "90");
        EXPECT_FALSE(Enabled(page, 1072));   // frame type, DV AVI
        EXPECT_TRUE(Enabled(page, 1122));    // audio
        EXPECT_TRUE(Enabled(page, IDC_BURNPOS_ORIENTATION));
        KobuSaveWindowScreenshot(sheet.m_hWnd, KobuScreenshotPath("OptBurnPositioningPage.png"));
        page.SetDlgItemText(1150, "12");
        page.SetDlgItemText(1152, "34");
        page.SetDlgItemText(1066, "44");   // timecode X
        PressOk(sheet);
    });
    std::array<uint8_t, 64> back = table;
    uint32_t custom = 0, logo = 0;
    page.GetPositions(back, &custom, &logo);
    // 12 is 0x0C and 34 is 0x22, packed as 0x0C22. The logo word was not edited and keeps its
    // value.
    EXPECT_EQ(custom, 0x0C22u);
    EXPECT_EQ(logo, 0x054Bu);
    EXPECT_EQ(back[0], 44);
    // Undoing the one edited entry lets the whole-table comparison prove that no other entry
    // moved.
    back[0] = table[0];
    EXPECT_EQ(back, table);
    EXPECT_EQ(page.m_orientation, 0);
}

TEST_F(OptBurnPagesUi, FixedLayoutSwitchesPositioningOff)
{
    COptBurn burn;
    COptBurnUser page;
    burn.m_positionPage = &page;
    // Layout 0 is the advanced one, the layout under which positions can be edited.
    burn.m_textLayout = 0;
    page.m_timeStampMode = 1;
    page.SetPositions(SampleTable(), 0, 0);
    RunSheet({&burn, &page}, [&](CPropertySheet& sheet) {
        ClickTab(sheet, 1);
        EXPECT_TRUE(Enabled(page, 1074));    // rec time
        EXPECT_FALSE(Enabled(page, 1066));   // timecode
        EXPECT_TRUE(Enabled(page, 1154));    // logo
        // Going back hides the positioning page but keeps its window, so its controls can still be
        // queried below.
        ClickTab(sheet, 0);
        KobuTestClick(burn.GetDlgItem(IDC_BURN_LAYOUT_FIXED80)->m_hWnd);
        // The change reaches the hidden page at once through m_positionPage, without it being
        // shown again.
        EXPECT_FALSE(Enabled(page, 1074));
        EXPECT_FALSE(Enabled(page, IDC_BURNPOS_ORIENTATION));
        PressOk(sheet);
    });
    EXPECT_EQ(burn.m_textLayout, 1);
}

TEST_F(OptBurnPagesUi, EmptyPositionKeepsThePage)
{
    COptBurnUser page;
    page.SetPositions(SampleTable(), 0, 0);
    // No burn page is linked to this one, so the test switches the advanced layout on itself.
    page.SetAdvancedLayout(true);
    COptBurn other;
    RunSheet({&page, &other}, [&](CPropertySheet& sheet) {
        page.SetDlgItemText(1148, "");   // track Y
        KobuQueueMessageBoxAnswer(IDOK);
        ClickTab(sheet, 1);
        EXPECT_EQ(sheet.GetActiveIndex(), 0);
        EXPECT_EQ(LastBox(), "Text positions must be a percentage in the range 0 to 99");
        EXPECT_EQ(::GetFocus(), page.GetDlgItem(1148)->m_hWnd);
        KobuTestClick(::GetDlgItem(sheet.m_hWnd, IDCANCEL));
    });
}
