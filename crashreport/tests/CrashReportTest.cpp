// The crash report program's report: its fields and caption cut to their lengths, the box it shows,
// and the box on a real display.

#include "crashreport/CrashReport.h"
#include "resources/CrashReportText.h"
#include "ui/UiTest.h"
#include "win32/MessageBox.h"

#include <QApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

// A complete set of arguments. The module name contains spaces to show that one argument stays one
// field.
const std::vector<std::string> kArgs = {"e", "32", "lib crash probe.so", "?", "c0000005", "1a2b"};

// Spells the labels out instead of using the program's format string, so a change to a label or to
// the field order fails the tests.
std::string Fields(const char* module, const char* version, const char* code, const char* offset)
{
    return std::string(kCrashExplanation) + "Fault Module Name:  \t" + module + "\r\nFault Module Version:     \t" + version +
           "\r\nException Code:\t\t0x" + code + "\r\nFault Offset:\t\t0x" + offset;
}

} // namespace

TEST(CrashReport, NamesTheModuleVersionCodeAndOffset)
{
    CrashReportText report;
    ASSERT_TRUE(FormatCrashReport(kArgs, report));
    EXPECT_EQ(report.text, Fields("lib crash probe.so", "?", "c0000005", "1a2b"));
    EXPECT_EQ(report.caption, "Fatal Exception in KOBU Pro 7 (32 bit)");
    // Fields() takes the explanation from the same constant as the program, so the comparison
    // above would accept any wording. This line pins the beginning of the text.
    EXPECT_NE(report.text.find("A fatal exception has occured. This may have happened inside a third-party decoder"),
              std::string::npos);
}

TEST(CrashReport, CutsEachFieldToItsLength)
{
    // The first case exceeds each limit: a bitness of "12345" becomes "123" and a code of 15
    // digits keeps 10. In the second, 255 letters and two 2-byte characters are cut to 256
    // characters, or 257 bytes, so the first 2-byte character survives whole; a cut at 256 bytes
    // would split it. In the third, a module name split at its spaces shifts the later fields, and
    // the arguments after the sixth are dropped.
    const struct {
        const char* name;
        std::vector<std::string> args;
        std::string text;
        std::string caption;
    } cases[] = {
        {"long fields", {"e", "12345", std::string(300, 'm'), std::string(40, 'v'), "123456789abcdef", std::string(30, '9')},
         Fields(std::string(256, 'm').c_str(), std::string(32, 'v').c_str(), "123456789a", std::string(20, '9').c_str()),
         "Fatal Exception in KOBU Pro 7 (123 bit)"},
        {"whole characters", {"e", "32", std::string(255, 'm') + "\xC3\xA9\xC3\xA9", "1.2.3.4", "c0000005", "0"},
         Fields((std::string(255, 'm') + "\xC3\xA9").c_str(), "1.2.3.4", "c0000005", "0"), "Fatal Exception in KOBU Pro 7 (32 bit)"},
        {"more arguments than fields", {"e", "32", "lib", "crash", "probe.so", "?", "c0000005", "1a2b"},
         Fields("lib", "crash", "probe.so", "?"), "Fatal Exception in KOBU Pro 7 (32 bit)"},
    };
    for (const auto& c : cases) {
        // Adds the case's name to a failure message, since all cases share the same lines.
        SCOPED_TRACE(c.name);
        CrashReportText report;
        ASSERT_TRUE(FormatCrashReport(c.args, report));
        EXPECT_EQ(report.text, c.text);
        EXPECT_EQ(report.caption, c.caption);
    }
}

TEST(CrashReport, FewerThanSixArgumentsShowNothing)
{
    KobuClearRecordedMessageBoxes();
    // Tries each shorter beginning of the valid arguments, from none to five, so only the count
    // can be the reason for refusal.
    for (size_t n = 0; n < 6; ++n) {
        const std::vector<std::string> args(kArgs.begin(), kArgs.begin() + static_cast<long>(n));
        CrashReportText report;
        EXPECT_FALSE(FormatCrashReport(args, report)) << n;
        EXPECT_EQ(ShowCrashReport(args), 1) << n;
    }
    // Checked once after the loop: none of the six calls may have shown a box.
    EXPECT_TRUE(KobuRecordedMessageBoxes().empty());
}

TEST(CrashReportUi, ShowsOneErrorBoxWithoutOwner)
{
    KobuClearRecordedMessageBoxes();
    EXPECT_EQ(ShowCrashReport(kArgs), 0);
    const auto boxes = KobuRecordedMessageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].owner, nullptr);
    // Compares the whole style, so an additional button or modality flag would fail too.
    EXPECT_EQ(boxes[0].style, MB_ICONERROR);
    EXPECT_EQ(boxes[0].caption, "Fatal Exception in KOBU Pro 7 (32 bit)");
    EXPECT_EQ(boxes[0].text, Fields("lib crash probe.so", "?", "c0000005", "1a2b"));
}

// On a real display (ctest runs this under Xvfb) the box is on the screen.
TEST(CrashReportDisplayUi, TheReportIsOnTheScreen)
{
    // Without an X display the test is skipped, unless KOBU_REQUIRE_DISPLAY is set; then it fails,
    // so that a run meant to have a display cannot pass by skipping.
    if (QGuiApplication::platformName() != "xcb" || !std::getenv("DISPLAY")) {
        if (std::getenv("KOBU_REQUIRE_DISPLAY"))
            FAIL() << "no X display";
        GTEST_SKIP() << "needs an X display";
    }
    KobuUiPump();
    bool grabbed = false;
    // Registered before the report is shown, because ShowCrashReport does not return while its box
    // is open. The handler inspects the box and closes it.
    KobuOnNextModal([&](HWND box) {
        QWidget* window = KobuWidgetOf(box)->window();
        // Being exposed does not mean the contents are painted yet, so a short wait follows before
        // the screen is grabbed.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window));
        QTest::qWait(200);
        const QRect g = window->frameGeometry();
        // Grabs the screen area under the window's frame instead of rendering the widget, so the
        // picture holds what the display really shows.
        const QImage shot = window->screen()->grabWindow(0, g.x(), g.y(), g.width(), g.height()).toImage();
        grabbed = shot.save(QString::fromStdString(KobuScreenshotPath("crash-report-xvfb.png")));
        char caption[128] = {};
        GetWindowText(box, caption, sizeof caption);
        EXPECT_STREQ(caption, "Fatal Exception in KOBU Pro 7 (32 bit)");
        char text[4096] = {};
        GetDlgItemText(box, 0xFFFF, text, sizeof text);
        EXPECT_NE(std::string(text).find("lib crash probe.so"), std::string::npos);
        // Closes the box; without this click the call below would wait for a user.
        KobuTestClick(GetDlgItem(box, IDOK));
    });
    EXPECT_EQ(ShowCrashReport(kArgs), 0);
    // Also fails when the handler never ran, since the flag starts as false.
    EXPECT_TRUE(grabbed);
}
