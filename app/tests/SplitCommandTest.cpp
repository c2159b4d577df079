// Tools > Split DV AVI File driven through the main window: the Splitter page confirmed, the base
// name chosen, a recording with three time-code breaks cut into four named files that ffprobe reads
// with the frames of their scenes; a cancel keeps the files finished before it.

#include "PlayerSupport.h"

#include "core/window/ProgressWnd.h"
#include "fixtures/Tools.h"
#include "resources/ResourceIds.h"
#include "ui/UiTest.h"

#include <algorithm>

namespace fs = std::filesystem;
using namespace playertest;

namespace {

int64_t ProbedFrames(const fs::path& file)
{
    const auto r = fixtures::RunProgram({"ffprobe", "-v", "error", "-count_packets", "-select_streams", "v:0",
                                         "-show_entries", "stream=nb_read_packets", "-of", "csv=p=0", file.string()});
    return r.exitCode == 0 ? std::atoll(r.out.c_str()) : -1;
}

// The split files in the folder, by name.
std::vector<fs::path> SplitFiles(const fs::path& dir)
{
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(dir))
        if (entry.path().filename().string().rfind("cut ", 0) == 0 && entry.path().extension() == ".avi")
            files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    return files;
}

class SplitCommandUi : public PlayerWindowUi {
protected:
    void SetUp() override
    {
        PlayerWindowUi::SetUp();
        // Sequential numbers, a file at every time-code jump of a frame or more, no pre-roll.
        SetOption("SplitSeq", 1);
        SetOption("SplitTrig", 1);
        SetOption("SplitTc", 1);
        SetOption("SplitDelay", 0);
    }
    // Starts the split of the open recording into dir with base name "cut", the sheet confirmed.
    void StartSplit(TestMainDlg& dlg, const fs::path& dir)
    {
        KobuClearUiTestRecords();
        KobuOnNextModal([](HWND sheet) { KobuTestClick(GetDlgItem(sheet, IDOK)); });
        KobuQueueFileDialogAnswer({(dir / "cut").string()});
        SendCommand(dlg, ID_TOOLS_SPLIT_DVAVI);
    }
};

} // namespace

TEST_F(SplitCommandUi, ThreeTimecodeBreaksGiveFourNamedFilesWhoseFramesAddUp)
{
    const fs::path dir = fixtures::ScratchDir("split-command");
    const std::vector<int> scenes{8, 7, 9, 6};
    const fs::path recording = DvScenesRecording(dir, "tape.avi", scenes);
    const std::string before = FileBytes(recording);
    ASSERT_TRUE(Run([&](TestMainDlg& dlg) {
        OpenPath(dlg, recording);
        ASSERT_TRUE(WaitFor([&] { return dlg.GraphReady(); }, kSettle));
        StartSplit(dlg, dir);
        const auto boxes = WaitForReport(dlg);
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].text, "Split complete.");
        EXPECT_EQ(boxes[0].style, UINT(MB_ICONINFORMATION));
        for (const auto& tool : dlg.m_tools)
            EXPECT_FALSE(tool);
    }));
    const auto files = SplitFiles(dir);
    ASSERT_EQ(files.size(), scenes.size());
    int64_t total = 0;
    for (size_t i = 0; i < files.size(); ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "cut %04d.avi", int(i + 1));
        EXPECT_EQ(files[i].filename().string(), name);
        EXPECT_EQ(ProbedFrames(files[i]), scenes[i]) << files[i];
        total += ProbedFrames(files[i]);
    }
    EXPECT_EQ(total, 30);
    EXPECT_EQ(FileBytes(recording), before);
}

TEST_F(SplitCommandUi, ACancelKeepsTheFilesFinishedBeforeIt)
{
    const fs::path dir = fixtures::ScratchDir("split-cancel");
    // A long second scene: the cancel comes while it is written.
    const fs::path recording = DvScenesRecording(dir, "tape.avi", {10, 1500, 10});
    ASSERT_TRUE(Run([&](TestMainDlg& dlg) {
        OpenPath(dlg, recording);
        ASSERT_TRUE(WaitFor([&] { return dlg.GraphReady(); }, kSettle));
        StartSplit(dlg, dir);
        ASSERT_NE(dlg.m_pProgressWnd, nullptr);
        ASSERT_TRUE(WaitFor([&] { return SplitFiles(dir).size() >= 2; }, kToTheEnd));
        ASSERT_NE(dlg.m_pProgressWnd, nullptr) << "the split ended before the cancel";
        dlg.m_pProgressWnd->m_bCancelled = 1;
        dlg.SendMessage(WM_TIMER, kProgressTimerId, 0);
        const auto boxes = KobuRecordedMessageBoxes();
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].text, "Operation Cancelled");
        for (const auto& tool : dlg.m_tools)
            EXPECT_FALSE(tool);
    }));
    // The first scene's file stays whole; the one being written is gone.
    const auto files = SplitFiles(dir);
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0].filename().string(), "cut 0001.avi");
    EXPECT_EQ(ProbedFrames(files[0]), 10);
}
