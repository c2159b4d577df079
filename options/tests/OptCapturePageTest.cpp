// The "Capture" options page in a property sheet driven through the test hook.

#include "options/OptCapture.h"
#include "options/tests/PageSheetRun.h"

#include "resources/OptCaptureIds.h"

using namespace pagetest;

namespace {

// Pumps first and clears second, so records made by leftover messages do not count against the
// tests that expect no message box.
class OptCapturePageUi : public testing::Test {
protected:
    void SetUp() override
    {
        KobuUiPump();
        KobuClearUiTestRecords();
    }
};

// Collects the nine output values into one struct, so a test can compare a page's whole state in a
// single expectation.
CaptureOptions Values(const COptCapture& page)
{
    CaptureOptions v;
    page.GetCaptureOptions(&v.trigger, &v.hours, &v.minutes, &v.seconds, &v.noFramesSeconds, &v.aviType, &v.useSplitter,
                           &v.slaveToCamera, &v.currentDateTime);
    return v;
}

// The braced lists in the tests follow this order: trigger, hours, minutes, seconds, no-frames
// seconds, AVI type, splitter, slave to camera, current date and time.
void Set(COptCapture& page, const CaptureOptions& v)
{
    page.SetCaptureOptions(v.trigger, v.hours, v.minutes, v.seconds, v.noFramesSeconds, v.aviType, v.useSplitter,
                           v.slaveToCamera, v.currentDateTime);
}

} // namespace

TEST(OptCaptureSetter, OddTriggerAndAviTypeBecomeDefaults)
{
    COptCapture page;
    // A new page must already hold the same defaults as a default CaptureOptions.
    EXPECT_EQ(Values(page), CaptureOptions{});
    // Trigger 3 becomes 0 and AVI type 0 becomes 2; the other seven values pass through unchanged.
    Set(page, {3, 2, 3, 4, 5, 0, false, true, true});
    EXPECT_EQ(Values(page), (CaptureOptions{0, 2, 3, 4, 5, 2, false, true, true}));
}

TEST_F(OptCapturePageUi, ValuesRoundTripAndTheTriggerEnablesItsFields)
{
    COptCapture page;
    // Trigger 1 is the stop by duration, so the time fields start enabled and the no-frames field
    // disabled.
    Set(page, {1, 2, 30, 15, 12, 1, true, false, true});
    EXPECT_EQ(RunSheet({&page},
                       [&](CPropertySheet& sheet) {
                           EXPECT_TRUE(Checked(page, IDC_CAPTURE_STOP_DURATION));
                           EXPECT_TRUE(Checked(page, IDC_CAPTURE_AVI_TYPE1));
                           EXPECT_FALSE(Checked(page, IDC_CAPTURE_AVI_TYPE2));
                           EXPECT_EQ(Text(page, IDC_CAPTURE_MINUTES), "30");
                           EXPECT_EQ(Text(page, IDC_CAPTURE_NOFRAMES), "12");
                           EXPECT_TRUE(Enabled(page, IDC_CAPTURE_HOURS));
                           EXPECT_FALSE(Enabled(page, IDC_CAPTURE_NOFRAMES));
                           Screenshot(sheet, "options-capture.png");
                           // Choosing the other trigger swaps which fields are enabled, including
                           // the button that zeroes the duration.
                           Click(page, IDC_CAPTURE_STOP_NOFRAMES);
                           EXPECT_FALSE(Enabled(page, IDC_CAPTURE_HOURS));
                           EXPECT_FALSE(Enabled(page, IDC_CAPTURE_ZERO));
                           EXPECT_TRUE(Enabled(page, IDC_CAPTURE_NOFRAMES));
                           page.SetDlgItemText(IDC_CAPTURE_NOFRAMES, "40");
                           Click(page, IDC_CAPTURE_AVI_TYPE2);
                           Click(page, IDC_CAPTURE_SPLIT);
                           Click(page, IDC_CAPTURE_SLAVE);
                           Click(page, IDC_CAPTURE_CURRENT_TOD);
                           PressOk(sheet);
                       }),
              IDOK);
    // The duration 2:30:15 is stored although its fields were disabled at OK. Trigger, no-frames
    // seconds and AVI type carry the edits, and the three check boxes are each the reverse of what
    // was set.
    EXPECT_EQ(Values(page), (CaptureOptions{2, 2, 30, 15, 40, 2, false, true, false}));
}

TEST_F(OptCapturePageUi, UserStopDisablesBothAndChecksNeither)
{
    COptCapture page;
    // Trigger 3 is stored as 0, the stop by hand, and AVI type 0 as 2, which is why those two
    // buttons are checked.
    Set(page, {3, 0, 0, 0, 10, 0, true, false, false});
    RunSheet({&page}, [&](CPropertySheet& sheet) {
        EXPECT_TRUE(Checked(page, IDC_CAPTURE_STOP_USER));
        EXPECT_TRUE(Checked(page, IDC_CAPTURE_AVI_TYPE2));
        EXPECT_FALSE(Enabled(page, IDC_CAPTURE_HOURS));
        EXPECT_FALSE(Enabled(page, IDC_CAPTURE_NOFRAMES));
        // Empty would be refused if this field's trigger were chosen. Here OK goes through without
        // a message, and the earlier 10 is kept instead of being replaced by a blank or zero.
        page.SetDlgItemText(IDC_CAPTURE_NOFRAMES, "");
        PressOk(sheet);
    });
    EXPECT_TRUE(KobuRecordedMessageBoxes().empty());
    EXPECT_EQ(Values(page), (CaptureOptions{0, 0, 0, 0, 10, 2, true, false, false}));
}

TEST_F(OptCapturePageUi, EachCheckOfTheChosenStopKeepsThePage)
{
    // With a text, edit is the field to fill; with a null text it is a button to click. The focus
    // is listed separately because the two can differ: the zero button leads to a refusal that
    // puts the focus in the seconds field.
    struct Case {
        const char* name;
        UINT trigger;
        UINT edit;
        const char* text;
        const char* message;
        UINT focus;
    };
    const Case cases[] = {
        {"hours empty", IDC_CAPTURE_STOP_DURATION, IDC_CAPTURE_HOURS, "", "Hours must be in the range 0 to 23", IDC_CAPTURE_HOURS},
        {"hours 24", IDC_CAPTURE_STOP_DURATION, IDC_CAPTURE_HOURS, "24", "Hours must be in the range 0 to 23", IDC_CAPTURE_HOURS},
        {"minutes", IDC_CAPTURE_STOP_DURATION, IDC_CAPTURE_MINUTES, "60", "Minutes must be in the range 0 to 59", IDC_CAPTURE_MINUTES},
        {"seconds", IDC_CAPTURE_STOP_DURATION, IDC_CAPTURE_SECONDS, "", "Secs must be in the range 0 to 59", IDC_CAPTURE_SECONDS},
        {"zero duration", IDC_CAPTURE_STOP_DURATION, IDC_CAPTURE_ZERO, nullptr, "Duration must be greater than 00:00:00",
         IDC_CAPTURE_SECONDS},
        {"no frames empty", IDC_CAPTURE_STOP_NOFRAMES, IDC_CAPTURE_NOFRAMES, "",
         "No frames delivered must be in the range 1 to 99 secs", IDC_CAPTURE_NOFRAMES},
        {"no frames zero", IDC_CAPTURE_STOP_NOFRAMES, IDC_CAPTURE_NOFRAMES, "0",
         "No frames delivered must be in the range 1 to 99 secs", IDC_CAPTURE_NOFRAMES},
    };
    // Each case gets a new page and sheet, so a bad value cannot carry over to the next; the trace
    // names the failing case.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        COptCapture page;
        // Starts from a valid 1:00:00 and 10 seconds, so the case's own change is the only thing
        // to refuse. Zeroing it gives 00:00:00, the one duration whose parts are in range but
        // whose total is not allowed.
        Set(page, {1, 1, 0, 0, 10, 2, true, false, false});
        const INT_PTR result = RunSheet({&page}, [&](CPropertySheet& sheet) {
            // The trigger comes first because it enables the field and decides which checks run on
            // OK.
            Click(page, c.trigger);
            if (c.text)
                page.SetDlgItemText(static_cast<int>(c.edit), c.text);
            else
                Click(page, c.edit);
            EXPECT_EQ(RefusalOnOk(sheet, page), c.message);
            EXPECT_TRUE(FocusIn(page, c.focus));
            // Stopping by hand uses neither field, so the page lets go.
            Click(page, IDC_CAPTURE_STOP_USER);
            // Drops the refusal recorded above, so the check after the sheet closes counts only
            // boxes from this second OK.
            KobuClearRecordedMessageBoxes();
            PressOk(sheet);
        });
        EXPECT_EQ(result, IDOK);
        EXPECT_TRUE(KobuRecordedMessageBoxes().empty());
        // The bad text is still in its field when the sheet closes, yet the page stores the stop
        // by hand.
        EXPECT_EQ(Values(page).trigger, 0);
    }
}
