// The tools that write an output file, driven through the main window, against an output that
// already exists: one the user may replace is replaced by a whole output; a read-only one, one in
// a folder that cannot be changed and the open recording itself keep every byte, and the box says
// why. Each job's output is whole or absent.

#include "PlayerSupport.h"

#include "fixtures/Tools.h"
#include "resources/ResourceIds.h"
#include "ui/UiTest.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <fstream>

namespace fs = std::filesystem;
using namespace playertest;

namespace {

constexpr char kExists[] = "The output file already exists        \n\nDo you wish to overwrite it ?";

struct OutputJob {
    const char* name;
    Family family;
    UINT command;
    const char* outputName;
    const char* done;
    // The modal windows the command opens before its save dialog.
    std::function<void(TestMainDlg&)> answerFirst;
};

enum class Existing { Replaceable, ReadOnly, ClosedFolder, TheOpenFile };

struct OutputCase {
    const char* name;
    Existing existing;
};

const OutputJob kJobs[] = {
    {"convert_to_raw_dv", Family::DvAvi, ID_TOOLS_CONVERT_RAWDV, "out.dv", "Conversion complete.", nullptr},
    {"modify_into_new_file", Family::DvAvi, ID_TOOLS_MODIFY_DV_METADATA, "out.avi", "Metadata modification complete.",
     [](TestMainDlg& dlg) {
         dlg.m_options.ModTcEnable = true;
         dlg.m_options.ModTcMode = 1;
         dlg.m_options.ModTcHours = 3;
         KobuOnNextModal([](HWND sheet) { KobuTestClick(GetDlgItem(sheet, IDOK)); });
     }},
    {"fix_aspect_ratio", Family::MpegPs, ID_TOOLS_FIX_ASPECT, "out.MPG", "Fix aspect ratio complete.",
     [](TestMainDlg&) { KobuOnNextModal([](HWND dialog) { KobuTestClick(GetDlgItem(dialog, IDOK)); }); }},
};

const OutputCase kCases[] = {
    {"may_be_replaced", Existing::Replaceable},
    {"read_only", Existing::ReadOnly},
    {"folder_cannot_change", Existing::ClosedFolder},
    {"is_the_open_file", Existing::TheOpenFile},
};

void PrintTo(const OutputJob& job, std::ostream* os) { *os << job.name; }
void PrintTo(const OutputCase& c, std::ostream* os) { *os << c.name; }

bool SetImmutable(const fs::path& folder, bool on)
{
    return fixtures::RunProgram({"chattr", on ? "+i" : "-i", folder.string()}).exitCode == 0;
}

class OutputReplaceUi : public PlayerWindowUi,
                        public testing::WithParamInterface<std::tuple<OutputJob, OutputCase>> {};

} // namespace

TEST_P(OutputReplaceUi, TheExistingFileKeepsItsBytesUnlessTheJobReplacedIt)
{
    const OutputJob& job = std::get<0>(GetParam());
    const OutputCase& c = std::get<1>(GetParam());
    const auto made = Make(job.family);
    ASSERT_TRUE(made);
    const fs::path recording = CopyOf(*made, "source");
    const std::string source = FileBytes(recording);
    const fs::path folder = recording.parent_path() / (std::string(job.name) + "-" + c.name);
    fs::create_directories(folder);
    fs::path output = folder / job.outputName;
    const std::string old = "the user's own file";
    if (c.existing == Existing::TheOpenFile) {
        output = recording;
    } else {
        std::ofstream(output, std::ios::binary) << old;
    }
    // The administrator may change any folder: an immutable one stands in for a folder the user may
    // not change (the test runs as root); without it the case cannot be made.
    if (c.existing == Existing::ClosedFolder) {
        if (geteuid() != 0) {
            ASSERT_EQ(chmod(folder.c_str(), 0555), 0);
        } else if (!SetImmutable(folder, true)) {
            GTEST_SKIP() << "chattr +i is not available here: no folder closes for root";
        }
    }
    if (c.existing == Existing::ReadOnly)
        ASSERT_EQ(chmod(output.c_str(), 0444), 0);

    std::vector<KobuMessageBox> boxes;
    ASSERT_TRUE(Run([&](TestMainDlg& dlg) {
        OpenPath(dlg, recording);
        ASSERT_TRUE(WaitFor([&] { return dlg.GraphReady(); }, kSettle));
        KobuClearUiTestRecords();
        if (job.answerFirst)
            job.answerFirst(dlg);
        KobuQueueFileDialogAnswer({output.string()});
        KobuQueueMessageBoxAnswer(IDYES);
        SendCommand(dlg, job.command);
        boxes = WaitForReport(dlg);
        EXPECT_TRUE(WaitFor([&] { return dlg.GraphReady(); }, kSettle)) << "the recording plays again";
    }));
    if (c.existing == Existing::ClosedFolder) {
        SetImmutable(folder, false);
        chmod(folder.c_str(), 0755);
    }

    ASSERT_FALSE(boxes.empty());
    EXPECT_EQ(FileBytes(recording), source) << "the recording is never changed";
    switch (c.existing) {
    case Existing::Replaceable: {
        ASSERT_EQ(boxes.size(), 2u);
        EXPECT_EQ(boxes[0].text, kExists);
        EXPECT_EQ(boxes[1].text, job.done);
        // Whole: ffprobe reads every frame of it.
        const auto probe = fixtures::RunProgram({"ffprobe", "-v", "error", "-count_packets", "-select_streams", "v:0",
                                                 "-show_entries", "stream=nb_read_packets", "-of", "csv=p=0",
                                                 output.string()});
        EXPECT_EQ(probe.exitCode, 0) << probe.err;
        EXPECT_GT(std::atoll(probe.out.c_str()), 0);
        break;
    }
    case Existing::ReadOnly:
    case Existing::ClosedFolder: {
        ASSERT_EQ(boxes.size(), 2u);
        EXPECT_EQ(boxes[0].text, kExists);
        EXPECT_EQ(boxes[1].caption, "Error!");
        EXPECT_EQ(boxes[1].text, std::string("Unable to delete/overwrite file\n\n") + std::strerror(EACCES));
        EXPECT_EQ(FileBytes(output), old);
        struct stat st {};
        ASSERT_EQ(stat(output.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, c.existing == Existing::ReadOnly ? 0444u : 0644u);
        break;
    }
    case Existing::TheOpenFile:
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].text, "The output file cannot be the file that is open.");
        EXPECT_EQ(boxes[0].caption, "Error!");
        break;
    }
    // Nothing but the user's file or the job's whole output is in the folder.
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    EXPECT_EQ(names, c.existing == Existing::TheOpenFile ? std::vector<std::string>{}
                                                         : std::vector<std::string>{job.outputName});
}

INSTANTIATE_TEST_SUITE_P(Tools, OutputReplaceUi, testing::Combine(testing::ValuesIn(kJobs), testing::ValuesIn(kCases)),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param).name;
                         });
