// Tools > Fix Aspect Ratio driven through the main window: the proposed "-16x9." name with the
// source's extension, a copy that ffprobe reads as 16:9 and that differs from the source only in
// the headers that carry the aspect, and a failing write that leaves an existing output and the
// source as they were.

#include "FileSizeLimit.h"
#include "PlayerSupport.h"

#include "fixtures/Tools.h"
#include "resources/ResourceIds.h"

#include <fstream>
#include <iterator>

namespace fs = std::filesystem;
using namespace playertest;

namespace {

std::string DisplayAspect(const fs::path& path)
{
    const auto r = fixtures::RunProgram({"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                                         "stream=display_aspect_ratio", "-of", "default=nw=1:nk=1", path.string()});
    return fixtures::OutputLines(r.out).empty() ? std::string() : fixtures::OutputLines(r.out)[0];
}

// Whether a changed byte at the offset lies in a sequence header or its extension (the 32 bytes
// after its start code) or in a private stream 2 packet.
bool InAspectHeader(const std::string& bytes, size_t at)
{
    for (size_t back = 0; back <= 32 && back <= at; ++back) {
        const size_t code = at - back;
        if (code + 4 <= bytes.size() && bytes.compare(code, 3, std::string("\0\0\1", 3)) == 0 &&
            (uint8_t(bytes[code + 3]) == 0xB3 || uint8_t(bytes[code + 3]) == 0xB5))
            return true;
    }
    const size_t packet = bytes.rfind(std::string("\0\0\1\xBF", 4), at);
    return packet != std::string::npos && at - packet < 2048;
}

void ChooseSixteenByNine()
{
    KobuOnNextModal([](HWND dialog) { KobuTestClick(GetDlgItem(dialog, IDOK)); });
}

} // namespace

TEST_F(PlayerWindowUi, FixAspectRatioWritesASixteenByNineCopyAndKeepsTheUsersFilesOnFailure)
{
    if (!fixtures::HaveProgram("ffprobe"))
        GTEST_SKIP() << "ffprobe is needed";
    const auto made = Make(Family::MpegPs);
    ASSERT_TRUE(made);
    const fs::path source = CopyOf(*made, "M2U0001");
    const std::string before = FileBytes(source);
    ASSERT_EQ(DisplayAspect(source), "4:3");
    const fs::path output = source.parent_path() / "M2U0001-16x9.MPG";
    fs::remove(output);

    ASSERT_TRUE(Run([&](TestMainDlg& dlg) {
        OpenPath(dlg, source);
        ASSERT_TRUE(WaitFor([&] { return dlg.GraphReady(); }, kSettle));
        KobuClearUiTestRecords();
        ChooseSixteenByNine();
        KobuQueueFileDialogAnswer({output.string()});
        dlg.SendMessage(WM_COMMAND, ID_TOOLS_FIX_ASPECT);
        WaitFor([&] { return !KobuRecordedMessageBoxes().empty() && !dlg.m_pProgressWnd; }, kToTheEnd);
        auto boxes = KobuRecordedMessageBoxes();
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].text, "Fix aspect ratio complete.");
        const auto dialogs = KobuRecordedFileDialogs();
        ASSERT_EQ(dialogs.size(), 1u);
        EXPECT_EQ(dialogs[0].title, "Fix Aspect Ratio");
        EXPECT_EQ(dialogs[0].fileName, "M2U0001-16x9.MPG");
        EXPECT_EQ(DisplayAspect(output), "16:9");
        const std::string fixed = FileBytes(output);
        ASSERT_EQ(fixed.size(), before.size());
        size_t changed = 0;
        for (size_t i = 0; i < fixed.size(); ++i)
            if (fixed[i] != before[i]) {
                ++changed;
                EXPECT_TRUE(InAspectHeader(before, i)) << "byte " << i << " changed outside the aspect headers";
            }
        EXPECT_GT(changed, 0u);

        // An existing output, replaced only by a complete copy: a disk that fills up keeps it.
        std::ofstream(output, std::ios::trunc) << "keep";
        KobuClearUiTestRecords();
        ChooseSixteenByNine();
        KobuQueueFileDialogAnswer({output.string()});
        KobuQueueMessageBoxAnswer(IDYES);
        {
            FileSizeLimit limit(before.size() / 2);
            dlg.SendMessage(WM_COMMAND, ID_TOOLS_FIX_ASPECT);
            WaitFor([&] { return KobuRecordedMessageBoxes().size() >= 2 && !dlg.m_pProgressWnd; }, kToTheEnd);
        }
        boxes = KobuRecordedMessageBoxes();
        ASSERT_EQ(boxes.size(), 2u);
        EXPECT_EQ(boxes[0].caption, "File Exists");
        EXPECT_EQ(boxes[1].caption, "Error!");
        EXPECT_EQ(boxes[1].text.rfind("Failure while exporting", 0), 0u) << boxes[1].text;
        EXPECT_EQ(FileBytes(output), "keep");
        for (const auto& tool : dlg.m_tools)
            EXPECT_FALSE(tool);
    }));
    EXPECT_EQ(FileBytes(source), before);
    size_t files = 0;
    for (const auto& entry : fs::directory_iterator(source.parent_path()))
        files += entry.is_regular_file();
    EXPECT_EQ(files, 2u) << "the failed copy was left behind";
    static_assert(kAspectFixRule.cancel == ToolCancelEnd::KeepFiles,
                  "a cancelled fix deletes nothing at the output path");
}
