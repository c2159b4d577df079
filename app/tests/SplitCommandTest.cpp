// Tools > Split DV AVI File driven through the main window: the Splitter page confirmed, the base
// name chosen, a recording with three time-code breaks cut into four named files that ffprobe reads
// with the frames of their scenes; a cancel keeps the files finished before it.

#include "PlayerSupport.h"

#include "core/window/ProgressWnd.h"
#include "fixtures/DvFileWriter.h"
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

// Ticks the progress timer until the bar shows some progress, and gives its position (0 when the
// progress window went first).
LRESULT ShownProgress(TestMainDlg& dlg)
{
    LRESULT shown = 0;
    WaitFor(
        [&] {
            if (!dlg.m_pProgressWnd)
                return true;
            dlg.SendMessage(WM_TIMER, kProgressTimerId, 0);
            shown = dlg.m_pProgressWnd ? ::SendMessage(KobuFindChildById(dlg.m_pProgressWnd->m_hWnd, IDC_PROGRESS_BAR),
                                                       PBM_GETPOS, 0, 0)
                                       : 0;
            return shown > 0;
        },
        kToTheEnd);
    return shown;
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
        // The bar counts the frames read of the frames the file holds.
        const LRESULT shown = ShownProgress(dlg);
        EXPECT_GT(shown, 0);
        EXPECT_LT(shown, 100);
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

// A recording whose first frame's chunk says a size of 0 (an interrupted write): the split runs as
// any other, with its progress window and a Cancel that a click takes, leaves that frame out and
// says so when it ends; it never holds the window waiting for a frame that cannot come.
TEST_F(SplitCommandUi, AFileWithAFrameItCannotReadSplitsWithProgressAndCancelAndSaysWhatItLeftOut)
{
    const fs::path dir = fixtures::ScratchDir("split-damaged-command");
    const fs::path recording = DvScenesRecording(dir, "tape.avi", {8, 7});
    ASSERT_TRUE(fixtures::EmptyAviChunkSizes(recording, "00dc", {0}));
    const std::string before = FileBytes(recording);
    ASSERT_TRUE(Run([&](TestMainDlg& dlg) {
        OpenPath(dlg, recording);
        ASSERT_TRUE(WaitFor([&] { return dlg.GraphReady(); }, kSettle));
        StartSplit(dlg, dir);
        const auto boxes = WaitForReport(dlg);
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].text, "Split complete.\n\n1 damaged frame of the input was left out; the log says which.");
        EXPECT_EQ(boxes[0].style, UINT(MB_ICONINFORMATION));
    }));
    const auto files = SplitFiles(dir);
    ASSERT_EQ(files.size(), 2u);
    EXPECT_EQ(ProbedFrames(files[0]), 7);
    EXPECT_EQ(ProbedFrames(files[1]), 7);
    EXPECT_NE(FileBytes(dir / "cut.log").find("Frame 0 left out: it could not be read"), std::string::npos);
    EXPECT_EQ(FileBytes(recording), before);

    // A long one, cancelled by a click while its progress shows.
    const fs::path longDir = fixtures::ScratchDir("split-damaged-cancel");
    const fs::path longRecording = DvScenesRecording(longDir, "tape.avi", {10, 1500, 10});
    ASSERT_TRUE(fixtures::EmptyAviChunkSizes(longRecording, "00dc", {0}));
    ASSERT_TRUE(Run([&](TestMainDlg& dlg) {
        OpenPath(dlg, longRecording);
        ASSERT_TRUE(WaitFor([&] { return dlg.GraphReady(); }, kSettle));
        StartSplit(dlg, longDir);
        ASSERT_NE(dlg.m_pProgressWnd, nullptr)
            << (KobuRecordedMessageBoxes().empty() ? "" : KobuRecordedMessageBoxes()[0].text);
        const HWND progress = dlg.m_pProgressWnd->m_hWnd;
        const HWND bar = KobuFindChildById(progress, IDC_PROGRESS_BAR);
        const HWND cancel = KobuFindChildById(progress, IDC_PROGRESS_CANCEL);
        ASSERT_TRUE(bar && cancel);
        EXPECT_TRUE(IsWindowVisible(progress));
        // The progress timer's ticks while the long scene is read: the bar shows how far it came.
        ASSERT_TRUE(WaitFor([&] { return SplitFiles(longDir).size() >= 2; }, kToTheEnd));
        ASSERT_NE(dlg.m_pProgressWnd, nullptr) << "the split ended before the cancel";
        const LRESULT shown = ShownProgress(dlg);
        ASSERT_NE(dlg.m_pProgressWnd, nullptr) << "the split ended before the cancel";
        EXPECT_GT(shown, 0);
        EXPECT_LT(shown, 100);
        EXPECT_TRUE(IsWindowEnabled(cancel));
        KobuTestClick(cancel);
        dlg.SendMessage(WM_TIMER, kProgressTimerId, 0);
        const auto boxes = WaitForReport(dlg);
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].text, "Operation Cancelled");
        for (const auto& tool : dlg.m_tools)
            EXPECT_FALSE(tool);
    }));
    const auto kept = SplitFiles(longDir);
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(ProbedFrames(kept[0]), 9);
}
