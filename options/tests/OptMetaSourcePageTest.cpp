// The "Metadata Sources" options page in a property sheet driven through the test hook.

#include "options/OptMetaSource.h"
#include "options/tests/PageSheetRun.h"

#include "resources/OptMetaSourceIds.h"

using namespace pagetest;

namespace {

// Runs the metadata sources page in a property sheet, setting its public members beforehand and
// reading them again after RunSheet returns. One part concerns the source lists, where a stored
// code selects an item and the item's code is stored on OK. The other concerns the six date
// amounts, which are checked and drawn red only while the adjustment box is ticked. SetUp clears
// the message box records, which the range test relies on when it expects none at the end.
class OptMetaSourcePageUi : public testing::Test {
protected:
    void SetUp() override
    {
        KobuUiPump();
        KobuClearUiTestRecords();
    }
};

} // namespace

TEST_F(OptMetaSourcePageUi, StoredCodesSelectTheirItemsAndComeBack)
{
    struct Case {
        const char* name;
        // A pointer to member, so one loop can set and read a different source field for each row.
        int COptMetaSource::*source;
        UINT list;
        int code;
        const char* shown;
        int stored;
    };
    // Each list has its own set of codes. Code 4 is not offered for DV AVI, so the recommended
    // item is shown and 2 is stored; for MP4 an unknown 0 becomes 9 in the same way.
    const Case cases[] = {
        {"AVCHD MPL file", &COptMetaSource::m_sourceMts, IDC_MSRC_MTS, 5, "MPL file", 5},
        {"program stream date created", &COptMetaSource::m_sourceM2ps, IDC_MSRC_M2PS, 7, "Filesystem \"Date Created\"", 7},
        {"DV AVI lacks MOI", &COptMetaSource::m_sourceDvAvi, IDC_MSRC_DVAVI, 4, "Embedded metadata (recommended)", 2},
        {"DV MOV file header", &COptMetaSource::m_sourceDvMov, IDC_MSRC_DVMOV, 3, "File header", 3},
        {"HDV modified", &COptMetaSource::m_sourceHdv, IDC_MSRC_HDV, 8, "Filesystem \"Date Modified\"", 8},
        {"MP4 automatic", &COptMetaSource::m_sourceMp4, IDC_MSRC_MP4, 9, "THM file > File header (recommended)", 9},
        {"MP4 unknown 0", &COptMetaSource::m_sourceMp4, IDC_MSRC_MP4, 0, "THM file > File header (recommended)", 9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        COptMetaSource page;
        page.*c.source = c.code;
        EXPECT_EQ(RunSheet({&page},
                           [&](CPropertySheet& sheet) {
                               EXPECT_EQ(Text(page, c.list), c.shown);
                               PressOk(sheet);
                           }),
                  IDOK);
        EXPECT_EQ(page.*c.source, c.stored);
    }
}

TEST_F(OptMetaSourcePageUi, AdjustmentRoundTripsAndIsEnabledByItsBox)
{
    COptMetaSource page;
    page.m_adjust = true;
    // The order is years, months, days, hours, minutes, seconds.
    page.m_amounts = {1, -2, 3, -5, 6, -7};
    EXPECT_EQ(RunSheet({&page},
                       [&](CPropertySheet& sheet) {
                           EXPECT_TRUE(Checked(page, IDC_MSRC_ADJUST));
                           EXPECT_EQ(Text(page, IDC_AMOUNT_HOURS), "-5");
                           EXPECT_TRUE(Enabled(page, IDC_AMOUNT_ZERO_DATE));
                           EXPECT_NE(Text(page, IDC_MSRC_EXPLANATION).find("\"recommended\""), std::string::npos);
                           Screenshot(sheet, "options-metadata-sources.png");
                           // Clears the first three amounts only: {1, -2, 3, -5, 6, -7} becomes
                           // {0, 0, 0, -5, 6, -7}, and the 59 typed below then replaces the -7.
                           Click(page, IDC_AMOUNT_ZERO_DATE);
                           EXPECT_EQ(Text(page, IDC_AMOUNT_MONTHS), "0");
                           page.SetDlgItemText(IDC_AMOUNT_SECONDS, "59");
                           // Switching the adjustment off disables the amounts but does not
                           // discard them, so the typed 59 is still stored by OK.
                           Click(page, IDC_MSRC_ADJUST);
                           EXPECT_FALSE(Enabled(page, IDC_AMOUNT_YEARS));
                           EXPECT_FALSE(Enabled(page, IDC_AMOUNT_ZERO_TIME));
                           PressOk(sheet);
                       }),
              IDOK);
    EXPECT_FALSE(page.m_adjust);
    EXPECT_EQ(page.m_amounts, (DateAmounts{0, 0, 0, -5, 6, 59}));
}

TEST_F(OptMetaSourcePageUi, EachAmountOutOfRangeKeepsThePageWhileAdjusting)
{
    struct Case {
        const char* name;
        UINT edit;
        const char* text;
        const char* message;
    };
    // Numeric rows are one step past a bound, such as -24 hours where -23 is the lowest. Empty
    // text and letters get the same range message as a number that is too large or too small.
    const Case cases[] = {
        {"years empty", IDC_AMOUNT_YEARS, "", "Years must be in the range -99 to 99"},
        {"months 12", IDC_AMOUNT_MONTHS, "12", "Months must be in the range -11 to 11"},
        {"days empty", IDC_AMOUNT_DAYS, "", "Days must be in the range -30 to 30"},
        {"days -31", IDC_AMOUNT_DAYS, "-31", "Days must be in the range -30 to 30"},
        {"hours -24", IDC_AMOUNT_HOURS, "-24", "Hours must be in the range -23 to 23"},
        {"minutes", IDC_AMOUNT_MINUTES, "x", "Mins must be in the range -59 to 59"},
        {"seconds -60", IDC_AMOUNT_SECONDS, "-60", "Secs must be in the range -59 to 59"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        COptMetaSource page;
        page.m_adjust = true;
        // Every amount is valid to begin with, so a refusal can come only from the field the row
        // changes.
        page.m_amounts = {1, 1, 1, 1, 1, 1};
        const INT_PTR result = RunSheet({&page}, [&](CPropertySheet& sheet) {
            page.SetDlgItemText(static_cast<int>(c.edit), c.text);
            EXPECT_EQ(RefusalOnOk(sheet, page), c.message);
            EXPECT_TRUE(FocusIn(page, c.edit));
            // Without the adjustment the amounts are not used, so they are not checked.
            Click(page, IDC_MSRC_ADJUST);
            // Forgets the refusal above, so the check after the sheet shows that the second OK
            // raised no box.
            KobuClearRecordedMessageBoxes();
            PressOk(sheet);
        });
        EXPECT_EQ(result, IDOK);
        EXPECT_TRUE(KobuRecordedMessageBoxes().empty());
        EXPECT_FALSE(page.m_adjust);
    }
}

TEST_F(OptMetaSourcePageUi, ZeroDaysPassesAndNeverShownKeepsTheValues)
{
    COptMetaSource page;
    COptMetaSource hidden;
    page.m_adjust = true;
    // Both values would stand out if the hidden page were processed: a shown page turns DV AVI
    // code 4 into 2, and 500 years is beyond the limit of 99.
    hidden.m_sourceDvAvi = 4;
    hidden.m_amounts = {500, 0, 0, 0, 0, 0};
    EXPECT_EQ(RunSheet({&page, &hidden},
                       [&](CPropertySheet& sheet) {
                           // Zero is a valid number of days for an adjustment, whose range is -30
                           // to 30.
                           page.SetDlgItemText(IDC_AMOUNT_DAYS, "0");
                           PressOk(sheet);
                       }),
              IDOK);
    EXPECT_EQ(hidden.m_sourceDvAvi, 4);
    EXPECT_EQ(hidden.m_amounts[0], 500);
}

TEST_F(OptMetaSourcePageUi, NegativeAmountsAreDrawnRedWhileTheAdjustmentIsOn)
{
    COptMetaSource page;
    page.m_adjust = true;
    page.m_amounts = {0, 0, 0, -5, 6, 0};
    RunSheet({&page}, [&](CPropertySheet& sheet) {
        // Asks for more than a few red pixels instead of an exact count, which would depend on how
        // the font is drawn.
        EXPECT_GT(RedPixels(page, IDC_AMOUNT_HOURS), 5);
        EXPECT_EQ(RedPixels(page, IDC_AMOUNT_MINUTES), 0);
        // Typed in: the next paint asks the page again.
        page.SetDlgItemText(IDC_AMOUNT_MINUTES, "-6");
        EXPECT_GT(RedPixels(page, IDC_AMOUNT_MINUTES), 5);
        Click(page, IDC_MSRC_ADJUST);
        // The field still holds -5, so the colour depends on the box as well as on the sign.
        EXPECT_EQ(RedPixels(page, IDC_AMOUNT_HOURS), 0);
        PressCancel(sheet);
    });
}
