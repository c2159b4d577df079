// The real-number spin control: formatting and parsing tables, its range of positions, and
// stepping by clicks with and without wrapping.

#include "options/NumSpinCtrl.h"
#include "ui/UiTest.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Puts a real-number spin control beside a real edit box and compares the edit's text, the value
// read from it and the up-down's integer positions with fixed expectations. The edit's text is the
// state that steps carry: a click starts from the number there and leaves the result there. Host,
// edit and spin are built in that order, since the last two are children of the host and the spin
// takes the edit as its buddy.
class NumSpinCtrlUi : public testing::Test {
protected:
    void SetUp() override
    {
        KobuUiPump();
        ASSERT_TRUE(host.CreateEx(0, nullptr, "Spin", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 200, 80, nullptr, nullptr));
        ASSERT_TRUE(edit.Create(WS_CHILD | WS_VISIBLE | WS_BORDER | ES_AUTOHSCROLL, CRect(10, 10, 90, 32), &host, 1301));
        Make(0);
    }
    void TearDown() override { host.DestroyWindow(); }

    // Replaces the window of the same spin object, so that a test can ask for styles such as
    // UDS_WRAP at creation.
    void Make(DWORD extraStyle)
    {
        if (spin.m_hWnd)
            spin.DestroyWindow();
        ASSERT_TRUE(spin.Create(WS_CHILD | WS_VISIBLE | UDS_ALIGNRIGHT | UDS_ARROWKEYS | extraStyle, CRect(90, 10, 106, 32),
                                &host, 1302));
        spin.SetBuddy(&edit);
        KobuUiPump();
    }
    std::string Text()
    {
        CString s;
        edit.GetWindowText(s);
        return std::string(s.GetString());
    }
    // A click on the upper (up) or lower (down) arrow.
    void Click(bool up)
    {
        // The size is read at each click, because taking a buddy can resize an aligned up-down.
        CRect rc;
        spin.GetClientRect(&rc);
        KobuTestClick(spin.m_hWnd, rc.Width() / 2, up ? 2 : rc.Height() - 3);
    }

    CWnd host;
    CEdit edit;
    CNumSpinCtrl spin;
};

} // namespace

TEST_F(NumSpinCtrlUi, FormatsValues)
{
    struct Case {
        int decimals;
        bool trim;
        double value;
        const char* text;
    };
    // Trimming reaches the mantissa too: with one decimal, 0.0000001 is 1.0e-07 untrimmed and
    // 1e-07 trimmed.
    const Case cases[] = {
        {-1, true, 2.5, "2.5"},
        {-1, true, 3.0, "3"},
        {-1, true, 0.0000001, "1e-07"},
        {1, true, 2.5, "2.5"},
        {1, true, 3.0, "3"},
        {1, true, 0.0000001, "1e-07"},
        {1, false, 3.0, "3.0"},
        {1, false, 0.0000001, "1.0e-07"},
        {2, true, 2.50, "2.5"},
        {2, true, 100.0, "100"},
        {2, true, -0.5, "-0.5"},
        {2, true, 1234567.0, "1.23e+06"},
        {2, false, 1234567.0, "1.23e+06"},
        {3, true, 1.0e-5, "1e-05"},
        {3, false, 12.3456, "12.346"},
        {0, true, 7.0, "7"},
        {0, false, 12.0, "12"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.decimals << " " << c.trim << " " << c.value);
        spin.m_nDecimals = c.decimals;
        spin.m_bTrimTrailingZeros = c.trim;
        EXPECT_EQ(std::string(spin.FormatValue(c.value).GetString()), c.text);
    }
    // The owner's format takes the place of the decimals.
    spin.m_strFormat = "%.2f mm";
    spin.SetValue(4.5);
    EXPECT_EQ(Text(), "4.50 mm");
    spin.m_strFormat = "";
    spin.m_nDecimals = 1;
    spin.SetValue(4.5);
    EXPECT_EQ(Text(), "4.5");
}

TEST_F(NumSpinCtrlUi, ReadsNumbersAndRejectsBadText)
{
    // Both ends belong to the range, and the step plays no part in reading: -4.25 is accepted
    // though it lies off the 0.5 grid.
    spin.SetRangeAndDelta(-5.0, 10.0, 0.5);
    struct Case {
        const char* text;
        double value;
    };
    // A leading blank passes, a trailing one does not. A refused text reads as 0.
    const Case cases[] = {
        {"2.5", 2.5}, {"-4.25", -4.25}, {" 3", 3.0}, {"10", 10.0}, {"-5", -5.0}, {"1e1", 10.0},
        {"", 0.0},    {"abc", 0.0},     {"2.5x", 0.0}, {"3 ", 0.0}, {"10.01", 0.0}, {"-5.5", 0.0}, {"1,5", 0.0},
    };
    for (const Case& c : cases) {
        edit.SetWindowText(c.text);
        EXPECT_EQ(spin.GetValue(), c.value) << '"' << c.text << '"';
    }
    // Without a buddy there is nothing to read or write.
    CNumSpinCtrl lonely;
    ASSERT_TRUE(lonely.Create(WS_CHILD, CRect(0, 0, 10, 10), &host, 1303));
    lonely.SendMessage(UDM_SETBUDDY, 0, 0);
    EXPECT_EQ(lonely.GetValue(), 0.0);
    lonely.SetValue(3.0);
}

TEST_F(NumSpinCtrlUi, GivesTheUpDownItsPositions)
{
    int lower = -1, upper = -1;
    // 10000 / 0.1 would be 100000 positions, so the count is held at 32767, and 5000, halfway,
    // lands on 16383.5, rounded to 16384.
    edit.SetWindowText("5000");
    spin.SetRangeAndDelta(0.0, 10000.0, 0.1);
    spin.GetRange32(lower, upper);
    EXPECT_EQ(lower, 0);
    EXPECT_EQ(upper, 32767);
    EXPECT_EQ(spin.m_IntRange, 32767u);
    EXPECT_EQ(LOWORD(spin.SendMessage(UDM_GETPOS)), 16384);

    edit.SetWindowText("2.5");
    // 10 / 0.5 gives 20 positions, and 2.5 is the fifth.
    spin.SetRangeAndDelta(0.0, 10.0, 0.5);
    spin.GetRange32(lower, upper);
    EXPECT_EQ(upper, 20);
    EXPECT_EQ(LOWORD(spin.SendMessage(UDM_GETPOS)), 5);

    // A step of 0 stores the range and leaves the up-down as it was.
    spin.SetRangeAndDelta(0.0, 100.0, 0.0);
    spin.GetRange32(lower, upper);
    EXPECT_EQ(upper, 20);
    EXPECT_EQ(LOWORD(spin.SendMessage(UDM_GETPOS)), 5);
    EXPECT_EQ(spin.m_MaxVal, 100.0);
}

TEST_F(NumSpinCtrlUi, StepsAndStopsAtItsEnds)
{
    spin.m_nDecimals = 1;
    spin.SetRangeAndDelta(0.0, 2.0, 0.1);
    edit.SetWindowText("1.5");
    for (int i = 0; i < 3; ++i)
        Click(true);
    EXPECT_EQ(Text(), "1.8");
    Click(false);
    EXPECT_EQ(Text(), "1.7");
    // Three of these clicks go from 1.7 to 2.0; the other two must leave it there.
    for (int i = 0; i < 5; ++i)
        Click(true);
    EXPECT_EQ(Text(), "2");
    Click(true);
    EXPECT_EQ(Text(), "2");
    // Text that is no number counts as 0.
    edit.SetWindowText("x");
    Click(true);
    EXPECT_EQ(Text(), "0.1");
    Click(false);
    Click(false);
    EXPECT_EQ(Text(), "0");
    // The key goes to the edit; UDS_ARROWKEYS lets the up-down act on its buddy's arrow keys.
    KobuTestKey(edit.m_hWnd, VK_UP);
    EXPECT_EQ(Text(), "0.1");
}

TEST_F(NumSpinCtrlUi, WrapsWithWrapStyle)
{
    Make(UDS_WRAP);
    spin.m_nDecimals = 1;
    spin.SetRangeAndDelta(0.0, 2.0, 0.5);
    edit.SetWindowText("2");
    Click(true);
    EXPECT_EQ(Text(), "0");
    Click(false);
    EXPECT_EQ(Text(), "2");
    // 1.8 + 0.5 is past the end, so the step wraps to 0 and does not stop at 2 first.
    edit.SetWindowText("1.8");
    Click(true);
    EXPECT_EQ(Text(), "0");
}
