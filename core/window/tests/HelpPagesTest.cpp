/*
 * Checks how the help viewer's path follows from the program's path, how a page name reaches the
 * viewer process, and what the user is told when the viewer or the topic is missing. A shell
 * script that writes down its arguments plays the viewer. Message boxes are read back from a
 * recorded list, which the fixture empties before and after each test so that no box counts twice.
 */
#include "core/window/HelpPages.h"
#include "win32/Kernel.h"
#include "win32/MessageBox.h"

#include "fixtures/Tools.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <thread>

namespace {

class HelpPagesTest : public testing::Test {
protected:
    void SetUp() override { KobuClearRecordedMessageBoxes(); }
    void TearDown() override { KobuClearRecordedMessageBoxes(); }
};

// The viewer runs as its own process, so its output is polled: up to 500 tries 10 ms apart, about
// 5 seconds. Only text ending in a newline counts, because the script writes that last and a
// shorter read may be half a line. On timeout the empty result fails the caller's comparison.
std::string ReadWhenThere(const std::filesystem::path& file)
{
    for (int i = 0; i < 500; ++i) {
        std::ifstream in(file);
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (!text.empty() && text.back() == '\n')
            return text;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return {};
}

} // namespace

TEST_F(HelpPagesTest, ViewerNameFollowsTheProgramName)
{
    EXPECT_EQ(HelpViewerPath("/opt/kobu/kobuplayer"), "/opt/kobu/kobuplayer_Help");
    EXPECT_EQ(HelpViewerPath("/opt/kobu/kobuplayer-32"), "/opt/kobu/kobuplayer_Help");
    EXPECT_EQ(HelpViewerPath("/opt/kobu/kobuplayer-32.exe"), "/opt/kobu/kobuplayer_Help");
    EXPECT_EQ(HelpViewerPath("/opt/kobu/kobuplayer.exe"), "/opt/kobu/kobuplayer_Help");
    // Only "-32" is cut.
    EXPECT_EQ(HelpViewerPath("/opt/kobu/kobuplayer-64"), "/opt/kobu/kobuplayer-64_Help");
    EXPECT_EQ(HelpViewerPath("/opt/kobu/kobuplayer-32x"), "/opt/kobu/kobuplayer-32x_Help");
}

TEST_F(HelpPagesTest, MissingViewerShowsHelpFileNotFound)
{
    const auto dir = fixtures::ScratchDir("help-missing");
    // No window stands behind this value; it is only compared with the owner the box recorded.
    HWND owner = reinterpret_cast<HWND>(0x40);
    EXPECT_EQ(ShowHelpPageFor((dir / "kobuplayer").string(), owner, "batch_processing.html"), nullptr);
    const auto boxes = KobuRecordedMessageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "Help file not found");
    EXPECT_EQ(boxes[0].caption, "Error");
    EXPECT_EQ(boxes[0].style & MB_ICONMASK, MB_ICONERROR);
    EXPECT_EQ(boxes[0].owner, owner);
}

TEST_F(HelpPagesTest, PageWithQueryReachesTheViewerAsOneArgument)
{
    const auto dir = fixtures::ScratchDir("help-viewer");
    const auto viewer = dir / "kobuplayer_Help";
    const auto out = dir / "args.txt";
    {
        // The inner block closes the stream before the script is run. Until then the text may
        // still sit in the buffer, and Linux refuses to execute a file that is open for writing.
        std::ofstream script(viewer);
        script << "#!/bin/sh\nprintf '%s|%s\\n' \"$#\" \"$1\" > '" << out.string() << "'\n";
    }
    ::chmod(viewer.c_str(), 0755);
    HWND owner = reinterpret_cast<HWND>(0x40);
    // The program is named with "-32" but the script without it, so the bind to the viewer also
    // relies on the suffix being cut.
    EXPECT_EQ(ShowHelpPageFor((dir / "kobuplayer-32").string(), owner, "options_burn-in_output.html?anchor=mpg"), owner);
    EXPECT_EQ(ReadWhenThere(out), "1|options_burn-in_output.html?anchor=mpg\n");
    EXPECT_TRUE(KobuRecordedMessageBoxes().empty());
}

TEST_F(HelpPagesTest, TopicTable)
{
    EXPECT_STREQ(HelpTopicPage(1001), "index.html");
    EXPECT_STREQ(HelpTopicPage(1012), "options_burn-in_output.html?anchor=mpg");
    EXPECT_STREQ(HelpTopicPage(1018), "tools_burn-in_new_time_stamp.html");
    EXPECT_EQ(HelpTopicPage(1017), nullptr);
    // The ids just outside 1001 to 1018, the lowest and highest looked up above.
    for (DWORD id : {1000u, 1019u}) {
        KobuClearRecordedMessageBoxes();
        EXPECT_EQ(ShowHelpTopic(nullptr, id), nullptr);
        const auto boxes = KobuRecordedMessageBoxes();
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].text, "Topic identifier not found");
        EXPECT_EQ(boxes[0].caption, "Error");
    }
}
