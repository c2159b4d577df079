// The "Modify Metadata" options page in a property sheet driven through the test hook.

#include "options/OptMetaEdit.h"
#include "options/tests/PageSheetRun.h"

#include "resources/OptMetaEditIds.h"

using namespace pagetest;

namespace {

// Runs the metadata editing page inside a property sheet: Set loads a MetaValues into the page, a
// callback given to RunSheet checks and changes controls and closes the sheet with OK or Cancel,
// and Values reads the page back for one comparison. The tests cover the round trip, how enabling
// follows the group boxes and modes, the refusals on OK, the rewriting of user bits, the zero
// buttons and the red negative amounts. SetUp pumps first and clears the records afterwards, so
// what the pump records is dropped too.
class OptMetaEditPageUi : public testing::Test {
protected:
    void SetUp() override
    {
        KobuUiPump();
        KobuClearUiTestRecords();
    }
};

// A snapshot of what the page stores. The defaulted comparison covers every member, arrays
// included, so one check also catches a group that changed when it should not have.
struct MetaValues {
    bool tcOn;
    int tcMode, tc[4];
    bool dtOn;
    int dtMode, dt[6];
    bool ubOn;
    int ub[4];
    bool wideOn;
    int wide;
    bool ntscOn, drop;
    bool operator==(const MetaValues&) const = default;
};

// The timecode, date and user bit groups go through the page's setters, the wide and NTSC groups
// straight into its members. A field added to MetaValues has to be carried both here and in
// Values.
void Set(COptMetaEdit& page, const MetaValues& v)
{
    page.SetTimecodeChange(v.tcOn, v.tcMode, v.tc[0], v.tc[1], v.tc[2], v.tc[3]);
    page.SetDateTimeChange(v.dtOn, v.dtMode, v.dt[0], v.dt[1], v.dt[2], v.dt[3], v.dt[4], v.dt[5]);
    page.SetUserBitsChange(v.ubOn, v.ub[0], v.ub[1], v.ub[2], v.ub[3]);
    page.m_wideEnabled = v.wideOn;
    page.m_wideFlag = v.wide;
    page.m_ntscEnabled = v.ntscOn;
    page.m_dropFrame = v.drop;
}

MetaValues Values(const COptMetaEdit& page)
{
    // Zeroed first, so a field that is not read back compares as 0 or false instead of as garbage.
    MetaValues v{};
    page.GetTimecodeChange(&v.tcOn, &v.tcMode, &v.tc[0], &v.tc[1], &v.tc[2], &v.tc[3]);
    page.GetDateTimeChange(&v.dtOn, &v.dtMode, &v.dt[0], &v.dt[1], &v.dt[2], &v.dt[3], &v.dt[4], &v.dt[5]);
    page.GetUserBitsChange(&v.ubOn, &v.ub[0], &v.ub[1], &v.ub[2], &v.ub[3]);
    v.wideOn = page.m_wideEnabled;
    v.wide = page.m_wideFlag;
    v.ntscOn = page.m_ntscEnabled;
    v.drop = page.m_dropFrame;
    return v;
}

// Every group is on. Timecode mode 1 is "start from" and date mode 2 is "adjust by", which is why
// the date amounts may be negative; wide flag 1 shows as "4:3" and a false last value as "non-drop
// frame".
const MetaValues kAllOn{true, 1, {1, 2, 3, 4}, true, 2, {-1, -2, -3, -4, -5, -6}, true, {0x0A, 0xFF, 0, 0x12}, true, 1, true,
                        false};

} // namespace

TEST_F(OptMetaEditPageUi, ValuesShowAndRoundTrip)
{
    COptMetaEdit page;
    Set(page, kAllOn);
    EXPECT_EQ(RunSheet({&page},
                       [&](CPropertySheet& sheet) {
                           EXPECT_TRUE(Checked(page, IDC_META_TC_START));
                           EXPECT_TRUE(Checked(page, IDC_META_DT_ADJUST));
                           EXPECT_EQ(Text(page, IDC_META_TC_FRAMES), "4");
                           EXPECT_EQ(Text(page, IDC_AMOUNT_SECONDS), "-6");
                           EXPECT_EQ(Text(page, IDC_META_UB_1), "0A");
                           EXPECT_EQ(Text(page, IDC_META_UB_2), "FF");
                           EXPECT_EQ(Text(page, IDC_META_WIDE_LIST), "4:3");
                           EXPECT_EQ(Text(page, IDC_META_NTSC_LIST), "non-drop frame");
                           EXPECT_TRUE(Enabled(page, IDC_AMOUNT_ZERO_TIME));
                           Screenshot(sheet, "options-modify-metadata.png");
                           page.SetDlgItemText(IDC_META_TC_HOURS, "23");
                           // Taking the date from the name needs no amounts, so their fields go
                           // grey, but the mode buttons stay usable because the group itself is
                           // still on.
                           Click(page, IDC_META_DT_FROM_NAME);
                           EXPECT_FALSE(Enabled(page, IDC_AMOUNT_YEARS));
                           EXPECT_TRUE(Enabled(page, IDC_META_DT_START));
                           // Blanks around the digits are accepted: the field is read as
                           // hexadecimal 7.
                           page.SetDlgItemText(IDC_META_UB_4, " 7 ");
                           Click(page, IDC_META_NTSC_ENABLE);
                           PressOk(sheet);
                       }),
              IDOK);
    // Starts from the loaded values and alters just the four that were edited. The date amounts
    // are still expected as -1 to -6, because switching to mode 3 disables them without clearing
    // them.
    MetaValues expected = kAllOn;
    expected.tc[0] = 23;
    expected.dtMode = 3;
    expected.ub[3] = 7;
    expected.ntscOn = false;
    EXPECT_EQ(Values(page), expected);
}

TEST_F(OptMetaEditPageUi, DefaultsDisableEveryGroup)
{
    COptMetaEdit page;
    RunSheet({&page}, [&](CPropertySheet& sheet) {
        // The adjust mode is preselected even while its group is off, so enabling a group gives
        // usable fields at once, as the date group shows below.
        EXPECT_TRUE(Checked(page, IDC_META_TC_ADJUST));
        EXPECT_FALSE(Enabled(page, IDC_META_TC_HOURS));
        EXPECT_FALSE(Enabled(page, IDC_META_TC_ZERO));
        EXPECT_FALSE(Enabled(page, IDC_META_DT_START));
        EXPECT_FALSE(Enabled(page, IDC_AMOUNT_DAYS));
        EXPECT_FALSE(Enabled(page, IDC_META_UB_3));
        EXPECT_FALSE(Enabled(page, IDC_META_WIDE_LIST));
        EXPECT_EQ(Text(page, IDC_META_NTSC_LIST), "drop frame");
        Click(page, IDC_META_DT_ENABLE);
        EXPECT_TRUE(Enabled(page, IDC_META_DT_FROM_NAME));
        EXPECT_TRUE(Enabled(page, IDC_AMOUNT_DAYS));
        Click(page, IDC_META_DT_ENABLE);
        EXPECT_FALSE(Enabled(page, IDC_META_DT_START));
        EXPECT_FALSE(Enabled(page, IDC_AMOUNT_DAYS));
        PressCancel(sheet);
    });
}

TEST_F(OptMetaEditPageUi, NeverShownReturnsWhatWasSet)
{
    COptMetaEdit shown;
    COptMetaEdit hidden;
    // Several of these lie outside what the page accepts on OK, such as timecode mode 7, -50 hours
    // or a user bit of 300.
    Set(hidden, {false, 7, {-50, 99, 0, 1}, true, 9, {200, 0, 0, 0, 0, 0}, false, {300, 1, 2, 3}, false, 0, false, true});
    // Read back after Set, so the comparison tells what the sheet's OK did to a page without a
    // window, whatever the setters made of the values.
    const MetaValues before = Values(hidden);
    EXPECT_EQ(RunSheet({&shown, &hidden}, [&](CPropertySheet& sheet) { PressOk(sheet); }), IDOK);
    EXPECT_EQ(Values(hidden), before);
}

TEST_F(OptMetaEditPageUi, EachCheckOfAChosenGroupKeepsThePage)
{
    struct Case {
        const char* name;
        UINT mode;
        UINT edit;
        const char* text;
        const char* message;
    };
    // Numeric rows sit just outside a bound, the others are empty or not hexadecimal. The bounds
    // depend on the mode: 0 is refused as a starting month, which runs from 1 to 12, while an
    // adjustment runs from -11 to 11 and so refuses 12.
    const Case cases[] = {
        {"start timecode hours -1", IDC_META_TC_START, IDC_META_TC_HOURS, "-1",
         "\"Start from\" Timecode Hours must be in the range 0 to 23"},
        {"adjust timecode minutes empty", IDC_META_TC_ADJUST, IDC_META_TC_MINUTES, "",
         "\"Adjust by\" Timecode Minutes must be in the range -59 to 59"},
        {"start timecode secs 60", IDC_META_TC_START, IDC_META_TC_SECONDS, "60",
         "\"Start from\" Timecode Secs must be in the range 0 to 59"},
        {"adjust timecode frames", IDC_META_TC_ADJUST, IDC_META_TC_FRAMES, "-30",
         "\"Adjust by\" Timecode Frames must be in the range -29 to 29"},
        {"adjust months 12", IDC_META_DT_ADJUST, IDC_AMOUNT_MONTHS, "12", "\"Adjust by\" Months must be in the range -11 to 11"},
        {"start months 0", IDC_META_DT_START, IDC_AMOUNT_MONTHS, "0", "\"Start from\" Months must be in the range 1 to 12"},
        {"start days 0", IDC_META_DT_START, IDC_AMOUNT_DAYS, "0", "\"Start from\" Days must be in the range 1 to 31"},
        {"adjust days 31", IDC_META_DT_ADJUST, IDC_AMOUNT_DAYS, "31", "\"Adjust by\" Days must be in the range -30 to 30"},
        {"start seconds -1", IDC_META_DT_START, IDC_AMOUNT_SECONDS, "-1", "\"Start from\" Secs must be in the range 0 to 59"},
        {"adjust years empty", IDC_META_DT_ADJUST, IDC_AMOUNT_YEARS, "", "\"Adjust by\" Years must be in the range -99 to 99"},
        {"user bit G1", IDC_META_UB_ENABLE, IDC_META_UB_2, "G1", "User bit values must be hexadecimal values in the range 00 to FF"},
        {"user bit -1", IDC_META_UB_ENABLE, IDC_META_UB_4, "-1", "User bit values must be hexadecimal values in the range 00 to FF"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        COptMetaEdit page;
        MetaValues v = kAllOn;
        // The -2 months of kAllOn would be refused in the "start from" rows, hiding the message of
        // the field under test.
        v.dt[0] = v.dt[1] = v.dt[2] = 1; // valid for both date modes
        v.dt[3] = v.dt[4] = v.dt[5] = 0;
        Set(page, v);
        const INT_PTR result = RunSheet({&page}, [&](CPropertySheet& sheet) {
            // In the user bit rows the mode column holds the group's own box, which is already
            // ticked; clicking it would switch the group and its check off.
            if (c.mode != IDC_META_UB_ENABLE)
                Click(page, c.mode);
            page.SetDlgItemText(static_cast<int>(c.edit), c.text);
            EXPECT_EQ(RefusalOnOk(sheet, page), c.message);
            EXPECT_TRUE(FocusIn(page, c.edit));
            // Once the group is no longer changed, its fields are not checked.
            const UINT off = c.edit == IDC_META_UB_2 || c.edit == IDC_META_UB_4 ? IDC_META_UB_ENABLE
                             : c.mode == IDC_META_TC_START || c.mode == IDC_META_TC_ADJUST ? IDC_META_TC_ENABLE
                                                                                             : IDC_META_DT_FROM_NAME;
            // For timecode and user bits this unticks the group's box. For dates it picks the mode
            // that takes the date from the name, which leaves the group on but its amounts unused.
            Click(page, off);
            // Drops the refusal just seen, so the check after the sheet counts only boxes from the
            // second OK.
            KobuClearRecordedMessageBoxes();
            PressOk(sheet);
        });
        EXPECT_EQ(result, IDOK);
        EXPECT_TRUE(KobuRecordedMessageBoxes().empty());
    }
}

TEST_F(OptMetaEditPageUi, UserBitsAreShownAgainAsTwoHexDigits)
{
    COptMetaEdit page;
    page.SetUserBitsChange(true, 1, 2, 3, 4);
    RunSheet({&page}, [&](CPropertySheet& sheet) {
        page.SetDlgItemText(IDC_META_UB_1, "a");
        // The text is rewritten when the focus leaves a field, so the focus has to enter the first
        // field before it moves on to the second.
        page.GetDlgItem(IDC_META_UB_1)->SetFocus();
        page.GetDlgItem(IDC_META_UB_2)->SetFocus();
        EXPECT_EQ(Text(page, IDC_META_UB_1), "0A");
        // Text that is not hexadecimal is left as typed when the focus leaves.
        page.SetDlgItemText(IDC_META_UB_2, "zz");
        page.GetDlgItem(IDC_META_UB_3)->SetFocus();
        EXPECT_EQ(Text(page, IDC_META_UB_2), "zz");
        // The focus is already in the third field, so it is OK that turns the empty text into 00.
        // Unlike an empty timecode or date amount, an empty user bit is not refused but stored as
        // 0.
        page.SetDlgItemText(IDC_META_UB_2, "");
        PressOk(sheet);
        EXPECT_EQ(Text(page, IDC_META_UB_2), "00");
    });
    bool on = false;
    int b[4] = {};
    page.GetUserBitsChange(&on, &b[0], &b[1], &b[2], &b[3]);
    EXPECT_TRUE(on);
    EXPECT_EQ(b[0], 0x0A);
    EXPECT_EQ(b[1], 0);
    EXPECT_EQ(b[3], 4);
}

TEST_F(OptMetaEditPageUi, ZeroButtonsResetTheirFieldsOnly)
{
    COptMetaEdit page;
    page.SetTimecodeChange(true, 2, 1, 2, 3, 4);
    page.SetDateTimeChange(true, 2, 5, 6, 7, 8, 9, 10);
    RunSheet({&page}, [&](CPropertySheet& sheet) {
        Click(page, IDC_AMOUNT_ZERO_TIME);
        EXPECT_EQ(Text(page, IDC_AMOUNT_HOURS), "0");
        EXPECT_EQ(Text(page, IDC_AMOUNT_YEARS), "5");
        Click(page, IDC_META_TC_ZERO);
        EXPECT_EQ(Text(page, IDC_META_TC_FRAMES), "0");
        PressCancel(sheet);
    });
    bool on = false;
    int mode = 0, y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
    // The sheet was cancelled, yet the zeroed hours and seconds are expected here: a zero button's
    // effect on the page's values does not wait for OK. The 5 years are outside the time button's
    // reach.
    page.GetDateTimeChange(&on, &mode, &y, &mo, &d, &h, &mi, &s);
    EXPECT_EQ(y, 5);
    EXPECT_EQ(h, 0);
    EXPECT_EQ(s, 0);
    // Filled with 9, which is neither the 4 frames set nor the 0 expected, so the getter must have
    // written the result.
    int tc[4] = {9, 9, 9, 9};
    page.GetTimecodeChange(&on, &mode, &tc[0], &tc[1], &tc[2], &tc[3]);
    EXPECT_EQ(tc[3], 0);
}

TEST_F(OptMetaEditPageUi, NegativeAmountsAreDrawnRedOnWhite)
{
    COptMetaEdit page;
    page.SetDateTimeChange(true, 2, 0, 0, 0, -5, 3, 0);
    RunSheet({&page}, [&](CPropertySheet& sheet) {
        // The text colour the page chose, read back as what SetTextColor replaces.
        auto colour = [&](UINT id) {
            HDC dc = ::CreateCompatibleDC(nullptr);
            ::SetTextColor(dc, RGB(1, 2, 3));
            // Asks the page as an edit control does before painting, passing the device context
            // and the control's window. The odd starting colour comes back unchanged if the page
            // sets none.
            const LRESULT brush = page.SendMessage(WM_CTLCOLOREDIT, reinterpret_cast<WPARAM>(dc),
                                                   reinterpret_cast<LPARAM>(page.GetDlgItem(static_cast<int>(id))->m_hWnd));
            const COLORREF text = ::SetTextColor(dc, RGB(1, 2, 3));
            ::DeleteDC(dc);
            // The reply to this message is the brush for the control's background, so it has to be
            // nonzero when the page picks the colours.
            EXPECT_NE(brush, 0);
            return text;
        };
        EXPECT_EQ(colour(IDC_AMOUNT_HOURS), RGB(255, 0, 0));
        EXPECT_NE(colour(IDC_AMOUNT_MINUTES), RGB(255, 0, 0));
        EXPECT_NE(colour(IDC_AMOUNT_YEARS), RGB(255, 0, 0));
        // And as the edits draw themselves.
        EXPECT_GT(RedPixels(page, IDC_AMOUNT_HOURS), 5);
        EXPECT_EQ(RedPixels(page, IDC_AMOUNT_MINUTES), 0);
        Screenshot(sheet, "options-modify-metadata-negative.png");
        PressCancel(sheet);
    });
}
