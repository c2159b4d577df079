// The "Scenes" and "Splitter" options pages in a property sheet driven through the test hook.

#include "options/OptSceneDetect.h"
#include "options/OptSplit.h"
#include "options/tests/PageSheetRun.h"

#include "resources/OptSceneDetectIds.h"
#include "resources/OptSplitIds.h"

using namespace pagetest;

namespace {

// Drives the scenes page and the splitter page in a sheet and checks which values survive the trip
// through their controls. A test loads a page, RunSheet shows it and calls back, the callback
// works the controls and presses OK, and the values are read after the sheet has closed. The
// scenes page keeps one bit mask, while the splitter page keeps five numbers that go in through a
// clamping setter and come out through a getter. The setter silently corrects bad values, whereas
// bad text typed by the user is refused with a message.
class OptSplitPagesUi : public testing::Test {
protected:
    void SetUp() override
    {
        KobuUiPump();
        KobuClearUiTestRecords();
    }
};

// Members stand in the order of the getter's arguments, so the braced lists in the tests read as
// format, trigger, frames, seconds, pre-roll. The defaulted comparison lets one EXPECT_EQ cover
// all five.
struct SplitValues {
    int format, trigger, frames, seconds, preRoll;
    bool operator==(const SplitValues&) const = default;
};

SplitValues Values(const COptSplit& page)
{
    SplitValues v{};
    page.GetSplitOptions(&v.format, &v.trigger, &v.frames, &v.seconds, &v.preRoll);
    return v;
}

} // namespace

TEST_F(OptSplitPagesUi, SceneMaskRoundTripsAndDropsBitsWithoutBox)
{
    struct Case {
        const char* name;
        uint32_t mask;
        uint32_t after;
    };
    // The mask is rebuilt from the check boxes, so a bit without a box is lost: 16 | 4 is 20 going
    // in and 16 coming out. The third case sets the 19 lowest bits and gets back what KnownBits()
    // reports.
    const Case cases[] = {
        {"date only", 16, 16},
        {"bit 2 dropped", 16 | 4, 16},
        {"every box", 0x7FFFFu, COptSceneDetect::KnownBits()},
        {"none", 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        COptSceneDetect page;
        page.m_sceneMask = c.mask;
        EXPECT_EQ(RunSheet({&page},
                           [&](CPropertySheet& sheet) {
                               EXPECT_EQ(Checked(page, IDC_SCENE_RECDATE), (c.mask & 16) != 0);
                               EXPECT_EQ(Checked(page, IDC_SCENE_TIMECODE), (c.mask & 1) != 0);
                               PressOk(sheet);
                           }),
                  IDOK);
        EXPECT_EQ(page.m_sceneMask, c.after);
    }
}

TEST_F(OptSplitPagesUi, SceneBoxesChangeTheMask)
{
    COptSceneDetect page;
    // Starts with the date bit on, so the first click below clears it while the other two set
    // theirs. The result is 0x44000 with no trace of 16.
    page.m_sceneMask = 16;
    RunSheet({&page}, [&](CPropertySheet& sheet) {
        Screenshot(sheet, "options-scenes.png");
        Click(page, IDC_SCENE_RECDATE);
        Click(page, IDC_SCENE_DROPPED);
        Click(page, IDC_SCENE_FOCUS);
        PressOk(sheet);
    });
    EXPECT_EQ(page.m_sceneMask, 0x40000u | 0x4000u);
}

TEST_F(OptSplitPagesUi, PageNeverShownKeepsTheMask)
{
    COptSceneDetect scenes;
    COptSplit split;
    // Holds bit 4, which the page drops once it has been shown. Getting 0x7 back therefore proves
    // that a page never opened leaves its mask alone; the splitter page, listed first, is the one
    // on display.
    scenes.m_sceneMask = 0x7;
    split.SetSplitOptions(3, 2, 25, 7, 4);
    RunSheet({&split, &scenes}, [&](CPropertySheet& sheet) { PressOk(sheet); });
    EXPECT_EQ(scenes.m_sceneMask, 0x7u);
    EXPECT_EQ(Values(split), (SplitValues{3, 2, 25, 7, 4}));
}

TEST(OptSplitSetter, ClampsOutOfRangeValues)
{
    COptSplit page;
    // Frames, seconds and pre-roll go to the nearest limit: 0 becomes 1, 5000 becomes 999, 20
    // becomes 10. Format and trigger fall back to 1 instead, so trigger 7 does not become 4.
    page.SetSplitOptions(0, 7, 0, 5000, 20);
    EXPECT_EQ(Values(page), (SplitValues{1, 1, 1, 999, 10}));
    // Negative numbers arrive as huge unsigned ones and must end at the upper limit: -3 turns into
    // 999 and -1 into 10. Values just inside the range, such as 998 and 4, pass unchanged.
    page.SetSplitOptions(4, 4, static_cast<unsigned>(-3), 998, static_cast<unsigned>(-1));
    EXPECT_EQ(Values(page), (SplitValues{4, 4, 999, 998, 10}));
}

TEST_F(OptSplitPagesUi, SplitterShowsClampedValuesAndTakesChanges)
{
    COptSplit page;
    page.SetSplitOptions(0, 7, 0, 5000, 20);
    RunSheet({&page}, [&](CPropertySheet& sheet) {
        EXPECT_TRUE(Checked(page, IDC_SPLIT_NAME_SEQUENCE));
        EXPECT_TRUE(Checked(page, IDC_SPLIT_TRIG_TIMECODE));
        EXPECT_EQ(Text(page, IDC_SPLIT_FRAMES), "1");
        EXPECT_EQ(Text(page, IDC_SPLIT_SECONDS), "999");
        EXPECT_EQ(Text(page, IDC_SPLIT_PREROLL), "10");
        // The clamped trigger is 1, timecode, which counts frames, so the seconds field is
        // disabled until the date/time trigger is chosen.
        EXPECT_TRUE(Enabled(page, IDC_SPLIT_FRAMES));
        EXPECT_FALSE(Enabled(page, IDC_SPLIT_SECONDS));
        Screenshot(sheet, "options-splitter.png");

        Click(page, IDC_SPLIT_TRIG_DATETIME);
        EXPECT_FALSE(Enabled(page, IDC_SPLIT_FRAMES));
        EXPECT_TRUE(Enabled(page, IDC_SPLIT_SECONDS));
        // The label does not follow its edit field: it stays enabled while the field is disabled.
        EXPECT_TRUE(Enabled(page, IDC_SPLIT_FRAMES_LABEL));
        page.SetDlgItemText(IDC_SPLIT_SECONDS, "30");
        // Typed into a field that is now disabled. A valid number is still taken, which is why 12
        // turns up in the result.
        page.SetDlgItemText(IDC_SPLIT_FRAMES, "12");
        page.SetDlgItemText(IDC_SPLIT_PREROLL, "3");
        Click(page, IDC_SPLIT_NAME_DATETIME);
        PressOk(sheet);
    });
    EXPECT_EQ(Values(page), (SplitValues{3, 2, 12, 30, 3}));
}

TEST_F(OptSplitPagesUi, SplitterRefusesBadNumbersOfTheChosenTrigger)
{
    struct Case {
        const char* name;
        UINT trigger;
        UINT edit;
        const char* text;
        const char* message;  // empty: accepted
    };
    const Case cases[] = {
        {"frames empty", IDC_SPLIT_TRIG_TIMECODE, IDC_SPLIT_FRAMES, "", "Timecode trigger must be in the range 1 to 999 frames"},
        {"frames zero", IDC_SPLIT_TRIG_TIMECODE, IDC_SPLIT_FRAMES, "0", "Timecode trigger must be in the range 1 to 999 frames"},
        {"seconds bad", IDC_SPLIT_TRIG_DATETIME, IDC_SPLIT_SECONDS, "x", "Date/Time trigger must be in the range 1 to 999 seconds"},
        {"pre-roll empty", IDC_SPLIT_TRIG_USERBITS, IDC_SPLIT_PREROLL, "", "Preroll delay must be in the range 0 to 10 seconds"},
        {"pre-roll 11", IDC_SPLIT_TRIG_INDEX, IDC_SPLIT_PREROLL, "11", "Preroll delay must be in the range 0 to 10 seconds"},
        // A gap the trigger does not use is not checked, and keeps its value.
        {"frames unused", IDC_SPLIT_TRIG_DATETIME, IDC_SPLIT_FRAMES, "", ""},
        {"seconds unused", IDC_SPLIT_TRIG_USERBITS, IDC_SPLIT_SECONDS, "abc", ""},
        {"pre-roll zero", IDC_SPLIT_TRIG_TIMECODE, IDC_SPLIT_PREROLL, "0", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        COptSplit page;
        // Starting numbers 5, 6 and 2 differ from the 4 typed later and from the texts of the
        // cases, so a kept value can be told from a typed one.
        page.SetSplitOptions(1, 1, 5, 6, 2);
        KobuClearUiTestRecords();
        const INT_PTR result = RunSheet({&page}, [&](CPropertySheet& sheet) {
            Click(page, c.trigger);
            page.SetDlgItemText(static_cast<int>(c.edit), c.text);
            // An accepted case closes the sheet at the first OK, so the callback must return
            // before it waits for a refusal.
            if (*c.message == 0) {
                PressOk(sheet);
                return;
            }
            EXPECT_EQ(RefusalOnOk(sheet, page), c.message);
            EXPECT_TRUE(FocusIn(page, c.edit));
            // 4 lies inside all three ranges, 1 to 999 twice and 0 to 10, so one correction suits
            // whichever field was refused and the second OK closes the sheet.
            page.SetDlgItemText(static_cast<int>(c.edit), "4");
            PressOk(sheet);
        });
        EXPECT_EQ(result, IDOK);
        if (*c.message == 0) {
            EXPECT_TRUE(KobuRecordedMessageBoxes().empty());
            SplitValues v = Values(page);
            // Holds the unused field to its starting number, 5 for frames or 6 for seconds. For
            // any other field the value is compared with itself.
            EXPECT_EQ(v.frames, c.edit == IDC_SPLIT_FRAMES ? 5 : v.frames);
            EXPECT_EQ(v.seconds, c.edit == IDC_SPLIT_SECONDS ? 6 : v.seconds);
        }
    }
}
