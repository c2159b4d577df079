// Burn-In New Time Stamp: the base time from the chosen date and the In mark, the HDV century, and
// the dialog driven in the main window: its formats, its start, and the stamped output.

#include "PlayerSupport.h"

#include "app/NewTimeStamp.h"
#include "fixtures/Tools.h"
#include "resources/ResourceIds.h"
#include "resources/UserDateTimeIds.h"
#include "ui/DateTimePick.h"

namespace fs = std::filesystem;
using namespace playertest;

namespace {

// Converts a calendar time to a count of 100-nanosecond units, the unit the In mark uses in the
// cases below. The 0 after the month fills the day of the week, which SystemTimeToFileTime
// ignores.
int64_t FileTimeOf(WORD year, WORD month, WORD day, WORD hour, WORD minute, WORD second)
{
    SYSTEMTIME st{year, month, 0, day, hour, minute, second, 0};
    FILETIME ft{};
    EXPECT_TRUE(SystemTimeToFileTime(&st, &ft));
    // The high half is widened before the shift, since shifting a 32-bit value by 32 is undefined.
    return static_cast<int64_t>((static_cast<uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime);
}

std::string Text(HWND dialog, int id)
{
    char text[128] = {};
    ::GetDlgItemText(dialog, id, text, sizeof text);
    return text;
}

} // namespace

TEST(NewTimeStamp, TheBaseTimeIsTheChosenDateOfStreamTimeZero)
{
    const int64_t chosen = FileTimeOf(2024, 7, 14, 10, 30, 0);
    struct Case {
        const char* name;
        int64_t chosen;
        bool fromMarkIn;
        int64_t markIn;
        int64_t base;
    };
    // An In mark of 100000000 units is 10 s. With 10:30:00 chosen for that mark, stream time zero
    // is 10:29:50, so the mark itself shows 10:30:00. From the beginning the mark is ignored, and
    // a zero date stays zero instead of going negative.
    const Case cases[] = {
        {"from the beginning", chosen, false, 100000000, chosen},
        {"from an In mark at 10 s", chosen, true, 100000000, chosen - 100000000},
        {"no date chosen", 0, true, 100000000, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(NewTimeStampBase(c.chosen, c.fromMarkIn, c.markIn), c.base) << c.name;
}

TEST(NewTimeStamp, AnHdvYearTakesItsCenturyFromTheThreshold)
{
    struct Case {
        int32_t year, threshold, expected;
    };
    // The last two digits decide: below the threshold they belong to the 2000s, otherwise to the
    // 1900s. At 50, 2049 stays and 2050 becomes 1950, while 1905 moves to 2005. A threshold of 0
    // leaves no year below it, so 5 becomes 1905.
    const Case cases[] = {{2005, 50, 2005}, {1975, 50, 1975}, {2075, 50, 1975}, {1905, 50, 2005}, {2049, 50, 2049},
                          {2050, 50, 1950}, {5, 0, 1905}};
    for (const auto& c : cases)
        EXPECT_EQ(HdvCenturyYear(c.year, c.threshold), c.expected) << c.year << " at " << c.threshold;
}

// Each case runs the command with its own formats but picks the same date, then hashes the first
// stamped frame. Differing hashes show that the chosen format reached the picture.
TEST_F(PlayerWindowUi, TheNewTimeStampDialogShowsEachFormatAndStampsTheChosenDate)
{
    if (!fixtures::HaveProgram("ffmpeg"))
        GTEST_SKIP() << "ffmpeg is needed";
    const auto made = Make(Family::DvAvi);
    ASSERT_TRUE(made);
    const fs::path input = CopyOf(*made, "new-stamp");
    struct Case {
        int32_t dateFormat, timeFormat;
        const char* dateLabel;
        const char* name;
    };
    const Case cases[] = {
        {1, 1, " dd / mm / yyyy ", "new-time-stamp-day-first"},
        {2, 2, " mm / dd / yyyy ", "new-time-stamp-month-first-12h"},
        {3, 1, " yyyy / mm / dd ", "new-time-stamp-year-first"},
    };
    std::vector<std::string> firstFrames;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path output = input.parent_path() / (std::string(c.name) + ".avi");
        // A leftover output must not be taken for the result of this run.
        fs::remove(output);
        SetOption("DateFormat", c.dateFormat);
        SetOption("TimeFormat", c.timeFormat);
        ASSERT_TRUE(Run([&](TestMainDlg& dlg) {
            OpenPath(dlg, input);
            ASSERT_TRUE(WaitFor([&] { return dlg.GraphReady(); }, kSettle));
            KobuClearUiTestRecords();
            bool shown = false;
            // The handler has to be registered before SendCommand, because it acts on the dialog
            // while the command is still waiting for it. The shown flag proves afterwards that it
            // ran.
            KobuOnNextModal([&](HWND hwnd) {
                shown = true;
                KobuUiPump();
                EXPECT_EQ(Text(hwnd, IDC_UDT_DATE_FORMAT), c.dateLabel);
                // The time label is the same for both TimeFormat values used here; just the date
                // label follows its option.
                EXPECT_EQ(Text(hwnd, IDC_UDT_TIME_FORMAT), " hh : mm : ss ");
                EXPECT_FALSE(::IsWindowEnabled(::GetDlgItem(hwnd, IDC_UDT_FROM_MARK_IN))) << "no In mark";
                EXPECT_EQ(::IsDlgButtonChecked(hwnd, IDC_UDT_FROM_START), UINT(BST_CHECKED));
                // The dialog starts from the recording's first date.
                SYSTEMTIME start{};
                ASSERT_EQ(DateTime_GetSystemtime(::GetDlgItem(hwnd, IDC_UDT_DATE), &start), DWORD(GDT_VALID));
                EXPECT_EQ(start.wYear, 2021);
                // The pickers side by side on one row, the labels above them, nothing overlapping.
                RECT time{}, date{}, timeLabel{}, dateLabel{};
                ::GetWindowRect(::GetDlgItem(hwnd, IDC_UDT_TIME), &time);
                ::GetWindowRect(::GetDlgItem(hwnd, IDC_UDT_DATE), &date);
                ::GetWindowRect(::GetDlgItem(hwnd, IDC_UDT_TIME_FORMAT), &timeLabel);
                ::GetWindowRect(::GetDlgItem(hwnd, IDC_UDT_DATE_FORMAT), &dateLabel);
                EXPECT_EQ(time.top, date.top);
                EXPECT_EQ(date.left - time.right, 10);
                EXPECT_EQ(time.top - timeLabel.bottom, 4);
                EXPECT_EQ(date.top - dateLabel.bottom, 4);
                KobuSaveWindowScreenshot(hwnd, KobuScreenshotPath(std::string(c.name) + ".png"));
                // Day 24 cannot be read as a month, and hour 23 reads differently on a 12-hour
                // clock. Both pickers get the whole value, one for its date and the other for its
                // time.
                const SYSTEMTIME picked{2011, 12, 0, 24, 23, 59, 58, 0};
                DateTime_SetSystemtime(::GetDlgItem(hwnd, IDC_UDT_DATE), GDT_VALID, &picked);
                DateTime_SetSystemtime(::GetDlgItem(hwnd, IDC_UDT_TIME), GDT_VALID, &picked);
                // Registered before OK is clicked, so that it is in place when the next modal
                // sheet opens and confirms it.
                KobuOnNextModal([](HWND sheet) {
                    KobuUiPump();
                    KobuTestClick(GetDlgItem(sheet, IDOK));
                });
                KobuTestClick(::GetDlgItem(hwnd, IDOK));
            });
            // The save dialog's answer is queued ahead of the command that asks for it.
            KobuQueueFileDialogAnswer({output.string()});
            SendCommand(dlg, ID_TOOLS_BURNIN_NEW_TIMESTAMP);
            EXPECT_TRUE(shown);
            const auto boxes = WaitForReport(dlg);
            ASSERT_EQ(boxes.size(), 1u);
            EXPECT_EQ(boxes[0].text, "Burn-in complete.");
        }));
        const std::string shot = KobuScreenshotPath(std::string(c.name) + "-frame.png");
        fixtures::RunProgram({"ffmpeg", "-v", "error", "-y", "-i", output.string(), "-frames:v", "1", shot});
        // The md5 format hashes decoded data rather than the bytes of the AVI, so container
        // differences do not count.
        const auto md5 = fixtures::RunProgram(
            {"ffmpeg", "-v", "error", "-i", output.string(), "-frames:v", "1", "-f", "md5", "-"});
        firstFrames.push_back(md5.out);
    }
    // The same date in three formats: three different pictures.
    ASSERT_EQ(firstFrames.size(), 3u);
    // If ffmpeg gave no output for these runs, the equal empty strings would fail here too.
    EXPECT_NE(firstFrames[0], firstFrames[1]);
    EXPECT_NE(firstFrames[0], firstFrames[2]);
}
